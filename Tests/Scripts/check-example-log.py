#!/usr/bin/env python3
"""Checks the library's lines of a documentation example's run, as its log callback writes them ("sdk [Category]
Level: text", one a line): a healthy run logs no Error (nor Fatal) and no Warning but those that the healthy-run
section of docs/logging.md names in double quotes, where "..." stands for any text.
  check-example-log.py <docs/logging.md> <the run's stderr>"""
import re
import sys

SECTION = "## What a healthy run still logs"
LINE = re.compile(r"^sdk \[(\w+)\] (\d+): (.*)$")


def healthy_patterns(page):
    """The quoted texts of the page's healthy-run section, each a whole-line pattern."""
    with open(page, encoding="utf-8") as handle:
        text = handle.read()
    start = text.index(SECTION)
    end = text.find("\n## ", start + len(SECTION))
    section = text[start:end if end >= 0 else len(text)]
    # A quote of an ellipsis alone would let every line through.
    return [re.compile(".*".join(re.escape(part) for part in quoted.split("...")))
            for quoted in re.findall(r'"([^"\n]+)"', section) if quoted.replace("...", "").strip()]


def main():
    patterns = healthy_patterns(sys.argv[1])
    failures = []
    with open(sys.argv[2], encoding="utf-8", errors="replace") as handle:
        for line in handle:
            match = LINE.match(line.rstrip("\n"))
            if not match:
                continue
            category, level, text = match.group(1), int(match.group(2)), match.group(3)
            if level <= 200:
                failures.append("an Error in a healthy run: [%s] %s" % (category, text))
            elif level == 300 and not any(pattern.fullmatch(text) for pattern in patterns):
                failures.append("a Warning the healthy-run table does not list: [%s] %s" % (category, text))
    for failure in failures:
        print("check-example-log: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
