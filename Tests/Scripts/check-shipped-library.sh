#!/usr/bin/env bash
# Fails when the shared library holds a test seam (a ...ForTesting function, or another spelling of the suffix):
# libtavsdk.so is compiled without TAV_TEST_SEAMS in every tree, so the tests through the exports run against the
# library as it ships. The tests' copy, compiled with the seams, must show some, or the check could not see them.
#   check-shipped-library.sh <libtavsdk.so> <the tests' copy of the library>
set -euo pipefail
shipped="$1"
tests="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The seams each library holds, one demangled symbol a line.
seams_of() {
  nm -C "$1" >"$work/symbols" 2>/dev/null || { echo "cannot read symbols of $1"; exit 1; }
  [ -s "$work/symbols" ] || { echo "no symbol table in $1 (stripped?)"; exit 1; }
  grep -E 'For(Test|Tests|Testing)\b' "$work/symbols" >"$2" || true
}
seams_of "$tests" "$work/tests"
[ -s "$work/tests" ] || { echo "no test seam in $tests: the check cannot tell them"; exit 1; }
seams_of "$shipped" "$work/shipped"
if [ -s "$work/shipped" ]; then
  echo "$(wc -l <"$work/shipped") test seams in $shipped:"
  head -n 40 "$work/shipped"
  exit 1
fi
echo "no test seam in $shipped ($(wc -l <"$work/tests") in the tests' copy)"
