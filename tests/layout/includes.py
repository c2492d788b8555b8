#!/usr/bin/env python3
"""Keeps the engine's ground clean: a file in engine/core or engine/math includes nothing of ours
but platform, engine/core and engine/math, so dependencies run one way, from the subsystems and
the engine object down to the ground.

Usage: includes.py <src folder>. Prints each offending include as file:line and exits 1."""
import pathlib
import re
import sys

GROUND = ("engine/core/", "engine/math/")
ALLOWED = ("platform/", "engine/core/", "engine/math/")

# Includes the design holds in the ground, each with its reason: (file, included) -> why.
EXCEPTIONS = {}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    src = pathlib.Path(sys.argv[1])
    ours = {p.name for p in src.iterdir() if p.is_dir()}
    faults = 0
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        relative = path.relative_to(src).as_posix()
        if not relative.startswith(GROUND):
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            included = match.group(1)
            if included.split("/", 1)[0] not in ours or included.startswith(ALLOWED):
                continue
            if (relative, included) in EXCEPTIONS:
                continue
            print(f"{relative}:{number}: the ground includes \"{included}\"; only platform, "
                  f"engine/core and engine/math may be included here")
            faults += 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
