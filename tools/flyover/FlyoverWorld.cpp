#include "tools/flyover/FlyoverWorld.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/StructuredDataText.h"

namespace flyover {

using namespace Brak;

CRefPtr<JTerra> setUpWorld(const CWorldOptions& options)
{
    CTerrainOptions terrain;
    terrain.area = options.area;
    terrain.tiled = options.tiled;
    {
        CRefPtr<JMappedMemory> sizesFile;
        openResourceFile(sizesFile, "terra/mapsizes.txt", nullptr);
        CStructuredDataText sizes(sizesFile.get());
        terrain.size = readMapSize(sizes, options.area);
    }
    CRefPtr<JTerra> terra(new JTerra());
    setUpTerrain(*terra, terrain);
    return terra;
}

} // namespace flyover
