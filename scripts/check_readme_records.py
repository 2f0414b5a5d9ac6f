#!/usr/bin/env python3
"""Checks that the sample records in README.md still point at the lines that write them.

A record ends with the source file and line of its log call (`../../src/x/y.cc:N`). Code moves, and a
sample whose line no longer holds the call misleads whoever looks it up. For each sample record this
reads the statement at line N of the file and wants a log call there whose text the record shows:
the longest fixed piece of one of its format literals (the text between the verbs). A record that
fails is printed with the lines of that file that hold its text now.

Usage: scripts/check_readme_records.py [README]   (exit status 1 when a record fails)
"""
import pathlib
import re
import sys

RECORD = re.compile(r"^\d{4}-\d\d-\d\d \S+ \d+ \[[A-Z]+\] (?P<text>.*) (?:\.\./)*(?P<file>src/\S+):(?P<line>\d+)$")
LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')
VERB = re.compile(r"%[-+ #0-9.]*[a-zA-Z%]")


def statement(lines, line):
    """The source line and its continuation lines, up to the end of the statement."""
    out = []
    for text in lines[line - 1 : line + 4]:
        out.append(text)
        if text.rstrip().endswith((";", "{", "}")):
            break
    return " ".join(out)


def matches(source, text):
    """Whether a log call in `source` can write `text`: the longest fixed piece of one of its format
    literals (the text between the verbs) shows in the record."""
    if "log::" not in source and "%" not in source:
        return False
    literals = LITERAL.findall(source)
    longest = [max((p for p in VERB.split(lit)), key=len) for lit in literals]
    longest = [p for p in longest if p.strip()]
    if not longest:
        # A format of verbs only ("%v") shows nothing fixed: the log call is all there is to check.
        return "log::" in source and any(VERB.fullmatch(lit.strip() or "x") for lit in literals)
    return any(p in text for p in longest)


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    readme = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / "README.md"
    failed = checked = 0
    for number, record in enumerate(readme.read_text(encoding="utf-8").splitlines(), 1):
        m = RECORD.match(record)
        if not m:
            continue
        checked += 1
        path = root / m.group("file")
        line = int(m.group("line"))
        lines = path.read_text(encoding="utf-8").splitlines() if path.is_file() else []
        if 1 <= line <= len(lines) and matches(statement(lines, line), m.group("text")):
            continue
        failed += 1
        now = [str(i) for i in range(1, len(lines) + 1) if matches(statement(lines, i), m.group("text"))]
        where = f"now at line {', '.join(now)}" if now else "its text is on no line of the file"
        print(f"{readme.name}:{number}: {m.group('file')}:{line} does not write \"{m.group('text')[:60]}\"; {where}")
    print(f"{checked - failed} passed, {failed} failed")
    return 1 if failed or not checked else 0


if __name__ == "__main__":
    sys.exit(main())
