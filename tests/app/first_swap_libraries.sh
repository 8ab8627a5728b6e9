#!/bin/sh
# Starts the program from its game folder with FirstSwapLibraries preloaded
# and checks that none of the libraries it opens on first use (the names
# after the program and the probe) is loaded when its first frame has been
# shown; and, so that the check can fail, that OpenAL is loaded by the
# second.
set -u
program="$1"
probe="$2"
shift 2
list=$(mktemp)
trap 'rm -f "$list"' EXIT
(cd "$(dirname "$program")" && LD_PRELOAD="$probe" FIRST_SWAP_LIBRARIES="$list" exec "$program") &
pid=$!
# A tenth of a second at a time, at most 100 s, until the second swap.
tries=0
while ! grep -q '^2 ' "$list" && kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 1000 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
kill -TERM "$pid" 2>/dev/null
wait "$pid"
status=0
if ! grep -q '^1 .*/libSDL2' "$list"; then
  echo "no list of libraries at the first swap:" >&2
  cat "$list" >&2
  exit 1
fi
for soname in "$@"; do
  if grep -q "^1 .*/$soname\$" "$list"; then
    echo "$soname is loaded at the first swap" >&2
    status=1
  fi
  case "$soname" in
    libopenal*)
      if ! grep -q "^2 .*/$soname\$" "$list"; then
        echo "$soname is not loaded at the second swap" >&2
        status=1
      fi ;;
  esac
done
[ "$status" -eq 0 ] && echo "none of $* is loaded at the first swap"
exit "$status"
