#!/bin/sh
# Two starts of the program in a copy of the built game folder, with a data
# home of its own. The first, with the game folder's "Storage" read-only
# (its files dated ten days ahead, as an archive unpacked from a clock that
# was ahead leaves them), moves to the data home's "quovan2/Storage" and
# copies the pilot there; the player then wins a mission there (its stats
# file is written as the debriefing writes it). The second, with "Storage"
# writable again, must stay with the data home, keep the win, write no line
# into its log and leave the game folder's files as they were. As root the
# program runs as nobody (root writes into a read-only folder); skipped
# without setpriv. Argument: quovan2.
set -u
program="$1"
built=$(cd "$(dirname "$program")" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wait_or_kill.sh"
. "$here/game_copy.sh"
run_as=
if [ "$(id -u)" -eq 0 ]; then
  [ -x /usr/bin/setpriv ] || { echo "root without setpriv: not checked"; exit 77; }
  run_as="/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups"
fi
work=$(mktemp -d)
trap 'end_game_processes "$work/game/quovan2"; chmod -R u+w "$work" 2>/dev/null; end_work' EXIT
trap 'exit 1' INT TERM
game="$work/game"
moved="$work/data/quovan2/Storage"
mkdir -p "$game/Storage" "$moved" "$work/cache"
cp "$program" "$game/quovan2"
for name in "$built"/data*.bpk "$built/Media"; do
  ln -s "$name" "$game/$(basename "$name")"
done
crlf() { printf '%s\r\n' "$@"; }
crlf 'Program { ShowIntro false }' > "$game/Storage/global.txt"
crlf 'Program { ShowIntro false }' > "$moved/global.txt"
crlf 0 '1 "Ann" 1' > "$game/Storage/pilots.txt"
# One save: demo1 flown once, then twice after the win.
stats() {
  crlf 'SaveCount 1' '' '"Ann"' '{' "  lastMission $1" ''
  for flown in $(seq "$1"); do crlf '  demo1' '  {' '  }'; done
  crlf '}' '' 'selectedSave 0' 'selectedMission 0'
}
stats 1 > "$game/Storage/stats1.txt"
touch -d '+10 days' "$game/Storage/pilots.txt" "$game/Storage/stats1.txt"
chmod 755 "$work"
[ -n "$run_as" ] && chown -R 65534:65534 "$work"
log="$moved/errorlog.txt"

# start N UNTIL: runs the program until the command UNTIL succeeds (at most
# 120 s), then ends it with SIGTERM; it must end with code 0. The quit's save
# may rewrite the pilot's files, whenever the signal comes: the checks
# read what they hold, not their bytes.
start() {
  # shellcheck disable=SC2086
  env XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" BRAK_DEBUG_OUTPUT=1 $run_as "$game/quovan2" > "$work/out$1.txt" 2>&1 &
  pid=$!
  tries=0
  while kill -0 "$pid" 2>/dev/null && ! eval "$2" && [ "$tries" -lt 1200 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  kill -TERM "$pid" 2>/dev/null
  if ! wait_or_kill "$pid" 30; then
    echo "start $1: quovan2 was still running 30 s after SIGTERM" >&2
    exit 1
  fi
  if [ "$ended_code" -ne 0 ]; then
    echo "start $1: quovan2 ended with code $ended_code" >&2
    cat "$work/out$1.txt" "$log" >&2 2>/dev/null
    exit 1
  fi
}

chmod 555 "$game/Storage"
start 1 '[ -f "$moved/stats1.txt" ]'
if ! grep -q '"Ann"' "$moved/stats1.txt" || ! grep -q 'lastMission 1' "$moved/stats1.txt"; then
  echo "start 1 did not copy the pilot's stats1.txt to \"$moved\":" >&2
  cat "$moved/stats1.txt" >&2
  exit 1
fi
# The win, saved in the data home.
stats 2 > "$moved/stats1.txt"
[ -n "$run_as" ] && chown 65534:65534 "$moved/stats1.txt"
chmod 755 "$game/Storage"
before=$(wc -c < "$log")
start 2 'grep -qF "Storage: \"$moved\"" "$work/out2.txt"'
status=0
if ! grep -qF "Storage: \"$moved\"" "$work/out2.txt"; then
  echo "start 2 did not use \"$moved\":" >&2
  cat "$work/out2.txt" >&2
  status=1
fi
if [ -n "$(tail -c +$((before + 1)) "$log")" ]; then
  echo "start 2 wrote into the error log:" >&2
  tail -c +$((before + 1)) "$log" >&2
  status=1
fi
if [ -e "$game/Storage/errorlog.txt" ]; then
  echo "start 2 opened an error log in \"$game/Storage\"" >&2
  status=1
fi
if ! grep -q 'lastMission 2' "$moved/stats1.txt"; then
  echo "start 2 lost the win in \"$moved/stats1.txt\"" >&2
  status=1
fi
if ! grep -q 'lastMission 1' "$game/Storage/stats1.txt"; then
  echo "start 2 changed \"$game/Storage/stats1.txt\"" >&2
  status=1
fi
[ "$status" -eq 0 ] && echo "the second start stayed with the data home and kept its win"
exit "$status"
