// A ground shadow in the terrain's frame render: the parallelogram of a
// registered node darkens the ground right under the node, and nowhere
// else; removed, it is gone.
#include "render_gl/core/RenderFixture.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Light.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/values/Value.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/core/Viewport.h"
#include "engine/render/material/Material2.h"
#include "engine/render/material/ModelTextureMap.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/world/terra/Terra.h"
#include "support/TempDir.h"
#include "support/TextureFiles.h"

#include <cmath>
#include <string>
#include <vector>

using namespace Brak;

namespace {

using TextureValue = JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>;
using V3 = CVector3<float>;
constexpr int mapSide = 64; // samples; bounds -32 .. 32

class TerraShadowRender : public rendertest::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        JTerra::resetWorkspace();
        JTerra::resetProgramTables();
        JTerra::resetTessellation();
        registerRenderSceneTypes();
        startDevice();
        resetFrameState();
        build();
    }
    void TearDown() override
    {
        setSceneRoot(nullptr);
        viewport = nullptr;
        cameraFrame = nullptr;
        camera = nullptr;
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        for (DWORD stage = 0; stage < 8; ++stage)
            device->SetTexture(stage, nullptr);
        terrain = nullptr;
        sun = nullptr;
        JTerra::resetWorkspace();
        JTerra::resetProgramTables();
        JTerra::resetTessellation();
        clearResourceCaches();
        RenderFixture::TearDown();
        setSceneFileTypes(nullptr);
        shutdownResourceSystem();
    }

    CRefPtr<TextureValue> solidTexture(std::uint32_t colour)
    {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        D3DLOCKED_RECT r{};
        t->LockRect(0, &r, nullptr, 0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                static_cast<std::uint32_t*>(r.pBits)[y * (r.Pitch / 4) + x] = colour;
        t->UnlockRect(0);
        CRefPtr<TextureValue> v(new JValue<_com_ptr_t<IDirect3DBaseTexture9>>(_com_ptr_t<IDirect3DBaseTexture9>(t)));
        t->Release();
        return v;
    }

    // Flat red ground, a sun from above, the camera high above looking down
    // (screen right is +x, screen up is +z).
    void build()
    {
        dir.write("Terra/elevmap/m.raw", std::string(std::size_t(mapSide) * mapSide * 2, '\0'));
        dir.write("Terra/ecomap/e_m.raw", std::string(std::size_t(mapSide) * mapSide, '\0'));
        namespace tf = testsupport::texturefiles;
        tf::DdsShape shape;
        shape.width = shape.height = 4;
        shape.depth = 2;
        shape.format = tf::DdsFormat::X8R8G8B8;
        dir.write("Terra/waterNMap.dds", tf::dds(shape, [](unsigned, unsigned, unsigned, unsigned) { return 0xFF8080FFu; }));
        ASSERT_TRUE(mountResourceComponent(dir.path().string().c_str()));
        ASSERT_TRUE(mountResourceComponent(BRAK_DEMO_DATA_DIR));

        terrain = new JTerra();
        terrain->setBounds(-mapSide / 2, -mapSide / 2, mapSide / 2, mapSide / 2);
        terrain->setElevationMapFile("Terra/elevmap/m.raw");
        terrain->setEcoMapFile("Terra/ecomap/e_m.raw");
        JTerra::CSurface s;
        s.type = 4;
        s.mainTexture = solidTexture(0xFFFF0000u);
        s.colour[0] = s.colour[1] = s.colour[2] = 0.75f;
        terrain->getSurfaces().push_back(s);
        CRefPtr<JGroup> sunFrame(new JGroup(CMatrix(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1)));
        sun = new JDirectionalLight(V3(0.4f, 0.4f, 0.4f), V3(0.6f, 0.6f, 0.6f), V3(1, 1, 1));
        sunFrame->insertChildAt(sun.get(), 0);
        terrain->insertChildAt(sunFrame.get(), 0);
        terrain->setSunLight(sun.get());
        sun->addLitNode(*terrain);

        viewport = new JViewport();
        viewport->setClearColour(CVector4<float>(1, 0, 1, 1));
        viewport->setClearDepth(1.0f);
        viewport->setRenderMode(JViewport::StateSorted);
        camera = new JCamera(0.7853982f, 1.0f, 4096.0f);
        // Looking down from (10, 3000, 10): right +x, up +z.
        cameraFrame = new JGroup(CMatrix(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 10, 3000, 10, 1));
        cameraFrame->insertChildAt(camera.get(), 0);
        viewport->setCamera(camera.get());
        viewport->insertChildAt(cameraFrame.get(), 0);
        viewport->insertChildAt(terrain.get(), 1);
        setSceneRoot(CRefPtr<JNode>(viewport.get()));
    }

    std::vector<std::uint32_t> frame()
    {
        getRenderStats() = CRenderStats();
        frameMove(20);
        renderFrame();
        return readBack();
    }

    // The pixel that shows world (x, 0, z).
    static std::pair<UINT, UINT> pixelOf(float x, float z)
    {
        const float half = 3000.0f * std::tan(0.7853982f / 2);
        const float aspect = float(kWidth) / float(kHeight);
        return {UINT((0.5f + (x - 10) / (2 * half * aspect)) * kWidth), UINT((0.5f - (z - 10) / (2 * half)) * kHeight)};
    }

    testsupport::TempDir dir;
    CRefPtr<JViewport> viewport;
    CRefPtr<JGroup> cameraFrame;
    CRefPtr<JCamera> camera;
    CRefPtr<JTerra> terrain;
    CRefPtr<JDirectionalLight> sun;
};

int red(std::uint32_t c) { return int((c >> 16) & 0xFF); }

TEST_F(TerraShadowRender, TheShadowLiesUnderItsNode)
{
    CRefPtr<JNode> plane(new JNode(CMatrix::createTranslation(V3(600, 500, 300))));
    terrain->addChild(plane.get());
    terrain->attachChild(*plane);
    CRefPtr<JModelTextureMap> map(new JModelTextureMap(solidTexture(0xFF000000u).get()));
    terrain->setGroundShadow(plane.get(), map.get(), V3(150, 0, 0), V3(0, 0, 100), V3(0, 0, 0));

    const auto pixels = frame();
    // Inside: the centre and near each corner of the 300 x 200 parallelogram.
    for (const auto& [x, z] : {std::pair{600.0f, 300.0f}, std::pair{470.0f, 220.0f}, std::pair{730.0f, 380.0f},
                               std::pair{470.0f, 380.0f}, std::pair{730.0f, 220.0f}}) {
        const auto [px, py] = pixelOf(x, z);
        EXPECT_LT(red(pixelAt(pixels, px, py)), 40) << x << ", " << z;
    }
    // Outside: beyond each edge, and far away on every side of the frame.
    for (const auto& [x, z] : {std::pair{400.0f, 300.0f}, std::pair{800.0f, 300.0f}, std::pair{600.0f, 150.0f},
                               std::pair{600.0f, 450.0f}, std::pair{-600.0f, -600.0f}, std::pair{10.0f, 10.0f}}) {
        const auto [px, py] = pixelOf(x, z);
        EXPECT_GT(red(pixelAt(pixels, px, py)), 60) << x << ", " << z;
    }
    for (UINT y : {0u, kHeight - 1})
        for (UINT x : {0u, kWidth - 1})
            EXPECT_GT(red(pixelAt(pixels, x, y)), 60) << x << ", " << y;

    terrain->removeGroundShadow(plane.get());
    const auto after = frame();
    const auto [cx, cy] = pixelOf(600, 300);
    EXPECT_GT(red(pixelAt(after, cx, cy)), 60);
}

int green(std::uint32_t c) { return int((c >> 8) & 0xFF); }

// The shadow is its texture blended over the ground by the texture's alpha,
// whatever the crater pass before it and the last frame left: here the
// terrain's modulating crater material with a crater in view, and stage 0
// generating its coordinates from the camera-space position under a
// texture transform. The shadow of a node high above the ground covers its
// axes, no more.
TEST_F(TerraShadowRender, TheShadowBlendsItsTextureOverTheGroundWhateverCameBefore)
{
    CRefPtr<JMaterial2> crater(new JMaterial2());
    crater->setModeWord(JMaterial2::BlendMode, 3);
    CRefPtr<JModelTextureMap> craterMap(new JModelTextureMap(solidTexture(0xFF202020u).get()));
    crater->connectParameter("mainMap", craterMap.get());
    terrain->setMaterial(crater.get());
    terrain->setInvalid(false);
    terrain->makeCurrent();
    terrain->updateVerticesAround(-600, -600, 60);

    CRefPtr<JNode> plane(new JNode(CMatrix::createTranslation(V3(600, 2500, 300))));
    terrain->addChild(plane.get());
    terrain->attachChild(*plane);
    // Black at half alpha.
    CRefPtr<JModelTextureMap> map(new JModelTextureMap(solidTexture(0x80000000u).get()));
    terrain->setGroundShadow(plane.get(), map.get(), V3(150, 0, 0), V3(0, 0, 100), V3(0, 0, 0));

    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    const D3DMATRIX squeeze = CMatrix::createScaling(D3DVECTOR{0.001f, 0.0f, 1.0f});
    device->SetTransform(D3DTS_TEXTURE0, &squeeze);
    const auto pixels = frame();

    const auto [ox, oy] = pixelOf(600, 600);
    const int open = red(pixelAt(pixels, ox, oy));
    ASSERT_GT(open, 100);
    // The crater was drawn: it darkens the ground.
    const auto [cx, cy] = pixelOf(-600, -600);
    EXPECT_LT(red(pixelAt(pixels, cx, cy)), open * 3 / 4);
    // Inside, to near each corner: half the ground's red, not black.
    for (const auto& [x, z] : {std::pair{600.0f, 300.0f}, std::pair{460.0f, 210.0f}, std::pair{740.0f, 390.0f},
                               std::pair{460.0f, 390.0f}, std::pair{740.0f, 210.0f}}) {
        const auto [px, py] = pixelOf(x, z);
        EXPECT_NEAR(red(pixelAt(pixels, px, py)), open / 2, 12) << x << ", " << z;
        EXPECT_EQ(green(pixelAt(pixels, px, py)), 0) << x << ", " << z;
    }
    // Just beyond each edge: the open ground.
    for (const auto& [x, z] : {std::pair{435.0f, 300.0f}, std::pair{765.0f, 300.0f}, std::pair{600.0f, 185.0f},
                               std::pair{600.0f, 415.0f}, std::pair{10.0f, 300.0f}, std::pair{1200.0f, 300.0f}}) {
        const auto [px, py] = pixelOf(x, z);
        EXPECT_NEAR(red(pixelAt(pixels, px, py)), open, 4) << x << ", " << z;
    }
}

} // namespace
