/*
 * Builds the world a flight takes place in and keeps the globals through which other code reaches
 * it. loadWorld stores a new terrain in its global, fills it with setUpTerrain, then makes the
 * sky, the sun and the environment-map generator in that order, because each later one is built
 * from or connected to the earlier ones. The terrain and viewport globals hold counted references,
 * while sky, sun and generator are bare pointers that are valid only as long as something else
 * holds the nodes. runWorldLoader puts a replacement loader in loadWorld's place when one is set.
 * readMapSize and centredBounds are the arithmetic side: they take a map's size from a text list
 * and turn it into bounds around the origin.
 */
#include "game/mission/world/WorldLoader.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/math/Matrix.h"
#include "engine/core/scene/ProgramExit.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/values/Value.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/FormatString.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/core/Viewport.h"
#include "engine/render/material/Material2.h"
#include "engine/render/material/ModelTextureMap.h"
#include "engine/render/model/ModelGroup.h"
#include "engine/world/sky/EnvMapGen.h"
#include "engine/world/sky/Horizon.h"
#include "engine/world/sky/SunLight.h"
#include "game/mission/flight/FlightSettings.h"
#include "game/objects/base/TerrainView.h"
#include "platform/win32/System.h"

#include <cmath>
#include <stdexcept>
#include <utility>

using namespace Brak;

namespace {

constexpr float kPi = 3.14159265f;

// The holder is made on the first call, so code running during static initialization cannot meet
// it unbuilt.
CRefPtr<JTerra>& terrainGlobal()
{
    static CRefPtr<JTerra>& terrain = makeExitHeld<CRefPtr<JTerra>>();
    return terrain;
}

CRefPtr<JViewport>& viewportGlobal()
{
    static CRefPtr<JViewport>& viewport = makeExitHeld<CRefPtr<JViewport>>();
    return viewport;
}

// Not counted, and setWorldTerrain does not touch them: whoever drops the terrain must call
// clearWorldPointers as well, or these keep pointing at nodes that may have gone with it.
JHorizon* sky = nullptr;
JSunLight* sun = nullptr;
JEnvMapGen* envMapGen = nullptr;

// A rotation about the x axis (row vectors, as D3DX builds it).
CMatrix rotationX(float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    // At pi/2, c is about 0 and s is 1, so the y axis (0, 1, 0) goes to (0, 0, 1) and the z axis
    // to (0, -1, 0).
    return CMatrix(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
}

// An empty function in the slot stands for loadWorld; runWorldLoader and loadsTheAreasMaps both
// test for that.
WorldLoader& loaderSlot()
{
    static WorldLoader loader;
    return loader;
}

// The parsers get only the bare pointer, so callers keep the returned reference in a local
// declared before the parser, which is then destroyed after it.
CRefPtr<JMappedMemory> openText(const std::string& name)
{
    CRefPtr<JMappedMemory> file;
    openResourceFile(file, name, nullptr);
    return file;
}

} // namespace

namespace {

// The area's maps, when each is one file, hold exactly width x height
// samples: sizes that do not fit them fail at the height, where the reader stands.
void checkAreaMapFiles(CStructuredDataText& reader, const std::string& area, int width, int height)
{
    // Sizes out of range are left to readMapSize, which reports them once it has read the height.
    // Returning here also keeps a negative size out of the unsigned product below.
    if (width < 1 || height < 1 || width > kMaxMapSide || height > kMaxMapSide)
        return;
    const struct {
        const char* pattern;
        std::uint64_t sampleBytes;
    } maps[] = {{"Terra/elevmap/%s.raw", 2}, {"Terra/ecomap/e_%s.raw", 1}};
    for (const auto& map : maps) {
        const std::string name = formatString(map.pattern, area.c_str());
        if (!resourceFileExists(name, nullptr))
            continue;
        // Widened before multiplying, since 65536 x 65536 x 2 bytes is 2^33 and overflows 32 bits.
        // A 1024 x 512 area needs 1048576 bytes of elevation and 524288 of ecomap.
        const std::uint64_t expected = std::uint64_t(width) * std::uint64_t(height) * map.sampleBytes;
        const std::uint64_t bytes = openText(name)->getSize();
        if (bytes != expected)
            reader.fail(formatString("Map size %d x %d of \"%s\" does not fit \"%s\" (%llu bytes, %llu expected)",
                                     width, height, area.c_str(), name.c_str(),
                                     static_cast<unsigned long long>(bytes),
                                     static_cast<unsigned long long>(expected)));
    }
}

} // namespace

CMapSize readMapSize(CStructuredDataText& reader, const std::string& area, bool checkAreaMaps)
{
    CMapSize size;
    bool any = false;
    bool matched = false;
    for (int i = 1; !reader.atSectionEnd(); ++i) {
        // Keys must count up from map1 without a gap, so the loop index alone decides which key
        // may come next.
        const std::string key = formatString("map%d", i);
        if (reader.getToken() != key)
            reader.fail(formatString("Expected \"%s\", got \"%s\"", key.c_str(), reader.getToken().c_str()));
        reader.nextToken();
        reader.readInt(size.width);
        int height = 0;
        // peekInt leaves the height unread, so a size that does not fit its files is reported
        // while the reader still stands on it. If no integer can be peeked, the check is skipped
        // and readInt below meets the token.
        if (checkAreaMaps && key == area && reader.peekInt(height))
            checkAreaMapFiles(reader, area, size.width, height);
        reader.readInt(size.height);
        if (size.width < 1 || size.height < 1 || size.width > kMaxMapSide || size.height > kMaxMapSide)
            reader.fail(formatString("Map size %d x %d of \"%s\" out of range (1 to %d)", size.width, size.height,
                                     key.c_str(), kMaxMapSide));
        any = true;
        if (key == area) {
            matched = true;
            // Entries after the area's own are neither read nor checked; the reader stays just
            // behind the matching height.
            break;
        }
    }
    // Reached without an entry only when the section was empty, and then size is still 0 x 0.
    if (!any)
        reader.fail("No map sizes");
    // The last entry's sizes stand in; the area's own maps will fail by name.
    if (!matched)
        OutputDebugStringA(formatString("Map sizes: no entry \"%s\" in \"%s\", taking the last (%d x %d)\n",
                                        area.c_str(), reader.getFileName().c_str(), size.width, size.height)
                               .c_str());
    return size;
}

void centredBounds(const CMapSize& size, int bounds[4])
{
    // Clearing the low four bits rounds down to a multiple of 16, and the remainder goes to the
    // high x and low z sides. For 1000 x 600, hw is 496 and hh is 288, giving bounds -496, -312,
    // 504, 288, which still span 1000 and 600.
    const int hw = (size.width / 2) & ~15;
    const int hh = (size.height / 2) & ~15;
    bounds[0] = -hw;
    bounds[1] = hh - size.height;
    bounds[2] = size.width - hw;
    bounds[3] = hh;
}

void setUpTerrain(JTerra& terraRef, const CTerrainOptions& options)
{
    JTerra* terra = &terraRef;
    {
        // The block releases the three text files, their parsers and the tile scene reference as
        // soon as the surfaces are loaded.
        CRefPtr<JMappedMemory> smokesFile = openText("terra/smokes.txt");
        CStructuredDataText smokes(smokesFile.get());
        CRefPtr<JScene> tiles = loadScene("terra/tiles3D.scn", nullptr);
        CRefPtr<JMappedMemory> detailFile = openText("terra/surfdetail.txt");
        CStructuredDataText details(detailFile.get());
        CRefPtr<JMappedMemory> surfacesFile = openText("terra/surfaces.txt");
        CStructuredDataText surfaces(surfacesFile.get());
        terra->loadSurfaces(surfaces, details, tiles.get(), smokes);
    }

    int bounds[4];
    centredBounds(options.size, bounds);
    terra->setBounds(bounds[0], bounds[1], bounds[2], bounds[3]);
    terra->setTiled(options.tiled);

    if (options.tiled) {
        // The tiled names stay printf patterns for the terrain to fill with two numbers, 3 and 12
        // giving "03_12". In the other branch the area is put in here and the names are complete.
        terra->setElevationMapFile("Terra/elevmap/%02d_%02d.raw");
        terra->setEcoMapFile("Terra/ecomap/e_%02d_%02d.raw");
    } else {
        terra->setElevationMapFile(formatString("Terra/elevmap/%s.raw", options.area.c_str()));
        terra->setEcoMapFile(formatString("Terra/ecomap/e_%s.raw", options.area.c_str()));
    }

    // Roads and bases, the crater material and the smoke texture.
    {
        CRefPtr<JMappedMemory> roadsFile = openText(formatString("terra/Roads/roads_%s.txt", options.area.c_str()));
        CStructuredDataText roads(roadsFile.get());
        CRefPtr<JMappedMemory> objectsFile = openText(formatString("terra/Objects/obj_%s.txt", options.area.c_str()));
        CStructuredDataText objects(objectsFile.get());
        // Objects come first and roads second. Both are the same parser type, so swapping them
        // would compile without a complaint.
        terra->loadRoadsAndBases(objects, roads, 2000.0f, 4000.0f);
    }
    {
        CRefPtr<JModelTextureMap> craterMap(new JModelTextureMap(loadImage("/fx/crater.tga", nullptr).get()));
        CRefPtr<JMaterial2> crater(new JMaterial2());
        // The empty braces zero the specular and emissive colours and the power; only diffuse and
        // ambient are then raised to white.
        D3DMATERIAL9 colours{};
        colours.Diffuse = colours.Ambient = D3DCOLORVALUE{1, 1, 1, 1};
        crater->setGouraudLighting(colours);
        crater->setModeWord(JMaterial2::BlendMode, 3);
        crater->connectParameter("mainMap", craterMap.get());
        terra->setMaterial(crater.get());
        terra->connectSmokeTexture(loadImage("/fx/smokPuffShaded.tga", nullptr).get());
    }
}

void loadWorld(const std::string& weather, float sunAngleDegrees)
{
    // The old terrain is let go first and the bare pointers are emptied right after it, so a load
    // that fails later leaves them null or on the new world, not on the old one.
    setWorldTerrain(nullptr);
    clearWorldPointers();
    const FlightSettings& settings = getFlightSettings();
    CTerrainOptions options;
    options.area = settings.areaName;
    options.size = {settings.mapWidth, settings.mapHeight};
    CRefPtr<JTerra> terra(new JTerra());
    // Stored before anything is read: a failure leaves the partly loaded
    // terrain for the tear-down.
    setWorldTerrain(terra.get());
    setUpTerrain(*terra, options);

    // The sky, in the viewport and listed under the terrain.
    CRefPtr<JHorizon> horizon;
    {
        CRefPtr<TextureValue> moon = loadImage("Sky/MOON.TGA", nullptr);
        CRefPtr<JMappedMemory> catalogue = openText("Sky/Zvezdy.dat");
        CStructuredDataText stars(catalogue.get());
        horizon = new JHorizon(moon.get(), stars);
    }
    try {
        // A weather error is rethrown with the file and line that named the weather, or unchanged
        // when the settings hold no file. The sky is not in the tree yet at this point, so the sky
        // pointer is still null after a failure.
        horizon->setWeather(weather);
    } catch (const std::runtime_error& e) {
        // The weather is the mission's: its line, and the file of the weathers.
        if (settings.weatherFile.empty())
            throw;
        throw std::runtime_error(formatString("File \"%s\", line %u - %s (the weathers of \"sky/weather.txt\")",
                                              settings.weatherFile.c_str(), settings.weatherLine, e.what()));
    }
    horizon->setSunAngle(sunAngleDegrees * kPi / 180.0f);
    // The moon's angle is fixed at 170 degrees, about 2.967 radians, whatever angle the sun was
    // given.
    horizon->setMoonAngle(kSunAzimuthDegrees * kPi / 180.0f);
    // The viewport is optional. This one sky node becomes a child of the viewport, terrain,
    // generator and models group, but attachChild is called for it on the viewport alone.
    if (JViewport* viewport = getFlightViewport()) {
        viewport->addChild(horizon.get());
        viewport->attachChild(*horizon);
    }
    terra->addChild(horizon.get());
    sky = horizon.get();

    // The sun, with a flare unless the weather is overcast.
    CRefPtr<JSunLight> light(new JSunLight(horizon.get()));
    // A case-sensitive substring test: any weather name containing "overcast" goes without the
    // flare, while "Overcast" would get one.
    if (weather.find("overcast") == std::string::npos) {
        CRefPtr<TextureValue> flare = loadImage("Sky/sunflare1.tga", nullptr);
        CRefPtr<JValue<CVector3<float>>> grey(
            new JValue<CVector3<float>>(CVector3<float>{kFlareGrey, kFlareGrey, kFlareGrey}));
        light->addFlare(flare.get(), kFlareSize, grey.get());
    }
    terra->addChild(light.get());
    terra->attachChild(*light);
    light->addLitNode(*terra);
    sun = light.get();

    // Reflections: the sky drawn into a map about the world's up axis.
    CRefPtr<JModelGroup> models(new JModelGroup());
    CRefPtr<JEnvMapGen> generator(new JEnvMapGen(kEnvMapSize, kEnvMapKind));
    generator->setTransform(rotationX(kPi / 2.0f));
    generator->addChild(horizon.get());
    generator->addChild(models.get());
    models->addChild(horizon.get());
    // The group drawn for the reflections is lit by the same sun as the terrain.
    light->addLitNode(*models);
    terra->addChild(generator.get());
    terra->attachChild(*generator);

    terra->setSunLight(light.get());
    CRefPtr<JEnvMap> map;
    // Asked for after the generator has its transform and children; the terrain then uses this map
    // for its reflections.
    generator->getEnvMap(map);
    terra->connectEnvMap(map.get());
    // Set last, so after loadWorld a generator pointer that is not null means the load ran to its
    // end.
    envMapGen = generator.get();
}

void setWorldLoader(WorldLoader loader) { loaderSlot() = std::move(loader); }

void runWorldLoader(const std::string& weather, float sunAngleDegrees)
{
    if (loaderSlot())
        loaderSlot()(weather, sunAngleDegrees);
    else
        loadWorld(weather, sunAngleDegrees);
}

bool loadsTheAreasMaps() { return !loaderSlot(); }

JTerra* getWorldTerrain() { return terrainGlobal().get(); }

void setWorldTerrain(JTerra* terrain)
{
    // The global and the flight's terrain are changed together here; setting one of them elsewhere
    // would let the two disagree.
    terrainGlobal() = terrain;
    setFlightTerrain(terrain);
}

JViewport* getFlightViewport() { return viewportGlobal().get(); }

void setFlightViewport(JViewport* viewport) { viewportGlobal() = viewport; }

JHorizon* getWorldSky() { return sky; }

// Only the pointer changes: the terrain's children, the sun and the generator keep the sky they
// were built with.
void setWorldSky(JHorizon* horizon) { sky = horizon; }

JEnvMapGen* getWorldEnvMapGen() { return envMapGen; }

JSunLight* getWorldSun() { return sun; }

void clearWorldPointers()
{
    sky = nullptr;
    sun = nullptr;
    envMapGen = nullptr;
}
