// Terrain surfaces on a headless device: the demo terrain's effects compile
// with the maps their materials feed, surface objects draw with the tree
// effect's shader technique, shaded by the scene's lights, and a tiles-scene
// texture that is no image file gives its proportions from the device
// texture.
#include "render_gl/core/RenderFixture.h"

#include "core/scenefile/ModelBlockBytes.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Light.h"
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

// A model of lit quads, each given as its four corners clockwise from the
// camera's side (top left first) and its normal; u runs across, v down.
struct CQuad {
    float corners[4][3];
    float normal[3];
};

std::string quadModel(const std::vector<CQuad>& quads)
{
    modelbytes::CBlock model;
    model.parts.resize(1);
    modelbytes::CGeometry& g = model.parts[0];
    g.fvf = modelbytes::kFvfLit;
    g.floatsPerVertex = 9;
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const CQuad& q : quads) {
        const auto base = static_cast<std::uint16_t>(g.vertices.size() / 9);
        for (int i = 0; i < 4; ++i)
            g.vertices.insert(g.vertices.end(), {q.corners[i][0], q.corners[i][1], q.corners[i][2], q.normal[0],
                                                 q.normal[1], q.normal[2], modelbytes::colour(0xFFFFFFFFu), uv[i][0],
                                                 uv[i][1]});
        for (int i : {0, 1, 2, 0, 2, 3})
            g.indices.push_back(static_cast<std::uint16_t>(base + i));
        g.attributes.insert(g.attributes.end(), {0, 0});
    }
    model.subsets.resize(1);
    return modelbytes::buildBlock(model);
}

class TerraSurfaceObjects : public TerraSurfaceDevice {
protected:
    void TearDown() override
    {
        // Its materials hold textures of the device.
        terra = nullptr;
        TerraSurfaceDevice::TearDown();
    }

    // The model in "model.blk" with "house.tga" on it, as the loader turns
    // a village of twelve of them into tree batches: the first batch, whose
    // material must have bound the tree effect's shader technique.
    JModelGroup* villageBatch()
    {
        dir.write("textures/alphacolor01.tga", testsupport::texturefiles::tga(64, 4, 32,
            [](unsigned x, unsigned, unsigned, unsigned) { return (std::min(255u, x * 4) << 24) | 0xFFFFFFu; }));
        if (!mountResourceComponent(dir.path().string().c_str()))
            return nullptr;
        CRefPtr<JMappedMemory> block;
        openResourceFile(block, "model.blk", nullptr);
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
        surfaceReader.initFromText("2 512 2 1000 4000 house.tga 1 1 1");
        detailReader.initFromText("");
        smokeReader.initFromText("");
        terra = new JTerra();
        terra->loadSurfaces(surfaceReader, detailReader, tiles.get(), smokeReader);
        JTerra::CSurface& surface = terra->getSurfaces().at(0);
        EXPECT_EQ(surface.objects.size(), 12u);
        auto* batch = surface.objects.empty() ? nullptr : dynamic_cast<JModelGroup*>(surface.objects[0].get());
        if (!batch)
            return nullptr;
        surface.fadeMapPS->setTransform(JTerra::fadeDepthMatrix() * JTerra::fadeTransformPS(1000, 4000));
        surface.fadeMap->setTransform(JTerra::fadeDepthMatrix() * JTerra::fadeTransform(1000, 4000));
        JMaterial2* tree = batch->getMaterials().at(0).get();
        tree->bindSemantics();
        EXPECT_NE(tree->getTechnique(), nullptr);
        EXPECT_FALSE(tree->hasFixedFunctionPass()) << "the fixed-function fallback was chosen";
        if (tree->getTechnique()) {
            EXPECT_EQ(tree->getTechnique()->pipeMaps.size(), 1u);
            if (!tree->getTechnique()->pipeMaps.empty()) {
                EXPECT_EQ(tree->getTechnique()->pipeMaps[0].name, "mainMap");
            }
        }
        return batch;
    }

    // One frame of the batch at the origin under a directional light whose
    // frame is lightFrame (the light travels along its z axis), seen by a
    // camera at the origin looking along +z; the pixels read back.
    std::vector<std::uint32_t> drawLit(JModelGroup& batch, const CMatrix& lightFrame, const CVector3<float>& ambient,
        const CVector3<float>& diffuse)
    {
        CRefPtr<JViewport> viewport(new JViewport());
        viewport->setClearColour(CVector4<float>(1, 0, 1, 1));
        viewport->setClearDepth(1.0f);
        CRefPtr<JCamera> camera(new JCamera(0.7853982f, 1.0f, 4096.0f));
        CRefPtr<JGroup> cameraFrame(new JGroup(CMatrix::identity()));
        cameraFrame->insertChildAt(camera.get(), 0);
        viewport->setCamera(camera.get());
        viewport->insertChildAt(cameraFrame.get(), 0);
        CRefPtr<JGroup> place(new JGroup(CMatrix::identity()));
        place->insertChildAt(&batch, 0);
        CRefPtr<JGroup> sunFrame(new JGroup(lightFrame));
        CRefPtr<JDirectionalLight> sun(new JDirectionalLight(ambient, diffuse, CVector3<float>()));
        sunFrame->insertChildAt(sun.get(), 0);
        viewport->insertChildAt(sunFrame.get(), 1);
        viewport->insertChildAt(place.get(), 2);
        sun->addLitNode(*place);
        resetFrameState();
        setSceneRoot(CRefPtr<JNode>(viewport.get()));
        frameMove(20);
        renderFrame();
        std::vector<std::uint32_t> pixels = readBack();
        // The device keeps what is bound; unbind it before the device goes.
        setSceneRoot(nullptr);
        sun->removeLitNode(*place);
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        for (DWORD stage = 0; stage < 8; ++stage)
            device->SetTexture(stage, nullptr);
        return pixels;
    }

    testsupport::TempDir dir;
    CRefPtr<JTerra> terra;
};

// A house drawn facing the camera nearer than its fade, under a light
// shining straight at it: the tree effect's shader technique binds (the
// material's "mainMap" on stage 0), and the texture comes out as its texels
// times 2 x 0.65, both stripes apart, not washed out by the fixed-function
// fallback.
TEST_F(TerraSurfaceObjects, SurfaceObjectsDrawWithTheTreeShaderTechnique)
{
    // Left half 0x60 grey, right half 0x30 grey.
    dir.write("house.tga", testsupport::texturefiles::tga(64, 4, 32, [](unsigned x, unsigned, unsigned, unsigned) {
        return x < 32 ? 0xFF606060u : 0xFF303030u;
    }));
    // One quad facing -z, 300 units in front of the camera.
    dir.write("model.blk", quadModel({{{{-300, 300, 300}, {300, 300, 300}, {300, -300, 300}, {-300, -300, 300}}, {0, 0, -1}}}));
    JModelGroup* batch = villageBatch();
    ASSERT_NE(batch, nullptr);
    const std::vector<std::uint32_t> pixels = drawLit(*batch, CMatrix::identity(), CVector3<float>(), CVector3<float>(1, 1, 1));

    // 0x60 x 1.3 and 0x30 x 1.3, on the edge rows and columns of each half.
    for (UINT y : {0u, kHeight / 2, kHeight - 1}) {
        for (UINT x : {0u, 60u, 120u})
            EXPECT_TRUE(testsupport::colourNear(pixelAt(pixels, x, y), 0x7D7D7D, 4)) << x << "," << y;
        for (UINT x : {200u, 260u, kWidth - 1})
            EXPECT_TRUE(testsupport::colourNear(pixelAt(pixels, x, y), 0x3E3E3E, 4)) << x << "," << y;
    }
}

// A house corner pointing at the camera, lit from one side and then from the
// other: the face turned to the light takes the light's ambient and diffuse,
// the face turned away only the ambient, each times 2 x 0.65.
TEST_F(TerraSurfaceObjects, SurfaceObjectsAreShadedByTheSceneLights)
{
    dir.write("house.tga", testsupport::texturefiles::tga(4, 4, 32, [](unsigned, unsigned, unsigned, unsigned) {
        return 0xFF606060u;
    }));
    // Two walls meeting at x = 0, 250 units away, each turned 45 degrees
    // from the camera, nearer than the fade; they fill the picture, the left
    // wall its left half.
    const float n = 0.70710678f;
    dir.write("model.blk", quadModel({
        {{{-500, 500, 750}, {0, 500, 250}, {0, -500, 250}, {-500, -500, 750}}, {-n, 0, -n}},
        {{{0, 500, 250}, {500, 500, 750}, {500, -500, 750}, {0, -500, 250}}, {n, 0, -n}},
    }));
    JModelGroup* batch = villageBatch();
    ASSERT_NE(batch, nullptr);

    // 0x60 x 2 x 0.65 x (0.2 + 1 x cos 45) and 0x60 x 2 x 0.65 x 0.2.
    const std::uint32_t lit = 0x717171, shaded = 0x191919;
    struct Case {
        const char* name;
        CMatrix lightFrame;
        std::uint32_t left, right;
    };
    const Case cases[] = {
        {"travelling east", CMatrix(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1), lit, shaded},
        {"travelling west", CMatrix(0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1), shaded, lit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint32_t> pixels =
            drawLit(*batch, c.lightFrame, CVector3<float>(0.2f, 0.2f, 0.2f), CVector3<float>(1, 1, 1));
        for (UINT y : {0u, kHeight / 2, kHeight - 1}) {
            for (UINT x : {0u, kWidth / 2 - 3})
                EXPECT_TRUE(testsupport::colourNear(pixelAt(pixels, x, y), c.left, 4))
                    << x << "," << y << ": " << std::hex << pixelAt(pixels, x, y);
            for (UINT x : {kWidth / 2 + 2, kWidth - 1})
                EXPECT_TRUE(testsupport::colourNear(pixelAt(pixels, x, y), c.right, 4))
                    << x << "," << y << ": " << std::hex << pixelAt(pixels, x, y);
        }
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
