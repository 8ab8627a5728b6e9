#!/usr/bin/env bash
# Installs the dependencies, builds the test configuration once with clang
# (AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's coverage,
# the engine and game libraries at -O1; the benchmarks are compiled too, so
# that they keep building) and runs every test and every fuzz target, each
# fuzz target for a bounded time. The last line counts the tests passed,
# skipped and failed, and the exit status is non-zero when anything failed.
# With "--build TARGET..." it configures the same build and builds only
# those targets (one test program, say), running no test.
set -uo pipefail
cd "$(dirname "$0")/.."
targets=()
if [ "${1:-}" = --build ] && [ $# -gt 1 ]; then
  shift
  targets=("$@")
elif [ $# -ne 0 ]; then
  echo "usage: scripts/test.sh [--build TARGET...]" >&2
  exit 2
fi
./scripts/install-deps.sh || exit 1
# JOBS=<n> in the environment sets the parallel jobs (all cores otherwise).
JOBS=${JOBS:-$(nproc)}
dir=build-test
# The build and the test run each report their wall time and the CPU time they used.
TIMEFORMAT="%R s wall, %U s user + %S s system CPU"

configure() {
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRAK_LIBRARY_OPTIMIZE=-O1 -DBRAK_FUZZ=ON -DBRAK_UNITY=ON -DBRAK_BENCH=ON \
    -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_C_COMPILER=clang-16
}

if [ ${#targets[@]} -gt 0 ]; then
  echo "== $dir: build ${targets[*]}"
  configure && time cmake --build "$dir" -j "$JOBS" --target "${targets[@]}"
  exit
fi

rm -f "$dir/ctest.log"
echo "== $dir: build"
if ! configure || ! time cmake --build "$dir" -j "$JOBS"; then
  echo "0 passed, 0 skipped, 0 failed (not run to the end: $dir)"
  exit 1
fi
echo "== $dir: tests"
time ctest --test-dir "$dir" --output-on-failure -j "$JOBS" 2>&1 | tee "$dir/ctest.log"
status=$?

line=$(grep -E "tests passed, [0-9]+ tests failed out of [0-9]+" "$dir/ctest.log" | tail -1)
if [ -z "$line" ]; then
  echo "0 passed, 0 skipped, 0 failed (not run to the end: $dir)"
  exit 1
fi
total=$(echo "$line" | sed -E 's/.* out of ([0-9]+).*/\1/')
failed=$(echo "$line" | sed -E 's/.*, ([0-9]+) tests failed.*/\1/')
# CTest counts a skipped test as not failed; it lists each under "The
# following tests did not run" as "(Skipped)".
skipped=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$dir/ctest.log")
[ "$failed" -ne 0 ] && status=1
echo "$((total - failed - skipped)) passed, $skipped skipped, $failed failed"
exit "$status"
