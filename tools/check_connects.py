#!/usr/bin/env python3
"""Fails when the program's code connects a signal without a context object.

connect(sender, &Sender::signal, [..]{...}) runs the lambda for as long as
the sender lives, also after what the lambda uses is gone; with a context
object (connect(sender, &Sender::signal, receiver, [..]{...})) Qt drops the
connection when the receiver is destroyed.  Newer Qt refuses the first form
under QT_NO_CONTEXTLESS_CONNECT; this check does the same on the Qt this
project builds with.  Usage: check_connects.py <folder>...
"""
import os
import re
import sys

CONNECT = re.compile(r"(?<![\w:.>])(?:QObject::)?connect\(")
OPEN, CLOSE = "([{", ")]}"


def skip_literal(text, i):
    """Index after the string or character literal starting at text[i]."""
    quote = text[i]
    i += 1
    while i < len(text) and text[i] != quote:
        i += 2 if text[i] == "\\" else 1
    return i + 1


def arguments(text, i):
    """The top-level arguments of the call whose "(" ends at text[i - 1]."""
    depth, args, start = 0, [], i
    while i < len(text):
        c = text[i]
        if c in "\"'":
            i = skip_literal(text, i)
            continue
        if c in OPEN:
            depth += 1
        elif c in CLOSE:
            if depth == 0:
                args.append(text[start:i])
                return args
            depth -= 1
        elif c == "," and depth == 0:
            args.append(text[start:i])
            start = i + 1
        i += 1
    return args


def without_comments(text):
    """The text with its comments blanked out, lines kept."""
    out, i = [], 0
    while i < len(text):
        if text[i] in "\"'":
            j = skip_literal(text, i)
            out.append(text[i:j])
            i = j
        elif text.startswith("//", i):
            j = text.find("\n", i)
            i = len(text) if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = len(text) if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def contextless(text):
    """Line numbers of the three-argument connects whose slot is a lambda."""
    text = without_comments(text)
    found = []
    for m in CONNECT.finditer(text):
        args = arguments(text, m.end())
        if len(args) == 3 and args[2].strip().startswith("["):
            found.append(text.count("\n", 0, m.start()) + 1)
    return found


def main(folders):
    errors = []
    for folder in folders:
        for dirpath, _, names in os.walk(folder):
            for name in sorted(names):
                if name.endswith((".cpp", ".h")):
                    path = os.path.join(dirpath, name)
                    with open(path, encoding="utf-8") as f:
                        for line in contextless(f.read()):
                            errors.append(f"{path}:{line}: connect without a context object")
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--self-test":
        cases = [
            ("connect(a, &A::s, [this] { f(1, 2); });", [1]),
            ("connect(a, &A::s, this, [this] { f(1, 2); });", []),
            ("QObject::connect(a, &A::s,\n    [=] { g(\",\"); });", [1]),
            ("connect(a, &A::s, this, &B::t);", []),
            ("x.disconnect(a); m_connect(a, b, [] {});", []),
            ("connect(a, SIGNAL(s()), [] {}); // connect(a, b, [] {})", [1]),
            ("/* connect(a, b, [] {}) */\nconnect(a, &A::s, [] {});", [2]),
        ]
        bad = [(src, want, contextless(src)) for src, want in cases if contextless(src) != want]
        for src, want, got in bad:
            print(f"self-test: {src!r}: want {want}, got {got}")
        sys.exit(1 if bad else 0)
    sys.exit(main(sys.argv[1:]))
