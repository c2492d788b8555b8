#!/usr/bin/env python3
"""Every installed header is enough for what it declares.

For each header under the include folder this writes a source file that includes that header
alone and uses each named enumeration the header declares, its first enumerator, whether the
header defines the enumeration or only declares it (the use then needs the definition to be
visible from the header). Compiling those files proves each header stands alone.

It also finds every public function template a header declares without a body and checks that its
definition is in the header or in what the header includes: a template defined in a header the
declaring one does not include compiles and then fails to link in a program that includes only
the declaring header.

Usage: headeruses.py <include folder> <output folder>. Prints each fault as "header: what" and
exits 1 when there is one."""
import os
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
IDENT = re.compile(r"[A-Za-z_]\w*")


def strip(text):
    """The text without comments, string and character literals, and preprocessor lines."""
    out = []
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
            out.append(" ")
        elif c == 'R' and text.startswith('R"', i):
            close = text.find("(", i)
            delimiter = text[i + 2:close]
            j = text.find(")" + delimiter + '"', close)
            i = n if j < 0 else j + len(delimiter) + 2
            out.append('""')
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            out.append('""' if c == '"' else "' '")
        elif c == "#" and (i == 0 or text[i - 1] == "\n" or text[:i].rstrip(" \t").endswith("\n")):
            # A preprocessor line, continuations included.
            while i < n and text[i] != "\n":
                i += 2 if text[i] == "\\" else 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def matching(text, i, open_char, close_char):
    """The index just past the bracket that closes the one at i."""
    depth = 0
    for j in range(i, len(text)):
        if text[j] == open_char:
            depth += 1
        elif text[j] == close_char:
            depth -= 1
            if depth == 0:
                return j + 1
    return len(text)


def statement_end(text, i):
    """The index of the first ';' or '{' from i that is outside parentheses and brackets."""
    depth = 0
    for j in range(i, len(text)):
        c = text[j]
        if c in "([":
            depth += 1
        elif c in ")]":
            depth -= 1
        elif depth == 0 and c in ";{":
            return j
    return len(text)


class Scope:
    def __init__(self, kind, name, access="public", templated=False):
        self.kind = kind  # "namespace", "class" or "block"
        self.name = name
        self.access = access
        self.templated = templated


class Header:
    """What one header declares: enumerations and function templates."""

    def __init__(self):
        # (qualified name, first enumerator or None, usable from outside)
        self.enums = []
        # (scope key, function name, usable from outside) of templates declared without a body
        self.bodiless = []
        # (scope key, function name) of templates defined here
        self.defined = set()


def scan(text):
    header = Header()
    stack = []
    i = 0
    n = len(text)
    pending_template = False

    def visible():
        return all(s.kind == "namespace" and s.name != "" or s.kind == "class" and s.access == "public"
                   and not s.templated for s in stack)

    def qualified(name):
        return "::".join([s.name for s in stack if s.kind in ("namespace", "class")] + [name])

    def key():
        names = [s.name for s in stack if s.kind == "class"]
        return names[-1] if names else ""

    while i < n:
        c = text[i]
        if c == "}":
            if stack:
                stack.pop()
            i += 1
            continue
        if c == "{":
            stack.append(Scope("block", ""))
            i += 1
            continue
        if stack and stack[-1].kind == "block":
            i += 1
            continue
        m = IDENT.match(text, i)
        if not m or (i > 0 and (text[i - 1].isalnum() or text[i - 1] == "_")):
            i += 1
            continue
        word = m.group(0)
        j = m.end()
        if word in ("public", "private", "protected") and text[j:].lstrip().startswith(":") and \
                not text[j:].lstrip().startswith("::"):
            if stack and stack[-1].kind == "class":
                stack[-1].access = word
            i = text.index(":", j) + 1
            continue
        if word == "template":
            rest = text[j:].lstrip()
            if rest.startswith("<"):
                start = text.index("<", j)
                close = matching(text, start, "<", ">")
                end = statement_end(text, close)
                declaration = " ".join(text[close:end].split())
                first = declaration.split(" ", 1)[0] if declaration else ""
                if first == "concept" or declaration.startswith(("using", "friend")):
                    i = end + 1
                    continue
                if first in ("class", "struct", "union"):
                    # A class template: its body is scanned, its nested declarations not usable.
                    pending_template = True
                    i = close
                    continue
                if "(" in declaration:
                    name_part = declaration[:declaration.index("(")].split()
                    declarator = name_part[-1] if name_part else ""
                    declarator = re.sub(r"<[^<>]*>", "", declarator)
                    parts = declarator.split("::")
                    name = parts[-1]
                    scope = parts[-2] if len(parts) > 1 else key()
                    if end < n and text[end] == "{":
                        header.defined.add((scope, name))
                        i = matching(text, end, "{", "}")
                    else:
                        header.bodiless.append((scope, name, visible() and
                                                (not stack or stack[-1].kind != "class" or
                                                 stack[-1].access == "public")))
                        i = end + 1
                    continue
                i = close
                continue
        if word == "namespace":
            end = statement_end(text, j)
            if end < n and text[end] == "{":
                names = text[j:end].split()
                stack.append(Scope("namespace", names[0] if names else ""))
                i = end + 1
                continue
            i = end + 1
            continue
        if word == "enum":
            end = statement_end(text, j)
            head = text[j:end].split(":", 1)[0].split()
            head = [w for w in head if w not in ("class", "struct")]
            name = head[0] if head and IDENT.fullmatch(head[0]) else None
            if end < n and text[end] == "{":
                close = matching(text, end, "{", "}")
                body = text[end + 1:close - 1].strip()
                first = IDENT.match(body)
                if name:
                    header.enums.append((qualified(name), first.group(0) if first else None, visible()))
                i = close
                continue
            if name and ":" in text[j:end]:
                header.enums.append((qualified(name), None, visible()))
            i = end + 1
            continue
        if word in ("class", "struct", "union"):
            end = statement_end(text, j)
            if end < n and text[end] == "{":
                head = text[j:end].split(":", 1)[0].split()
                head = [w for w in head if w not in ("final",) and not w.startswith("alignas")]
                name = head[-1] if head else ""
                stack.append(Scope("class", name, "private" if word == "class" else "public",
                                   pending_template))
                pending_template = False
                i = end + 1
                continue
            pending_template = False
            i = j
            continue
        i = j
    return header


def closure(include_dir, relative, cache):
    """The header and every header of the package it includes, directly or not."""
    seen = []
    todo = [relative]
    while todo:
        current = todo.pop()
        if current in seen:
            continue
        seen.append(current)
        for name in cache[current][1]:
            for candidate in (os.path.normpath(os.path.join(os.path.dirname(current), name)), name):
                if candidate in cache:
                    todo.append(candidate)
                    break
    return seen


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    include_dir = pathlib.Path(sys.argv[1])
    out_dir = pathlib.Path(sys.argv[2])
    out_dir.mkdir(parents=True, exist_ok=True)
    cache = {}
    for path in sorted(include_dir.rglob("*.h")):
        relative = path.relative_to(include_dir).as_posix()
        raw = path.read_text(encoding="utf-8")
        cache[relative] = (scan(strip(raw)), INCLUDE.findall(raw))
    # Where each enumeration is defined, and its first enumerator.
    firsts = {}
    for header, _ in cache.values():
        for name, first, _ in header.enums:
            if first:
                firsts[name] = first
    faults = 0
    for index, relative in enumerate(sorted(cache)):
        header = cache[relative][0]
        lines = ['#include "%s"' % relative, ""]
        for number, (name, first, usable) in enumerate(header.enums):
            first = first or firsts.get(name)
            if usable and first:
                lines.append("[[maybe_unused]] constexpr auto kUse%d = ::%s::%s;" % (number, name, first))
        (out_dir / ("header%03d.cpp" % index)).write_text("\n".join(lines) + "\n", encoding="utf-8")
        defined = set()
        for included in closure(include_dir, relative, cache):
            defined |= cache[included][0].defined
        for scope, name, usable in header.bodiless:
            if usable and (scope, name) not in defined:
                print("%s: %s is a template declared without a definition in this header or what it "
                      "includes" % (relative, "::".join(filter(None, (scope, name)))))
                faults += 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
