#!/usr/bin/env python3
"""Makes the exported C interface from Exports.tsv and the public headers' declarations (run by the build; see the
table's head for its columns, ExportTable.py for how it is read).

From the rows it writes into --out:
  ExportWrappers.cpp      every export's entry, which opens the game's call (FGameCallScope,
                          Sdk/Platform/LibraryLifecycle.h: a first call on the process's first thread files the
                          game-call gate's close as main returns, and the call is counted while it runs so that the
                          process's exit waits for it). A wrapper then tests the null parameters in the row's order,
                          reports and gives the shape's answer, else forwards to the family's interface with the
                          arguments unchanged, but a function of the game's, which goes on held by TGameFunction
                          (Core/Platform/GameCalls.h); once the exit has begun it answers as for a released handle.
                          A hand-written export's entry calls its body, TavHandWritten::<name>, defined by hand with
                          the header's prototype (a body that is missing or differs fails the link).
  tavsdk.map              the linker's version script: exactly the table's names and the library's exit (see
                          Core/Platform/GameCalls.cpp), nothing else
  ExportAliases.rsp       linker options exporting each alias at its target's address
  ExportPrototypes.c      C99: every export taken as a pointer of its declared type, so a declaration the
                          library does not define as a C function fails to link
  ExportNullPathCases.inc one null-parameter case for each tested parameter of each wrapper
  ExportBadHandleCases.inc one case for each wrapper, called with a handle that is not a live one of its family
  ExportNames.txt         the exported names, sorted
With --family-table it writes the families' bindings to --family-header (see Families.tsv). --wrappers-only writes
only the wrappers and the cases (for a table of test shapes, whose bindings --bindings names); --linkage plain makes
the wrappers ordinary extern "C" functions instead of exports; --families prints the families of the wrappers.

Every wrapper looks its handle up in the live-handle table of its family (Core/Containers/HandleTable.h) before any
test: the family's binding names the object class behind the handle (TavExports::<Family>Object) and the view the
wrapper calls (TavExports::<Family>Interface(object)). A handle that is not a live one of its family (released,
foreign, another family's) is answered as a null handle.
"""
import argparse
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from ExportTable import UNGATED_FUNCTION_TYPES, function_types, read_table  # noqa: E402

REPORT = " - One or more parameters are null"
# What the library exports besides the table: its exit, which a program linking it calls before the C runtime's.
PROCESS_EXPORTS = ["exit"]
# The game's function types the wrappers hand on through the gate; main fills it from the headers.
GATED = set()


def is_gated(kind):
    return kind.removeprefix("const ").strip() in GATED


def argument(kind, name):
    """A parameter as the wrapper hands it on: a function of the game's held by TGameFunction from here on."""
    return f"TGameFunction({name})" if is_gated(kind) else name


def view_type(kind):
    return f"TGameFunction<{kind.removeprefix('const ').strip()}>" if is_gated(kind) else kind


def wrapper(row, linkage):
    names = [n for _, n in row.params]
    arguments = [argument(t, n) for t, n in row.params]
    params = ", ".join(f"{t} {n}" for t, n in row.params) or "void"
    head = "TAV_API" if linkage == "export" else 'extern "C"'
    message = f'u"{row.name}{REPORT}"'
    out = [f"{head} {row.returns} {row.name}({params})", "{"]
    tests = ["!Live" if t == 1 else f"!{names[t - 1]}" for t in row.tested_list]
    forward = f"TavExports::{row.family}Interface(*Live).{row.operation}({', '.join(arguments[1:])})"
    out.append("    const FGameCallScope Call;")
    out.append(f"    auto* const Live = Call.IsRefused() ? nullptr : ::FindLiveHandle<TavExports::{row.family}Object>"
               f"({names[0]});")
    if row.shape == "A":
        handle_tests = " || ".join(tests[1:]) or "false"
        out += [f"    static_assert(offsetof({row.record}, ResultCode) == 0);",
                f"    static_assert(offsetof({row.record}, ClientData) == {int(row.client) - 1} * sizeof(void*));",
                f"    if ({tests[0]}) [[unlikely]]", "    {",
                f"        TavExports::ReportNullParameters({message});", "        return;", "    }",
                f"    if ({handle_tests}) [[unlikely]]", "    {",
                f"        TavExports::ReportNullParameters({message});",
                f"        TavExports::CompleteWithInvalidParameters<{row.record}>({arguments[3]}, {names[2]});",
                "        return;", "    }",
                f"    {forward};"]
    else:
        answer = "" if row.shape == "V" else " " + row.null_answer()
        out += [f"    if ({' || '.join(tests)}) [[unlikely]]", "    {",
                f"        TavExports::ReportNullParameters({message});", f"        return{answer};", "    }",
                f"    {'' if row.shape == 'V' else 'return '}{forward};"]
    out.append("}")
    return "\n".join(out)


FAMILY_COLUMNS = ["family", "object", "header"]
# The account ids a view hands over as the object's own id type, and back as the C handle (its Handle field).
ID_TYPES = {"TAV_VellAccountId": "FVellAccountId", "TAV_ProductUserId": "FProductUserId"}


def read_families(path, rows):
    """The family table's lines as {family: (object class, read-only, header)}, one for each wrapper family."""
    families = {}
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if not line or line.startswith("#"):
            continue
        cells = line.split("\t")
        if cells == FAMILY_COLUMNS:
            continue
        if len(cells) != len(FAMILY_COLUMNS) or cells[0] in families:
            sys.exit(f"{path}:{number}: expected one line of {len(FAMILY_COLUMNS)} cells per family")
        object_class = cells[1].removeprefix("const ")
        families[cells[0]] = (object_class, object_class != cells[1], cells[2])
    wanted = families_of(rows)
    if sorted(wanted) != sorted(families):
        missing, extra = set(wanted) - set(families), set(families) - set(wanted)
        sys.exit(f"{path}: the families must be those with wrappers; missing {sorted(missing)}, extra {sorted(extra)}")
    return {family: families[family] for family in wanted}


def needs_view(members):
    """A family's wrappers need a view of their own when a row names another member or an account id crosses."""
    return any(r.member or r.returns in ID_TYPES or any(t in ID_TYPES for t, _ in r.params[1:]) for r in members)


def view_member(row):
    """One member of a view: the export's operation, forwarding to the object's member with the ids converted."""
    args = [f"{ID_TYPES[t]}{{{n}}}" if t in ID_TYPES else n for t, n in row.params[1:]]
    call = f"Object.{row.member or row.operation}({', '.join(args)})"
    if row.returns == "void":
        body = f"{call};"
    elif row.returns in ID_TYPES:
        body = f"return {call}.Handle;"
    elif row.returns.startswith("TAV_H") and not row.returns.endswith("*"):
        body = f"return reinterpret_cast<{row.returns}>({call});"
    else:
        body = f"return {call};"
    params = ", ".join(f"{view_type(t)} {n}" for t, n in row.params[1:])
    return [f"    {row.returns} {row.operation}({params})", "    {", f"        {body}", "    }"]


def families_file(rows, families, source):
    out = [f"/// \\file Generated by GenerateExports.py from {source} and Families.tsv; edit the tables, not this file.",
           "/// For each wrapper family F: TavExports::FObject, the class whose live handles F's handles are, and",
           "/// TavExports::FInterface(object), what F's wrappers call their operations on.",
           "#pragma once", "", '#include "Core/Platform/GameCalls.h"', '#include "Sdk/Platform/ObjectHandle.h"',
           '#include "Sdk/Platform/SdkComponent.h"']
    out += [f'#include "{header}"' for header in sorted({h for _, _, h in families.values()})]
    out += ['#include "tav_sdk.h"', "", "namespace TavExports", "{"]
    out += [f"using {family}Object = {object_class};" for family, (object_class, _, _) in families.items()]
    for family, (object_class, read_only, _) in families.items():
        held = f"{'const ' if read_only else ''}{object_class}&"
        members = [r for r in rows if r.family == family and r.shape != "X"]
        out.append("")
        if not needs_view(members):
            out += [f"inline {held} {family}Interface({family}Object& Object)", "{", "    return Object;", "}"]
            continue
        operations = [r.operation for r in members]
        if len(set(operations)) != len(operations):
            sys.exit(f"{source}: family {family} needs a view, but names an operation twice")
        view = f"F{family}Interface"
        out += [f"class {view}", "{", "public:", f"    explicit {view}({held} InObject) : Object(InObject) {{}}"]
        for row in members:
            out += view_member(row)
        out += ["", "private:", f"    {held} Object;", "};",
                f"inline {view} {family}Interface({family}Object& Object)", "{", f"    return {view}(Object);", "}"]
    out += ["} // namespace TavExports", ""]
    return "\n".join(out)


def hand_written_entry(row, linkage):
    """A hand-written export: its body's declaration, and the entry that opens the call and calls the body."""
    params = ", ".join(f"{t} {n}" for t, n in row.params) or "void"
    head = "TAV_API" if linkage == "export" else 'extern "C"'
    call = f"TavHandWritten::{row.name}({', '.join(n for _, n in row.params)})"
    return "\n".join([f"namespace TavHandWritten", "{", f"{row.returns} {row.name}({params});",
                      "} // namespace TavHandWritten", f"{head} {row.returns} {row.name}({params})", "{",
                      "    const FGameCallScope Call;", f"    {'' if row.returns == 'void' else 'return '}{call};", "}"])


def wrappers_file(rows, bindings, linkage, source):
    out = [f"// Generated by GenerateExports.py from {source}; edit the table, not this file.",
           "#include <cstddef>", "", f'#include "{bindings}"', '#include "Sdk/Exports/ExportSupport.h"',
           '#include "Core/Containers/HandleTable.h"', '#include "Core/Platform/GameCalls.h"',
           '#include "Sdk/Platform/LibraryLifecycle.h"', ""]
    for row in rows:
        if row.shape != "X":
            out += [wrapper(row, linkage), ""]
        elif not row.alias:
            out += [hand_written_entry(row, linkage), ""]
    return "\n".join(out)


def case_body(row, replaced, replacement, immediate_calls):
    """A case's body: the export called with parameter `replaced` given as `replacement` (a function of the
    parameter's type) and every other parameter usable, answering whether the export gave its shape's null answer
    (shape A: `immediate_calls` completions)."""
    args = []
    for index, (_, name) in enumerate(row.params, 1):
        kind = f"decltype(::TavNullPath::ParamTypeOf<{index - 1}>(&{row.name}))"
        if index == replaced:
            args.append(replacement(kind))
        elif row.shape == "A" and index == 4:
            args.append(f"&::TavNullPath::TImmediate<{row.record}>::Callback")
        elif row.shape in "AHD" and index == 3:
            args.append("static_cast<void*>(C.ClientData)")
        else:
            args.append(f"C.Usable<{kind}>()")
    call = f"{row.name}({', '.join(args)})"
    if row.shape == "A":
        return (f"::TavNullPath::TImmediate<{row.record}>::Reset(); {call}; "
                f"return ::TavNullPath::TImmediate<{row.record}>::Check(C, {immediate_calls}, {row.client});")
    if row.shape == "V":
        return f"{call}; return true;"
    answer = row.null_answer()
    return f"return ::TavNullPath::IsZero({call});" if answer == "{}" else f"return {call} == {answer};"


def null_case(row, tested):
    """One case: the export called with parameter `tested` null and every other parameter usable."""
    body = case_body(row, tested, lambda kind: f"{kind}{{}}", 0 if tested == 4 else 1)
    return f'    {{"{row.name}", {tested}, [](::TavNullPath::FContext& C) {{ (void)C; {body} }}}},'


def bad_handle_case(row):
    """The export called with Bad as its handle and every other parameter usable: the null-handle answer."""
    body = case_body(row, 1, lambda kind: f"reinterpret_cast<{kind}>(Bad)", 1)
    return f'    {{"{row.name}", "{row.family}", [](::TavNullPath::FContext& C, void* Bad) {{ (void)C; {body} }}}},'


def bad_handle_file(rows, source):
    out = [f"// Generated by GenerateExports.py from {source}: {{export, family, run}} for each wrapper; run calls",
           "// the export with the given handle and answers whether it gave the null-handle answer."]
    out += [bad_handle_case(row) for row in rows if row.shape != "X"]
    return "\n".join(out) + "\n"


def families_of(rows):
    seen = []
    for row in rows:
        if row.shape != "X" and row.family not in seen:
            seen.append(row.family)
    return seen


def cases_file(rows, source):
    out = [f"// Generated by GenerateExports.py from {source}: {{export, null parameter, run}} for each tested",
           "// parameter of each wrapper; run answers whether the export gave its shape's answer."]
    for row in rows:
        if row.shape != "X":
            out += [null_case(row, t) for t in row.tested_list]
    return "\n".join(out) + "\n"


def exported_names(rows):
    return sorted([r.name for r in rows] + PROCESS_EXPORTS)


def version_script(rows):
    names = exported_names(rows)
    return ("/* Generated by GenerateExports.py: exactly the rows of Exports.tsv and the library's exit leave the "
            "library. */\n{\n"
            "  global:\n" + "".join(f"    {n};\n" for n in names) + "  local:\n    *;\n};\n")


def prototypes_file(rows):
    out = ["/* Generated by GenerateExports.py: each export redeclared as the public headers declare it and taken",
           " * as a pointer of that type; a declaration that the library does not define as a C function fails here. */",
           '#include "tav_sdk.h"', ""]
    for row in rows:
        params = ", ".join(f"{t} {n}" for t, n in row.params) or "void"
        out.append(f"TAV_API {row.returns} {row.name}({params});")
        out.append(f"{row.returns} (*const TavCheck_{row.name})({params}) = &{row.name};")
    out += ["", "int main(void)", "{", f"    return TavCheck_{rows[0].name} ? 0 : 1;", "}", ""]
    return "\n".join(out)


def write_if_changed(path, text):
    # Always touched, so the build sees its outputs newer than the table.
    if not path.exists() or path.read_text() != text:
        path.write_text(text)
    else:
        path.touch()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--table", required=True, type=pathlib.Path)
    parser.add_argument("--headers", required=True, type=pathlib.Path, nargs="+",
                        help="the headers (or folders of them) declaring the exports")
    parser.add_argument("--out", required=True, type=pathlib.Path)
    parser.add_argument("--bindings", default="Sdk/Exports/ExportFamilies.h")
    parser.add_argument("--family-table", type=pathlib.Path, help="writes the bindings from this table")
    parser.add_argument("--family-header", type=pathlib.Path, help="where the bindings go")
    parser.add_argument("--linkage", choices=["export", "plain"], default="export")
    parser.add_argument("--wrappers-only", action="store_true")
    parser.add_argument("--families", action="store_true")
    args = parser.parse_args()
    rows = read_table(args.table, args.headers)
    GATED.update(set(function_types(args.headers)) - UNGATED_FUNCTION_TYPES)
    if args.families:
        print(";".join(families_of(rows)))
        return
    args.out.mkdir(parents=True, exist_ok=True)
    source = args.table.name
    if args.family_table:
        args.family_header.parent.mkdir(parents=True, exist_ok=True)
        families = read_families(args.family_table, rows)
        write_if_changed(args.family_header, families_file(rows, families, source))
    write_if_changed(args.out / "ExportWrappers.cpp", wrappers_file(rows, args.bindings, args.linkage, source))
    write_if_changed(args.out / "ExportNullPathCases.inc", cases_file(rows, source))
    write_if_changed(args.out / "ExportBadHandleCases.inc", bad_handle_file(rows, source))
    if args.wrappers_only:
        return
    write_if_changed(args.out / "tavsdk.map", version_script(rows))
    aliases = "".join(f"-Wl,--defsym={r.name}={r.alias}\n" for r in rows if r.alias)
    write_if_changed(args.out / "ExportAliases.rsp", aliases)
    write_if_changed(args.out / "ExportPrototypes.c", prototypes_file(rows))
    write_if_changed(args.out / "ExportNames.txt", "".join(f"{n}\n" for n in exported_names(rows)))


if __name__ == "__main__":
    main()
