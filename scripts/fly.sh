#!/bin/sh
# Builds as scripts/run.sh does, lays out the flight folder build/fly (a copy
# of the game, links to the demo game folder's package and Media, and the
# settings that start the quick flight "demo1" at once) and starts the game
# there. Files already in build/fly are kept.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRAK_TESTS=OFF
cmake --build build -j "$(nproc)"

game=build/game
fly=build/fly
mkdir -p "$fly/Storage"
# A copy: the game finds its folder from its own path.
cp -f "$game/quovan2" "$fly/quovan2"
for name in "$game"/data*.bpk "$game/Media"; do
    target="$fly/$(basename "$name")"
    [ -e "$target" ] || [ -L "$target" ] || ln -s "$(cd "$(dirname "$name")" && pwd)/$(basename "$name")" "$target"
done
if [ ! -e "$fly/Storage/global.txt" ]; then
    # The capture tools give F10, which hides and shows the HUD.
    printf 'Program { CaptureTools true ShowIntro false SkipMenu true }\n' > "$fly/Storage/global.txt"
fi
if [ ! -e "$fly/Storage/fly_Settings.txt" ]; then
    printf 'difficulty 1\r\nname demo1\r\nuserAircraft demo_fighter\r\nuserWeapon 1' > "$fly/Storage/fly_Settings.txt"
fi
exec "$fly/quovan2"
