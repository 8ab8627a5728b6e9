// The scroll bar and the previous/next line over the widgets page.
#include "WidgetFixture.h"

#include "engine/core/math/Matrix.h"
#include "engine/ui/image/PSDPath.h"
#include "engine/ui/widgets/PrevNextLine.h"
#include "engine/ui/widgets/ScrollBar.h"

namespace widgettest {
namespace {

using Brak::UI::JButton;
using Brak::UI::JPrevNextLine;
using Brak::UI::JScrollBar;

// A node with no transform set counts as identity and so reads 0. The value comes from the node's
// own slot, with no parent's shift added.
float translationX(const JNode& node) { return node.getTransformSlot().getValueOr(Brak::CMatrix::identity())._41; }

// "vol": base button at x 400..410 standing at 5; positions 10 px apart.
float positionX(int i) { return 405.0f + 10.0f * float(i - 5); }
constexpr float barY = 30;

std::string shownText(const Brak::JTextSheet& sheet)
{
    const auto* image = dynamic_cast<const Brak::JTextSheetImage*>(sheet.getImage().get());
    return image ? image->text : std::string("<none>");
}

// The hit paths under the base button: its own and the bar's copies.
std::vector<JNode*> hitPaths(JButton& base)
{
    // A child counts when it is a JPSDPath and the lowest bit of its flag value 2 is set. Other
    // children are left out, so the result can be shorter than the child list.
    std::vector<JNode*> out;
    for (std::size_t i = 0; i < base.getChildCount(); ++i)
        if (dynamic_cast<Brak::JPSDPath*>(base.getChild(i)) && (base.getChild(i)->getFlagValue(2) & 1))
            out.push_back(base.getChild(i));
    return out;
}

class ValueControlTest : public WidgetTest {
protected:
    CRefPtr<JScrollBar> vol()
    {
        loadWidgets();
        // The frame has to run before a test looks at the positions: a changed bar has an empty
        // position list until the next frame rebuilds it.
        input.frame();
        return widget<JScrollBar>("vol");
    }
};

TEST_F(ValueControlTest, PositionsStandAroundTheBaseButton)
{
    CRefPtr<JScrollBar> bar = vol();
    EXPECT_EQ(bar->getMaxValue(), 10);
    EXPECT_EQ(bar->getBaseValue(), 5);
    const auto& positions = bar->getPositionButtons();
    ASSERT_EQ(positions.size(), 11u);
    EXPECT_EQ(positions[5], bar->getBaseButton());
    for (int i = 0; i <= 10; ++i) {
        // Position 5 is the base button itself, not a clone under the bar, so the parent and shift
        // checks do not apply to it. The others stand relative to it: position 2 is shifted by 10
        // * (2 - 5) = -30.
        if (i == 5)
            continue;
        SCOPED_TRACE(i);
        EXPECT_EQ(positions[std::size_t(i)]->getParent(), bar.get());
        CRefPtr<JNode> hit;
        positions[std::size_t(i)]->getLayerNode(hit);
        ASSERT_TRUE(hit);
        EXPECT_FLOAT_EQ(translationX(*hit), 10.0f * float(i - 5));
        EXPECT_FLOAT_EQ(translationX(*positions[std::size_t(i)]), 10.0f * float(i - 5));
    }
    // The clones are attached only: the group's own update does not reach them.
    EXPECT_EQ(bar->getChildCount(), 0u);
}

TEST_F(ValueControlTest, PressingAPositionSetsTheValueOnce)
{
    CRefPtr<JScrollBar> bar = vol();
    Brak::UI::getHooks().scrollBar = &countHook;
    std::vector<int> changes;
    bar->OnChanged.subscribe([&] { changes.push_back(bar->getValue()->getValue()); });
    // The subscriber is already attached, yet the 7 must not show up in the list below: a value
    // set from code is not reported.
    bar->getValue()->setValue(7);
    input.frame();

    at(positionX(3), barY);
    input.press().frame();
    EXPECT_EQ(bar->getValue()->getValue(), 3);
    EXPECT_EQ(hookCount(), 1);
    EXPECT_EQ(changes, std::vector<int>{3});
    // The light follows within the frame of the press: 10 * (3 - 5) = -20.
    EXPECT_FLOAT_EQ(translationX(*bar->getLight()), -20.0f);
    // Further frames with the button held on the same position must add no second entry.
    input.frames(3);
    EXPECT_EQ(changes, std::vector<int>{3});

    // Dragging along the row while held moves the value with the pointer.
    at(positionX(8), barY);
    input.frame();
    EXPECT_EQ(bar->getValue()->getValue(), 8);
    // positionX(12) is 475, while the last position, 10, covers x 450 to 460.
    at(positionX(12), barY); // beyond the last position: nothing is hovered
    input.frame();
    EXPECT_EQ(bar->getValue()->getValue(), 8);
    input.release().frame();
    EXPECT_FALSE(bar->isDragging());
    EXPECT_EQ(changes, (std::vector<int>{3, 8}));
    // One hook call for each of the two changes; the held frames, the empty spot and the release
    // add none.
    EXPECT_EQ(hookCount(), 2);
    // Hovering without a press changes nothing.
    at(positionX(1), barY);
    input.frames(2);
    EXPECT_EQ(bar->getValue()->getValue(), 8);
}

TEST_F(ValueControlTest, AStoredValueMovesTheLightSilently)
{
    CRefPtr<JScrollBar> bar = vol();
    Brak::UI::getHooks().scrollBar = &countHook;
    int changes = 0;
    bar->OnChanged.subscribe([&] { ++changes; });
    EXPECT_FLOAT_EQ(translationX(*bar->getLight()), -50.0f); // value 0
    bar->getValue()->setValue(9);
    // The frame carries the stored value to the light, here to 10 * (9 - 5) = 40, without going
    // through OnChanged or the hook.
    input.frame();
    EXPECT_FLOAT_EQ(translationX(*bar->getLight()), 40.0f);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(hookCount(), 0);
}

TEST_F(ValueControlTest, OnePositionNeverChanges)
{
    // Without valueSize the bar has one position, so its range is 0 to 0. The click lands on the
    // base button at x 405 and picks the value that is already set, which is no change.
    loadText("psd \"widgets.psd\" scrollbar one { barStep { 10 0 } baseButton vol light vol_light }");
    CRefPtr<JScrollBar> bar = widget<JScrollBar>("one");
    int changes = 0;
    bar->OnChanged.subscribe([&] { ++changes; });
    at(positionX(5), barY);
    input.press().frame();
    input.release().frame();
    EXPECT_EQ(bar->getMaxValue(), 0);
    EXPECT_EQ(bar->getPositionButtons().size(), 1u);
    EXPECT_EQ(bar->getValue()->getValue(), 0);
    EXPECT_EQ(changes, 0);
    // valueSize below 1 counts as 1.
    loadText("psd \"widgets.psd\" scrollbar one { barStep 10 0 baseButton vol light vol_light valueSize -4 }");
    EXPECT_EQ(widget<JScrollBar>("one")->getMaxValue(), 0);
}

TEST_F(ValueControlTest, ABaseValueOutsideThePositionsIsKept)
{
    // The positions are 0 to 2, so base value 40 is none of them and the base button stays out of
    // the list: all three entries are clones. Position 0 lies 10 * (0 - 40) = -400 from the base
    // button, and the light stands there too.
    loadText("psd \"widgets.psd\" scrollbar far { barStep 10 0 baseButton vol baseValue 40 light vol_light valueSize 3 }");
    CRefPtr<JScrollBar> bar = widget<JScrollBar>("far");
    input.frame();
    EXPECT_EQ(bar->getBaseValue(), 40);
    ASSERT_EQ(bar->getPositionButtons().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(bar->getPositionButtons()[std::size_t(i)], bar->getBaseButton());
        EXPECT_FLOAT_EQ(translationX(*bar->getPositionButtons()[std::size_t(i)]), 10.0f * float(i - 40));
    }
    EXPECT_FLOAT_EQ(translationX(*bar->getLight()), -400.0f);
}

TEST_F(ValueControlTest, RebuildingKeepsOneHitCopyPerPosition)
{
    CRefPtr<JScrollBar> bar = vol();
    JButton& base = *bar->getBaseButton();
    ASSERT_EQ(hitPaths(base).size(), 11u);
    // This copy of the list holds references that keep the old clones alive after the bar has
    // dropped them; before[0] is read again further down.
    const std::vector<CRefPtr<JButton>> before = bar->getPositionButtons();
    // Two rounds, because copies left behind by a rebuild would add up. The second call passes the
    // same step and still has to clear the list at once.
    for (int round = 0; round < 2; ++round) {
        bar->setBarStep(12, 0); // marks the bar changed
        EXPECT_TRUE(bar->getPositionButtons().empty());
        EXPECT_EQ(hitPaths(base).size(), 1u);
        input.frame();
        EXPECT_EQ(hitPaths(base).size(), 11u);
    }
    EXPECT_EQ(before[0]->getParent(), nullptr); // old clones are detached
    // The new copies stand at the new step and take the clicks.
    int changes = 0;
    bar->OnChanged.subscribe([&] { ++changes; });
    // Two steps of 12 px to the right of the base button is x 429, which is position 5 + 2 = 7.
    at(405.0f + 12.0f * 2, barY);
    input.press().frame();
    input.release().frame();
    EXPECT_EQ(bar->getValue()->getValue(), 7);
    EXPECT_EQ(changes, 1);
}

TEST_F(ValueControlTest, PrevNextLineStepsThroughItsEntries)
{
    loadWidgets();
    CRefPtr<JPrevNextLine> diff = widget<JPrevNextLine>("diff");
    // The checks below dereference all three parts, so the test stops here if one is missing.
    ASSERT_TRUE(diff->previousButton && diff->nextButton && diff->textSheet);
    int changes = 0;
    diff->OnChanged.subscribe([&] { ++changes; });

    // Empty: hidden, index -1.
    input.frame();
    EXPECT_EQ(diff->index, -1);
    EXPECT_FALSE(diff->textSheet->isVisible());
    EXPECT_FALSE(diff->previousButton->isEnabled());
    EXPECT_FALSE(diff->nextButton->isEnabled());
    EXPECT_EQ(changes, 1); // 0 -> -1

    diff->entries = {"Easy", "Normal", "Hard"};
    // After the empty phase the index stands at -1, so the test picks the first entry itself.
    diff->index = 0;
    input.frame();
    EXPECT_TRUE(diff->textSheet->isVisible());
    EXPECT_EQ(shownText(*diff->textSheet), "Easy");

    diff->index = 2;
    input.frame();
    EXPECT_EQ(shownText(*diff->textSheet), "Hard");
    EXPECT_FALSE(diff->nextButton->isEnabled());
    EXPECT_TRUE(diff->previousButton->isEnabled());
    // Starts the count afresh, so that it covers the clicks alone and not the indexes set from
    // code above.
    changes = 0;
    // x 370 hits the previous button and x 530 the next one. The index goes from 2 to 1, and the
    // text and buttons are up to date once the click helper returns.
    clickAt(370, 80);
    EXPECT_EQ(diff->index, 1);
    EXPECT_TRUE(diff->changedByUser);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(shownText(*diff->textSheet), "Normal");
    EXPECT_TRUE(diff->nextButton->isEnabled());
    clickAt(530, 80);
    // The click before took the index from 1 to 2, the last entry, so this one meets a disabled
    // button and the count stays at 2.
    clickAt(530, 80); // disabled at the end
    EXPECT_EQ(diff->index, 2);
    EXPECT_EQ(changes, 2);

    // Unmanaged buttons stay enabled; the clamp still holds.
    diff->manageButtons = false;
    clickAt(530, 80);
    EXPECT_EQ(diff->index, 2);
    EXPECT_EQ(changes, 2);
}

} // namespace
} // namespace widgettest
