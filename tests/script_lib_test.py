#!/usr/bin/env python3
"""script/lib/stages.sh runs every stage, as many at a time as it has slots, waits where told
and reports each verdict; Ctrl-C or TERM on the runner ends every running stage, nested
runners' stages included, with their clean-up. script/lib/common.sh cleans up in the shell that made the mess: an Xvfb's log (and the
server, with the display's socket) are gone when the shell that started it ends, a subshell ( ... ) included, and a
subshell's end leaves its parent's files alone.

Usage: script_lib_test.py SOURCE_DIR
"""

import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

LIB = os.path.join(os.path.realpath(sys.argv.pop(1)), "script", "lib")
COMMON = os.path.join(LIB, "common.sh")


def bash(body, env=None, check=True):
    """Runs `body` after sourcing common.sh and stages.sh; returns what it printed, one item a
    line (with check=False, the whole run)."""
    script = f'set -euo pipefail\nsource "{COMMON}"\nsource "{LIB}/stages.sh"\n{body}'
    run = subprocess.run(["bash", "-c", script], capture_output=True, text=True, timeout=60,
                         env=dict(os.environ, **(env or {})))
    if not check:
        return run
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
    """Whether a server still listens on DISPLAY (":N"), by its socket, once a server that is
    ending has had time to remove it: a minute, a guard against one that never ends, not a
    measure (on a busy machine it has taken more than the two seconds once allowed)."""
    for _ in range(600):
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


class WebTestDriver(unittest.TestCase):
    def test_an_npm_that_fails_is_explained_and_ends_the_script(self):
        with tempfile.TemporaryDirectory() as folder:
            os.makedirs(os.path.join(folder, "tests", "web"))
            with open(os.path.join(folder, "tests", "web", "package-lock.json"), "w", encoding="utf-8") as f:
                f.write("{}")
            npm = os.path.join(folder, "npm")
            with open(npm, "w", encoding="utf-8") as f:
                f.write("#!/bin/sh\necho 'npm error code SELF_SIGNED_CERT_IN_CHAIN' >&2\nexit 1\n")
            os.chmod(npm, 0o755)
            run = bash(f'cd "{folder}"; install_web_test_driver; echo "went on"',
                       env={"PATH": f"{folder}:{os.environ['PATH']}"}, check=False)
            self.assertEqual(1, run.returncode, run.stdout + run.stderr)
            self.assertNotIn("went on", run.stdout)
            self.assertIn("installing the browser tests' driver", run.stdout)
            said = run.stderr.splitlines()
            self.assertEqual("npm error code SELF_SIGNED_CERT_IN_CHAIN", said[0], "npm's own error comes first")
            for needed in ("npm could not install the browser tests' driver", "proxy", "NODE_EXTRA_CA_CERTS"):
                self.assertIn(needed, run.stderr)
            self.assertTrue(all(len(line) <= 80 for line in said), run.stderr)
            self.assertFalse(os.path.exists(os.path.join(folder, "tests/web/node_modules/.installed-from-lock")))


class Stages(unittest.TestCase):
    def test_every_stage_runs_whichever_fails_and_a_failed_one_shows_its_log(self):
        with tempfile.TemporaryDirectory() as folder:
            run = bash(f'stages_begin "{folder}/logs"\n'
                       'broken() { echo "the reason it broke"; false; echo "not reached"; }\n'
                       'stage "first" broken\n'
                       'stage "second" echo fine\n'
                       'stages_wait\n'
                       'stage "third" echo fine\n'
                       'stages_end demo', check=False)
        self.assertEqual(1, run.returncode, run.stdout + run.stderr)
        self.assertIn("| the reason it broke", run.stdout)
        self.assertNotIn("not reached", run.stdout)
        table = run.stdout.split("== demo\n")[1].splitlines()
        self.assertEqual([("first", "FAILED"), ("second", "passed"), ("third", "passed")],
                         [tuple(line.split()[:2]) for line in table])

    def test_stages_share_the_slots_and_a_wait_holds_back_what_follows(self):
        with tempfile.TemporaryDirectory() as folder:
            events = os.path.join(folder, "events")
            body = (f'stages_begin "{folder}/logs"\n'
                    f'work() {{ echo "start $1" >>"{events}"; sleep 0.3; echo "end $1" >>"{events}"; }}\n'
                    'for n in 1 2 3 4 5; do stage "stage $n" work "$n"; done\n'
                    'stages_wait\nstage "after" work 6\nstages_end demo')
            for slots, most in (("1", 1), ("2", 2), ("3", 3)):
                open(events, "w").close()
                bash(body, env={"FLUID_STAGE_SLOTS": slots})
                running, highest = 0, 0
                lines = open(events).read().split("\n")[:-1]
                for line in lines:
                    running += 1 if line.startswith("start") else -1
                    highest = max(highest, running)
                self.assertEqual(most, highest, f"{slots} slots: {lines}")
                self.assertEqual(["start 6", "end 6"], lines[-2:], f"{slots} slots: {lines}")

    def test_an_interrupt_ends_every_running_stage_and_its_clean_up_runs(self):
        # As a terminal does: the signal goes to the runner's process group, which a shell's
        # background jobs share and ignore SIGINT in; stages run in groups of their own.
        for name in ("SIGINT", "SIGTERM"):
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                pids = os.path.join(folder, "pids")
                cleaned = os.path.join(folder, "cleaned")
                inner = (f'set -euo pipefail; source "{COMMON}"; source "{LIB}/stages.sh"\n'
                         f'stages_begin "{folder}/inner"\n'
                         f'nap() {{ sleep 600 & echo $! >>"{pids}"; wait; }}\n'
                         'stage "inner" nap\nstages_end inner\n')
                with open(os.path.join(folder, "inner.sh"), "w") as script:
                    script.write(inner)
                body = (f'stages_begin "{folder}/outer"\n'
                        f'nap() {{ sleep 600 & echo $! >>"{pids}"; wait; }}\n'
                        f'tidy() {{ on_exit touch "{cleaned}"; nap; }}\n'
                        'stage "napping" nap\n'
                        'stage "tidying" tidy\n'
                        f'stage "nested" bash "{folder}/inner.sh"\n'
                        'stages_end demo')
                script = f'set -euo pipefail\nsource "{COMMON}"\nsource "{LIB}/stages.sh"\n{body}'
                runner = subprocess.Popen(["bash", "-c", script], stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE, text=True, start_new_session=True,
                                          env=dict(os.environ, FLUID_STAGE_SLOTS="3"))
                for _ in range(300):
                    if os.path.exists(pids) and len(open(pids).read().split()) == 3:
                        break
                    time.sleep(0.1)
                started = open(pids).read().split()
                self.assertEqual(3, len(started))
                os.killpg(runner.pid, getattr(signal, name))
                _, errors = runner.communicate(timeout=60)
                self.assertEqual(-getattr(signal, name), runner.returncode, errors)
                self.assertIn("ending the stages still running (napping, tidying, nested)", errors)
                self.assertEqual([], [pid for pid in started if alive(pid)], errors)
                self.assertTrue(os.path.exists(cleaned), "the stage's own clean-up did not run")


if __name__ == "__main__":
    unittest.main()
