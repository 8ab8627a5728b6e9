// The roads and bases loader over arbitrary texts, and the ground-plate
// outline reader over arbitrary data blocks. First byte even: the rest is
// a plate block. Odd: the objects text, fileSeparator, the roads text. The
// game folder (mounted once) holds the base scene "base.scn" (a "base"
// group with a two-triangle plate, the anchor "gate" and a smoke
// placeholder), the default effect, a road texture and flat 16 x 16 maps.
// Every failure must be a clean exception; the records then validate.
#include "FuzzScratch.h"
#include "MaterialLoaders.h"

#include "tests/core/scenefile/ModelBlockBytes.h"
#include "engine/core/files/MemoryStreamBlock.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/scenefile/SceneWriter.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/model/ModelGroup.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/render/scenefile/RenderSceneWriter.h"
#include "engine/world/terra/Roads.h"
#include "engine/world/terra/Terra.h"

#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

using namespace Brak;

constexpr std::string_view fileSeparator = "\n#file#\n";

std::string tga(unsigned w, unsigned h)
{
    std::string s(18, '\0');
    s[2] = 2;
    s[12] = char(w & 0xFF);
    s[14] = char(h & 0xFF);
    s[16] = 24;
    s.append(std::size_t(w) * h * 3, '\x80');
    return s;
}

std::string plateBlock()
{
    modelbytes::CGeometry g;
    g.fvf = modelbytes::kFvfLit;
    g.floatsPerVertex = 9;
    const float corners[4][2] = {{-30, -10}, {30, -10}, {30, 10}, {-30, 10}};
    for (const auto& c : corners)
        g.vertices.insert(g.vertices.end(), {c[0], 0, c[1], 0, 1, 0, 0, c[0] / 20, c[1] / 20});
    g.indices = {0, 2, 1, 0, 3, 2};
    g.attributes = {0, 0};
    modelbytes::CBlock b;
    b.parts = {g};
    b.subsets.resize(1);
    return modelbytes::buildBlock(b);
}

std::string baseScene()
{
    CRefPtr<JScene> scene(new JScene());
    CRefPtr<JMemoryStreamBlock> block(new JMemoryStreamBlock());
    const std::string bytes = plateBlock();
    block->write(bytes.data(), std::streamsize(bytes.size()));
    CRefPtr<JGroup> base(new JGroup(CMatrix::identity()));
    base->addChild(CRefPtr<JModelGroup>(new JModelGroup(new JModelGroupData(block.get()))).get());
    scene->addChild(base.get());
    scene->namedNodes["base"] = base;
    CRefPtr<JNode> gate(new JNode(CMatrix::createTranslation(CVector3<float>(0, 0, -20))));
    scene->addChild(gate.get());
    scene->namedNodes["gate"] = gate;
    CRefPtr<JNode> smoke(new JNode(CMatrix::createTranslation(CVector3<float>(5, 3, 0))));
    smoke->setName("chimney");
    scene->addChild(smoke.get());
    std::ostringstream out(std::ios::binary);
    saveSceneFile(*scene, out, {}, "base.scn");
    return out.str();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const auto& folder = fuzzscratch::folder("terrain_roads");
    registerRenderSceneTypes();
    registerRenderSceneWriter();
    fuzzloaders::writeFile(folder / "textures/road.tga", tga(4, 4));
    fuzzloaders::writeFile(folder / "Shaders/default.fx", "technique t {}");
    fuzzloaders::writeFile(folder / "eco.raw", std::string(16 * 16, '\0'));
    fuzzloaders::writeFile(folder / "elevation.raw", std::string(16 * 16 * 2, '\0'));
    fuzzloaders::writeFile(folder / "base.scn", baseScene());
    mountResourceComponent(folder.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    if ((data[0] & 1) == 0) {
        JTerra::CRoadBase record;
        try {
            readPlateOutline(data + 1, size - 1, CMatrix::identity(), "plate", "fuzz", record);
        } catch (const std::runtime_error&) {
        }
        return 0;
    }
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t at = rest.find(fileSeparator);
    const std::string objects(rest.substr(0, at));
    const std::string roads(at == std::string_view::npos ? std::string_view() : rest.substr(at + fileSeparator.size()));

    CRefPtr<JTerra> terra(new JTerra());
    terra->setBounds(0, -16, 16, 0);
    terra->setEcoMapFile("eco.raw");
    terra->setElevationMapFile("elevation.raw");
    CStructuredDataText smokes, surfaces, details, objectReader, roadReader;
    try {
        smokes.initFromText("base.scn { chimney 0.5 0.5 0.5 1 }");
        surfaces.initFromText("");
        details.initFromText("");
        terra->loadSurfaces(surfaces, details, nullptr, smokes);
        objectReader.init(objects.data(), objects.size());
        roadReader.init(roads.data(), roads.size());
        terra->loadRoadsAndBases(objectReader, roadReader, 100.0f, 400.0f);
    } catch (const std::exception&) {
    }
    // The records that stayed build their clip planes.
    try {
        terra->makeCurrent();
    } catch (const std::exception&) {
    }
    terra = nullptr;
    JTerra::resetWorkspace();
    clearImageAndEffectCaches();
    return 0;
}
