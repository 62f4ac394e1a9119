#!/usr/bin/env python3
"""The window program's failed start as a Windows user meets it, under Wine: typed at cmd's
prompt in a real console (tests/wine_console.py), on a display without GLX. cmd does not
wait for a windowed program, so nothing of the program may land on its next prompt or on
what is typed there; the message box that says it failed says what to do (the program needs
OpenGL: install or update the graphics driver) and gives the window library's reason as
detail (Wine's msgbox trace, which lands in the console as Wine's own line, shows its text);
with start /wait, cmd waits and %errorlevel% is the program's status, 1.

Usage: windows_start_failure_test.py WINE FLUID-SIMULATOR.exe
   (DISPLAY without GLX, WINEPREFIX and the like from the environment)
"""

import os
import subprocess
import sys

import wine_console
from wine_console import WineConsole, windows_path

# A busy machine may take minutes over what takes seconds on a quiet one: the test waits for
# what the console and the display show, and only one that has stopped fails on time.
PATIENCE = 30  # s
# What the program writes when it fails, none of which may show in the console.
MESSAGES = ("Couldn't", "fluid-simulator:", "WGL:", "Win32:", "GLX")
# What the box must say: the failure, what to do about it, and the library's reason.
ADVICE = "needs OpenGL, which the graphics driver provides: install or update the graphics driver"
DETAIL = "Detail from the window library: "


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip())
    wine, program = sys.argv[1:]
    program = windows_path(program)
    # Wine's standard error is the terminal, as in a user's console: its traces show there.
    env = dict(os.environ, WINEDEBUG="-all,trace+msgbox")
    failures = []
    with WineConsole(wine, 250, 60, PATIENCE, env, name="fluid-start") as console:
        pane = console.screen
        trace = pane
        type_line = console.type
        if not wait_for(lambda: pane().rstrip().endswith(">")):
            return report([f"cmd showed no prompt: {pane()!r}"])
        type_line(program)
        type_line("echo typed-after")
        boxes = wait_for_box(trace, 1)
        if boxes is None:
            failures.append("no message box said that the start failed")
        else:
            if "Couldn't open window!" not in boxes[0] and "Couldn't initialize GLFW!" not in boxes[0]:
                failures.append(f"the message box says {boxes[0]!r}, not that the start failed")
            if "Couldn't open window!" in boxes[0] and ADVICE not in boxes[0]:
                failures.append(f"the message box does not say what to do: {boxes[0]!r}")
            if DETAIL not in boxes[0]:
                failures.append(f"the message box gives no reason: {boxes[0]!r}")
        # The console as the user reads it, without Wine's own lines.
        shown = "\n".join(line for line in pane().splitlines() if ":trace:" not in line)
        lines = [line for line in shown.splitlines() if line.strip()]
        if not any(line.strip() == "typed-after" for line in lines):
            failures.append(f"what was typed after the start did not run as typed: {shown!r}")
        for message in MESSAGES:
            if message in shown:
                failures.append(f"the console shows the program's {message!r}: {shown!r}")
        # start /wait: cmd waits, and the status is the program's.
        # (start takes a first quoted word for a title: the empty one comes first.)
        type_line(f"start /wait \"\" {program}")
        if wait_for_box(trace, 2) is None:
            failures.append("start /wait: no message box")
        type_line("echo status %errorlevel%")
        # A box the first Return missed (it took the focus late on a busy machine) would keep
        # the program, and cmd with it, waiting: a user presses Return on it again.
        wait_for(lambda: "status " in pane().split("echo status %errorlevel%")[-1] or dismiss_box())
        if not wait_for(lambda: "status " in pane().split("echo status %errorlevel%")[-1]):
            failures.append(f"start /wait: no status shown: {pane()!r}")
        elif "status 1" not in pane().split("echo status %errorlevel%")[-1]:
            failures.append(f"start /wait: the status is not 1: {pane()!r}")
    return report(failures)


def wait_for(condition):
    return wine_console.wait_for(condition, PATIENCE)


def box_texts(trace):
    """The texts of the message boxes shown so far, from Wine's msgbox trace in `trace()`."""
    return [line.split("MSGBOX_OnInit", 1)[1].strip() for line in trace().splitlines() if "MSGBOX_OnInit" in line]


def wait_for_box(trace, count):
    """Waits for the `count`th message box, dismisses it with Return as a user would, and
    returns the texts of all so far; None when it never came."""
    if not wait_for(lambda: len(box_texts(trace)) >= count):
        return None
    if wait_for(lambda: find_box() is not None):
        dismiss_box()
        wait_for(lambda: find_box() is None)
    return box_texts(trace)


def dismiss_box():
    """Presses Return on a message box of the program's that is still up; always False."""
    box = find_box()
    if box is not None:
        subprocess.run(["xdotool", "windowactivate", "--sync", box], capture_output=True)
        subprocess.run(["xdotool", "key", "Return"], capture_output=True)
    return False


def find_box():
    found = subprocess.run(["xdotool", "search", "--name", "^Fluid simulator$"], capture_output=True,
                           text=True).stdout.split()
    return found[0] if found else None


def report(failures):
    for failure in failures:
        print(f"FAILED: {failure}")
    print("a failed start from cmd: nothing on the prompt, the reason in the box, start /wait's status 1"
          if not failures else f"a failed start from cmd: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
