#!/bin/sh
# Installs the dependencies, builds the Release configuration with the demo
# game folder (build/game) and starts the game in it. The game runs until
# its window is closed, or until SIGINT/SIGTERM (also headless, with
# SDL_VIDEODRIVER=offscreen).
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRAK_TESTS=OFF -DBRAK_UNITY=ON
cmake --build build -j "$(nproc)"
exec build/game/quovan2
