#!/usr/bin/env python3
"""The ground check must refuse the fixture tree's two offending includes, one of each form, and
nothing else in it.

Usage: includes_test.py. Exits 0 when the check behaves."""
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
EXPECTED = [
    "engine/core/climbing.h:3:",
    "engine/math/angled.h:3:",
]


def main():
    result = subprocess.run([sys.executable, str(HERE / "includes.py"), str(HERE / "fixture" / "src")],
                            capture_output=True, text=True, check=False)
    found = [line.split(" ", 1)[0] for line in result.stdout.splitlines()]
    if result.returncode != 1 or found != EXPECTED:
        print(f"expected exit 1 naming {EXPECTED}, got exit {result.returncode}:\n{result.stdout}"
              f"{result.stderr}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
