#!/usr/bin/env python3
"""check-test-seams.py against small files of its own: a seam inside `#if TAV_TEST_SEAMS` (nested too) or only named
in a comment passes; one outside, in the block's #else, or in another condition fails, naming the file and line, under
each spelling of the suffix (ForTesting, ForTests, ForTest).
Usage: test_check_test_seams.py <path of check-test-seams.py>
"""
import os
import subprocess
import sys
import tempfile

checker = sys.argv[1]

CASES = [
    # (name, text, the failing lines)
    ('inside', '#pragma once\n#if TAV_TEST_SEAMS\nvoid SetClockForTesting();\n#endif\n', []),
    ('nested', '#if TAV_TEST_SEAMS\n#ifdef __linux__\nint GetCountForTesting();\n#endif\n#endif\n', []),
    ('comment', '// SetLayerForTesting replaces the layer.\n/* ResetForTesting\n */\nint Keep;\n', []),
    ('outside', 'struct F\n{\n    void SkipForTesting(int Count);\n};\n', [3]),
    ('else', '#if TAV_TEST_SEAMS\nvoid AForTesting();\n#else\nvoid BForTesting();\n#endif\n', [4]),
    ('other', '#if TAV_BUILD_TESTS\nvoid AForTesting();\n#endif\n#if !TAV_TEST_SEAMS\nvoid BForTesting();\n#endif\n',
     [2, 5]),
    ('after', '#if TAV_TEST_SEAMS\nvoid AForTesting();\n#endif\nvoid BForTesting();\n', [4]),
    # The suffix's other spellings are seams too; a name that only contains the word is not.
    ('spellings', 'void SetForTests();\nvoid ResetNamesForTest();\nvoid SetLayerForTesting();\n', [1, 2, 3]),
    ('spellings inside', '#if TAV_TEST_SEAMS\nstatic void SetForTests();\nvoid ResetForTest();\n#endif\n', []),
    ('not a seam', 'int AutomatedPerfTesting;\nvoid ForTestsRun();\nvoid SetForTestsuite();\n', []),
]

failures = []
with tempfile.TemporaryDirectory() as root:
    for name, text, expected in CASES:
        path = os.path.join(root, name + '.h')
        with open(path, 'w', encoding='utf-8') as out:
            out.write(text)
        run = subprocess.run([sys.executable, checker, root, path], capture_output=True, text=True)
        lines = sorted(int(line.split(':')[1]) for line in run.stdout.splitlines())
        if lines != expected or run.returncode != (1 if expected else 0):
            failures.append(f'{name}: expected lines {expected}, got {lines} (exit {run.returncode})\n{run.stdout}')
for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
