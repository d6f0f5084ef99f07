#!/usr/bin/env python3
"""Copies the Markdown guide (docs/) for the install and links every export, record, type and macro it names in
backticks to its entry in the API reference, through the tag file doxygen wrote beside the reference. Code blocks
and text already inside a link are left as they are.

  docs-link.py <tag file> <docs dir> <out dir> <reference dir relative to out dir>
  docs-link.py --check <tag file> <export table>     (every export has an entry in the reference)
"""
import pathlib
import re
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "Sdk" / "Exports"))
import ExportTable  # noqa: E402


def entries(tag_file):
    found = {}
    for compound in ET.parse(tag_file).getroot().findall("compound"):
        if compound.get("kind") in ("struct", "union"):
            found.setdefault(compound.findtext("name"), (compound.findtext("filename"), None))
        for member in compound.findall("member"):
            found.setdefault(member.findtext("name"), (member.findtext("anchorfile"), member.findtext("anchor")))
    return found


def link_page(text, found, prefix):
    out, fenced = [], False
    for line in text.split("\n"):
        if line.lstrip().startswith("```"):
            fenced = not fenced
        if not fenced:
            def link(match):
                name = match.group(1)
                if name not in found:
                    return match.group(0)
                page, anchor = found[name]
                return f"[`{name}`]({prefix}/{page}{'#' + anchor if anchor else ''})"
            # Not inside a link's text already: "[`TAV_X`](...)".
            line = re.sub(r"(?<!\[)`(TAV_\w+)`(?!\]\()", link, line)
        out.append(line)
    return "\n".join(out)


def check(tag_file, table):
    found = entries(tag_file)
    missing = [row.name for row in ExportTable.read_table(table) if row.name not in found]
    for name in missing:
        print(f"not in the reference: {name}")
    return 1 if missing else 0


def main():
    if sys.argv[1] == "--check":
        sys.exit(check(sys.argv[2], sys.argv[3]))
    tag_file, docs, out, reference = sys.argv[1:5]
    found = entries(tag_file)
    docs, out = pathlib.Path(docs), pathlib.Path(out)
    for page in sorted(docs.rglob("*")):
        target = out / page.relative_to(docs)
        if page.is_dir():
            continue
        target.parent.mkdir(parents=True, exist_ok=True)
        if page.suffix != ".md":
            target.write_bytes(page.read_bytes())
            continue
        depth = len(page.relative_to(docs).parts) - 1
        prefix = "/".join([".."] * depth + [reference]) if depth else reference
        target.write_text(link_page(page.read_text(encoding="utf-8"), found, prefix), encoding="utf-8")


main()
