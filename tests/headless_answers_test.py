#!/usr/bin/env python3
"""The runner's answers, one table for every system: the same message and the same status for
each mistake, and file names and numbers read as they were typed. Run on the native runner,
and under Wine on the Windows one (the same cases, the same expectations).

Paths hold accented letters, CJK and spaces; numbers in fullwidth or Arabic-Indic digits are
refused, as only ASCII digits make a number. Names Windows keeps for devices (NUL, CON,
nul.input) and characters no Windows file name holds are refused there as names that cannot be
a script, and are files that do not exist elsewhere: both with status 2. A reader that closes
the output early gets one answer everywhere. Standard output and error are pipes here, so the
messages are checked as a redirected run writes them: UTF-8, every line ending in "\n" alone.

Usage: headless_answers_test.py [RUNNER_PREFIX...] RUNNER
   (RUNNER_PREFIX: the emulator, for instance wine64)
"""

import os
import shutil
import subprocess
import sys
import tempfile

COMMAND = sys.argv[1:]
PREFIX = "fluid-headless: "
WINDOWS = bool(COMMAND) and COMMAND[-1].lower().endswith(".exe")


def main():
    if not COMMAND:
        sys.exit(__doc__.strip())
    folder = tempfile.mkdtemp(prefix="fluid-answers-")
    try:
        return run_cases(folder)
    finally:
        shutil.rmtree(folder)


def run_cases(top):
    unicode_dir = os.path.join(top, "Ünï cödé 水 dir")
    os.mkdir(unicode_dir)
    script = os.path.join(unicode_dir, "stir.input")
    with open(script, "w", encoding="utf-8") as f:
        f.write("1 480 270 left\n")
    bad = os.path.join(unicode_dir, "bad.input")
    with open(bad, "w", encoding="utf-8") as f:
        f.write("1 0 0 none\n# a comment line is counted too\n3 1 1 sideways\n")
    missing = os.path.join(unicode_dir, "nowhere.input")
    # As Windows editors save a script: Notepad's UTF-8 with a byte-order mark, and UTF-16 LE
    # with one, as Windows PowerShell 5.1's > writes it; both run as the UTF-8 script does.
    stirred = "1 480 270 left\r\n40 100 400 right\r\n"
    with open(script_of(unicode_dir, "plain.input"), "w", encoding="utf-8", newline="") as f:
        f.write(stirred)
    with open(script_of(unicode_dir, "bom.input"), "w", encoding="utf-8-sig", newline="") as f:
        f.write(stirred)
    with open(script_of(unicode_dir, "utf16.input"), "wb") as f:
        f.write(b"\xff\xfe" + stirred.encode("utf-16-le"))
    stirred_args = ["--passes", "60", "--input"]
    reference = subprocess.run(COMMAND + stirred_args + [script_of(unicode_dir, "plain.input")], capture_output=True,
                               timeout=120).stdout.decode()
    # Names as typed: backslashes and apostrophes as they are; a long path keeps its file's
    # name, its middle folders given up to "…" (80 characters at most as shown).
    typed = os.path.join(unicode_dir, "O'Brien\\nowhere.input")
    deep = os.path.join(top, *[f"folder number {i:02}" for i in range(12)], "nowhere-in-a-long-path.input")
    whole = "expected a whole number from 1 to 4294967295"
    # (the arguments, the status, what standard error says, what standard output says)
    cases = [
        (["--passes", "3", "--input", script], 0, "", "pass 3 count 0\n"),
        (["--passes", "８"], 2, f"--passes: {whole}, got '８'", ""),  # fullwidth 8
        (["--passes", "١٢"], 2, f"--passes: {whole}, got '١٢'", ""),  # Arabic-Indic 12
        (["--seed", "x"], 2, "--seed: expected a whole number from 0 to 4294967295, got 'x'", ""),
        (["--passes"], 2, "--passes: missing value", ""),
        (["--bogus"], 2, "unknown option '--bogus' (see --help)", ""),
        (["--input", missing], 2, f"cannot open '{missing}': No such file or directory", ""),
        (["--input", unicode_dir], 1, f"cannot read '{unicode_dir}': Is a directory", ""),
        (["--input", bad], 2, f"{bad}:3: BUTTONS must be none, left, right or both, got 'sideways'", ""),
        (["--input", typed], 2, f"cannot open '{typed}': No such file or directory", ""),
        (["--input", deep], 2, f"cannot open '{shortened(deep)}': No such file or directory", ""),
        (stirred_args + [script_of(unicode_dir, "bom.input")], 0, "", reference),
        (stirred_args + [script_of(unicode_dir, "utf16.input")], 0, "", reference),
    ]
    # Names that are no file on Windows, and no file that exists here elsewhere.
    device_path = "a device path (\\\\.\\ or \\\\?\\GLOBALROOT) names a device, not a file"
    for name, reason in [("NUL", "Windows keeps the name NUL for a device"),
                         ("CON", "Windows keeps the name CON for a device"),
                         ("nul.input", "Windows keeps the name NUL for a device"),
                         ("COM¹", "Windows keeps the name COM¹ for a device"),
                         ("lpt³.log", "Windows keeps the name LPT³ for a device"),
                         ("COM0", "Windows keeps the name COM0 for a device"),
                         ("\\\\.\\GLOBALROOT\\Device\\Null", device_path),
                         ("\\\\?\\GLOBALROOT\\Device\\Null", device_path),
                         ("a?b", "a file name on Windows cannot hold '?'")]:
        cases.append((["--input", name], 2,
                      f"cannot open '{name}': {reason if WINDOWS else 'No such file or directory'}", ""))
    # Help as the system's programs take it: -h everywhere, /? on Windows, each printing what
    # --help prints; /? is no option elsewhere.
    usage = subprocess.run(COMMAND + ["--help"], capture_output=True, timeout=120).stdout.decode()
    cases.append((["-h"], 0, "", usage))
    cases.append((["/?"], 0, "", usage) if WINDOWS else (["/?"], 2, "unknown option '/?' (see --help)", ""))
    env = dict(os.environ, LC_ALL="C.UTF-8")
    failures = 0
    for args, status, errors, output in cases:
        run = subprocess.run(COMMAND + args, capture_output=True, env=env, timeout=120)
        got_errors = run.stderr.decode("utf-8", "replace")
        want_errors = f"{PREFIX}{errors}\n" if errors else ""
        got_output = run.stdout.decode("utf-8", "replace")
        if (run.returncode, got_errors, got_output) != (status, want_errors, output):
            print(f"{args}: status {run.returncode}, said {got_errors!r}, printed {got_output[:80]!r};\n"
                  f"  wanted {status}, {want_errors!r}, {output!r}")
            failures += 1
    failures += closed_pipe()
    print(f"{len(cases) + 1 - failures} of {len(cases) + 1} answers as on every system")
    return 1 if failures else 0


def script_of(folder, name):
    return os.path.join(folder, name)


def shortened(path, limit=80):
    """`path` as the messages shorten it: whole when it fits in `limit` characters; else its
    first folder, "…", and the longest tail from a separator on that fits with it."""
    if len(path) <= limit:
        return path
    head = "/" + path.lstrip("/").split("/", 1)[0] + "/"
    separators = [i for i, c in enumerate(path) if c == "/" and i >= len(head)]
    fitting = [i for i in separators if len(head) + 1 + len(path) - i <= limit]
    return head + "…" + path[min(fitting) if fitting else separators[-1]:]


def closed_pipe():
    """A reader that takes 100 bytes and goes: status 1 and one message, as --help says."""
    run = subprocess.Popen(COMMAND + ["--passes", "100000", "--every", "1"], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE)
    run.stdout.read(100)
    run.stdout.close()
    errors = run.stderr.read().decode("utf-8", "replace")
    status = run.wait(timeout=300)
    want = f"{PREFIX}cannot write the output: the program reading it has closed it\n"
    if (status, errors) != (1, want):
        print(f"a closed output: status {status}, said {errors!r}; wanted 1, {want!r}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
