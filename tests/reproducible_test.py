#!/usr/bin/env python3
"""Builds release files twice from the checkout's HEAD and compares them byte for byte: two
clones at different paths (one with a space), built one after the other with a different
umask, time zone and locale, and no SOURCE_DATE_EPOCH set, and, run as root, the second by
another account (a throw-away user, removed afterwards), as a maintainer and a packager
would. When two differ, names what differs: the member of the archive (and of the archives
inside a .deb or a tarball), or the site's file. The release folder's SHA256SUMS must check.

Usage: reproducible_test.py KIND...   KIND: release, package, windows-zip or web
"""

import gzip
import io
import os
import pwd
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))

# What each kind builds, and where the release file (or the site's folder) is.
KINDS = {
    "release": (["script/release"], "build-release", None),
    "package": (["script/package"], "build-package", ".deb"),
    "windows-zip": (["script/windows-zip"], "build-windows-zip", ".zip"),
    "web": (["script/web", "--build"], "build-web/site", None),
}

# The two builders: nothing in common but the commit.
BUILDERS = [
    {"folder": "first", "umask": 0o022, "env": {"TZ": "UTC", "LC_ALL": "C.UTF-8"}},
    {"folder": "second place/deeper", "umask": 0o027, "env": {"TZ": "NZST-12NZDT", "LC_ALL": "C"}, "account": True},
]
# The other account's name, made for the run.
ACCOUNT = f"fluid-builder-{os.getpid()}"


def ar_members(data):
    """The members of an ar archive (a .deb), in order: [(name, header, body)]."""
    members, at = [], 8
    while at + 60 <= len(data):
        header = data[at:at + 60]
        size = int(header[48:58])
        members.append((header[:16].decode().strip().rstrip("/"), header, data[at + 60:at + 60 + size]))
        at += 60 + size + (size & 1)
    return members


def tar_members(data):
    with tarfile.open(fileobj=io.BytesIO(data)) as archive:
        return [(m.name, (m.mode, m.uid, m.gid, m.uname, m.gname, m.mtime, m.type),
                 archive.extractfile(m).read() if m.isfile() else b"") for m in archive.getmembers()]


def zip_members(data):
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        return [(i.filename, (i.date_time, i.external_attr, i.create_system, i.extra.hex()), archive.read(i))
                for i in archive.infolist()]


def differences(name, a, b):
    """What differs between the files `a` and `b` (bytes) named `name`, member by member."""
    if a == b:
        return []
    lister = ar_members if a.startswith(b"!<arch>\n") else zip_members if a.startswith(b"PK") else None
    if lister is None and ".tar" in name:
        lister = tar_members
        if a.startswith(b"\x1f\x8b"):
            a, b = gzip.decompress(a), gzip.decompress(b)
    if lister is None:
        return [f"{name}: the bytes differ"]
    first, second = lister(a), lister(b)
    if [m[0] for m in first] != [m[0] for m in second]:
        return [f"{name}: members {[m[0] for m in first]} against {[m[0] for m in second]}"]
    found = []
    for (member, info_a, body_a), (_, info_b, body_b) in zip(first, second):
        if info_a != info_b:
            found.append(f"{name}: {member}: {info_a} against {info_b}")
        found += differences(f"{name}: {member}", body_a, body_b)
    return found or [f"{name}: the bytes differ, every member alike"]


def build(top, builder, kinds):
    """Clones HEAD into `top`/builder's folder and builds `kinds` there as the builder would:
    as the other account, with a home of its own, when the builder has one and this is root."""
    clone = os.path.join(top, builder["folder"], "fluid-simulator")
    subprocess.run(["git", "clone", "--quiet", "--no-hardlinks", ROOT, clone], check=True)
    env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    env.update(builder["env"])
    account = None
    if builder.get("account") and os.geteuid() == 0:
        home = os.path.join(top, "home")
        subprocess.run(["useradd", "--home-dir", home, "--create-home", "--shell", "/bin/sh", ACCOUNT], check=True)
        account = pwd.getpwnam(ACCOUNT)
        for folder, _, files in os.walk(os.path.join(top, builder["folder"].split("/")[0])):
            for path in [folder] + [os.path.join(folder, f) for f in files]:
                os.lchown(path, account.pw_uid, account.pw_gid)
        os.chmod(top, 0o755)
        env.update(HOME=home, USER=ACCOUNT, LOGNAME=ACCOUNT)
    elif builder.get("account"):
        print("reproducible: note: not root, so both builds are this account's")

    def as_builder():
        os.umask(builder["umask"])
        if account is not None:
            os.setgroups([])
            os.setgid(account.pw_gid)
            os.setuid(account.pw_uid)

    for kind in kinds:
        command, _, _ = KINDS[kind]
        subprocess.run(command, cwd=clone, env=env, check=True, stdout=subprocess.DEVNULL, preexec_fn=as_builder)
    return clone


def release_files(clone, kind):
    """The release file of `kind` in `clone`, or each file of the site: {name: bytes}."""
    _, folder, suffix = KINDS[kind]
    path = os.path.join(clone, folder)
    names = sorted(n for n in os.listdir(path) if suffix is None or n.endswith(suffix))
    return {n: open(os.path.join(path, n), "rb").read() for n in names}


def main():
    kinds = sys.argv[1:]
    if not kinds or any(kind not in KINDS for kind in kinds):
        sys.exit(__doc__.strip())
    if subprocess.run(["git", "status", "--porcelain", "--untracked-files=no"], cwd=ROOT, capture_output=True,
                      text=True).stdout:
        print("reproducible: note: uncommitted changes are not built; the clones hold HEAD")
    failures = 0
    with tempfile.TemporaryDirectory(prefix="fluid-reproducible-") as top:
        try:
            clones = [build(top, builder, kinds) for builder in BUILDERS]
        finally:
            if os.geteuid() == 0 and shutil.which("userdel"):
                subprocess.run(["userdel", ACCOUNT], capture_output=True)
        if "release" in kinds:
            check = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=os.path.join(clones[0], "build-release"),
                                   capture_output=True, text=True)
            print(check.stdout.strip())
            if check.returncode != 0:
                print(f"FAILED: the release folder's SHA256SUMS does not check:\n{check.stderr}")
                failures += 1
        for kind in kinds:
            first, second = (release_files(clone, kind) for clone in clones)
            found = differences(kind, b"", b"") if first == second else (
                [f"{kind}: files {sorted(first)} against {sorted(second)}"] if first.keys() != second.keys() else
                [d for name in first for d in differences(name, first[name], second[name])])
            for line in found:
                print(f"FAILED: {line}")
            failures += len(found)
            if not found:
                print(f"{kind}: the same bytes from both builds ({', '.join(sorted(first)) if len(first) < 3 else f'{len(first)} files'})")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
