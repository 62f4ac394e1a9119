#!/usr/bin/env python3
"""Runs every command in the shell blocks of CONTRIBUTING.md and of the pages under docs/,
from the checkout's root, so that the pages cannot drift from what works. (The README's are
its quick start, which script/fresh-root's newcomer check follows in a fresh root.)

It stands alone: run in a fresh clone it follows the pages from the top as a contributor
would, and a command gets what earlier lines made. Within script/test it proves only what no
stage proves:
- a stage's own command (script/web-test, say) is named as run there, not run again;
- a command that selects tests (ctest -R or -L, --gtest_filter, node's --test-name-pattern) is
  proved to select some, by listing them (ctest -N, --gtest_list_tests, the titles in the test
  file), not by running them, which their stage does;
- a command that makes what later lines need (the quick loop's build, the test driver, the
  browser build) runs only when what it makes is missing, as in a fresh clone; script/test's
  stages have made it already.
A line continued with a backslash is one command. A command whose comment says it fails must
end as a failing GoogleTest program does (status 1, naming the failed tests); every other must
succeed. The golden update must leave the golden files as they are.

Usage: contributing_test.py   (from anywhere; script/test runs it after its other stages)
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
    """The stages' own commands (stage "TITLE" COMMAND...), each mapped to its stage's title."""
    return {command: title for title, command in re.findall(r'^stage "([^"]*)" (.+)$', test_script, re.M)}


# What a command that later lines need makes, and which stage of script/test makes it too.
MAKES = {
    "script/test --quick": ("build/unit_tests", "optimised build"),
    "(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)":
        ("tests/web/node_modules/playwright-core/package.json", "browser"),
    "script/web --build": ("build-web/site/index.html", "browser"),
    "FLUID_WEB_TEST_PAGES=1 script/web --build": ("build-web/test-pages/picture-test.html", "browser"),
}


def listing_form(command):
    """The command that lists what a test-selecting `command` would run, with a check of what
    it printed; None for a command that selects no tests."""
    if re.match(r"ctest\b", command) and re.search(r"\s-[RL]\s", command) and not re.search(r"\s-N\b", command):
        def lists_some(output):
            found = re.search(r"^Total Tests: (\d+)$", output, re.M)
            return found is not None and int(found.group(1)) > 0
        return command + " -N", lists_some
    node = re.match(r"node --test --test-name-pattern=(\S+) (\S+)$", command)
    if node:
        # Node's runner has no listing: the titles the pattern would pick, read from the file.
        pattern, path = node.group(1).strip("'\""), node.group(2)
        return f"grep -E \"^test\\\\('.*({pattern})\" {path}", lambda output: output.strip() != ""
    if "--gtest_filter=" in command and "--gtest_list_tests" not in command:
        return command + " --gtest_list_tests", lambda output: re.search(r"^  \S", output, re.M) is not None
    return None


def main():
    if any(argument in ("--help", "-h") for argument in sys.argv[1:]):
        print(__doc__.strip())
        return 0
    if len(sys.argv) > 1:
        print(f"contributing_test.py: takes no arguments, not '{sys.argv[1]}' (--help says what it does)", file=sys.stderr)
        return 2
    os.chdir(ROOT)
    failures = []
    pages = ["CONTRIBUTING.md"] + sorted(os.path.join("docs", name) for name in os.listdir("docs") if name.endswith(".md"))
    markdown = "\n".join(open(page, encoding="utf-8").read() for page in pages)
    run_by_stage = commands_of_stages(open("script/test", encoding="utf-8").read())
    if not run_by_stage:
        failures.append("no stage of script/test found: the stage lines have changed")
    for command in commands(markdown):
        if command in run_by_stage:
            print(f"-- run by the stage '{run_by_stage[command]}': {command}")
            continue
        if command in MAKES and os.path.exists(MAKES[command][0]):
            product, stage = MAKES[command]
            print(f"-- made already ({product}; script/test's stage '{stage}' makes it): {command}")
            continue
        check = lambda output: True
        shown = command
        listing = listing_form(command)
        if listing is not None:
            shown, check = listing
        should_fail = re.search(r"#.*\bfails\b", command) is not None
        started = time.monotonic()
        result = subprocess.run(["bash", "-o", "pipefail", "-c", shown], capture_output=True, text=True,
                                timeout=1800)
        took = time.monotonic() - started
        if should_fail:
            ok = result.returncode == 1 and "FAILED TEST" in result.stdout
        else:
            ok = result.returncode == 0 and check(result.stdout)
        what = f"{command}   (listed, its stage runs it: {shown})" if listing is not None else command
        print(f"-- {'ok' if ok else 'FAILED'} ({result.returncode}, {took:.1f} s): {what}")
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
