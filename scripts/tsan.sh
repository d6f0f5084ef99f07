#!/usr/bin/env bash
# The ThreadSanitizer run: builds build/tsan with clang under ThreadSanitizer (TAV_TSAN, tests on), runs the suites
# and Isolated programs of Tests/Net, Tests/Sdk/Rtc, Tests/Sdk/Services, Tests/LibRtc and Tests/Audio, then the
# sample against that tree, and fails when any report has a frame in the library's own code or is a third-party one
# that scripts/tsan-suppressions.txt does not name (scripts/tsan_reports.py says how reports are read and matched).
# A test that fails on its own fails the run too. Not part of scripts/test.sh: it takes longer than the test command.
#   TAV_BUILD_JOBS   parallel build jobs (default: the build tool's)
#   TAV_TEST_JOBS    parallel test processes (default: the cores)
#   TAV_TSAN_FILTER  a ctest -R regular expression run instead of the run's suites (default: all of them)
#   TAV_TSAN_SAMPLE  0 leaves the sample out (default 1)
set -uo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
tree=build/tsan
failures=()

scripts/install-deps.sh || { echo "tsan: installing the dependencies failed" >&2; exit 1; }
if ! CC=clang CXX=clang++ cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" \
    -DTAV_TSAN=ON -DTAV_UNITY=ON -DTAV_BUILD_TESTS=ON >"$tree-configure.log" 2>&1; then
  cat "$tree-configure.log" >&2
  echo "tsan: configuring the build failed" >&2
  exit 1
fi
rm -f "$tree-configure.log"
cmake --build "$tree" ${TAV_BUILD_JOBS:+-j "$TAV_BUILD_JOBS"} -- -k 0 || failures+=("the build failed")

rabbit_dir="$root/$tree-rabbitmq"
export TAV_RABBITMQ_DIR="$rabbit_dir"
scripts/rabbitmq.sh start "$rabbit_dir" || failures+=("the STOMP broker did not start")
trap 'scripts/rabbitmq.sh stop "$rabbit_dir"' EXIT
scripts/rabbitmq.sh wait "$rabbit_dir" || failures+=("the STOMP broker never answered")

# glib hands its small blocks between threads through free lists TSan cannot see; plain malloc it can.
export G_SLICE=always-malloc
# Cases that judge real-time pacing, which ThreadSanitizer's slowdown breaks (the test command judges them): the
# two-second-block source is heard 2 s after a stall in the test command, later than that here.
export GTEST_FILTER="-RTCAudioPulseTwoPlayers.ASourceThatDeliversInTwoSecondBlocksArrivesWhole"
# Every report is written and the programs go on (their status stays the test's own); the reports are judged below.
export TSAN_OPTIONS="exitcode=0 halt_on_error=0 second_deadlock_stack=1 history_size=4 report_signal_unsafe=1"
selected=$(python3 scripts/tsan_reports.py select "$root" "$tree") || failures+=("listing the suites failed")
junit="$root/$tree/tsan-junit.xml"
rm -f "$junit"
ctest_args=(--test-dir "$tree" -j "${TAV_TEST_JOBS:-$(nproc)}" --timeout 1200
  --output-junit "$junit" --test-output-size-passed 100000000 --test-output-size-failed 100000000)
# ctest runs nothing when -I names tests and -R is given too: the filter takes the list's place.
if [ -n "${TAV_TSAN_FILTER:-}" ]; then ctest_args+=(-R "$TAV_TSAN_FILTER"); else ctest_args+=(-I "$selected"); fi
ctest "${ctest_args[@]}" | grep -v '^ *[0-9]*/[0-9]* Test *#.*Passed' || true
grep -q 'failures="0"' "$junit" 2>/dev/null || failures+=("tests failed (see $junit)")

logs=()
if [ "${TAV_TSAN_SAMPLE:-1}" != "0" ]; then
  sample_log="$root/$tree/tsan-sample.log"
  if ! TAV_SAMPLE_TREE="$tree" scripts/run-sample.sh >"$sample_log" 2>&1; then
    failures+=("the sample failed (see $sample_log)")
  fi
  logs+=("Sample=$sample_log")
fi

python3 scripts/tsan_reports.py check "$root" scripts/tsan-suppressions.txt "$junit" "${logs[@]}" ||
  failures+=("ThreadSanitizer reported the library's own code, or a third-party report no suppression names")

if [ ${#failures[@]} -gt 0 ]; then
  printf 'tsan: %s\n' "${failures[@]}" >&2
  exit 1
fi
echo "tsan: no report of the library's own code"
