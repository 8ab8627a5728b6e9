// Buttons frame by frame: hover, press, capture, drag off and back,
// release, disabling, the hover hook, and the clone and enabled protocol.
#include "MenuFixture.h"

namespace menutest {
namespace {

using Brak::CRefPtr;
using Brak::JNode;
using Brak::UI::JButton;

// Fetches the layer nodes once and holds references to them, so a test can compare the same nodes
// after each frame without asking the button again.
struct CLayers {
    CRefPtr<JNode> base, over, press, disabled;
    explicit CLayers(const JButton& b)
    {
        b.getBaseLayer(base);
        b.getOverLayer(over);
        b.getPressLayer(press);
        b.getDisabledLayer(disabled);
    }
};

class ButtonTest : public MenuTest {
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        loadMenu();
        ok = button("ok");
        cancel = button("cancel");
        // Drops the handlers that came with the loaded menu, so a click runs nothing but the
        // counter below.
        ok->OnClick.clear();
        ok->OnClick.subscribe([this] { ++clicks; });
        // One frame before the test body, so each test starts from a menu that has already run.
        input.frame();
    }

    CRefPtr<JButton> ok;
    CRefPtr<JButton> cancel;
    int clicks = 0;
};

TEST_F(ButtonTest, FollowsTheMouseFrameByFrame)
{
    // One frame of input and the state expected after it. captures is the size of the modal stack,
    // and clicks is the running total, not the clicks of that frame.
    struct Step {
        const char* what;
        CPoint at;
        bool down;
        bool base, over, press; // the layers of "ok"
        bool pressed;
        std::size_t captures;
        int clicks;
        bool cancelOver;
    };
    // The rows are one continuous session and can't be reordered: each starts from the button
    // state the row before left. "release over: no click" and "release over: click" feed the same
    // input, mouse up on ok, and differ only in where the press began: outside ok in the first, on
    // ok in the second.
    const Step steps[] = {
        {"away", nowhere, false, true, false, false, false, 0, 0, false},
        {"hover", okPoint, false, true, true, false, false, 0, 0, false},
        {"press (replaces the base)", okPoint, true, false, false, true, true, 1, 0, false},
        {"hold", okPoint, true, false, false, true, true, 1, 0, false},
        {"drag onto cancel: captured", cancelPoint, true, true, false, false, true, 1, 0, false},
        {"back on ok", okPoint, true, false, false, true, true, 1, 0, false},
        {"drag off", nowhere, true, true, false, false, true, 1, 0, false},
        {"release off: no click", nowhere, false, true, false, false, false, 0, 0, false},
        {"press outside", nowhere, true, true, false, false, false, 0, 0, false},
        {"drag onto ok", okPoint, true, true, true, false, false, 0, 0, false},
        {"release over: no click", okPoint, false, true, true, false, false, 0, 0, false},
        {"press", okPoint, true, false, false, true, true, 1, 0, false},
        {"release over: click", okPoint, false, true, true, false, false, 0, 1, false},
        {"hover cancel", cancelPoint, false, true, false, false, false, 0, 1, true},
    };
    const CLayers layers(*ok);
    const CLayers cancelLayers(*cancel);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        hover(step.at);
        // Rows that keep the button down call press() again. This must not count as a new press,
        // or "drag onto ok" would capture on arrival.
        if (step.down)
            input.press();
        else
            input.release();
        input.frame();
        EXPECT_EQ(shows(layers.base), step.base);
        EXPECT_EQ(shows(layers.over), step.over);
        EXPECT_EQ(shows(layers.press), step.press);
        EXPECT_FALSE(shows(layers.disabled));
        EXPECT_EQ(ok->isPressed(), step.pressed);
        EXPECT_EQ(Brak::UI::getModalStack().size(), step.captures);
        EXPECT_EQ(clicks, step.clicks);
        // wasClicked holds for the frame of the click only. The last row still has clicks at 1 but
        // expects false, so the total alone can't tell the two rows apart and the row's name is
        // compared too.
        EXPECT_EQ(ok->wasClicked(), step.clicks == 1 && std::string(step.what) == "release over: click");
        EXPECT_EQ(shows(cancelLayers.over), step.cancelOver);
    }
}

// Follows one press from capture to release with the mouse over another button, checking that
// hovering and taking input are separate: cancel is hovered throughout the drag but may not react.
TEST_F(ButtonTest, TheCaptureHoldsTheStackAndTheInputFlag)
{
    hover(okPoint);
    input.press().frame();
    ASSERT_EQ(Brak::UI::getModalStack().back(), ok.get());
    EXPECT_TRUE(ok->takesInput());
    // Off its area the captured button still takes the input and clears
    // the flag; the others see it cleared.
    hover(cancelPoint);
    input.frame();
    EXPECT_TRUE(ok->takesInput());
    EXPECT_FALSE(ok->isHovered());
    EXPECT_TRUE(cancel->isHovered());
    EXPECT_FALSE(cancel->takesInput());
    EXPECT_EQ(Brak::UI::getInputEnabled(), 0);
    // The release falls outside ok, so it ends the capture without a click.
    input.release().frame();
    EXPECT_TRUE(Brak::UI::getModalStack().empty());
    EXPECT_EQ(clicks, 0);
    // The next frame cancel reacts again.
    input.frame();
    EXPECT_TRUE(cancel->takesInput());
}

// Unlike ok, whose press layer replaces the base, cancel keeps its base visible under the
// highlight while held, though it still reports itself as shown pressed.
TEST_F(ButtonTest, WithoutAPressedLayerThePressShowsTheHighlight)
{
    const CLayers layers(*cancel);
    hover(cancelPoint);
    input.press().frame();
    EXPECT_TRUE(cancel->isPressed());
    EXPECT_TRUE(cancel->isShownPressed());
    EXPECT_TRUE(shows(layers.over));
    EXPECT_TRUE(shows(layers.base));

    // A button with its base only still clicks.
    CRefPtr<JButton> next = button("next");
    int nextClicks = 0;
    next->OnClick.clear();
    next->OnClick.subscribe([&] { ++nextClicks; });
    // Lets go of cancel first; while it holds the capture, no other button would take the click
    // that follows.
    input.release().frame();
    click(nextPoint);
    EXPECT_EQ(nextClicks, 1);
    const CLayers nextLayers(*next);
    EXPECT_TRUE(shows(nextLayers.base));
}

TEST_F(ButtonTest, DisablingWhileHeldDropsThePressWithoutAClick)
{
    const CLayers layers(*ok);
    hover(okPoint);
    input.press().frame();
    ok->setEnabled(false);
    // The press is dropped by this frame, with the mouse button still down, so the later release
    // finds nothing to complete.
    input.frame();
    EXPECT_FALSE(ok->isPressed());
    EXPECT_TRUE(Brak::UI::getModalStack().empty());
    EXPECT_TRUE(shows(layers.disabled));
    EXPECT_TRUE(shows(layers.base));
    EXPECT_FALSE(shows(layers.over));
    EXPECT_FALSE(shows(layers.press));
    input.release().frame();
    EXPECT_EQ(clicks, 0);
    // Nor does its shortcut click it.
    input.type("o\x1b").frame();
    EXPECT_EQ(clicks, 0);

    ok->setEnabled(true);
    input.frame();
    EXPECT_FALSE(shows(layers.disabled));
    // The mouse has stayed on ok all along, so the highlight returns without a new move.
    EXPECT_TRUE(shows(layers.over));
    input.type("o\x1b").frame();
    // The typed text has two characters and the count goes from 0 to 2, so each of them clicked ok
    // once. The same text added nothing while it was disabled.
    EXPECT_EQ(clicks, 2);
}

TEST_F(ButtonTest, TheHoverHookRunsOncePerHighlight)
{
    // Static because the hook lambda captures nothing and so can't reach a local; cleared because
    // it would keep its entries if the test ran again in the same process.
    static std::vector<JNode*> hovered;
    hovered.clear();
    Brak::UI::getHooks().hover = [](JNode* b) { hovered.push_back(b); };
    hover(okPoint);
    // Three frames on the button must add a single entry: the hook follows the change to
    // highlighted, not the state.
    input.frames(3);
    EXPECT_EQ(hovered, std::vector<JNode*>{ok.get()});
    hover(nowhere);
    input.frame();
    hover(okPoint);
    input.frames(2);
    EXPECT_EQ(hovered.size(), 2u);
    // "next" has no highlight layer: no hook.
    hover(nextPoint);
    input.frames(2);
    EXPECT_EQ(hovered.size(), 2u);
}

TEST_F(ButtonTest, TheEnabledValueOwnedOrShared)
{
    CRefPtr<Brak::JValue<bool>> shared = new Brak::JValue<bool>(false);
    // Validates first, so that the invalid flag checked below can only come from connectEnabled.
    ok->ensureValid();
    ok->connectEnabled(shared.get());
    EXPECT_TRUE(ok->isInvalid());
    EXPECT_TRUE(ok->isEnabledShared());
    EXPECT_FALSE(ok->isEnabled());
    shared->setValue(true);
    EXPECT_TRUE(ok->isEnabled());

    // A clone shares a shared value, and copies an owned one.
    CRefPtr<JButton> copy;
    Brak::cloneObject(ok.get(), copy, nullptr);
    EXPECT_TRUE(copy->isEnabledShared());
    // Writing through the original pointer must reach the copy, which proves that both hold the
    // same value object.
    shared->setValue(false);
    EXPECT_FALSE(copy->isEnabled());
    EXPECT_TRUE(copy->getPressReplacesBase());
    EXPECT_EQ(copy->getChildCount(), ok->getChildCount());
    // The clone has the same number of children but hands out no layers yet, and it doesn't
    // inherit the click handlers.
    CRefPtr<JNode> none;
    EXPECT_FALSE(copy->getLayerNode(none));
    EXPECT_FALSE(copy->getBaseLayer(none));
    EXPECT_TRUE(copy->OnClick.empty());

    // setEnabled on a shared value swaps in an own one.
    ok->ensureValid();
    ok->setEnabled(true);
    EXPECT_TRUE(ok->isInvalid());
    EXPECT_FALSE(ok->isEnabledShared());
    EXPECT_TRUE(ok->isEnabled());
    // Still false from the write above, so setEnabled(true) did not write through to the value
    // others may share.
    EXPECT_FALSE(shared->getValue());
    CRefPtr<JButton> own;
    Brak::cloneObject(ok.get(), own, nullptr);
    EXPECT_FALSE(own->isEnabledShared());
    // Changes the original after cloning; the copy stays enabled because it owns a separate value.
    ok->setEnabled(false);
    EXPECT_TRUE(own->isEnabled());
}

TEST_F(ButtonTest, RevalidatingLetsGoOfTheCapture)
{
    hover(okPoint);
    input.press().frame();
    ASSERT_EQ(Brak::UI::getModalStack().size(), 1u);
    // Marks the button only; the capture goes in the next frame. If it stayed on the stack, the
    // other buttons would remain blocked.
    ok->setInvalid(true);
    input.frame();
    EXPECT_FALSE(ok->isPressed());
    EXPECT_TRUE(Brak::UI::getModalStack().empty());
    input.release().frame();
    EXPECT_EQ(clicks, 0);
    // Other buttons react again.
    hover(cancelPoint);
    input.frame();
    EXPECT_TRUE(cancel->takesInput());
}

} // namespace
} // namespace menutest
