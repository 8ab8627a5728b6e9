#include "tools/flyover/FlyoverWorld.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/FormatString.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/render/material/Material2.h"
#include "engine/render/material/ModelTextureMap.h"

#include <stdexcept>

namespace flyover {

using namespace Brak;

namespace {

CRefPtr<JMappedMemory> openText(const char* name)
{
    CRefPtr<JMappedMemory> file;
    openResourceFile(file, name, nullptr);
    return file;
}

} // namespace

CMapSize readMapSize(CStructuredDataText& reader, const std::string& area)
{
    CMapSize size;
    bool any = false;
    for (int i = 1; reader.getState() != 0; ++i) {
        const std::string key = formatString("map%d", i);
        if (reader.getToken() != key)
            reader.fail(formatString("Expected \"%s\", got \"%s\"", key.c_str(), reader.getToken().c_str()));
        reader.nextToken();
        reader.readInt(size.width);
        reader.readInt(size.height);
        any = true;
        if (key == area)
            break;
    }
    if (!any)
        reader.fail("No map sizes");
    return size;
}

void centredBounds(const CMapSize& size, int bounds[4])
{
    const int hw = (size.width / 2) & ~15;
    const int hh = (size.height / 2) & ~15;
    bounds[0] = -hw;
    bounds[1] = hh - size.height;
    bounds[2] = size.width - hw;
    bounds[3] = hh;
}

CRefPtr<JTerra> setUpWorld(const CWorldOptions& options)
{
    CRefPtr<JTerra> terra(new JTerra());

    {
        CRefPtr<JMappedMemory> smokesFile = openText("terra/smokes.txt");
        CStructuredDataText smokes(smokesFile.get());
        CRefPtr<JScene> tiles = loadScene("terra/tiles3D.scn", nullptr);
        CRefPtr<JMappedMemory> detailFile = openText("terra/surfdetail.txt");
        CStructuredDataText details(detailFile.get());
        CRefPtr<JMappedMemory> surfacesFile = openText("terra/surfaces.txt");
        CStructuredDataText surfaces(surfacesFile.get());
        terra->loadSurfaces(surfaces, details, tiles.get(), smokes);
    }

    CRefPtr<JMappedMemory> sizesFile = openText("terra/mapsizes.txt");
    CStructuredDataText sizes(sizesFile.get());
    int bounds[4];
    centredBounds(readMapSize(sizes, options.area), bounds);
    terra->setBounds(bounds[0], bounds[1], bounds[2], bounds[3]);
    terra->setTiled(options.tiled);

    if (options.tiled) {
        terra->setElevationMapFile("Terra/elevmap/%02d_%02d.raw");
        terra->setEcoMapFile("Terra/ecomap/e_%02d_%02d.raw");
    } else {
        terra->setElevationMapFile(formatString("Terra/elevmap/%s.raw", options.area.c_str()));
        terra->setEcoMapFile(formatString("Terra/ecomap/e_%s.raw", options.area.c_str()));
    }

    // Roads and bases, the crater material and the smoke texture.
    {
        CRefPtr<JMappedMemory> roadsFile;
        openResourceFile(roadsFile, formatString("terra/Roads/roads_%s.txt", options.area.c_str()), nullptr);
        CStructuredDataText roads(roadsFile.get());
        CRefPtr<JMappedMemory> objectsFile;
        openResourceFile(objectsFile, formatString("terra/Objects/obj_%s.txt", options.area.c_str()), nullptr);
        CStructuredDataText objects(objectsFile.get());
        terra->loadRoadsAndBases(objects, roads, 2000.0f, 4000.0f);
    }
    {
        CRefPtr<JModelTextureMap> craterMap(new JModelTextureMap(loadImage("/fx/crater.tga", nullptr).get()));
        CRefPtr<JMaterial2> crater(new JMaterial2());
        D3DMATERIAL9 colours{};
        colours.Diffuse = colours.Ambient = D3DCOLORVALUE{1, 1, 1, 1};
        crater->setGouraudLighting(colours);
        crater->setModeWord(JMaterial2::BlendMode, 3);
        crater->connectParameter("mainMap", craterMap.get());
        terra->setMaterial(crater.get());
        terra->connectSmokeTexture(loadImage("/fx/smokPuffShaded.tga", nullptr).get());
    }
    return terra;
}

} // namespace flyover
