#!/usr/bin/env python3
"""Fails when an install step is missing, even on a machine that has the package anyway.

For every program a script calls, and every file a configured build found (the paths in its
CMakeCache.txt), the Debian package that owns it must be one that the calling script asks
script/bootstrap for, a package those depend on, or one that every Debian has: of priority
required or essential, or apt, which the scripts install with, and what those depend on.
A fresh Debian has only the last kind, so anything else would be missing there.

Usage: install_steps_test.py SOURCE_DIR
"""

import os
import re
import shlex
import shutil
import subprocess
import sys

# The folders a configured build lives in, and the script that configures each.
BUILD_FOLDERS = {
    "build": "script/test",
    "build-sanitize": "script/test",
    "build-run": "script/run",
    "build-package": "script/package",
    "build-clang": "script/platforms",
    "build-aarch64": "script/platforms",
    "build-i686": "script/platforms",
    "build-windows": "script/platforms",
    "build-web": "script/web",
}

# Programs that another program starts on a script's behalf, which no scan of the script sees.
STARTED_FOR = {
    "script/test": ["Xvfb"],  # the window tests start an Xvfb of their own
    "script/package": ["file", "dpkg-shlibdeps"],  # cpack -G DEB computes the dependencies
    "script/web-test": ["chromium", "node"],  # the page tests drive Chromium from node
    "script/web": ["node"],  # Emscripten's compiler is a node program
    "script/platforms": ["qemu-aarch64", "qemu-i386"],  # passed to compare_runs as its runner
}

# What a scan reads as a call but is not one a script makes on this system.
NOT_CALLED = {
    "script/bootstrap": "*",  # its words are the package names it installs
    "*": {"sysctl"},  # fluid_jobs's fallback on macOS and the BSDs, after nproc
}

# Cache entries of lookups that CMake's modules make on their own and nothing here uses:
# FindOpenGL looks for GLU, FindX11 for every X11 library and Xft's fonts (the tests link X11
# and Xtst alone), and CMake for binary tools it runs only on request (the compiler links).
UNUSED_CACHE_ENTRY = re.compile(
    r"OPENGL_(glu|GLU)_\w+|FREETYPE_\w+|Fontconfig_\w+|(pkgcfg_lib_)?PKG_FONTCONFIG_\w+"
    r"|X11_(?!(X11|Xtst)_)\w+_(LIB|INCLUDE_PATH)|CMAKE_(ADDR2LINE|DLLTOOL|LINKER|NM|OBJCOPY|OBJDUMP|READELF|TAPI)")
# Emscripten's own tools strip and archive; CMake still finds the host's strip.
UNUSED_IN_FOLDER = {"build-web": re.compile(r"CMAKE_STRIP")}

# Words in command position that run the word after them (with their options) as a program.
RUNNERS = {"exec", "command", "xargs", "env", "time", "nice", "taskset", "timeout", "sudo", "setpriv"}
BASH_WORDS = set(
    subprocess.run(["bash", "-c", "compgen -b; compgen -k"], capture_output=True, text=True, check=True).stdout.split()
)
CONTROL = {";", "&", "&&", "||", "|", "(", ")", "$(", "<(", ">(", "`", "{", "}", ";;", "\n"}
REDIRECTIONS = {"<", ">", ">>", "<<", "<<<", ">&", "<&", "&>", "2>", "&>>"}
SYSTEM_DIRS = ["/usr/bin", "/usr/sbin", "/bin", "/sbin", "/usr/games"]


def words_in_command_position(text):
    """The words a shell script runs as commands, by a conservative reading of its text."""
    lexer = shlex.shlex(text, posix=True, punctuation_chars=";&|()<>")
    lexer.whitespace = " \t\r"
    lexer.commenters = "#"
    lexer.wordchars += "$-./:{}[]=@%+,*?!~^"
    words, at_start, after_redirection, runner = [], True, False, False
    try:
        tokens = list(lexer)
    except ValueError:  # an unbalanced quote inside a heredoc or a nested string
        tokens = text.split()
    for token in tokens:
        if token in CONTROL or token.endswith("$("):
            at_start, runner = True, False
            continue
        if token in REDIRECTIONS or set(token) <= set("<>&"):
            after_redirection = True
            continue
        if after_redirection:
            after_redirection = False
            continue
        if not at_start:
            continue
        if re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*(\[[^]]*\])?\+?=.*", token) or token.startswith("-"):
            continue  # an assignment before the command, or a runner's option
        if token in RUNNERS:
            words.append(token)
            runner = True
            continue
        if runner and shutil.which(token) is None:
            continue  # an option's value: xargs -n 2 clang-tidy
        if token in BASH_WORDS and token not in RUNNERS:
            at_start = token in {"then", "do", "else", "elif", "if", "while", "until", "!", "{"}
            continue
        words.append(token)
        at_start = runner = False
    return words


def shared_functions(source):
    """The functions of script/lib/common.sh, which the scripts source, and their words."""
    text = open(f"{source}/script/lib/common.sh", encoding="utf-8").read()
    bodies = re.findall(r"^([\w-]+)\(\) \{\n(.*?)^\}", text, re.M | re.S)
    return {name: set(words_in_command_position(body)) for name, body in bodies}


def groups_asked(text):
    """The groups a script asks script/bootstrap for: every call of it, each call's groups."""
    groups = set()
    for line in text.splitlines():
        line = line.split("#", 1)[0]
        match = re.search(r"(?:^|[\s;&|(\"'])(?:[^\s;&|]*/)?bootstrap[\"']?((?:\s+[\w-]+)*)", line)
        if match:
            asked = [word for word in match.group(1).split() if not word.startswith("-")]
            groups.update(asked or ["run", "test"])
    return groups


def bootstrap_packages(source, groups):
    if not groups:
        return set()
    listed = subprocess.run([f"{source}/script/bootstrap", "--list", *sorted(groups)], capture_output=True,
                            text=True, check=True)
    return set(listed.stdout.split())


class Installed:
    """The installed packages: what each depends on, provides, and its priority."""

    def __init__(self):
        listing = subprocess.run(
            ["dpkg-query", "-W",
             "-f=${Package}\t${Status}\t${Priority}\t${Essential}\t${Depends}, ${Pre-Depends}\t${Provides}\n"],
            capture_output=True, text=True, check=True).stdout
        self.depends, self.providers, base = {}, {}, {"apt"}
        for line in listing.splitlines():
            name, status, priority, essential, depends, provides = line.split("\t")
            if status != "install ok installed":
                continue
            if priority == "required" or essential == "yes":
                base.add(name)
            self.depends[name] = [
                [re.sub(r"[:\s(].*", "", alternative.strip()) for alternative in clause.split("|")]
                for clause in depends.split(",") if clause.strip()
            ]
            for provided in provides.split(","):
                if provided.strip():
                    self.providers.setdefault(re.sub(r"[:\s(].*", "", provided.strip()), set()).add(name)
            self.providers.setdefault(name, set()).add(name)
        self.everywhere = self.closure(base)

    def closure(self, names):
        """The packages apt installs for these: each with everything it depends on."""
        seen, todo = set(), [n for name in names for n in self.providers.get(name, ())]
        while todo:
            name = todo.pop()
            if name in seen:
                continue
            seen.add(name)
            for clause in self.depends.get(name, []):
                for alternative in clause:
                    todo.extend(self.providers.get(alternative, ()))
        return seen


def file_owners():
    """Every path an installed package holds, and the packages that hold it (dpkg's lists)."""
    index = {}
    info = "/var/lib/dpkg/info"
    for name in os.listdir(info):
        if name.endswith(".list"):
            package = name[:-len(".list")].split(":")[0]
            with open(f"{info}/{name}", encoding="utf-8", errors="replace") as files:
                for line in files:
                    index.setdefault(line.rstrip("\n"), set()).add(package)
    return index


def owners(path, index):
    """The packages that own a path, following symbolic links and merged-/usr aliases."""
    hops, current = [path], path
    for _ in range(10):
        if not os.path.islink(current):
            break
        current = os.path.normpath(os.path.join(os.path.dirname(current), os.readlink(current)))
        hops.append(current)
    hops.append(os.path.realpath(path))
    found = {}
    for hop in dict.fromkeys(hops):
        aliases = [hop]
        for merged in ("/bin", "/sbin", "/lib", "/lib64", "/lib32"):
            if hop.startswith(f"/usr{merged}/"):
                aliases.append(hop[4:])
            elif hop.startswith(f"{merged}/"):
                aliases.append("/usr" + hop)
        for alias in aliases:
            if alias in index:
                found[hop] = index[alias]
                break
    return found


def cache_paths(cache_file, source, build, unused=None):
    """The absolute paths outside the checkout that a configured build found."""
    paths = set()
    with open(cache_file, encoding="utf-8") as cache:
        for line in cache:
            match = re.match(r"([^#/][^:=]*):(FILEPATH|PATH|STRING|INTERNAL)=(.*)", line.rstrip("\n"))
            if (not match or match.group(1).startswith("CMAKE_INSTALL_")
                    or UNUSED_CACHE_ENTRY.fullmatch(match.group(1)) or (unused and unused.fullmatch(match.group(1)))):
                continue
            for value in match.group(3).split(";"):
                value = value.strip()
                if (value.startswith("/") and os.path.exists(value) and " " not in value
                        and not value.startswith((source + "/", build + "/", "/tmp/")) and value != source):
                    paths.add(value)
    return paths


def main():
    source = os.path.realpath(sys.argv[1])
    installed = Installed()
    index = file_owners()
    failures, checked = [], 0

    def judge(script, what, path, allowed):
        nonlocal checked
        for hop, names in owners(path, index).items():
            checked += 1
            if os.path.isdir(hop) and not os.path.islink(hop):
                ok = bool(names & (allowed | installed.everywhere))
            else:
                ok = all(n in allowed or n in installed.everywhere for n in names)
            if not ok:
                failures.append(f"{script}: {what} {hop} comes from {', '.join(sorted(names))}, which no group "
                                f"that {script} asks script/bootstrap for installs")

    scripts = sorted(f"script/{name}" for name in os.listdir(f"{source}/script")
                     if os.path.isfile(f"{source}/script/{name}") and not name.endswith(".py"))
    allowed_by = {}
    shared = shared_functions(source)
    for script in scripts + [s for s in BUILD_FOLDERS.values() if s not in scripts]:
        text = open(f"{source}/{script}", encoding="utf-8").read() if os.path.exists(f"{source}/{script}") else ""
        allowed_by[script] = installed.closure(bootstrap_packages(source, groups_asked(text)))
        programs = set(words_in_command_position(text)) | set(STARTED_FOR.get(script, []))
        # What the shared functions and helpers (script/lib/) it calls call, as if written here.
        for _ in range(3):
            for function in programs & shared.keys():
                programs |= shared[function]
            for helper in [p for p in programs if p.startswith("script/lib/") and not p.endswith(".py")]:
                if os.path.isfile(f"{source}/{helper}"):
                    programs |= set(words_in_command_position(open(f"{source}/{helper}", encoding="utf-8").read()))
        functions = set(re.findall(r"^\s*([\w-]+)\s*\(\)\s*\{", text, re.M))
        skipped = NOT_CALLED.get(script, set())
        if skipped == "*":
            continue
        skipped = skipped | NOT_CALLED["*"]
        for program in sorted(programs - functions - RUNNERS - skipped):
            if "/" in program or "$" in program or shutil.which(program) is None:
                continue  # the checkout's own scripts, a variable, or not a program at all
            in_system = [f"{d}/{program}" for d in SYSTEM_DIRS if os.path.lexists(f"{d}/{program}")]
            if not in_system:
                failures.append(f"{script}: calls {program}, found only at {shutil.which(program)}, which no "
                                "Debian package installs here")
                continue
            judge(script, "calls", in_system[0], allowed_by[script])

    for folder, script in BUILD_FOLDERS.items():
        cache_file = f"{source}/{folder}/CMakeCache.txt"
        if os.path.exists(cache_file):
            for path in sorted(cache_paths(cache_file, source, os.path.realpath(f"{source}/{folder}"),
                                           UNUSED_IN_FOLDER.get(folder))):
                judge(script, f"configures {folder}/ with", path, allowed_by[script])

    for failure in failures:
        print(failure)
    print(f"install steps: {checked} owned paths checked, {len(failures)} without an install step")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
