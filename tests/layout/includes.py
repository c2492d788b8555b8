#!/usr/bin/env python3
"""Keeps the engine's ground clean: a file in engine/core or engine/math includes nothing of ours
but platform, engine/core and engine/math, so dependencies run one way, from the subsystems and
the engine object down to the ground.

Each include is resolved as the compiler would find it before it is judged: "name" beside the
including file first, then under the source folder; <name> under the source folder. An include
that reaches no file of ours (a system header) is not judged.

Usage: includes.py <src folder>. Prints each offending include as file:line and exits 1."""
import os
import pathlib
import re
import sys

GROUND = ("engine/core/", "engine/math/")
ALLOWED = ("platform/", "engine/core/", "engine/math/")

# Includes the design holds in the ground, each with its reason: (file, included) -> why.
EXCEPTIONS = {}

INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')


def within(path, folder):
    """The path relative to the folder ('/'-separated), or None when it lies outside."""
    relative = os.path.relpath(path, folder)
    if relative == os.pardir or relative.startswith(os.pardir + os.sep):
        return None
    return pathlib.PurePath(relative).as_posix()


def resolve(src, ours, including, quoted, name):
    """The source-relative path the include names, or None when it names nothing of ours."""
    candidates = [os.path.join(os.path.dirname(including), name)] if quoted else []
    candidates.append(os.path.join(src, name))
    for candidate in candidates:
        if os.path.isfile(candidate):
            return within(os.path.normpath(candidate), src)
    # A file not there (yet): judged by where the compiler would look first for a name that
    # climbs out of its folder, else by whether it names one of our folders.
    if quoted and name.startswith("."):
        return within(os.path.normpath(candidates[0]), src)
    if name.split("/", 1)[0] in ours:
        return within(os.path.normpath(os.path.join(src, name)), src)
    return None


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    src = os.path.normpath(os.path.abspath(sys.argv[1]))
    ours = {p.name for p in pathlib.Path(src).iterdir() if p.is_dir()}
    faults = 0
    for path in sorted(pathlib.Path(src).rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        relative = path.relative_to(src).as_posix()
        if not relative.startswith(GROUND):
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            quoted = match.group(1) is not None
            written = match.group(1) if quoted else match.group(2)
            included = resolve(src, ours, str(path), quoted, written)
            if included is None or included.startswith(ALLOWED):
                continue
            if (relative, included) in EXCEPTIONS:
                continue
            shown = f'"{written}"' if quoted else f"<{written}>"
            print(f"{relative}:{number}: the ground includes {shown} ({included}); only platform, "
                  f"engine/core and engine/math may be included here")
            faults += 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
