// The arc-ball's pan and depth moves, scaled by the radius over the smaller
// back-buffer side of a real device (320x240).
#include "render_gl/core/RenderFixture.h"

#include "engine/render/camera/ArcBallController.h"
#include "engine/render/core/Frame.h"
#include "engine/render/framework/FrameTiming.h"

namespace {

class ArcBallPan : public rendertest::RenderFixture {
protected:
    void TearDown() override
    {
        Brak::setMouseStates({}, {});
        Brak::resetFrameState();
        RenderFixture::TearDown();
    }
};

TEST_F(ArcBallPan, RightPansAndMiddleMovesInDepthByTheSmallerSide)
{
    startDevice();
    ASSERT_EQ(Brak::getBackBufferDesc().Height, 240u);
    struct Case {
        BYTE right, middle;
        Brak::CVector3<float> pan;
    };
    // dx = 0.5, dy = 0.25, radius 4: dx' = 2 / 240, dy' = 1 / 240.
    const float side = 240.0f;
    const Case cases[] = {
        {1, 0, {4.0f / side, -2.0f / side, 0.0f}},
        {1, 1, {4.0f / side, -2.0f / side, 0.0f}}, // right wins over middle
        {0, 1, {0.0f, 0.0f, -5.0f / side}},
        {0, 0, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        Brak::resetFrameState();
        Brak::CRefPtr<Brak::JArcBallController> ball(new Brak::JArcBallController);
        ball->radius = 4.0f;
        ball->centre = {1, 2, 3};
        Brak::CMouseState current, previous;
        current.x = 0.5f;
        current.y = 0.25f;
        current.buttons[1] = c.right;
        current.buttons[2] = c.middle;
        Brak::setMouseStates(current, previous);
        const Brak::CMatrix value = ball->getValue();
        EXPECT_FLOAT_EQ(ball->pan.x, c.pan.x) << int(c.right) << int(c.middle);
        EXPECT_FLOAT_EQ(ball->pan.y, c.pan.y) << int(c.right) << int(c.middle);
        EXPECT_FLOAT_EQ(ball->pan.z, c.pan.z) << int(c.right) << int(c.middle);
        // No rotation: the value is the translation by the pan.
        EXPECT_NEAR(value._41, c.pan.x, 1e-6f);
        EXPECT_NEAR(value._42, c.pan.y, 1e-6f);
        EXPECT_NEAR(value._43, c.pan.z, 1e-6f);
    }
}

} // namespace
