#!/usr/bin/env python3
"""The ThreadSanitizer run's two helpers (scripts/tsan.sh).

  tsan_reports.py select ROOT BUILD         prints the ctest -I list ("0,0,1,N,N...") of the suites the run covers: the
                                            suites and Isolated programs of Tests/Net, Tests/Sdk/Rtc,
                                            Tests/Sdk/Services, Tests/LibRtc and Tests/Audio
  tsan_reports.py check ROOT SUPPRESSIONS JUNIT [NAME=LOG...]
                                            reads every report of the ctest run (its JUnit file) and of the further
                                            logs, prints them per test, and fails when one is the library's own
                                            or a third-party one that no suppression names

A report is the text from "WARNING: ThreadSanitizer:" to its "SUMMARY: ThreadSanitizer:" line; its stacks are the
"#N function file:line (module+offset)" lines under each of its headings. The stacks that say where the report's
threads were made and where its memory came from are context; the others (the accesses, a free, the mutexes'
acquisitions) are where it happened. A report is the library's own when one of those stacks starts in the library's
code: its first frame that is neither a sanitizer interceptor nor standard-library code inlined there lies under ROOT
in one of the library's folders (Core, Net, Audio, LibRtc, Sdk) or in the build's generated sources. A race inside
glib under the library's network thread thus starts in glib, while one in the library's own callback that glib calls
starts in the library. A race on a third-party library's static storage (a buffer it hands to the library's
callback) is that library's, not the library's own.

The suppressions (TSan's file format, "race:PATTERN", "deadlock:PATTERN", "thread:PATTERN", "signal:PATTERN" or
"mutex:PATTERN", one reason in a comment above each) are applied here, not by TSan: TSan matches a pattern against
every frame of every stack of a report, so a third-party pattern there would also hide a race of the library's own
that merely runs under a third-party loop. Here a pattern is tried only on a report that is not the library's own,
against the first frames of its stacks.
"""
import fnmatch
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

LIBRARY_FOLDERS = ('Core', 'Net', 'Audio', 'LibRtc', 'Sdk')
TEST_FOLDERS = ('Net', 'Sdk/Rtc', 'Sdk/Services', 'LibRtc', 'Audio')
SUITE = re.compile(r'^\s*(?:TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\s*\(\s*(\w+)\s*,', re.M)
START = 'WARNING: ThreadSanitizer:'
END = 'SUMMARY: ThreadSanitizer:'
FRAME = re.compile(r'^\s*#\d+ (?P<function>.*?) (?P<file>\S+?)(?::\d+(?::\d+)?)? \((?P<module>[^+)]*)[+)]')
# The build's programs and libraries (tav_tests_Sdk, libtavsdk_test.so, tav_sample...).
OUR_MODULE = re.compile(r'^(lib)?tav')
# The memory of a race that lies in a library's static storage.
GLOBAL = re.compile(r'Location is global .*\((?P<module>[^+)]*)\+')
# Headings of the stacks that only say where a thread was made or where memory came from.
CONTEXT = re.compile(r'created (by|at)|Location is|allocated by')
KINDS = {'data race': 'race', 'heap-use-after-free': 'race', 'lock-order-inversion': 'deadlock',
         'thread leak': 'thread', 'signal-unsafe call': 'signal', 'signal handler spoils errno': 'signal',
         'unlock of an unlocked mutex': 'mutex', 'destroy of a locked mutex': 'mutex', 'double lock': 'mutex'}


def select(root, build):
    patterns = set()
    for folder in TEST_FOLDERS:
        for directory, subdirectories, files in os.walk(os.path.join(root, 'Tests', folder)):
            subdirectories.sort()
            for name in sorted(files):
                if not name.endswith('.cpp'):
                    continue
                path = os.path.join(directory, name)
                top = os.path.relpath(path, os.path.join(root, 'Tests')).split(os.sep)[0]
                if '/Isolated/' in path:
                    patterns.add(re.escape(f'Isolated.{top}.{name[:-4]}'))
                    continue
                text = open(path, encoding='utf-8', errors='replace').read()
                # A typed or parameterised suite's entry carries an instantiation prefix or a type index.
                patterns.update(f'{re.escape(top)}\\.(\\w+/)?{suite}(/\\w+)?' for suite in SUITE.findall(text))
    wanted = re.compile('^(' + '|'.join(sorted(patterns)) + ')$')
    listing = subprocess.run(['ctest', '--test-dir', build, '-N'], capture_output=True, text=True, check=True).stdout
    numbers = [m.group(1) for m in re.finditer(r'Test +#(\d+): (\S+)', listing) if wanted.match(m.group(2))]
    return '0,0,1,' + ','.join(numbers)


def load_suppressions(path):
    """[(kind, pattern, reason)] from a TSan suppressions file; the comment lines above an entry are its reason."""
    entries = []
    reason = []
    for line in open(path, encoding='utf-8'):
        line = line.strip()
        if line.startswith('#'):
            reason.append(line.lstrip('# '))
        elif line:
            kind, _, pattern = line.partition(':')
            if not pattern or not reason:
                raise SystemExit(f'{path}: "{line}" needs the form KIND:PATTERN and a reason above it')
            entries.append((kind, pattern, ' '.join(reason)))
            reason = []
        else:
            reason = []
    return entries


def reports_of(text):
    out = []
    current = None
    for line in text.splitlines():
        if START in line:
            current = [line]
        elif current is not None:
            current.append(line)
            if END in line:
                out.append(current)
                current = None
    return out


def is_own(frame_file, root):
    path = os.path.normpath(frame_file)
    if not path.startswith(root + os.sep):
        return False
    rel = os.path.relpath(path, root).split(os.sep)
    return rel[0] in LIBRARY_FOLDERS or 'generated' in rel[:3]


def stacks_of(report):
    """[(heading, [frame match])] of the stacks where the report happened (not its context stacks)."""
    out = []
    heading = None
    for line in report[1:]:
        m = FRAME.match(line)
        if m:
            if heading is not None:
                out[-1][1].append(m)
        elif line.strip() and not line.startswith('SUMMARY'):
            heading = None if CONTEXT.search(line) else line.strip()
            if heading is not None:
                out.append((heading, []))
    return [(h, frames) for h, frames in out if frames]


def first_frame(frames):
    """The stack's first frame that is neither an interceptor of the sanitizer's runtime nor standard-library code
    inlined into the caller: in a program or library of this build, a frame without a source file or in a system
    header."""
    for m in frames:
        ours = OUR_MODULE.match(os.path.basename(m.group('module')))
        if not (ours and (m.group('file') == '<null>' or m.group('file').startswith('/usr/'))):
            return m
    return frames[0]


def classify(report, root, suppressions):
    """('own', None), ('suppressed', reason) or ('unknown', None)."""
    firsts = [first_frame(frames) for _, frames in stacks_of(report)]
    foreign = next((m for m in (GLOBAL.search(line) for line in report) if m), None)
    if any(is_own(m.group('file'), root) for m in firsts) and not (
            foreign and not OUR_MODULE.match(os.path.basename(foreign.group('module')))):
        return 'own', None
    headline = report[0].split(START, 1)[1].strip()
    kind = next((value for key, value in KINDS.items() if headline.startswith(key)), 'race')
    for entry_kind, pattern, reason in suppressions:
        if entry_kind != kind:
            continue
        wanted = pattern if any(c in pattern for c in '*?[') else f'*{pattern}*'
        for m in firsts:
            if any(fnmatch.fnmatchcase(m.group(part), wanted) for part in ('function', 'file', 'module')):
                return 'suppressed', reason
    return 'unknown', None


def check(root, suppressions_path, junit, logs):
    root = os.path.realpath(root)
    suppressions = load_suppressions(suppressions_path)
    outputs = []
    if os.path.exists(junit):
        for case in ET.parse(junit).getroot().iter('testcase'):
            text = ''.join(node.text or '' for node in case.iter() if node.tag in ('system-out', 'system-err'))
            outputs.append((case.get('name'), text))
    for item in logs:
        name, _, path = item.partition('=')
        outputs.append((name, open(path, encoding='utf-8', errors='replace').read() if os.path.exists(path) else ''))
    failing = 0
    totals = {'own': 0, 'suppressed': 0, 'unknown': 0}
    reasons = {}
    print(f'{"test":60} {"own":>5} {"third":>6} {"unknown":>8}')
    for name, text in outputs:
        counts = {'own': 0, 'suppressed': 0, 'unknown': 0}
        shown = []
        for report in reports_of(text):
            verdict, reason = classify(report, root, suppressions)
            counts[verdict] += 1
            if reason:
                reasons[reason] = reasons.get(reason, 0) + 1
            elif len(shown) < 3:
                shown.append(report)
        for key in totals:
            totals[key] += counts[key]
        if any(counts.values()):
            print(f'{name:60} {counts["own"]:5} {counts["suppressed"]:6} {counts["unknown"]:8}')
        if counts['own'] or counts['unknown']:
            failing += 1
            for report in shown:
                print('\n'.join('    ' + line for line in report))
    print(f'{"all " + str(len(outputs)) + " runs":60} {totals["own"]:5} {totals["suppressed"]:6} {totals["unknown"]:8}')
    for reason, count in sorted(reasons.items(), key=lambda item: -item[1]):
        print(f'  suppressed {count:5}: {reason}')
    return 1 if failing else 0


def main(argv):
    if len(argv) >= 3 and argv[1] == 'select':
        print(select(os.path.realpath(argv[2]), argv[3]))
        return 0
    if len(argv) >= 5 and argv[1] == 'check':
        return check(argv[2], argv[3], argv[4], argv[5:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
