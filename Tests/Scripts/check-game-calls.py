#!/usr/bin/env python3
"""Fails when the library could call a function of the game's other than through the game-call gate.

A function of the game's reaches the library in one of two ways: as a parameter of an export, or in a field of a
record of the public headers. TGameFunction (Core/Platform/GameCalls.h) holds one and calls it only while the gate is
open, and it never hands the pointer back. So every game function passes the gate when each one is wrapped where it
enters:
  1. a function-pointer type of the public headers is named only as TGameFunction<Type>, but in the parameter list
     of an export (whose definition must keep the declared type);
  2. such a parameter of an export is used only as TGameFunction(Name) or tested against null (a hand-written
     export's generated entry hands it on unchanged to the export's body, TavHandWritten::<name>, which is an
     export's definition here too, and a declaration of the body names the type in its parameter list);
  3. a field of such a type in a public record is read only as TGameFunction(Record.Field), tested against null
     (!Record.Field, Record.Field == nullptr) or copied whole into the same field of another record
     (Copy.Field = Options->Field;). Reaching through the name (Hooks.BeginScope.load()) is a member of the
     library's own, never a plain pointer.
The log callback and the memory functions are the game's functions the library calls without the gate
(ExportTable.UNGATED_FUNCTION_TYPES): their types and fields are left alone. Comments and string literals are not
read. Usage: check-game-calls.py <source root> [generated wrappers] [file...] (the files instead of the library's
folders)
"""
import os
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "Sdk" / "Exports"))
import ExportTable  # noqa: E402

COMMENT_OR_TEXT = re.compile(r'//[^\n]*|/\*.*?\*/|(?:\bu8|\bu|\bU|\bL)?"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])\'', re.S)
FIELD = re.compile(r"\b(TAV\w+)\s+(\w+)\s*;")
EXPORT_HEAD = re.compile(r"\b(TAV_\w+)\s*\(")
# Where a function is taken into a TGameFunction: TGameFunction(...), or a declaration TGameFunction Name(...).
WRAPPED = re.compile(r"TGameFunction\s*(?:<[^<>;{}]*(?:<[^<>;{}]*>[^<>;{}]*)*>\s*)?(?:\w+\s*)?\(\s*$")
# The expression a field is read from: names, calls and subscripts joined by "." and "->".
RECORD = re.compile(r"(?:[\w\]\)]+\s*(?:\.|->)\s*)*[\w\]\)]+\s*$")


def blank(match):
    return re.sub(r"[^\n]", " ", match.group(0))


def public_names(include):
    """The gated function-pointer types, and the names of the public records' fields of those types."""
    types = set(ExportTable.function_types([include])) - ExportTable.UNGATED_FUNCTION_TYPES
    fields = set()
    for _, text in ExportTable.header_texts([include]):
        for match in FIELD.finditer(text):
            if match.group(1) in types:
                fields.add(match.group(2))
    return types, fields


def closing(text, at):
    """The index just past the bracket that closes the one at `at` ("(" or "{")."""
    opening, close = text[at], {"(": ")", "{": "}"}[text[at]]
    depth = 0
    for index in range(at, len(text)):
        if text[index] == opening:
            depth += 1
        elif text[index] == close:
            depth -= 1
            if depth == 0:
                return index + 1
    return len(text)


def export_definitions(text, exports):
    """(parameter list span, body span, name) of every export defined or declared in the text (a declaration's body
    is empty)."""
    found = []
    for match in EXPORT_HEAD.finditer(text):
        if match.group(1) not in exports:
            continue
        open_at = match.end() - 1
        end = closing(text, open_at)
        rest = text[end:]
        body = re.match(r"\s*\{", rest)
        if body:
            body_at = end + body.end() - 1
            found.append(((open_at, end), (body_at, closing(text, body_at)), match.group(1)))
        elif re.match(r"\s*;", rest):
            found.append(((open_at, end), (end, end), match.group(1)))
    return found


def line_of(text, index):
    return text.count("\n", 0, index) + 1


def problems_of(text, rel, types, fields, exports):
    text = COMMENT_OR_TEXT.sub(blank, text)
    found = []
    definitions = export_definitions(text, exports)
    type_pattern = re.compile(r"\b(" + "|".join(sorted(types)) + r")\b")
    for match in type_pattern.finditer(text):
        if re.search(r"TGameFunction\s*<\s*$", text[: match.start()]):
            continue
        span = next((d for d in definitions if d[0][0] < match.start() < d[0][1]), None)
        if span is None:
            found.append(f"{rel}:{line_of(text, match.start())}: {match.group(1)} outside TGameFunction<>: the "
                         "game's function is called only through the game-call gate")
            continue
        # The export's parameter of that type is wrapped wherever its body uses it.
        name = re.match(r"\s*(?:const\s+)?(\w+)", text[match.end():])
        if not name:
            continue
        (_, _), (body_start, body_end), export = span
        for use in re.finditer(r"\b" + name.group(1) + r"\b", text[body_start:body_end]):
            at = body_start + use.start()
            before = text[:at]
            after = text[at + len(name.group(1)):]
            if WRAPPED.search(before) and re.match(r"\s*\)", after):
                continue
            if re.search(r"\bTavHandWritten::" + export + r"\s*\([^;{}]*$", before):
                continue  # handed on unchanged to the export's body
            if re.search(r"!\s*$", before) or re.match(r"\s*(?:==|!=)\s*nullptr\b", after):
                continue
            found.append(f"{rel}:{line_of(text, at)}: the export's {name.group(1)} used unwrapped: hand it on as "
                         f"TGameFunction({name.group(1)})")
    field_pattern = re.compile(r"(?:\.|->)\s*(" + "|".join(sorted(fields)) + r")\b")
    for match in field_pattern.finditer(text):
        before = text[: match.start()]
        after = text[match.end():]
        record = RECORD.search(before)
        head = before[: record.start()] if record else before
        if re.match(r"\s*(?:\.|->)", after):
            continue  # a member reached through the name: the library's own object
        if WRAPPED.search(head) and re.match(r"\s*\)", after):
            continue
        if re.match(r"\s*(?:==|!=)\s*nullptr\b", after) or re.search(r"!\s*$", head):
            continue
        statement = re.match(r"\s*=\s*(?:[\w\]\)]+\s*(?:\.|->)\s*)+" + match.group(1) + r"\s*;", after)
        if statement:
            continue  # copied whole into the same field of another record, read there in turn
        if re.search(r"(?:\.|->)\s*" + match.group(1) + r"\s*=\s*$", head):
            continue  # the source of such a copy
        if re.match(r"\s*=(?!=)", after):
            continue  # written, not read
        found.append(f"{rel}:{line_of(text, match.start())}: the game's {match.group(1)} read unwrapped: take it as "
                     f"TGameFunction(...{match.group(1)})")
    return found


def main():
    root = pathlib.Path(sys.argv[1])
    rest = sys.argv[2:]
    wrappers = [rest.pop(0)] if rest and rest[0].endswith("ExportWrappers.cpp") else []
    types, fields = public_names(root / "Include")
    exports = {row.name for row in ExportTable.read_table(root / "Sdk" / "Exports" / "Exports.tsv",
                                                          [root / "Include"])}
    paths = rest
    if not paths:
        for top in ("Core", "Net", "Audio", "LibRtc", "Sdk"):
            for directory, subdirectories, files in os.walk(root / top):
                subdirectories.sort()
                paths += [os.path.join(directory, name) for name in sorted(files)
                          if name.endswith((".h", ".hpp", ".c", ".cc", ".cpp", ".inl"))]
    problems = []
    for path in paths + wrappers:
        rel = os.path.relpath(path, root) if path not in wrappers else path
        problems += problems_of(pathlib.Path(path).read_text(encoding="utf-8", errors="replace"), rel, types, fields,
                                exports)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
