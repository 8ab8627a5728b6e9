#!/bin/sh
# Installs the dependencies, builds the Release configuration and runs the
# main job on the bundled demo data.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRAK_TESTS=OFF
cmake --build build -j "$(nproc)"
if [ -x build/game/quovan2 ]; then
  exec build/game/quovan2 "$@"
fi
# No game program yet: pack the demo data with the package tool and list it.
mkdir -p build/game
build/tools/bpk/bpk pack data/demo build/game/data0000.bpk
echo "Packed the demo data into build/game/data0000.bpk:"
build/tools/bpk/bpk list build/game/data0000.bpk
