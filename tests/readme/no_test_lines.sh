#!/bin/sh
# no_test_lines.sh RUN_LINES SOURCE BINARY SCRATCH: run_lines.sh over README
# lines of CTest and of a test program whose pattern matches no test (both
# programs end with status 0 then): each must fail, saying so; the same
# lines with a pattern that matches a test must pass.
set -u
run_lines=$1
source=$2
binary=$3
scratch=$4
mkdir -p "$scratch"
readme="$scratch/README.md"
cat > "$readme" <<'LINES'
Lines that run no test, then lines that run one.

    ctest --test-dir build-test/ -R '^NoSuchSuite(\.|$)' --output-on-failure
    build-test/tests/test_core --gtest_filter='NoSuchSuite.*'
    ctest --test-dir build-test -R '^StructuredDataText(\.|$)' --output-on-failure
    build-test/tests/test_core --gtest_filter='StructuredDataText.WhatTheTextLeavesOpenIsReportedWhereItBegan'
LINES
status=0
# check LINE EXPECTED_STATUS
check() {
  out=$(sh "$run_lines" "$source" "$binary" "$scratch/run" "$readme" "$1" 2>&1)
  code=$?
  line=$(sed -n "${1}p" "$readme" | sed 's/^    //')
  if [ "$2" -eq 0 ] && [ "$code" -ne 0 ]; then
    echo "line $1 failed: $line" >&2
    echo "$out" >&2
    status=1
  elif [ "$2" -ne 0 ] && { [ "$code" -eq 0 ] || ! echo "$out" | grep -q "README line $1 ran no test"; }; then
    echo "line $1 passed, or failed without saying it ran no test: $line" >&2
    echo "$out" >&2
    status=1
  fi
}
check 3 1
check 4 1
check 5 0
check 6 0
[ "$status" -eq 0 ] && echo "each line that ran no test failed, saying so; the lines that ran one passed"
exit "$status"
