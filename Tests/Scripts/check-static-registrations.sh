#!/usr/bin/env bash
# Fails when the shared library lacks the load-time registrations of the core: object files that only register
# themselves are what a static-archive link drops, so their initializers and registrant objects must be present.
set -euo pipefail
lib="$1"
# The table goes to a file once: a here-string would copy it (tens of megabytes) again for every name.
syms=$(mktemp)
trap 'rm -f "$syms"' EXIT
nm -C "$lib" >"$syms" 2>/dev/null || { echo "cannot read symbols of $lib"; exit 1; }
[ -s "$syms" ] || { echo "no symbol table in $lib (stripped?)"; exit 1; }
missing=0
need() {
  if ! grep -q -F -- "$1" "$syms"; then
    echo "missing from $lib: $1"; missing=1
  fi
}
need "_GLOBAL__sub_I_CoreStaticRegistrations.cpp"
need "RegisterCoreTypeLayouts()"
need "GCoreModuleRegistrant"
for i in $(seq -w 1 30); do
  need "GCustomVersionRegistrant$i"
done
need "FCustomVersionRegistry::Get()"
need "FMemoryImageTypeRegistry::Get()"
need "_GLOBAL__sub_I_ServerClockOffset.cpp"
need "GSocketsModuleRegistrant"
need "GPlatformCryptoTypesRegistrant"
need "GPlatformCryptoOpenSslRegistrant"
need "GPlatformCryptoRegistrant"
[ "$missing" = 0 ] || exit 1
echo "core load-time registrations present in $lib"
