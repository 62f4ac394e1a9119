#!/usr/bin/env python3
"""Builds release files twice from the checkout's HEAD and compares them byte for byte: two
clones at different paths (one with a space), built one after the other with a different
umask, time zone and locale, and no SOURCE_DATE_EPOCH set. When two differ, names what
differs: the member of the archive (and of the archives inside a .deb), or the site's file.

Usage: reproducible_test.py KIND...   KIND: package, windows-zip or web
"""

import io
import os
import subprocess
import sys
import tarfile
import tempfile
import zipfile

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))

# What each kind builds, and where the release file (or the site's folder) is.
KINDS = {
    "package": (["script/package"], "build-package", ".deb"),
    "windows-zip": (["script/windows-zip"], "build-windows-zip", ".zip"),
    "web": (["script/web", "--build"], "build-web/site", None),
}

# The two builders: nothing in common but the commit.
BUILDERS = [
    {"folder": "first", "umask": 0o022, "env": {"TZ": "UTC", "LC_ALL": "C.UTF-8"}},
    {"folder": "second place/deeper", "umask": 0o027, "env": {"TZ": "NZST-12NZDT", "LC_ALL": "C"}},
]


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
        return [(i.filename, (i.date_time, i.external_attr, i.create_system), archive.read(i)) for i in archive.infolist()]


def differences(name, a, b):
    """What differs between the files `a` and `b` (bytes) named `name`, member by member."""
    if a == b:
        return []
    lister = ar_members if a.startswith(b"!<arch>\n") else zip_members if a.startswith(b"PK") else None
    if lister is None and ".tar" in name:
        lister = tar_members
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
    """Clones HEAD into `top`/builder's folder and builds `kinds` there as the builder would."""
    clone = os.path.join(top, builder["folder"], "fluid-simulator")
    subprocess.run(["git", "clone", "--quiet", "--no-hardlinks", ROOT, clone], check=True)
    env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    env.update(builder["env"])
    for kind in kinds:
        command, _, _ = KINDS[kind]
        subprocess.run(command, cwd=clone, env=env, check=True, stdout=subprocess.DEVNULL,
                       preexec_fn=lambda: os.umask(builder["umask"]))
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
        clones = [build(top, builder, kinds) for builder in BUILDERS]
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
