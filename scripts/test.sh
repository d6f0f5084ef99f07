#!/usr/bin/env bash
# Installs what is needed, builds one tree with clang under AddressSanitizer and UBSan (the library's objects also
# carry libFuzzer's coverage, so the fuzz targets link the very objects the tests use; every benchmark is built there
# too, and run once in its short run as a test of its checks), runs every test, then runs each fuzz target briefly. A failing phase does not stop the later ones:
# the failures, the summary line and a table of phase times come last, and the exit status says whether all passed.
#   TAV_TEST_JOBS      parallel test processes (default: twice the cores, since most tests wait on servers and timers)
#   TAV_TEST_LOAD      ctest starts no test that would take the load average above it (default: twice the parallel
#                      tests and at least 16, since a small machine's own tests make a load of several times its cores;
#                      0: no limit): on a machine busy with other work (a second checkout's tests, builds) the media
#                      tests, which run in real time, would otherwise share each core with many others
#   TAV_FUZZ_SECONDS   seconds per fuzz target (default 5; 0 skips fuzzing)
#   TAV_TEST_FILTER    ctest -R regular expression (default: all); with it the fuzz phase runs only when
#                      TAV_FUZZ_SECONDS is set
#   TAV_BUILD_JOBS     parallel build jobs (default: the build tool's)
set -uo pipefail
cd "$(dirname "$0")/.."

phases=()
phase_start=$SECONDS
end_phase() { phases+=("$1 $((SECONDS - phase_start))"); phase_start=$SECONDS; }
failures=()

scripts/install-deps.sh || { echo "test: installing the dependencies failed" >&2; exit 1; }
end_phase install

# Every tracked C and C++ file as clang-format writes it (the tree's .clang-format) and with the one brace rule;
# not for a filtered run.
if [ -z "${TAV_TEST_FILTER:-}" ]; then
  Tests/Scripts/check-format.sh || failures+=("files differ from clang-format")
  Tests/Scripts/check-braces.py || failures+=("bodies break the brace rule")
  end_phase format
fi

jobs="${TAV_TEST_JOBS:-$(( $(nproc) * 2 ))}"
if [ -n "${TAV_TEST_FILTER:-}" ]; then fuzz_seconds="${TAV_FUZZ_SECONDS:-0}"; else fuzz_seconds="${TAV_FUZZ_SECONDS:-5}"; fi

# The STOMP broker starts now, so that it is ready once the build is done; it stops when this script ends.
rabbit_dir="$PWD/build/rabbitmq"
export TAV_RABBITMQ_DIR="$rabbit_dir"
scripts/rabbitmq.sh start "$rabbit_dir" || failures+=("the STOMP broker did not start")
trap 'scripts/rabbitmq.sh stop "$rabbit_dir"' EXIT

# Line tables are enough for file and line in every sanitizer report, at a fraction of full debug information.
if ! CC=clang CXX=clang++ cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" \
    -DTAV_SANITIZE=ON -DTAV_FUZZ=ON -DTAV_WERROR=ON -DTAV_UNITY=ON -DTAV_BUILD_TESTS=ON -DTAV_BUILD_BENCH=ON \
    >build-configure.log 2>&1; then
  cat build-configure.log >&2
  echo "test: configuring the build failed" >&2
  exit 1
fi
rm -f build-configure.log
end_phase configure

# -k 0: whatever builds is tested even when one program does not compile.
cmake --build build/test ${TAV_BUILD_JOBS:+-j "$TAV_BUILD_JOBS"} -- -k 0 || failures+=("the build failed")
end_phase build

export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
scripts/rabbitmq.sh wait "$rabbit_dir" || failures+=("the STOMP broker never answered")
ctest_args=(--test-dir build/test --output-on-failure -j "$jobs" --timeout 600)
test_load="${TAV_TEST_LOAD:-$(( jobs * 2 > 16 ? jobs * 2 : 16 ))}"
[ "$test_load" != "0" ] && ctest_args+=(--test-load "$test_load")
[ -n "${TAV_TEST_FILTER:-}" ] && ctest_args+=(-R "$TAV_TEST_FILTER")
ctest_log=build/test/ctest-summary.log
ctest "${ctest_args[@]}" | tee "$ctest_log"
total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$ctest_log" | tail -n 1)
failed=$(sed -n 's/.* \([0-9]*\) tests failed out of.*/\1/p' "$ctest_log" | tail -n 1)
total=${total:-0}; failed=${failed:-0}
[ "$total" -gt 0 ] || failures+=("no test ran")
[ "$failed" -eq 0 ] || failures+=("$failed of $total tests failed")
end_phase tests

fuzz_ran=0
fuzz_failed=()
if [ "$fuzz_seconds" != "0" ]; then
  # One target per core at a time, each for the whole time given.
  fuzz_jobs=$(nproc)
  rm -rf build/test/fuzz-results && mkdir -p build/test/fuzz-results
  for f in build/test/Tests/Fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    name=$(basename "$f")
    corpus="build/test/fuzz-corpus/$name"
    mkdir -p "$corpus"
    seeds="Tests/Fuzz/Corpus/${name#fuzz_}"
    [ -d "$seeds" ] || seeds=""
    while [ "$(jobs -rp | wc -l)" -ge "$fuzz_jobs" ]; do wait -n || true; done
    (
      if "$f" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$corpus" $seeds >"build/test/$name.log" 2>&1; then
        touch "build/test/fuzz-results/$name.ok"
      else
        touch "build/test/fuzz-results/$name.failed"
      fi
    ) &
    fuzz_ran=$((fuzz_ran + 1))
  done
  wait
  for marker in build/test/fuzz-results/*.failed; do
    [ -e "$marker" ] || continue
    name=$(basename "$marker" .failed)
    echo "fuzz: $name failed"
    tail -n 40 "build/test/$name.log"
    fuzz_failed+=("$name")
  done
  [ "$fuzz_ran" -gt 0 ] || failures+=("no fuzz target was built")
  [ ${#fuzz_failed[@]} -eq 0 ] || failures+=("fuzz targets failed: ${fuzz_failed[*]}")
  end_phase fuzz
fi

echo
echo "phase      seconds"
for p in "${phases[@]}"; do printf '%-10s %7s\n' ${p}; done
if [ "$failed" -gt 0 ]; then
  echo "failed tests:"
  sed -n '/The following tests FAILED:/,$p' "$ctest_log" | tail -n +2
fi
[ "$fuzz_ran" -eq 0 ] || echo "fuzz: $fuzz_ran targets for ${fuzz_seconds}s each, ${#fuzz_failed[@]} failed"
echo "tests: $((total - failed)) passed, ${failed} failed"
if [ ${#failures[@]} -gt 0 ]; then
  printf 'test: %s\n' "${failures[@]}"
  exit 1
fi
