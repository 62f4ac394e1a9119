#!/usr/bin/env python3
"""Compares two outputs of fluid-headless and names the first difference.

usage: compare_reports.py EXPECTED ACTUAL          (either may be - for standard input)
       compare_reports.py EXPECTED -- COMMAND...   (ACTUAL is what COMMAND prints; it must
                                                   also end with status 0)

Exits 0 when the two are byte for byte the same. Otherwise prints where they first part:
the pass, the particle and the field with both values, or the report that one of them
lacks, or, when every value agrees, the byte offset (line ends written differently, say).
When COMMAND is tests/reference_model.py, the independent model, it names the value that
disagrees and the two places it lives, the program's and the model's.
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


def first_difference(expected, actual, wanted="expected", got="got"):
    """Where the two outputs first part, in words; `wanted` and `got` name the sides' values."""
    for index, (want, have) in enumerate(zip(reports(expected), reports(actual))):
        if want[0] != have[0]:
            return f"report {index + 1}: {wanted} '{want[0]}', {got} '{have[0]}'"
        for particle, (w, g) in enumerate(zip(want[1], have[1])):
            for field, (wv, gv) in enumerate(zip(w, g)):
                if wv != gv:
                    name = FIELDS[field] if field < len(FIELDS) else f"field {field + 1}"
                    return f"{want[0]}, particle {particle}, {name}: {wanted} {wv}, {got} {gv}"
            if len(w) != len(g):
                return f"{want[0]}, particle {particle}: {wanted} {len(w)} fields, {got} {len(g)}"
        if len(want[1]) != len(have[1]):
            return f"{want[0]}: {wanted} {len(want[1])} particle lines, {got} {len(have[1])}"
    want_count, got_count = len(reports(expected)), len(reports(actual))
    if want_count != got_count:
        return f"{wanted} {want_count} reports, {got} {got_count}"
    offset = next((i for i, (a, b) in enumerate(zip(expected, actual)) if a != b), min(len(expected), len(actual)))
    return f"every value agrees, but the bytes part at offset {offset} (line ends?)"


# How to remake the golden files, from the checkout's root, when the arithmetic or a constant
# of the simulation was meant to change (CONTRIBUTING.md, "The golden files").
REMAKE_GOLDEN = "script/golden"

MODEL = "tests/reference_model.py"

# Where each field's value comes from: in the program, and in the model's own copy.
PROGRAM_PLACE = {
    "red": "birthColour in sim/emitter.h", "green": "birthColour in sim/emitter.h",
    "blue": "birthColour in sim/emitter.h",
    "damping": "the birth values in sim/emitter.cpp", "strength": "the birth values in sim/emitter.cpp",
    "gravity": "the birth values in sim/emitter.cpp", "crowdFloor": "the birth values in sim/emitter.cpp",
}
MODEL_PLACE = {"red": "COLOUR", "green": "COLOUR", "blue": "COLOUR", "damping": "DAMPING",
               "strength": "STRENGTH", "gravity": "GRAVITY", "crowdFloor": "CROWD_FLOOR"}
MOTION_PROGRAM = ("the birth values in sim/emitter.cpp or the arithmetic of sim/dynamics.cpp,\n"
                  "  sim/fast_dynamics.cpp and sim/pointer.cpp")
MOTION_MODEL = "its birth values, step() or kick()"


def first_value_difference(expected, actual, wanted, got):
    """The first of the particles' stored values (damping to blue, the same for every
    particle) that differs, in words, or None: a value that differs moves every particle,
    so it, not the first position that differs, is what to name."""
    for want, have in zip(reports(expected), reports(actual)):
        for particle, (w, g) in enumerate(zip(want[1], have[1])):
            for field in range(4, min(len(w), len(g), len(FIELDS))):
                if w[field] != g[field]:
                    return f"{want[0]}, particle {particle}, {FIELDS[field]}: {wanted} {w[field]}, {got} {g[field]}"
    return None


def model_disagrees(golden, difference):
    """What to say when the model's output parts from the golden file at `difference`."""
    field = next((name for name in FIELDS if f", {name}: " in difference), None)
    program = PROGRAM_PLACE.get(field, MOTION_PROGRAM)
    model = MODEL_PLACE.get(field, MOTION_MODEL)
    return (f"{MODEL} disagrees with {golden}, which the program printed:\n"
            f"  {difference}\n"
            f"The model keeps its own copy of every value, so that it can disagree.\n"
            f"If the program's value is the one meant, make the same change in\n"
            f"  {MODEL} ({model});\n"
            f"if the model's is, change the program's: {program};\n"
            f"then remake the golden files: {REMAKE_GOLDEN}\n"
            f"(CONTRIBUTING.md, 'I changed a constant').")


def main():
    model = False
    if len(sys.argv) > 3 and sys.argv[2] == "--":
        model = any(os.path.basename(word) == os.path.basename(MODEL) for word in sys.argv[3:])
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
    if model:
        sides = ("the program", "the model")
        difference = first_value_difference(expected, actual, *sides) or first_difference(expected, actual, *sides)
        print(model_disagrees(sys.argv[1], difference), file=sys.stderr)
        return 1
    print(f"{sys.argv[2]} differs from {sys.argv[1]}: {first_difference(expected, actual)}", file=sys.stderr)
    if os.path.basename(os.path.dirname(os.path.abspath(sys.argv[1]))) == "golden":
        print(f"If the simulation was meant to change, remake the golden files: {REMAKE_GOLDEN}\n"
              "(CONTRIBUTING.md, 'The golden files').", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
