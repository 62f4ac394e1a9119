#!/usr/bin/env python3
"""Serves a folder on 127.0.0.1 on a free port and prints the address to open.

usage: serve.py FOLDER [--port-file FILE]   (the port is also written to FILE, for tests)
"""

import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    # WebAssembly must come with its own type for the browser to compile it as it arrives.
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm"}

    def log_message(self, format, *args):
        pass


def main():
    folder = sys.argv[1]
    port_file = sys.argv[3] if len(sys.argv) > 3 and sys.argv[2] == "--port-file" else None
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=folder))
    port = server.server_address[1]
    if port_file:
        with open(port_file, "w") as f:
            f.write(f"{port}\n")
    print(f"Fluid simulator: open http://127.0.0.1:{port}/ (Ctrl-C stops the server)", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
