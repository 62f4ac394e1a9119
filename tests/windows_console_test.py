#!/usr/bin/env python3
"""The Windows runner's messages in a real console, under Wine: a console whose code page is
437, not UTF-8 (tmux gives Wine's cmd a terminal, and so a console), shows each message with
the argument as it was typed, and keeps its code page after the run.

Usage: windows_console_test.py WINE RUNNER.exe   (WINEPREFIX and the like from the environment)
"""

import os
import re
import shlex
import subprocess
import sys
import time
import uuid

# A busy machine may take minutes over what takes seconds on a quiet one: the test waits for
# what the console shows, and only a console that has stopped fails on time.
PATIENCE = 300  # s

# What is typed, and the line the runner must show for it. The fullwidth digits and the
# accented and CJK letters are no characters of code page 437.
CASES = [
    ("--passes １０", "fluid-headless: --passes: expected a whole number from 1 to 4294967295, got '１０'"),
    ("--input écrit水", "fluid-headless: cannot open 'écrit水': No such file or directory"),
]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip())
    wine, runner = sys.argv[1:]
    # The runner as cmd names it: Wine's drive Z: is the root of the Unix file system.
    runner = '"Z:' + os.path.abspath(runner).replace("/", "\\") + '"'
    session = f"fluid-console-{uuid.uuid4().hex[:8]}"
    tmux = ["tmux", "-L", session]
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    subprocess.run(tmux + ["new-session", "-d", "-x", "200", "-y", "50", shlex.join([wine, "cmd"])],
                   env=env, check=True)
    try:
        return drive(tmux, runner)
    finally:
        subprocess.run(tmux + ["kill-server"], stderr=subprocess.DEVNULL)


def screen(tmux):
    return subprocess.run(tmux + ["capture-pane", "-p", "-J", "-S", "-200"], capture_output=True, text=True,
                          check=True).stdout


def type_and_wait(tmux, line, shown):
    """Types `line` and Enter, and waits until the console shows `shown` after it."""
    before = screen(tmux).count(shown)
    subprocess.run(tmux + ["send-keys", "-l", line], check=True)
    subprocess.run(tmux + ["send-keys", "Enter"], check=True)
    deadline = time.monotonic() + PATIENCE
    while time.monotonic() < deadline:
        if screen(tmux).count(shown) > before:
            return True
        time.sleep(0.2)
    return False


def prompted(tmux):
    """Waits until cmd shows its prompt (Z:\\...>): keys typed before it would be lost."""
    deadline = time.monotonic() + PATIENCE
    while time.monotonic() < deadline:
        if re.search(r"^[A-Z]:\\.*>$", screen(tmux), re.M):
            return True
        time.sleep(0.2)
    return False


def drive(tmux, runner):
    if not prompted(tmux):
        print(f"FAILED: cmd showed no prompt:\n{screen(tmux)}")
        return 1
    if not type_and_wait(tmux, "chcp 437", "Active code page: 437"):
        print(f"FAILED: the console did not take code page 437:\n{screen(tmux)}")
        return 1
    failures = 0
    for arguments, shown in CASES:
        if not type_and_wait(tmux, f"{runner} {arguments}", shown):
            print(f"FAILED: {arguments}: the console does not show {shown!r}")
            failures += 1
    if not type_and_wait(tmux, "chcp", "Active code page: 437"):
        print("FAILED: the console's code page changed")
        failures += 1
    if failures:
        print(f"the console showed:\n{screen(tmux)}")
    else:
        print(f"a code page 437 console shows {len(CASES)} messages as typed, and keeps its code page")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
