"""What the scripts' tests walk: the programs under script/."""

import os


def scripts(source):
    """Every program under SOURCE/script/, from SOURCE: the executable files, not the
    sourced libraries."""
    found = []
    for folder, _, names in os.walk(os.path.join(source, "script")):
        for name in sorted(names):
            path = os.path.join(folder, name)
            if os.access(path, os.X_OK):
                found.append(os.path.relpath(path, source))
    return sorted(found)
