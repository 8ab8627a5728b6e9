#!/usr/bin/env bash
# Installs the dependencies, builds the test configuration (g++ with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test,
# then builds the fuzz targets with clang and runs each for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
JOBS=$(nproc)

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRAK_SANITIZE=ON \
  -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc
cmake --build build-test -j "$JOBS"
ctest --test-dir build-test --output-on-failure -j "$JOBS" 2>&1 | tee build-test/ctest.log

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRAK_FUZZ=ON \
  -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_C_COMPILER=clang-16
cmake --build build-fuzz -j "$JOBS"
ctest --test-dir build-fuzz --output-on-failure -j "$JOBS" 2>&1 | tee build-fuzz/ctest.log

# One closing line for both runs.
total=0
failed=0
for log in build-test/ctest.log build-fuzz/ctest.log; do
  line=$(grep -E "tests passed, [0-9]+ tests failed out of [0-9]+" "$log" | tail -1)
  total=$((total + $(echo "$line" | sed -E 's/.* out of ([0-9]+).*/\1/')))
  failed=$((failed + $(echo "$line" | sed -E 's/.*, ([0-9]+) tests failed.*/\1/')))
done
echo "$((total - failed)) passed, $failed failed"
