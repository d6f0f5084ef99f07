#!/usr/bin/env python3
"""Writes, or with --check compares, the generated parts of README.md from the export table: the table of
interfaces (family, exports built, header) and the list of families not built yet.

  readme_interfaces.py [--table Exports.tsv] [--readme README.md] [--include Include] [--check]

Only the text between the BEGIN and END marker lines is replaced, so the rest of the README stays hand-written.
"""
import argparse
import collections
import pathlib
import re
import sys
import textwrap

ROOT = pathlib.Path(__file__).resolve().parents[2]
# The one place that names the export table (the build passes its own TAV_EXPORT_TABLE).
DEFAULT_TABLE = ROOT / "Sdk" / "Exports" / "Exports.tsv"
COLUMNS = ["name", "family", "shape", "tested", "record", "client", "departure", "prototype", "alias", "built"]


def read_rows(table):
    rows = []
    for line in table.read_text(encoding="utf-8").splitlines():
        if not line or line.startswith("#") or line.startswith("name\t"):
            continue
        rows.append(dict(zip(COLUMNS, line.split("\t"))))
    return rows


def header_of(include, names):
    """The public header declaring each export, by its prototype's name."""
    found = {}
    for header in sorted(include.glob("*.h")):
        text = header.read_text(encoding="utf-8")
        for name in re.findall(r"(?m)^TAV_API\b[^;(]*?\b(TAV_\w+)\s*\(", text):
            if name in names:
                found.setdefault(name, header.name)
    return found


def sections(rows, include, table_path):
    families = collections.OrderedDict()
    for row in rows:
        families.setdefault(row["family"], []).append(row)
    headers = header_of(include, {r["name"] for r in rows})
    table = ["| interface | exports built | state | header |", "| --- | --- | --- | --- |"]
    missing = []
    for family, members in families.items():
        built = sum(1 for r in members if r["built"] == "yes")
        state = "built" if built == len(members) else ("not built" if built == 0 else "partly built")
        files = sorted({headers[r["name"]] for r in members if r["name"] in headers})
        table.append(f"| {family} | {built} of {len(members)} | {state} | "
                     f"{', '.join(f'`{f}`' for f in files) or '-'} |")
        if built < len(members):
            missing.append((family, len(members) - built))
    total = sum(1 for r in rows if r["built"] == "yes")
    table.append("")
    try:
        named = table_path.resolve().relative_to(ROOT)
    except ValueError:
        named = table_path
    table.append(f"{total} of {len(rows)} exports are built (from `{named}`).")
    if missing:
        text = "Not built yet, so not in the library: " + ", ".join(
            f"{family} ({count} export{'s' if count > 1 else ''})" for family, count in missing) + "."
        gaps = textwrap.wrap(text, 116, initial_indent="- ", subsequent_indent="  ")
    else:
        gaps = ["- Every interface of the export table is built."]
    return {"INTERFACES": table, "NOT BUILT": gaps}


def replace(text, key, lines):
    begin = f"<!-- BEGIN {key} (generated from the export table by Tests/Scripts/readme_interfaces.py) -->"
    end = f"<!-- END {key} -->"
    head, sep, rest = text.partition(begin + "\n")
    _, sep2, tail = rest.partition(end)
    if not sep or not sep2:
        sys.exit(f"README: marker lines for {key} missing")
    return head + begin + "\n" + "\n".join(lines) + "\n" + end + tail


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--table", type=pathlib.Path, default=DEFAULT_TABLE)
    parser.add_argument("--readme", type=pathlib.Path, default=ROOT / "README.md")
    parser.add_argument("--include", type=pathlib.Path, default=ROOT / "Include")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    text = args.readme.read_text(encoding="utf-8")
    wanted = text
    for key, lines in sections(read_rows(args.table), args.include, args.table).items():
        wanted = replace(wanted, key, lines)
    if len(wanted.splitlines()) >= 150:
        sys.exit(f"{args.readme}: {len(wanted.splitlines())} lines; keep it under 150 and move detail to docs/")
    if args.check:
        if wanted != text:
            sys.exit(f"{args.readme} differs from {args.table}; run Tests/Scripts/readme_interfaces.py")
        print(f"{args.readme.name} matches {args.table.name}")
        return
    if wanted != text:
        args.readme.write_text(wanted, encoding="utf-8")


if __name__ == "__main__":
    main()
