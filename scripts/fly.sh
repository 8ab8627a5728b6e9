#!/bin/sh
# Builds as scripts/run.sh does, lays out the flight folder build/fly
# (scripts/fly-folder.sh: a copy of the game, links to the demo game
# folder's package and Media, and the settings that start the quick flight
# "demo1" at once; files already there are kept) and starts the game there.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRAK_TESTS=OFF -DBRAK_UNITY=ON
cmake --build build -j "$(nproc)"
./scripts/fly-folder.sh build/game build/fly
exec build/fly/quovan2
