#!/usr/bin/env python3
"""Compares two outputs of fluid-headless and names the first difference.

usage: compare_reports.py EXPECTED ACTUAL          (either may be - for standard input)
       compare_reports.py EXPECTED -- COMMAND...   (ACTUAL is what COMMAND prints; it must
                                                   also end with status 0)

Exits 0 when the two are byte for byte the same. Otherwise prints where they first part:
the pass, the particle and the field with both values, or the report that one of them
lacks, or, when every value agrees, the byte offset (line ends written differently, say).
"""

import os
import subprocess
import sys

FIELDS = ("x", "y", "vx", "vy", "damping", "strength", "gravity", "crowdFloor", "red", "green", "blue")


def read(name):
    if name == "-":
        return sys.stdin.buffer.read()
    with open(name, "rb") as f:
        return f.read()


def reports(data):
    """The reports of an output as (header, [particle lines as field lists]), in order."""
    result = []
    for line in data.decode("utf-8", "replace").splitlines():
        if line.startswith("pass "):
            result.append((line, []))
        elif result:
            result[-1][1].append(line.split())
        else:
            result.append(("(no header)", [line.split()]))
    return result


def first_difference(expected, actual):
    for index, (want, got) in enumerate(zip(reports(expected), reports(actual))):
        if want[0] != got[0]:
            return f"report {index + 1}: expected '{want[0]}', got '{got[0]}'"
        for particle, (w, g) in enumerate(zip(want[1], got[1])):
            for field, (wv, gv) in enumerate(zip(w, g)):
                if wv != gv:
                    name = FIELDS[field] if field < len(FIELDS) else f"field {field + 1}"
                    return f"{want[0]}, particle {particle}, {name}: expected {wv}, got {gv}"
            if len(w) != len(g):
                return f"{want[0]}, particle {particle}: expected {len(w)} fields, got {len(g)}"
        if len(want[1]) != len(got[1]):
            return f"{want[0]}: expected {len(want[1])} particle lines, got {len(got[1])}"
    want_count, got_count = len(reports(expected)), len(reports(actual))
    if want_count != got_count:
        return f"expected {want_count} reports, got {got_count}"
    offset = next((i for i, (a, b) in enumerate(zip(expected, actual)) if a != b), min(len(expected), len(actual)))
    return f"every value agrees, but the bytes part at offset {offset} (line ends?)"


# How to remake the golden files, from the checkout's root, when the arithmetic or a constant
# of the simulation was meant to change (CONTRIBUTING.md, "The golden files").
REMAKE_GOLDEN = ("grep -v '^#' tests/golden/runs.txt | while read -r name report options; do "
                 "build/fluid-headless $options >\"$report\"; done")


def main():
    if len(sys.argv) > 3 and sys.argv[2] == "--":
        run = subprocess.run(sys.argv[3:], stdout=subprocess.PIPE)
        if run.returncode != 0:
            print(f"{' '.join(sys.argv[3:])} ended with status {run.returncode}", file=sys.stderr)
            return 1
        expected, actual = read(sys.argv[1]), run.stdout
        sys.argv[2] = "the output of " + " ".join(sys.argv[3:])
    elif len(sys.argv) == 3:
        expected, actual = read(sys.argv[1]), read(sys.argv[2])
    else:
        sys.exit(__doc__.strip())
    if expected == actual:
        return 0
    print(f"{sys.argv[2]} differs from {sys.argv[1]}: {first_difference(expected, actual)}", file=sys.stderr)
    if os.path.basename(os.path.dirname(os.path.abspath(sys.argv[1]))) == "golden":
        print("If the simulation was meant to change, remake the golden files (CONTRIBUTING.md, "
              f"'The golden files'):\n  {REMAKE_GOLDEN}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
