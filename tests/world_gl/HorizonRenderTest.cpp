// The horizon on a headless 160 x 120 device: the demo sky effects compile
// and every horizon material binds, the static sky geometry read back from
// its buffers, the device life cycle, and rain drawn through an ordering
// context over a black background.
#include "render_gl/material/MaterialFixture.h"
#include "render_gl/material/TextureFiles.h"
#include "world/HorizonFixture.h"

#include "engine/core/values/Clock.h"
#include "engine/render/core/DynamicBuffers.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/world/sky/EnvMapGen.h"

#include <cmath>
#include <vector>

using namespace Brak;
using SkyVertex = JHorizon::CSkyVertex;

namespace {

constexpr UINT kViewWidth = 160;
constexpr UINT kViewHeight = 120;

// Stands in for the terrain: renders its children into an ordering
// context and draws the batches far to near.
class CTerrainStandIn : public JGroup {
public:
    void render(bool effectPass, IRenderContext&) override
    {
        COrderSorter ordered;
        for (const CRefPtr<JNode>& child : getChildren())
            child->render(effectPass, ordered);
        ordered.drawOrderedBatches();
    }
};

class HorizonRender : public materialtest::MaterialFixture {
protected:
    void SetUp() override
    {
        MaterialFixture::SetUp();
        SDL_SetWindowSize(window, int(kViewWidth), int(kViewHeight));
        params.BackBufferWidth = kViewWidth;
        params.BackBufferHeight = kViewHeight;
        width = kViewWidth;
        ASSERT_EQ(device->Reset(&params), D3D_OK);
        dir.write("sky/weather.txt", horizontest::readFixture("sky/weather.txt"));
        // White images, opaque: streak pixels take the rain colour.
        const std::string white = texturetest::tgaFile(8, 8, 32, [](std::uint32_t, std::uint32_t) { return 0xFFFFFFFFu; });
        for (const char* name : {"streak.tga", "flat.tga", "above.tga", "puffs.tga"})
            dir.write(std::string("sky/") + name, white);
        ASSERT_TRUE(mountResourceComponent(BRAK_DEMO_DATA_DIR));
        registerRenderSceneTypes();
        startDevice();
        setViewportSize(kViewWidth, kViewHeight);
        makeCamera();
        Brak::srand(1);
        // As the world set-up builds it: in the world group, drawn by the
        // terrain, the sun 60 degrees from the zenith, the moon at 170.
        horizon = horizontest::HorizonFiles::makeHorizon();
        horizon->setSunAngle(60 * 0.017453292f);
        horizon->setMoonAngle(2.9670596f);
        world = new JGroup(CMatrix::identity());
        world->addChild(horizon.get());
        world->attachChild(*horizon);
        terrain = new CTerrainStandIn;
        terrain->addChild(horizon.get());
    }
    void TearDown() override
    {
        terrain = nullptr;
        world = nullptr;
        horizon = nullptr;
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        device->SetTexture(0, nullptr);
        MaterialFixture::TearDown();
        setSceneFileTypes(nullptr);
    }

    // A black frame with the horizon drawn as a viewport draws it: queued
    // into an ordering context, then the batches far to near.
    std::vector<std::uint32_t> renderFrame()
    {
        advanceRenderFrame();
        camera->makeCurrent();
        D3DVIEWPORT9 viewport{0, 0, kViewWidth, kViewHeight, 0, 1};
        device->SetViewport(&viewport);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        getRenderStats() = CRenderStats();
        beginScene();
        IRenderContext plain;
        terrain->render(true, plain);
        endScene();
        return readBack();
    }

    template <class T>
    static std::vector<T> readBuffer(IDirect3DVertexBuffer9* buffer)
    {
        D3DVERTEXBUFFER_DESC desc{};
        buffer->GetDesc(&desc);
        void* data = nullptr;
        EXPECT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
        std::vector<T> out(static_cast<const T*>(data), static_cast<const T*>(data) + desc.Size / sizeof(T));
        buffer->Unlock();
        return out;
    }

    CRefPtr<JHorizon> horizon;
    CRefPtr<JGroup> world;
    CRefPtr<CTerrainStandIn> terrain;
};

// White streaks blended over black (overlapping ones add up): grey.
bool blackOrStreak(std::uint32_t c)
{
    const std::uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    const auto close = [](std::uint32_t x, std::uint32_t y) { return (x > y ? x - y : y - x) <= 2; };
    return close(r, g) && close(g, b);
}

// Renders the horizon into a sorting context of its own and counts what
// was queued there.
class CSortingProbe : public JNode {
public:
    explicit CSortingProbe(JHorizon& horizon) : horizon(horizon) {}
    void render(bool effectPass, IRenderContext&) override
    {
        struct CCounting : IRenderContext {
            void addBatch(const CVector3<float>&, COrderedBatch&) override { ++queued; }
            bool sorts() const override { return true; }
            int queued = 0;
        } sorting;
        horizon.render(effectPass, sorting);
        queued += sorting.queued;
        ++renders;
    }
    JHorizon& horizon;
    int queued = 0;
    int renders = 0;
};

} // namespace

TEST_F(HorizonRender, ReflectionsQueueNeitherSkyNorRain)
{
    horizon->setWeather("full");
    CRefPtr<CSortingProbe> probe(new CSortingProbe(*horizon));
    IRenderContext plain;
    probe->render(true, plain);
    EXPECT_EQ(probe->queued, 2) << "outside a reflection: sky and rain";

    JEnvMapGen::resetQueue();
    CRefPtr<JEnvMapGen> generator(new JEnvMapGen(16, JEnvMapGen::KindCube));
    generator->addChild(probe.get());
    generator->attachChild(*probe);
    generator->ensureValid();
    probe->queued = 0;
    generator->renderFaces();
    EXPECT_EQ(probe->renders, 7) << "once per face";
    EXPECT_EQ(probe->queued, 0) << "drawn at once in the env-map pass";
    JEnvMapGen::resetQueue();
}

TEST_F(HorizonRender, TheSkyEffectsCompileAndEveryMaterialBinds)
{
    horizon->setWeather("full");
    horizon->ensureValid();
    JMaterial2* materials[] = {horizon->getDomeBandMaterial(), horizon->getZenithCapMaterial(),
        horizon->getNadirMaterial(), horizon->getSunMaterial(), horizon->getMoonMaterial(), horizon->getStarMaterial(),
        horizon->getFlatCloudMaterial(), horizon->getPuffMaterial(), horizon->getRainMaterial()};
    for (JMaterial2* m : materials) {
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(bindError(*m), "");
    }
    // Textured sky materials take the first technique with its main map on
    // stage 0; the stars take the second, fixed-function like the first.
    EXPECT_EQ(horizon->getSunMaterial()->getStageMaps().size(), 1u);
    EXPECT_TRUE(horizon->getStarMaterial()->getStageMaps().empty());
    EXPECT_NE(horizon->getStarMaterial()->getTechnique(), horizon->getSunMaterial()->getTechnique());
    EXPECT_TRUE(horizon->getStarMaterial()->hasFixedFunctionPass());
    EXPECT_TRUE(horizon->getSunMaterial()->hasFixedFunctionPass());
    EXPECT_FALSE(horizon->getRainMaterial()->hasFixedFunctionPass());
    EXPECT_EQ(horizon->getPuffMaterial()->getStageMaps().size(), 1u);
    // The flat clouds' camera transform is the horizon's to set.
    EXPECT_NE(horizon->getXformToCamera()->getHandle(), nullptr);
    EXPECT_NE(horizon->getVerticalFadeFactor()->getHandle(), nullptr);
    EXPECT_NE(horizon->getTextureXForm0()->getHandle(), nullptr);
    EXPECT_EQ(horizon->getFlatCloudMaterial()->getSemanticHandle("xformToCamera"), nullptr);
}

TEST_F(HorizonRender, StaticGeometryReadBackFromTheManagedBuffers)
{
    horizon->setWeather("full"); // second metaball radius 100: ceiling at 2670
    horizon->ensureValid();
    ASSERT_NE(horizon->getSkyVertices(), nullptr) << "built at registration with a device";

    const std::vector<SkyVertex> quad = readBuffer<SkyVertex>(horizon->getQuadVertices());
    ASSERT_EQ(quad.size(), 4u);
    const float quadUV[4][2] = {{1 / 128.0f, 1 / 128.0f}, {127 / 128.0f, 1 / 128.0f}, {127 / 128.0f, 127 / 128.0f},
        {1 / 128.0f, 127 / 128.0f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(quad[std::size_t(i)].u, quadUV[i][0]) << i;
        EXPECT_EQ(quad[std::size_t(i)].v, quadUV[i][1]) << i;
    }

    const std::vector<SkyVertex> sky = readBuffer<SkyVertex>(horizon->getSkyVertices());
    ASSERT_EQ(sky.size(), 364u);
    const double pi = 3.14159265358979;
    const auto bandV = [pi](double x, double y) {
        return (std::acos(y / std::sqrt(x * x + y * y)) - pi / 4) * 2 / pi + 1.0 / 64;
    };
    struct Row {
        int index;
        float x, y, z;
        double u, v;
        D3DCOLOR colour;
    };
    const Row rows[] = {
        {0, 25000, -2000, 0, 0, bandV(25000, -2000), 0xFFFFFFFF},
        {16, 25000, -2000, 0, 0.96875, bandV(25000, -2000), 0xFFFFFFFF},
        {17, 21500, 12500, 0, 0, bandV(21500, 12500), 0xFFFFFFFF},
        {34, 17675, 17675, 0, 0, bandV(17675, 17675), 0xFFFFFFFF},
        {51, 0, 25000, 0, 0.5, 0.5, 0xFFFFFFFF},
        {52, 17675, 17675, 0, 63 / 64.0, 0.5, 0xFFFFFFFF},
        {54, 12498.11f, 17675, 12498.11f, 63 / 64.0, 63 / 64.0, 0xFFFFFFFF},
        {60, -17675, 17675, 0, 1 / 64.0, 2 * 31 / 128.0 + 1 / 64.0, 0xFFFFFFFF},
        {64, 0, 17675, -17675, 2 * 31 / 128.0 + 1 / 64.0, 1 / 64.0, 0xFFFFFFFF},
        {68, 17675, 17675, 0, 63 / 64.0, 0.5, 0xFFFFFFFF},
        {69, 0, -25000, 0, 0.484375, 0, 0xFFFFFFFF},
        {87, 0, 0, 0, 1 / 64.0, 1 / 64.0, 0xFFFFFFFF},
        {89, 0, 0, 0, 63 / 64.0, 63 / 64.0, 0xFFFFFFFF},
        {91, 0, 2670, 0, 0, 0, 0xFF000000},
        {92, 40000 * 0.0632169f, 2659.51f, 0, 0, 0, 254u << 24},
        {92 + 16 * 7, 40000 * 0.5043145f, 1999.63f, 0, 0, 0, 191u << 24},
        {92 + 16 * 14, 40000 * 0.9388033f, 321.69f, 0, 0, 0, 31u << 24},
        {348, 0, 0, 0, 0, 0, 0},
        {363, 0, 0, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        const SkyVertex& v = sky[std::size_t(r.index)];
        EXPECT_EQ(v.colour, r.colour);
        if (r.index >= 92 && r.index < 348) {
            // Ceiling rings: x on the ring, texture coordinates = x and z.
            EXPECT_NEAR(v.x, r.x, 0.05f);
            EXPECT_NEAR(v.z, r.z, 0.05f);
            EXPECT_NEAR(v.y, r.y, 0.05f);
            EXPECT_EQ(v.u, v.x);
            EXPECT_EQ(v.v, v.z);
            continue;
        }
        EXPECT_NEAR(v.x, r.x, 0.01f);
        EXPECT_NEAR(v.y, r.y, 0.01f);
        EXPECT_NEAR(v.z, r.z, 0.01f);
        EXPECT_NEAR(v.u, r.u, 1e-6);
        EXPECT_NEAR(v.v, r.v, 1e-6);
    }
    for (int k = 0; k <= 16; ++k) {
        EXPECT_EQ(sky[std::size_t(70 + k)].v, 0.5f) << k;
        EXPECT_EQ(sky[std::size_t(70 + k)].x, sky[std::size_t(k)].x) << k;
        EXPECT_EQ(sky[std::size_t(70 + k)].u, sky[std::size_t(k)].u) << k;
    }
    // The rim ring ends at height 0, fully faded.
    EXPECT_NEAR(sky[92 + 16 * 15].y, 0.0f, 0.05f);
    EXPECT_LE(sky[92 + 16 * 15].colour >> 24, 1u);

    IDirect3DIndexBuffer9* ib = horizon->getSkyIndices();
    D3DINDEXBUFFER_DESC desc{};
    ib->GetDesc(&desc);
    EXPECT_EQ(desc.Size, 1680u * 2);
    EXPECT_EQ(desc.Format, D3DFMT_INDEX16);
    void* data = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    const std::vector<std::uint16_t> indices(static_cast<const std::uint16_t*>(data), static_cast<const std::uint16_t*>(data) + 1680);
    ib->Unlock();
    const auto range = [&indices](std::size_t from, std::size_t count) {
        return std::vector<int>(indices.begin() + std::ptrdiff_t(from), indices.begin() + std::ptrdiff_t(from + count));
    };
    EXPECT_EQ(range(0, 12), (std::vector<int>{0, 17, 1, 1, 17, 18, 1, 18, 19, 2, 1, 19}));
    EXPECT_EQ(range(96, 6), (std::vector<int>{17, 34, 35, 18, 17, 35}));
    EXPECT_EQ(range(102, 6), (std::vector<int>{18, 35, 19, 19, 35, 36}));
    EXPECT_EQ(range(192, 3), (std::vector<int>{91, 92, 93}));
    EXPECT_EQ(range(237, 3), (std::vector<int>{91, 107, 92}));
    EXPECT_EQ(range(240, 6), (std::vector<int>{92, 108, 109, 92, 109, 93}));
    EXPECT_EQ(range(1674, 6), (std::vector<int>{331, 347, 332, 331, 332, 316}));
}

TEST_F(HorizonRender, ALossDropsOnlyTheStarBufferAndDestructionTheStaticOnes)
{
    horizon->setWeather("plain");
    horizon->ensureValid();
    IDirect3DVertexBuffer9* skyBuffer = horizon->getSkyVertices();
    ASSERT_NE(skyBuffer, nullptr);
    ASSERT_NE(horizon->getQuadVertices(), nullptr);
    ASSERT_NE(horizon->getSkyIndices(), nullptr);
    CDependentObject light;
    light.addTo(*horizon);

    // A forced loss: the managed buffers stay, and the strict Reset works.
    horizon->setValid(true);
    light.setValid(true);
    restoreDevice(false);
    EXPECT_FALSE(horizon->isUpToDate());
    EXPECT_FALSE(light.isValid());
    EXPECT_EQ(horizon->getStarVertices(), nullptr);
    ASSERT_EQ(device->Reset(&params), D3D_OK);
    restoreDevice(true);
    EXPECT_EQ(horizon->getSkyVertices(), skyBuffer);
    EXPECT_NE(horizon->getSkyIndices(), nullptr);

    // Destruction drops the static buffers; creation builds them again.
    horizon->setValid(true);
    setDevice(nullptr);
    EXPECT_FALSE(horizon->isUpToDate());
    EXPECT_EQ(horizon->getSkyVertices(), nullptr);
    EXPECT_EQ(horizon->getQuadVertices(), nullptr);
    EXPECT_EQ(horizon->getSkyIndices(), nullptr);
    horizon->setValid(true);
    startDevice();
    EXPECT_FALSE(horizon->isUpToDate()) << "new device objects";
    EXPECT_NE(horizon->getSkyVertices(), nullptr);
    EXPECT_NE(horizon->getQuadVertices(), nullptr);
    EXPECT_NE(horizon->getSkyIndices(), nullptr);

    // Invalidation leaves the registry, which lets the buffers go.
    horizon->markChanged();
    EXPECT_EQ(horizon->getSkyVertices(), nullptr);
    light.removeFrom(*horizon);
}

TEST_F(HorizonRender, RainFallsAsGreyStreaksInOneDrawPerPass)
{
    horizon->setWeather("full");
    // Dense, wide, bright rain close round the camera.
    JHorizon::CWeather* w = horizon->editWeather();
    w->rainDensity = 1.0f;
    w->rainDropSize = 0.5f;
    w->rainColor = CVector4<float>(1, 1, 1, 1);
    w->rainBlurTimeMs = 50;
    // Rain alone: no cloud layer, no puffs in the sky batch.
    w->flatTexture = nullptr;
    w->metaballTexture = nullptr;
    advanceClock(1500);
    std::vector<std::uint32_t> pixels = renderFrame();
    ASSERT_NE(horizon->getRainMaterial(), nullptr);
    const CRenderStats stats = getRenderStats();
    EXPECT_EQ(stats.drawCalls, 1) << "the rain batch alone";
    EXPECT_EQ(stats.transparentPrimitives, 12000);
    EXPECT_EQ(stats.transparentVertices, 24000);
    // B' = (0, -1, 0): the colour's alpha is halved.
    const JMaterial2::CParameter<CVector4<float>>& colour = horizon->getRainMaterial()->getVectorParameters().at("color");
    EXPECT_FLOAT_EQ(colour.get()->getValue().w, 0.5f);

    int streak = 0;
    for (std::uint32_t c : pixels) {
        ASSERT_TRUE(blackOrStreak(c)) << std::hex << c;
        streak += (c & 0xFF) > 8 ? 1 : 0;
    }
    EXPECT_GT(streak, 100);
    EXPECT_LT(streak, int(kViewWidth * kViewHeight));
    // Edge rows and columns hold black and streak pixels only.
    for (UINT x = 0; x < kViewWidth; ++x) {
        EXPECT_TRUE(blackOrStreak(pixelAt(pixels, x, 0))) << x;
        EXPECT_TRUE(blackOrStreak(pixelAt(pixels, x, kViewHeight - 1))) << x;
    }
    for (UINT y = 0; y < kViewHeight; ++y) {
        EXPECT_TRUE(blackOrStreak(pixelAt(pixels, 0, y))) << y;
        EXPECT_TRUE(blackOrStreak(pixelAt(pixels, kViewWidth - 1, y))) << y;
    }

    // The next frame sets the colour in place: nothing binds again.
    const JAbstractValue<CVector4<float>>* colourValue = colour.get();
    advanceClock(100);
    const std::vector<std::uint32_t> next = renderFrame();
    EXPECT_TRUE(horizon->getRainMaterial()->isBound());
    EXPECT_EQ(horizon->getRainMaterial()->getVectorParameters().at("color").get(), colourValue);
    EXPECT_EQ(getRenderStats().transparentVertices, 24000);
    EXPECT_NE(next, pixels) << "the drops fell";

    // No fall speed and a still eye: the batch draws nothing.
    horizon->editWeather()->rainSpeed = CVector3<float>();
    pixels = renderFrame();
    EXPECT_EQ(getRenderStats().drawCalls, 0);
    EXPECT_EQ(getRenderStats().transparentVertices, 0);

    // Density 0: no rain batch at all.
    horizon->editWeather()->rainDensity = 0.0f;
    pixels = renderFrame();
    EXPECT_EQ(horizon->getRainMaterial(), nullptr);
    EXPECT_EQ(getRenderStats().drawCalls, 0);
    for (std::uint32_t c : pixels)
        ASSERT_EQ(c & 0xFFFFFF, 0u);
}
