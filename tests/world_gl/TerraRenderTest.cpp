// The terrain's frame render on a headless device: the ground's surfaces
// seen from above, a hilly ground without cracks, the last mesh drawn when
// the walk stops, wireframe, children through the terrain's own sorter,
// the states left behind, a far plane that allows no ground, smoke
// columns over the sky, the demo's columns grey in daylight, the ground in
// the frame after a column, and the ground outside the view left undrawn.
#include "render_gl/core/RenderFixture.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Light.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/core/values/Clock.h"
#include "engine/core/values/Value.h"
#include "engine/render/core/DynamicBuffers.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/core/Viewport.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/world/terra/Terra.h"
#include "support/TempDir.h"
#include "support/TextureFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

using namespace Brak;

namespace {

using TextureValue = JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>;
constexpr std::uint32_t magenta = 0xFFFF00FFu;
constexpr int mapSide = 64; // samples; bounds -32 .. 32

// The camera's world matrix at position looking along forward (unit).
CMatrix lookAlong(const CVector3<float>& at, const CVector3<float>& f)
{
    float rx = f.z, rz = -f.x;
    float rl = std::sqrt(rx * rx + rz * rz);
    CVector3<float> r = rl > 0 ? CVector3<float>(rx / rl, 0, rz / rl) : CVector3<float>(1, 0, 0);
    const CVector3<float> u(f.y * r.z - f.z * r.y, f.z * r.x - f.x * r.z, f.x * r.y - f.y * r.x);
    return CMatrix(r.x, r.y, r.z, 0, u.x, u.y, u.z, 0, f.x, f.y, f.z, 0, at.x, at.y, at.z, 1);
}

// A node that hands an ordered batch to whatever context it is drawn into
// and records what it saw.
class CProbeChild : public JGroup, public IRenderContext::COrderedBatch {
public:
    void render(bool, IRenderContext& context) override
    {
        ++renders;
        contextSorts = context.sorts();
        context.addBatch(CVector3<float>(0, 0, 10), *this);
    }
    void draw() override { drawCallsBefore = getRenderStats().drawCalls; }
    int renders = 0;
    bool contextSorts = false;
    int drawCallsBefore = -1;
};

class TerraRender : public rendertest::RenderFixture {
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
    }
    void TearDown() override
    {
        setSceneRoot(nullptr);
        viewport = nullptr;
        cameraFrame = nullptr;
        camera = nullptr;
        // The device keeps what is bound; unbind it before the device goes.
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        for (DWORD stage = 0; stage < 8; ++stage)
            device->SetTexture(stage, nullptr);
        terrain = nullptr;
        sun = nullptr;
        sunFrame = nullptr;
        JTerra::simultaneousTexturesOverride() = 0;
        JTerra::frustumCulling() = true;
        JTerra::settings().debugWireframe = false;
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

    // Maps of mapSide x mapSide samples: height(x, z) in world units, eco
    // code 0 west of x = 0 and 1 east of it; two ground surfaces (red,
    // blue); a sun from above; the scene under a state-sorted viewport.
    void build(float (*height)(int, int), float farPlane = 4096.0f, std::vector<int> types = {4, 4})
    {
        const int bands = int(types.size());
        std::string elevation(std::size_t(mapSide) * mapSide * 2, '\0'), eco(std::size_t(mapSide) * mapSide, '\0');
        for (int row = 0; row < mapSide; ++row) {
            for (int column = 0; column < mapSide; ++column) {
                // Rows from the northern edge down.
                const int x = column - mapSide / 2, z = mapSide / 2 - row;
                const double h = height(x, z);
                const auto v = std::uint16_t(std::lround(7680.0 * std::log(1.0 + h)));
                const std::size_t i = std::size_t(row) * mapSide + std::size_t(column);
                elevation[2 * i] = char(v & 0xFF);
                elevation[2 * i + 1] = char(v >> 8);
                eco[i] = char(bands == 2 ? (x < 0 ? 0 : 1) : std::min(bands - 1, (x + mapSide / 2) * bands / mapSide));
            }
        }
        dir.write("Terra/elevmap/m.raw", elevation);
        dir.write("Terra/ecomap/e_m.raw", eco);
        namespace tf = testsupport::texturefiles;
        tf::DdsShape shape;
        shape.width = shape.height = 4;
        shape.depth = 2;
        shape.format = tf::DdsFormat::X8R8G8B8;
        dir.write("Terra/waterNMap.dds", tf::dds(shape, [](unsigned, unsigned, unsigned, unsigned) { return 0xFF8080FFu; })); // flat: the packed normal (0, 0, 1), no ripples
        ASSERT_TRUE(mountResourceComponent(dir.path().string().c_str()));
        ASSERT_TRUE(mountResourceComponent(BRAK_DEMO_DATA_DIR));

        terrain = new JTerra();
        terrain->setBounds(-mapSide / 2, -mapSide / 2, mapSide / 2, mapSide / 2);
        terrain->setElevationMapFile("Terra/elevmap/m.raw");
        terrain->setEcoMapFile("Terra/ecomap/e_m.raw");
        if (tiledMaps) {
            // 3 x 3 flat tiles of one surface.
            const std::string elevationTile(512 * 512 * 2, '\0'), ecoTile(512 * 512, '\0');
            for (int column = 0; column < 3; ++column) {
                for (int row = 0; row < 3; ++row) {
                    char name[64];
                    std::snprintf(name, sizeof name, "Terra/elevmap/t_%02d_%02d.raw", column, row);
                    dir.write(name, elevationTile);
                    std::snprintf(name, sizeof name, "Terra/ecomap/e_t_%02d_%02d.raw", column, row);
                    dir.write(name, ecoTile);
                }
            }
            terrain->setBounds(-768, -768, 768, 768);
            terrain->setTiled(true);
            terrain->setElevationMapFile("Terra/elevmap/t_%02d_%02d.raw");
            terrain->setEcoMapFile("Terra/ecomap/e_t_%02d_%02d.raw");
        }
        const std::uint32_t colours[2] = {0xFFFF0000u, 0xFF0000FFu};
        for (int i = 0; i < bands; ++i) {
            JTerra::CSurface s;
            s.ID = i;
            s.type = types[std::size_t(i)];
            if (s.type == -1 && waterEffect)
                s.material = new JMaterial2(loadShader("water.fx", "terra/shaders").get());
            s.mainTexture = solidTexture(colours[i % 2]);
            s.detailTexture = solidTexture(0xFF808080u);
            s.colour[0] = s.colour[1] = s.colour[2] = 0.5f + 0.25f * float(i);
            terrain->getSurfaces().push_back(s);
        }
        sunFrame = new JGroup(CMatrix(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1));
        sun = new JDirectionalLight(CVector3<float>(0.4f, 0.4f, 0.4f), CVector3<float>(0.6f, 0.6f, 0.6f),
                                    CVector3<float>(1, 1, 1));
        sunFrame->insertChildAt(sun.get(), 0);
        terrain->insertChildAt(sunFrame.get(), 0);
        terrain->setSunLight(sun.get());
        sun->addLitNode(*terrain);

        viewport = new JViewport();
        viewport->setClearColour(CVector4<float>(1, 0, 1, 1));
        viewport->setClearDepth(1.0f);
        viewport->setRenderMode(JViewport::StateSorted);
        camera = new JCamera(0.7853982f, 1.0f, farPlane);
        cameraFrame = new JGroup(CMatrix::identity());
        cameraFrame->insertChildAt(camera.get(), 0);
        viewport->setCamera(camera.get());
        viewport->insertChildAt(cameraFrame.get(), 0);
        viewport->insertChildAt(terrain.get(), 1);
        setSceneRoot(CRefPtr<JNode>(viewport.get()));
    }

    // One engine frame with the camera at m; the back buffer.
    std::vector<std::uint32_t> frame(const CMatrix& m)
    {
        cameraFrame->setTransform(m);
        getRenderStats() = CRenderStats();
        frameMove(20);
        renderFrame();
        return readBack();
    }

    int magentaBelow(const std::vector<std::uint32_t>& pixels, UINT firstRow)
    {
        int n = 0;
        for (UINT y = firstRow; y < kHeight; ++y)
            for (UINT x = 0; x < kWidth; ++x)
                n += pixelAt(pixels, x, y) == magenta;
        return n;
    }

    static float flat(int, int) { return 0.0f; }
    static float hills(int x, int z)
    {
        return 200.0f + 150.0f * std::sin(float(x) * 0.7f) * std::cos(float(z) * 0.5f) + 40.0f * float((x * 7 + z * 3) % 5);
    }
    static CMatrix fromAbove() { return lookAlong(CVector3<float>(10, 3000, 10), CVector3<float>(0, -1, 0)); }
    static CMatrix lowDown(float x)
    {
        const float c = std::cos(-0.25f), s = std::sin(-0.25f);
        return lookAlong(CVector3<float>(x, 700, -3000), CVector3<float>(0, s, c));
    }

    testsupport::TempDir dir;
    CRefPtr<JViewport> viewport;
    CRefPtr<JGroup> cameraFrame;
    CRefPtr<JCamera> camera;
    CRefPtr<JTerra> terrain;
    CRefPtr<JDirectionalLight> sun;
    CRefPtr<JGroup> sunFrame;
    bool tiledMaps = false;
    bool waterEffect = true;
};

int red(std::uint32_t c) { return int((c >> 16) & 0xFF); }
int blue(std::uint32_t c) { return int(c & 0xFF); }

TEST_F(TerraRender, TwoSurfacesInStripesSeenFromAbove)
{
    build(flat);
    const auto pixels = frame(fromAbove());
    EXPECT_GT(getRenderStats().drawCalls, 0);
    // West half red, east half blue, on every edge row and column.
    for (UINT y : {0u, kHeight / 2, kHeight - 1}) {
        for (UINT x : {0u, 40u, 120u}) {
            const std::uint32_t c = pixelAt(pixels, x, y);
            EXPECT_GT(red(c), 40) << x << "," << y;
            EXPECT_LT(blue(c), 8) << x << "," << y;
        }
        for (UINT x : {200u, 280u, kWidth - 1}) {
            const std::uint32_t c = pixelAt(pixels, x, y);
            EXPECT_GT(blue(c), 40) << x << "," << y;
            EXPECT_LT(red(c), 8) << x << "," << y;
        }
    }
    EXPECT_EQ(magentaBelow(pixels, 0), 0);
    // The border blends over one lattice cell at most: somewhere along the
    // middle row, both colours show in one pixel.
    bool blended = false;
    for (UINT x = 140; x < 180; ++x) {
        const std::uint32_t c = pixelAt(pixels, x, kHeight / 2);
        blended |= red(c) > 8 && blue(c) > 8;
    }
    EXPECT_TRUE(blended);
}

TEST_F(TerraRender, HillyGroundFromLowDownHasNoCracks)
{
    build(hills);
    const auto pixels = frame(lowDown(0));
    EXPECT_LE(magentaBelow(pixels, kHeight / 2), 6);
    // The sky above stays the clear colour.
    EXPECT_EQ(pixelAt(pixels, 0, 0), magenta);
    EXPECT_EQ(pixelAt(pixels, kWidth - 1, 0), magenta);
}

// A green screen at the far depth, drawn where the hook calls it.
IDirect3DDevice9* behindDevice = nullptr;
constexpr std::uint32_t green = 0xFF00FF00u;

void drawGreenBehind()
{
    IDirect3DDevice9& d = *behindDevice;
    const D3DVIEWPORT9 viewport = getViewport();
    D3DVIEWPORT9 far = viewport;
    far.MinZ = far.MaxZ = 1.0f;
    setViewport(far);
    struct CVertex {
        float x, y, z, rhw;
        D3DCOLOR colour;
    };
    const float w = float(viewport.Width), h = float(viewport.Height);
    const CVertex quad[4] = {{0, 0, 0.5f, 1, green}, {w, 0, 0.5f, 1, green}, {0, h, 0.5f, 1, green}, {w, h, 0.5f, 1, green}};
    d.SetTexture(0, nullptr);
    d.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    d.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    d.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d.SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    d.SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d.SetRenderState(D3DRS_LIGHTING, FALSE);
    d.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(d.CreateVertexBuffer(sizeof(quad), 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
    void* bytes = nullptr;
    buffer->Lock(0, 0, &bytes, 0);
    std::memcpy(bytes, quad, sizeof(quad));
    buffer->Unlock();
    d.SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    d.SetStreamSource(0, buffer, 0, sizeof(CVertex));
    d.DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    d.SetStreamSource(0, nullptr, 0, 0);
    buffer->Release();
    setViewport(viewport);
}

// Something drawn behind the ground at the far depth (the flight's sky)
// fills exactly the pixels the ground leaves, also where the far plane cuts
// the ground off.
TEST_F(TerraRender, ADrawingBehindTheGroundFillsOnlyWhatTheGroundLeaves)
{
    behindDevice = device;
    for (const float farPlane : {2500.0f, 3200.0f, 4000.0f}) {
        build(hills, farPlane);
        frame(lowDown(0));
        const auto alone = frame(lowDown(0));
        JTerra::groundDrawnHook() = &drawGreenBehind;
        const auto behind = frame(lowDown(0));
        EXPECT_EQ(JTerra::groundDrawnHook(), nullptr) << "the hook is called once";
        int cleared = 0, wrong = 0;
        for (UINT y = 0; y < kHeight; ++y) {
            for (UINT x = 0; x < kWidth; ++x) {
                const std::uint32_t was = pixelAt(alone, x, y), now = pixelAt(behind, x, y);
                cleared += was == magenta;
                if (now != (was == magenta ? green : was) && ++wrong <= 5)
                    ADD_FAILURE() << "far " << farPlane << ": pixel " << x << "," << y << " was " << std::hex << was
                                  << ", now " << now;
            }
        }
        EXPECT_GT(cleared, 0) << farPlane;
        EXPECT_LT(cleared, int(kWidth * kHeight)) << farPlane;
        EXPECT_EQ(wrong, 0) << farPlane;
        setSceneRoot(nullptr);
        terrain = nullptr;
        clearResourceCaches();
        shutdownResourceSystem();
        JTerra::resetWorkspace();
    }
}

TEST_F(TerraRender, AStoppedWalkDrawsLastFramesMesh)
{
    build(hills);
    frame(lowDown(0));
    // The next walks may build one MetaTri each: moving on needs more.
    JTerra::tessellation().buildCounter = 0;
    const std::size_t kept = terrain->getKeptMetaTris().size();
    ASSERT_GT(kept, 0u);
    const auto pixels = frame(lowDown(700));
    EXPECT_LE(magentaBelow(pixels, kHeight / 2), 6);
    EXPECT_GT(getRenderStats().drawCalls, 0);
}

TEST_F(TerraRender, WireframeChangesEdgesButNotTheStatistics)
{
    build(hills);
    const auto solid = frame(lowDown(0));
    const CRenderStats solidStats = getRenderStats();
    JTerra::settings().debugWireframe = true;
    const auto wire = frame(lowDown(0));
    const CRenderStats wireStats = getRenderStats();
    EXPECT_EQ(wireStats.drawCalls, solidStats.drawCalls);
    EXPECT_EQ(wireStats.primitives, solidStats.primitives);
    EXPECT_EQ(wireStats.vertices, solidStats.vertices);
    int differ = 0;
    for (std::size_t i = 0; i < solid.size(); ++i)
        differ += solid[i] != wire[i];
    EXPECT_GT(differ, 50);
    // Mostly edges: far from the whole picture.
    EXPECT_LT(differ, int(solid.size()) / 2);
}

TEST_F(TerraRender, ChildrenDrawAfterTheGroundThroughTheTerrainsSorter)
{
    build(flat);
    CRefPtr<CProbeChild> probe(new CProbeChild);
    terrain->insertChildAt(probe.get(), 1);
    frame(fromAbove());
    ASSERT_EQ(probe->renders, 1);
    EXPECT_TRUE(probe->contextSorts);
    EXPECT_GT(probe->drawCallsBefore, 0) << "drawn after the ground";

    // Drawn directly with a context that does not sort: the child still
    // gets the terrain's sorter.
    for (const bool sorting : {false, true}) {
        probe->renders = 0;
        probe->drawCallsBefore = -1;
        getRenderStats() = CRenderStats();
        IRenderContext plain;
        COrderSorter sorter;
        IRenderContext& context = sorting ? static_cast<IRenderContext&>(sorter) : plain;
        terrain->render(true, context);
        EXPECT_EQ(probe->renders, 1);
        EXPECT_TRUE(probe->contextSorts) << sorting;
        EXPECT_GT(probe->drawCallsBefore, 0) << sorting;
        if (sorting) {
            EXPECT_TRUE(sorter.isEmpty()) << "nothing lands in the given context";
        }
    }
}

TEST_F(TerraRender, StatesLeftBehindByTheFrame)
{
    build(flat);
    frame(fromAbove());
    D3DMATERIAL9 m{};
    ASSERT_EQ(device->GetMaterial(&m), D3D_OK);
    // The last surface drawn (east, blue) set its colour as ambient.
    EXPECT_FLOAT_EQ(m.Ambient.r, 0.75f);
    EXPECT_FLOAT_EQ(m.Diffuse.r, 0.0f);
    D3DMATRIX t1{};
    ASSERT_EQ(device->GetTransform(D3DTS_TEXTURE1, &t1), D3D_OK);
    const CMatrix expected = terrain->getSurfaces()[1].mainTransform;
    EXPECT_EQ(std::memcmp(&t1, &expected, sizeof t1), 0);
    DWORD v = 0;
    device->GetRenderState(D3DRS_ZWRITEENABLE, &v);
    EXPECT_EQ(v, DWORD(TRUE));
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
    EXPECT_EQ(v, DWORD(FALSE));
    device->GetRenderState(D3DRS_ALPHATESTENABLE, &v);
    EXPECT_EQ(v, DWORD(FALSE));
    device->GetRenderState(D3DRS_DEPTHBIAS, &v);
    EXPECT_EQ(v, 0u);
    // The ground draws without specular and gives the setting back.
    device->GetRenderState(D3DRS_SPECULARENABLE, &v);
    EXPECT_EQ(v, DWORD(TRUE));
}

// The alpha and stage states of each fixed-function surface as drawn.
struct CSurfaceStates {
    DWORD blend, test, reference, stage0Alpha, stage1Alpha, stage2Colour;
};

TEST_F(TerraRender, SurfaceTypesSetTheAlphaStatesExceptOnTheFirstSurface)
{
    const std::vector<int> types = {4, 0, 1, 3, 6, 12};
    build(flat, 16384.0f, types);
    std::vector<std::pair<std::size_t, CSurfaceStates>> seen;
    JTerra::groundDrawHook() = [&](std::size_t surface) {
        CSurfaceStates s{};
        device->GetRenderState(D3DRS_ALPHABLENDENABLE, &s.blend);
        device->GetRenderState(D3DRS_ALPHATESTENABLE, &s.test);
        device->GetRenderState(D3DRS_ALPHAREF, &s.reference);
        device->GetTextureStageState(0, D3DTSS_ALPHAOP, &s.stage0Alpha);
        device->GetTextureStageState(1, D3DTSS_ALPHAOP, &s.stage1Alpha);
        device->GetTextureStageState(2, D3DTSS_COLOROP, &s.stage2Colour);
        seen.emplace_back(surface, s);
    };
    for (const int textures : {8, 2}) {
        SCOPED_TRACE(textures);
        JTerra::simultaneousTexturesOverride() = textures;
        seen.clear();
        frame(lookAlong(CVector3<float>(10, 12000, 10), CVector3<float>(0, -1, 0)));
        ASSERT_EQ(seen.size(), types.size());
        const std::uint32_t t = getClock().getTime();
        for (std::size_t i = 0; i < seen.size(); ++i) {
            const auto& [surface, s] = seen[i];
            EXPECT_EQ(surface, i);
            // Detail textures need a third stage.
            EXPECT_EQ(s.stage2Colour, DWORD(textures >= 3 ? D3DTOP_MODULATE2X : D3DTOP_DISABLE)) << i;
            if (i == 0) {
                // The first surface draws with the frame's start states.
                EXPECT_EQ(s.blend, DWORD(FALSE));
                EXPECT_EQ(s.test, DWORD(FALSE));
                continue;
            }
            const JTerra::CAlphaStates a = JTerra::alphaStates(types[i], t);
            EXPECT_EQ(s.blend, DWORD(a.blend)) << types[i];
            EXPECT_EQ(s.test, DWORD(a.test)) << types[i];
            EXPECT_EQ(s.reference, a.reference) << types[i];
            EXPECT_EQ(s.stage0Alpha, a.stage0AlphaOp) << types[i];
            EXPECT_EQ(s.stage1Alpha, a.lastStageAlphaOp) << types[i];
        }
    }
    JTerra::groundDrawHook() = nullptr;
}

TEST_F(TerraRender, FixedFunctionWaterUsesTheBumpAndReflectionStages)
{
    // No loaded surface is fixed-function water: this record is made here.
    waterEffect = false;
    build(flat, 4096.0f, {-1, 4});
    terrain->setEnvMap(solidTexture(0xFFFFFFFFu)->getValue());
    struct CStages {
        DWORD colour[4], alpha1, alpha2, factor;
    };
    std::vector<std::pair<std::size_t, CStages>> seen;
    JTerra::groundDrawHook() = [&](std::size_t surface) {
        CStages s{};
        for (DWORD stage = 0; stage < 4; ++stage)
            device->GetTextureStageState(stage, D3DTSS_COLOROP, &s.colour[stage]);
        device->GetTextureStageState(1, D3DTSS_ALPHAOP, &s.alpha1);
        device->GetTextureStageState(2, D3DTSS_ALPHAOP, &s.alpha2);
        device->GetRenderState(D3DRS_TEXTUREFACTOR, &s.factor);
        seen.emplace_back(surface, s);
    };
    frame(fromAbove());
    JTerra::groundDrawHook() = nullptr;
    ASSERT_NE(terrain->getBumpMap(), nullptr);
    ASSERT_EQ(seen.size(), 2u);
    const CStages& water = seen[0].second;
    EXPECT_EQ(water.colour[0], DWORD(D3DTOP_MODULATE2X));
    EXPECT_EQ(water.colour[1], DWORD(D3DTOP_BUMPENVMAP));
    EXPECT_EQ(water.colour[2], DWORD(D3DTOP_BLENDTEXTUREALPHAPM));
    EXPECT_EQ(water.colour[3], DWORD(D3DTOP_DISABLE));
    EXPECT_EQ(water.alpha1, DWORD(D3DTOP_SELECTARG2));
    EXPECT_EQ(water.factor, 0xFF606060u);
    // The ground after it: a new set-up, and the type's alpha on stage 1.
    const CStages& ground = seen[1].second;
    EXPECT_EQ(ground.colour[0], DWORD(D3DTOP_SELECTARG2));
    EXPECT_EQ(ground.colour[1], DWORD(D3DTOP_MODULATE2X));
    EXPECT_EQ(ground.colour[2], DWORD(D3DTOP_MODULATE2X)); // its detail texture
    EXPECT_EQ(ground.alpha1, DWORD(D3DTOP_SELECTARG2));    // type 4
    EXPECT_EQ(ground.alpha2, DWORD(D3DTOP_SELECTARG2));
    EXPECT_EQ(ground.factor, 0xFF000000u);
}

// Draws a screen-space quad in the top-left corner with its own material
// and stage states, lit from its material's emissive colour.
class CProbeQuad : public JGroup {
public:
    explicit CProbeQuad(IDirect3DDevice9* device) : device(device) {}
    void render(bool, IRenderContext&) override
    {
        struct V {
            float x, y, z, rhw;
            D3DCOLOR c;
        };
        const V quad[4] = {{8, 8, 0.1f, 1, 0xFF20C040u}, {72, 8, 0.1f, 1, 0xFF20C040u},
                           {8, 56, 0.1f, 1, 0xFF4020C0u}, {72, 56, 0.1f, 1, 0xFF4020C0u}};
        D3DMATERIAL9 m{};
        m.Emissive = D3DCOLORVALUE{0.2f, 0.3f, 0.4f, 1.0f};
        device->SetMaterial(&m);
        device->SetTexture(0, nullptr);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        std::memcpy(lockDynamicVertices(4, sizeof(V)), quad, sizeof quad);
        const int first = unlockDynamicVertices();
        setDynamicVertexStream(0, sizeof(V));
        device->DrawPrimitive(D3DPT_TRIANGLESTRIP, UINT(first), 2);
    }
    IDirect3DDevice9* device;
};

TEST_F(TerraRender, AProbeDrawnAfterTheTerrainLooksAsDrawnAlone)
{
    build(hills);
    CRefPtr<CProbeQuad> probe(new CProbeQuad(device));
    viewport->insertChildAt(probe.get(), 2);
    const auto after = frame(lowDown(0));
    viewport->removeChild(terrain.get());
    const auto alone = frame(lowDown(0));
    for (UINT y : {8u, 20u, 40u, 55u})
        for (UINT x : {8u, 30u, 71u})
            EXPECT_EQ(pixelAt(after, x, y), pixelAt(alone, x, y)) << x << "," << y;
    EXPECT_NE(pixelAt(alone, 30, 20), magenta);
}

TEST_F(TerraRender, WaterIsDrawnByTheWaterEffectWhereTheMapSaysWater)
{
    // West: water with its own effect; east: blue ground.
    build(flat, 4096.0f, {-1, 4});
    terrain->setEnvMap(solidTexture(0xFFFFFFFFu)->getValue());
    const auto pixels = frame(fromAbove());
    // From above: 120 pixels are 3000 tan(pi/8) units.
    const float unitsPerPixel = 3000.0f * std::tan(0.3926991f) / 120.0f;
    int checked = 0;
    for (UINT y : {0u, 60u, kHeight - 1}) {
        for (UINT x = 0; x < kWidth; x += 7) {
            const float wx = 10.0f + (float(x) + 0.5f - 160.0f) * unitsPerPixel;
            const float wz = 10.0f - (float(y) + 0.5f - 120.0f) * unitsPerPixel;
            // The edge blends across one lattice step.
            if (terrain->isWaterAt(wx - 256.0f, wz) != terrain->isWaterAt(wx + 256.0f, wz))
                continue;
            const std::uint32_t c = pixelAt(pixels, x, y);
            ASSERT_NE(c, magenta) << x << "," << y;
            const bool ground = red(c) < 8 && (c & 0xFF00u) < 0x0800u && blue(c) > 40;
            EXPECT_EQ(ground, !terrain->isWaterAt(wx, wz)) << x << "," << y << " " << std::hex << c;
            ++checked;
        }
    }
    EXPECT_GT(checked, 60);

    // The sun tilted towards +x: its mirror image seen from above lies
    // 3000 x 0.27 units west of the camera, where the glint must be.
    const float dx = 0.27f, length = std::sqrt(1.0f + dx * dx);
    const float zx = dx / length, zy = -1.0f / length;
    sunFrame->setTransform(CMatrix(0, 0, 1, 0, zy, -zx, 0, 0, zx, zy, 0, 0, 0, 0, 0, 1));
    const auto glinting = frame(fromAbove());
    UINT bestX = 0, bestY = 0;
    int best = -1;
    for (UINT y = 0; y < kHeight; ++y) {
        for (UINT x = 0; x < 120; ++x) {
            const std::uint32_t c = pixelAt(glinting, x, y);
            const int sum = red(c) + int((c >> 8) & 0xFF) + blue(c);
            if (sum > best) {
                best = sum;
                bestX = x;
                bestY = y;
            }
        }
    }
    // Seen from the point below the camera (the screen centre) the glint
    // lies at the mirror image's azimuth, due west; the Fresnel term pushes
    // it a little outwards.
    const float azimuth = std::atan2(-(float(bestY) - 120.0f), float(bestX) - 160.0f);
    EXPECT_NEAR(std::fabs(azimuth), 3.1415927f, 0.25f) << bestX << "," << bestY;
    EXPECT_NEAR(160.0f - float(bestX), 3000.0f * dx / unitsPerPixel, 30.0f);
    EXPECT_GT(best, 3 * 150);
    // Far from it the water stays dark.
    const std::uint32_t far = pixelAt(glinting, bestX, bestY > 60 ? bestY - 60 : bestY + 60);
    EXPECT_LT(red(far) + int((far >> 8) & 0xFF) + blue(far), best / 2);
    // The effect surface got the sun.
    ASSERT_EQ(terrain->getSurfaces()[0].material->getVector3Parameters().count("sunDir"), 1u);
}

TEST_F(TerraRender, MovingInsideTheMiddleHalfRestartsNoPageIn)
{
    tiledMaps = true;
    build(flat);
    JTerra::CPageInHooks& hooks = JTerra::pageInHooks();
    hooks.started = 0;
    // S = 4096: the camera cell (0, 0) keeps x and z in [2048, 6144).
    frame(lookAlong(CVector3<float>(2100, 3000, 2100), CVector3<float>(0, -1, 0)));
    EXPECT_EQ(hooks.started.load(), 1);
    const JTerra::CRenderFrame first = terrain->getRenderFrame();
    EXPECT_EQ(first.rootSize, 4096.0f);
    EXPECT_NEAR(first.eye.x, 2100.0f, 0.01f);
    EXPECT_NEAR(first.eye.y, 3000.0f, 0.01f);
    EXPECT_NEAR(first.eye.z, 2100.0f, 0.01f);
    EXPECT_EQ(first.cellX, 0);
    EXPECT_EQ(first.cellZ, 0);
    EXPECT_EQ(first.window[0], 0);
    EXPECT_EQ(first.window[2], 2);
    for (const float at : {3000.0f, 4500.0f, 6100.0f}) {
        frame(lookAlong(CVector3<float>(at, 2500, 8192 - at), CVector3<float>(0, -1, 0)));
        const JTerra::CRenderFrame& f = terrain->getRenderFrame();
        EXPECT_EQ(f.cellX, 0) << at;
        EXPECT_EQ(f.cellZ, 0) << at;
        EXPECT_TRUE(std::equal(f.window, f.window + 4, first.window)) << at;
    }
    EXPECT_EQ(hooks.started.load(), 1);
    terrain->stopPageIn();
}

TEST_F(TerraRender, TheTerrainsMaterialGetsTheSunDirection)
{
    build(flat);
    CRefPtr<JMaterial2> own(new JMaterial2(static_cast<EffectValue*>(nullptr)));
    terrain->setMaterial(own.get());
    frame(fromAbove());
    // The sun's z axis points straight down.
    ASSERT_EQ(own->getVector3Parameters().count("sunDir"), 1u);
    const CVector3<float> d = own->getVector3Parameters().at("sunDir").value->getValue();
    EXPECT_NEAR(d.x, 0.0f, 1e-6f);
    EXPECT_NEAR(d.y, -1.0f, 1e-6f);
    EXPECT_NEAR(d.z, 0.0f, 1e-6f);
}

TEST_F(TerraRender, AFarPlaneWithoutGroundStillRendersTheChildren)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const float farPlane : {0.5f, nan, std::ldexp(1.0f, -126), std::ldexp(1.0f, 100)}) {
        build(flat, farPlane);
        CRefPtr<CProbeChild> probe(new CProbeChild);
        terrain->insertChildAt(probe.get(), 1);
        frame(fromAbove());
        EXPECT_FALSE(terrain->getRenderFrame().ground) << farPlane;
        EXPECT_EQ(probe->renders, 1) << farPlane;
        EXPECT_EQ(probe->drawCallsBefore, 0) << farPlane;
        setSceneRoot(nullptr);
        terrain = nullptr;
        clearResourceCaches();
        shutdownResourceSystem();
        JTerra::resetWorkspace();
    }
}

TEST_F(TerraRender, SmokeColumnsOverTheSkyAndOutOfView)
{
    build(flat);
    // Looking up from above the ground: the sky fills the view.
    const CMatrix up = lookAlong(CVector3<float>(0, 100, 0), CVector3<float>(0, 0, 1));
    for (int i = 0; i < 100; ++i) // the puffs rise and grow for two seconds
        frameMove(20);
    frame(up);
    const int groundOnly = getRenderStats().primitives;
    CRefPtr<JSmokeInstance> left(new JSmokeInstance(CVector3<float>(1, 0, 0), 1));
    CRefPtr<JSmokeInstance> right(new JSmokeInstance(CVector3<float>(0, 1, 0), 1));
    CRefPtr<JSmokeInstance> behind(new JSmokeInstance(CVector3<float>(0, 0, 1), 1));
    left->setTransform(CMatrix::createTranslation(D3DVECTOR{-2, 101, 8}));
    right->setTransform(CMatrix::createTranslation(D3DVECTOR{2, 101, 8}));
    behind->setTransform(CMatrix::createTranslation(D3DVECTOR{0, 101, -30}));
    terrain->insertChildAt(left.get(), 1);
    terrain->insertChildAt(right.get(), 2);
    terrain->insertChildAt(behind.get(), 3);
    const auto pixels = frame(up);
    EXPECT_FALSE(JSmokeInstance::isSharedColumnBuilt()) << "dropped after the ordered batches";
    // Two columns drawn: one call of 40 triangles each per pass.
    ASSERT_NE(terrain->getSmokeMaterial(), nullptr);
    int leftPuffs = 0, rightPuffs = 0;
    for (UINT y = 0; y + 4 < kHeight / 2; ++y) {
        for (UINT x = 0; x < kWidth; ++x) {
            const std::uint32_t c = pixelAt(pixels, x, y);
            if (c == magenta)
                continue;
            if (x < kWidth / 2)
                ++leftPuffs;
            else
                ++rightPuffs;
        }
    }
    EXPECT_GT(leftPuffs, 20);
    EXPECT_GT(rightPuffs, 20);
    // The column behind the camera adds no batch: 80 triangles, not 120.
    EXPECT_EQ(getRenderStats().primitives - groundOnly, 80);
    // What the column draw leaves behind.
    DWORD v = 0;
    device->GetRenderState(D3DRS_COLORVERTEX, &v);
    EXPECT_EQ(v, DWORD(FALSE));
    device->GetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, &v);
    EXPECT_EQ(v, DWORD(D3DMCS_COLOR1));
}

// The demo's smoke columns, each in its own colour from the demo smoke
// groups, under the demo sky's daylight ambient (90, 90, 100) against a
// blue sky: where the puffs are densest they show grey, not black.
TEST_F(TerraRender, DemoSmokeColumnsAreGreyInDaylight)
{
    build(flat);
    sun->setAmbient(CVector3<float>(90 / 255.0f, 90 / 255.0f, 100 / 255.0f));
    viewport->setClearColour(CVector4<float>(0.53f, 0.72f, 0.92f, 1));
    terrain->connectSmokeTexture(solidTexture(0xFFFFFFFFu).get());
    std::ifstream file(std::string(BRAK_DEMO_DATA_DIR) + "/terra/smokes.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    CStructuredDataText surfaces, details, smokes;
    surfaces.initFromText("");
    details.initFromText("");
    smokes.initFromText(text.c_str());
    CRefPtr<JTerra> demo(new JTerra());
    demo->loadSurfaces(surfaces, details, nullptr, smokes);
    std::vector<std::pair<std::string, CVector3<float>>> colours;
    for (const auto& [group, instances] : demo->getSmokeGroups())
        for (const auto& [name, instance] : instances)
            colours.emplace_back(group + " " + name, instance->getColour());
    ASSERT_GE(colours.size(), 3u);

    // Looking level along +z from 100 units up; the column rises from just
    // below the eye, 12 units ahead, into the sky's half of the picture.
    const CMatrix level = lookAlong(CVector3<float>(0, 100, 0), CVector3<float>(0, 0, 1));
    for (const auto& [name, colour] : colours) {
        SCOPED_TRACE(name);
        CRefPtr<JSmokeInstance> column(new JSmokeInstance(colour, 1));
        column->setTransform(CMatrix::createTranslation(D3DVECTOR{0, 97, 12}));
        terrain->insertChildAt(column.get(), 1);
        const auto pixels = frame(level);
        terrain->removeChild(column.get());
        // The densest smoke: the least blue pixel of the sky's half.
        std::uint32_t densest = 0xFFFFFFFFu;
        for (UINT y = 0; y + 4 < kHeight / 2; ++y)
            for (UINT x = 0; x < kWidth; ++x)
                if (blue(pixelAt(pixels, x, y)) < blue(densest))
                    densest = pixelAt(pixels, x, y);
        const int r = red(densest), g = int((densest >> 8) & 0xFF), b = blue(densest);
        EXPECT_LT(b, 0xD0) << std::hex << densest << ": no smoke in view";
        for (int channel : {r, g, b}) {
            EXPECT_GE(channel, 0x60) << std::hex << densest;
            EXPECT_LE(channel, 0xC0) << std::hex << densest;
        }
        EXPECT_LE(std::max({r, g, b}) - std::min({r, g, b}), 0x28) << std::hex << densest;
    }
}

// A smoke column in view changes render states in its draw; the next
// frame's ground and water passes must not depend on them. The second
// frame shows what the first showed away from the column.
TEST_F(TerraRender, GroundAndWaterLookTheSameInTheFrameAfterASmokeColumn)
{
    struct Case {
        const char* name;
        std::vector<int> types;
        bool waterEffect;
    };
    for (const Case& c : {Case{"ground", {4, 4}, true}, Case{"water effect", {-1, 4}, true},
                          Case{"fixed-function water", {-1, 4}, false}}) {
        SCOPED_TRACE(c.name);
        waterEffect = c.waterEffect;
        build(flat, 4096.0f, c.types);
        terrain->setEnvMap(solidTexture(0xFFFFFFFFu)->getValue());
        // Straight below the camera, 100 units in front of it: on screen
        // within 50 pixels of the centre.
        CRefPtr<JSmokeInstance> column(new JSmokeInstance(CVector3<float>(0.2f, 0.2f, 0.2f), 1));
        column->setTransform(CMatrix::createTranslation(D3DVECTOR{10, 2900, 10}));
        terrain->insertChildAt(column.get(), 1);
        const auto first = frame(fromAbove());
        const int firstPrimitives = getRenderStats().primitives;
        const auto second = frame(fromAbove());
        EXPECT_EQ(getRenderStats().primitives, firstPrimitives);
        // Every pixel shows ground or water; the edge bands match the first
        // frame's.
        int sky = 0, changed = 0;
        std::string firstChange;
        for (UINT y = 0; y < kHeight; ++y) {
            for (UINT x = 0; x < kWidth; ++x) {
                const std::uint32_t a = pixelAt(first, x, y), b = pixelAt(second, x, y);
                sky += b == magenta;
                if (x >= 40 && x < kWidth - 40 && y >= 40 && y < kHeight - 40)
                    continue;
                bool same = true;
                for (int shift : {0, 8, 16})
                    same = same && std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) <= 2;
                if (!same && changed++ == 0) {
                    char text[64];
                    std::snprintf(text, sizeof text, "%u,%u: %08x then %08x", x, y, unsigned(a), unsigned(b));
                    firstChange = text;
                }
            }
        }
        EXPECT_EQ(sky, 0);
        EXPECT_EQ(changed, 0) << firstChange;
        // The column shows: without it the centre looks different.
        terrain->removeChild(column.get());
        const auto bare = frame(fromAbove());
        int columnPixels = 0;
        for (UINT y = kHeight / 2 - 40; y < kHeight / 2 + 40; ++y)
            for (UINT x = kWidth / 2 - 40; x < kWidth / 2 + 40; ++x)
                columnPixels += pixelAt(second, x, y) != pixelAt(bare, x, y);
        EXPECT_GT(columnPixels, 50);
        setSceneRoot(nullptr);
        terrain = nullptr;
        clearResourceCaches();
        shutdownResourceSystem();
        JTerra::resetWorkspace();
    }
}

// The ground outside the view frustum is not drawn: looking straight up
// draws no ground batch at all, looking along the ground fewer than
// without the test, and both pictures equal those drawn without it.
TEST_F(TerraRender, BatchesOutsideTheViewAreNotDrawn)
{
    build(hills, 16384.0f);
    // Straight up, low down along the ground, and obliquely over a corner.
    const CMatrix cases[] = {lookAlong(CVector3<float>(0, 6000, 0), CVector3<float>(0, 1, 0)), lowDown(0),
                             lookAlong(CVector3<float>(-3000, 900, 2000), CVector3<float>(0.8f, -0.36f, -0.48f))};
    std::vector<std::size_t> surfacesDrawn;
    JTerra::groundDrawHook() = [&](std::size_t surface) { surfacesDrawn.push_back(surface); };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // The mesh for this view first: the walk builds what it lacks.
        for (int n = 0; n < 4; ++n)
            frame(cases[i]);
        JTerra::frustumCulling() = false;
        surfacesDrawn.clear();
        const auto all = frame(cases[i]);
        const CRenderStats allStats = getRenderStats();
        JTerra::frustumCulling() = true;
        surfacesDrawn.clear();
        const auto culled = frame(cases[i]);
        const CRenderStats culledStats = getRenderStats();
        EXPECT_GT(allStats.drawCalls, 0);
        if (i == 0) {
            EXPECT_EQ(culledStats.drawCalls, 0);
            EXPECT_EQ(culledStats.primitives, 0);
            EXPECT_TRUE(surfacesDrawn.empty());
            EXPECT_EQ(magentaBelow(culled, 0), int(kWidth * kHeight)) << "all sky";
        } else {
            EXPECT_GT(culledStats.drawCalls, 0);
            EXPECT_LT(culledStats.primitives, allStats.primitives);
            EXPECT_LT(magentaBelow(culled, kHeight / 2), int(kWidth * kHeight / 4));
        }
        int differ = 0;
        for (std::size_t p = 0; p < all.size(); ++p)
            differ += all[p] != culled[p];
        EXPECT_EQ(differ, 0);
        for (UINT x : {0u, kWidth - 1})
            for (UINT y : {0u, kHeight - 1})
                EXPECT_EQ(pixelAt(culled, x, y), pixelAt(all, x, y)) << x << "," << y;
    }
    JTerra::groundDrawHook() = nullptr;
    JTerra::frustumCulling() = true;
}

} // namespace
