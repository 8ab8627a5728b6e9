// Terrain surfaces on a headless device: the demo terrain's effects compile
// with the maps their materials feed, and a tiles-scene texture that is no
// image file gives its proportions from the device texture.
#include "render_gl/core/RenderFixture.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/material/MappedShader.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/world/terra/Terra.h"

#include <string>
#include <vector>

using namespace Brak;

namespace {

class TerraSurfaceDevice : public rendertest::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        reset();
        registerRenderSceneTypes();
        ASSERT_TRUE(mountResourceComponent(BRAK_DEMO_DATA_DIR));
        startDevice();
    }
    void TearDown() override
    {
        reset();
        setSceneFileTypes(nullptr);
        RenderFixture::TearDown();
    }
    static void reset()
    {
        JTerra::resetWorkspace();
        clearResourceCaches();
        shutdownResourceSystem();
    }
};

TEST_F(TerraSurfaceDevice, DemoTerrainEffectsCompileWithOnePassPerTechnique)
{
    // Per technique, in order: its pipe maps and whether it runs shaders.
    struct Case {
        const char* name;
        std::vector<std::string> maps;
        std::vector<bool> shaders;
    };
    const Case cases[] = {
        {"water.fx", {""}, {true}},
        {"trees.fx", {"", "mainMap 0;fadeMap 1;", ""}, {true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRefPtr<EffectValue> value = loadShader(c.name, "terra/shaders");
        ID3DXEffect* effect = nullptr;
        try {
            effect = value->getValue();
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
        ASSERT_NE(effect, nullptr);
        std::vector<std::string> maps;
        std::vector<bool> shaders;
        for (const auto& record : value->getTechniqueRecords()) {
            std::string list;
            for (const auto& map : record.pipeMaps)
                list += map.name + " " + std::to_string(map.stage) + ";";
            maps.push_back(list);
            D3DXPASS_DESC pass{};
            ASSERT_EQ(effect->GetPassDesc(effect->GetPass(record.technique, 0), &pass), D3D_OK);
            shaders.push_back(pass.pVertexShaderFunction != nullptr);
            EXPECT_EQ(effect->GetPass(record.technique, 1), nullptr);
        }
        EXPECT_EQ(maps, c.maps);
        EXPECT_EQ(shaders, c.shaders);
    }
}

TEST_F(TerraSurfaceDevice, TilesTextureWithoutImageFileTakesTheTopLevelProportions)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(64, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    CRefPtr<JModelTextureMap> map(new JModelTextureMap());
    map->setTexture(texture);
    texture->Release();
    CRefPtr<JScene> tiles(new JScene());
    tiles->namedTextureMaps["4"] = map;

    CStructuredDataText surfaces;
    surfaces.initFromText("4 1024 2 0 0 forest.scn 1 1 1");
    CStructuredDataText details;
    details.initFromText("");
    CStructuredDataText smokes;
    smokes.initFromText("");
    CRefPtr<JTerra> terra(new JTerra());
    terra->loadSurfaces(surfaces, details, tiles.get(), smokes);

    const CMatrix& m = terra->getSurfaces()[0].mainTransform;
    // v = -(z + 128) x 4 / 1024 at z = 128: -1.
    const float v = 128 * m._32 + m._42;
    EXPECT_NEAR(v, -1.0f, 1e-5f);
    EXPECT_NEAR(1152 * m._11 + m._41, 1.0f, 1e-5f);
}

} // namespace
