#!/usr/bin/env python3
"""Fails when an install step is missing, even on a machine that has the package anyway.

Each script is read with a real shell parser (shfmt's syntax tree of bash) and followed as
it runs: every program it calls, and every program the functions and script/lib/ helpers it
calls call, must come from a Debian package that the script has asked script/bootstrap for
by then, on that path (a branch's own call counts for the branch alone, so `script/test
--quick` is checked with its own groups), from a package those depend on, or from one that
every Debian has: of priority required or essential, or apt, which the scripts install with,
and what those depend on. The same holds for every file a configured build found (the paths
in its CMakeCache.txt), judged by the groups asked before the `cmake --preset` call that
configured it; the presets' folders come from CMakePresets.json. A fresh Debian has only the
last kind, so anything else would be missing there.

Usage: install_steps_test.py SOURCE_DIR
"""

import json
import os
import re
import shutil
import subprocess
import sys

# Programs that another program starts on a script's behalf, which no reading of the script sees.
STARTED_FOR = {
    "script/test": ["Xvfb"],  # the window tests start an Xvfb of their own
    "script/package": ["file", "dpkg-shlibdeps"],  # cpack -G DEB computes the dependencies
    "script/web-test": ["chromium", "node"],  # the page tests drive Chromium from node
    "script/web": ["node"],  # Emscripten's compiler is a node program
    "script/platforms": ["qemu-aarch64", "qemu-i386"],  # the toolchain files' emulators, run by ctest
}

# Calls made only on other systems: fluid_jobs's fallback on macOS and the BSDs, after nproc.
NOT_CALLED = {"sysctl"}

# Cache entries of lookups that CMake's modules make on their own and nothing here uses:
# FindOpenGL looks for GLU, FindX11 for every X11 library and Xft's fonts (the tests link X11
# and Xtst alone), and CMake for binary tools it runs only on request (the compiler links).
UNUSED_CACHE_ENTRY = re.compile(
    r"OPENGL_(glu|GLU)_\w+|FREETYPE_\w+|Fontconfig_\w+|(pkgcfg_lib_)?PKG_FONTCONFIG_\w+"
    r"|X11_(?!(X11|Xtst)_)\w+_(LIB|INCLUDE_PATH)|CMAKE_(ADDR2LINE|DLLTOOL|LINKER|NM|OBJCOPY|OBJDUMP|READELF|TAPI)")
# Emscripten's own tools strip and archive; CMake still finds the host's strip.
UNUSED_IN_PRESET = {"web": re.compile(r"CMAKE_STRIP")}

# Words before a command that run the words after them (past their options) as a program.
RUNNERS = {"exec", "command", "xargs", "env", "time", "nice", "taskset", "timeout", "sudo", "setpriv"}
SYSTEM_DIRS = ["/usr/bin", "/usr/sbin", "/bin", "/sbin", "/usr/games"]
DEFAULT_GROUPS = ("run", "test")  # what script/bootstrap installs when asked for no group


def syntax_tree(path):
    with open(path, "rb") as script:
        return json.loads(subprocess.run(["shfmt", "--tojson"], stdin=script, capture_output=True, check=True).stdout)


def word_text(word, params):
    """A word's text where it is known before the script runs: literals, quotes, and the
    positional parameters of a function called with literal arguments; None otherwise."""
    text = ""
    for part in word.get("Parts", []):
        kind = part.get("Type")
        if kind in ("Lit", "SglQuoted"):
            text += part.get("Value", "")
        elif kind == "DblQuoted":
            inner = word_text(part, params)
            if inner is None:
                return None
            text += inner
        elif kind == "ParamExp" and not part.get("Exp") and part.get("Param", {}).get("Value", "").isdigit():
            value = params.get(part["Param"]["Value"])
            if value is None:
                return None
            text += value
        else:
            return None
    return text


def literal_tail(word):
    """The literal text that ends a word: "/bootstrap" of "$(dirname "$0")"/bootstrap."""
    tail = ""
    for part in reversed(word.get("Parts", [])):
        if part.get("Type") not in ("Lit", "SglQuoted"):
            break
        tail = part.get("Value", "") + tail
    return tail


def is_all_arguments(word):
    """Whether a word is "$@" (or $@)."""
    parts = word.get("Parts", [])
    if len(parts) == 1 and parts[0].get("Type") == "DblQuoted":
        parts = parts[0].get("Parts", [])
    return len(parts) == 1 and parts[0].get("Type") == "ParamExp" and parts[0].get("Param", {}).get("Value") == "@"


def is_statement_list(value):
    return isinstance(value, list) and value and all(isinstance(e, dict) and ("Cmd" in e or "Redirs" in e)
                                                     for e in value)


class Reader:
    """Follows the scripts, noting each program call and preset configured with the groups
    asked for before it."""

    def __init__(self, source):
        self.source = source
        self.calls = []  # (script, program, groups)
        self.presets = []  # (script, preset, groups)
        self.functions = {}
        common = syntax_tree(f"{source}/script/lib/common.sh")
        self.collect_functions(common, self.functions)

    @staticmethod
    def collect_functions(node, into):
        if isinstance(node, dict):
            if node.get("Type") == "FuncDecl":
                into[node["Name"]["Value"]] = node["Body"]
            for value in node.values():
                Reader.collect_functions(value, into)
        elif isinstance(node, list):
            for value in node:
                Reader.collect_functions(value, into)

    def read_script(self, script):
        tree = syntax_tree(f"{self.source}/{script}")
        functions = dict(self.functions)
        self.collect_functions(tree, functions)
        self.script, self.own_functions, self.depth = script, functions, 0
        return self.walk(tree, frozenset(), {})

    def walk(self, node, groups, params):
        """Walks `node` with `groups` asked for so far; returns the groups asked by its end
        (only a statement list passes them on from one statement to the next)."""
        if is_statement_list(node):
            for statement in node:
                groups = self.walk(statement, groups, params)
            return groups
        if isinstance(node, list):
            for value in node:
                self.walk(value, groups, params)
            return groups
        if not isinstance(node, dict):
            return groups
        kind = node.get("Type")
        if kind == "FuncDecl":
            return groups  # followed where it is called
        if kind == "CallExpr":
            return self.call(node, groups, params)
        if "Cmd" in node and node.get("Cmd") is not None:
            # A statement: its command, then its redirections' words.
            after = self.walk(node["Cmd"], groups, params)
            self.walk(node.get("Redirs", []), groups, params)
            return after
        if kind in ("File", "Block", "Subshell"):
            # Run in order, whatever happens: an install made inside holds after it. (What a
            # condition or a loop asks for holds only inside it.)
            return self.walk(node.get("Stmts", []), groups, params)
        for key, value in node.items():
            if key not in ("Pos", "End"):
                self.walk(value, groups, params)
        return groups

    def call(self, node, groups, params):
        for assign in node.get("Assigns", []):
            self.walk(assign, groups, params)
        args = node.get("Args", [])
        for arg in args:  # command substitutions in the words run first
            self.walk(arg, groups, params)
        words = []
        for arg in args:
            if is_all_arguments(arg):  # "$@": the arguments the function was called with
                words += [params[str(k)] for k in range(1, len(params) + 1)]
            else:
                words.append(word_text(arg, params))
        if words and words[0] is None and args and literal_tail(args[0]).startswith("/"):
            words[0] = "script" + literal_tail(args[0])  # "$(dirname "$0")"/bootstrap, /lib/common.sh
        if words[:1] == ["shift"]:
            count = int(words[1]) if len(words) > 1 and words[1] and words[1].isdigit() else 1
            shifted = [params[str(k)] for k in range(1 + count, len(params) + 1)]
            params.clear()
            params.update({str(k + 1): word for k, word in enumerate(shifted)})
            return groups
        while words and words[0] in RUNNERS:
            words.pop(0)
            while words and words[0] is not None and (words[0].startswith("-") or "=" in words[0]
                                                       or shutil.which(words[0]) is None):
                words.pop(0)
        if not words or words[0] is None:
            return groups
        program, rest = words[0], words[1:]
        if program == "bootstrap" or program.endswith("/bootstrap"):
            asked = [word for word in rest if word is not None and not word.startswith("-")]
            return groups | frozenset(asked or DEFAULT_GROUPS)
        if program in self.own_functions and self.depth < 8:
            self.depth += 1
            bound = {str(k + 1): word for k, word in enumerate(rest)}
            self.walk(self.own_functions[program], groups, bound)
            self.depth -= 1
            return groups
        helper = program.split("/lib/", 1)
        if len(helper) == 2 and program.startswith(("script/", "$")) or program.startswith("script/lib/"):
            path = f"{self.source}/script/lib/{helper[-1]}"
            if os.path.isfile(path) and not path.endswith(".py"):
                self.walk(syntax_tree(path), groups, {})
            return groups
        if program == "cmake" and len(rest) >= 2 and rest[0] == "--preset" and rest[1] is not None:
            self.presets.append((self.script, rest[1], groups))
        self.calls.append((self.script, program, groups))
        return groups


def preset_folders(source):
    """Each configure preset's build folder, as CMakePresets.json gives it (through inherits)."""
    presets = {p["name"]: p for p in json.load(open(f"{source}/CMakePresets.json", encoding="utf-8"))["configurePresets"]}

    def binary_dir(name):
        preset = presets[name]
        if "binaryDir" in preset:
            return preset["binaryDir"]
        inherits = preset.get("inherits", [])
        for parent in [inherits] if isinstance(inherits, str) else inherits:
            found = binary_dir(parent)
            if found:
                return found
        return None

    return {name: binary_dir(name).replace("${sourceDir}", source).replace("${presetName}", name)
            for name, preset in presets.items() if not preset.get("hidden") and binary_dir(name)}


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


def bootstrap_packages(source, groups):
    if not groups:
        return set()
    listed = subprocess.run([f"{source}/script/bootstrap", "--list", *sorted(groups)], capture_output=True,
                            text=True, check=True)
    return set(listed.stdout.split())


def main():
    source = os.path.realpath(sys.argv[1])
    installed = Installed()
    index = file_owners()
    failures, checked = [], 0
    allowed_for = {}

    def allowed(groups):
        if groups not in allowed_for:
            allowed_for[groups] = installed.closure(bootstrap_packages(source, groups))
        return allowed_for[groups]

    def judge(script, what, path, groups):
        nonlocal checked
        packages = allowed(groups)
        for hop, names in owners(path, index).items():
            checked += 1
            if os.path.isdir(hop) and not os.path.islink(hop):
                ok = bool(names & (packages | installed.everywhere))
            else:
                ok = all(n in packages or n in installed.everywhere for n in names)
            if not ok:
                asked = " ".join(sorted(groups)) or "no group"
                failures.append(f"{script}: {what} {hop} comes from {', '.join(sorted(names))}, which the groups "
                                f"{script} has asked script/bootstrap for by then ({asked}) do not install")

    reader = Reader(source)
    scripts = sorted(f"script/{name}" for name in os.listdir(f"{source}/script")
                     if os.path.isfile(f"{source}/script/{name}") and not name.endswith(".py"))
    for script in scripts:
        groups_at_end = reader.read_script(script)
        for program in STARTED_FOR.get(script, []):
            reader.calls.append((script, program, groups_at_end))

    for script, program, groups in sorted(set(reader.calls)):
        if "/" in program or program in NOT_CALLED or shutil.which(program) is None:
            continue  # the checkout's own scripts, a path, or not a program on this system
        in_system = [f"{d}/{program}" for d in SYSTEM_DIRS if os.path.lexists(f"{d}/{program}")]
        if not in_system:
            failures.append(f"{script}: calls {program}, found only at {shutil.which(program)}, which no "
                            "Debian package installs here")
            continue
        judge(script, "calls", in_system[0], groups)

    folders = preset_folders(source)
    for script, preset, groups in sorted(set(reader.presets)):
        folder = folders.get(preset)
        cache_file = f"{folder}/CMakeCache.txt" if folder else None
        if cache_file and os.path.exists(cache_file):
            for path in sorted(cache_paths(cache_file, source, os.path.realpath(folder), UNUSED_IN_PRESET.get(preset))):
                judge(script, f"configures {os.path.relpath(folder, source)}/ with", path, groups)

    for failure in failures:
        print(failure)
    print(f"install steps: {checked} owned paths checked, {len(set(reader.calls))} calls in "
          f"{len(scripts)} scripts, {len(failures)} without an install step")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
