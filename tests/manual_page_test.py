#!/usr/bin/env python3
"""Every option that `fluid-headless --help` lists appears in its manual page, as an option
of its own (a .TP item or the synopsis), so that the page cannot fall behind the program.

Usage: manual_page_test.py FLUID_HEADLESS MANUAL_PAGE
"""

import re
import subprocess
import sys


def main():
    runner, page = sys.argv[1], sys.argv[2]
    help_text = subprocess.run([runner, "--help"], capture_output=True, text=True, check=True).stdout
    listed = sorted(set(re.findall(r"--[a-z][a-z-]*", help_text)) | {"--help"})
    # The page's source, with roff's escaped hyphens as plain ones.
    source = open(page, encoding="utf-8").read().replace("\\-", "-")
    documented = set(re.findall(r"^\.(?:TP\n\.B|B|BI|BR|RB)\s+\[?(--[a-z][a-z-]*)", source, re.M))
    documented |= set(re.findall(r"^\.BI\s+(--[a-z][a-z-]*)", source, re.M))
    missing = [option for option in listed if option not in documented]
    for option in missing:
        print(f"{page}: --help lists {option}, the manual page does not")
    print(f"manual page: {len(listed)} options listed by --help, {len(missing)} missing")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
