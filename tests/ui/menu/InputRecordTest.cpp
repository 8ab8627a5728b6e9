// The input record's right button from the scripted input, with its
// previous frame's state.
#include "MenuFixture.h"

namespace menutest {
namespace {

TEST_F(MenuTest, ScriptedRightButtonFollowsTheFrames)
{
    loadMenu();
    const Brak::UI::CInputState& state = Brak::UI::getInputState();
    input.pressRight().frame();
    EXPECT_TRUE(state.rightDown);
    EXPECT_FALSE(state.rightWasDown);
    EXPECT_FALSE(state.leftDown);
    input.frame();
    EXPECT_TRUE(state.rightDown);
    EXPECT_TRUE(state.rightWasDown);
    input.releaseRight().frame();
    EXPECT_FALSE(state.rightDown);
    EXPECT_TRUE(state.rightWasDown);
    input.frame();
    EXPECT_FALSE(state.rightWasDown);
    // A right press clicks no button.
    int clicks = 0;
    button("ok")->OnClick.subscribe([&] { ++clicks; });
    hover(okPoint);
    input.pressRight().frame();
    input.releaseRight().frame();
    EXPECT_EQ(clicks, 0);
}

} // namespace
} // namespace menutest
