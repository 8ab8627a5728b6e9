// The world of a flight: the terrain with its surfaces, bounds, maps, roads
// and bases, crater material and smoke texture; the sky in the flight's
// viewport; the sun with its lens flare; the environment-map generator the
// water reflects. Everything is read through the virtual file system.
#pragma once

#include "engine/core/scene/RefPtr.h"
#include "engine/world/terra/Terra.h"

#include <functional>
#include <string>

class CStructuredDataText;

namespace Brak {
class JEnvMapGen;
class JHorizon;
class JSunLight;
class JViewport;
} // namespace Brak

struct CMapSize {
    int width = 0;
    int height = 0;
};

// The largest map side in samples.
inline constexpr int kMaxMapSide = 65536;

// Reads "map1", "map2", ... in that sequence, each with width and height
// (1 to kMaxMapSide), until the key equal to area (byte for byte) or the
// end; the last sizes read, with a debug line when no key was the area.
// Another key raises the reader's error "Expected "mapN", got "..."", a
// size out of range its own, and a file without entries "No map sizes".
// With checkAreaMaps, the area's entry must fit the area's map files where
// each map is one file ("Terra/elevmap/<area>.raw", 2 bytes a sample, and
// "Terra/ecomap/e_<area>.raw", 1 byte); a missing file is left to the terrain.
CMapSize readMapSize(CStructuredDataText& reader, const std::string& area, bool checkAreaMaps = false);

// The bounds (x0, z0, x1, z1) of a width x height map centred on the
// origin, the half sizes rounded down to a multiple of 16.
void centredBounds(const CMapSize& size, int bounds[4]);

// The area's map files: one file per map ("Terra/elevmap/<area>.raw"), or
// 512 x 512 tiles when tiled.
struct CTerrainOptions {
    std::string area = "map1";
    CMapSize size;
    bool tiled = false;
};

// Sets up a new terrain: surfaces, bounds, region maps, roads and bases,
// crater material and smoke texture. The maps are opened when it is first
// made current. Reader and scene errors pass through, leaving it partly set.
void setUpTerrain(Brak::JTerra& terra, const CTerrainOptions& options);

// The constants of the flight world.
inline constexpr float kSunAzimuthDegrees = 170.0f;
inline constexpr int kEnvMapSize = 512;
inline constexpr int kEnvMapKind = 3;
inline constexpr float kFlareSize = 1.0471976f;
inline constexpr float kFlareGrey = 0.2f;

// Loads the flight's world for the area and map size of the flight settings:
// the terrain (stored in the terrain global at once, so a failure leaves
// the partly loaded one there), then the sky with weather and sun angle
// (degrees) added to the flight viewport and listed under the terrain, the
// sun, the generator. The terrain's children: sky, sun, generator.
void loadWorld(const std::string& weather, float sunAngleDegrees);

// The world loader the flight set-up runs; loadWorld unless replaced (null
// restores it).
using WorldLoader = std::function<void(const std::string& weather, float sunAngleDegrees)>;
void setWorldLoader(WorldLoader loader);
void runWorldLoader(const std::string& weather, float sunAngleDegrees);
// True while loadWorld is the loader: the area's maps are then read.
bool loadsTheAreasMaps();

// The flight's globals. The terrain and the viewport are counted; the sky
// and the generator are plain pointers into the terrain's tree.
Brak::JTerra* getWorldTerrain();
void setWorldTerrain(Brak::JTerra* terrain);
Brak::JViewport* getFlightViewport();
void setFlightViewport(Brak::JViewport* viewport);
Brak::JHorizon* getWorldSky();
// Replaces the sky pointer (not counted; tests give a sky of their own).
void setWorldSky(Brak::JHorizon* sky);
Brak::JEnvMapGen* getWorldEnvMapGen();
Brak::JSunLight* getWorldSun();
// Empties the sky, sun and generator pointers.
void clearWorldPointers();
