#!/usr/bin/env bash
# Fails unless the shared library exports exactly the names of the export rows and its exit (ExportNames.txt), in
# both directions.
set -euo pipefail
lib="$1"
names="$2"
have=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | sort -u)
want=$(sort -u "$names")
[ -n "$have" ] || { echo "no exported symbols in $lib"; exit 1; }
extra=$(comm -23 <(printf '%s\n' "$have") <(printf '%s\n' "$want"))
missing=$(comm -13 <(printf '%s\n' "$have") <(printf '%s\n' "$want"))
if [ -n "$extra" ]; then
  echo "exported without a row:"; printf '%s\n' "$extra" | head -n 40
fi
if [ -n "$missing" ]; then
  echo "rows not exported:"; printf '%s\n' "$missing" | head -n 40
fi
[ -z "$extra$missing" ] || exit 1
echo "$(printf '%s\n' "$have" | wc -l) exported symbols, exactly the listed names"
