#!/usr/bin/env python3
"""Writes the TAV_EResult enumeration of Include/tav_result.h and the table of docs/result-codes.md from
ResultCodes.def.

The header stays plain, self-contained C, so the generated lines are committed; only the text
between the BEGIN and END marker lines is replaced. Each code's line ends in "// <retry>: <meaning>",
which only the documentation carries. --check exits 1 when either file differs.
"""
import pathlib
import re
import sys

HERE = pathlib.Path(__file__).resolve().parent
TABLE = HERE / "ResultCodes.def"
HEADER = HERE.parent.parent / "Include" / "tav_result.h"
DOCS = HERE.parent.parent / "docs" / "result-codes.md"
RETRY = {"yes": "yes", "no": "no", "cause": "by cause", "-": "not a failure"}
BEGIN = "/* BEGIN RESULT CODES (generated from Sdk/Platform/ResultCodes.def) */"
END = "/* END RESULT CODES */"


def read_table(table_text):
    """The table as ("group", name) and ("code", name, number, retry, meaning) entries, in order."""
    out = []
    for number, line in enumerate(table_text.splitlines(), 1):
        if not line or line.startswith("///"):
            continue
        group = re.fullmatch(r"// (.+)", line)
        code = re.fullmatch(r"TAV_RESULT\((TAV_\w+), (-?\d+)\) // (yes|no|cause|-): (\S.*)", line)
        if group:
            out.append(("group", group.group(1)))
        elif code:
            out.append(("code",) + code.groups())
        else:
            sys.exit(f"{TABLE}:{number}: not a group or a TAV_RESULT(name, number) // <yes|no|cause|->: <meaning> line: "
                     f"{line!r}")
    return out


def enum_lines(entries):
    return [f"    /* {e[1]} */" if e[0] == "group" else f"    {e[1]} = {e[2]}," for e in entries]


def docs_text(entries):
    out = ["# Result codes", "",
           "Every `TAV_EResult` that a function returns or a callback reports, with what it means and whether trying",
           "the same call again can help. `TAV_EResult_ToString` gives a code's name; `TAV_EResult_IsOperationComplete`",
           "is false for the codes that say an operation is still going on. \"Retry\" yes means a later attempt can",
           "succeed without a change (back off first); no means the call, its input or the user's state must change;",
           "by cause means it depends on the cause that the failure's log line names (its Error, or the Warning with",
           "the backend's answer)",
           "([troubleshooting.md](troubleshooting.md#a-login-or-request-fails-with-tav_noconnection)).",
           "",
           "This page is generated from `Sdk/Platform/ResultCodes.def` by `Sdk/Platform/GenerateResultHeader.py`.", ""]
    for e in entries:
        if e[0] == "group":
            out += ["", f"## {e[1][0].upper()}{e[1][1:]}", "", "| code | number | retry | meaning |",
                    "| --- | --- | --- | --- |"]
        else:
            out.append(f"| `{e[1]}` | {e[2]} | {RETRY[e[3]]} | {e[4]} |")
    return "\n".join(out) + "\n"


def main():
    header = HEADER.read_text()
    head, sep, rest = header.partition(BEGIN + "\n")
    _, sep2, tail = rest.partition(END)
    if not sep or not sep2:
        sys.exit(f"{HEADER}: marker lines missing")
    entries = read_table(TABLE.read_text())
    wanted = head + BEGIN + "\n" + "\n".join(enum_lines(entries)) + "\n    " + END + tail
    docs = DOCS.read_text() if DOCS.exists() else ""
    wanted_docs = docs_text(entries)
    if "--check" in sys.argv[1:]:
        for path, have, want in ((HEADER, header, wanted), (DOCS, docs, wanted_docs)):
            if want != have:
                sys.exit(f"{path} differs from {TABLE}; run {pathlib.Path(__file__).name}")
        return
    if wanted != header:
        HEADER.write_text(wanted)
    if wanted_docs != docs:
        DOCS.write_text(wanted_docs)


if __name__ == "__main__":
    main()
