#!/bin/sh
# The README's command lines (indented by four spaces), each without its
# trailing comment.
#   readme_lines.sh list README WINDOWS
#     one line per command the README test runs: "<line number> <kind> <name>".
#     Kinds: "setup" (the scripts' build set-up, cmake lines, the benchmark
#     program of its own Release build and the peer
#     measurement, which installs packages: not run),
#     "window" (listed in WINDOWS: not run), "game" (makes the game folder
#     copy /tmp/game), "run" (everything else).
#   readme_lines.sh check README WINDOWS
#     fails when two lines write the same /tmp output or a line of WINDOWS
#     is no longer in the README.
set -u
mode=$1
readme=$2
windows=$3

# "<number>\t<command>" for every indented line, but those of "Writing a
# mission": they make one mission together, and mission_section.sh runs them.
commands() {
  awk '/^## / { own = ($0 == "## Writing a mission") }
    !own && /^    [^ ]/ { line = substr($0, 5); sub(/[ \t]+# .*$/, "", line); printf "%d\t%s\n", NR, line }' "$readme"
}

# The /tmp paths a command names, one a line.
tmp_paths() {
  printf '%s\n' "$1" | grep -o "/tmp/[^ '\"]*" || true
}

is_window() {
  grep -v '^#' "$windows" | grep -qxF -- "$1"
}

case "$mode" in
list)
  commands | while IFS="$(printf '\t')" read -r number command; do
    first=${command%% *}
    case "$first" in
    ./scripts/* | cmake | bench/peer/* | build-bench/*) kind=setup ;;
    *)
      if is_window "$command"; then
        kind=window
      elif [ "${first#build}" = "$first" ] && tmp_paths "$command" | grep -q '^/tmp/game'; then
        kind=game
      else
        kind=run
      fi
      ;;
    esac
    # The program's name, "game_copy" for the copy's lines.
    name=$(printf '%s\n' "$command" | grep -o 'build[^ ]*' | head -1 | sed 's#.*/##')
    [ -n "$name" ] || name=$(basename "$first")
    [ "$kind" = game ] && name=game_copy
    printf '%s %s %s\n' "$number" "$kind" "$name"
  done
  ;;
check)
  status=0
  outputs=$(commands | while IFS="$(printf '\t')" read -r number command; do
    case "$command" in build*) tmp_paths "$command" | grep -v '^/tmp/game' ;; esac
  done)
  twice=$(printf '%s\n' "$outputs" | sed '/^$/d' | sort | uniq -d)
  if [ -n "$twice" ]; then
    echo "README lines write the same file: $twice" >&2
    status=1
  fi
  grep -v '^#' "$windows" | while read -r command; do
    if ! commands | cut -f2- | grep -qxF -- "$command"; then
      echo "not a README line any more: $command" >&2
      exit 1
    fi
  done || status=1
  [ "$status" -eq 0 ] && echo "every README output is named once; every window line is in the README"
  exit "$status"
  ;;
*)
  echo "usage: readme_lines.sh list|check README WINDOWS" >&2
  exit 2
  ;;
esac
