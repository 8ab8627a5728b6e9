#!/bin/sh
# Lists the suites of a test program through cmake/BrakTestSuites.cmake, as
# every test program is listed, runs them with CTest and checks that a suite
# is skipped only when its tests skipped and none failed.
set -u
program="$1"
suites="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/CTestTestfile.cmake" <<TESTFILE
set(BRAK_PROGRAM [==[$program]==])
set(BRAK_LAUNCHER env)
set(BRAK_WORKDIR [==[$work]==])
set(BRAK_TIMEOUT 60)
set(BRAK_FIXTURES "")
set(BRAK_SPLIT Split)
set(BRAK_LIST_FILE [==[$work/suites.cmake]==])
set(BRAK_SETTINGS_FILE [==[$work/CTestTestfile.cmake]==])
include([==[$suites]==])
TESTFILE
ctest --test-dir "$work" > "$work/out.txt" 2>&1
failures=0
# expect <test> <Passed|Failed|Skipped>
expect() {
  line=$(grep -E "Test +#[0-9]+: $1 " "$work/out.txt")
  case "$2" in
    Passed) echo "$line" | grep -qE " Passed " ;;
    Failed) echo "$line" | grep -qE "\*\*\*Failed" ;;
    Skipped) echo "$line" | grep -qE "\*\*\*Skipped" ;;
  esac
  if [ $? -ne 0 ]; then
    echo "$1: expected $2, got: ${line:-no such test}" >&2
    failures=$((failures + 1))
  fi
}
expect Skips Skipped
expect Fails Failed
expect SkipAndFail Failed
expect SkipAndPass Passed
expect Split.Skips Skipped
expect Split.Fails Failed
expect Split.Passes Passed
[ "$failures" -eq 0 ] && echo "suites: skipped only when nothing failed" || cat "$work/out.txt" >&2
exit "$failures"
