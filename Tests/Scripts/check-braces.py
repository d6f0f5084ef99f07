#!/usr/bin/env python3
"""Checks the one brace rule for the bodies of if, else, for and while:

  - a body of one plain statement has no braces;
  - a body of several statements, or of one if, for, while, do, switch or try, has braces, and then so has every
    body of its if/else chain.

A braced body is left as it is when removing its braces would drop or move something: a comment or preprocessor
line inside, a brace that shares its line, or a macro call (its expansion may be more than one statement). Names each
body that breaks the rule by file and line and prints the counts.

  check-braces.py [--fix] [file...]   the given files instead of every tracked C and C++ file

With --fix it adds and removes the braces the rule asks for, then runs clang-format on the files it changed. It reads
the formatted tree: comments, literals and preprocessor lines are skipped, and a file whose brackets do not pair up
(a block split across #if branches) is named and left alone.
"""
import argparse
import bisect
import os
import re
import subprocess
import sys
from concurrent.futures import ProcessPoolExecutor

TOKEN = re.compile(
    r"""
    (?P<space>\s+)
  | (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^ ()\\\t\n]{0,16})\(.*?\)(?P=delim)")
  | (?P<text>(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*"|(?:u8|u|U|L)?'(?:\\.|[^'\\\n])*')
  | (?P<number>\.?\d(?:[eEpP][+-]|[\w.'])*)
  | (?P<word>[A-Za-z_]\w*)
  | (?P<punct>.)
    """,
    re.VERBOSE | re.DOTALL,
)
DIRECTIVE_TAIL = re.compile(r"(?:\\\n|[^\n])*")
MACRO = re.compile(r"[A-Z][A-Z0-9_]*\Z")
OPENERS = {"(": ")", "[": "]", "{": "}"}
CLOSERS = {")", "]", "}"}
COMPOUND = {"if", "for", "while", "do", "switch", "try"}


class Unpaired(Exception):
    pass


def tokenize(source):
    """The code tokens as (text, start, end) and the starts of comments and preprocessor lines."""
    tokens = []
    asides = []
    pos = 0
    size = len(source)
    while pos < size:
        match = TOKEN.match(source, pos)
        kind = match.lastgroup
        text = match.group()
        if kind == "punct" and text == "#" and source[source.rfind("\n", 0, pos) + 1 : pos].strip() == "":
            asides.append(pos)
            pos = DIRECTIVE_TAIL.match(source, pos).end()
            continue
        if kind == "comment":
            asides.append(pos)
        elif kind != "space":
            tokens.append((text if kind in ("word", "punct") else "\0", match.start(), match.end()))
        pos = match.end()
    return tokens, asides


class Reader:
    def __init__(self, tokens):
        self.texts = [token[0] for token in tokens]
        self.partner = self.pair_brackets()

    def pair_brackets(self):
        partner = {}
        stack = []
        for index, text in enumerate(self.texts):
            if text in OPENERS:
                stack.append(index)
            elif text in CLOSERS:
                if not stack or OPENERS[self.texts[stack[-1]]] != text:
                    raise Unpaired(index)
                partner[stack.pop()] = index
        if stack:
            raise Unpaired(stack[-1])
        return partner

    def text(self, index):
        return self.texts[index] if index < len(self.texts) else ""

    def after_parens(self, index):
        """The index after the parenthesised group at index, or None when there is none."""
        if self.text(index) != "(":
            return None
        return self.partner[index] + 1

    def condition_end(self, index):
        """For the if, for or while at index: the index after its condition, or None."""
        if self.texts[index] == "if" and self.text(index + 1) == "constexpr":
            index += 1
        return self.after_parens(index + 1)

    def statement_end(self, index):
        """The index of the last token of the statement that starts at index."""
        head = self.text(index)
        if head == "{":
            return self.partner[index]
        if head in ("if", "for", "while", "switch"):
            body = self.condition_end(index)
            if body is None:
                return self.simple_end(index)
            end = self.statement_end(body)
            if head == "if" and self.text(end + 1) == "else":
                end = self.statement_end(end + 2)
            return end
        if head == "do":
            end = self.statement_end(index + 1)
            if self.text(end + 1) == "while":
                after = self.after_parens(end + 2)
                if after is not None and self.text(after) == ";":
                    return after
            return end
        if head == "try":
            end = self.statement_end(index + 1)
            while self.text(end + 1) == "catch":
                after = self.after_parens(end + 2)
                if after is None:
                    break
                end = self.statement_end(after)
            return end
        return self.simple_end(index)

    def simple_end(self, index):
        """The index of the semicolon that ends a plain statement (brackets skipped whole)."""
        while index < len(self.texts):
            text = self.texts[index]
            if text == ";":
                return index
            if text in OPENERS:
                index = self.partner[index]
            elif text in CLOSERS:
                return index - 1
            index += 1
        return len(self.texts) - 1

    def statements_in_block(self, open_index):
        count = 0
        index = open_index + 1
        close = self.partner[open_index]
        while index < close:
            index = self.statement_end(index) + 1
            count += 1
        return count

    def body(self, keyword, start):
        """(keyword index, body start, body end, braced) of the body at start."""
        if self.texts[start] == "{":
            return keyword, start, self.partner[start], True
        return keyword, start, self.statement_end(start), False

    def chains(self):
        """Each if/else chain and each loop as the list of its bodies."""
        for index, text in enumerate(self.texts):
            if text in ("for", "while"):
                start = self.condition_end(index)
                # A do-while's condition has no body.
                if start is not None and start < len(self.texts) and self.texts[start] != ";":
                    yield [self.body(index, start)]
            elif text == "if" and (index == 0 or self.texts[index - 1] != "else"):
                chain = []
                keyword = index
                while True:
                    start = self.condition_end(keyword)
                    if start is None or start >= len(self.texts):
                        break
                    chain.append(self.body(keyword, start))
                    end = chain[-1][2]
                    if self.text(end + 1) != "else":
                        break
                    if self.text(end + 2) == "if":
                        keyword = end + 2
                        continue
                    if end + 2 < len(self.texts):
                        chain.append(self.body(end + 1, end + 2))
                    break
                if chain:
                    yield chain


class FileCheck:
    def __init__(self, path, source, tokens, asides, reader):
        self.path = path
        self.source = source
        self.tokens = tokens
        self.asides = asides
        self.reader = reader

    def has_aside(self, begin, end):
        at = bisect.bisect_left(self.asides, begin)
        return at < len(self.asides) and self.asides[at] < end

    def alone_on_line(self, index):
        _, start, end = self.tokens[index]
        line_start = self.source.rfind("\n", 0, start) + 1
        line_end = self.source.find("\n", end)
        line_end = len(self.source) if line_end < 0 else line_end
        return self.source[line_start:start].strip() == "" and self.source[end:line_end].strip() == ""

    def kind(self, body):
        """'needs' (braces required), 'plain' (one plain statement) or 'either' (braces left as they are)."""
        _, start, end, braced = body
        texts = self.reader.texts
        first = start + 1 if braced else start
        if braced:
            if self.reader.statements_in_block(start) != 1:
                return "needs"
            if texts[first] in COMPOUND:
                return "needs"
            if self.has_aside(self.tokens[start][2], self.tokens[end][1]):
                return "needs"
        elif texts[first] in COMPOUND:
            return "needs"
        if MACRO.match(texts[first]) and self.reader.text(first + 1) in ("(", ";"):
            return "either"
        if braced and not (self.alone_on_line(start) and self.alone_on_line(end)):
            return "either"
        return "plain"

    def line(self, index):
        return self.source.count("\n", 0, self.tokens[index][1]) + 1

    def review(self):
        """(counts, findings, edits) of the whole file."""
        counts = {"braced": 0, "braced one": 0, "unbraced": 0}
        findings = []
        edits = []
        for chain in self.reader.chains():
            kinds = [self.kind(body) for body in chain]
            needs = "needs" in kinds
            for body, kind in zip(chain, kinds):
                keyword, start, end, braced = body
                if braced:
                    counts["braced"] += 1
                    if self.reader.statements_in_block(start) == 1:
                        counts["braced one"] += 1
                else:
                    counts["unbraced"] += 1
                word = self.tokens[keyword][0]
                if not braced and (needs or kind == "needs"):
                    findings.append(f"{self.path}:{self.line(keyword)}: the body of '{word}' needs braces")
                    edits += self.brace(start, end)
                elif braced and kind == "plain" and not needs:
                    findings.append(f"{self.path}:{self.line(keyword)}: the body of '{word}' needs no braces")
                    edits += [self.line_removal(start), self.line_removal(end)]
        return counts, findings, edits

    def brace(self, start, end):
        # Closing braces at one place: the inner body (the later start) closes first.
        return [
            (self.tokens[start - 1][2], 0, 0, 0, " {"),
            (self.closing_offset(self.tokens[end][2]), 0, 1, -self.tokens[start][1], "\n}"),
        ]

    def closing_offset(self, end):
        """Where a closing brace goes: the end of the line when only a line comment follows the statement there."""
        line_end = self.source.find("\n", end)
        if line_end < 0:
            line_end = len(self.source)
        rest = self.source[end:line_end].strip()
        return line_end if rest == "" or rest.startswith("//") else end

    def line_removal(self, index):
        _, start, _ = self.tokens[index]
        line_start = self.source.rfind("\n", 0, start) + 1
        line_end = self.source.find("\n", start)
        line_end = len(self.source) if line_end < 0 else line_end + 1
        return (line_start, line_end - line_start, 0, 0, "")


def apply(source, edits):
    """The source with each (offset, length removed, order, order, text) edit made."""
    edits.sort()
    pieces = []
    last = 0
    for offset, removed, _, _, text in edits:
        if offset < last:
            # A closing brace that belongs where a removed brace line was goes at the start of the next line.
            offset = last
            text = text[1:] + "\n" if text.startswith("\n") else text
        pieces.append(source[last:offset])
        pieces.append(text)
        last = offset + removed
    pieces.append(source[last:])
    return "".join(pieces)


def check_file(path, fix):
    """(path, counts, findings, error, changed)."""
    with open(path, encoding="utf-8", errors="surrogateescape") as handle:
        source = handle.read()
    tokens, asides = tokenize(source)
    try:
        reader = Reader(tokens)
    except Unpaired as error:
        line = source.count("\n", 0, tokens[error.args[0]][1]) + 1
        return path, {}, [], f"{path}:{line}: brackets do not pair up; not checked", False
    counts, findings, edits = FileCheck(path, source, tokens, asides, reader).review()
    if fix and edits:
        with open(path, "w", encoding="utf-8", errors="surrogateescape") as handle:
            handle.write(apply(source, edits))
    return path, counts, findings, None, bool(fix and edits)


def main():
    parser = argparse.ArgumentParser(description="The one brace rule for the bodies of if, else, for and while.")
    parser.add_argument("--fix", action="store_true", help="add and remove braces, then clang-format those files")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    files = [os.path.relpath(os.path.abspath(path), root) for path in args.files]
    os.chdir(root)
    if not files:
        listed = subprocess.run(
            ["git", "ls-files", "--", "*.c", "*.cc", "*.cpp", "*.h", "*.hpp", "*.inl"],
            check=True,
            capture_output=True,
            text=True,
        )
        files = listed.stdout.split()
    if not files:
        print("check-braces: no files to check", file=sys.stderr)
        return 1
    totals = {"braced": 0, "braced one": 0, "unbraced": 0}
    breaks = 0
    errors = []
    changed = []
    with ProcessPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
        for path, counts, findings, error, file_changed in pool.map(
            check_file, files, [args.fix] * len(files), chunksize=16
        ):
            for key, value in counts.items():
                totals[key] += value
            breaks += len(findings)
            if error:
                errors.append(error)
            if not args.fix:
                for finding in findings:
                    print(finding)
            if file_changed:
                changed.append(path)
    for error in errors:
        print(f"check-braces: {error}")
    print(
        f"check-braces: {totals['braced'] + totals['unbraced']} bodies of if/else/for/while in {len(files)} files: "
        f"{totals['braced']} braced ({totals['braced one']} of them one statement), {totals['unbraced']} not; "
        f"{breaks} break the rule"
    )
    if args.fix and changed:
        subprocess.run(["clang-format", "--style=file", "-i", *changed], check=True)
        print(f"check-braces: fixed {breaks} bodies in {len(changed)} files and clang-formatted them")
        return 1 if errors else 0
    if breaks:
        print("check-braces: fix with Tests/Scripts/check-braces.py --fix")
    return 1 if breaks or errors else 0


if __name__ == "__main__":
    sys.exit(main())
