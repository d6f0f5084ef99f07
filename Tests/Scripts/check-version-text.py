#!/usr/bin/env python3
"""Fails when a source file spells the library version in a string literal of its own.

The version has one source: the project version and TAV_CHANGELIST in CMakeLists.txt, generated into
Core/Version/LibraryVersion.h. Every other place reads it from there, so a release changes one line.
Usage: check-version-text.py <source root>
"""
import os
import re
import sys

root = sys.argv[1]
cmake = open(os.path.join(root, 'CMakeLists.txt'), encoding='utf-8').read()
version = re.search(r'^project\(\w+ VERSION ([0-9.]+)', cmake, re.M).group(1)
changelist = re.search(r'^set\(TAV_CHANGELIST (\d+)\)', cmake, re.M).group(1)
spelled = re.compile(r'"[^"\n]*(?:' + re.escape(version) + '|' + re.escape(changelist) + r')[^"\n]*"')
comment = re.compile(r'//[^\n]*|/\*.*?\*/', re.S)

problems = []
for top in ('Core', 'Net', 'Audio', 'LibRtc', 'Sdk', 'OverlayHosts', 'Include'):
    for directory, subdirectories, files in os.walk(os.path.join(root, top)):
        subdirectories.sort()
        for file_name in sorted(files):
            if not file_name.endswith(('.h', '.hpp', '.c', '.cpp', '.inl', '.def', '.js', '.html')):
                continue
            path = os.path.join(directory, file_name)
            text = comment.sub('', open(path, encoding='utf-8', errors='replace').read())
            for match in spelled.finditer(text):
                rel = os.path.relpath(path, root)
                problems.append(f'{rel}: spells the version in {match.group(0)}; '
                                'use TAV_VERSION_* from Core/Version/LibraryVersion.h')
for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
