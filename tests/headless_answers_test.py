#!/usr/bin/env python3
"""The runner's answers, one table for every system: the same message and the same status for
each mistake, and file names and numbers read as they were typed. Run on the native runner,
and under Wine on the Windows one (the same cases, the same expectations).

Paths hold accented letters, CJK and spaces; numbers in fullwidth or Arabic-Indic digits are
refused, as only ASCII digits make a number. Names Windows keeps for devices (NUL, CON,
nul.input) and characters no Windows file name holds are refused there as names that cannot be
a script, and are files that do not exist elsewhere: both with status 2, as a missing script
and a folder are, in words a Windows user reads. A line's CR LF ending is its line break, in
what runs and in what a message quotes; what a message cannot show it names in words (<CR>).
A script's name given alone, as dropping it on the program gives it, gets a hint. A reader
that closes the output early gets one answer everywhere. Standard output and error are pipes here, so the
messages are checked as a redirected run writes them: UTF-8, every line ending in "\n" alone.
Scripts that are no text (NUL bytes, bytes that are not UTF-8, in a comment too, UTF-32, a
line of 10 MB, UTF-16 cut in a character) get one short line that says so; the help fits an
80-column console. Where a shell
can make them (not under Wine), outputs that cannot be written (a full disk, a closed
descriptor, a pipe whose reader has gone while SIGPIPE came ignored) and inputs that are no
file (/proc/self/mem, /dev/zero) end with one message and their status.

Usage: headless_answers_test.py [RUNNER_PREFIX...] RUNNER
   (RUNNER_PREFIX: the emulator, for instance wine64)
"""

import os
import re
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
    # and BE with one, as Windows PowerShell 5.1's > and Notepad's "UTF-16 BE" write it; each
    # runs as the UTF-8 script does.
    stirred = "1 480 270 left\r\n40 100 400 right\r\n"
    with open(script_of(unicode_dir, "plain.input"), "w", encoding="utf-8", newline="") as f:
        f.write(stirred)
    with open(script_of(unicode_dir, "bom.input"), "w", encoding="utf-8-sig", newline="") as f:
        f.write(stirred)
    with open(script_of(unicode_dir, "utf16.input"), "wb") as f:
        f.write(b"\xff\xfe" + stirred.encode("utf-16-le"))
    with open(script_of(unicode_dir, "utf16be.input"), "wb") as f:
        f.write(b"\xfe\xff" + stirred.encode("utf-16-be"))
    # Notepad's bad line, its CR LF no part of what is quoted; a CR inside a word, named.
    crlf = script_of(unicode_dir, "crlf.input")
    with open(crlf, "wb") as f:
        f.write(b"1 0 0 none\r\n600 480 none\r\n")
    inner_cr = script_of(unicode_dir, "inner-cr.input")
    with open(inner_cr, "wb") as f:
        f.write(b"1 0 0 no\rne\r\n")
    # A line of the longest length, 4096 bytes, with its CR LF: the CR is no part of it.
    longest = script_of(unicode_dir, "longest.input")
    with open(longest, "wb") as f:
        f.write(b"1 0 0 none".ljust(4096) + b"\r\n")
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
        (["--input", missing], 2, f"cannot open '{missing}': there is no such file", ""),
        # A file where a folder should be.
        (["--input", os.path.join(script, "stir.input")], 2,
         f"cannot open '{os.path.join(script, 'stir.input')}': there is no such file", ""),
        (["--input", unicode_dir], 2, f"cannot open '{unicode_dir}': it is a folder, not a file", ""),
        (["--input", bad], 2, f"{bad}:3: BUTTONS must be none, left, right or both, got 'sideways'", ""),
        (["--input", typed], 2, f"cannot open '{typed}': there is no such file", ""),
        (["--input", deep], 2, f"cannot open '{shortened(deep)}': there is no such file", ""),
        (["--input", crlf], 2, f"{crlf}:2: expected 'PASS X Y BUTTONS', got '600 480 none'", ""),
        (["--input", inner_cr], 2, f"{inner_cr}:1: expected 'PASS X Y BUTTONS', got '1 0 0 no<CR>ne'", ""),
        (["--passes", "3", "--input", longest], 0, "", "pass 3 count 0\n"),
        (stirred_args + [script_of(unicode_dir, "bom.input")], 0, "", reference),
        (stirred_args + [script_of(unicode_dir, "utf16.input")], 0, "", reference),
        (stirred_args + [script_of(unicode_dir, "utf16be.input")], 0, "", reference),
        # A script's name alone names it a file; a name of no file is an unknown option.
        ([script], 2, f"'{script}': to run a pointer script, use --input FILE", ""),
        ([missing], 2, f"unknown option '{missing}' (see --help)", ""),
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
                      f"cannot open '{name}': {reason if WINDOWS else 'there is no such file'}", ""))
    # Help as the system's programs take it: -h everywhere, /? and -? on Windows, each
    # printing what --help prints; /? and -? are no options elsewhere.
    usage = subprocess.run(COMMAND + ["--help"], capture_output=True, timeout=120).stdout.decode()
    cases.append((["-h"], 0, "", usage))
    for switch in ["/?", "-?"]:
        cases.append(([switch], 0, "", usage) if WINDOWS else
                     ([switch], 2, f"unknown option '{switch}' (see --help)", ""))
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
    checked = len(cases) + 1
    for label, args, status, mentions, shell in partial_cases(top):
        if shell and WINDOWS:
            continue
        checked += 1
        if shell:
            run = subprocess.run(["bash", "-c", args, "bash"] + COMMAND, capture_output=True, env=env, timeout=120)
        else:
            run = subprocess.run(COMMAND + args, capture_output=True, env=env, timeout=120)
        said = run.stderr.decode("utf-8", "replace")
        one_short_line = said.count("\n") == 1 and said.startswith(PREFIX) and len(said) < 250
        if run.returncode != status or mentions not in said or not one_short_line:
            print(f"{label}: status {run.returncode}, said {said[:300]!r};\n"
                  f"  wanted {status} and one short line with {mentions!r}")
            failures += 1
    checked += 1
    version = subprocess.run(COMMAND + ["--version"], capture_output=True, timeout=120)
    if version.returncode != 0 or not re.match(r"fluid-headless \d+\.\d+\.\d+\nCopyright \(c\) .+\nLicense ",
                                                 version.stdout.decode("utf-8", "replace")):
        print(f"--version: status {version.returncode}, printed {version.stdout[:200]!r}; wanted the GNU form "
              "(the version line, then the copyright and licence lines)")
        failures += 1
    checked += 1
    wide = [line for line in usage.splitlines() if len(line) > 80]
    if wide:
        print(f"--help: lines wider than an 80-column console: {wide}")
        failures += 1
    print(f"{checked - failures} of {checked} answers as on every system")
    return 1 if failures else 0


def partial_cases(top):
    """(what, arguments or a bash script running the runner (with its emulator) as "$@", status, what standard error
    must mention in its one short line, whether it needs the shell)."""
    utf32 = ":1: the script is not UTF-8 text (it is UTF-32)"
    texts = [("NUL bytes", b"1 0 0 no\0ne\n", "not UTF-8 text (it holds NUL bytes"),
             ("a byte that is not UTF-8", b"1 0 0 gauche\xe9\n", "not UTF-8 text (byte 0xe9 is not UTF-8); save it as UTF-8"),
             ("a comment that is not UTF-8", b"# gauche\xe9\n1 0 0 none\n", ":1: the script is not UTF-8 text (byte"),
             ("UTF-32 LE", b"\xff\xfe\0\0" + "1 0 0 none\r\n".encode("utf-32-le"), utf32),
             ("UTF-32 BE", b"\0\0\xfe\xff" + "1 0 0 none\r\n".encode("utf-32-be"), utf32),
             ("UTF-32 without a mark", "1 0 0 none\n".encode("utf-32-le"), "NUL bytes, as UTF-32 without a byte"),
             ("a long word", b"1 0 0 " + b"x" * 4000 + b"\n", "got 'xxxxxxxx"),
             ("a line of 10 MB", b"1 0 0 " + b"x" * 10_000_000 + b"\n", ":1: longer than 4096 bytes"),
             ("UTF-16 cut in a character", b"\xff\xfe1\0 \x000", ":1: the script ends half way through a UTF-16 character")]
    cases = []
    for number, (what, content, mentions) in enumerate(texts):
        path = os.path.join(top, f"text-{number}.input")
        with open(path, "wb") as f:
            f.write(content)
        cases.append((f"a script with {what}", ["--input", path], 2, mentions, False))
    full = "cannot write the output: No space left on device"
    closed = "cannot write the output: Bad file descriptor"
    gone = "cannot write the output: the program reading it has closed it"
    for script, status, mentions in [
            ('"$@" --input /proc/self/mem', 1, "cannot read '/proc/self/mem'"),
            ('"$@" --input /dev/zero', 2, "/dev/zero:1: longer than 4096 bytes"),
            ('"$@" --passes 100 > /dev/full', 1, full),
            ('"$@" --help > /dev/full', 1, full),
            ('"$@" --version > /dev/full', 1, full),
            ('"$@" --passes 100 >&-', 1, closed),
            ('"$@" --help >&-', 1, closed),
            # SIGPIPE ignored by whoever started it: the closed pipe is still one message.
            ("trap '' PIPE; \"$@\" --passes 100000 --every 1 | head -c 10 > /dev/null; exit ${PIPESTATUS[0]}", 1, gone)]:
        cases.append((script, script, status, mentions, True))
    return cases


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
