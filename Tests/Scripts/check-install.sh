#!/usr/bin/env bash
# Installs the built SDK into a temporary prefix, checks its reference (every export has an entry), then builds two
# game-side consumers against the installed tree only: a C program through pkg-config and a CMake project through
# find_package(TavSdk). Both must link, run and exit 0 against the installed library, whose soname carries the
# major version, in a clean environment (no LD_LIBRARY_PATH): the rpath the packages give finds the library.
#   check-install.sh <build dir> <source dir> <major version> [extra C and link flags]
set -euo pipefail
build="$1"; source="$2"; major="$3"; flags="${4:-}"
work=$(mktemp -d)
export TAV_LOCAL_BACKEND_DIR="$work/backend"
trap '"$source/scripts/local-backend.sh" stop; rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null
lib="$prefix/lib/libtavsdk.so"
for f in "$lib" "$lib.$major" include/tav/tav_sdk.h lib/pkgconfig/tavsdk.pc lib/cmake/TavSdk/TavSdkConfig.cmake \
  lib/cmake/TavSdk/TavSdkConfigVersion.cmake lib/tavsdk/overlay/ZERUDI-Win64-Shipping.dll bin/tavsdk-register-overlay; do
  case "$f" in /*) p="$f" ;; *) p="$prefix/$f" ;; esac
  [ -e "$p" ] || { echo "not installed: $p"; exit 1; }
done
# The reference: every export of the table has its entry, and the guide's pages link into it.
docs="$prefix/share/doc/tavsdk"
[ -s "$docs/reference/index.html" ] || { echo "not installed: $docs/reference/index.html"; exit 1; }
/usr/bin/python3 "$source/scripts/docs-link.py" --check "$docs/reference/tavsdk.tag" "$source/Sdk/Exports/Exports.tsv"
grep -q '\[`TAV_Lobby_CreateLobby`\](../reference/tav__lobby_8h.html#' "$docs/interfaces/lobby.md" \
  || { echo "the installed guide does not link its exports into the reference"; exit 1; }
soname=$(readelf -d "$lib" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = "libtavsdk.so.$major" ] || { echo "soname is '$soname', expected libtavsdk.so.$major"; exit 1; }
if find "$prefix" -name '*test*' -o -name '*.a' -o -name 'Backend' | grep -q .; then
  echo "test material installed:"; find "$prefix" -name '*test*' -o -name '*.a'; exit 1
fi

# 1. pkg-config
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
# shellcheck disable=SC2046
cc -std=c99 $flags "$source/Tests/Install/consumer.c" $(pkg-config --cflags --libs tavsdk) -o "$work/pc_consumer"
check_resolves() {
  local resolved
  resolved=$(env -i ldd "$2" | sed -n 's/.*libtavsdk.so[^ ]* => \([^ ]*\).*/\1/p')
  [ -n "$resolved" ] && [ "$(realpath "$resolved")" = "$(realpath "$prefix/lib/libtavsdk.so.$major")" ] \
    || { echo "$1 consumer resolves to '$resolved'"; exit 1; }
}
check_resolves pkg-config "$work/pc_consumer"
env -i "$work/pc_consumer"

# 2. CMake package
cmake -S "$source/Tests/Install/Consumer" -B "$work/cmake_consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$work/cmake_consumer" >/dev/null
check_resolves CMake "$work/cmake_consumer/tav_consumer"
env -i "$work/cmake_consumer/tav_consumer"
# Installed, the game loses CMake's build rpath; the package's own rpath still finds the library.
cmake --install "$work/cmake_consumer" --prefix "$work/game" >/dev/null
check_resolves "installed CMake" "$work/game/bin/tav_consumer"
env -i "$work/game/bin/tav_consumer"

# 3. The overlay host from the install, as docs/overlay.md deploys it: signed with a throw-away code-signing
# certificate, registered with the installed script (which refuses what the SDK would refuse), and the installed
# checkout example built and run against the installed tree and the local backend.
register="$prefix/bin/tavsdk-register-overlay"
export XDG_CONFIG_HOME="$work/config"
refused() {
  local out
  if out="$("$register" "$1" 2>&1)"; then echo "the registration took $1"; exit 1; fi
  [ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] && printf '%s\n' "$out" | grep -q "refused: .*$2" \
    || { echo "the registration of $1 said: $out"; exit 1; }
}
mkdir -p "$work/unsigned" "$work/studio"
cp "$prefix/lib/tavsdk/overlay/ZERUDI-Win64-Shipping.dll" "$work/unsigned/"
refused relative/overlay "is not an absolute path"
refused "$work/missing" "is not a folder"
refused "$work/unsigned" "is not signed"
"$source/Tests/Scripts/sign-overlay-host.sh" "$prefix/lib/tavsdk/overlay/ZERUDI-Win64-Shipping.dll" "$work/studio"
refused "$work/studio" "does not verify"
export TAV_CODE_SIGNING_ROOTS="$work/studio/signing/root.pem"
cp "$work/studio/ZERUDI-Win64-Shipping.dll.p7s" "$work/unsigned/"
printf 'changed' >> "$work/unsigned/ZERUDI-Win64-Shipping.dll"
refused "$work/unsigned" "does not verify"
"$register" "$work/studio" | grep -q "OverlayPath is $work/studio" || { echo "the registration failed"; exit 1; }
examples="$prefix/share/doc/tavsdk/examples"
# shellcheck disable=SC2046
cc -std=c99 $flags "$examples/checkout.c" $(pkg-config --cflags --libs tavsdk) -o "$work/checkout"
check_resolves checkout "$work/checkout"
if command -v "${TAV_OVERLAY_CHROMIUM:-chromium}" >/dev/null; then
  settings="$("$source/scripts/local-backend.sh" start)"
  value() { printf '%s\n' "$settings" | awk -v k="$1" '$1 == k { print $2 }'; }
  password() { printf '%s\n' "$settings" | awk -v p="$1" '$1 == "account" && $2 == p { print $4 }'; }
  env -i PATH=/usr/bin:/bin HOME="$work/config" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    SSL_CERT_FILE="$(value ca)" TAV_CODE_SIGNING_ROOTS="$TAV_CODE_SIGNING_ROOTS" TAV_OVERLAY_CERT_PINS="$(value pin)" \
    TAV_AUDIO_BACKEND=none "$work/checkout" "SDKConfigUrl=$(value url)" player1 "$(password player1)" player2 \
    "$(password player2)" > "$work/checkout.log" 2>&1 || { cat "$work/checkout.log"; exit 1; }
  grep -q "player1: checkout: TAV_Success" "$work/checkout.log" || { cat "$work/checkout.log"; exit 1; }
else
  echo "chromium is not installed: the installed checkout example was built, not run"
fi
echo "installed SDK consumed through pkg-config and find_package; the installed overlay host checks out"
