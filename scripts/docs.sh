#!/usr/bin/env bash
# Builds the API reference (HTML) from the comments of the public headers and the export table with doxygen, and
# reports every declaration without a comment (function, record, type, field, enumeration, macro) and every other
# doxygen warning as an error (exit 1).
#   scripts/docs.sh [--out DIR] [--input DIR]     (defaults: build/docs, Include)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build/docs"
input="$root/Include"
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out="$2"; shift 2 ;;
    --input) input="$2"; shift 2 ;;
    *) echo "docs.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
command -v doxygen >/dev/null || { echo "docs.sh: doxygen is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
mkdir -p "$out"
warnings="$out/warnings.txt"
version="$(sed -n 's/^project(TavSdk VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
doxygen - >/dev/null <<EOF
PROJECT_NAME = "TAV SDK"
PROJECT_NUMBER = "$version"
INPUT = $input
FILE_PATTERNS = *.h
OUTPUT_DIRECTORY = $out
INPUT_FILTER = "/usr/bin/python3 $root/scripts/docs-filter.py"
OPTIMIZE_OUTPUT_FOR_C = YES
TYPEDEF_HIDES_STRUCT = YES
JAVADOC_AUTOBRIEF = YES
ENABLE_PREPROCESSING = YES
MACRO_EXPANSION = YES
PREDEFINED = TAV_API=
EXTRACT_ALL = NO
WARN_IF_UNDOCUMENTED = YES
WARN_LOGFILE = $warnings
QUIET = YES
GENERATE_HTML = YES
GENERATE_LATEX = NO
HAVE_DOT = NO
SEARCHENGINE = NO
GENERATE_TAGFILE = $out/tavsdk.tag
EOF
# Every warning is an error: the reference documents every declaration.
errors="$(grep -E 'warning: ' "$warnings" || true)"
if [ -n "$errors" ]; then
  printf '%s\n' "$errors" | sed 's/: warning: /: error: /'
  echo "docs.sh: $(printf '%s\n' "$errors" | wc -l) doxygen warnings" >&2
  exit 1
fi
echo "API reference: $out/html/index.html"
