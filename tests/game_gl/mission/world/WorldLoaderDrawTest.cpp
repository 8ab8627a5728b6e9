// The world loader on the demo game folder, on a headless device: the
// terrain's tree (sky, sun, generator), its bounds and map files, the sky's
// sun, the lens flare per weather, the errors; the demo world seen from 300
// units above the map centre, water reflecting the sky; and the pop-up
// drawn with no camera inside a camera's frame.
#include "render_gl/core/RenderFixture.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/ScreenSpace.h"
#include "engine/render/core/Viewport.h"
#include "engine/render/model/ModelGroup.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/ui/LayeredImageLoader.h"
#include "engine/world/sky/EnvMapGen.h"
#include "engine/world/sky/Horizon.h"
#include "engine/world/sky/SunLight.h"
#include "engine/world/terra/Terra.h"
#include "game/mission/flight/FlightSettings.h"
#include "game/mission/world/WorldLoader.h"
#include "support/TempDir.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Brak;

namespace {

namespace fs = std::filesystem;

constexpr float kPi = 3.14159265f;

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct CMean {
    double r = 0, g = 0, b = 0;
    double brightness() const { return (r + g + b) / 3.0; }
};

class WorldLoaderDraw : public rendertest::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        JTerra::resetWorkspace();
        JTerra::resetTessellation();
        registerRenderSceneTypes();
        UI::installLayeredImageLoader();
        const fs::path game(BRAK_GAME_DIR);
        // The fixture's weathers come first.
        scratch.write("sky/weather.txt", readText(game / "Media/Sky/weather.txt") +
                                             "light_overcast { basedOn clear }\nOvercast { basedOn clear }\n");
        ASSERT_TRUE(mountResourceComponent(scratch.path().string().c_str()));
        mountGame();
        startDevice();
        resetFrameState();
        viewport = new JViewport();
        viewport->setClearDepth(1.0f);
        setFlightViewport(viewport.get());
        FlightSettings& s = getFlightSettings();
        s = FlightSettings();
        s.areaName = "map1";
        s.mapWidth = 1024;
        s.mapHeight = 1024;
    }
    void TearDown() override
    {
        setSceneRoot(nullptr);
        camera = nullptr;
        frame = nullptr;
        setWorldTerrain(nullptr);
        clearWorldPointers();
        setFlightViewport(nullptr);
        viewport = nullptr;
        getFlightSettings() = FlightSettings();
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        for (DWORD stage = 0; stage < 8; ++stage)
            device->SetTexture(stage, nullptr);
        JEnvMapGen::resetQueue();
        JTerra::resetWorkspace();
        JTerra::resetTessellation();
        clearResourceCaches();
        RenderFixture::TearDown();
        setSceneFileTypes(nullptr);
        shutdownResourceSystem();
    }

    static void mountGame()
    {
        const fs::path game(BRAK_GAME_DIR);
        ASSERT_TRUE(mountResourceComponent((game / "Media").string().c_str()));
        ASSERT_TRUE(mountResourceComponent((game / "data0000.bpk").string().c_str()));
    }

    // The world in the viewport, as the flight holds it, and a camera 300
    // above the ground at (x, z) pitched down by pitch radians, looking north.
    void fly(float x, float z, float pitch)
    {
        JTerra* terra = getWorldTerrain();
        viewport->addChild(terra);
        viewport->attachChild(*terra);
        terra->setInvalid(false);
        terra->makeCurrent();
        const float y = JTerra::groundHeight(x, z) + 300.0f;
        const float c = std::cos(pitch), s = std::sin(pitch);
        frame = new JGroup(CMatrix(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, x, y, z, 1));
        camera = new JCamera(0.7853982f, 1.0f, 65536.0f);
        frame->addChild(camera.get());
        frame->attachChild(*camera);
        viewport->addChild(frame.get());
        viewport->attachChild(*frame);
        viewport->setCamera(camera.get());
        setSceneRoot(CRefPtr<JNode>(viewport.get()));
    }

    // Frames until the terrain builds nothing more, then one more: its pixels.
    std::vector<std::uint32_t> settledFrame()
    {
        JTerra* terra = getWorldTerrain();
        frameMove(20);
        std::size_t built = ~std::size_t(0);
        for (int n = 0; n < 64 && built != terra->getMetaTriCount(); ++n) {
            built = terra->getMetaTriCount();
            frameMove(20);
            renderFrame();
        }
        renderFrame();
        return readBack();
    }

    CMean mean(const std::vector<std::uint32_t>& pixels, UINT x0, UINT y0, UINT x1, UINT y1) const
    {
        CMean m;
        double n = 0;
        for (UINT y = y0; y < y1; ++y)
            for (UINT x = x0; x < x1; ++x) {
                const std::uint32_t p = pixelAt(pixels, x, y);
                m.r += (p >> 16) & 0xFF;
                m.g += (p >> 8) & 0xFF;
                m.b += p & 0xFF;
                ++n;
            }
        m.r /= n;
        m.g /= n;
        m.b /= n;
        return m;
    }

    testsupport::TempDir scratch;
    CRefPtr<JViewport> viewport;
    CRefPtr<JGroup> frame;
    CRefPtr<JCamera> camera;
};

TEST_F(WorldLoaderDraw, TheDemoWorldsTree)
{
    loadWorld("clear", 40.0f);
    JTerra* terra = getWorldTerrain();
    ASSERT_NE(terra, nullptr);
    int b[4];
    terra->getBounds(b[0], b[1], b[2], b[3]);
    EXPECT_EQ(std::vector<int>(b, b + 4), (std::vector<int>{-512, -512, 512, 512}));
    EXPECT_EQ(terra->getElevationMapFile(), "Terra/elevmap/map1.raw");
    EXPECT_EQ(terra->getEcoMapFile(), "Terra/ecomap/e_map1.raw");

    // Sky (listed; the viewport is its parent), sun, generator.
    JHorizon* sky = getWorldSky();
    JSunLight* sun = getWorldSun();
    JEnvMapGen* generator = getWorldEnvMapGen();
    // After what the surfaces, roads and bases put there.
    const std::size_t n = terra->getChildCount();
    ASSERT_GE(n, 3u);
    EXPECT_EQ(terra->getChild(n - 3), sky);
    EXPECT_EQ(terra->getChild(n - 2), sun);
    EXPECT_EQ(terra->getChild(n - 1), generator);
    EXPECT_EQ(sky->getParent(), viewport.get());
    EXPECT_EQ(viewport->getChild(0), sky);
    EXPECT_EQ(sun->getParent(), terra);
    EXPECT_EQ(generator->getParent(), terra);
    EXPECT_FLOAT_EQ(*sky->getSunAngle(), 40.0f * kPi / 180.0f);
    EXPECT_FLOAT_EQ(*sky->getMoonAngle(), 170.0f * kPi / 180.0f);

    // The generator: 512, kind 3, turned a quarter about x; the sky and the
    // empty model group, which lists the sky too.
    EXPECT_EQ(generator->getSize(), 512);
    EXPECT_EQ(generator->getKind(), 3);
    const CMatrix& m = *generator->getTransformSlot().getValuePtr();
    EXPECT_NEAR(m._22, 0.0f, 1e-6f);
    EXPECT_NEAR(m._23, 1.0f, 1e-6f);
    EXPECT_NEAR(m._32, -1.0f, 1e-6f);
    EXPECT_NEAR(m._11, 1.0f, 1e-6f);
    ASSERT_EQ(generator->getChildCount(), 2u);
    EXPECT_EQ(generator->getChild(0), sky);
    auto* models = dynamic_cast<JModelGroup*>(generator->getChild(1));
    ASSERT_NE(models, nullptr);
    EXPECT_EQ(models->getData(), nullptr);
    ASSERT_EQ(models->getChildCount(), 1u);
    EXPECT_EQ(models->getChild(0), sky);
    EXPECT_EQ(sun->getLitNodes().count(terra), 1u);
    EXPECT_EQ(sun->getLitNodes().count(models), 1u);
    EXPECT_EQ(terra->getSunLight(), sun);
    EXPECT_NE(terra->getEnvMap(), nullptr);
}

TEST_F(WorldLoaderDraw, TheSunHasAFlareUnlessOvercast)
{
    struct Case {
        const char* weather;
        std::size_t flares;
    };
    const Case cases[] = {{"clear", 1}, {"light_overcast", 0}, {"Overcast", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weather);
        loadWorld(c.weather, 40.0f);
        const auto& flares = getWorldSun()->getFlares();
        ASSERT_EQ(flares.size(), c.flares);
        if (c.flares == 0)
            continue;
        EXPECT_EQ(flares[0].texture.get(), loadImage("Sky/sunflare1.tga", nullptr).get());
        EXPECT_FLOAT_EQ(flares[0].size, kPi / 3.0f);
        ASSERT_NE(flares[0].colour, nullptr);
        const CVector3<float>& grey = flares[0].colour->getValue();
        EXPECT_FLOAT_EQ(grey.x, 0.2f);
        EXPECT_FLOAT_EQ(grey.y, 0.2f);
        EXPECT_FLOAT_EQ(grey.z, 0.2f);
    }
    try {
        loadWorld("fog", 40.0f);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "No such weather - \"fog\" to set");
    }
}

TEST_F(WorldLoaderDraw, AMissingSurfaceFileFailsNamingItAndLeavesATerrainToTearDown)
{
    shutdownResourceSystem();
    clearResourceCaches();
    fs::copy(BRAK_DEMO_DATA_DIR, scratch.path() / "demo", fs::copy_options::recursive);
    fs::remove(scratch.path() / "demo/terra/surfaces.txt");
    ASSERT_TRUE(mountResourceComponent((scratch.path() / "demo").string().c_str()));
    ASSERT_TRUE(mountResourceComponent((fs::path(BRAK_GAME_DIR) / "Media").string().c_str()));
    try {
        loadWorld("clear", 40.0f);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Can not open resource file \"terra/surfaces.txt\"");
    }
    ASSERT_NE(getWorldTerrain(), nullptr);
    setWorldTerrain(nullptr);
    clearWorldPointers();
}

TEST_F(WorldLoaderDraw, TheDemoWorldFromAboveTheCentreHasSkyAboveGround)
{
    loadWorld("clear", 40.0f);
    fly(0.0f, 0.0f, 0.0f);
    const std::vector<std::uint32_t> pixels = settledFrame();
    for (UINT y : {0u, 1u}) {
        const CMean row = mean(pixels, 0, y, kWidth, y + 1);
        EXPECT_GT(row.b, row.r) << "row " << y;
        EXPECT_GT(row.b, row.g) << "row " << y;
    }
    // Every edge column's top is sky too.
    for (UINT x : {0u, kWidth - 1}) {
        const std::uint32_t p = pixelAt(pixels, x, 0);
        EXPECT_GT(p & 0xFF, (p >> 16) & 0xFF) << "column " << x;
    }
    const CMean top = mean(pixels, 0, 0, kWidth, kHeight / 6);
    const CMean bottom = mean(pixels, 0, kHeight * 2 / 3, kWidth, kHeight);
    EXPECT_GT(bottom.g, bottom.b) << "the ground";
    EXPECT_GT(std::abs(top.b - bottom.b) + std::abs(top.g - bottom.g), 60.0);
}

TEST_F(WorldLoaderDraw, WaterReflectsTheSky)
{
    loadWorld("clear", 40.0f);
    JTerra* terra = getWorldTerrain();
    terra->setInvalid(false);
    terra->makeCurrent();
    // The water sample nearest the centre with water all round it, in map
    // samples (the map's fractions are samples from its corner).
    float wx = 0, wz = 0;
    bool found = false;
    auto world = [&](float column, float row, float& x, float& z) {
        terra->tileToWorld(x, z, 0.0f, 0.0f, column + 512.0f, row + 512.0f);
    };
    for (int r = 0; r < 500 && !found; r += 4)
        for (int a = -r; a <= r && !found; a += 4)
            for (const auto& [c, w] : {std::pair{a, -r}, std::pair{a, r}, std::pair{-r, a}, std::pair{r, a}}) {
                bool all = true;
                for (int oc : {-6, 0, 6})
                    for (int ow : {-6, 0, 6}) {
                        float x, z;
                        world(float(c + oc), float(w + ow), x, z);
                        all = all && terra->isWaterAt(x, z);
                    }
                if (all) {
                    world(float(c), float(w), wx, wz);
                    found = true;
                    break;
                }
            }
    ASSERT_TRUE(found) << "no water near the centre";
    // Looking north from 300 above it, a little down: sky at the top, the
    // lake filling the bottom quarter.
    fly(wx, wz, 0.15f);
    // The first frames run undrawn, as a headless player's do: the sky goes
    // into the reflection in the first frame that is drawn.
    setDrawingSkipped(true);
    for (int n = 0; n < 3; ++n) {
        frameMove(20);
        renderFrame();
    }
    setDrawingSkipped(false);
    const std::vector<std::uint32_t> pixels = settledFrame();
    const CMean sky = mean(pixels, 0, 0, kWidth, 8);
    const CMean water = mean(pixels, 0, kHeight * 3 / 4, kWidth, kHeight);
    EXPECT_GT(sky.b, sky.r);
    // Seen 8 to 30 degrees down, the Fresnel factor of the reflection map
    // (0.05 + 0.95 of the term for index 2) is about 0.3 to 0.6: the lake
    // is the sky near the horizon at that weight over the doubled, lit
    // noise colour (a dark green of about 30, 45, 30 before lighting), so
    // well above black (a mean of about 60 here) and below the sky; blue at
    // least as strong as red. Without the reflection it is near black (a
    // mean of about 12).
    EXPECT_GT(water.brightness(), 40.0) << water.r << " " << water.g << " " << water.b;
    EXPECT_GT(water.brightness(), 0.2 * sky.brightness()) << water.r << " " << water.g << " " << water.b;
    EXPECT_LT(water.brightness(), 0.7 * sky.brightness()) << water.r << " " << water.g << " " << water.b;
    EXPECT_GE(water.b, water.r);
    for (UINT x : {0u, kWidth - 1}) {
        const CMean edge = mean(pixels, x, kHeight - 1, x + 1, kHeight);
        EXPECT_GT(edge.brightness(), 8.0) << "column " << x;
    }
}

TEST_F(WorldLoaderDraw, ThePopupDrawsAsWithNoCameraAndTheCameraComesBack)
{
    loadWorld("clear", 40.0f);
    fly(0.0f, 0.0f, 0.0f);
    settledFrame();
    CRefPtr<JScene> popup = loadScene("ui/game/popup_break.psd", nullptr);
    IRenderContext plain;

    // The pop-up alone with no camera current.
    detail::setCurrentCamera(nullptr, CMatrix::identity());
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    beginScene();
    popup->render(true, plain);
    endScene();
    const std::vector<std::uint32_t> alone = readBack();

    // Inside the camera's frame, through the scope.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    beginScene();
    camera->makeCurrent();
    {
        CNoCameraScope scope;
        EXPECT_EQ(getCurrentCamera(), nullptr);
        EXPECT_EQ(scope.getRememberedCamera(), camera.get());
        popup->render(true, plain);
    }
    EXPECT_EQ(getCurrentCamera(), camera.get());
    endScene();
    const std::vector<std::uint32_t> scoped = readBack();
    int differing = 0;
    for (std::size_t i = 0; i < alone.size(); ++i)
        differing += (alone[i] & 0xFFFFFF) != (scoped[i] & 0xFFFFFF);
    EXPECT_EQ(differing, 0);
    // The panel is there, edges and all.
    int drawn = 0;
    for (std::uint32_t p : alone)
        drawn += (p & 0xFFFFFF) != 0;
    EXPECT_GT(drawn, 1000);

    // A 3D draw after the scope matches one before it.
    auto draw3d = [&](bool withScope) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        beginScene();
        camera->makeCurrent();
        if (withScope) {
            CNoCameraScope scope;
        }
        getWorldSky()->render(true, plain);
        endScene();
        return readBack();
    };
    const std::vector<std::uint32_t> before = draw3d(false);
    const std::vector<std::uint32_t> after = draw3d(true);
    EXPECT_EQ(before, after);
    int sky = 0;
    for (std::uint32_t p : before)
        sky += (p & 0xFFFFFF) != 0;
    EXPECT_GT(sky, int(kWidth * kHeight / 4));
}

} // namespace
