#!/bin/sh
# bench_line.sh SOURCE SCRATCH: configures the README's benchmark line in
# SCRATCH/build-bench (without building) and checks that the build it asks
# for makes the benchmark program and no test.
set -u
source=$1
scratch=$2
line=$(grep -E '^    cmake .*-DBRAK_BENCH=ON' "$source/README.md")
if [ -z "$line" ]; then
  echo "the README has no benchmark line" >&2
  exit 1
fi
rewritten=$(printf '%s\n' "$line" | sed 's/^    //; s#build-bench#@SCRATCH@/build-bench#g' | sed "s#@SCRATCH@#$scratch#g")
configure=${rewritten%%&&*}
rest=${rewritten#*&&}
build=${rest%%&&*}
target=$(printf '%s\n' "$build" | sed -n 's/.*--target \([^ ]*\).*/\1/p')
if [ "$target" != brak_bench ]; then
  echo "the benchmark line builds \"${target:-everything}\", not brak_bench alone: $line" >&2
  exit 1
fi
rm -rf "$scratch/build-bench"
if ! (cd "$source" && sh -c "$configure" > "$scratch/bench-configure.log" 2>&1); then
  cat "$scratch/bench-configure.log" >&2
  exit 1
fi
tests=$(ninja -C "$scratch/build-bench" -t commands brak_bench | grep -c ' -c .*/tests/CMakeFiles/')
units=$(ninja -C "$scratch/build-bench" -t commands brak_bench | grep -c ' -c ')
rm -rf "$scratch/build-bench"
if [ "$tests" -ne 0 ]; then
  echo "the benchmark line compiles $tests test units" >&2
  exit 1
fi
echo "the benchmark line compiles $units units, no test"
