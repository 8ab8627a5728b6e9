#!/usr/bin/env bash
# Installs the dependencies, builds the test configuration (g++ with
# AddressSanitizer and UndefinedBehaviorSanitizer; the benchmarks are
# compiled too, so that they keep building) and runs every test,
# then builds the fuzz targets with clang and runs each for a bounded time.
# Both phases always run; the last line counts the tests of both, and the
# exit status is non-zero when anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh || exit 1
# JOBS=<n> in the environment sets the parallel jobs (all cores otherwise).
JOBS=${JOBS:-$(nproc)}
status=0
broken=""
# Each build and test run reports its wall time and the CPU time it used.
TIMEFORMAT="%R s wall, %U s user + %S s system CPU"

# phase <build folder> <target> <configure options...>: configure, build the
# target, run ctest into <folder>/ctest.log. Fails when any step fails.
phase() {
  local dir=$1 target=$2
  shift 2
  rm -f "$dir/ctest.log"
  echo "== $dir: build"
  if ! cmake -S . -B "$dir" -G Ninja "$@" || ! time cmake --build "$dir" -j "$JOBS" --target "$target"; then
    broken="$broken $dir"
    return 1
  fi
  echo "== $dir: tests"
  time ctest --test-dir "$dir" --output-on-failure -j "$JOBS" 2>&1 | tee "$dir/ctest.log"
}

phase build-test all -DCMAKE_BUILD_TYPE=Debug -DBRAK_SANITIZE=ON -DBRAK_UNITY=ON -DBRAK_BENCH=ON \
  -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc || status=1
phase build-fuzz fuzz_targets -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRAK_FUZZ=ON -DBRAK_UNITY=ON \
  -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_C_COMPILER=clang-16 || status=1

# One closing line for both runs.
total=0
failed=0
for log in build-test/ctest.log build-fuzz/ctest.log; do
  line=$(grep -E "tests passed, [0-9]+ tests failed out of [0-9]+" "$log" 2>/dev/null | tail -1)
  if [ -z "$line" ]; then
    [ -f "$log" ] && broken="$broken $(dirname "$log")"
    continue
  fi
  total=$((total + $(echo "$line" | sed -E 's/.* out of ([0-9]+).*/\1/')))
  failed=$((failed + $(echo "$line" | sed -E 's/.*, ([0-9]+) tests failed.*/\1/')))
done
[ "$failed" -ne 0 ] && status=1
summary="$((total - failed)) passed, $failed failed"
[ -n "$broken" ] && summary="$summary (not run to the end:$broken)"
echo "$summary"
exit "$status"
