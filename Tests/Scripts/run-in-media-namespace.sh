#!/bin/sh
# Runs a test program in a private network namespace with an address of its own, so that its media takes the
# candidate rule the library ships (loopback left out): 198.18.0.1 (the benchmarking range, never routed) on the
# namespace's loopback device, named to the program and to the backends it starts in TAV_TEST_MEDIA_ADDRESS.
# Nothing in the namespace reaches or is reached from outside. Exits 77 (skipped) when no namespace can be made
# (unshare -n needs root, as CI runs).
#   run-in-media-namespace.sh <program> [argument...]
address=198.18.0.1
if ! unshare -n true 2>/dev/null; then
  echo "media namespace: unshare -n failed (it needs root); the media test is skipped" >&2
  exit 77
fi
exec unshare -n sh -c 'ip link set lo up && ip addr add "$0/32" dev lo || exit 77
  TAV_TEST_MEDIA_ADDRESS="$0" exec "$@"' "$address" "$@"
