#!/usr/bin/env python3
"""check-braces.py against small files of its own: each case names the lines that break the brace rule and, for
--fix, the exact text it leaves (then clang-formatted with the tree's .clang-format). A nested if keeps its else, a
brace line taken away under an added one closes in the right place, comments, macro calls, literals and do-while
conditions are left alone, and brackets split across #if branches are refused.
Usage: test_check_braces.py <path of check-braces.py>
"""
import os
import shutil
import subprocess
import sys
import tempfile

checker = sys.argv[1]
style = os.path.join(os.path.dirname(os.path.abspath(checker)), "..", "..", ".clang-format")


def body(*lines):
    return "void F(int A, int B)\n{\n" + "".join(f"    {line}\n" for line in lines) + "}\n"


CASES = [
    # (name, text, the lines that break the rule, the text after --fix or None when it is unchanged)
    (
        "nested if with its else gets braces",
        body("if (A)", "    if (B)", "        Go();", "    else", "        Stop();"),
        [3],
        body("if (A)", "{", "    if (B)", "        Go();", "    else", "        Stop();", "}"),
    ),
    (
        "one plain statement loses them",
        body("for (int I = 0; I < A; ++I)", "{", "    Go();", "}", "while (B)", "{", "    --B;", "}"),
        [3, 7],
        body("for (int I = 0; I < A; ++I)", "    Go();", "while (B)", "    --B;"),
    ),
    (
        "a chain with a longer branch braces all",
        body("if (A)", "    Go();", "else if (B)", "{", "    Go();", "    Stop();", "}", "else", "    Stop();"),
        [3, 10],
        body(
            "if (A)", "{", "    Go();", "}", "else if (B)", "{", "    Go();", "    Stop();", "}", "else", "{",
            "    Stop();", "}",
        ),
    ),
    (
        "an added brace closes after a removed one",
        body("if (A)", "    for (;;)", "    {", "        Go();", "    }", "Stop();"),
        [3, 4],
        body("if (A)", "{", "    for (;;)", "        Go();", "}", "Stop();"),
    ),
    (
        "comments, macros, literals and do-while conditions stay",
        body(
            "if (A)", "{", "    // Why it goes.", "    Go();", "}", "if (B)", "{", "    TAV_LOG(Go);", "}",
            'const char* Text = "if (A) { Go(); }";', "do", "{", "    Go();", "    Stop();", "} while (A);",
        ),
        [],
        None,
    ),
    ("brackets split across #if", "void F()\n{\n#if A\n    if (B) {\n#else\n    if (C) {\n#endif\n    }\n}\n", None, None),
]

failures = []
with tempfile.TemporaryDirectory() as root:
    shutil.copy(style, os.path.join(root, ".clang-format"))
    for name, text, expected, fixed in CASES:
        path = os.path.join(root, name.replace(" ", "_") + ".cpp")
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)
        run = subprocess.run([sys.executable, checker, path], capture_output=True, text=True)
        if expected is None:
            if run.returncode != 1 or "brackets do not pair up" not in run.stdout:
                failures.append(f"{name}: expected a refusal, got exit {run.returncode}\n{run.stdout}")
            continue
        lines = sorted(int(line.split(":")[1]) for line in run.stdout.splitlines() if ": the body of" in line)
        if lines != expected or run.returncode != (1 if expected else 0):
            failures.append(f"{name}: expected lines {expected}, got {lines} (exit {run.returncode})\n{run.stdout}")
        subprocess.run([sys.executable, checker, "--fix", path], capture_output=True, text=True)
        with open(path, encoding="utf-8") as made:
            result = made.read()
        if result != (text if fixed is None else fixed):
            failures.append(f"{name}: --fix made\n{result}")
        again = subprocess.run([sys.executable, checker, path], capture_output=True, text=True)
        if again.returncode != 0:
            failures.append(f"{name}: the fixed text still breaks the rule\n{again.stdout}")
for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
