#!/usr/bin/env python3
"""script/fresh-root empties every root it made: a process left running in the root, one that
ignores TERM and HUP too, is ended before the root goes, and the script says which it ended.

The root is made from a tiny base of the host's own bash, env and sleep in place of Debian's
minimal system, so that no mirror is needed; its shell check is typed into on a terminal of
the test's own, as a person would, and leaves the process behind. Needs root, as the script
does, and a system where it can set up a mount namespace (not a root fresh-root made
itself, as in CI); elsewhere it is skipped (status 77).

Usage: fresh_root_test.py SOURCE_DIR
"""

import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile
import time

SOURCE = os.path.realpath(sys.argv[1]) if len(sys.argv) > 1 else os.path.realpath(
    os.path.join(os.path.dirname(__file__), ".."))
SKIPPED = 77


def libraries(program):
    """The shared libraries `program` loads, as ldd names them."""
    listed = subprocess.run(["ldd", program], capture_output=True, text=True, check=True).stdout
    return re.findall(r"(/\S+) \(0x", listed)


def make_base(tar_path):
    """A root of bash, env and sleep with their libraries, the folders fresh-root mounts on
    and writes to, and the usr-merged links of a Debian 12 root (/lib is usr/lib, ...)."""
    with tarfile.open(tar_path, "w") as tar:
        made = set()

        def add_folder(name):
            if name and name not in made:
                add_folder(os.path.dirname(name))
                info = tarfile.TarInfo(name)
                info.type, info.mode = tarfile.DIRTYPE, 0o755
                tar.addfile(info)
                made.add(name)

        for name in ("usr/bin", "usr/lib", "usr/lib64", "etc/ssl", "root", "proc", "sys", "dev", "tmp",
                     "var/cache/apt/archives"):
            add_folder(name)
        for link, target in (("bin", "usr/bin"), ("sbin", "usr/bin"), ("lib", "usr/lib"), ("lib64", "usr/lib64")):
            info = tarfile.TarInfo(link)
            info.type, info.linkname = tarfile.SYMTYPE, target
            tar.addfile(info)
        for program in ("/usr/bin/bash", "/usr/bin/env", "/usr/bin/sleep"):
            for path in [program, *libraries(program)]:
                # Where the root's links lead the path the program names.
                name = (path if path.startswith("/usr/") else "/usr" + path).lstrip("/")
                if name not in made:
                    add_folder(os.path.dirname(name))
                    tar.add(os.path.realpath(path), arcname=name)
                    made.add(name)


def left_behind(marker):
    """The ids of the processes whose command line holds `marker`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if marker.encode() in f.read():
                    found.append(int(pid))
        except OSError:
            pass
    return found


def main():
    if os.geteuid() != 0:
        print("skipped: script/fresh-root needs root")
        return SKIPPED
    missing = subprocess.run([os.path.join(SOURCE, "script/bootstrap"), "--list", "fresh-root"], capture_output=True,
                             text=True, check=True).stdout.split()
    absent = [p for p in missing if subprocess.run(["dpkg-query", "-W", "-f=${Status}", p], capture_output=True,
                                                   text=True).stdout != "install ok installed"]
    if absent:
        print(f"skipped: script/fresh-root's packages are not installed: {' '.join(absent)}")
        return SKIPPED
    # Inside a root that fresh-root made itself (CI's), / is no mount point of its own, and
    # no mount namespace can be set up for a root nested in it.
    probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "--", "true"], capture_output=True,
                           text=True)
    if probe.returncode != 0:
        print(f"skipped: script/fresh-root cannot mount in a root here ({probe.stderr.strip()})")
        return SKIPPED
    cache = tempfile.mkdtemp(prefix="fluid-fresh-root-")
    marker = f"fluid-left-in-root-{os.getpid()}"
    try:
        make_base(os.path.join(cache, "debian-12-base.tar"))
        os.makedirs(os.path.join(cache, "apt-archives"))
        pid, terminal = pty.fork()
        if pid == 0:
            os.chdir(SOURCE)
            os.execvpe("script/fresh-root", ["script/fresh-root", "shell"],
                       dict(os.environ, FLUID_FRESH_ROOT_CACHE=cache))
        said, typed, deadline = b"", False, time.monotonic() + 300
        while time.monotonic() < deadline:
            ready, _, _ = select.select([terminal], [], [], 1)
            if ready:
                try:
                    chunk = os.read(terminal, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                said += chunk
            # The root's shell asks for a command: leave a process that ignores TERM and HUP.
            if not typed and re.search(rb"bash-[0-9.]+# $", said):
                os.write(terminal, f"(trap '' TERM HUP; exec -a {marker} sleep 600) </dev/null >/dev/null 2>&1 &\n"
                                   .encode())
                os.write(terminal, b"exit\n")
                typed = True
        _, status = os.waitpid(pid, 0)
        text = said.decode(errors="replace")
        failures = []
        if not typed:
            failures.append("the root's shell never asked for a command")
        if os.waitstatus_to_exitcode(status) != 0:
            failures.append(f"script/fresh-root shell ended with status {os.waitstatus_to_exitcode(status)}")
        left = left_behind(marker)
        if left:
            failures.append(f"the process left in the root still runs: {left}")
            for process in left:
                os.kill(process, signal.SIGKILL)
        if not re.search(r"fresh-root: ended 1 processes left running in the root: sleep \(\d+\)", text):
            failures.append("it did not say which process it ended")
        if not re.search(r"== fresh root: shell ended", text):
            failures.append("the check did not end")
        if any(name.startswith("root.") for name in os.listdir(cache)):
            failures.append(f"a root was left in the cache: {os.listdir(cache)}")
        for failure in failures:
            print("FAILED:", failure)
        if failures:
            print("what the terminal showed:\n" + text[-4000:])
            return 1
        print("fresh-root: the process left in the root was ended and named")
        return 0
    finally:
        for process in left_behind(marker):
            os.kill(process, signal.SIGKILL)
        shutil.rmtree(cache, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
