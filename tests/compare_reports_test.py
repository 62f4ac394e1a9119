#!/usr/bin/env python3
"""Checks compare_reports.py on the golden file: equal outputs pass; one changed field, a
missing report and CRLF line ends fail with a message that says where; a command's output
is compared as a file's is, and a command that fails fails the comparison; the model's
disagreement names the model and where the value lives.

usage: compare_reports_test.py COMPARE_REPORTS GOLDEN
"""

import subprocess
import sys
import tempfile

compare, golden_path = sys.argv[1], sys.argv[2]
with open(golden_path, "rb") as f:
    golden = f.read()
lines = golden.split(b"\n")
# Particle 3 of the only report is line 5 (after the header); its vy is the fourth field.
changed = lines[:]
fields = changed[4].split(b" ")
fields[3] = b"0x1p+0"
changed[4] = b" ".join(fields)

cases = [
    ("equal", golden, 0, ""),
    ("one field", b"\n".join(changed), 1, "pass 900 count 200, particle 3, vy: expected"),
    ("a report short", b"\n".join(lines[:50]) + b"\n", 1, "expected 200 particle lines, got 49"),
    ("CRLF line ends", golden.replace(b"\n", b"\r\n"), 1, "every value agrees, but the bytes part at offset"),
]
failures = 0
for name, actual, status, message in cases:
    with tempfile.NamedTemporaryFile() as f:
        f.write(actual)
        f.flush()
        run = subprocess.run([sys.executable, compare, golden_path, f.name], capture_output=True, text=True)
    if run.returncode != status or message not in run.stderr:
        print(f"{name}: status {run.returncode}, said {run.stderr!r}; wanted {status} and {message!r}")
        failures += 1
    # A golden file that differs comes with the command that remakes them all.
    if status != 0 and "remake the golden files: script/golden" not in run.stderr:
        print(f"{name}: the message does not say how to remake the golden files: {run.stderr!r}")
        failures += 1
# (the command, its status, what the comparison says)
command_cases = [
    (["cat", golden_path], 0, ""),
    (["head", "-n", "50", golden_path], 1, "expected 200 particle lines, got 49"),
    (["sh", "-c", 'cat "$0"; exit 3', golden_path], 1, "ended with status 3"),
]
for command, status, message in command_cases:
    run = subprocess.run([sys.executable, compare, golden_path, "--", *command], capture_output=True, text=True)
    if run.returncode != status or message not in run.stderr:
        print(f"{command}: status {run.returncode}, said {run.stderr!r}; wanted {status} and {message!r}")
        failures += 1
# The model's output that parts from the golden file names the model, the value and both
# places it lives, whichever field comes first: here the colour's red, after a position.
model_lines = lines[:]
fields = model_lines[1].split(b" ")
fields[0], fields[8] = b"0x1p+0", b"0x1p-1"
model_lines[1] = b" ".join(fields)
with tempfile.TemporaryDirectory() as folder:
    model = f"{folder}/reference_model.py"
    with open(model, "wb") as f:
        f.write(b"import sys\nsys.stdout.buffer.write(" + repr(b"\n".join(model_lines)).encode() + b")\n")
    run = subprocess.run([sys.executable, compare, golden_path, "--", sys.executable, model], capture_output=True,
                         text=True)
for needed in ("tests/reference_model.py disagrees", "particle 0, red: the program 0x1.99999ap-4, the model 0x1p-1",
               "(COLOUR)", "birthColour in sim/emitter.h", "script/golden"):
    if run.returncode != 1 or needed not in run.stderr:
        print(f"the model: status {run.returncode}, said {run.stderr!r}; wanted 1 and {needed!r}")
        failures += 1
sys.exit(1 if failures else 0)
