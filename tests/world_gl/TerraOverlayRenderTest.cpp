// The overlay pass and the crater patches in the terrain's frame render:
// a road strip across two surfaces shows its own colour inside the strip
// only, fades out beyond its fade end and again in the frame after a
// smoke column, and a crater patch darkens the ground where it was made.
#include "render_gl/core/RenderFixture.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Light.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/core/values/Value.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/core/Viewport.h"
#include "engine/render/material/Material2.h"
#include "engine/render/material/ModelTextureMap.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/world/terra/SmokeInstance.h"
#include "engine/world/terra/Terra.h"
#include "support/TempDir.h"
#include "support/TextureFiles.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace Brak;

namespace {

using TextureValue = JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>;
using V3 = CVector3<float>;
constexpr int mapSide = 64; // samples; bounds -32 .. 32

class TerraOverlayRender : public rendertest::RenderFixture {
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
        roadMaterial = nullptr;
        plateMaterial = nullptr;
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
        // West half eco 0 (red), east half eco 1 (green): the border is x = 0.
        std::string eco(std::size_t(mapSide) * mapSide, '\0');
        for (int r = 0; r < mapSide; ++r)
            for (int c = mapSide / 2; c < mapSide; ++c)
                eco[std::size_t(r) * mapSide + std::size_t(c)] = 1;
        dir.write("Terra/ecomap/e_m.raw", eco);
        namespace tf = testsupport::texturefiles;
        // The distance fade strip: alpha 0 up to u = 0.375, 1 from 0.625.
        dir.write("textures/alphacolor01.tga", tf::tga(64, 4, 32, [](unsigned x, unsigned, unsigned, unsigned) {
            const float u = (float(x) + 0.5f) / 64.0f;
            const float a = std::clamp((u - 0.375f) / 0.25f, 0.0f, 1.0f);
            return (std::uint32_t(std::lround(a * 255.0f)) << 24) | 0x808080u;
        }));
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
        s.ID = 1;
        s.mainTexture = solidTexture(0xFF00FF00u);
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

    // A road strip along x from -2000 to 2000, z from -100 to 100, in a
    // blue fixed-function material; fades as given (0, 0: none).
    void addRoad(float nearFade, float farFade) { addStrip(1, nearFade, farFade, 0xFF0000FFu, -2000, -100, 2000, 100); }

    // One outline record: a rectangle in a fixed-function material of one
    // colour (kind 0 a ground plate, 1 a road piece).
    void addStrip(int kind, float nearFade, float farFade, std::uint32_t colour, float x0, float z0, float x1, float z1)
    {
        CRefPtr<JMaterial2>& roadMaterial = colour == 0xFF0000FFu ? this->roadMaterial : plateMaterial;
        if (!roadMaterial) {
            roadMaterial = new JMaterial2();
            D3DMATERIAL9 lighting{};
            lighting.Diffuse = lighting.Ambient = D3DCOLORVALUE{0.85f, 0.85f, 0.85f, 1.0f};
            roadMaterial->setGouraudLighting(lighting);
            CRefPtr<JModelTextureMap> map(new JModelTextureMap(solidTexture(colour).get()));
            roadMaterial->connectParameter("mainMap", map.get());
        }
        JTerra::CRoadBase road;
        road.kind = kind;
        road.component = roadMaterial.get();
        road.nearFade = nearFade;
        road.farFade = farFade;
        road.outline = {CVector4<float>(x0, 0, z0, 0), CVector4<float>(x1, 0, z0, 0), CVector4<float>(x1, 0, z1, 0),
                        CVector4<float>(x0, 0, z1, 0)};
        terrain->changeRoadsAndBases().push_back(road);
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
    CRefPtr<JMaterial2> roadMaterial;
    CRefPtr<JMaterial2> plateMaterial;
};


int red(std::uint32_t c) { return int((c >> 16) & 0xFF); }
int green(std::uint32_t c) { return int((c >> 8) & 0xFF); }
int blue(std::uint32_t c) { return int(c & 0xFF); }

// Lit blue: blue well above both other channels.
bool isRoad(std::uint32_t c) { return blue(c) > 150 && blue(c) > red(c) + 60 && blue(c) > green(c) + 60; }

TEST_F(TerraOverlayRender, ARoadAcrossTwoSurfacesShowsItsColourInsideItsStripOnly)
{
    addRoad(0, 0);
    const auto pixels = frame();
    EXPECT_GT(getRenderStats().drawCalls, 2);
    // On the strip, over the red half and over the green half.
    for (float x : {-1200.0f, -300.0f, 300.0f, 1200.0f}) {
        for (float z : {-70.0f, 0.0f, 70.0f}) {
            const auto [px, py] = pixelOf(x, z);
            EXPECT_TRUE(isRoad(pixelAt(pixels, px, py))) << x << ", " << z << std::hex << " " << pixelAt(pixels, px, py);
        }
    }
    // Beside the strip: each half keeps its own colour, no blue.
    for (float z : {-250.0f, 250.0f, 900.0f, -900.0f}) {
        const auto [wx, wy] = pixelOf(-600, z);
        EXPECT_GT(red(pixelAt(pixels, wx, wy)), 60) << z;
        EXPECT_LT(blue(pixelAt(pixels, wx, wy)), 30) << z;
        const auto [ex, ey] = pixelOf(600, z);
        EXPECT_GT(green(pixelAt(pixels, ex, ey)), 60) << z;
        EXPECT_LT(blue(pixelAt(pixels, ex, ey)), 30) << z;
    }
    // Edge columns: the strip runs off both sides; the edge rows hold no road.
    const UINT row = pixelOf(0, 0).second;
    EXPECT_TRUE(isRoad(pixelAt(pixels, 0, row))) << std::hex << pixelAt(pixels, 0, row);
    EXPECT_TRUE(isRoad(pixelAt(pixels, kWidth - 1, row))) << std::hex << pixelAt(pixels, kWidth - 1, row);
    for (UINT y : {0u, kHeight - 1}) {
        for (UINT x = 0; x < kWidth; x += 8) {
            EXPECT_LT(blue(pixelAt(pixels, x, y)), 30) << x << ", " << y;
            EXPECT_GT(red(pixelAt(pixels, x, y)) + green(pixelAt(pixels, x, y)), 60) << x << ", " << y;
        }
    }
    // Without the road, the same pixels show the ground.
    terrain->changeRoadsAndBases().clear();
    const auto bare = frame();
    const auto [cx, cy] = pixelOf(-600, 0);
    EXPECT_GT(red(pixelAt(bare, cx, cy)), 60);
    EXPECT_LT(blue(pixelAt(bare, cx, cy)), 30);
}

TEST_F(TerraOverlayRender, ARoadFadesOutBeyondItsFadeEnd)
{
    // The camera is 3000 above the strip: inside the fades first, then
    // beyond the fade end.
    struct Case {
        float nearFade, farFade;
        bool drawn;
    };
    for (const Case& c : {Case{4000, 8000, true}, Case{1000, 2000, false}, Case{0, 0, true}}) {
        terrain->changeRoadsAndBases().clear();
        addRoad(c.nearFade, c.farFade);
        const auto pixels = frame();
        for (float x : {-1000.0f, 0.0f, 1000.0f}) {
            const auto [px, py] = pixelOf(x, 0);
            const std::uint32_t p = pixelAt(pixels, px, py);
            if (c.drawn) {
                EXPECT_TRUE(isRoad(p)) << c.farFade << " at " << x << std::hex << " " << p;
            } else {
                EXPECT_LT(blue(p), 30) << c.farFade << " at " << x;
                EXPECT_GT(red(p) + green(p), 60) << c.farFade << " at " << x;
            }
        }
        const UINT row = pixelOf(0, 0).second;
        for (UINT x : {0u, kWidth - 1})
            EXPECT_EQ(isRoad(pixelAt(pixels, x, row)), c.drawn) << c.farFade << " column " << x;
    }
}

TEST_F(TerraOverlayRender, ACraterPatchIsDrawnOnTheGround)
{
    CRefPtr<JMaterial2> craterMaterial(new JMaterial2());
    D3DMATERIAL9 lighting{};
    lighting.Diffuse = lighting.Ambient = D3DCOLORVALUE{1, 1, 1, 1};
    craterMaterial->setGouraudLighting(lighting);
    CRefPtr<JModelTextureMap> scorch(new JModelTextureMap(solidTexture(0xFF000000u).get()));
    craterMaterial->connectParameter("mainMap", scorch.get());
    terrain->setMaterial(craterMaterial.get());
    frame();
    ASSERT_NE(terrain->getCraterVertexBuffer(), nullptr);
    // Two patches: one on the red half, one across the border.
    terrain->updateVerticesAround(-600, 300, 150);
    terrain->updateVerticesAround(40, -400, 100);
    ASSERT_EQ(terrain->getCraterMarks().patches.size(), 2u);

    const auto pixels = frame();
    struct Probe {
        float x, z;
        bool dark;
    };
    for (const Probe& p : {Probe{-600, 300, true}, Probe{-720, 180, true}, Probe{-480, 420, true},
                           Probe{-720, 420, true}, Probe{-480, 180, true}, Probe{40, -400, true},
                           Probe{-30, -470, true}, Probe{110, -330, true}, Probe{-820, 300, false},
                           Probe{-380, 300, false}, Probe{-600, 80, false}, Probe{-600, 520, false},
                           Probe{40, -560, false}, Probe{200, -400, false}, Probe{10, 10, false}}) {
        const auto [px, py] = pixelOf(p.x, p.z);
        const std::uint32_t c = pixelAt(pixels, px, py);
        if (p.dark)
            EXPECT_LT(red(c) + green(c) + blue(c), 40) << p.x << ", " << p.z << std::hex << " " << c;
        else
            EXPECT_GT(red(c) + green(c), 60) << p.x << ", " << p.z << std::hex << " " << c;
    }
    // The edge rows and columns show the ground only.
    for (UINT y : {0u, kHeight - 1})
        for (UINT x = 0; x < kWidth; x += 8)
            EXPECT_GT(red(pixelAt(pixels, x, y)) + green(pixelAt(pixels, x, y)), 60) << x << ", " << y;
    for (UINT x : {0u, kWidth - 1})
        for (UINT y = 0; y < kHeight; y += 8)
            EXPECT_GT(red(pixelAt(pixels, x, y)) + green(pixelAt(pixels, x, y)), 60) << x << ", " << y;
    terrain->setMaterial(nullptr);
}

TEST_F(TerraOverlayRender, AWrappedCraterRingDrawsItsTwoRanges)
{
    CRefPtr<JMaterial2> craterMaterial(new JMaterial2());
    CRefPtr<JModelTextureMap> scorch(new JModelTextureMap(solidTexture(0xFF000000u).get()));
    craterMaterial->connectParameter("mainMap", scorch.get());
    terrain->setMaterial(craterMaterial.get());
    frame(); // an empty ring draws nothing
    const int bare = getRenderStats().drawCalls;
    ASSERT_NE(terrain->getCraterVertexBuffer(), nullptr);

    // Patches over a 4 x 3 grid of places, repeated until the ring wraps.
    auto place = [](int k) { return std::pair{-1200.0f + 800.0f * float(k % 4), -800.0f + 800.0f * float(k / 4 % 3)}; };
    terrain->updateVerticesAround(place(0).first, place(0).second, 200);
    frame();
    const int one = getRenderStats().drawCalls - bare;
    EXPECT_GE(one, 1);
    int k = 1;
    auto wrapped = [&] {
        const auto& p = terrain->getCraterMarks().patches;
        return p.size() > 1 && p.back().first < p.front().first;
    };
    for (; k < 200 && !wrapped(); ++k)
        terrain->updateVerticesAround(place(k).first, place(k).second, 200);
    ASSERT_TRUE(wrapped());
    const auto pixels = frame();
    EXPECT_EQ(getRenderStats().drawCalls - bare, 2 * one);
    // The newest patch (at the start of the ring) and the oldest one still
    // kept (above the wrap point) are both drawn.
    const auto& marks = terrain->getCraterMarks();
    for (int newest : {k - 1, k - int(marks.patches.size())}) {
        const auto [px, py] = pixelOf(place(newest).first, place(newest).second);
        EXPECT_LT(red(pixelAt(pixels, px, py)) + green(pixelAt(pixels, px, py)), 40) << newest;
    }
    terrain->setMaterial(nullptr);
}

TEST_F(TerraOverlayRender, AGroundPlateIsDrawnInsideItsOutlineUnderTheRoad)
{
    // A cyan plate across the border, the road over its southern part.
    addStrip(0, 0, 0, 0xFF00FFFFu, -400, -300, 400, 500);
    addRoad(0, 0);
    const auto pixels = frame();
    auto isPlate = [](std::uint32_t c) { return green(c) > 150 && blue(c) > 150 && red(c) < 40; };
    for (const auto& [x, z] : {std::pair{-300.0f, 400.0f}, std::pair{300.0f, 400.0f}, std::pair{0.0f, -250.0f},
                               std::pair{-300.0f, -200.0f}, std::pair{300.0f, 200.0f}}) {
        const auto [px, py] = pixelOf(x, z);
        EXPECT_TRUE(isPlate(pixelAt(pixels, px, py))) << x << ", " << z << std::hex << " " << pixelAt(pixels, px, py);
    }
    // The road, drawn after the plates, covers the plate inside its strip.
    for (float x : {-200.0f, 200.0f}) {
        const auto [px, py] = pixelOf(x, 0);
        EXPECT_TRUE(isRoad(pixelAt(pixels, px, py))) << x << std::hex << " " << pixelAt(pixels, px, py);
    }
    // Outside the outline: the ground.
    for (const auto& [x, z] : {std::pair{-550.0f, 300.0f}, std::pair{550.0f, 300.0f}, std::pair{0.0f, 650.0f},
                               std::pair{0.0f, -450.0f}}) {
        const auto [px, py] = pixelOf(x, z);
        const std::uint32_t c = pixelAt(pixels, px, py);
        EXPECT_FALSE(isPlate(c)) << x << ", " << z;
        EXPECT_GT(red(c) + green(c), 60) << x << ", " << z;
    }
    for (UINT y : {0u, kHeight - 1})
        for (UINT x = 0; x < kWidth; x += 8)
            EXPECT_FALSE(isPlate(pixelAt(pixels, x, y))) << x << ", " << y;
}

TEST_F(TerraOverlayRender, ARoadOfTheRoadsFileDrawsItsTextureInGreyNotWhite)
{
    // Asphalt in two greys across the road: dark at u < 0.5, light above.
    namespace tf = testsupport::texturefiles;
    dir.write("textures/asphalt.tga", tf::tga(8, 8, 32, [](unsigned x, unsigned, unsigned, unsigned) {
        return x < 4 ? 0xFF404040u : 0xFF808080u;
    }));
    // Map fractions of tile (0, 0) for world (x, z) on this terrain.
    auto at = [](float x, float z) {
        std::ostringstream s;
        s << x / 256.0f + 32.25f << ' ' << 32.5f - z / 256.0f << ' ';
        return s.str();
    };
    // The road material as the loader makes it, lit by a sun with a white
    // specular colour.
    CStructuredDataText objects, roads;
    objects.initFromText("");
    const std::string text = "setTexture textures/asphalt.tga { width 200 " + at(-2000, 0) + at(2000, 0) + "}";
    roads.initFromText(text.c_str());
    terrain->loadRoadsAndBases(objects, roads, 0, 0);
    ASSERT_EQ(terrain->getRoadsAndBases().size(), 1u);

    const auto pixels = frame();
    auto grey = [](std::uint32_t c) {
        return std::abs(red(c) - green(c)) <= 8 && std::abs(green(c) - blue(c)) <= 8;
    };
    // The road's side points to -z: u runs from 0 at its +z edge to 1.
    const UINT darkRow = pixelOf(0, 50).second, lightRow = pixelOf(0, -50).second;
    for (float x : {-1200.0f, -300.0f, 300.0f, 1200.0f}) {
        const std::uint32_t dark = pixelAt(pixels, pixelOf(x, 50).first, darkRow);
        const std::uint32_t light = pixelAt(pixels, pixelOf(x, -50).first, lightRow);
        EXPECT_TRUE(grey(dark)) << x << std::hex << " " << dark;
        EXPECT_TRUE(grey(light)) << x << std::hex << " " << light;
        EXPECT_GT(red(dark), 20) << x << std::hex << " " << dark;
        EXPECT_LT(red(light), 200) << x << std::hex << " " << light;
        EXPECT_GT(red(light), red(dark) + 30) << x << std::hex << " " << dark << " " << light;
    }
    // The strip runs off both sides; the edge rows show the ground.
    for (UINT x : {0u, kWidth - 1}) {
        const std::uint32_t dark = pixelAt(pixels, x, darkRow), light = pixelAt(pixels, x, lightRow);
        EXPECT_TRUE(grey(dark) && grey(light)) << x << std::hex << " " << dark << " " << light;
        EXPECT_GT(red(light), red(dark) + 30) << x << std::hex << " " << dark << " " << light;
        EXPECT_LT(red(light), 200) << x << std::hex << " " << light;
    }
    for (UINT y : {0u, kHeight - 1})
        for (UINT x = 0; x < kWidth; x += 8)
            EXPECT_FALSE(grey(pixelAt(pixels, x, y))) << x << ", " << y << std::hex << " " << pixelAt(pixels, x, y);
}

TEST_F(TerraOverlayRender, WireframeDrawsOfRoadsKeepTheRoadColourAndCountOnce)
{
    addRoad(0, 0);
    frame();
    const CRenderStats solid = getRenderStats();
    JTerra::settings().debugWireframe = true;
    const auto pixels = frame();
    const CRenderStats wire = getRenderStats();
    JTerra::settings().debugWireframe = false;
    EXPECT_EQ(wire.drawCalls, solid.drawCalls);
    EXPECT_EQ(wire.primitives, solid.primitives);
    // Every piece after a wireframe draw still gets the texture on stage 0:
    // the strip, from edge column to edge column, stays blue.
    const UINT row = pixelOf(0, 0).second;
    int road = 0;
    for (UINT x = 0; x < kWidth; ++x)
        road += isRoad(pixelAt(pixels, x, row)) ? 1 : 0;
    EXPECT_GT(road, int(kWidth) * 3 / 4); // wire lines cross it here and there
    EXPECT_TRUE(isRoad(pixelAt(pixels, 0, row)));
    EXPECT_TRUE(isRoad(pixelAt(pixels, kWidth - 1, row)));
}

TEST_F(TerraOverlayRender, ARoadLooksTheSameInTheFrameAfterASmokeColumn)
{
    addRoad(0, 0);
    // 100 units below the camera: on screen within 50 pixels of the centre.
    CRefPtr<JSmokeInstance> column(new JSmokeInstance(V3(0.2f, 0.2f, 0.2f), 1));
    column->setTransform(CMatrix::createTranslation(D3DVECTOR{10, 2900, 10}));
    terrain->insertChildAt(column.get(), 1);
    const auto first = frame();
    const auto second = frame();
    for (const auto* pixels : {&first, &second}) {
        const bool again = pixels == &second;
        for (float x : {-1200.0f, -900.0f, 900.0f, 1200.0f}) {
            for (float z : {-70.0f, 0.0f, 70.0f}) {
                const auto [px, py] = pixelOf(x, z);
                EXPECT_TRUE(isRoad(pixelAt(*pixels, px, py)))
                    << again << " " << x << ", " << z << std::hex << " " << pixelAt(*pixels, px, py);
            }
        }
        // The edge rows: ground, as in the first frame.
        for (UINT y : {0u, kHeight - 1}) {
            for (UINT x = 0; x < kWidth; x += 8) {
                EXPECT_EQ(pixelAt(*pixels, x, y), pixelAt(first, x, y)) << again << " " << x << ", " << y;
                EXPECT_GT(red(pixelAt(*pixels, x, y)) + green(pixelAt(*pixels, x, y)), 60) << x << ", " << y;
            }
        }
    }
    // The road's edge columns too.
    const UINT row = pixelOf(0, 0).second;
    for (UINT x : {0u, kWidth - 1})
        EXPECT_TRUE(isRoad(pixelAt(second, x, row))) << x << std::hex << " " << pixelAt(second, x, row);
}

} // namespace
