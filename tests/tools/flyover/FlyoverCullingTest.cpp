// The flyover's path over the demo terrain on a headless device: leaving
// the ground outside the view undrawn draws fewer triangles and changes no
// pixel of the frames along the path; the path shows the demo's first
// airfield and a village; the ground's textures keep their colour.
#include "render_gl/core/RenderFixture.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/render/core/Frame.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/world/terra/SmokeInstance.h"
#include "support/DemoMedia.h"
#include "tools/demodata/DemoScenes.h"
#include "tools/flyover/FlyoverScene.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace Brak;

namespace {

class FlyoverCulling : public rendertest::RenderFixture {
protected:
    // The terrain and the scenes are written once; the tests only read them.
    static void SetUpTestSuite() { demo = new testsupport::DemoMedia(BRAK_TERRAGEN); }
    static void TearDownTestSuite()
    {
        delete demo;
        demo = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(demo->written()) << "the terrain or the scenes were not written";
        RenderFixture::SetUp();
        JTerra::resetWorkspace();
        JTerra::resetTessellation();
        registerRenderSceneTypes();
        ASSERT_TRUE(mountResourceComponent(demo->media().string().c_str()));
        ASSERT_TRUE(mountResourceComponent(BRAK_DEMO_DATA_DIR));
        startDevice();
        resetFrameState();
        scene = flyover::buildScene({});
        setSceneRoot(CRefPtr<JNode>(scene.viewport.get()));
    }
    void TearDown() override
    {
        setSceneRoot(nullptr);
        scene = flyover::CScene();
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        for (DWORD stage = 0; stage < 8; ++stage)
            device->SetTexture(stage, nullptr);
        JTerra::frustumCulling() = true;
        JTerra::resetWorkspace();
        JTerra::resetTessellation();
        clearResourceCaches();
        RenderFixture::TearDown();
        setSceneFileTypes(nullptr);
        shutdownResourceSystem();
    }

    // The current camera drawn again (the clock stands still) until the
    // walk builds nothing more; then once more, the picture and the
    // triangles.
    std::pair<std::vector<std::uint32_t>, int> settledFrame()
    {
        std::size_t built = 0;
        for (int n = 0; n < 64 && built != scene.terrain->getMetaTriCount(); ++n) {
            built = scene.terrain->getMetaTriCount();
            renderFrame();
        }
        getRenderStats() = CRenderStats();
        renderFrame();
        return {readBack(), getRenderStats().primitives};
    }

    static inline testsupport::DemoMedia* demo = nullptr;
    flyover::CScene scene;
};

TEST_F(FlyoverCulling, FramesAlongThePathDrawFewerTrianglesAndTheSamePixels)
{
    constexpr int count = 40;
    for (int frame = 0; frame < count; ++frame) {
        flyover::flyFrame(scene, frame, count);
        if (frame != 0 && frame != 20 && frame != count - 1)
            continue;
        SCOPED_TRACE(frame);
        const auto [culled, culledTriangles] = settledFrame();
        JTerra::frustumCulling() = false;
        const auto [all, allTriangles] = settledFrame();
        JTerra::frustumCulling() = true;
        EXPECT_GT(culledTriangles, 0);
        EXPECT_LT(culledTriangles, allTriangles);
        int differ = 0;
        for (std::size_t i = 0; i < all.size(); ++i)
            differ += all[i] != culled[i];
        EXPECT_EQ(differ, 0);
        // Ground fills the bottom row, sky the top one.
        for (UINT x : {0u, kWidth / 2, kWidth - 1}) {
            EXPECT_EQ(pixelAt(culled, x, 0), pixelAt(all, x, 0)) << x;
            EXPECT_EQ(pixelAt(culled, x, kHeight - 1), pixelAt(all, x, kHeight - 1)) << x;
        }
    }
}

// The middle frame of any run looks at the first airfield with both its
// smoke columns in view and near enough not to be faded out (the bases'
// smoke fades from 2 to 4 km); the first part of a long run crosses a
// village, its ground in view ahead of the camera.
TEST_F(FlyoverCulling, TheMiddleFrameLooksAtTheFirstAirfieldAfterAVillage)
{
    scene.terrain->makeCurrent();
    std::vector<CVector3<float>> columns;
    for (std::size_t i = 0; i < scene.terrain->getChildCount(); ++i)
        if (auto* smoke = dynamic_cast<JSmokeInstance*>(scene.terrain->getChild(i))) {
            const CMatrix& m = smoke->getWorldMatrix();
            if (std::hypot(m._41, m._43) < 1000.0f)
                columns.emplace_back(m._41, m._42, m._43);
        }
    ASSERT_EQ(columns.size(), 2u);
    // Half the field of view up and across (FOV pi/4, 4:3).
    const float tanUp = std::tan(0.3926991f), tanAcross = tanUp * 4.0f / 3.0f;
    for (int count : {2, 40, 300, 1000}) {
        SCOPED_TRACE(count);
        const CMatrix m = flyover::cameraAt(count / 2, count);
        for (const auto& c : columns) {
            const float vx = c.x - m._41, vy = c.y - m._42, vz = c.z - m._43;
            const float depth = vx * m._31 + vy * m._32 + vz * m._33;
            EXPECT_GT(depth, 1000.0f);
            EXPECT_LT(depth, 3000.0f);
            EXPECT_LT(std::fabs(vx * m._11 + vy * m._12 + vz * m._13), depth * tanAcross * 0.5f);
            EXPECT_LT(std::fabs(vx * m._21 + vy * m._22 + vz * m._23), depth * tanUp);
        }
    }
    // Village ground 600 and 1200 units ahead (the houses fade out by
    // 2500) on the first frames of a 300-frame run.
    for (int frame : {0, 50, 100}) {
        const CMatrix m = flyover::cameraAt(frame, 300);
        for (float ahead : {600.0f, 1200.0f}) {
            const float x = m._41 + m._31 * ahead, z = m._43 + m._33 * ahead;
            const int surface = JTerra::sampleSurface(int(std::floor(x / 256.0f)), int(std::floor(z / 256.0f)));
            ASSERT_GE(surface, 0);
            EXPECT_EQ(scene.terrain->getSurfaces()[std::size_t(surface)].ID, 2) << frame << ", " << ahead;
        }
    }
}

// The ground pass modulates the surface textures 2x with the lit vertex
// colour: seen from straight above, each surface shows its colour with its
// texture's contrast, not washed out towards white.
TEST_F(FlyoverCulling, GroundSurfacesKeepTheirColourUnderTheDoubledModulation)
{
    struct Case {
        const char* surface;
        float x, z;
    };
    const Case cases[] = {
        {"grass", -3000, 1500}, // the first airfield's site, away from the runway
        {"field", -1500, -6000}, // the village south of it
        {"sand", -21504, -31488},
        {"rock", -1024, 23808},
    };
    scene.terrain->makeCurrent();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.surface);
        // Straight down from 300 units above the ground.
        const float y = JTerra::groundHeight(c.x, c.z) + flyover::pathHeight;
        scene.cameraFrame->setTransform(CMatrix(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, c.x, y, c.z, 1));
        const std::vector<std::uint32_t> pixels = settledFrame().first;
        double sum[3] = {};
        std::size_t saturated = 0;
        for (std::uint32_t p : pixels) {
            const int channel[3] = {int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
            for (int i = 0; i < 3; ++i)
                sum[i] += channel[i];
            saturated += *std::max_element(channel, channel + 3) == 255;
        }
        const double n = double(pixels.size());
        const double r = sum[0] / n, g = sum[1] / n, b = sum[2] / n;
        EXPECT_LE(std::max({r, g, b}), 200.0) << r << ", " << g << ", " << b;
        EXPECT_LT(double(saturated), n * 0.01);
        // Ground, not the clear colour: the sky's blue is the largest channel.
        EXPECT_GT(r, b);
        if (std::string(c.surface) == "grass") {
            EXPECT_GT(g, 1.3 * r);
            EXPECT_GE(g, 60.0);
            EXPECT_LE(g, 150.0);
        }
    }
}

} // namespace
