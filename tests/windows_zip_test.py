#!/usr/bin/env python3
"""The Windows release zip as a player gets it: one folder with the two programs, the player's
README, the licence and the third-party notices, nothing else; the text files with Windows
line ends, the README free of build commands and of pictures the zip lacks, the notices with
GLFW's licence as its source has it and MinGW-w64's; the window program a windowed (GUI)
program and the runner a console one, each with its application manifest (a UTF-8 code page,
long paths, Windows 10 and 11; per-monitor DPI awareness for the window) and its version
information.

Usage: windows_zip_test.py ZIP OBJDUMP GLFW_SOURCE
"""

import re
import subprocess
import sys
import tempfile
import zipfile


def main():
    zip_path, objdump, glfw_source = sys.argv[1:4]
    failures = []
    with zipfile.ZipFile(zip_path) as archive:
        names = sorted(name.split("/", 1)[1] for name in archive.namelist() if not name.endswith("/"))
        if names != ["LICENSE.txt", "README.txt", "THIRD-PARTY-NOTICES.txt", "fluid-headless.exe",
                     "fluid-simulator.exe"]:
            print(f"the zip holds {names}, not the two programs, README.txt, LICENSE.txt and THIRD-PARTY-NOTICES.txt")
            return 1
        folder = archive.namelist()[0].split("/", 1)[0]
        for text in ("README.txt", "LICENSE.txt", "THIRD-PARTY-NOTICES.txt"):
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
        notices = archive.read(f"{folder}/THIRD-PARTY-NOTICES.txt").decode("utf-8").replace("\r\n", "\n")
        glfw = open(f"{glfw_source}/LICENSE.md", encoding="utf-8").read().strip()
        if glfw not in notices:
            failures.append("THIRD-PARTY-NOTICES.txt lacks GLFW's licence as its source has it")
        for part in ("winpthreads", "MinGW-w64 runtime", "Lockless Inc.", "Permission is hereby granted"):
            if part not in notices:
                failures.append(f"THIRD-PARTY-NOTICES.txt does not name {part!r}")
        for program in ("fluid-simulator.exe", "fluid-headless.exe"):
            failures += resource_faults(program, archive.read(f"{folder}/{program}"))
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


def resource_faults(program, data):
    """What `program`'s resources lack: its manifest's settings (plain text in the resource
    section) and its version information (UTF-16 strings)."""
    settings = ["<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8</activeCodePage>",
                "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>",
                "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"]
    dpi = "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2</dpiAwareness>"
    window = program == "fluid-simulator.exe"
    faults = [f"{program}: its manifest lacks {s}" for s in settings if s.encode() not in data]
    if (dpi.encode() in data) != window:
        faults.append(f"{program}: {'no' if window else 'a'} per-monitor DPI awareness in its manifest")
    # A VERSIONINFO string is its key, one or two zeros of padding, and its value, in UTF-16.
    for key, value in (("OriginalFilename", program), ("ProductName", "Fluid simulator")):
        if not any(f"{key}{pad}{value}".encode("utf-16-le") in data for pad in ("\0", "\0\0")):
            faults.append(f"{program}: no version information {key} {value!r}")
    return faults


if __name__ == "__main__":
    sys.exit(main())
