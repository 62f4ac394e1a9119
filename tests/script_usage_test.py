#!/usr/bin/env python3
"""Every script under script/ answers --help with its usage and status 0, and refuses an
argument it does not take with status 2 and one line that names it, before it installs,
builds or starts anything, a bogus one after a valid one too. The page server serves on the port it is given, fails on one in
use, and with --or-free-port takes a free one in its place; it lets the browser keep for ever
only a content-named file that is there, never a 404.

Usage: script_usage_test.py SOURCE_DIR
"""

import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

import script_files

SOURCE = os.path.realpath(sys.argv.pop(1)) if len(sys.argv) > 1 else os.path.realpath(
    os.path.join(os.path.dirname(__file__), ".."))


# What a script needs before an argument can be judged unknown: the server's folders.
REQUIRED = {"script/lib/serve.py": ["."]}


def run(*command, **options):
    return subprocess.run(command, cwd=SOURCE, capture_output=True, text=True, timeout=60, **options)


# The programs a script's work starts with, as stand-ins that only fail: a script that took a
# bogus argument for a good one stops at once (and script/test cannot run this test again).
STAND_INS = ("apt-get", "dpkg-query", "cmake", "ctest", "node", "npm", "Xvfb", "mmdebstrap", "xdotool")


def refusal(*command):
    """What the script says to `command` with its work's programs failing stand-ins."""
    with tempfile.TemporaryDirectory() as folder:
        for name in STAND_INS:
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write("#!/bin/sh\necho \"$0 started\"\nexit 99\n")
            os.chmod(os.path.join(folder, name), 0o755)
        return run(*command, env=dict(os.environ, PATH=f"{folder}:{os.environ['PATH']}"))


class Usage(unittest.TestCase):
    def test_every_script_answers_help_and_refuses_what_it_does_not_take(self):
        self.assertGreater(len(script_files.scripts(SOURCE)), 10, "the scripts were not found")
        for script in script_files.scripts(SOURCE):
            with self.subTest(script):
                for flag in ("--help", "-h"):
                    answer = run(script, flag)
                    self.assertEqual(0, answer.returncode, answer.stderr)
                    self.assertRegex(answer.stdout, r"(?i)usage:", f"{script} {flag} printed no usage")
                refused = refusal(script, *REQUIRED.get(script, []), "--bogus")
                self.assertEqual(2, refused.returncode, refused.stdout + refused.stderr)
                lines = refused.stderr.splitlines()
                self.assertTrue(lines and "--bogus" in lines[-1], refused.stderr)
                self.assertEqual("", refused.stdout, "a refused argument started work")


# A valid first argument for each script that takes arguments: with a bogus one after it,
# the script must still refuse before it starts anything.
FIRST_ARGUMENTS = {
    "script/bootstrap": ["--list"],
    "script/fresh-root": ["test"],
    "script/screenshot": ["8"],
    "script/test": ["--quick"],
    "script/web": ["--build"],
    "script/web-bench": ["2"],
    "script/with-xvfb": ["--escape-after", "5"],
    "script/lib/serve.py": [".", "--port", "0"],
    "script/lib/xvfb": ["-ac"],
    "script/lib/zip-without-owners": ["release.zip"],
}


def takes_no_arguments(script):
    with open(os.path.join(SOURCE, script), encoding="utf-8") as f:
        return 'take_no_arguments "$@"' in f.read()


class SecondArgument(unittest.TestCase):
    def test_a_bogus_argument_after_a_valid_one_is_refused(self):
        takers = [script for script in script_files.scripts(SOURCE) if not takes_no_arguments(script)]
        self.assertEqual(sorted(FIRST_ARGUMENTS), takers, "a script that takes arguments needs a row here")
        for script, first in FIRST_ARGUMENTS.items():
            with self.subTest(script):
                refused = refusal(script, *first, "--bogus")
                self.assertEqual(2, refused.returncode, refused.stdout + refused.stderr)
                lines = refused.stderr.splitlines()
                self.assertTrue(lines and "--bogus" in lines[-1], refused.stderr)
                self.assertEqual("", refused.stdout, "a refused argument started work")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class ServerPort(unittest.TestCase):
    def serve(self, *args):
        """Starts serve.py on an empty folder; returns its first line and the process."""
        folder = tempfile.mkdtemp()
        server = subprocess.Popen([sys.executable, "script/lib/serve.py", folder, *args], cwd=SOURCE,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (server.kill(), server.wait(), server.stdout.close(), server.stderr.close(),
                                 os.rmdir(folder)))
        return server.stdout.readline(), server

    def test_only_a_content_named_file_that_is_there_may_be_kept_for_ever(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        for name in ("index.html", "index.0123456789abcdef.js"):
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write("x")
        port = free_port()
        server = subprocess.Popen([sys.executable, "script/lib/serve.py", folder, "--port", str(port)], cwd=SOURCE,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: (server.kill(), server.wait(), server.stdout.close()))
        server.stdout.readline()
        # (the path, its status, its Cache-Control)
        cases = [
            ("/index.0123456789abcdef.js", 200, "public, max-age=31536000, immutable"),
            ("/index.fedcba9876543210.js", 404, "no-cache"),  # not uploaded yet
            ("/", 200, "no-cache"),
            ("/service-worker.js", 404, "no-cache"),
        ]
        for path, status, caching in cases:
            with self.subTest(path):
                try:
                    response = urllib.request.urlopen(f"http://127.0.0.1:{port}{path}")
                except urllib.error.HTTPError as error:
                    response = error
                self.assertEqual(status, response.status)
                self.assertEqual(caching, response.headers["Cache-Control"])

    def test_the_port_asked_for_or_a_failure_or_a_free_one(self):
        port = free_port()
        line, _ = self.serve("--port", str(port))
        self.assertIn(f"http://127.0.0.1:{port}/", line)
        # The port is taken now: asked for, it fails; offered, another is taken.
        _, refused = self.serve("--port", str(port))
        self.assertEqual(1, refused.wait(timeout=30))
        self.assertIn(f"cannot serve on 127.0.0.1:{port}", refused.stderr.read())
        line, moved = self.serve("--port", str(port), "--or-free-port")
        self.assertIn(f"port {port} is in use", line)
        address = moved.stdout.readline()
        self.assertRegex(address, r"http://127\.0\.0\.1:\d+/")
        self.assertNotIn(f":{port}/", address)


if __name__ == "__main__":
    unittest.main()
