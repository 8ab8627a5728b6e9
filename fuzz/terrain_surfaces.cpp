// The terrain's surface loader over arbitrary texts: the input is the
// surfaces text, optionally followed by fileSeparator and the detail text,
// and again by fileSeparator and the smokes text. The first byte of the
// input chooses the two load settings. The game folder (mounted once)
// holds two images, one unreadable, the water and tree effects and the
// fade texture; the tiles scene, built afresh per input, holds a village
// group "2" of twelve houses with chimneys and a texture map "4". Every
// failure must be a clean exception.
#include "FuzzScratch.h"
#include "MaterialLoaders.h"

#include "tests/core/scenefile/ModelBlockBytes.h"
#include "engine/core/files/MemoryStreamBlock.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/material/MappedImage.h"
#include "engine/render/model/ModelGroup.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/world/terra/Terra.h"
#include "platform/win32/System.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace {

using namespace Brak;

constexpr std::string_view fileSeparator = "\n#file#\n";

CRefPtr<JMappedMemory> block;

std::string tga(unsigned w, unsigned h)
{
    std::string s(18, '\0');
    s[2] = 2;
    s[12] = char(w & 0xFF);
    s[13] = char(w >> 8);
    s[14] = char(h & 0xFF);
    s[15] = char(h >> 8);
    s[16] = 24;
    s.append(std::size_t(w) * h * 3, '\x80');
    return s;
}

void add(JGroup& parent, JNode* child)
{
    parent.addChild(child);
    parent.attachChild(*child);
}

CRefPtr<JScene> tilesScene()
{
    CRefPtr<JScene> scene(new JScene());
    CRefPtr<JMaterial2> material(new JMaterial2(loadShader("model.fx", "shaders").get()));
    material->connectParameter("mainMap", CRefPtr<JModelTextureMap>(new JModelTextureMap()).get());
    CRefPtr<JGroup> village(new JGroup(CMatrix::identity()));
    village->setName("2");
    for (int i = 0; i < 12; ++i) {
        CRefPtr<JModelGroup> house(new JModelGroup(new JModelGroupData(block.get())));
        house->changeMaterials() = {material};
        CRefPtr<JNode> chimney(new JNode(CMatrix::createTranslation(CVector3<float>(1, 5, 0))));
        chimney->setName("chimney");
        add(*house, chimney.get());
        add(*village, house.get());
    }
    add(*scene, village.get());
    scene->namedNodes["2"] = village;
    CRefPtr<JMappedMemory> image;
    openResourceFile(image, "textures/wide.tga", nullptr);
    scene->namedTextureMaps["4"] = new JModelTextureMap(new JMappedImage(image.get()));
    return scene;
}

std::string_view take(std::string_view& rest)
{
    const std::size_t at = rest.find(fileSeparator);
    std::string_view part = rest.substr(0, at);
    rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + fileSeparator.size());
    return part;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Notes about missing textures go nowhere.
    platform::openErrorLog("/dev/null");
    const auto& folder = fuzzscratch::folder("terrain_surfaces");
    fuzzloaders::writeFile(folder / "textures/wide.tga", tga(8, 4));
    fuzzloaders::writeFile(folder / "textures/bad.tga", "not an image");
    fuzzloaders::writeFile(folder / "textures/alphacolor01.tga", tga(4, 1));
    fuzzloaders::writeFile(folder / "terra/shaders/water.fx", "technique w {}");
    fuzzloaders::writeFile(folder / "terra/shaders/trees.fx", "technique t {}");
    fuzzloaders::writeFile(folder / "shaders/model.fx", "technique m {}");
    modelbytes::CBlock quad;
    quad.parts.resize(1);
    quad.parts[0].fvf = modelbytes::kFvfLit;
    quad.parts[0].floatsPerVertex = 9;
    modelbytes::addQuad(quad.parts[0], 0, 0, 1, 1, 0, 0);
    quad.subsets.resize(1);
    fuzzloaders::writeFile(folder / "house.blk", modelbytes::buildBlock(quad));
    mountResourceComponent(folder.c_str());
    registerRenderSceneTypes();
    openResourceFile(block, "house.blk", nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    JTerra::settings().detailTextures = (data[0] & 1) != 0;
    JTerra::settings().detailRangeMultiplier = (data[0] & 2) ? 2.0f : 1.0f;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string surfaces(take(rest));
    const std::string details(take(rest));
    const std::string smokes(take(rest));

    CStructuredDataText surfaceReader;
    CStructuredDataText detailReader;
    CStructuredDataText smokeReader;
    CRefPtr<JTerra> terra(new JTerra());
    try {
        surfaceReader.init(surfaces.data(), surfaces.size());
        detailReader.init(details.data(), details.size());
        smokeReader.init(smokes.data(), smokes.size());
        CRefPtr<JScene> tiles = tilesScene();
        terra->loadSurfaces(surfaceReader, detailReader, tiles.get(), smokeReader);
    } catch (const std::exception&) {
    }
    // The loaded records answer the renderer's questions.
    const CTerraGridCorner corner{0, 0, 0, 0, 1};
    for (int z = 0; z < 2; ++z)
        for (int x = 0; x < 2; ++x)
            terra->buildCellObjects(z, x, corner, corner, corner, corner);
    terra = nullptr;
    clearImageAndEffectCaches();
    return 0;
}
