#!/bin/sh
# capture_keys.sh SOURCE GAME GAMERUN SCRATCH: lays out a flight folder as
# scripts/fly.sh does (scripts/fly-folder.sh), plays capture_keys.txt in it
# and checks what the README says of F11 and F12: F11 saves the last two
# seconds at ten frames a second, F12 records until pressed again, each
# frame a 1024 x 768 BMP (2.3 MB) in the game folder.
set -u
source=$1
game=$2
gamerun=$3
scratch=$4
fly=$scratch/fly
rm -rf "$scratch"
mkdir -p "$scratch"
sh "$source/scripts/fly-folder.sh" "$game" "$fly" || exit 1
if ! (cd "$scratch" && "$gamerun" "$fly" --script "$source/tests/readme/capture_keys.txt" > out.txt 2>&1); then
  cat "$scratch/out.txt" >&2
  exit 1
fi
count=$(ls "$fly" | grep -c '^capt[0-9][0-9][0-9][0-9]\.bmp$')
# The ring of 20 keeps the 19 frames before the one being written; F12's
# frames follow.
ring=19
if [ "$count" -lt $((ring + 5)) ]; then
  echo "the flight folder holds $count captured frames, not $ring of F11 and 5 or more of F12:" >&2
  ls "$fly" >&2
  exit 1
fi
for file in "$fly"/capt*.bmp; do
  size=$(wc -c < "$file")
  if [ "$size" -ne 2359350 ]; then
    echo "$file has $size bytes, not those of a 1024 x 768 BMP" >&2
    exit 1
  fi
done
rm -rf "$scratch"
echo "F11 and F12 saved $count frames of 2359350 bytes into the flight folder"
