#!/bin/sh
# Starts the program with no display and no video driver asked for: SDL falls
# back to a driver that shows nothing, and the game must stop with exit
# code 1 and say why, on the terminal and in its error log. Skipped (77)
# when a DRM device could give SDL a display after all.
set -u
program="$1"
folder=$(dirname "$program")
log="$folder/Storage/errorlog.txt"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
before=0
[ -f "$log" ] && before=$(wc -c < "$log")
env -u SDL_VIDEODRIVER -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR "$program" > "$out" 2>&1 &
pid=$!
# A tenth of a second at a time, at most 100 s (a busy machine under the
# sanitizers loads slowly).
tries=0
while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 1000 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
if kill -0 "$pid" 2>/dev/null; then
  kill -KILL "$pid"
  wait "$pid"
  # Without DISPLAY and WAYLAND_DISPLAY only a DRM device gives a display.
  for card in /dev/dri/card*; do
    if [ -r "$card" ] && [ -w "$card" ]; then
      echo "SDL may have found a display on $card; nothing to check"
      exit 77
    fi
  done
  echo "quovan2 kept running with no display" >&2
  exit 1
fi
wait "$pid"
code=$?
status=0
if [ "$code" -ne 1 ]; then
  echo "quovan2 ended with code $code, expected 1" >&2
  status=1
fi
if ! grep -q "no display available" "$out"; then
  echo "the terminal did not say \"no display available\":" >&2
  cat "$out" >&2
  status=1
fi
# Only what failed: no library's own error line on the way (Wayland's
# client library says it has no runtime folder when it is tried).
if grep -v "no display available" "$out" | grep -q -i "error"; then
  echo "the terminal got an error line besides the one that failed:" >&2
  cat "$out" >&2
  status=1
fi
# Nobody could answer a box or attach a debugger: the error alone.
if grep -q -e "Unhandled Exception" -e "Do you wish to debug" "$out"; then
  echo "the terminal got the error wrapped in the debugger's question:" >&2
  cat "$out" >&2
  status=1
fi
if ! tail -c +$((before + 1)) "$log" 2>/dev/null | grep -q "## std::runtime_error # no display available"; then
  echo "the error log did not get the error" >&2
  status=1
fi
[ "$status" -eq 0 ] && echo "quovan2 refused to run without a display"
exit "$status"
