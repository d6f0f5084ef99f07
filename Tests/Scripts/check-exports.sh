#!/usr/bin/env bash
# Fails when the shared library exports a symbol outside the TAV_ interface.
set -euo pipefail
lib="$1"
syms=$(nm -D --defined-only "$lib" | awk '{print $3}')
[ -n "$syms" ] || { echo "no exported symbols in $lib"; exit 1; }
bad=$(printf '%s\n' "$syms" | grep -v '^TAV_' || true)
if [ -n "$bad" ]; then
  echo "symbols exported outside the TAV_ interface:"; printf '%s\n' "$bad" | head -n 40
  exit 1
fi
echo "$(printf '%s\n' "$syms" | wc -l) exported symbols, all TAV_*"
