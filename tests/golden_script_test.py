#!/usr/bin/env python3
"""script/golden, in a copy of the checkout without build/: a build that fails and a run
that fails leave every golden file as it was, with nothing beside them; after a constant's
change, with the build of the old one still there, it writes the new values, and the
model's check names tests/reference_model.py and the value that disagrees.

Usage: golden_script_test.py SOURCE_DIR
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.realpath(sys.argv.pop(1)) if len(sys.argv) > 1 else os.path.realpath(
    os.path.join(os.path.dirname(__file__), ".."))
GOLDEN = ("tests/golden/stir-900.txt", "tests/golden/modes-2000.txt")


def hex_float(value):
    """C's %a of `value` rounded to a float, as the runner prints it (normal values)."""
    mantissa, exponent = float.hex(struct.unpack("f", struct.pack("f", value))[0]).split("p")
    return mantissa.rstrip("0") + "p" + exponent


class GoldenScript(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.copy = tempfile.mkdtemp(prefix="fluid-golden-")
        files = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"], cwd=SOURCE,
                               capture_output=True, check=True).stdout.decode().split("\0")
        for name in filter(None, files):
            if os.path.isfile(os.path.join(SOURCE, name)):
                os.makedirs(os.path.join(cls.copy, os.path.dirname(name)), exist_ok=True)
                shutil.copy2(os.path.join(SOURCE, name), os.path.join(cls.copy, name))
        cls.original = {name: cls.read(name) for name in GOLDEN}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.copy)

    @classmethod
    def read(cls, name):
        with open(os.path.join(cls.copy, name), "rb") as f:
            return f.read()

    @classmethod
    def write(cls, name, text):
        with open(os.path.join(cls.copy, name), "w", encoding="utf-8") as f:
            f.write(text)

    def edit(self, name, old, new):
        """Replaces `old` with `new` in the copy's `name` until the test ends."""
        text = self.read(name).decode()
        self.assertIn(old, text)
        self.write(name, text.replace(old, new, 1))
        self.addCleanup(self.write, name, text)

    def golden(self):
        result = subprocess.run(["script/golden"], cwd=self.copy, capture_output=True, text=True, timeout=1800)
        return result.returncode, result.stdout + result.stderr

    def assertUntouched(self, said):
        for name in GOLDEN:
            self.assertEqual(self.original[name], self.read(name), f"{name} changed:\n{said}")
        left = [n for n in os.listdir(os.path.join(self.copy, "tests/golden")) if ".new." in n]
        self.assertEqual([], left, "new files were left beside the golden ones")

    def test_1_a_build_that_fails_leaves_the_golden_files(self):
        self.assertFalse(os.path.exists(os.path.join(self.copy, "build")))
        self.edit("sim/emitter.cpp", "constexpr float birthGravity", "constexpr floot birthGravity")
        status, said = self.golden()
        self.assertNotEqual(0, status, said)
        self.assertUntouched(said)

    def test_2_a_run_that_fails_leaves_the_golden_files(self):
        # The first run succeeds; the second cannot: nothing may be written.
        self.edit("tests/golden/runs.txt", "--passes 2000", "--passes 0")
        status, said = self.golden()
        self.assertEqual(1, status, said)
        self.assertIn("the modes run failed", said)
        self.assertUntouched(said)

    def test_3_a_changed_constant_is_built_and_written_and_the_model_disagrees(self):
        # build/ holds the runner of the old value from the cases above.
        self.assertTrue(os.path.exists(os.path.join(self.copy, "build/fluid-headless")))
        self.edit("sim/emitter.cpp", "birthGravity = 0.12f", "birthGravity = 0.13f")
        status, said = self.golden()
        self.assertEqual(1, status, said)
        for name in GOLDEN:
            self.assertNotEqual(self.original[name], self.read(name), f"{name} kept the old values")
            self.assertIn(f" {hex_float(0.13)} ", self.read(name).decode().splitlines()[1] + " ")
        self.assertIn("tests/reference_model.py disagrees", said)
        self.assertIn(f"gravity: the program {hex_float(0.13)}, the model {hex_float(0.12)}", said)
        self.assertIn("GRAVITY", said)
        self.assertIn("sim/emitter.cpp", said)


if __name__ == "__main__":
    unittest.main()
