#!/bin/sh
# fly-folder.sh [GAME [FLY]]: lays out the flight folder FLY (build/fly) from
# the built game folder GAME (build/game): a copy of the program, links to
# its package and Media, and the settings that start the quick flight
# "demo1" at once. Files already in FLY are kept.
set -eu
game=${1:-build/game}
fly=${2:-build/fly}
mkdir -p "$fly/Storage"
# A copy: the game finds its folder from its own path.
cp -f "$game/quovan2" "$fly/quovan2"
for name in "$game"/data*.bpk "$game/Media"; do
    target="$fly/$(basename "$name")"
    [ -e "$target" ] || [ -L "$target" ] || ln -s "$(cd "$(dirname "$name")" && pwd)/$(basename "$name")" "$target"
done
if [ ! -e "$fly/Storage/global.txt" ]; then
    # The capture tools: F10 hides and shows the HUD, F12 records every
    # frame, and F11 saves the frame ring: the last 2 s, 10 frames a second.
    printf 'Program { CaptureTools true ShowIntro false SkipMenu true VCapture { BufferDuration 2000 BufferFramesPerSecond 10 } }\n' \
        > "$fly/Storage/global.txt"
fi
if [ ! -e "$fly/Storage/fly_Settings.txt" ]; then
    printf 'difficulty 1\r\nname demo1\r\nuserAircraft demo_fighter\r\nuserWeapon 1' > "$fly/Storage/fly_Settings.txt"
fi
