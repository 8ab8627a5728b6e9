#!/bin/sh
# Every file and folder of the game folder $1 is spelled one way: no two
# names in one folder differ only by case (the game's file system matches
# names case-insensitively, so one of them would hide the other).
game="$1"
if [ ! -d "$game/Media" ]; then
    echo "no Media folder in $game" >&2
    exit 1
fi
twice=$(cd "$game" && find . | tr '[:upper:]' '[:lower:]' | sort | uniq -d)
if [ -n "$twice" ]; then
    echo "spelled more than once by case:" >&2
    for name in $twice; do
        (cd "$game" && find . -ipath "$name" -prune) >&2
    done
    exit 1
fi
