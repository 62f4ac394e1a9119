#!/usr/bin/env python3
"""Runs every command in CONTRIBUTING.md's shell blocks, from the checkout's root, so that
the page cannot drift from what works.

A line continued with a backslash is one command. A command whose comment says it fails must
end as a failing GoogleTest program does (status 1, naming the failed tests); every other
must succeed. A command that the test command runs
itself (script/web-test, say) is counted as run there. The golden update must leave the golden
file as it is.

Usage: contributing_test.py   (from anywhere; run by script/test)
"""

import os
import re
import subprocess
import sys
import time

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))


def commands(markdown):
    """The commands of the ```sh blocks, continuation lines joined."""
    found = []
    for block in re.findall(r"^```sh\n(.*?)^```", markdown, re.M | re.S):
        pending = ""
        for line in block.splitlines():
            if line.endswith("\\"):
                pending += line[:-1]
                continue
            command = (pending + line).strip()
            pending = ""
            if command:
                found.append(command)
    return found


def main():
    os.chdir(ROOT)
    failures = []
    markdown = open("CONTRIBUTING.md", encoding="utf-8").read()
    # The scripts a stage of script/test runs: stage "TITLE" script/NAME.
    run_by_test = set(re.findall(r'^stage "[^"]*" (script/[\w-]+)$', open("script/test", encoding="utf-8").read(), re.M))
    if not run_by_test:
        failures.append("no stage of script/test found: the stage lines have changed")
    for command in commands(markdown):
        if command in run_by_test:
            print(f"-- run by script/test itself: {command}")
            continue
        should_fail = re.search(r"#.*\bfails\b", command) is not None
        started = time.monotonic()
        result = subprocess.run(["bash", "-o", "pipefail", "-c", command], capture_output=True, text=True,
                                timeout=1800)
        took = time.monotonic() - started
        if should_fail:
            ok = result.returncode == 1 and "FAILED TEST" in result.stdout
        else:
            ok = result.returncode == 0
        print(f"-- {'ok' if ok else 'FAILED'} ({result.returncode}, {took:.1f} s): {command}")
        if not ok:
            failures.append(command)
            print(result.stdout[-3000:], result.stderr[-3000:], sep="\n")
    changed = subprocess.run(["git", "status", "--porcelain", "--", "tests/golden"], capture_output=True,
                             text=True, check=True).stdout
    if changed:
        failures.append("the golden update changed tests/golden")
        print(changed)
    print(f"CONTRIBUTING.md: {len(failures)} command(s) failed" if failures else "CONTRIBUTING.md: every command works")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
