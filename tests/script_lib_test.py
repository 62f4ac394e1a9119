#!/usr/bin/env python3
"""script/lib/common.sh cleans up in the shell that made the mess: an Xvfb's log (and the
server, with the display's socket) are gone when the shell that started it ends, a subshell ( ... ) included, and a
subshell's end leaves its parent's files alone.

Usage: script_lib_test.py SOURCE_DIR
"""

import os
import subprocess
import sys
import tempfile
import unittest

COMMON = os.path.join(os.path.realpath(sys.argv.pop(1)), "script", "lib", "common.sh")


def bash(body):
    """Runs `body` after sourcing common.sh; returns what it printed, one item a line."""
    script = f'set -euo pipefail\nsource "{COMMON}"\n{body}'
    run = subprocess.run(["bash", "-c", script], capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        raise AssertionError(f"status {run.returncode}: {run.stderr}")
    return run.stdout.split()


def alive(pid):
    try:
        os.kill(int(pid), 0)
    except ProcessLookupError:
        return False
    # A zombie is gone for this test's purpose.
    with open(f"/proc/{pid}/stat", encoding="utf-8") as stat:
        return stat.read().split(") ")[1][0] != "Z"


def served(display):
    """Whether a server still listens on DISPLAY (":N"), by its socket."""
    for _ in range(20):
        if not os.path.exists(f"/tmp/.X11-unix/X{display[1:]}"):
            return False
        subprocess.run(["sleep", "0.1"])
    return True


class CleanUp(unittest.TestCase):
    def test_an_xvfb_started_in_a_subshell_is_gone_with_its_log_when_the_subshell_ends(self):
        log, pid, display, log_exists_after = bash(
            '(start_xvfb; echo "$xvfb_log $xvfb_pid $DISPLAY" >"$0.out") ; read -r log pid display <"$0.out"\n'
            'rm -f "$0.out"; sleep 0.5; echo "$log $pid $display"; [[ -e $log ]] && echo kept || echo removed')
        self.assertEqual("removed", log_exists_after, log)
        self.assertFalse(alive(pid), f"Xvfb {pid} outlived its subshell")
        self.assertFalse(served(display), f"the server of {display} outlived its subshell")

    def test_an_xvfb_started_by_the_script_itself_is_gone_with_its_log_when_it_ends(self):
        log, pid, display = bash('start_xvfb; echo "$xvfb_log $xvfb_pid $DISPLAY"')
        for _ in range(20):
            if not alive(pid) and not served(display):
                break
            subprocess.run(["sleep", "0.1"])
        self.assertFalse(os.path.exists(log), log)
        self.assertFalse(alive(pid), f"Xvfb {pid} outlived its script")
        self.assertFalse(served(display), f"the server of {display} outlived its script")

    def test_a_subshell_runs_only_what_it_registered(self):
        with tempfile.TemporaryDirectory() as folder:
            parents, childs = os.path.join(folder, "parent's"), os.path.join(folder, "child's")
            printed = bash(f'touch "{parents}" "{childs}"; on_exit rm -f "{parents}"\n'
                           f'(on_exit rm -f "{childs}"); [[ -e "{parents}" ]] && echo parent-kept\n'
                           f'[[ -e "{childs}" ]] || echo child-removed')
            self.assertEqual(["parent-kept", "child-removed"], printed)
            self.assertFalse(os.path.exists(parents), "the parent's own clean-up did not run")


if __name__ == "__main__":
    unittest.main()
