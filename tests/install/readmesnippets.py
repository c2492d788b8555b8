#!/usr/bin/env python3
"""The README's section on writing a game program shows the example game's own code: every code
block of the section (a run of lines indented by four spaces) appears, line for line, in one of
the example's files. Lines are compared without their indentation, and a file's comment lines
also without their comment marker, so that a shell command quoted in a comment counts.

Usage: readmesnippets.py <README.md> <example folder>. Prints each block that appears nowhere and
exits 1 when there is one."""
import pathlib
import sys

SECTION = "## Writing a game program"


def blocks(readme):
    """The code blocks of the section, each a list of lines without indentation, blank lines left out."""
    lines = readme.splitlines()
    try:
        start = lines.index(SECTION)
    except ValueError:
        return None
    found = []
    current = []
    for line in lines[start + 1:]:
        if line.startswith("## "):
            break
        if line.startswith("    "):
            current.append(line.strip())
        elif line.strip() == "" and current:
            current.append("")
        else:
            if any(current):
                found.append([text for text in current if text])
            current = []
    if any(current):
        found.append([text for text in current if text])
    return found


def uncommented(text):
    for marker in ("//", "#"):
        if text.startswith(marker):
            return text[len(marker):].strip()
    return text


def contains(haystack, needle):
    return any(haystack[i:i + len(needle)] == needle for i in range(len(haystack) - len(needle) + 1))


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    found = blocks(pathlib.Path(sys.argv[1]).read_text(encoding="utf-8"))
    if not found:
        print("%s has no code under \"%s\"" % (sys.argv[1], SECTION))
        return 1
    sources = []
    for path in sorted(pathlib.Path(sys.argv[2]).rglob("*")):
        if path.is_file() and path.suffix in (".cpp", ".h", ".txt", ".lua", ".dbr", ".py", ".sh"):
            stripped = [line.strip() for line in path.read_text(encoding="utf-8").splitlines() if line.strip()]
            sources.append(stripped)
            sources.append([uncommented(line) for line in stripped])
    faults = 0
    for block in found:
        if not any(contains(source, block) for source in sources):
            print("this block of the README is not the example's code:\n    " + "\n    ".join(block))
            faults += 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
