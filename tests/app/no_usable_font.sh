#!/bin/sh
# The program under each set of fonts none of which can draw (written by the
# fonts program given): the start menu runs until its first note is logged,
# then gets SIGTERM and ends with code 0; the demo mission with a short end,
# started at once, is flown to its end and ends with code 0. In both the
# error log gets only the notes of the fonts no installed font can draw.
# Arguments: quovan2, write_unusable_fonts, the demo mission file, then
# "menu" or "flight" to check only those runs, and "I/N" to check only the
# sets whose place in the list, counted from 1, is I more than a multiple of
# N (N tests check every set).
set -u
program="$1"
fonts="$2"
mission="$3"
shift 3
kinds=
part=1
parts=1
for word in "$@"; do
  case $word in
    menu | flight) kinds="$kinds $word" ;;
    [1-9]/[1-9] | [1-9]/[1-9][0-9])
      part=${word%/*}
      parts=${word#*/}
      ;;
    *) echo "no such run: $word" >&2; exit 2 ;;
  esac
done
kinds=${kinds:-menu flight}
[ "$part" -le "$parts" ] || { echo "no such part: $part/$parts" >&2; exit 2; }
game=$(cd "$(dirname "$program")" && pwd)
work=$(mktemp -d)
trap 'end_work' EXIT
. "$(dirname "$0")/wait_or_kill.sh"
. "$(dirname "$0")/game_copy.sh"
sets=$(mktemp -d)
trap 'end_work; rm -rf "$sets"' EXIT
"$fonts" "$sets" > "$sets/names" || exit 1
failed=0
note='No installed font can draw the font "[^"]*": its text is not drawn'

# Runs the copy at $work under the font set $1 ($2: menu or flight); 0 when
# it ended as it should.
run_copy() {
  log="$work/Storage/errorlog.txt"
  FONTCONFIG_FILE="$sets/$1/fonts.conf" "$work/quovan2" > "$work/out.txt" 2>&1 &
  pid=$!
  if [ "$2" = menu ]; then
    # Until the menu's text has been drawn, or not: its notes are logged.
    if ! wait_until "$pid" 240 "grep -q '$note' \"\$log\" 2>/dev/null" && ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      echo "$1, menu: quovan2 ended by itself with code $?" >&2
      cat "$work/out.txt" >&2
      return 1
    fi
    kill -TERM "$pid"
  fi
  # SIGTERM ends the menu within seconds; the flight ends 3 s into it, its
  # load at most 300 s on a busy machine under the sanitizers.
  limit=300
  [ "$2" = menu ] && limit=30
  if ! wait_or_kill "$pid" "$limit"; then
    echo "$1, $2: quovan2 was still running after $limit s" >&2
    return 1
  fi
  if [ "$ended_code" -ne 0 ]; then
    echo "$1, $2: quovan2 ended with code $ended_code" >&2
    cat "$work/out.txt" >&2
    [ -f "$log" ] && cat "$log" >&2
    return 1
  fi
  if [ ! -s "$log" ] || grep -v "$note" "$log" > /dev/null; then
    echo "$1, $2: the error log does not hold only the notes of the fonts not drawn:" >&2
    [ -f "$log" ] && cat "$log" >&2
    return 1
  fi
  return 0
}

place=0
while read -r name; do
  place=$((place + 1))
  [ $(((place - 1) % parts + 1)) -eq "$part" ] || continue
  for kind in $kinds; do
    end_work
    work=$(mktemp -d)
    cp "$program" "$work/quovan2"
    for entry in "$game"/data*.bpk "$game/Media"; do
      ln -s "$entry" "$work/$(basename "$entry")"
    done
    mkdir -p "$work/Storage/Scenario/Missions"
    if [ "$kind" = menu ]; then
      printf 'Program { ShowIntro false }\n' > "$work/Storage/global.txt"
    else
      printf 'Program { ShowIntro false SkipMenu true }\n' > "$work/Storage/global.txt"
      printf 'difficulty 1\r\nname demo_e2e\r\nuserAircraft demo_fighter\r\nuserWeapon 1' > "$work/Storage/fly_Settings.txt"
      { cat "$mission"; printf '\nobjectives { time-elapsed 3 }\nfailure { time-elapsed 100000 }\n'; } \
        > "$work/Storage/Scenario/Missions/demo_e2e.txt"
    fi
    if run_copy "$name" "$kind"; then
      echo "$name, $kind: ended with code 0"
    else
      failed=1
    fi
  done
done < "$sets/names"
if [ "$part" -gt "$place" ]; then
  echo "no set at place $part of the $place" >&2
  exit 1
fi
exit $failed
