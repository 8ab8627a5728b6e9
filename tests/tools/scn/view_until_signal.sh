#!/bin/sh
# Starts "scn view" on the demo scene, waits until it catches the signal
# (at most 30 s), sends the signal and expects an end within three seconds
# (a loaded machine draws slowly) with status 1, as every tool stopped by a
# signal.
set -u
scn="$1"
game="$2"
signal="$3"
# A background job of a script starts with SIGINT ignored: give it back.
env --default-signal=INT "$scn" view "$game" Scenes/demo.scn --size 160x120 &
pid=$!
# The signal's bit in the mask of the signals the process catches.
catches() {
  mask=$(awk '$1 == "SigCgt:" { print $2 }' "/proc/$pid/status" 2>/dev/null)
  case $signal in
    HUP) number=1 ;;
    INT) number=2 ;;
    *) number=15 ;;
  esac
  [ -n "$mask" ] && [ $(((0x$mask >> (number - 1)) & 1)) -eq 1 ]
}
tries=0
while kill -0 "$pid" 2>/dev/null && ! catches && [ "$tries" -lt 300 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
if ! kill -0 "$pid" 2>/dev/null; then
  wait "$pid"
  echo "scn view ended by itself with code $?" >&2
  exit 1
fi
kill -"$signal" "$pid"
tries=0
while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 30 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
if kill -0 "$pid" 2>/dev/null; then
  kill -KILL "$pid"
  wait "$pid"
  echo "scn view was still running three seconds after SIG$signal" >&2
  exit 1
fi
wait "$pid"
code=$?
if [ "$code" -ne 1 ]; then
  echo "scn view ended with code $code after SIG$signal" >&2
  exit 1
fi
echo "scn view ended with code 1 after SIG$signal"
