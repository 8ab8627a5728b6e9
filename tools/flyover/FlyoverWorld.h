// The terrain of a flight world, set up by the world loader's terrain half:
// a new terrain, its surfaces from "terra/surfaces.txt",
// "terra/surfdetail.txt", "terra/smokes.txt" and the tiles scene
// "terra/tiles3D.scn", bounds from "terra/mapsizes.txt" and the area's
// elevation and surface maps. Everything is read through the mounted game
// folder.
#pragma once

#include "engine/core/scene/RefPtr.h"
#include "engine/world/terra/Terra.h"
#include "game/mission/world/WorldLoader.h"

#include <string>

namespace flyover {

struct CWorldOptions {
    // The area, as "map%d" in "terra/mapsizes.txt".
    std::string area = "map1";
    // Read the maps as 512 x 512 tiles ("Terra/elevmap/%02d_%02d.raw",
    // "Terra/ecomap/e_%02d_%02d.raw") instead of one file per map.
    bool tiled = false;
};

// A new terrain set up for options; the maps are opened when it is first
// made current. Reader and scene errors pass through.
Brak::CRefPtr<Brak::JTerra> setUpWorld(const CWorldOptions& options = {});

} // namespace flyover
