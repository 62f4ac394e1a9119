#!/usr/bin/env python3
"""The Windows release zip as a player gets it: one folder with the two programs, the player's
README, the licence and the third-party notices, nothing else; the text files with Windows
line ends, the README free of build commands and of pictures the zip lacks, the notices with
GLFW's licence as its source has it and MinGW-w64's; the window program a windowed (GUI)
program and the runner a console one, each with its application manifest (a UTF-8 code page,
long paths, Windows 10 and 11; per-monitor DPI awareness for the window) and its version
information; and a notice for every component of others' software the linker put in either
program, read from their link maps (the archive members it pulled in), so that a toolchain
that links something new cannot drop its notice unseen.

Usage: windows_zip_test.py ZIP OBJDUMP GLFW_SOURCE MAP...
"""

import re
import subprocess
import sys
import tempfile
import zipfile


# Whose each linked archive member is, and what the notices must then hold (None: nothing,
# as for the GCC runtime, under its Runtime Library Exception, Windows' own import libraries
# and the program's own code). (what, archive, member, notice) in order: the first match counts.
COMPONENTS = [
    ("gdtoa (David M. Gay, Lucent Technologies)", r"libmingwex\.a",
     r"-(dmisc|dtoa|g__fmt|g_dfmt|g_ffmt|g_xfmt|gdtoa|gethex|gmisc|hd_init|hexnan|misc|qnan|smisc|strtodg|"
     r"strtodnrp|strtof|strtopx|sum|ulp|mingw_pformat)\.o", "The author of this software is David M. Gay."),
    ("the MinGW-w64 runtime", r"lib(mingwex|mingw32|moldname)\.a", r".*", "the mingw-w64 project"),
    ("winpthreads", r"libpthread\.a|libwinpthread\.a", r".*", "Lockless Inc."),
    ("GLFW", r"libglfw3\.a", r".*", "GLFW"),
    ("the GCC runtime", r"libgcc\.a|libgcc_eh\.a|libstdc\+\+\.a", r".*", None),
    ("Windows' own libraries", r"lib(kernel32|user32|gdi32|opengl32|shell32|msvcrt|advapi32|ole32|shlwapi)\.a", r".*",
     None),
    ("Fluid simulator's own", r"libfluid_\w+\.a|objects\.a", r".*", None),
]


def linked_members(map_path):
    """The archive members a GNU ld link map says it pulled in: [(archive's file name, member)]."""
    members, inside = [], False
    for line in open(map_path, encoding="utf-8", errors="replace"):
        if line.startswith("Archive member included"):
            inside = True
        elif inside and re.match(r"(Discarded|Allocating|Memory)", line):
            break
        elif inside and not line.startswith(" ") and "(" in line:
            archive, member = re.match(r"(\S+?)\(([^)]*)\)", line).groups()
            members.append((archive.rsplit("/", 1)[-1], member))
    return members


def notice_faults(notices, maps):
    """A fault for each linked component whose notice is missing, and for each member whose
    component nobody has named."""
    faults, seen = [], set()
    for map_path in maps:
        for archive, member in linked_members(map_path):
            component = next((c for c in COMPONENTS if re.fullmatch(c[1], archive) and re.search(c[2], member)), None)
            if component is None:
                faults.append(f"{map_path}: {archive}({member}) is linked, and nothing says whose it is or what notice "
                              "it needs (tests/windows_zip_test.py's COMPONENTS)")
            elif component[3] is not None and component[3] not in notices and component[0] not in seen:
                faults.append(f"THIRD-PARTY-NOTICES.txt lacks the notice of {component[0]}, linked from {archive}({member})")
            if component is not None:
                seen.add(component[0])
    if not seen:
        faults.append(f"the link maps {maps} name no archive member")
    return faults


def main():
    zip_path, objdump, glfw_source = sys.argv[1:4]
    maps = sys.argv[4:]
    failures = []
    with zipfile.ZipFile(zip_path) as archive:
        names = sorted(name.split("/", 1)[1] for name in archive.namelist() if not name.endswith("/"))
        if names != ["LICENSE.txt", "README.txt", "THIRD-PARTY-NOTICES.txt", "fluid-headless.exe",
                     "fluid-simulator.exe"]:
            print(f"the zip holds {names}, not the two programs, README.txt, LICENSE.txt and THIRD-PARTY-NOTICES.txt")
            return 1
        folder = archive.namelist()[0].split("/", 1)[0]
        # The same bytes from any account: no member carries its builder's user and group.
        owned = [i.filename for i in archive.infolist() if b"ux" in extra_fields(i.extra)]
        if owned:
            failures.append(f"members carry their builder's user and group (extra field 0x7875): {owned}")
        for text in ("README.txt", "LICENSE.txt", "THIRD-PARTY-NOTICES.txt"):
            data = archive.read(f"{folder}/{text}")
            if data.count(b"\n") == 0 or data.count(b"\n") != data.count(b"\r\n"):
                failures.append(f"{text}: not every line ends in CR LF")
        readme = archive.read(f"{folder}/README.txt").decode("utf-8")
        for pattern, what in [(r"script/|cmake|apt-get|build-", "a build command"), (r"!\[|\.png|\.gif", "a picture"),
                              (r"@\w+@", "an unfilled placeholder")]:
            if re.search(pattern, readme):
                failures.append(f"README.txt names {what}: {re.search(pattern, readme).group(0)!r}")
        for word in ("Controls", "Escape", "Licence", "console", "OpenGL", "graphics driver"):
            if word not in readme:
                failures.append(f"README.txt does not say {word!r}")
        failures += readme_faults(readme.replace("\r\n", "\n"))
        notices = archive.read(f"{folder}/THIRD-PARTY-NOTICES.txt").decode("utf-8").replace("\r\n", "\n")
        glfw = open(f"{glfw_source}/LICENSE.md", encoding="utf-8").read().strip()
        if glfw not in notices:
            failures.append("THIRD-PARTY-NOTICES.txt lacks GLFW's licence as its source has it")
        failures += notice_faults(notices, maps)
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


def extra_fields(extra):
    """The ids of a zip member's extra fields, as two-byte strings (b"ux" is 0x7875)."""
    ids, at = [], 0
    while at + 4 <= len(extra):
        ids.append(extra[at:at + 2])
        at += 4 + int.from_bytes(extra[at + 2:at + 4], "little")
    return ids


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
    # The icon Explorer shows, a resource named by its UTF-16 name.
    if "GLFW_ICON".encode("utf-16-le") not in data:
        faults.append(f"{program}: no icon")
    # A VERSIONINFO string is its key, one or two zeros of padding, and its value, in UTF-16.
    for key, value in (("OriginalFilename", program), ("ProductName", "Fluid simulator")):
        if not any(f"{key}{pad}{value}".encode("utf-16-le") in data for pad in ("\0", "\0\0")):
            faults.append(f"{program}: no version information {key} {value!r}")
    return faults


def readme_faults(readme):
    """What the player's README lacks that a Windows user needs without the manual page: the
    checksum commands every Windows has, and a pointer script to copy, with rising passes."""
    faults = []
    for command in (r"certutil -hashfile fluid-simulator-\S+\.zip SHA256", r"Get-FileHash fluid-simulator-\S+\.zip"):
        if not re.search(rf"^  {command}$", readme, re.M):
            faults.append(f"README.txt shows no command line {command!r}")
    example = re.findall(r"^  (\d+) -?\d+ -?\d+ (?:none|left|right|both)$", readme, re.M)
    passes = [int(p) for p in example]
    if len(passes) < 2 or passes != sorted(set(passes)) or passes[0] < 1:
        faults.append(f"README.txt shows no pointer script of two lines or more with rising passes: {example}")
    wide = [line for line in readme.splitlines() if len(line) > 80]
    if wide:
        faults.append(f"README.txt has lines wider than 80 columns: {wide}")
    return faults


if __name__ == "__main__":
    sys.exit(main())
