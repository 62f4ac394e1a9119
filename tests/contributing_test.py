#!/usr/bin/env python3
"""Runs every command in the shell blocks of CONTRIBUTING.md and of the pages under docs/,
from the checkout's root, so that the pages cannot drift from what works. (The README's are
its quick start, which script/fresh-root's newcomer check follows in a fresh root.)

A line continued with a backslash is one command. A command whose comment says it fails must
end as a failing GoogleTest program does (status 1, naming the failed tests); every other
must succeed. A command that a stage of script/test runs itself is named as run there and not
run again: a stage's command (script/web-test, say), or a line of the script a stage runs, word
for word but for a redirection to /dev/null. The golden update must leave the golden files as
they are.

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


def commands_of_stages(test_script):
    """What the stages of script/test run, each mapped to its stage's title: the stage's own
    command (stage "TITLE" COMMAND...), and, when that is a script of the checkout, its lines."""
    found = {}
    for title, command in re.findall(r'^stage "([^"]*)" (.+)$', test_script, re.M):
        found[command] = f"'{title}'"
        script = command.split()[0]
        if script.startswith("script/") and os.path.isfile(script):
            for line in open(script, encoding="utf-8").read().splitlines():
                line = re.sub(r"\s*>\s*/dev/null$", "", line.strip())
                if line and not line.startswith("#"):
                    found.setdefault(line, f"'{title}' ({script})")
    return found


def main():
    os.chdir(ROOT)
    failures = []
    pages = ["CONTRIBUTING.md"] + sorted(os.path.join("docs", name) for name in os.listdir("docs") if name.endswith(".md"))
    markdown = "\n".join(open(page, encoding="utf-8").read() for page in pages)
    run_by_stage = commands_of_stages(open("script/test", encoding="utf-8").read())
    if not run_by_stage:
        failures.append("no stage of script/test found: the stage lines have changed")
    for command in commands(markdown):
        if command in run_by_stage:
            print(f"-- run by the stage {run_by_stage[command]}: {command}")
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
    print(f"{', '.join(pages)}: {len(failures)} command(s) failed" if failures else f"{', '.join(pages)}: every command works")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
