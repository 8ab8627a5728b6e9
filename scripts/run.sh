#!/bin/sh
# Installs the dependencies, builds the Release configuration and runs the
# main job on the bundled demo data.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)"
if [ -x build/game/quovan2 ]; then
  exec build/game/quovan2 "$@"
fi
echo "The game program is not built yet; the engine libraries and tools are in build/."
