#!/usr/bin/env python3
"""Fails when a library source names a test seam outside an `#if TAV_TEST_SEAMS` block.

A seam is named for what it is: ...ForTesting, and the other spellings of that suffix (...ForTests, ...ForTest), so
that none slips past under another. What only tests use is compiled into the tests' and benchmarks' copies of the
library alone (their objects define TAV_TEST_SEAMS=1); libtavsdk.so is made of objects without it, so the shipped
library holds none of it. Code the library runs in both builds may consult a hook a seam sets, never a seam itself.
Comments are not read. Usage: check-test-seams.py <source root> [file...] (the files instead of the library's folders)
"""
import os
import re
import sys

SEAM = re.compile(r'\b\w*ForTest(?:s|ing)?\b')
COMMENT = re.compile(r'//[^\n]*|/\*.*?\*/', re.S)
DIRECTIVE = re.compile(r'^\s*#\s*(if|ifdef|ifndef|elif|else|endif)\b(.*)$')
OPENS_SEAMS = re.compile(r'^\s*TAV_TEST_SEAMS\s*$|^\s*defined\s*\(?\s*TAV_TEST_SEAMS\s*\)?\s*$')


def problems_of(path, rel):
    text = COMMENT.sub(lambda m: '\n' * m.group(0).count('\n'), open(path, encoding='utf-8', errors='replace').read())
    found = []
    # One entry per open conditional: whether its current branch is a seams branch.
    stack = []
    for number, line in enumerate(text.split('\n'), 1):
        directive = DIRECTIVE.match(line)
        if directive:
            kind, condition = directive.groups()
            if kind in ('if', 'ifdef'):
                stack.append(bool(OPENS_SEAMS.match(condition)))
            elif kind == 'ifndef':
                stack.append(False)
            elif kind in ('elif', 'else') and stack:
                stack[-1] = False
            elif kind == 'endif' and stack:
                stack.pop()
            continue
        if any(stack):
            continue
        for match in SEAM.finditer(line):
            found.append(f'{rel}:{number}: {match.group(0)} is outside #if TAV_TEST_SEAMS; a seam that only tests '
                         'use goes inside one, one that tests replace is an interface handed in')
    return found


def main():
    root = sys.argv[1]
    paths = sys.argv[2:]
    if not paths:
        for top in ('Core', 'Net', 'Audio', 'LibRtc', 'Sdk'):
            for directory, subdirectories, files in os.walk(os.path.join(root, top)):
                subdirectories.sort()
                paths += [os.path.join(directory, name) for name in sorted(files)
                          if name.endswith(('.h', '.hpp', '.c', '.cc', '.cpp', '.inl'))]
    problems = []
    for path in paths:
        problems += problems_of(path, os.path.relpath(path, root))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
