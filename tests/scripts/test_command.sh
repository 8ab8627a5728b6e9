#!/bin/sh
# Runs scripts/test.sh against stand-in cmake and ctest commands and checks
# that the closing line counts the tests, names a build or run that did not
# finish, and that the exit status tells a failure.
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
# ctest answers from RESULT: "<passed> <failed> [<skipped>]", or "crash"
# for a run cut short without its summary. As CTest does, it counts a
# skipped test as not failed and lists it apart.
cat > "$work/bin/ctest" <<'STUB'
#!/bin/sh
echo "ctest $*" >> "${ARGS:-/dev/null}"
dir=$2
echo "$dir" >> "$RAN"
[ "$RESULT" = crash ] && exit 1
set -- ${RESULT} 0
total=$(($1 + $2 + $3))
echo "$(( ($1 + $3) * 100 / total ))% tests passed, $2 tests failed out of $total"
if [ "$3" -gt 0 ]; then
  echo
  echo "The following tests did not run:"
  i=0
  while [ "$i" -lt "$3" ]; do
    i=$((i + 1))
    printf '\t%3d - Suite%d (Skipped)\n' "$i" "$i"
  done
fi
[ "$2" -eq 0 ]
STUB
chmod +x "$work/tree/scripts/test.sh" "$work/tree/scripts/install-deps.sh" "$work/bin/"*

failures=0
# check <name> <result> <folder failing to build> <expected last line> <expected status> <expected test runs>
check() {
  rm -f "$work/tree/ran"
  out=$(cd "$work/tree" && RAN="$work/tree/ran" PATH="$work/bin:$PATH" RESULT="$2" FAIL_BUILD="$3" bash scripts/test.sh 2>&1)
  code=$?
  last=$(echo "$out" | tail -1)
  ran=$(cat "$work/tree/ran" 2>/dev/null | tr '\n' ' ')
  [ "$code" -ne 0 ] && code=1
  if [ "$last" != "$4" ] || [ "$code" -ne "$5" ] || [ "$ran" != "$6" ]; then
    echo "$1: got \"$last\", status $code, ran \"$ran\"; expected \"$4\", status $5, ran \"$6\"" >&2
    failures=$((failures + 1))
  fi
}
check "all pass" "15 0" "" "15 passed, 0 skipped, 0 failed" 0 "build-test "
check "a test fails" "14 1" "" "14 passed, 0 skipped, 1 failed" 1 "build-test "
check "skips are counted apart" "12 0 3" "" "12 passed, 3 skipped, 0 failed" 0 "build-test "
check "skips beside a failure" "11 1 3" "" "11 passed, 3 skipped, 1 failed" 1 "build-test "
check "the build fails" "15 0" "build-test" "0 passed, 0 skipped, 0 failed (not run to the end: build-test)" 1 ""
check "the run stops without its summary" "crash" "" "0 passed, 0 skipped, 0 failed (not run to the end: build-test)" 1 "build-test "
# JOBS in the environment sets the jobs of the build and the test run
# (nproc answers 2).
(cd "$work/tree" && ARGS="$work/tree/args" RAN=/dev/null PATH="$work/bin:$PATH" RESULT="1 0" \
  FAIL_BUILD="" JOBS=5 bash scripts/test.sh > /dev/null 2>&1)
jobs=$(grep -oE -- "-j [0-9]+" "$work/tree/args" | tr '\n' ' ')
if [ "$jobs" != "-j 5 -j 5 " ]; then
  echo "JOBS=5: the build and the test run got \"$jobs\"" >&2
  failures=$((failures + 1))
fi
# --build TARGET... configures the folder and builds those targets alone,
# running no test (the stand-in cmake fails at the configure step when the
# folder fails to build); a wrong command line builds nothing.
# build_only <name> <arguments> <folder failing to build> <expected status> <expected cmake lines>
build_only() {
  rm -f "$work/tree/ran" "$work/tree/args"
  # shellcheck disable=SC2086
  (cd "$work/tree" && ARGS="$work/tree/args" RAN="$work/tree/ran" PATH="$work/bin:$PATH" RESULT="1 0" \
    FAIL_BUILD="$3" JOBS=3 bash scripts/test.sh $2 > /dev/null 2>&1)
  code=$?
  touch "$work/tree/args"
  builds=$(grep -c '^cmake --build' "$work/tree/args")
  target=$(grep '^cmake --build' "$work/tree/args" | sed 's/.* -j 3 //')
  configured=$(grep -c '^cmake -S \. -B build-test ' "$work/tree/args")
  got="status $code, configured $configured, built \"$target\", ran \"$(cat "$work/tree/ran" 2>/dev/null)\""
  if [ "$got" != "status $4, $5, ran \"\"" ] || [ "$builds" -gt 1 ]; then
    echo "$1: got $got; expected status $4, $5, ran \"\"" >&2
    failures=$((failures + 1))
  fi
}
build_only "one target" "--build test_core" "" 0 'configured 1, built "--target test_core"'
build_only "two targets" "--build test_core gamerun" "" 0 'configured 1, built "--target test_core gamerun"'
build_only "the build fails" "--build test_core" "build-test" 1 'configured 1, built ""'
build_only "no target" "--build" "" 2 'configured 0, built ""'
build_only "an unknown word" "--bild test_core" "" 2 'configured 0, built ""'
[ "$failures" -eq 0 ] && echo "scripts/test.sh: every case as expected"
exit "$failures"
