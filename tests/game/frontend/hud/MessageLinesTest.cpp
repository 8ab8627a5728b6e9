// Message lines: segments, words and wrapping, and the manager over the
// HUD fixture image ("x" is 8 x 12, the area 100 wide).
#include "engine/core/values/AlphaController.h"
#include "engine/ui/image/PSDPath.h"
#include "game/frontend/hud/HudFixture.h"
#include "game/frontend/hud/MessageManager.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Brak::CRefPtr;
using Strings = std::vector<std::string>;

// A carriage return directly followed by a line feed is one break, while the reverse order is two:
// in "a\n\rb" the line feed ends "a" and the return ends an empty segment. A break at the very end
// adds no empty segment, and empty text gives no segments at all.
TEST(MessageText, SegmentsEndAtOneReturnThenOneLineFeed)
{
    struct Case {
        const char* text;
        Strings segments;
    };
    const Case cases[] = {
        {"a\r\nb", {"a", "b"}},
        {"a\rb", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"abc\n", {"abc"}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"\nb", {"", "b"}},
        {"", {}},
        {"plain", {"plain"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitSegments(c.text), c.segments) << c.text;
}

// Blanks are not merged: in "one  two" the first blank ends "one" and the second ends an empty
// word. A blank at the end adds no further word. Empty words keep the original spacing when the
// words are joined again.
TEST(MessageText, WordsEndAtEachBlank)
{
    struct Case {
        const char* text;
        Strings words;
    };
    const Case cases[] = {
        {"one two", {"one", "two"}},
        {"one  two", {"one", "", "two"}},
        {" one", {"", "one"}},
        {"one ", {"one"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        // The leftover entry shows that splitWords() empties its output before filling it.
        Strings words{"stale"};
        splitWords(c.text, words);
        EXPECT_EQ(words, c.words) << '"' << c.text << '"';
    }
}

// With characters 8 wide and an area of 100, twelve characters (96) fit and thirteen (104) do not.
// "aaaa bbbb" takes 72, but adding " cccc" makes 112, so the third word starts a new line. A
// single word that is too wide stays whole on its own line, and an empty segment still gives one
// empty line.
TEST(MessageText, SegmentsWiderThanTheAreaWrapAtWords)
{
    struct Case {
        const char* text;
        Strings lines;
    };
    const Case cases[] = {
        {"aaaa bbbb cccc dd", {"aaaa bbbb", "cccc dd"}},
        {"aaaaaaaaaaaaaaaaaaaa", {"aaaaaaaaaaaaaaaaaaaa"}}, // one word never breaks
        {"aaaaaaaaaaaa", {"aaaaaaaaaaaa"}}, // 96 fits
        {"aaaaaaaaaaaa b", {"aaaaaaaaaaaa", "b"}},
        {"a aaaaaaaaaaaaaaaaaaa b", {"a", "aaaaaaaaaaaaaaaaaaa", "b"}},
        {"", {""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wrapSegment(c.text, 8, 100), c.lines) << c.text;
}

// Each test gets its own scene and manager. The fade path is shared by the managers through static
// state, so it is dropped both before and after a test; otherwise a key moved by one test would
// show in the next.
class MessageLinesTest : public hudtest::HudTest {
protected:
    void SetUp() override
    {
        HudTest::SetUp();
        JMessageManager::dropSharedFadePath();
        scene = hudScene();
        manager = new JMessageManager(*scene);
    }
    void TearDown() override
    {
        // The manager is unpublished before it is released, so the free message functions no
        // longer reach it.
        setMessageManager(nullptr);
        manager = nullptr;
        scene = nullptr;
        JMessageManager::dropSharedFadePath();
        HudTest::TearDown();
    }
    // Slot index of row r among the slots placed (by their text's y).
    int rowOf(int slot) const
    {
        const auto& line = manager->getLine(slot);
        const float y = line.text->getTransformSlot().getValueOr(Brak::CMatrix::identity())._42;
        // Rows are 12 apart, the height of a character, so a text 24 below the origin is in row 2.
        // Rounding takes up small float errors.
        return int(std::lround((y - manager->getTextOrigin().y) / 12.0f));
    }
    std::string textAtRow(int row) const
    {
        for (int s = 0; s < 4; ++s)
            if (rowOf(s) == row)
                return manager->getLine(s).text->getText();
        // A missing row gives a text of its own, so it cannot be mistaken for a slot whose text is
        // empty.
        return "<none>";
    }
    DWORD colourOf(int slot, bool shadow = false) const
    {
        const auto& line = manager->getLine(slot);
        // The odd default makes a colour that was never set fail the comparisons instead of
        // passing as transparent or black.
        return (shadow ? line.shadow : line.text)->getColourSlot().getValueOr(0x12345678u);
    }
    CRefPtr<Brak::JScene> scene;
    CRefPtr<JMessageManager> manager;
};

// The layers "Qwerty" and "Qwerty_shadow" serve only as templates: the manager takes their
// position, hides them and shows its own four slots instead.
TEST_F(MessageLinesTest, BuildsFourHiddenSlotsUnderTheTemplate)
{
    EXPECT_EQ(manager->getMaxWidth(), 100);
    EXPECT_NEAR(manager->getAreaWidth(), 100.0f, 1e-3);
    EXPECT_NEAR(manager->getAreaHeight(), 40.0f, 1e-3);
    EXPECT_EQ(manager->getCharSize().cx, 8);
    EXPECT_EQ(manager->getCharSize().cy, 12);
    EXPECT_EQ(manager->getHead(), 0);
    CRefPtr<Brak::JText2D> templateText = getText2D(*scene, "Qwerty");
    CRefPtr<Brak::JText2D> templateShadow = getText2D(*scene, "Qwerty_shadow");
    EXPECT_FALSE(templateText->isVisible());
    EXPECT_FALSE(templateShadow->isVisible());
    const Brak::CMatrix m = templateText->getTransformSlot().getValueOr(Brak::CMatrix::identity());
    EXPECT_EQ(manager->getTextOrigin().x, m._41);
    EXPECT_EQ(manager->getTextOrigin().y, m._42);
    EXPECT_EQ(manager->getShadowOrigin().x, m._41 + 1.0f);

    // Shadow before text, slot by slot; all start transparent.
    ASSERT_EQ(manager->getChildCount(), 8u);
    for (int s = 0; s < 4; ++s) {
        const auto& line = manager->getLine(s);
        EXPECT_EQ(manager->getChild(std::size_t(2 * s)), line.shadow.get());
        EXPECT_EQ(manager->getChild(std::size_t(2 * s + 1)), line.text.get());
        EXPECT_TRUE(line.text->isVisible());
        EXPECT_EQ(line.text->getText(), "");
        EXPECT_EQ(line.path.get(), JMessageManager::getSharedFadePath());
    }
    // Slot colours are worked out from the fades here, so this has to run before they are read.
    manager->updateColours();
    EXPECT_EQ(colourOf(0) >> 24, 0u);
    EXPECT_EQ(colourOf(3, true), 0u);

    // The fade path is made once for every manager.
    CRefPtr<JMessageManager> second(new JMessageManager(*hudScene()));
    EXPECT_EQ(second->getLine(0).path.get(), manager->getLine(0).path.get());
}

// The manager's constructor passes on the scene's lookup errors unchanged, so each message names
// the layer that is missing or has the wrong type.
TEST_F(MessageLinesTest, MissingOrMistypedLayersAreTheLookupErrors)
{
    struct Case {
        const char* from;
        const char* to;
        const char* message;
    };
    const Case cases[] = {
        {"text Qwerty\n", "text Other\n", "No such object - \"Qwerty\""},
        {"text Qwerty_shadow\n", "text Other\n", "No such object - \"Qwerty_shadow\""},
        {"path text_back\n", "path other_back\n", "No such object - \"text_back\""},
        {"layer box\n", "layer text_back\n", "Can't cast object \"text_back\" to \"Brak::JPSDPath\""},
    };
    for (const Case& c : cases) {
        std::string description = hudtest::kHudImage;
        description.replace(description.find(c.from), std::string(c.from).size(), c.to);
        // For the type error the real path is renamed as well, so that the picture layer is the
        // only "text_back" left to find. The 15 is the length of "path text_back" with its line
        // feed.
        if (std::string(c.to) == "layer text_back\n")
            description.replace(description.find("path text_back\n"), 15, "path other_back\n");
        CRefPtr<Brak::JScene> broken = hudScene(description);
        try {
            CRefPtr<JMessageManager> m(new JMessageManager(*broken));
            ADD_FAILURE() << c.message;
        } catch (const Brak::JScene::exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// The slots form a ring, and the head moves from 0 to 1 for one line. The row of a slot is (head -
// slot) modulo 4: slot 1 is in row 0, slot 0 in row 1, slot 3 in row 2 and slot 2 in row 3.
TEST_F(MessageLinesTest, AMessageOnEmptySlotsTakesRowZero)
{
    manager->showMessage("hello", 0xFF00FF00u);
    EXPECT_EQ(manager->getHead(), 1);
    EXPECT_EQ(textAtRow(0), "hello");
    EXPECT_EQ(rowOf(0), 1);
    EXPECT_EQ(rowOf(3), 2);
    EXPECT_EQ(rowOf(2), 3);
    const auto& line = manager->getLine(1);
    // One line lives 4000 ms. The key at 0.75 is 1 - 1000/4000, which is where the fade begins.
    EXPECT_EQ(line.timer->getIncreasingAlphaDuration(), 4000);
    EXPECT_EQ(line.timer->getTime(), 0);
    EXPECT_EQ(manager->getLine(0).timer->getTime(), 4000) << "no timer advanced";
    EXPECT_FLOAT_EQ(JMessageManager::getSharedFadePath()->getKeys()[1].time, 0.75f);

    manager->updateColours();
    EXPECT_EQ(colourOf(1), 0xFF00FF00u);
    EXPECT_EQ(colourOf(1, true), 0xFF000000u);
    // An unused slot keeps its white colour and has alpha 0.
    EXPECT_EQ(colourOf(0), 0x00FFFFFFu);
    EXPECT_EQ(colourOf(0, true), 0u);
}

// A message lives 4000 ms for each of its lines plus what the newest message has left. Here 2500
// of 4000 ms have passed, so two lines get 2 x 4000 + 1500 = 9500 ms. The fade key moves to 1 -
// 1000/9500, about 0.895.
TEST_F(MessageLinesTest, ANewMessageLivesForItsLinesAndTheRestOfTheNewest)
{
    manager->showMessage("first", 0xFFFFFFFFu);
    manager->update();
    advance(2500); // 1500 ms left
    manager->update();
    manager->showMessage("aaaa bbbb cccc dd", 0xFFFF0000u);
    EXPECT_EQ(textAtRow(0), "aaaa bbbb");
    EXPECT_EQ(textAtRow(1), "cccc dd");
    EXPECT_EQ(textAtRow(2), "first");
    EXPECT_EQ(manager->getHead(), 3);
    for (int slot : {2, 3}) {
        EXPECT_EQ(manager->getLine(slot).timer->getIncreasingAlphaDuration(), 9500);
        EXPECT_EQ(manager->getLine(slot).timer->getTime(), 0);
    }
    EXPECT_FLOAT_EQ(JMessageManager::getSharedFadePath()->getKeys()[1].time, 1.0f - 1000.0f / 9500.0f);
    EXPECT_EQ(manager->getLine(1).timer->getTime(), 2500) << "the slot taken was free: nothing advanced";

    // Four more lines: the taken slot still runs, so every old line moves
    // on by 4 x 4000 ms.
    manager->showMessage("1\n2\n3\n4\n5", 0xFFFFFFFFu);
    // Five segments meet four slots, so the first one is dropped and "2" takes row 0. Only the
    // four lines shown count for the duration: 16000 + 9500 = 25500 ms.
    EXPECT_EQ(textAtRow(0), "2");
    EXPECT_EQ(textAtRow(3), "5");
    EXPECT_EQ(manager->getLine(3).timer->getIncreasingAlphaDuration(), 4 * 4000 + 9500);
}

// A fade changes the alpha alone: after 4000 ms the text keeps its 336699 with alpha 0.
TEST_F(MessageLinesTest, ColoursFollowTheFadeAndShadowsStayBlack)
{
    manager->showMessage("fade", 0xFF336699u);
    manager->update();
    EXPECT_EQ(colourOf(1), 0xFF336699u);
    advance(4000);
    manager->update();
    EXPECT_EQ(colourOf(1), 0x00336699u);
    EXPECT_EQ(colourOf(1, true), 0u);

    // Between the keys: alpha round(fade x 255).
    manager->showMessage("again", 0xFFFFFFFFu);
    manager->update();
    advance(3600);
    manager->update();
    // The timer's share of its duration is eased by a sine before it meets the keys. At 3600 of
    // 4000 ms the share 0.9 becomes about 0.976; from the key at 0.75 down to the end this leaves
    // a fade of about 0.098, so alpha is about 25.
    const float v = float((std::sin((3600.0 / 4000.0 - 0.5) * 3.14159265358979) + 1) * 0.5);
    const float fade = 1.0f - (v - 0.75f) / 0.25f;
    const DWORD a = DWORD(std::lround(double(fade) * 255.0));
    EXPECT_NEAR(double(colourOf(2) >> 24), double(a), 1.0);
    // The shadow has the text's alpha over black.
    EXPECT_EQ(colourOf(2, true), colourOf(2) & 0xFF000000u);
}

// The free functions act on the published manager, so it is published first.
TEST_F(MessageLinesTest, SkipHidesEverythingAndFreezingHolds)
{
    setMessageManager(manager.get());
    showMessage("one", 0xFFFFFFFFu);
    manager->update();
    setMessageFadesRunning(false);
    advance(3000);
    manager->update();
    EXPECT_EQ(colourOf(1) >> 24, 255u) << "frozen";
    EXPECT_EQ(manager->getLine(1).timer->getTime(), 0);

    // A frozen fade sees a new key of the shared path.
    showMessage("two", 0xFFFFFFFFu);
    manager->update();
    setMessageFadesRunning(true);
    // The colours are read right after this with no update() in between, so the skip itself must
    // bring them to transparent.
    skipMessageFades();
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(colourOf(s) >> 24, 0u) << s;
    EXPECT_FALSE(manager->getLine(2).timer->getTime() < manager->getLine(2).timer->getIncreasingAlphaDuration());
    showMessage("three", 0xFFFFFFFFu);
    // The skipped message has 0 ms left, so the new one gets 1 x 4000 + 0.
    EXPECT_EQ(manager->getLine(3).timer->getIncreasingAlphaDuration(), 4000) << "nothing remained";

    setMessageManager(nullptr);
    showMessage("nobody", 0xFFFFFFFFu); // does nothing
    skipMessageFades();
    setMessageFadesRunning(false);
}

// The shared path's key moves with each message, and lines already on screen must follow it even
// while their timers stand still. At 3400 ms, alpha is about 56 with the key at 0.75. The new key,
// about 0.884, starts the fade later, so the same moment gives about 120.
TEST_F(MessageLinesTest, AKeyChangeReachesAFrozenFade)
{
    manager->showMessage("old", 0xFFFFFFFFu);
    manager->setFadesRunning(false);
    // The time is set by hand because a frozen timer does not advance.
    manager->getLine(1).timer->setTime(3400);
    manager->update();
    // Eased 0.85 is 0.9455..: past the key 0.75 already fading.
    const DWORD before = colourOf(1) >> 24;
    EXPECT_LT(before, 255u);
    // A two-line message moves the key to 1 - 1000/(8000 + 600).
    manager->showLines({"a", "b"}, 0xFFFFFFFFu);
    EXPECT_EQ(manager->getLine(1).timer->getTime(), 3400) << "its timer is left alone";
    manager->update();
    EXPECT_NE(colourOf(1) >> 24, before);
}

} // namespace
