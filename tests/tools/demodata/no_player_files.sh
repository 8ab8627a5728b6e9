#!/bin/sh
# No player file ships in the game folder $1: neither loose in "Media" nor
# in a package. "Storage" answers last, so a shipped one would hide what
# the game writes. $2 is the bpk tool, which lists a package's names.
game="$1"
bpk="$2"
pattern='(^|[/\\])(pilots\.txt|stats-?[0-9]+\.txt|pilot-?[0-9]+\.txt|control-?[0-9]+\.txt|fly_settings\.txt|errorlog\.txt)$'
if [ ! -d "$game/Media" ]; then
    echo "no Media folder in $game" >&2
    exit 1
fi
status=0
found=$(cd "$game/Media" && find . -type f | grep -iE "$pattern")
if [ -n "$found" ]; then
    echo "player files in Media:" >&2
    echo "$found" >&2
    status=1
fi
packages=$(find "$game" -maxdepth 1 -iname 'data*.bpk')
if [ -z "$packages" ]; then
    echo "no package in $game" >&2
    exit 1
fi
for package in $packages; do
    names=$("$bpk" list "$package") || exit 1
    found=$(printf '%s\n' "$names" | cut -f1 | grep -iE "$pattern")
    if [ -n "$found" ]; then
        echo "player files in $package:" >&2
        echo "$found" >&2
        status=1
    fi
done
exit $status
