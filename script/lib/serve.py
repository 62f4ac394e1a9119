#!/usr/bin/env python3
"""Serves the files of one or more folders on 127.0.0.1 and prints the address to open. A path
is looked up in each folder in turn; folders are not listed.

usage: serve.py FOLDER... [--port N [--or-free-port]] [--port-file FILE]
  --port N          the port (default 0: a free one); a port in use is an error, unless
  --or-free-port    a free one is taken in its place
  --port-file FILE  the port is also written to FILE, for tests
"""

import argparse
import http.server
import os
import re
import urllib.parse

# A file of the site named by its content: a name, 16 hex digits of its SHA-256, an extension.
CONTENT_NAMED = re.compile(r"^[a-z0-9-]+\.[0-9a-f]{16}\.[a-z]+$")


class Handler(http.server.SimpleHTTPRequestHandler):
    # WebAssembly must come with its own type for the browser to compile it as it arrives.
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm"}
    folders = []

    def translate_path(self, path):
        # The base class keeps the path inside self.directory (no "..", no absolute paths).
        for folder in self.folders:
            self.directory = folder
            candidate = super().translate_path(path)
            if os.path.isfile(candidate) or (os.path.isdir(candidate) and
                                             os.path.isfile(os.path.join(candidate, "index.html"))):
                return candidate
        self.directory = self.folders[0]
        return super().translate_path(path)  # missing everywhere: 404

    def send_response(self, code, message=None):
        self.status = code
        super().send_response(code, message)

    def end_headers(self):
        # A file named by its content (index.<digest>.js) never changes: once it is there, it
        # may be kept for ever. Not its absence: a name asked for before an upload has put the
        # file there gets a 404 that the browser must not keep. The page and the service worker
        # keep their names from build to build, so the browser must ask before it uses a copy
        # it holds, or a returning visitor may run an old page or an old worker. (A 304 stands
        # for the 200 the browser holds.)
        content_named = CONTENT_NAMED.match(os.path.basename(urllib.parse.urlsplit(self.path).path))
        if content_named and getattr(self, "status", None) in (200, 304):
            self.send_header("Cache-Control", "public, max-age=31536000, immutable")
        else:
            self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def list_directory(self, path):
        self.send_error(404, "No listing")
        return None

    def log_message(self, format, *args):
        pass


def main():
    parser = argparse.ArgumentParser(description="Serves folders on 127.0.0.1.")
    parser.add_argument("folders", nargs="+")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--or-free-port", action="store_true")
    parser.add_argument("--port-file")
    args = parser.parse_args()
    if not 0 <= args.port <= 65535:
        parser.error(f"--port {args.port}: a port is 0 to 65535")
    Handler.folders = [os.path.abspath(folder) for folder in args.folders]
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    except OSError as error:
        if not args.or_free_port:
            parser.exit(1, f"serve.py: cannot serve on 127.0.0.1:{args.port}: {error.strerror}\n")
        print(f"Fluid simulator: port {args.port} is in use; serving on a free one", flush=True)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    port = server.server_address[1]
    if args.port_file:
        # Written whole, then renamed: a reader never sees the file empty.
        with open(args.port_file + ".part", "w") as f:
            f.write(f"{port}\n")
        os.replace(args.port_file + ".part", args.port_file)
    print(f"Fluid simulator: open http://127.0.0.1:{port}/ (Ctrl-C stops the server)", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
