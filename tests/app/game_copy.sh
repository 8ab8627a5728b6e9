# Sourced by the program tests that run the program in a copy of the built
# game folder.
#
# own_folder DIR BUILT: a real folder at DIR (a link there goes) with links
# to the entries of the built folder BUILT.
# own_picture WORK GAME PICTURE: real folders from WORK/Media down to the
# folder of PICTURE (a path below "Media"), each with links to the entries
# of GAME's, and no link at PICTURE itself: the test's own file goes there,
# never through a link into the built folder.
# children_of PID: the processes whose parent is PID, one a line.
# box_process_of PID: once PID's message box is up, the process that draws
# it: a child seen twice, half a second apart (a library's helper that comes
# and goes, as D-Bus's autolaunch while the video starts, is no box); empty
# when none comes within 30 s or PID ends.
# game_processes FILE: the ids of the processes running the program file
# FILE (its path as given, absolute), one a line.
# end_game_processes FILE: kills each of them.
# end_work: kills every process of the copy at $work and removes it.

own_folder() {
  rm -f "$1"
  mkdir -p "$1"
  for entry in "$2"/*; do
    [ -e "$entry" ] && ln -s "$entry" "$1/$(basename "$entry")"
  done
}

own_picture() {
  own_here="$1/Media"
  own_built="$2/Media"
  own_folder "$own_here" "$own_built"
  for own_part in $(dirname "$3" | tr '/' ' '); do
    [ "$own_part" = "." ] && continue
    own_here="$own_here/$own_part"
    own_built="$own_built/$own_part"
    own_folder "$own_here" "$own_built"
  done
  rm -f "$1/Media/$3"
  [ ! -e "$1/Media/$3" ] && [ ! -L "$1/Media/$3" ]
}

children_of() {
  awk -v parent="$1" '$4 == parent { print $1 }' /proc/[0-9]*/stat 2>/dev/null
}

box_process_of() {
  box_seen=
  box_tries=0
  while kill -0 "$1" 2>/dev/null && [ "$box_tries" -lt 60 ]; do
    box_now=$(children_of "$1")
    for box_child in $box_now; do
      case " $box_seen " in
        *" $box_child "*) echo "$box_child"; return 0 ;;
      esac
    done
    box_seen=$(echo $box_now)
    box_tries=$((box_tries + 1))
    sleep 0.5
  done
  return 0
}

game_processes() {
  for game_proc in /proc/[0-9]*; do
    [ "$(readlink "$game_proc/exe" 2>/dev/null)" = "$1" ] && echo "${game_proc#/proc/}"
  done
  return 0
}

# Fails (status 1), naming $1, when processes of the program $2 are still
# there ten seconds after it ended (a child may take a moment to go).
no_processes_left() {
  game_tries=0
  while game_left=$(game_processes "$2") && [ -n "$game_left" ] && [ "$game_tries" -lt 100 ]; do
    sleep 0.1
    game_tries=$((game_tries + 1))
  done
  [ -z "$game_left" ] && return 0
  echo "$1: quovan2 left processes behind: $game_left" >&2
  return 1
}

end_game_processes() {
  for game_left in $(game_processes "$1"); do
    kill -KILL "$game_left" 2>/dev/null
  done
  return 0
}

end_work() {
  if [ -n "${work:-}" ]; then
    end_game_processes "$work/quovan2"
    rm -rf "$work"
  fi
  work=
}
