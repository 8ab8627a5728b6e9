// Terrain surfaces on a headless device: the demo terrain's effects compile
// with the maps their materials feed, surface objects draw with the tree
// effect's shader technique, and a tiles-scene texture that is no image
// file gives its proportions from the device texture.
#include "render_gl/core/RenderFixture.h"

#include "core/scenefile/ModelBlockBytes.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/Viewport.h"
#include "engine/render/material/MappedShader.h"
#include "engine/render/material/Material2.h"
#include "engine/render/model/ModelGroup.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/world/terra/Terra.h"
#include "support/TempDir.h"
#include "support/TextureFiles.h"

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
        {"trees.fx", {"mainMap 0;", "mainMap 0;fadeMap 1;", ""}, {true, false, false}},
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

// A village model as the loader turns it into a tree batch, drawn facing
// the camera nearer than its fade: the tree effect's shader technique
// binds (the material's "mainMap" on stage 0), and the texture comes out as
// its texels times 2 x 0.65, both stripes apart, not washed out by the
// fixed-function fallback.
TEST_F(TerraSurfaceDevice, SurfaceObjectsDrawWithTheTreeShaderTechnique)
{
    testsupport::TempDir dir;
    using testsupport::texturefiles::tga;
    dir.write("textures/alphacolor01.tga", tga(64, 4, 32, [](unsigned x, unsigned, unsigned, unsigned) {
        return (std::min(255u, x * 4) << 24) | 0xFFFFFFu;
    }));
    // Left half 0x60 grey, right half 0x30 grey.
    dir.write("house.tga", tga(64, 4, 32, [](unsigned x, unsigned, unsigned, unsigned) {
        return x < 32 ? 0xFF606060u : 0xFF303030u;
    }));
    // One lit, white quad facing -z, u across and v down.
    modelbytes::CBlock quad;
    quad.parts.resize(1);
    modelbytes::CGeometry& g = quad.parts[0];
    g.fvf = modelbytes::kFvfLit;
    g.floatsPerVertex = 9;
    const float corners[4][4] = {{-300, 300, 0, 0}, {300, 300, 1, 0}, {300, -300, 1, 1}, {-300, -300, 0, 1}};
    for (const auto& c : corners)
        g.vertices.insert(g.vertices.end(), {c[0], c[1], 0, 0, 0, -1, modelbytes::colour(0xFFFFFFFFu), c[2], c[3]});
    g.indices = {0, 1, 2, 0, 2, 3};
    g.attributes = {0, 0};
    quad.subsets.resize(1);
    dir.write("quad.blk", modelbytes::buildBlock(quad));
    ASSERT_TRUE(mountResourceComponent(dir.path().string().c_str()));

    CRefPtr<JMappedMemory> block;
    openResourceFile(block, "quad.blk", nullptr);
    CRefPtr<JMaterial2> source(new JMaterial2(loadShader("default.fx", "Shaders").get()));
    source->connectParameter("mainMap", CRefPtr<JModelTextureMap>(new JModelTextureMap(loadImage("house.tga", nullptr).get())).get());
    CRefPtr<JGroup> village(new JGroup(CMatrix::identity()));
    village->setName("2");
    for (int i = 0; i < 12; ++i) {
        CRefPtr<JGroup> slot(new JGroup(CMatrix::identity()));
        CRefPtr<JModelGroup> house(new JModelGroup(new JModelGroupData(block.get())));
        house->changeMaterials() = {source};
        slot->addChild(house.get());
        slot->attachChild(*house);
        village->addChild(slot.get());
        village->attachChild(*slot);
    }
    CRefPtr<JScene> tiles(new JScene());
    tiles->namedNodes["2"] = village;
    CStructuredDataText surfaceReader, detailReader, smokeReader;
    surfaceReader.initFromText("2 512 2 400 2500 house.tga 1 1 1");
    detailReader.initFromText("");
    smokeReader.initFromText("");
    CRefPtr<JTerra> terra(new JTerra());
    terra->loadSurfaces(surfaceReader, detailReader, tiles.get(), smokeReader);
    JTerra::CSurface& surface = terra->getSurfaces().at(0);
    ASSERT_EQ(surface.objects.size(), 12u);
    auto* batch = dynamic_cast<JModelGroup*>(surface.objects[0].get());
    ASSERT_NE(batch, nullptr);
    JMaterial2* tree = batch->getMaterials().at(0).get();
    surface.fadeMapPS->setTransform(JTerra::fadeDepthMatrix() * JTerra::fadeTransformPS(400, 2500));
    surface.fadeMap->setTransform(JTerra::fadeDepthMatrix() * JTerra::fadeTransform(400, 2500));

    tree->bindSemantics();
    ASSERT_NE(tree->getTechnique(), nullptr);
    EXPECT_FALSE(tree->hasFixedFunctionPass()) << "the fixed-function fallback was chosen";
    ASSERT_EQ(tree->getTechnique()->pipeMaps.size(), 1u);
    EXPECT_EQ(tree->getTechnique()->pipeMaps[0].name, "mainMap");

    // The camera at the origin looks along +z at the quad 300 units away.
    CRefPtr<JViewport> viewport(new JViewport());
    viewport->setClearColour(CVector4<float>(1, 0, 1, 1));
    viewport->setClearDepth(1.0f);
    CRefPtr<JCamera> camera(new JCamera(0.7853982f, 1.0f, 4096.0f));
    CRefPtr<JGroup> cameraFrame(new JGroup(CMatrix::identity()));
    cameraFrame->insertChildAt(camera.get(), 0);
    viewport->setCamera(camera.get());
    viewport->insertChildAt(cameraFrame.get(), 0);
    CRefPtr<JGroup> place(new JGroup(CMatrix::createTranslation(CVector3<float>(0, 0, 300))));
    place->insertChildAt(batch, 0);
    viewport->insertChildAt(place.get(), 1);
    resetFrameState();
    setSceneRoot(CRefPtr<JNode>(viewport.get()));
    frameMove(20);
    renderFrame();
    const std::vector<std::uint32_t> pixels = readBack();
    // The device keeps what is bound; unbind it before the device goes.
    setSceneRoot(nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    for (DWORD stage = 0; stage < 8; ++stage)
        device->SetTexture(stage, nullptr);

    // 0x60 x 1.3 and 0x30 x 1.3, on the edge rows and columns of each half.
    for (UINT y : {0u, kHeight / 2, kHeight - 1}) {
        for (UINT x : {0u, 60u, 120u})
            EXPECT_TRUE(testsupport::colourNear(pixelAt(pixels, x, y), 0x7D7D7D, 4)) << x << "," << y;
        for (UINT x : {200u, 260u, kWidth - 1})
            EXPECT_TRUE(testsupport::colourNear(pixelAt(pixels, x, y), 0x3E3E3E, 4)) << x << "," << y;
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
