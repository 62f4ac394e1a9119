#!/usr/bin/env python3
"""Every text a person reads in a terminal fits 80 columns: README.md, CONTRIBUTING.md and
the pages under docs/, code blocks and tables included; the texts of the Windows zip
(data/windows/); what every script answers to --help; and the words of every line a script
prints with echo or printf, as written (what a variable brings is the message's own
matter).

Usage: text_width_test.py SOURCE_DIR
"""

import os
import re
import subprocess
import sys
import unittest

import script_files

SOURCE = os.path.realpath(sys.argv.pop(1)) if len(sys.argv) > 1 else os.path.realpath(
    os.path.join(os.path.dirname(__file__), ".."))
COLUMNS = 80


def width(line):
    """The columns a line takes: one a character (the texts hold no wide ones)."""
    return len(line.rstrip("\r\n"))


def too_wide(name, lines):
    return [f"{name}:{number}: {width(line)} columns: {line.strip()[:60]}..."
            for number, line in enumerate(lines, 1) if width(line) > COLUMNS]


def pages():
    names = ["README.md", "CONTRIBUTING.md"]
    names += sorted(os.path.join("docs", n) for n in os.listdir(os.path.join(SOURCE, "docs")) if n.endswith(".md"))
    names += sorted(os.path.join("data", "windows", n) for n in os.listdir(os.path.join(SOURCE, "data", "windows")))
    return names


def printed_words(line):
    """The literal text of an echo or printf on `line`, its expansions left out; None when the
    line prints nothing."""
    found = re.search(r"\b(?:echo|printf)\s+(?:-[ne]+\s+)?([\"'])(.*)\1", line)
    if found is None:
        return None
    text = re.sub(r"\$\([^)]*\)|\$\{[^}]*\}|\$[A-Za-z_][A-Za-z0-9_]*|\$[0-9@*#?]", "", found.group(2))
    return text


def wide_printed_lines(name, text):
    faults, heredoc = [], None
    for number, line in enumerate(text.splitlines(), 1):
        if heredoc is not None:
            if line.strip() == heredoc:
                heredoc = None
            elif width(line) > COLUMNS:
                faults.append(f"{name}:{number}: a printed line of {width(line)} columns")
            continue
        start = re.search(r"<<-?\s*['\"]?(\w+)['\"]?\s*$", line)
        if start and re.search(r"\bcat\b", line):
            heredoc = start.group(1)
            continue
        words = printed_words(line)
        if words is not None and width(words) > COLUMNS:
            faults.append(f"{name}:{number}: prints {width(words)} columns: {line.strip()[:60]}...")
    return faults


class TextWidth(unittest.TestCase):
    def test_the_pages_fit(self):
        faults = []
        for name in pages():
            with open(os.path.join(SOURCE, name), encoding="utf-8") as f:
                faults += too_wide(name, f.readlines())
        self.assertEqual([], faults, "\n" + "\n".join(faults))

    def test_every_scripts_help_fits(self):
        faults = []
        for script in script_files.scripts(SOURCE):
            answer = subprocess.run([script, "--help"], cwd=SOURCE, capture_output=True, text=True, timeout=60)
            faults += too_wide(f"{script} --help", answer.stdout.splitlines())
        self.assertEqual([], faults, "\n" + "\n".join(faults))

    def test_what_the_scripts_print_fits(self):
        faults = []
        for script in script_files.scripts(SOURCE) + sorted(os.path.join("script", "lib", n) for n in os.listdir(
                os.path.join(SOURCE, "script", "lib")) if n.endswith(".sh")):
            with open(os.path.join(SOURCE, script), encoding="utf-8") as f:
                faults += wide_printed_lines(script, f.read())
        self.assertEqual([], faults, "\n" + "\n".join(faults))

    def test_a_long_line_is_found(self):
        # The checks themselves, on a planted line of each kind.
        self.assertEqual(1, len(too_wide("page", ["x" * 80 + "\n", "y" * 81 + "\n"])))
        planted = 'echo "' + "word " * 17 + '$name"\ncat <<EOF\n' + "z" * 81 + "\nEOF\necho \"$a ${b} $(c) ok\"\n"
        self.assertEqual(2, len(wide_printed_lines("script", planted)), wide_printed_lines("script", planted))


if __name__ == "__main__":
    unittest.main()
