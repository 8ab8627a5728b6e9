#!/bin/sh
# run_lines.sh SOURCE BINARY SCRATCH README NUMBER...: runs README lines
# NUMBER... in order, from the checkout SOURCE, as a newcomer pastes them on
# a machine with no display, with build/ (and build-test/) meaning the
# build folder BINARY, build/fly a flight folder in SCRATCH and /tmp/ the
# folder SCRATCH/tmp. Each must end with status 0, run a test where it runs
# tests (CTest or a test program, which both end with status 0 when a pattern
# matches none), and leave every /tmp file it names (a name ending in "_" is
# a prefix: at least one file). CTest runs from a folder of its own that
# takes BINARY's tests, so that its log does not replace the one of a test
# run under way in BINARY.
set -u
source=$1
binary=$2
scratch=$3
readme=$4
shift 4
mkdir -p "$scratch/tmp"
all_outputs=""

for number in "$@"; do
  command=$(sed -n "${number}p" "$readme" | sed 's/^    //; s/[ \t]*# .*$//')
  # CTest's folder of this line.
  mkdir -p "$scratch/ctest/$number"
  printf 'subdirs("%s")\n' "$binary" > "$scratch/ctest/$number/CTestTestfile.cmake"
  # Placeholders first, so that no rewritten path is rewritten again.
  rewritten=$(printf '%s\n' "$command" | sed \
    -e "s#--test-dir build-test/\\{0,1\\}\\( \\|\$\\)#--test-dir @SCRATCH@/ctest/$number\\1#g" \
    -e 's#build/fly#@SCRATCH@/fly#g' -e 's#build-test/#@BINARY@/#g' -e 's#build/#@BINARY@/#g' \
    -e 's#/tmp/#@SCRATCH@/tmp/#g' -e "s#@BINARY@#$binary#g" -e "s#@SCRATCH@#$scratch#g")
  outputs=$(printf '%s\n' "$command" | grep -o "/tmp/[^ '\"]*" | sed "s#^/tmp/#$scratch/tmp/#")
  # No file of an earlier run may stand in for this one's.
  for path in $outputs; do
    case "$command" in
    build*) case "$path" in "$scratch/tmp/game"*) ;; *_) rm -rf "$path"* ;; *) rm -rf "$path" ;; esac ;;
    esac
  done
  echo "README line $number: $command"
  printed=$(mktemp "$scratch/printed.XXXXXX")
  (cd "$source" && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER sh -c "$rewritten") > "$printed" 2>&1
  code=$?
  cat "$printed"
  if [ "$code" -ne 0 ]; then
    rm -f "$printed"
    echo "README line $number ended with status $code: $rewritten" >&2
    exit 1
  fi
  if grep -q -e '^No tests were found' -e 'Running 0 tests from 0 test suites' "$printed"; then
    rm -f "$printed"
    echo "README line $number ran no test: $rewritten" >&2
    exit 1
  fi
  rm -f "$printed"
  all_outputs="$all_outputs $outputs"
done
# Checked once all lines ran: a later line may make what an earlier one names.
for path in $all_outputs; do
  case "$path" in
  *_) found=$(ls -d "$path"* 2>/dev/null | head -1) ;;
  *) found=$(ls -d "$path" 2>/dev/null) ;;
  esac
  if [ -z "$found" ]; then
    echo "README lines $* left no $path" >&2
    exit 1
  fi
done
