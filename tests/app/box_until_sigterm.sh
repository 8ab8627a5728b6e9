#!/bin/sh
# A message box up on a real X display (Xvfb), then SIGTERM to the program:
# the box must go and the program end within five seconds with the code
# the box's answer gives, leaving no process behind (SDL draws the box in a
# process forked from the program). Each case in a copy of the built game
# folder (the program, links to its package and "Media"):
#   picture  a start-menu picture cut short: "Fatal application error!",
#            then code 3
#   flight   a HUD picture cut short in a flight started at once: the same
#            box while the flight starts, then code 3
#   storage  "Storage" locked by another holder: "Another instance of the
#            game is using ...", then the loading stops: code 0
#   child    as picture, but SIGTERM to the process that draws the box:
#            handed on to the program, code 3
#   hangup, child_hangup   as picture and child, with SIGHUP (the terminal
#            closed) in place of SIGTERM
#   long     the start menu's description broken in a game folder whose
#            path makes the error wider than the screen: "Unhandled
#            Exception!", the error on the terminal too, then code 1
# Every box lies within the screen, its text wrapped to it.
# Skipped (77) where Xvfb is not installed.
# Arguments: quovan2, window_geometry, then the cases to check (all seven
# when none is given).
set -u
program="$1"
window_geometry="$2"
shift 2
cases=${*:-picture flight storage child hangup child_hangup long}
for case in $cases; do
  case $case in
    picture | flight | storage | child | hangup | child_hangup | long) ;;
    *) echo "no such case: $case" >&2; exit 2 ;;
  esac
done
game=$(cd "$(dirname "$program")" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wait_or_kill.sh"
. "$here/on_xvfb.sh"
. "$here/game_copy.sh"
status=0
work=
trap 'end_work; stop_xvfb' EXIT
trap 'exit 1' INT TERM

start_xvfb
case $? in
  1) echo "Xvfb is not installed; nothing to check"; exit 77 ;;
  2) exit 1 ;;
esac

for case in $cases; do
  signal=TERM
  case $case in *hangup) signal=HUP ;; esac
  if [ "$case" = long ]; then
    work=$(mktemp -d "${TMPDIR:-/tmp}/a_game_folder_whose_name_makes_the_error_about_its_files_wider_than_a_screen_of_1024_pixels_XXXXXX")
  else
    work=$(mktemp -d)
  fi
  cp "$program" "$work/quovan2"
  ln -s "$game/data0000.bpk" "$work/data0000.bpk"
  mkdir -p "$work/Storage"
  printf 'Program { ShowIntro false }\n' > "$work/Storage/global.txt"
  expected=3
  title="Fatal application error!"
  case $case in
    storage)
      ln -s "$game/Media" "$work/Media"
      expected=0
      title="Player files"
      ;;
    long)
      picture=ui/startmenu/startmenu.ui
      expected=1
      title="Unhandled Exception!"
      ;;
    flight)
      picture=ui/game/target.psd
      printf 'Program { ShowIntro false SkipMenu true }\n' > "$work/Storage/global.txt"
      printf 'difficulty 1\r\nname demo1\r\nuserAircraft demo_fighter\r\nuserWeapon 1' > "$work/Storage/fly_Settings.txt"
      ;;
    *) picture=ui/startmenu/background.psd ;;
  esac
  if [ "$case" = long ]; then
    own_picture "$work" "$game" "$picture" || exit 1
    printf '}\n' > "$work/Media/$picture"
  elif [ "$case" != storage ]; then
    own_picture "$work" "$game" "$picture" || exit 1
    head -c 26 "$game/Media/$picture" > "$work/Media/$picture"
  fi
  # The lock another instance would hold, held by this shell.
  [ "$case" = storage ] && exec 9<"$work/Storage" && flock -n 9
  env -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 DISPLAY="$xvfb_display" \
    "$work/quovan2" > "$work/out.txt" 2>&1 9<&- &
  pid=$!
  # The box is up once its process is.
  box=$(box_process_of "$pid")
  if [ -z "$box" ]; then
    echo "$case: no box came up within 30 s" >&2
    cat "$work/out.txt" >&2
    status=1
    wait_or_kill "$pid" 0
    end_work
    continue
  fi
  # The box within the screen: its text wrapped, none of it cut off.
  if ! wait_until "$pid" 10 'geometry=$(DISPLAY="$xvfb_display" "$window_geometry" "$title")'; then
    echo "$case: no box \"$title\" shown" >&2
    status=1
  else
    set -- $geometry
    if [ "$1" -lt 0 ] || [ $(($1 + $3)) -gt "$5" ]; then
      echo "$case: the box ($3 pixels wide at $1) is cut off by the screen ($5 pixels wide)" >&2
      status=1
    fi
  fi
  # The error on the terminal too.
  if [ "$case" = long ] && ! grep -q -F "$work/Media/$picture\", line 1" "$work/out.txt"; then
    echo "$case: the terminal has no line naming the file" >&2
    cat "$work/out.txt" >&2
    status=1
  fi
  case $case in
    child*) kill -"$signal" "$box" ;;
    *) kill -"$signal" "$pid" ;;
  esac
  if ! wait_or_kill "$pid" 5; then
    echo "$case: quovan2 was still running five seconds after SIG$signal" >&2
    status=1
  elif [ "$ended_code" -ne "$expected" ]; then
    echo "$case: quovan2 ended with code $ended_code, expected $expected" >&2
    cat "$work/out.txt" >&2
    status=1
  fi
  [ "$case" = storage ] && exec 9<&-
  # The process that drew the box goes with the program.
  no_processes_left "$case" "$work/quovan2" || status=1
  if grep -q -e "Sanitizer" -e "runtime error:" -e "double free" -e "corrupted" "$work/out.txt"; then
    echo "$case: the terminal has a crash report" >&2
    cat "$work/out.txt" >&2
    status=1
  fi
  end_work
done
[ "$status" -eq 0 ] && echo "each box went with SIGTERM or SIGHUP, and the program with it"
exit "$status"
