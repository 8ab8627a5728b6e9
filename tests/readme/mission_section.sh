#!/bin/sh
# mission_section.sh SOURCE BINARY SCRATCH README [moved]: runs the code blocks of
# the README's "Writing a mission" as one shell script, in order, from the
# checkout SOURCE, as a newcomer pastes them from the file, indent and all:
# build/ means the build folder BINARY and /tmp/ the folder SCRATCH/tmp.
# They make the mission, check it and fly it; each command must end with
# status 0, and the last must be reached. With "moved", the data home also
# holds what an install that moved there leaves: its record and its count.
set -u
source=$1
binary=$2
scratch=$3
readme=$4
moved=${5:-}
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
# A data home of its own that holds a player's progress, as a newcomer's
# may: the built game's campaign, demo1 won once. Its "next" in the copy
# would fly demo1, which the script's wait for a win in 10 s never sees.
# The copy uses its own Storage and leaves these files as they are.
home=$scratch/data/quovan2/Storage
mkdir -p "$home"
printf '0\r\n0 "Ann" 1\r\n' > "$home/pilots.txt"
printf 'SaveCount 1\r\n\r\n"Ann"\r\n{\r\n  lastMission 1\r\n  demo1\r\n  {\r\n  }\r\n}\r\n\r\nselectedSave 0\r\nselectedMission 0\r\n' > "$home/stats0.txt"
if [ "$moved" = moved ]; then
  printf '/opt/quovan2\n' > "$home/gamefolders.txt"
  printf '20\n/opt/quovan2\n' > "$home/starts.txt"
fi
held=$(ls "$home")
mkdir -p "$scratch/held"
cp -p "$home"/* "$scratch/held"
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
changed=
[ "$(ls "$home")" = "$held" ] || changed=yes
for name in $held; do
  cmp -s "$home/$name" "$scratch/held/$name" || changed=yes
done
if [ -n "$changed" ]; then
  echo "the section's steps changed the data home's files:" >&2
  ls -l "$home" >&2
  exit 1
fi
echo "the section's mission was made, checked and flown"
