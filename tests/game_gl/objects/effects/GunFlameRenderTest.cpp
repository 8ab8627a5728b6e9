// A gun flame copy drawn at 64 x 64 through the demo game's default effect:
// its animated texture shows flame0 in the first half of each 300 ms
// period and flame1 in the second.
#include "game/support/EffectMedia.h"
#include "DemoEffectFixture.h"

#include "engine/core/values/Clock.h"
#include "engine/render/core/Viewport.h"
#include "game/objects/effects/EffectMakers.h"
#include "game/objects/effects/SharedEffects.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Brak;
using testsupport::colourNear;

namespace {

using demoeffecttest::kBackground;
using demoeffecttest::kSize;

// Each channel times 2, at most 255.
std::uint32_t doubled(std::uint32_t c)
{
    std::uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8)
        out |= std::min(0xFFu, ((c >> shift) & 0xFFu) * 2) << shift;
    return out;
}

class GunFlameRender : public demoeffecttest::DemoEffectFixture {
protected:
    void SetUp() override
    {
        // The quad (x, y from -1 to 1) covers the middle of the picture.
        setUpDevice([this] {
            effectmedia::writeEffectMedia(dir, effectmedia::FlameScene::Good, demoeffecttest::demoEffect());
        });
    }
    void TearDown() override
    {
        releaseAllSharedEffects();
        // The device keeps what is bound.
        device->SetTexture(0, nullptr);
        device->SetTexture(1, nullptr);
        DemoEffectFixture::TearDown();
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
        expectClearEdges(pixels);
        // The quad: the frame's colour, doubled by the effect, through the
        // opaque end of the fade ramp (the quad faces the camera).
        for (UINT y = 20; y <= 44; y += 4)
            for (UINT x = 20; x <= 44; x += 4)
                EXPECT_TRUE(colourNear(pixelAt(pixels, x, y), doubled(step.colour))) << x << ", " << y;
    }
}
