#!/usr/bin/env python3
"""script/bootstrap against a made-up Debian: which packages it finds missing, the groups it
refuses, and what a user is told to paste and to run again.

dpkg-query, apt-get and id are stand-ins on the PATH: dpkg-query lists a fixture of installed
packages, apt-get records what it was asked to install, and id says root, so that bootstrap
installs rather than prints the sudo command.

Usage: bootstrap_test.py SOURCE_DIR
"""

import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.realpath(sys.argv.pop(1)) if len(sys.argv) > 1 else os.path.realpath(
    os.path.join(os.path.dirname(__file__), ".."))
BOOTSTRAP = os.path.join(SOURCE, "script", "bootstrap")

FAKE_DPKG_QUERY = """#!/bin/sh
cat "$FIXTURE"
"""
FAKE_APT_GET = """#!/bin/sh
echo "$*" >> "$APT_LOG"
echo "apt-get would download 3 packages"
"""
FAKE_ID = """#!/bin/sh
echo "${FAKE_UID:-0}"
"""


def listed(*groups):
    result = subprocess.run([BOOTSTRAP, "--list", *groups], capture_output=True, text=True, check=True)
    return result.stdout.split()


class Bootstrap(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.bin = os.path.join(self.folder.name, "bin")
        os.mkdir(self.bin)
        for name, text in {"dpkg-query": FAKE_DPKG_QUERY, "apt-get": FAKE_APT_GET, "id": FAKE_ID}.items():
            path = os.path.join(self.bin, name)
            with open(path, "w", encoding="utf-8") as script:
                script.write(text)
            os.chmod(path, 0o755)
        self.fixture = os.path.join(self.folder.name, "installed")
        self.apt_log = os.path.join(self.folder.name, "apt.log")

    def run_bootstrap(self, installed_lines, *args, uid=0):
        """Runs bootstrap as user `uid` with dpkg-query listing `installed_lines` (status, name,
        provides); returns its status, its output, and the package lists apt-get was asked to
        install."""
        with open(self.fixture, "w", encoding="utf-8") as fixture:
            for status, name, provides in installed_lines:
                fixture.write(f"{status}\t{name}, {provides}\n")
        if os.path.exists(self.apt_log):
            os.remove(self.apt_log)
        env = dict(os.environ, PATH=f"{self.bin}:{os.environ['PATH']}", FIXTURE=self.fixture, APT_LOG=self.apt_log,
                   FAKE_UID=str(uid))
        result = subprocess.run([BOOTSTRAP, *args], capture_output=True, text=True, env=env)
        installs = []
        if os.path.exists(self.apt_log):
            with open(self.apt_log, encoding="utf-8") as log:
                installs = [line.split() for line in log if line.startswith("install ")]
        return result.returncode, result.stdout + result.stderr, installs

    def test_a_name_counts_only_when_installed_or_provided_whole(self):
        ok = "install ok installed"
        everything = listed("platforms")
        # (what the case shows, packages left out of the fixture, extra lines, what is missing)
        cases = [
            ("libc6-dev provides libc-dev, which is not libc++-dev", {"libc++-dev"},
             [(ok, "libc6-dev", "libc-dev (= 2.36)")], ["libc++-dev"]),
            ("a provided name counts, with a version", {"npm"}, [(ok, "nodejs", "npm (= 9.2.0)")], []),
            ("a provided name counts among others", {"npm"}, [(ok, "other", "a, npm, b (>= 1)")], []),
            ("a longer name holding it does not", {"g++"}, [(ok, "g++-12", "")], ["g++"]),
            ("removed, with its configuration kept, is missing", {"git"},
             [("deinstall ok config-files", "git", "")], ["git"]),
            ("nothing left out: nothing to install", set(), [], []),
        ]
        for what, left_out, extra, missing in cases:
            with self.subTest(what):
                lines = [(ok, name, "") for name in everything if name not in left_out] + extra
                status, output, installs = self.run_bootstrap(lines, "platforms")
                self.assertEqual(0, status, output)
                asked = [word for command in installs for word in command if not word.startswith("-")][1:]
                self.assertEqual(missing, asked, output)

    def test_what_a_person_sees_as_root_and_as_a_user(self):
        ok = "install ok installed"
        lines = [(ok, name, "") for name in listed("run") if name != "cmake"]
        # A user gets the command to paste, which lets apt show its summary and ask, and the
        # script to run afterwards.
        status, output, installs = self.run_bootstrap(lines, "--for", "script/run", "run", uid=1000)
        self.assertEqual(1, status, output)
        self.assertIn("Missing packages for script/run.\nInstall them with:\n  sudo apt-get update\n"
                      "  sudo apt-get install --no-install-recommends cmake\nthen run script/run again.\n", output)
        self.assertNotRegex(output, r"-y\b|-qq", "the command answers apt's question for the user")
        self.assertEqual([], installs)
        # Root is told what is installed and why, and sees apt's own output.
        status, output, installs = self.run_bootstrap(lines, "--for", "script/run", "run")
        self.assertEqual(0, status, output)
        self.assertIn("Installing what script/run needs (run):\n  cmake\n", output)
        self.assertIn("apt-get would download 3 packages", output)
        self.assertEqual([["install", "--no-install-recommends", "cmake", "-y"]], installs)

    def test_a_long_install_line_is_broken_to_fit_a_terminal(self):
        # Nothing installed: every package of the largest group is missing.
        status, output, _ = self.run_bootstrap([], "platforms", uid=1000)
        self.assertEqual(1, status, output)
        lines = output.splitlines()
        for line in lines:
            self.assertLessEqual(len(line), 80, line)
        start = next(i for i, line in enumerate(lines) if line.startswith("  sudo apt-get install"))
        command = ""
        for line in lines[start:]:
            command += line.strip().removesuffix("\\").strip() + " "
            if not line.endswith(" \\"):
                break
        self.assertGreater(len(command), 80, "the case needs a line too long for one line")
        self.assertEqual(["sudo", "apt-get", "install", "--no-install-recommends", *listed("platforms")],
                         command.split())

    def test_a_script_is_named_again_as_it_was_typed(self):
        # script/test --quick asks for its packages first: it is to be run again with --quick.
        env = dict(os.environ, PATH=f"{self.bin}:{os.environ['PATH']}", FIXTURE=self.fixture, APT_LOG=self.apt_log,
                   FAKE_UID="1000")
        open(self.fixture, "w", encoding="utf-8").close()
        result = subprocess.run([os.path.join(SOURCE, "script", "test"), "--quick"], capture_output=True, text=True,
                                env=env, timeout=60)
        self.assertEqual(1, result.returncode, result.stdout + result.stderr)
        self.assertIn("Missing packages for script/test --quick.", result.stderr)
        self.assertTrue(result.stderr.endswith("\nthen run script/test --quick again.\n"), result.stderr)

    def test_the_windows_zip_group_holds_only_what_the_zip_needs(self):
        group = listed("windows-zip")
        self.assertIn("g++-mingw-w64-x86-64-posix", group)
        for package in group:
            with self.subTest(package):
                self.assertNotRegex(package, r"aarch64|i686|qemu|wine|gtest|benchmark|clang|llvm|imagemagick|xvfb")
        self.assertTrue(set(group) <= set(listed("platforms")), "the platform check makes the zip too")

    def test_an_unknown_group_is_refused_before_anything_is_installed(self):
        for args in (["bogus"], ["run", "bogus"], ["--list", "bogus"]):
            with self.subTest(" ".join(args)):
                status, output, installs = self.run_bootstrap([], *args)
                self.assertEqual(2, status, output)
                self.assertIn("unknown group 'bogus'", output)
                self.assertEqual([], installs)


if __name__ == "__main__":
    unittest.main()
