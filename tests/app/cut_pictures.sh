#!/bin/sh
# Breaks a picture of the game in a copy of the built game folder (the
# program, links to its package and to "Media" but for the folders on the
# way to the picture) and starts the program on it: a HUD picture
# ("flight:") in a flight started at once, a start-menu picture ("menu:")
# from the start menu. The picture is cut to its first 26 bytes, or, after
# "empty:" or "garbled:", left empty or made of 4096 bytes of no picture
# (the same every run). The program must end by itself with exit code 3, no
# abort and no sanitizer report, the picture named in the error log and on
# the terminal.
# Arguments: quovan2, then kind:[how:]picture under "Media", one or more.
set -u
program="$1"
shift
game=$(cd "$(dirname "$program")" && pwd)
status=0
. "$(dirname "$0")/wait_or_kill.sh"
. "$(dirname "$0")/game_copy.sh"

# $1 bytes from a fixed seed (Park-Miller), written to the standard output.
garbled_bytes() {
  seed=20261215
  escapes=
  count=0
  while [ "$count" -lt "$1" ]; do
    seed=$((seed * 16807 % 2147483647))
    byte=$((seed % 256))
    escapes="$escapes\\$((byte / 64))$((byte / 8 % 8))$((byte % 8))"
    count=$((count + 1))
  done
  printf "$escapes"
}

for item in "$@"; do
  kind=${item%%:*}
  picture=${item#*:}
  how=cut
  case "$picture" in
    empty:* | garbled:*)
      how=${picture%%:*}
      picture=${picture#*:}
      ;;
  esac
  name=$(basename "$picture")
  work=$(mktemp -d)
  cp "$program" "$work/quovan2"
  for entry in "$game"/data*.bpk; do
    ln -s "$entry" "$work/$(basename "$entry")"
  done
  own_picture "$work" "$game" "$picture" || exit 1
  case "$how" in
    cut) head -c 26 "$game/Media/$picture" > "$work/Media/$picture" ;;
    empty) : > "$work/Media/$picture" ;;
    garbled) garbled_bytes 4096 > "$work/Media/$picture" ;;
  esac
  mkdir -p "$work/Storage"
  if [ "$kind" = flight ]; then
    printf 'Program { ShowIntro false SkipMenu true }\n' > "$work/Storage/global.txt"
    printf 'difficulty 1\r\nname demo1\r\nuserAircraft demo_fighter\r\nuserWeapon 1' > "$work/Storage/fly_Settings.txt"
  else
    printf 'Program { ShowIntro false }\n' > "$work/Storage/global.txt"
  fi
  "$work/quovan2" > "$work/out.txt" 2>&1 &
  if ! wait_or_kill $! 110; then
    echo "$picture ($how): quovan2 was still running after 110 s" >&2
    status=1
    rm -rf "$work"
    continue
  fi
  code=$ended_code
  log="$work/Storage/errorlog.txt"
  if [ "$code" -ne 3 ]; then
    echo "$picture ($how): quovan2 ended with code $code, expected 3" >&2
    status=1
  fi
  if grep -q -e "Sanitizer" -e "runtime error:" -e "double free" -e "corrupted" "$work/out.txt"; then
    echo "$picture ($how): the terminal has a crash report" >&2
    status=1
  fi
  if ! grep -q -F "$name" "$work/out.txt"; then
    echo "$picture ($how): the terminal does not name the picture" >&2
    status=1
  fi
  if ! [ -f "$log" ] || ! grep -q -F "$name" "$log"; then
    echo "$picture ($how): the error log does not name the picture" >&2
    status=1
  fi
  if [ "$status" -ne 0 ]; then
    cat "$work/out.txt" >&2
    [ -f "$log" ] && cat "$log" >&2
  fi
  rm -rf "$work"
done
exit "$status"
