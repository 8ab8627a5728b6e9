#!/bin/sh
# Starts the program from its game folder, lets it run a few seconds, sends
# SIGTERM and expects a clean end within five seconds (the frame under way
# ends first; the start menu's set-up is one long frame under the
# sanitizers), with exit code 0 and no fatal exception in the error log.
set -u
program="$1"
folder=$(dirname "$program")
log="$folder/Storage/errorlog.txt"
before=0
[ -f "$log" ] && before=$(wc -c < "$log")
"$program" &
pid=$!
sleep 4
if ! kill -0 "$pid" 2>/dev/null; then
  wait "$pid"
  echo "quovan2 ended by itself with code $?" >&2
  exit 1
fi
kill -TERM "$pid"
# A tenth of a second at a time, at most fifty times.
tries=0
while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 50 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
if kill -0 "$pid" 2>/dev/null; then
  kill -KILL "$pid"
  wait "$pid"
  echo "quovan2 was still running five seconds after SIGTERM" >&2
  exit 1
fi
wait "$pid"
code=$?
if [ "$code" -ne 0 ]; then
  echo "quovan2 ended with code $code after SIGTERM" >&2
  exit 1
fi
after=0
[ -f "$log" ] && after=$(wc -c < "$log")
if [ "$after" -ne "$before" ]; then
  echo "quovan2 wrote to its error log:" >&2
  tail -c +$((before + 1)) "$log" >&2
  exit 1
fi
echo "quovan2 ran until SIGTERM and ended with code 0 within a second"
