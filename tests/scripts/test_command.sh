#!/bin/sh
# Runs scripts/test.sh against stand-in cmake and ctest commands and checks
# that both phases run whatever the first gives, that the closing line
# counts both, and that the exit status tells a failure.
set -u
script="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$script" "$work/tree/scripts/test.sh"
printf '#!/bin/sh\nexit 0\n' > "$work/tree/scripts/install-deps.sh"
printf '#!/bin/sh\necho 2\n' > "$work/bin/nproc"
# cmake fails to build the folder named in FAIL_BUILD. Both stubs write
# their command lines to ARGS when it is set.
cat > "$work/bin/cmake" <<'STUB'
#!/bin/sh
echo "cmake $*" >> "${ARGS:-/dev/null}"
for a in "$@"; do
  case "$a" in
    build-*) mkdir -p "$a"; [ "$a" = "${FAIL_BUILD:-}" ] && exit 1 ;;
  esac
done
exit 0
STUB
# ctest answers for its folder from RESULT_<folder>: "<passed> <failed>".
cat > "$work/bin/ctest" <<'STUB'
#!/bin/sh
echo "ctest $*" >> "${ARGS:-/dev/null}"
dir=$2
echo "$dir" >> "$RAN"
case "$dir" in
  build-test) set -- ${RESULT_test} ;;
  *) set -- ${RESULT_fuzz} ;;
esac
echo "$(( $1 * 100 / ($1 + $2) ))% tests passed, $2 tests failed out of $(($1 + $2))"
[ "$2" -eq 0 ]
STUB
chmod +x "$work/tree/scripts/test.sh" "$work/tree/scripts/install-deps.sh" "$work/bin/"*

failures=0
# check <name> <unit result> <fuzz result> <folder failing to build> <expected last line> <expected status> <expected phases run>
check() {
  rm -f "$work/tree/ran"
  out=$(cd "$work/tree" && RAN="$work/tree/ran" PATH="$work/bin:$PATH" RESULT_test="$2" RESULT_fuzz="$3" FAIL_BUILD="$4" bash scripts/test.sh 2>&1)
  code=$?
  last=$(echo "$out" | tail -1)
  ran=$(cat "$work/tree/ran" 2>/dev/null | tr '\n' ' ')
  [ "$code" -ne 0 ] && code=1
  if [ "$last" != "$5" ] || [ "$code" -ne "$6" ] || [ "$ran" != "$7" ]; then
    echo "$1: got \"$last\", status $code, ran \"$ran\"; expected \"$5\", status $6, ran \"$7\"" >&2
    failures=$((failures + 1))
  fi
}
check "all pass" "10 0" "5 0" "" "15 passed, 0 failed" 0 "build-test build-fuzz "
check "unit test fails" "9 1" "5 0" "" "14 passed, 1 failed" 1 "build-test build-fuzz "
check "fuzz target fails" "10 0" "4 1" "" "14 passed, 1 failed" 1 "build-test build-fuzz "
check "fuzz build fails" "10 0" "5 0" "build-fuzz" "10 passed, 0 failed (not run to the end: build-fuzz)" 1 "build-test "
check "unit build fails" "10 0" "5 0" "build-test" "5 passed, 0 failed (not run to the end: build-test)" 1 "build-fuzz "
# JOBS in the environment sets the jobs of both builds and both test runs
# (nproc answers 2).
(cd "$work/tree" && ARGS="$work/tree/args" RAN=/dev/null PATH="$work/bin:$PATH" RESULT_test="1 0" RESULT_fuzz="1 0" \
  FAIL_BUILD="" JOBS=5 bash scripts/test.sh > /dev/null 2>&1)
jobs=$(grep -oE -- "-j [0-9]+" "$work/tree/args" | tr '\n' ' ')
if [ "$jobs" != "-j 5 -j 5 -j 5 -j 5 " ]; then
  echo "JOBS=5: builds and test runs got \"$jobs\"" >&2
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] && echo "scripts/test.sh: every case as expected"
exit "$failures"
