// Scrolling text over a generated layered image with a two-line text sheet
// of line height 20, driven by engine frames.
#include "engine/core/scene/RenderCore.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/render/core/Frame.h"
#include "game/frontend/widgets/MovingText.h"
#include "tools/psdgen/Description.h"
#include "ui/image/UiFixture.h"

#include <gtest/gtest.h>

namespace {

using Brak::CRefPtr;

// Each test gets its own three-layer scene, set as the engine's scene root because Brak::frameMove
// takes only a time step and finds the scrolling text through that root.
class MovingTextTest : public uitest::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        psdgen::Document d = psdgen::parseDescription(R"(image 200 120
layer back
  rect 0 0 120 200
  fill 0 0 0
end
text scroll
  rect 40 10 80 150
  at 12 50
  face 1 "DejaVu Sans" "Regular"
  style 1 1 14 leading 20
  line 0 1 "OneTwo"
end
layer front
  rect 0 0 10 10
  fill 255 255 255
end
)",
                                                      "scroll.psdgen");
        // Two lines: a line end between "One" and "Two".
        auto& characters = d.layers[1].text->lines[0].characters;
        // Index 3 falls after "One", so the characters become "One", code 13, "Two". The second
        // line makes the text 40 high at leading 20, a height the cycle time below depends on.
        characters.insert(characters.begin() + 3, psdgen::Character{13, 1});
        scene = read(d);
        Brak::setSceneRoot(CRefPtr<Brak::JNode>(scene.get()));
    }
    void TearDown() override
    {
        // Both references to the scene, the engine's root and the fixture's own, are dropped
        // before the base fixture tears down.
        Brak::setSceneRoot(nullptr);
        scene = nullptr;
        UiTest::TearDown();
    }

    // Reads the vertical translation, or 0 from the identity matrix while the slot holds no value.
    // The sheet is looked up by name on each call, and the search must reach below the scene's
    // direct children, since a JMovingText becomes the sheet's parent.
    float y() const { return sheet()->getTransformSlot().getValueOr(Brak::CMatrix())._42; }
    Brak::JTextSheet* sheet() const { return Brak::findTextSheet(*scene, "scroll").get(); }
    // The scene's children by name, in order.
    std::vector<std::string> order() const
    {
        std::vector<std::string> names;
        for (const auto& child : scene->getChildren())
            names.push_back(dynamic_cast<JMovingText*>(child.get()) ? "moving" : child->getName());
        return names;
    }

    CRefPtr<Brak::JScene> scene;
};

TEST_F(MovingTextTest, TakesTheSheetsPlaceAndHoldsIt)
{
    const std::vector<std::string> before = order();
    ASSERT_EQ(before.size(), 3u);
    // This reference is taken before the move, so the checks below prove that the same sheet
    // object was reparented, not a copy.
    CRefPtr<Brak::JTextSheet> held = sheet();
    CRefPtr<JMovingText> text(new JMovingText(*scene, "scroll", 300, 40));
    ASSERT_EQ(scene->getChildCount(), 3u);
    EXPECT_EQ(scene->getChild(1), text.get());
    EXPECT_EQ(scene->getChild(0)->getName(), before[0]);
    EXPECT_EQ(scene->getChild(2)->getName(), before[2]);
    ASSERT_EQ(text->getChildCount(), 1u);
    EXPECT_EQ(text->getChild(0), held.get());
    EXPECT_EQ(held->getParent(), text.get());
    EXPECT_EQ(text->getSheet(), held.get());
    // The base is the sheet's placement in the image.
    EXPECT_EQ(text->getBaseMatrix()._41, 12.0f);
    EXPECT_EQ(text->getBaseMatrix()._42, 50.0f);
}

TEST_F(MovingTextTest, CyclesAndOffsetOverFrames)
{
    CRefPtr<JMovingText> text(new JMovingText(*scene, "scroll", 300, 40));
    EXPECT_EQ(text->getTextHeight(), 40);
    // The distance is the extra 300 plus the text height 40; 340 units at 40 units a second take
    // 8500 ms.
    EXPECT_EQ(text->getCycleTime(), 8500);

    // The first update places at time 0; its frame counts from the next.
    Brak::frameMove(100);
    EXPECT_EQ(y(), 50.0f);
    EXPECT_EQ(text->getElapsed(), 100);
    // This frame places the sheet at the 100 ms already elapsed, 4 units up from 50, and only then
    // adds its own 8900 ms.
    Brak::frameMove(8900);
    EXPECT_FLOAT_EQ(y(), 46.0f);
    EXPECT_EQ(text->getCycles(), 0);
    // A zero step shows the accumulated 9000 ms: one cycle of 8500, then 500 ms at 40 units a
    // second.
    Brak::frameMove(0);
    EXPECT_EQ(text->getCycles(), 1);
    EXPECT_FLOAT_EQ(y(), 30.0f); // 20 units into the second cycle

    // The sheet returns to its base at once, without waiting for a frame.
    text->reset();
    EXPECT_EQ(y(), 50.0f);
    EXPECT_EQ(text->getCycles(), 0);
    EXPECT_EQ(text->getElapsed(), 0);
    Brak::frameMove(0);
    EXPECT_EQ(y(), 50.0f);
}

TEST_F(MovingTextTest, RefusedWithoutLeavingATrace)
{
    struct CRow {
        const char* sheet;
        int extra, speed;
        std::string error;
    };
    // In the second row 40 units at 100000 a second last 0.4 ms, which comes to 0 in whole
    // milliseconds.
    for (const CRow& row : {CRow{"scroll", 300, 0, "Scrolling text \"scroll\": the speed is 0"},
                            CRow{"scroll", 0, 100000, "Scrolling text \"scroll\": a cycle of 0 ms"},
                            CRow{"nope", 300, 40, "No such object - \"nope\""},
                            CRow{"back", 300, 40, "Can't cast object \"back\" to \"Brak::JTextSheet\""}}) {
        try {
            CRefPtr<JMovingText> text(new JMovingText(*scene, row.sheet, row.extra, row.speed));
            ADD_FAILURE() << row.error;
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), row.error);
        }
        // The rows share one scene, so a refused constructor must leave the sheet as the scene's
        // direct child, or later rows would start from a changed tree.
        EXPECT_EQ(scene->getChildCount(), 3u);
        EXPECT_EQ(sheet()->getParent(), scene.get());
    }
}

} // namespace
