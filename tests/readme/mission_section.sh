#!/bin/sh
# mission_section.sh SOURCE BINARY SCRATCH README: runs the code blocks of
# the README's "Writing a mission" as one shell script, in order, from the
# checkout SOURCE, as a newcomer pastes them from the file, indent and all:
# build/ means the build folder BINARY and /tmp/ the folder SCRATCH/tmp.
# They make the mission, check it and fly it; each command must end with
# status 0, and the last must be reached.
set -u
source=$1
binary=$2
scratch=$3
readme=$4
rm -rf "$scratch"
mkdir -p "$scratch/tmp"
script=$scratch/section.sh
# The section's indented lines as they stand in the file, indent and all,
# as pasted from it; then a last line that only a script whose every line
# was a command reaches (a here-document left open swallows it).
{
  awk '/^## / { own = ($0 == "## Writing a mission") } own && /^    / { print }' "$readme" |
    sed -e 's#build/#@BINARY@/#g' -e 's#/tmp/#@SCRATCH@/tmp/#g' -e "s#@BINARY@#$binary#g" -e "s#@SCRATCH@#$scratch#g"
  echo "touch '$scratch/ended'"
} > "$script"
if ! grep -q gamerun "$script"; then
  echo "the README has no \"Writing a mission\" section that flies its mission" >&2
  exit 1
fi
echo "the section's steps:"
cat "$script"
# A data home of its own: no player files from elsewhere.
(cd "$source" && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER XDG_DATA_HOME="$scratch/data" sh -eu "$script")
code=$?
if [ "$code" -ne 0 ]; then
  echo "the section's steps ended with status $code" >&2
  exit 1
fi
if [ ! -e "$scratch/ended" ]; then
  echo "the section's last step never ran: a line of it is no command as it stands (a here-document left open?)" >&2
  exit 1
fi
echo "the section's mission was made, checked and flown"
