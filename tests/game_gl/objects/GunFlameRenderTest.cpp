// A gun flame copy drawn at 64 x 64 through the demo game's default effect:
// its animated texture shows flame0 in the first half of each 300 ms
// period and flame1 in the second.
#include "game/support/EffectMedia.h"
#include "render_gl/material/MaterialFixture.h"

#include "engine/core/scenefile/SceneFileTypes.h"
#include "engine/core/values/Clock.h"
#include "engine/render/core/Viewport.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "game/objects/effects/EffectMakers.h"
#include "game/objects/effects/SharedEffects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

using namespace Brak;
using testsupport::colourNear;

namespace {

constexpr UINT kSize = 64;
constexpr std::uint32_t kBackground = 0xFF000040u;

std::string demoEffect()
{
    std::ifstream in(std::string(BRAK_DEMO_DATA_DIR) + "/Shaders/default.fx", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each channel times 2, at most 255.
std::uint32_t doubled(std::uint32_t c)
{
    std::uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8)
        out |= std::min(0xFFu, ((c >> shift) & 0xFFu) * 2) << shift;
    return out;
}

class GunFlameRender : public materialtest::MaterialFixture {
protected:
    void SetUp() override
    {
        MaterialFixture::SetUp();
        SDL_SetWindowSize(window, int(kSize), int(kSize));
        params.BackBufferWidth = kSize;
        params.BackBufferHeight = kSize;
        width = kSize;
        ASSERT_EQ(device->Reset(&params), D3D_OK);
        setViewportSize(kSize, kSize);
        startDevice();
        registerRenderSceneTypes();
        effectmedia::writeEffectMedia(dir, effectmedia::FlameScene::Good, demoEffect());
        // The quad (x, y from -1 to 1) covers the middle of the picture.
        cameraHolder = new JGroup(CMatrix::createTranslation(CVector3<float>(0, 0, -4)));
        camera = new JCamera(1.0f, 1.0f, 100.0f);
        cameraHolder->insertChildAt(camera.get(), 0);
        camera->makeCurrent();
    }
    void TearDown() override
    {
        releaseAllSharedEffects();
        // The device keeps what is bound.
        device->SetTexture(0, nullptr);
        device->SetTexture(1, nullptr);
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        MaterialFixture::TearDown();
        setSceneFileTypes(nullptr);
    }

    std::vector<std::uint32_t> draw(JNode& node)
    {
        advanceRenderFrame();
        D3DVIEWPORT9 viewport{0, 0, kSize, kSize, 0, 1};
        device->SetViewport(&viewport);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
        CStateSorter sorter;
        setCurrentStateSorter(&sorter);
        beginScene();
        IRenderContext plain;
        node.render(true, plain);
        if (!sorter.isEmpty())
            sorter.flush();
        setCurrentStateSorter(nullptr);
        endScene();
        return readBack();
    }
};

} // namespace

TEST_F(GunFlameRender, At100MsTheFlameShowsFlame0AndAt200MsFlame1)
{
    initGameEffects(2);
    CRefPtr<JNode> flame;
    makeGunFlame(flame);
    // The first draw starts the flame's clock.
    draw(*flame);
    const struct {
        std::uint32_t advance;
        std::uint32_t colour;
    } steps[] = {{100, effectmedia::kFlame0}, {100, effectmedia::kFlame1}};
    for (const auto& step : steps) {
        advanceClock(step.advance);
        const std::vector<std::uint32_t> pixels = draw(*flame);
        SCOPED_TRACE(testing::Message() << std::hex << "flame colour " << step.colour);
        // The picture's edges stay clear.
        for (UINT i = 0; i < kSize; ++i) {
            EXPECT_TRUE(colourNear(pixelAt(pixels, i, 0), kBackground, 0)) << "top row at " << i;
            EXPECT_TRUE(colourNear(pixelAt(pixels, i, kSize - 1), kBackground, 0)) << "bottom row at " << i;
            EXPECT_TRUE(colourNear(pixelAt(pixels, 0, i), kBackground, 0)) << "left column at " << i;
            EXPECT_TRUE(colourNear(pixelAt(pixels, kSize - 1, i), kBackground, 0)) << "right column at " << i;
        }
        // The quad: the frame's colour, doubled by the effect, through the
        // opaque end of the fade ramp (the quad faces the camera).
        for (UINT y = 20; y <= 44; y += 4)
            for (UINT x = 20; x <= 44; x += 4)
                EXPECT_TRUE(colourNear(pixelAt(pixels, x, y), doubled(step.colour))) << x << ", " << y;
    }
}
