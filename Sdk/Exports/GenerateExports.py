#!/usr/bin/env python3
"""Makes the exported C interface from Exports.tsv (run by the build; see the table's head for its columns).

From the rows marked built it writes into --out:
  ExportWrappers.cpp      the wrappers: the null tests in the row's order, the report and the shape's answer, else
                          the forward to the family's interface with the arguments unchanged
  tavsdk.map              the linker's version script: exactly the built names, nothing else
  ExportAliases.rsp       linker options exporting each built alias at its target's address
  ExportPrototypes.c      C99: every built export redeclared and assigned to a pointer of its row's prototype, so
                          a public header that drifts from the table fails to compile
  ExportNullPathCases.inc one null-parameter case for each tested parameter of each built wrapper
  ExportBadHandleCases.inc one case for each built wrapper, called with a handle that is not a live one of its family
  ExportNames.txt         the built names, sorted
--wrappers-only writes only the wrappers and the cases (for a table of test shapes); --linkage plain makes the
wrappers ordinary extern "C" functions instead of exports; --families prints the families of the built wrappers.

Every wrapper looks its handle up in the live-handle table of its family (Core/Containers/HandleTable.h) before any
test: the family's binding names the object class behind the handle (TavExports::<Family>Object) and the view the
wrapper calls (TavExports::<Family>Interface(object)). A handle that is not a live one of its family (released,
foreign, another family's) is answered as a null handle.
"""
import argparse
import pathlib
import re
import sys

COLUMNS = ["name", "family", "shape", "tested", "record", "client", "departure", "prototype", "alias", "built"]
SHAPES = "AHDNRZVX"
REPORT = " - One or more parameters are null"


class Row:
    def __init__(self, cells, where):
        for key, value in zip(COLUMNS, cells):
            setattr(self, key, "" if value == "-" else value)
        self.where = where
        self.tested_list = [int(t) for t in self.tested.split(",")] if self.tested else []
        self.params = []
        self.returns = ""
        if self.prototype:
            self.parse_prototype()

    def fail(self, message):
        sys.exit(f"{self.where}: {self.name}: {message}")

    def parse_prototype(self):
        m = re.fullmatch(r"(.+?)\s*\b(TAV\w+)\((.*)\)", self.prototype)
        if not m or m.group(2) != self.name:
            self.fail(f"prototype does not declare the row's name: {self.prototype!r}")
        self.returns = m.group(1).strip()
        params = m.group(3).strip()
        if params in ("", "void"):
            return
        for text in params.split(","):
            text = text.strip()
            pm = re.fullmatch(r"(.+?)\s*\b([A-Za-z_]\w*)", text)
            if not pm or pm.group(1).strip() in ("", "const"):
                self.fail(f"parameter without a name: {text!r}")
            self.params.append((pm.group(1).strip(), pm.group(2)))

    @property
    def is_built(self):
        return self.built == "yes"

    @property
    def operation(self):
        return self.name.rsplit("_", 1)[1]

    def check(self):
        if self.shape not in SHAPES or len(self.shape) != 1:
            self.fail(f"unknown shape {self.shape!r}")
        if self.built not in ("yes", "no"):
            self.fail(f"built must be yes or no, not {self.built!r}")
        if self.shape == "X":
            if self.tested or self.record or self.client:
                self.fail("a hand-written export has no tested parameters, record or client field")
        else:
            if not self.tested_list or self.tested_list[0] == 0:
                self.fail("a wrapper tests at least one parameter")
            if self.alias:
                self.fail("only a hand-written export can be an alias")
        if self.shape in "AHD":
            if self.tested_list[0] != 4 or self.client not in ("2", "3"):
                self.fail("an asynchronous call tests its callback (4) first and names its client field (2 or 3)")
        elif self.client:
            self.fail("only asynchronous calls name a client field")
        if not self.is_built:
            return
        if not self.prototype:
            self.fail("a built row needs its prototype")
        if self.shape == "X":
            return
        if not self.params or any(t > len(self.params) for t in self.tested_list):
            self.fail("a tested parameter beyond the prototype's parameters")
        if len(set(self.tested_list)) != len(self.tested_list):
            self.fail("a parameter tested twice")
        if self.shape in "AHD":
            if len(self.params) != 4:
                self.fail("an asynchronous call takes handle, options, client data and callback")
            if self.shape == "A" and not self.record:
                self.fail("an asynchronous call names its callback-info record")
        void = self.returns == "void"
        if void != (self.shape in "AV"):
            self.fail(f"shape {self.shape} does not fit the return type {self.returns!r}")

    def null_answer(self):
        m = re.fullmatch(r"answers (\S+)", self.departure)
        if m:
            if self.shape != "Z":
                self.fail("only a value call has an answer of its own")
            return m.group(1)
        return {"H": "nullptr", "D": "TAV_InvalidParameters", "R": "TAV_InvalidParameters"}.get(self.shape, "{}")


def read_table(path):
    rows = []
    header_seen = False
    for number, line in enumerate(path.read_text().splitlines(), 1):
        if not line or line.startswith("#"):
            continue
        cells = line.split("\t")
        if not header_seen:
            if cells != COLUMNS:
                sys.exit(f"{path}:{number}: the column line must be {' '.join(COLUMNS)}")
            header_seen = True
            continue
        if len(cells) != len(COLUMNS):
            sys.exit(f"{path}:{number}: {len(cells)} cells, expected {len(COLUMNS)}")
        row = Row(cells, f"{path}:{number}")
        row.check()
        rows.append(row)
    names = [r.name for r in rows]
    doubles = sorted({n for n in names if names.count(n) > 1})
    if doubles:
        sys.exit(f"{path}: named twice: {', '.join(doubles)}")
    by_name = {r.name: r for r in rows}
    for r in rows:
        if r.alias:
            target = by_name.get(r.alias)
            if not target or target.alias:
                r.fail(f"alias of {r.alias!r}, which is not a row of its own")
            if r.is_built and not target.is_built:
                r.fail(f"built alias of the unbuilt {r.alias}")
    return rows


def wrapper(row, linkage):
    names = [n for _, n in row.params]
    params = ", ".join(f"{t} {n}" for t, n in row.params) or "void"
    head = "TAV_API" if linkage == "export" else 'extern "C"'
    message = f'u"{row.name}{REPORT}"'
    out = [f"{head} {row.returns} {row.name}({params})", "{"]
    tests = ["!Live" if t == 1 else f"!{names[t - 1]}" for t in row.tested_list]
    forward = f"TavExports::{row.family}Interface(*Live).{row.operation}({', '.join(names[1:])})"
    out.append(f"    auto* const Live = ::FindLiveHandle<TavExports::{row.family}Object>({names[0]});")
    if row.shape == "A":
        handle_tests = " || ".join(tests[1:]) or "false"
        out += [f"    static_assert(offsetof({row.record}, ResultCode) == 0);",
                f"    static_assert(offsetof({row.record}, ClientData) == {int(row.client) - 1} * sizeof(void*));",
                f"    if ({tests[0]}) [[unlikely]]", "    {",
                f"        TavExports::ReportNullParameters({message});", "        return;", "    }",
                f"    if ({handle_tests}) [[unlikely]]", "    {",
                f"        TavExports::ReportNullParameters({message});",
                f"        TavExports::CompleteWithInvalidParameters<{row.record}>({names[3]}, {names[2]});",
                "        return;", "    }",
                f"    {forward};"]
    else:
        answer = "" if row.shape == "V" else " " + row.null_answer()
        out += [f"    if ({' || '.join(tests)}) [[unlikely]]", "    {",
                f"        TavExports::ReportNullParameters({message});", f"        return{answer};", "    }",
                f"    {'' if row.shape == 'V' else 'return '}{forward};"]
    out.append("}")
    return "\n".join(out)


def wrappers_file(rows, bindings, linkage, source):
    out = [f"// Generated by GenerateExports.py from {source}; edit the table, not this file.",
           "#include <cstddef>", "", f'#include "{bindings}"', '#include "Sdk/Exports/ExportSupport.h"',
           '#include "Core/Containers/HandleTable.h"', ""]
    for row in rows:
        if row.is_built and row.shape != "X":
            out += [wrapper(row, linkage), ""]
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
    out = [f"// Generated by GenerateExports.py from {source}: {{export, family, run}} for each built wrapper; run calls",
           "// the export with the given handle and answers whether it gave the null-handle answer."]
    out += [bad_handle_case(row) for row in rows if row.is_built and row.shape != "X"]
    return "\n".join(out) + "\n"


def families(rows):
    seen = []
    for row in rows:
        if row.is_built and row.shape != "X" and row.family not in seen:
            seen.append(row.family)
    return seen


def cases_file(rows, source):
    out = [f"// Generated by GenerateExports.py from {source}: {{export, null parameter, run}} for each tested",
           "// parameter of each built wrapper; run answers whether the export gave its shape's answer."]
    for row in rows:
        if row.is_built and row.shape != "X":
            out += [null_case(row, t) for t in row.tested_list]
    return "\n".join(out) + "\n"


def version_script(rows):
    names = sorted(r.name for r in rows if r.is_built)
    return ("/* Generated by GenerateExports.py: exactly the built rows of Exports.tsv leave the library. */\n{\n"
            "  global:\n" + "".join(f"    {n};\n" for n in names) + "  local:\n    *;\n};\n")


def prototypes_file(rows):
    out = ["/* Generated by GenerateExports.py: each built export redeclared with its row's prototype and taken as a",
           " * pointer of that type; a public header or definition that drifts from the table fails here. */",
           '#include "tav_sdk.h"', ""]
    built = [r for r in rows if r.is_built]
    for row in built:
        params = ", ".join(f"{t} {n}" for t, n in row.params) or "void"
        out.append(f"TAV_API {row.returns} {row.name}({params});")
        out.append(f"{row.returns} (*const TavCheck_{row.name})({params}) = &{row.name};")
    out += ["", "int main(void)", "{", f"    return TavCheck_{built[0].name} ? 0 : 1;", "}", ""]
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
    parser.add_argument("--out", required=True, type=pathlib.Path)
    parser.add_argument("--bindings", default="Sdk/Exports/ExportBindings.h")
    parser.add_argument("--linkage", choices=["export", "plain"], default="export")
    parser.add_argument("--wrappers-only", action="store_true")
    parser.add_argument("--families", action="store_true")
    args = parser.parse_args()
    rows = read_table(args.table)
    if args.families:
        print(";".join(families(rows)))
        return
    args.out.mkdir(parents=True, exist_ok=True)
    source = args.table.name
    write_if_changed(args.out / "ExportWrappers.cpp", wrappers_file(rows, args.bindings, args.linkage, source))
    write_if_changed(args.out / "ExportNullPathCases.inc", cases_file(rows, source))
    write_if_changed(args.out / "ExportBadHandleCases.inc", bad_handle_file(rows, source))
    if args.wrappers_only:
        return
    write_if_changed(args.out / "tavsdk.map", version_script(rows))
    aliases = "".join(f"-Wl,--defsym={r.name}={r.alias}\n" for r in rows if r.is_built and r.alias)
    write_if_changed(args.out / "ExportAliases.rsp", aliases)
    write_if_changed(args.out / "ExportPrototypes.c", prototypes_file(rows))
    write_if_changed(args.out / "ExportNames.txt", "".join(f"{n}\n" for n in sorted(r.name for r in rows
                                                                                     if r.is_built)))


if __name__ == "__main__":
    main()
