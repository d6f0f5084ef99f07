#!/usr/bin/env bash
# Runs a documentation example (or a test program) against a local backend of its own: scripts/local-backend.sh
# starts one in a temporary folder, the program gets the URL on its command line and the CA through SSL_CERT_FILE,
# and the backend is stopped afterwards whatever the program did.
#   run-with-local-backend.sh <source dir> <example> [argument...]
# The program gets SDKConfigUrl=<url>, both demo accounts, the title files' encryption key and then the arguments.
set -euo pipefail
source_dir="$1"; example="$2"; shift 2
# With TAV_EXAMPLE_MEDIA the run moves into a network namespace of its own with the address 198.18.0.1 (never
# routed), where the media server listens: the library offers no loopback address for media. Without the rights to
# make one the example is skipped (77).
if [ -n "${TAV_EXAMPLE_MEDIA:-}" ] && [ -z "${TAV_LOCAL_BACKEND_MEDIA_ADDRESS:-}" ]; then
  unshare -n true 2>/dev/null || { echo "no network namespace can be made here: skipped"; exit 77; }
  export TAV_LOCAL_BACKEND_MEDIA_ADDRESS=198.18.0.1
  exec unshare -n sh -c 'ip link set lo up && ip addr add 198.18.0.1/32 dev lo && exec "$@"' sh "$0" \
    "$source_dir" "$example" "$@"
fi
work="$(mktemp -d /tmp/tav-doc-example-XXXXXX)"
export TAV_LOCAL_BACKEND_DIR="$work/backend"
trap '"$source_dir/scripts/local-backend.sh" stop; rm -rf "$work"' EXIT
settings="$("$source_dir/scripts/local-backend.sh" start)"
value() { printf '%s\n' "$settings" | awk -v k="$1" '$1 == k { print $2 }'; }
password() { printf '%s\n' "$settings" | awk -v p="$1" '$1 == "account" && $2 == p { print $4 }'; }
args=("SDKConfigUrl=$(value url)" player1 "$(password player1)" player2 "$(password player2)" "$(value key)")
mkdir -p "$work/home"
export XDG_DATA_HOME="$work/home" XDG_CONFIG_HOME="$work/home"
# With TAV_EXAMPLE_INJECT (a /control/inject body), the backend answers the next requests of that route so.
if [ -n "${TAV_EXAMPLE_INJECT:-}" ]; then
  curl -sf --cacert "$(value ca)" -X POST "$(value url)/control/inject" -d "$TAV_EXAMPLE_INJECT" >/dev/null
fi
# With TAV_EXAMPLE_OVERLAY_HOST (an overlay host library), the host is signed as a studio signs it, registered with
# the install's script and its browser trusts the backend's key; without chromium the example is skipped (77).
if [ -n "${TAV_EXAMPLE_OVERLAY_HOST:-}" ]; then
  command -v "${TAV_OVERLAY_CHROMIUM:-chromium}" >/dev/null || { echo "chromium is not installed: skipped"; exit 77; }
  mkdir -p "$work/overlay"
  "$source_dir/Tests/Scripts/sign-overlay-host.sh" "$TAV_EXAMPLE_OVERLAY_HOST" "$work/overlay"
  export TAV_CODE_SIGNING_ROOTS="$work/overlay/signing/root.pem" TAV_OVERLAY_CERT_PINS="$(value pin)"
  "$source_dir/OverlayHosts/tavsdk-register-overlay" "$work/overlay" >/dev/null
fi
# With TAV_EXAMPLE_AUDIO the audio devices are files: the capture device loops one second of a 440 Hz tone at
# -12 dBFS (or at TAV_EXAMPLE_TONE_DBFS), the output device writes what it plays.
audio=none
if [ -n "${TAV_EXAMPLE_AUDIO:-}" ]; then
  mkdir -p "$work/audio"
  /usr/bin/python3 "$source_dir/Tests/Scripts/write-tone.py" "$work/audio/capture.wav" "${TAV_EXAMPLE_TONE_DBFS:--12}"
  audio="file:$work/audio"
fi
# With TAV_EXAMPLE_HEALTHY_LOG (docs/logging.md), the library's lines (stderr) are kept as well: the run must log no
# Error and only the Warnings that the page's healthy-run section names.
if [ -n "${TAV_EXAMPLE_HEALTHY_LOG:-}" ]; then
  { SSL_CERT_FILE="$(value ca)" TAV_AUDIO_BACKEND="$audio" "$example" "${args[@]}" "$@" 2>&1 1>&3 \
      | tee "$work/stderr" >&2; } 3>&1
  /usr/bin/python3 "$source_dir/Tests/Scripts/check-example-log.py" "$TAV_EXAMPLE_HEALTHY_LOG" "$work/stderr"
else
  SSL_CERT_FILE="$(value ca)" TAV_AUDIO_BACKEND="$audio" "$example" "${args[@]}" "$@"
fi
# With TAV_EXAMPLE_PAGE_LOG, what the overlay's pages showed must hold that line.
if [ -n "${TAV_EXAMPLE_PAGE_LOG:-}" ]; then
  pages="$(curl -sf --cacert "$(value ca)" "$(value url)/control/overlay/pages")"
  printf '%s\n' "$pages" | grep -qF "$TAV_EXAMPLE_PAGE_LOG" \
    || { echo "the overlay's pages never showed '$TAV_EXAMPLE_PAGE_LOG': $pages"; exit 1; }
  echo "the overlay showed: $TAV_EXAMPLE_PAGE_LOG"
fi
