#!/usr/bin/env python3
"""Doxygen's input filter for Include/: the headers keep plain C comments, which doxygen reads as documentation
once each comment opener becomes a documentation opener and the file's first comment names the file. Each export's
comment gains what the export table says of it: its parameters, how it reports a result and a null parameter, and
the thread that may call it; a record's version macro and an enumeration's value set are named from the header.
   docs-filter.py HEADER [EXPORT_TABLE]     (default table: Sdk/Exports/Exports.tsv beside this script's tree)"""
import pathlib
import re
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "Sdk" / "Exports"))
import ExportTable  # noqa: E402

header = pathlib.Path(sys.argv[1])
table = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else ExportTable.TABLE
text = header.read_text(encoding="utf-8")
NULL_LOG = "One or more parameters are null"


def read_exports():
    return {row.name: row for row in ExportTable.read_table(table)} if table.exists() else {}


def words(name):
    parts = re.findall(r"[A-Z]+(?![a-z])|[A-Z]?[a-z]+|\d+", name)
    return " ".join(p if p.isupper() and len(p) > 1 else p.lower() for p in parts)


def describe(kind, name, shape):
    if name == "Handle":
        if kind == "TAV_HPlatform":
            return "The platform (from TAV_Platform_Create); a null or released one is refused."
        return f"The {kind} handle; a null or released one is refused."
    if name == "Options":
        return "The call's options, read during the call only; ApiVersion first."
    if name == "ClientData":
        return "Handed back unchanged in the callback record's ClientData."
    if name in ("CompletionDelegate", "CompletionCallback") or (shape in "AHD" and name in ("Callback",
                                                                                          "CallbackFunction")):
        return "Called once with the outcome, on the game thread from TAV_Platform_Tick."
    if name in ("NotificationFn", "Notification"):
        return "Called for each notification (its record's type says on which thread) until the registration goes."
    if name in ("NotificationId", "InId"):
        return "The id the registration returned."
    if name == "InOutBufferLength":
        return "In: the buffer's size; out: the length written, or the length needed."
    if name.startswith("Out") and kind.endswith("**"):
        return f"Receives the {words(name[3:])}; the game frees it with the matching release function."
    if name.startswith("Out"):
        return f"Receives the {words(name[3:])}."
    return f"The {words(name)}."


def thread_of(comment):
    if re.search(r"any thread", comment, re.I) or re.search(r"All functions are safe on any thread", text):
        return "Any thread."
    return "The game thread (the one that calls TAV_Platform_Tick)."


def report(row):
    shape = row.shape
    names = [row.params[t - 1][1] for t in row.tested_list]
    log = f'"{row.name} - {NULL_LOG}" (Error)'
    if shape == "X" or not names:
        return {"A": "The callback's ResultCode: TAV_Success, or why the call failed.",
                "R": "TAV_Success, or a failure code named above."}.get(shape, "")
    null = " or ".join(names)
    if shape == "A":
        first, rest = names[0], " or ".join(names[1:])
        out = f"The callback's ResultCode: TAV_Success, or why the call failed. A null {first} logs {log} and " \
              "calls nothing"
        if rest:
            out += f"; a null {rest} logs it and calls the callback at once with TAV_InvalidParameters"
        return out + "."
    answer = {"H": "null", "D": "TAV_InvalidParameters", "R": "TAV_InvalidParameters",
              "N": "TAV_INVALID_NOTIFICATIONID"}.get(shape, "0")
    m = re.fullmatch(r"answers (\S+)", row.departure)
    if m:
        answer = m.group(1)
    if shape == "V":
        return f"A null {null} logs {log} and does nothing."
    lead = {"R": "TAV_Success, or a failure code named above", "D": "TAV_Success, or a failure code named above",
            "H": "The new request's handle", "N": "The registration's id"}.get(shape, "The value")
    return f"{lead}. A null {null} logs {log} and returns {answer}."


exports = read_exports()


def document_export(match):
    comment, indent, declaration, name = match.group(1), match.group(2), match.group(3), match.group(4)
    row = exports.get(name)
    if not row:
        return match.group(0)
    lines = [f" * @param {n} {describe(k, n, row.shape)}" for k, n in row.params]
    result = report(row)
    if result:
        lines.append(f" * @par Result\n *   {result}")
    lines.append(f" * @par Thread\n *   {thread_of(comment)}")
    body = comment[:-2].rstrip()
    return f"{body}\n" + "\n".join(lines) + f"\n */\n{indent}{declaration}"


# Section rulers ("/* ---- Packets ---- */") stay plain comments: they describe no declaration.
text = re.sub(r"\A/\* (\w+\.h): ", r"/** \\file \1\n * ", text)
text = re.sub(r"(?m)^(\s*)/\* (?!---)", r"\1/** ", text)
text = re.sub(r"(?ms)(/\*\*(?:(?!\*/).)*\*/)\n(\s*)(TAV_API\b[^;(]*?\b(TAV_\w+)\s*\()", document_export, text)
# A trailing comment on a macro line documents that macro.
text = re.sub(r"(?m)^(#define \w+.*?) /\* (.*\*/)$", r"\1 /**< \2", text)


def version_macro(match):
    name = match.group(1)
    key = name[:-len("_API_LATEST")].replace("_", "")
    record = next((r for r in re.findall(r"typedef struct (\w+)", text)
                   if re.sub(r"Options$", "", r).replace("_", "").upper() == key), None)
    what = f"{record}'s" if record else "its record's"
    return f"/** The version this header declares: the value for {what} ApiVersion. */\n{match.group(0)}"


# A version macro with no comment of its own (a comment line right above it documents it).
lines = text.split("\n")
original = list(lines)
for i, line in enumerate(original):
    match = re.match(r"#define (\w+_API_LATEST) \d+$", line)
    if match and not (i and re.match(r"\s*(/\*|\*)", original[i - 1])):
        lines[i] = version_macro(match)
text = "\n".join(lines)
# An enumeration that carries its typedef's values.
text = re.sub(r"(?m)^(typedef \w+ (\w+);\n)(enum \2_Values\b)", r"\1/** The values of \2. */\n\3", text)
sys.stdout.write(text)
