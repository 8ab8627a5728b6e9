// The flyover's path over the demo terrain on a headless device: leaving
// the ground outside the view undrawn draws fewer triangles and changes no
// pixel of the frames along the path.
#include "render_gl/core/RenderFixture.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/render/core/Frame.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "support/TempDir.h"
#include "tools/demodata/DemoScenes.h"
#include "tools/flyover/FlyoverScene.h"

#include <cstdlib>
#include <string>
#include <vector>

using namespace Brak;

namespace {

class FlyoverCulling : public rendertest::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        JTerra::resetWorkspace();
        JTerra::resetTessellation();
        registerRenderSceneTypes();
        const auto media = game.path() / "Media";
        const std::string command = std::string("'") + BRAK_TERRAGEN + "' '" + media.string() + "' > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        demodata::writeDemoScenes(media);
        ASSERT_TRUE(mountResourceComponent(media.string().c_str()));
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

    testsupport::TempDir game;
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

} // namespace
