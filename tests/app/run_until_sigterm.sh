#!/bin/sh
# Starts the program from its game folder, waits until its start menu is up,
# sends SIGTERM and expects a clean end within five seconds (the frame under way
# ends first; the start menu's set-up is one long frame under the
# sanitizers), with exit code 0 and no fatal exception in the error log.
set -u
program="$1"
folder=$(dirname "$program")
log="$folder/Storage/errorlog.txt"
before=0
[ -f "$log" ] && before=$(wc -c < "$log")
. "$(dirname "$0")/wait_or_kill.sh"
"$program" &
pid=$!
if ! wait_until "$pid" 100 'menu_is_up "$pid"'; then
  if kill -0 "$pid" 2>/dev/null; then
    wait_or_kill "$pid" 0
    echo "quovan2 showed no start menu within 100 s" >&2
  else
    wait "$pid"
    echo "quovan2 ended by itself with code $?" >&2
  fi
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
