#!/usr/bin/env python3
"""Writes, or with --check compares, the generated part of README.md from the export table: the table of
interfaces (family, exports, header).

  readme_interfaces.py [--table Exports.tsv] [--readme README.md] [--include Include] [--check]

Only the text between the BEGIN and END marker lines is replaced, so the rest of the README stays hand-written.
"""
import argparse
import collections
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "Sdk" / "Exports"))
import ExportTable  # noqa: E402


def sections(rows, table_path):
    families = collections.OrderedDict()
    for row in rows:
        families.setdefault(row.family, []).append(row)
    table = ["| interface | exports | header |", "| --- | --- | --- |"]
    for family, members in families.items():
        files = sorted({r.header for r in members})
        table.append(f"| {family} | {len(members)} | {', '.join(f'`{f}`' for f in files)} |")
    table.append("")
    try:
        named = table_path.resolve().relative_to(ROOT)
    except ValueError:
        named = table_path
    table.append(f"{len(rows)} exports (from `{named}`).")
    return {"INTERFACES": table}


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
    parser.add_argument("--table", type=pathlib.Path, default=ExportTable.TABLE)
    parser.add_argument("--readme", type=pathlib.Path, default=ROOT / "README.md")
    parser.add_argument("--include", type=pathlib.Path, default=ROOT / "Include")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    text = args.readme.read_text(encoding="utf-8")
    wanted = text
    rows = ExportTable.read_table(args.table, [args.include])
    for key, lines in sections(rows, args.table).items():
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
