#!/usr/bin/env python3
"""Checks docs/ against Include/: every Copy export of the public headers is listed in the integration guide's
memory table beside a Release that the headers declare, and every Markdown link inside docs/ and README.md leads to
a file that exists.

  check_docs.py <source dir>
"""
import pathlib
import re
import sys


def declarations(include):
    text = "\n".join(p.read_text(encoding="utf-8") for p in sorted(include.glob("*.h")))
    return set(re.findall(r"TAV_API\b[^;(]*?\b(TAV_\w+)\s*\(", text))


def main():
    root = pathlib.Path(sys.argv[1])
    declared = declarations(root / "Include")
    faults = []
    guide = (root / "docs" / "integration.md").read_text(encoding="utf-8")
    rows = dict(re.findall(r"^\| `(TAV_\w+)` \| `(TAV_\w+|-)` \|", guide, re.M))
    for name in sorted(n for n in declared if re.match(r"TAV_\w+_Copy\w*$", n)):
        if name not in rows:
            faults.append(f"docs/integration.md: {name} is not in the memory table")
        elif rows[name] != "-" and rows[name] not in declared:
            faults.append(f"docs/integration.md: {name} is released by {rows[name]}, which no header declares")
    for name in rows:
        if name not in declared:
            faults.append(f"docs/integration.md: the memory table names {name}, which no header declares")
    pages = [root / "README.md"] + sorted((root / "docs").rglob("*.md"))
    for page in pages:
        for target in re.findall(r"\]\(([^)#]+)(?:#[^)]*)?\)", page.read_text(encoding="utf-8")):
            if "://" not in target and not (page.parent / target).exists():
                faults.append(f"{page.relative_to(root)}: link to {target}, which does not exist")
    for fault in faults:
        print(fault)
    if faults:
        sys.exit(1)
    print(f"docs match Include/ ({len(rows)} copies, {len(pages)} pages)")


if __name__ == "__main__":
    main()
