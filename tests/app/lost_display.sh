#!/bin/sh
# The program on a real X display (Xvfb), then the X server ends under it,
# or another program destroys its window: the program must end by itself
# within ten seconds with code 4, one line in its error log and the same on
# the terminal, no crash report and no process left behind. Each case in a
# copy of the built game folder (the program, links to its package and
# "Media"):
#   menu    the start menu, once it has started its sound
#   flight  the demo mission flown at once, once its ground is drawn
#   box     the box of a start-menu picture cut short, once it is up
#   window  the start menu, its window destroyed once the menu has started
#           its sound (the display stays)
# Skipped (77) where Xvfb is not installed.
# Arguments: quovan2, destroy_window, then the cases to check (all four
# when none is given).
set -u
program="$1"
destroy_window="$2"
shift 2
cases=${*:-menu flight box window}
for case in $cases; do
  case $case in
    menu | flight | box | window) ;;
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
end_case() {
  end_work
  stop_xvfb
}
trap end_case EXIT
trap 'exit 1' INT TERM

if ! command -v Xvfb >/dev/null 2>&1; then
  echo "Xvfb is not installed; nothing to check"
  exit 77
fi

# Starts the game of the case on a display of its own (pid, work); false
# when its window was not shown within 30 s, the game left running.
start_case() {
  start_xvfb || exit 1
  work=$(mktemp -d)
  cp "$program" "$work/quovan2"
  ln -s "$game/data0000.bpk" "$work/data0000.bpk"
  mkdir -p "$work/Storage"
  if [ "$case" = box ]; then
    picture=ui/startmenu/background.psd
    own_picture "$work" "$game" "$picture" || exit 1
    head -c 26 "$game/Media/$picture" > "$work/Media/$picture"
  else
    ln -s "$game/Media" "$work/Media"
  fi
  if [ "$case" = flight ]; then
    printf 'Program { ShowIntro false SkipMenu true }\n' > "$work/Storage/global.txt"
    printf 'difficulty 1\r\nname demo1\r\nuserAircraft demo_fighter\r\nuserWeapon 1' > "$work/Storage/fly_Settings.txt"
  else
    printf 'Program { ShowIntro false }\n' > "$work/Storage/global.txt"
  fi
  env -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 DISPLAY="$xvfb_display" BRAK_DEBUG_OUTPUT=1 \
    "$work/quovan2" > "$work/out.txt" 2>&1 &
  pid=$!
  tries=0
  until DISPLAY="$xvfb_display" "$destroy_window" -n "$pid" >/dev/null 2>&1; do
    kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 150 ] || return 1
    sleep 0.2
    tries=$((tries + 1))
  done
}

retried=
for case in $cases; do
  # A start that showed no window within 30 s, the game still running (seen
  # on a busy machine, when the video's start could not open the display),
  # is said with its output and tried once more: the ends checked here need
  # the game running. The second start is checked as the first; a start
  # that ended by itself is not tried again (see below).
  if ! start_case && kill -0 "$pid" 2>/dev/null; then
    wait_or_kill "$pid" 0
    echo "$case: quovan2 showed no window within 30 s; its output:"
    sed 's/^/  /' "$work/out.txt"
    echo "$case: started again"
    retried="$retried $case"
    end_case
    if ! start_case && kill -0 "$pid" 2>/dev/null; then
      wait_or_kill "$pid" 0
      echo "$case: quovan2 showed no window within 30 s on its second start either" >&2
      cat "$work/out.txt" >&2
      status=1
      end_case
      continue
    fi
  fi
  # The place, at most two minutes after the window came; the box, once
  # its process is up.
  case $case in
    menu | window) wait_until "$pid" 120 'menu_is_up "$pid"' ;;
    flight) wait_until "$pid" 120 'flight_is_drawn "$work/out.txt"' ;;
    box) box_process_of "$pid" >/dev/null ;;
  esac
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    echo "$case: quovan2 ended by itself with code $? before the display went" >&2
    cat "$work/out.txt" >&2
    status=1
    end_case
    continue
  fi
  if [ "$case" = window ]; then
    if ! DISPLAY="$xvfb_display" "$destroy_window" "$pid" >/dev/null; then
      echo "$case: no window of quovan2 to destroy" >&2
      status=1
    fi
    kind="X error"
    said="X error on the display \"$xvfb_display\": Bad*; the game ends"
  else
    stop_xvfb
    kind="lost display"
    said="the display \"$xvfb_display\" is gone; the game ends"
  fi
  if ! wait_or_kill "$pid" 10; then
    echo "$case: quovan2 was still running ten seconds after its display went" >&2
    status=1
  elif [ "$ended_code" -ne 4 ]; then
    echo "$case: quovan2 ended with code $ended_code, expected 4" >&2
    status=1
  fi
  no_processes_left "$case" "$work/quovan2" || status=1
  # The line, and no other line of the terminal names the display's end.
  lines=$(grep -c -e "the game ends" "$work/out.txt")
  # shellcheck disable=SC2254
  case "$(grep -e "the game ends" "$work/out.txt")" in
    $said) matched=1 ;;
    *) matched=0 ;;
  esac
  if [ "$lines" -ne 1 ] || [ "$matched" -ne 1 ]; then
    echo "$case: the terminal did not say once: $said" >&2
    status=1
  fi
  # Neither Xlib's own report nor a crash.
  if grep -q -e "X connection" -e "XIO" -e "X Error" -e "Sanitizer" -e "runtime error:" -e "double free" \
    -e "corrupted" "$work/out.txt"; then
    echo "$case: the terminal has more than the line" >&2
    status=1
  fi
  log="$work/Storage/errorlog.txt"
  last=$(tail -n 1 "$log" 2>/dev/null | tr -d '\r')
  # shellcheck disable=SC2254
  case "$last" in
    "## "*" ## $kind # "$said) matched=1 ;;
    *) matched=0 ;;
  esac
  if ! [ -f "$log" ] || [ "$(grep -c "## $kind # " "$log")" -ne 1 ] || [ "$matched" -ne 1 ]; then
    echo "$case: the error log does not end with the one line" >&2
    [ -f "$log" ] && cat "$log" >&2
    status=1
  fi
  [ "$status" -ne 0 ] && grep -v '^MetaTri Cache size = ' "$work/out.txt" >&2
  end_case
done
[ -n "$retried" ] && echo "started twice, no window within 30 s the first time:$retried"
[ "$status" -eq 0 ] && echo "the program ended with code 4 and one line each time its display went or refused it"
exit "$status"
