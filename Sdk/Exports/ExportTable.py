"""Reads the export table (Exports.tsv, its columns are described at its head) against the declarations of the
public headers: the headers give each export's prototype, the table what they do not say (family, shape, tests,
callback record, departures, aliases). A declaration without a row, or a row without a declaration, is an error.
GenerateExports.py and the checks of the table, the README and the reference read the table through here."""
import pathlib
import re
import sys

COLUMNS = ["name", "family", "shape", "tested", "record", "client", "departure", "member", "alias"]
SHAPES = "AHDNRZVX"
ROOT = pathlib.Path(__file__).resolve().parents[2]
TABLE = ROOT / "Sdk" / "Exports" / "Exports.tsv"
HEADERS = [ROOT / "Include"]
# An export's declaration: TAV_API, the return type, the name and the parameters, up to the semicolon.
DECLARATION = re.compile(r"\bTAV_API\s+([^;{}#]*?\b(TAV\w+)\s*\(([^;{}]*?)\))\s*;", re.S)
# A function-pointer type of the game's: typedef, the return type, (*name), the parameters.
FUNCTION_TYPE = re.compile(r"\btypedef\s+([^;{}()#]*?)\(\s*\*\s*(TAV\w+)\s*\)\s*\(([^;{}]*?)\)\s*;", re.S)
# The game's functions the library calls directly, not through the game-call gate: its log callback and its memory
# functions, which run at process exit too.
UNGATED_FUNCTION_TYPES = {"TAV_LogCallback", "TAV_AllocateMemoryFunc", "TAV_ReallocateMemoryFunc",
                          "TAV_ReleaseMemoryFunc"}


def header_texts(headers):
    """(path, text without comments) of the given header files and the .h files of the given folders."""
    files = []
    for path in headers:
        path = pathlib.Path(path)
        files += sorted(path.glob("*.h")) if path.is_dir() else [path]
    for header in files:
        text = header.read_text(encoding="utf-8")
        text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
        yield header, re.sub(r"//[^\n]*", " ", text)


def function_types(headers=None):
    """{name: return type} of every function-pointer typedef of the given headers (by default Include/): the types
    of the functions a game hands the library."""
    found = {}
    for _, text in header_texts(headers or HEADERS):
        for match in FUNCTION_TYPE.finditer(text):
            found[match.group(2)] = " ".join(match.group(1).split())
    return found


def declarations(headers):
    """{name: (prototype on one line, header file name)} for every TAV_API declaration of the given header files
    and the .h files of the given folders."""
    found = {}
    for header, text in header_texts(headers):
        for match in DECLARATION.finditer(text):
            name = match.group(2)
            if name in found:
                sys.exit(f"{header}: {name} is declared twice (also in {found[name][1]})")
            prototype = " ".join(match.group(1).split()).replace("( ", "(").replace(" )", ")")
            found[name] = (prototype, header.name)
    return found


class Row:
    def __init__(self, cells, where):
        for key, value in zip(COLUMNS, cells):
            setattr(self, key, "" if value == "-" else value)
        self.where = where
        self.tested_list = [int(t) for t in self.tested.split(",")] if self.tested else []
        self.prototype = ""
        self.header = ""
        self.params = []
        self.returns = ""

    def fail(self, message):
        sys.exit(f"{self.where}: {self.name}: {message}")

    def declare(self, prototype, header):
        self.prototype, self.header = prototype, header
        m = re.fullmatch(r"(.+?)\s*\b(TAV\w+)\((.*)\)", prototype)
        self.returns = m.group(1).strip()
        params = m.group(3).strip()
        if params in ("", "void"):
            return
        for text in params.split(","):
            text = text.strip()
            pm = re.fullmatch(r"(.+?)\s*\b([A-Za-z_]\w*)", text)
            if not pm or pm.group(1).strip() in ("", "const"):
                self.fail(f"parameter without a name in {header}: {text!r}")
            self.params.append((pm.group(1).strip(), pm.group(2)))

    @property
    def operation(self):
        return self.name.rsplit("_", 1)[1]

    def check(self):
        if self.shape not in SHAPES or len(self.shape) != 1:
            self.fail(f"unknown shape {self.shape!r}")
        if self.shape == "X":
            if self.tested or self.record or self.client or self.member:
                self.fail("a hand-written export has no tested parameters, record, client or member field")
            return
        if self.alias:
            self.fail("only a hand-written export can be an alias")
        if not self.tested_list or self.tested_list[0] == 0:
            self.fail("a wrapper tests at least one parameter")
        if self.shape in "AHD":
            if self.tested_list[0] != 4 or self.client not in ("2", "3"):
                self.fail("an asynchronous call tests its callback (4) first and names its client field (2 or 3)")
        elif self.client:
            self.fail("only asynchronous calls name a client field")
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
        """What the wrapper answers for a null tested parameter (as C++)."""
        m = re.fullmatch(r"answers (\S+)", self.departure)
        if m:
            if self.shape != "Z":
                self.fail("only a value call has an answer of its own")
            return m.group(1)
        return {"H": "nullptr", "D": "TAV_InvalidParameters", "R": "TAV_InvalidParameters"}.get(self.shape, "{}")


def read_table(path=TABLE, headers=None):
    """The rows of the table at path, each with the prototype and header of its declaration in headers (by
    default the public headers, Include/)."""
    path = pathlib.Path(path)
    declared = declarations(headers or HEADERS)
    rows = []
    header_seen = False
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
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
        if row.name not in declared:
            row.fail("no public header declares it")
        row.declare(*declared[row.name])
        row.check()
        rows.append(row)
    names = [r.name for r in rows]
    doubles = sorted({n for n in names if names.count(n) > 1})
    if doubles:
        sys.exit(f"{path}: named twice: {', '.join(doubles)}")
    undeclared = sorted(set(declared) - set(names))
    if undeclared:
        sys.exit(f"{path}: declared in the public headers but not in the table: {', '.join(undeclared)}")
    by_name = {r.name: r for r in rows}
    for r in rows:
        if r.alias:
            target = by_name.get(r.alias)
            if not target or target.alias:
                r.fail(f"alias of {r.alias!r}, which is not a row of its own")
    return rows
