#!/usr/bin/env bash
# Fails when a tracked C or C++ file differs from what clang-format makes of it with the tree's .clang-format,
# and names each such file with its first differing lines. Fix with: clang-format -i <file>.
#   check-format.sh [file...]   the given files instead of every tracked one
set -uo pipefail
cd "$(dirname "$0")/../.."
command -v clang-format >/dev/null 2>&1 || { echo "check-format: clang-format is not installed" >&2; exit 1; }
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' '*.inl')
fi
[ ${#files[@]} -gt 0 ] || { echo "check-format: no files to check" >&2; exit 1; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 32 clang-format --style=file --dry-run -Werror 2>"$log"
status=$?
mapfile -t bad < <(sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' "$log" | sort -u)
if [ ${#bad[@]} -gt 0 ]; then
  for f in "${bad[@]}"; do
    echo "check-format: $f is not formatted:"
    clang-format --style=file "$f" | diff -u "$f" - | sed -n '3,12p'
  done
  echo "check-format: ${#bad[@]} of ${#files[@]} files differ from clang-format $(clang-format --version | sed 's/.*version //')"
  exit 1
fi
if [ "$status" -ne 0 ]; then
  head -n 20 "$log"
  echo "check-format: clang-format failed"
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
