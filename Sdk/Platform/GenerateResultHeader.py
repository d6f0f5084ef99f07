#!/usr/bin/env python3
"""Writes the TAV_EResult enumeration of Include/tav_result.h from ResultCodes.def.

The header stays plain, self-contained C, so the generated lines are committed; only the text
between the BEGIN and END marker lines is replaced. --check exits 1 when the header differs.
"""
import pathlib
import re
import sys

HERE = pathlib.Path(__file__).resolve().parent
TABLE = HERE / "ResultCodes.def"
HEADER = HERE.parent.parent / "Include" / "tav_result.h"
BEGIN = "/* BEGIN RESULT CODES (generated from Sdk/Platform/ResultCodes.def) */"
END = "/* END RESULT CODES */"


def enum_lines(table_text):
    out = []
    for number, line in enumerate(table_text.splitlines(), 1):
        if not line or line.startswith("///"):
            continue
        group = re.fullmatch(r"// (.+)", line)
        code = re.fullmatch(r"TAV_RESULT\((TAV_\w+), (-?\d+)\)", line)
        if group:
            out.append(f"    /* {group.group(1)} */")
        elif code:
            out.append(f"    {code.group(1)} = {code.group(2)},")
        else:
            sys.exit(f"{TABLE}:{number}: not a TAV_RESULT line: {line!r}")
    return out


def main():
    header = HEADER.read_text()
    head, sep, rest = header.partition(BEGIN + "\n")
    _, sep2, tail = rest.partition(END)
    if not sep or not sep2:
        sys.exit(f"{HEADER}: marker lines missing")
    wanted = head + BEGIN + "\n" + "\n".join(enum_lines(TABLE.read_text())) + "\n    " + END + tail
    if "--check" in sys.argv[1:]:
        if wanted != header:
            sys.exit(f"{HEADER} differs from {TABLE}; run {pathlib.Path(__file__).name}")
        return
    if wanted != header:
        HEADER.write_text(wanted)


if __name__ == "__main__":
    main()
