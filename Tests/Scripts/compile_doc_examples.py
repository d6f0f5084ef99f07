#!/usr/bin/env python3
"""Compiles every C block of the interface pages (docs/interfaces/*.md) as C99 with every warning an error, and links
each as a shared object against the library with no undefined symbol left, so a page cannot show a function that
does not exist or is not exported.

  compile_doc_examples.py <C compiler> <source dir> <libtavsdk.so> [extra flags...]
"""
import pathlib
import re
import subprocess
import sys
import tempfile

PRELUDE = "#include <stdio.h>\n#include <string.h>\n\n#include \"tav_sdk.h\"\n\n"


def main():
    compiler, source, library = sys.argv[1], pathlib.Path(sys.argv[2]), sys.argv[3]
    extra = sys.argv[4:]
    pages = sorted((source / "docs" / "interfaces").glob("*.md"))
    faults = 0
    blocks = 0
    with tempfile.TemporaryDirectory() as work:
        for page in pages:
            for number, block in enumerate(re.findall(r"```c\n(.*?)```", page.read_text(encoding="utf-8"), re.S), 1):
                blocks += 1
                unit = pathlib.Path(work) / f"{page.stem}_{number}.c"
                unit.write_text(PRELUDE + block, encoding="utf-8")
                command = [compiler, "-std=c99", "-pedantic", "-Wall", "-Wextra", "-Werror", "-fPIC", "-shared",
                           f"-I{source / 'Include'}", str(unit), library, "-Wl,--no-undefined",
                           "-o", str(unit.with_suffix(".so"))] + extra
                done = subprocess.run(command, capture_output=True, text=True)
                if done.returncode != 0:
                    faults += 1
                    print(f"{page.relative_to(source)}: C block {number} does not build:\n{done.stderr}")
    if not pages or blocks == 0:
        sys.exit("no interface pages with C blocks found")
    if faults:
        sys.exit(1)
    print(f"{blocks} examples of {len(pages)} interface pages build and link")


if __name__ == "__main__":
    main()
