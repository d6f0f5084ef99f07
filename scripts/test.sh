#!/usr/bin/env bash
# Installs what is needed, builds the tests under AddressSanitizer and UBSan,
# runs every test, then runs each fuzz target briefly.
#   TAV_TEST_JOBS      parallel test processes (default: cores)
#   TAV_FUZZ_SECONDS   seconds per fuzz target (default 5; 0 skips fuzzing)
#   TAV_TEST_FILTER    ctest -R regular expression (default: all)
#   TAV_BUILD_JOBS     parallel build jobs (default: the build tool's)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs="${TAV_TEST_JOBS:-$(nproc)}"
fuzz_seconds="${TAV_FUZZ_SECONDS:-5}"

# The STOMP broker starts now, so that it is ready once the build is done; it stops when this script ends.
rabbit_dir="$PWD/build/rabbitmq"
export TAV_RABBITMQ_DIR="$rabbit_dir"
scripts/rabbitmq.sh start "$rabbit_dir"
trap 'scripts/rabbitmq.sh stop "$rabbit_dir"' EXIT

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DTAV_SANITIZE=ON -DTAV_BUILD_TESTS=ON >/dev/null
cmake --build build/test ${TAV_BUILD_JOBS:+-j "$TAV_BUILD_JOBS"}

export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
scripts/rabbitmq.sh wait "$rabbit_dir"
ctest_args=(--test-dir build/test --output-on-failure -j "$jobs" --timeout 600)
[ -n "${TAV_TEST_FILTER:-}" ] && ctest_args+=(-R "$TAV_TEST_FILTER")
ctest_log=build/test/ctest-summary.log
ctest "${ctest_args[@]}" | tee "$ctest_log"
total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$ctest_log" | tail -n 1)
failed=$(sed -n 's/.* \([0-9]*\) tests failed out of.*/\1/p' "$ctest_log" | tail -n 1)

if [ "$fuzz_seconds" != "0" ] && ls Tests/Fuzz/*.cpp >/dev/null 2>&1 && command -v clang++ >/dev/null; then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAV_FUZZ=ON -DTAV_BUILD_TESTS=OFF -DTAV_BUILD_SAMPLES=OFF >/dev/null
  cmake --build build/fuzz
  for f in build/fuzz/Tests/Fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    name=$(basename "$f")
    corpus="build/fuzz/corpus/$name"
    mkdir -p "$corpus"
    seeds="Tests/Fuzz/Corpus/${name#fuzz_}"
    [ -d "$seeds" ] || seeds=""
    echo "fuzz: $name for ${fuzz_seconds}s"
    "$f" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$corpus" $seeds >"build/fuzz/$name.log" 2>&1 \
      || { echo "fuzz: $name failed"; tail -n 40 "build/fuzz/$name.log"; exit 1; }
  done
  echo "fuzz: all targets ran clean"
fi

echo "tests: $((total - failed)) passed, ${failed} failed"
