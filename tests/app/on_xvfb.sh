# Sourced by the program tests that need a real X display.
#
# start_xvfb: starts Xvfb on a free display number; sets xvfb_pid and
# xvfb_display (":N"). Returns 1 when Xvfb is not installed, 2 when it did
# not start within ten seconds (its own output goes to the standard error).
# stop_xvfb: ends it, if it runs, and waits for it.

start_xvfb() {
  xvfb_pid=
  xvfb_display=
  command -v Xvfb >/dev/null 2>&1 || return 1
  xvfb_number=$(mktemp)
  xvfb_log=$(mktemp)
  # Xvfb writes the number it chose, then a newline, once it listens. As a
  # desktop's server, it does not reset when its last client leaves.
  Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1024x768x24 3>"$xvfb_number" >"$xvfb_log" 2>&1 &
  xvfb_pid=$!
  xvfb_tries=0
  while ! grep -q '^[0-9][0-9]*$' "$xvfb_number" && [ "$xvfb_tries" -lt 100 ]; do
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
    xvfb_tries=$((xvfb_tries + 1))
  done
  if ! grep -q '^[0-9][0-9]*$' "$xvfb_number"; then
    echo "Xvfb did not start:" >&2
    cat "$xvfb_log" >&2
    rm -f "$xvfb_number" "$xvfb_log"
    stop_xvfb
    return 2
  fi
  xvfb_display=":$(cat "$xvfb_number")"
  rm -f "$xvfb_number" "$xvfb_log"
  return 0
}

stop_xvfb() {
  if [ -n "${xvfb_pid:-}" ]; then
    kill -TERM "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  xvfb_pid=
}
