#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Quiet and quick when everything is already present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache clang libclang-rt-14-dev
  # The formatting check of the test command (Tests/Scripts/check-format.sh).
  clang-format
  # The test tree's linker (the build falls back to the default one without it).
  mold
  libssl-dev libcurl4-openssl-dev libwebsockets-dev zlib1g-dev libopus-dev
  rapidjson-dev libflatbuffers-dev flatbuffers-compiler liblz4-dev
  libsamplerate0-dev librtaudio-dev libmimalloc-dev libabsl-dev libsrtp2-dev
  libgtest-dev libgmock-dev libbenchmark-dev libicu-dev
  python3 binutils python3-cryptography python3-cryptography-vectors nginx curl openssl
  rabbitmq-server
  # The local test backend (Tests/Backend).
  python3-aiohttp
  # The account services' RS256 id tokens.
  python3-jwt
  # The anti-cheat tests build backend tables with flatc's Python output.
  python3-flatbuffers
  # The gameplay-data route of the local backend decompresses what it receives.
  python3-lz4
  # The overlay model records' JSON Schema check.
  python3-jsonschema
)
# The API reference (scripts/docs.sh) and its check for undocumented declarations.
PACKAGES+=(doxygen)
# Signal processing: numpy is the tests' FFT oracle, FFTW the benchmarks' baseline (never linked into the library).
PACKAGES+=(python3-numpy libfftw3-dev)
# The WebRTC layer: ICE and SCTP (DTLS comes from libssl-dev), and the capture side's audio processing.
PACKAGES+=(libnice-dev libusrsctp-dev libwebrtc-audio-processing-dev)
# The foreign media peer of the conference connection tests and the test backend's media server (aiortc 1.4,
# Tests/Peers/aiortc_peer.py, Tests/Backend/mediaserver/; test-only).
PACKAGES+=(python3-aiortc)
# The TURN relay of the WebRTC relay tests (started by the tests themselves on loopback).
PACKAGES+=(coturn)
# Random packet loss for the media tests, inside their private network namespace (this kernel has no netem).
PACKAGES+=(nftables)
# Audio devices: libpulse for the endpoints and their events; ALSA's headers for its error handler; a real PulseAudio
# server with null sinks for the tests.
PACKAGES+=(libpulse-dev libasound2-dev pulseaudio pulseaudio-utils)
# The foreign opus codec of the broadcast audio tests (opusenc, opusdec; test-only).
PACKAGES+=(opus-tools)
# Speech for the voice-processing measurements (espeak-ng phrases; test-only).
PACKAGES+=(espeak-ng)
# The real browser of the overlay's real-browser host (OverlayHosts/Chromium) and its tests.
PACKAGES+=(chromium)
# Node.js and npm run the test servers and peers (Tests/Servers, Tests/Peers): a machine without npm gets Debian's
# packages; one that has them (from Debian or elsewhere) keeps its own.
if ! command -v npm >/dev/null 2>&1; then
  command -v node >/dev/null 2>&1 || PACKAGES+=(nodejs)
  PACKAGES+=(npm)
fi

# The npm peers of the WebSocket tests (ws 8, pinned by the lock file), installed with the machine's Node.js.
install_test_servers() {
  local servers
  servers="$(cd "$(dirname "$0")/.." && pwd)/Tests/Servers"
  [ -f "$servers/node_modules/ws/package.json" ] && return 0
  command -v npm >/dev/null 2>&1 || { echo "install-deps: npm (Node.js) is needed for Tests/Servers" >&2; return 1; }
  (cd "$servers" && npm ci --no-audit --no-fund --loglevel=error >/tmp/tav-npm-ci.log 2>&1) \
    || { echo "install-deps: npm ci failed:" >&2; tail -n 20 /tmp/tav-npm-ci.log >&2; return 1; }
}

# The foreign WebRTC peer of the data-channel tests (node-datachannel, pinned by the lock file; its binary ships in
# the package).
install_test_peers() {
  local peers
  peers="$(cd "$(dirname "$0")/.." && pwd)/Tests/Peers"
  [ -f "$peers/node_modules/node-datachannel/package.json" ] && return 0
  (cd "$peers" && npm ci --no-audit --no-fund --loglevel=error >/tmp/tav-npm-ci-peers.log 2>&1) \
    || { echo "install-deps: npm ci failed:" >&2; tail -n 20 /tmp/tav-npm-ci-peers.log >&2; return 1; }
}

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  install_test_servers
  install_test_peers
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "install-deps: missing packages (${missing[*]}) and not root; run as root or install sudo" >&2
    exit 1
  fi
fi

# Packaged services must not start on install (CI machines have no init system).
if [ ! -e /usr/sbin/policy-rc.d ] && [ -z "$SUDO" ]; then
  printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d && chmod +x /usr/sbin/policy-rc.d
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! $SUDO apt-get update -qq >/tmp/tav-apt-update.log 2>&1; then
  echo "install-deps: apt-get update failed:" >&2; tail -n 20 /tmp/tav-apt-update.log >&2; exit 1
fi
if ! $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/tmp/tav-apt-install.log 2>&1; then
  echo "install-deps: apt-get install failed for: ${missing[*]}" >&2
  tail -n 30 /tmp/tav-apt-install.log >&2
  exit 1
fi
install_test_servers
install_test_peers
