#!/usr/bin/env python3
"""The Windows release zip as a player gets it: one folder with the two programs, the player's
README and the licence, nothing else; the text files with Windows line ends, the README free
of build commands and of pictures the zip lacks; the window program a windowed (GUI) program
and the runner a console one.

Usage: windows_zip_test.py ZIP OBJDUMP
"""

import re
import subprocess
import sys
import tempfile
import zipfile


def main():
    zip_path, objdump = sys.argv[1], sys.argv[2]
    failures = []
    with zipfile.ZipFile(zip_path) as archive:
        names = sorted(name.split("/", 1)[1] for name in archive.namelist() if not name.endswith("/"))
        if names != ["LICENSE.txt", "README.txt", "fluid-headless.exe", "fluid-simulator.exe"]:
            print(f"the zip holds {names}, not the two programs, README.txt and LICENSE.txt")
            return 1
        folder = archive.namelist()[0].split("/", 1)[0]
        for text in ("README.txt", "LICENSE.txt"):
            data = archive.read(f"{folder}/{text}")
            if data.count(b"\n") == 0 or data.count(b"\n") != data.count(b"\r\n"):
                failures.append(f"{text}: not every line ends in CR LF")
        readme = archive.read(f"{folder}/README.txt").decode("utf-8")
        for pattern, what in [(r"script/|cmake|apt-get|build-", "a build command"), (r"!\[|\.png|\.gif", "a picture"),
                              (r"@\w+@", "an unfilled placeholder")]:
            if re.search(pattern, readme):
                failures.append(f"README.txt names {what}: {re.search(pattern, readme).group(0)!r}")
        for word in ("Controls", "Escape", "Licence", "console"):
            if word not in readme:
                failures.append(f"README.txt does not say {word!r}")
        with tempfile.TemporaryDirectory() as unpacked:
            archive.extractall(unpacked)
            for program, subsystem in (("fluid-simulator.exe", "Windows GUI"), ("fluid-headless.exe", "Windows CUI")):
                header = subprocess.run([objdump, "-p", f"{unpacked}/{folder}/{program}"], capture_output=True,
                                        text=True, check=True).stdout
                if f"({subsystem})" not in header:
                    failures.append(f"{program} is not a {subsystem} program")
    for failure in failures:
        print(failure)
    print(f"the Windows zip: {len(failures)} faults")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
