#!/bin/sh
# Each terminate signal (SIGHUP as the closed terminal sends it, SIGTERM,
# SIGINT) in each place of the game: the start menu, the intro, a flight
# started at once. Each run in a copy of the built game folder (the program,
# links to its package, "Media" and "video"); the game must end within
# seconds (at most 30 on a busy machine under the sanitizers) with code 0,
# nothing new in its error log, no process left behind.
# The intro is caught while its video file is open, the menu once it has
# started its sound, the flight once its ground is drawn.
# Arguments: quovan2, then the places to check (all three when none is
# given).
set -u
program="$1"
shift
places=${*:-menu intro flight}
for place in $places; do
  case $place in
    menu | intro | flight) ;;
    *) echo "no such place: $place" >&2; exit 2 ;;
  esac
done
game=$(cd "$(dirname "$program")" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wait_or_kill.sh"
. "$here/game_copy.sh"
status=0
work=
trap 'end_work' EXIT
trap 'exit 1' INT TERM

# Whether the process $1 has the file named $2 open.
has_open() {
  for has_fd in /proc/"$1"/fd/*; do
    case "$(readlink "$has_fd" 2>/dev/null)" in
      */"$2") return 0 ;;
    esac
  done
  return 1
}

for place in $places; do
  if [ "$place" = intro ] && [ ! -f "$game/video/intro.wmv" ]; then
    echo "intro: the game folder has no intro video; not checked"
    continue
  fi
  for signal in HUP TERM INT; do
    work=$(mktemp -d)
    cp "$program" "$work/quovan2"
    for name in "$game"/data*.bpk "$game/Media" "$game/video"; do
      [ -e "$name" ] && ln -s "$name" "$work/$(basename "$name")"
    done
    mkdir -p "$work/Storage"
    case $place in
      menu) printf 'Program { ShowIntro false }\n' > "$work/Storage/global.txt" ;;
      intro) printf 'Program { ShowIntro true }\n' > "$work/Storage/global.txt" ;;
      flight)
        printf 'Program { ShowIntro false SkipMenu true }\n' > "$work/Storage/global.txt"
        printf 'difficulty 1\r\nname demo1\r\nuserAircraft demo_fighter\r\nuserWeapon 1' \
          > "$work/Storage/fly_Settings.txt"
        ;;
    esac
    # A background job of a script starts with SIGINT ignored: give it back.
    env --default-signal=INT BRAK_DEBUG_OUTPUT=1 "$work/quovan2" > "$work/out.txt" 2>&1 &
    pid=$!
    reached=no
    tries=0
    case $place in
      intro)
        # A tenth of a second at a time, at most thirty seconds.
        while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 300 ]; do
          if has_open "$pid" intro.wmv; then
            reached=yes
            break
          fi
          sleep 0.1
          tries=$((tries + 1))
        done
        ;;
      # At most two minutes each.
      menu) wait_until "$pid" 120 'menu_is_up "$pid"' && reached=yes ;;
      flight) wait_until "$pid" 120 'flight_is_drawn "$work/out.txt"' && reached=yes ;;
    esac
    if [ "$reached" != yes ]; then
      echo "$place: quovan2 did not get there" >&2
      wait_or_kill "$pid" 0
      grep -v '^MetaTri Cache size = ' "$work/out.txt" >&2
      status=1
      end_work
      continue
    fi
    kill -"$signal" "$pid"
    sent=$(date +%s)
    if ! wait_or_kill "$pid" 30; then
      echo "$place: quovan2 was still running 30 s after SIG$signal" >&2
      status=1
    else
      echo "$place: quovan2 ended $(($(date +%s) - sent)) s after SIG$signal"
      if [ "$ended_code" -ne 0 ]; then
        echo "$place: quovan2 ended with code $ended_code after SIG$signal" >&2
        grep -v '^MetaTri Cache size = ' "$work/out.txt" >&2
        status=1
      fi
    fi
    if [ -s "$work/Storage/errorlog.txt" ]; then
      echo "$place: quovan2 wrote to its error log after SIG$signal:" >&2
      cat "$work/Storage/errorlog.txt" >&2
      status=1
    fi
    no_processes_left "$place, after SIG$signal" "$work/quovan2" || status=1
    end_work
  done
done
[ "$status" -eq 0 ] && echo "each terminate signal ended the game with code 0 there: $places"
exit "$status"
