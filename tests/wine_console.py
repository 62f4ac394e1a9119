"""Wine's cmd in a real console, for the tests that type at its prompt as a Windows user
would: tmux gives cmd a terminal, and so a console. What Wine traces (WINEDEBUG) lands in the
same terminal, as Wine's own lines, between what cmd and the programs show.
"""

import os
import re
import shlex
import subprocess
import time
import uuid

# Wine's trace lines ("0158:trace:console:..."); one may also start in the middle of a line
# that a program was writing.
TRACE = re.compile(r"[0-9a-f]{4}:(?:trace|err|warn|fixme):")


def windows_path(path):
    """`path` of this machine as cmd names it, quoted: Wine's drive Z: is the Unix root."""
    return '"Z:' + os.path.abspath(path).replace("/", "\\") + '"'


def wait_for(condition, patience):
    """Waits until `condition()` holds; False when it did not within `patience` seconds."""
    deadline = time.monotonic() + patience
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.2)
    return False


class WineConsole:
    """cmd under Wine in a tmux pane of `width` by `height`, with `env`, until closed.

    `patience` is how long a wait may take, in seconds: a busy machine may take minutes over
    what takes seconds on a quiet one, and only a console that has stopped fails on time."""

    def __init__(self, wine, width, height, patience, env=None, name="fluid-console"):
        self.tmux = ["tmux", "-L", f"{name}-{uuid.uuid4().hex[:8]}"]
        self.patience = patience
        subprocess.run(self.tmux + ["new-session", "-d", "-x", str(width), "-y", str(height), shlex.join([wine, "cmd"])],
                       env=env, check=True)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def close(self):
        subprocess.run(self.tmux + ["kill-server"], capture_output=True)

    def screen(self, history=0):
        """The pane's text, with `history` lines scrolled out of it before it."""
        return subprocess.run(self.tmux + ["capture-pane", "-p", "-J", "-S", str(-history)], capture_output=True,
                              text=True).stdout

    def shown(self, history=0):
        """The lines as the user reads them: without Wine's trace lines, or the trace that
        ends one."""
        lines = (TRACE.split(line, 1)[0] for line in self.screen(history).splitlines())
        return [line for line in lines if line.strip()]

    def type(self, line):
        """Types `line` and Enter."""
        subprocess.run(self.tmux + ["send-keys", "-l", line], check=True)
        subprocess.run(self.tmux + ["send-keys", "Enter"], check=True)

    def wait_for(self, condition):
        """Waits until `condition()` holds; False when it did not within the patience."""
        return wait_for(condition, self.patience)

    def prompted(self):
        """Waits until cmd shows its prompt (Z:\\...>): keys typed before it would be lost."""
        return self.wait_for(lambda: any(re.match(r"[A-Z]:\\.*>$", line) for line in self.shown()))
