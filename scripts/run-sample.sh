#!/usr/bin/env bash
# Installs what is needed, builds the library optimised and runs the sample.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTAV_BUILD_TESTS=OFF -DTAV_BUILD_SAMPLES=ON >/dev/null
cmake --build build/release --target tav_sample
build/release/tav_sample
