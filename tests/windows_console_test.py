#!/usr/bin/env python3
"""The Windows runner in a real console, under Wine (tests/wine_console.py): a console whose
code page is 437, not UTF-8, shows each message with the argument as it was typed, and keeps
its code page after the run. Typed at cmd's prompt, in the console cmd shares, the runner
ends at once; started with start, in a console of its own as a double-click in Explorer
gives it, it asks for a key and waits for it before that console closes.

Usage: windows_console_test.py WINE RUNNER.exe
   (WINEPREFIX and the like from the environment; DISPLAY an X display, where start opens
   the new console's window)
"""

import os
import subprocess
import sys

from wine_console import WineConsole, windows_path

# A busy machine may take minutes over what takes seconds on a quiet one: the test waits for
# what the console shows, and only a console that has stopped fails on time.
PATIENCE = 300  # s

# What is typed, and the line the runner must show for it. The fullwidth digits and the
# accented and CJK letters are no characters of code page 437.
CASES = [
    ("--passes １０", "fluid-headless: --passes: expected a whole number from 1 to 4294967295, got '１０'"),
    ("--input écrit水", "fluid-headless: cannot open 'écrit水': there is no such file"),
]

# What the runner asks in a console of its own.
ASKS = "Press any key to close this window."


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip())
    wine, runner = sys.argv[1:]
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    with WineConsole(wine, 200, 50, PATIENCE, env) as console:
        failures = code_page(console, windows_path(runner))
    # Wine's console trace shows what each program writes to its console, the one that start
    # opens in a window of its own included.
    env["WINEDEBUG"] = "-all,trace+console"
    with WineConsole(wine, 200, 50, PATIENCE, env) as console:
        failures += waits_only_in_its_own_console(console, windows_path(runner))
    print("FAILED: the Windows runner in a console" if failures else "the Windows runner in a console: as typed, "
          "the code page kept, a key asked for only in a console of its own")
    return 1 if failures else 0


def type_and_wait(console, line, shown):
    """Types `line` and Enter, and waits until the console shows `shown` after it."""
    before = console.screen(200).count(shown)
    console.type(line)
    return console.wait_for(lambda: console.screen(200).count(shown) > before)


def code_page(console, runner):
    if not console.prompted():
        print(f"FAILED: cmd showed no prompt:\n{console.screen()}")
        return 1
    if not type_and_wait(console, "chcp 437", "Active code page: 437"):
        print(f"FAILED: the console did not take code page 437:\n{console.screen()}")
        return 1
    failures = 0
    for arguments, shown in CASES:
        if not type_and_wait(console, f"{runner} {arguments}", shown):
            print(f"FAILED: {arguments}: the console does not show {shown!r}")
            failures += 1
    if not type_and_wait(console, "chcp", "Active code page: 437"):
        print("FAILED: the console's code page changed")
        failures += 1
    if failures:
        print(f"the console showed:\n{console.screen(200)}")
    else:
        print(f"a code page 437 console shows {len(CASES)} messages as typed, and keeps its code page")
    return failures


def waits_only_in_its_own_console(console, runner):
    if not console.prompted():
        print(f"FAILED: cmd showed no prompt:\n{console.screen()}")
        return 1
    failures = []
    # In the console cmd shares, the runner ends at once: what is typed next runs as typed.
    console.type(f"{runner} --bogus")
    console.type("echo typed-after")
    if not console.wait_for(lambda: "typed-after" in console.shown(500)):
        failures.append("typed at cmd's prompt, the runner kept what was typed after it")
    if ASKS in console.screen(500):
        failures.append("typed at cmd's prompt, the runner asked for a key")
    # In a console of its own, it shows its message, asks, and waits: cmd's start /wait
    # gives no status until a key is pressed in that console.
    console.type(f'start /wait "" {runner} --bogus')
    console.type("echo status %errorlevel%")
    asked = console.wait_for(lambda: ASKS in console.screen(500))
    statuses = lambda: [line for line in console.shown(500) if line.startswith("status ")]
    if not asked:
        failures.append("started in a console of its own, the runner asked for no key")
    elif statuses():
        failures.append(f"started in a console of its own, the runner did not wait: {statuses()}")
    if asked:
        window = console_window(console)
        if window is None:
            failures.append("start opened no console window to press a key in")
        else:
            subprocess.run(["xdotool", "windowactivate", "--sync", window], capture_output=True)
            subprocess.run(["xdotool", "key", "space"], capture_output=True)
        if not console.wait_for(lambda: statuses() == ["status 2"]):
            failures.append(f"after a key, the runner did not end with status 2: {statuses()}")
    for failure in failures:
        print(f"FAILED: {failure}")
    if failures:
        print("the console showed:\n" + "\n".join(console.shown(500)))
    else:
        print("typed at cmd's prompt the runner ends at once; in a console of its own it waits for a key")
    return len(failures)


def console_window(console):
    """The window of the console that start opened (Wine's conhost draws it), or None."""
    found = []
    console.wait_for(lambda: found.extend(subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--class", "conhost"], capture_output=True,
        text=True).stdout.split()) or found)
    return found[0] if found else None


if __name__ == "__main__":
    sys.exit(main())
