// The terrain of a flight world, set up the way the world loader does it:
// a new terrain, its surfaces from "terra/surfaces.txt",
// "terra/surfdetail.txt", "terra/smokes.txt" and the tiles scene
// "terra/tiles3D.scn", bounds from "terra/mapsizes.txt" and the area's
// elevation and surface maps. Everything is read through the mounted game
// folder.
#pragma once

#include "engine/core/scene/RefPtr.h"
#include "engine/world/terra/Terra.h"

#include <string>

class CStructuredDataText;

namespace flyover {

struct CWorldOptions {
    // The area, as "map%d" in "terra/mapsizes.txt".
    std::string area = "map1";
    // Read the maps as 512 x 512 tiles ("Terra/elevmap/%02d_%02d.raw",
    // "Terra/ecomap/e_%02d_%02d.raw") instead of one file per map.
    bool tiled = false;
};

struct CMapSize {
    int width = 0;
    int height = 0;
};

// Reads "map1", "map2", ... in that sequence, each with width and height,
// until the key equal to area (byte for byte) or the end; the last sizes
// read. Another key raises the reader's error "Expected "mapN", got "...""
// and a file without entries "No map sizes".
CMapSize readMapSize(CStructuredDataText& reader, const std::string& area);

// The bounds (x0, z0, x1, z1) of a width x height map centred on the
// origin, the half sizes rounded down to a multiple of 16.
void centredBounds(const CMapSize& size, int bounds[4]);

// A new terrain set up for options; the maps are opened when it is first
// made current. Reader and scene errors pass through.
Brak::CRefPtr<Brak::JTerra> setUpWorld(const CWorldOptions& options = {});

} // namespace flyover
