#!/usr/bin/env python3
"""Fails when a test file compiles only inside its batch or over the precompiled test headers: each such file is checked
on its own (syntax only, its program's own flags, no precompiled project headers), as a plain build compiles it.

GoogleTest's header is the bulk of every file's parse, so it alone comes precompiled (one per set of flags); a file
that uses GoogleTest includes it anyway. Everything else, the project's headers first, is parsed as the file says.
Usage: check-test-files-alone.py <test build dir> <source root> [jobs]
"""
import atexit
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

build, root = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
jobs = int(sys.argv[3]) if len(sys.argv) > 3 else 2
tests = os.path.join(root, 'Tests') + os.sep
database = json.load(open(os.path.join(build, 'compile_commands.json'), encoding='utf-8'))
batched = re.compile(r'#include "([^"]+)"')


def own_flags(command, source):
    """The entry's flags without its output, input and precompiled header."""
    words, flags, index = shlex.split(command), [], 1
    while index < len(words):
        word = words[index]
        if word == '-o':
            index += 2
            continue
        if word == '-Xclang' and index + 1 < len(words) and words[index + 1] in ('-include-pch', '-include'):
            index += 4
            continue
        if word in ('-c', source, '-Winvalid-pch'):
            index += 1
            continue
        flags.append(word)
        index += 1
    return words[0], flags


# The precompiled headers (some 150 MB a run) go with the run, however it ends.
work = tempfile.mkdtemp(prefix='alone-')
atexit.register(shutil.rmtree, work, ignore_errors=True)
checks = []
for entry in database:
    unity = entry['file']
    if os.sep + 'Unity' + os.sep in unity and unity.startswith(build):
        compiler, flags = own_flags(entry['command'], unity)
        sources = [path for path in batched.findall(open(unity, encoding='utf-8').read()) if path.startswith(tests)]
    elif unity.startswith(tests) and '-include-pch' in entry['command']:
        # A file on its own still starts from the precompiled project headers.
        compiler, flags = own_flags(entry['command'], unity)
        sources = [unity]
    else:
        continue
    if sources:
        checks.append((compiler, flags, entry['directory'], sources))

pchs = {}
header = os.path.join(work, 'gtest_alone.h')
with open(header, 'w', encoding='utf-8') as out:
    out.write('#include <gtest/gtest.h>\n')
for compiler, flags, directory, _ in checks:
    key = hashlib.sha1('\0'.join([compiler] + flags).encode()).hexdigest()
    if key not in pchs:
        pch = os.path.join(work, key + '.pch')
        made = subprocess.run([compiler] + flags + ['-x', 'c++-header', header, '-o', pch], cwd=directory,
                              capture_output=True, text=True)
        if made.returncode:
            print(made.stderr)
            sys.exit(f'check-test-files-alone: the precompiled GoogleTest header did not build')
        pchs[key] = pch


def check(item):
    compiler, flags, directory, source = item
    pch = pchs[hashlib.sha1('\0'.join([compiler] + flags).encode()).hexdigest()]
    done = subprocess.run([compiler] + flags + ['-include-pch', pch, '-fsyntax-only', source], cwd=directory,
                          capture_output=True, text=True)
    return source, done.returncode, done.stderr


items = [(c, f, d, s) for c, f, d, sources in checks for s in sources]
failed = 0
with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    for source, code, errors in pool.map(check, items):
        if code:
            failed += 1
            print(f'{os.path.relpath(source, root)} does not compile on its own:')
            print('\n'.join(errors.splitlines()[:20]))
print(f'{len(items)} test files checked on their own, {failed} failed')
sys.exit(1 if failed else 0)
