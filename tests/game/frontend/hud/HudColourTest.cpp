// Fades, flashes and opacity of HUD layers through their material's
// "color", and the product colour value.
#include "engine/core/values/AlphaController.h"
#include "engine/core/values/Interpolator.h"
#include "engine/ui/image/PictureSheet.h"
#include "game/frontend/hud/HudColour.h"
#include "game/frontend/hud/MulColor.h"
#include "game/frontend/hud/HudFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using Brak::CRefPtr;
using Brak::CVector4;

using ColourValue = Brak::JAbstractValue<CVector4<float>>;

// Each test drives one picture sheet: a helper from HudColour.h writes a colour source into the
// sheet's material, advance() moves the clock by milliseconds, and colour() reads what that source
// yields at that moment. Nothing is sampled in between, so the results depend on the elapsed time
// alone.
class HudColourTest : public hudtest::HudTest {
protected:
    void SetUp() override
    {
        HudTest::SetUp();
        sheet = new Brak::JPictureSheet(nullptr);
        // A fatal failure here makes gtest skip the test body, which matters because colour()
        // dereferences the material unchecked.
        ASSERT_TRUE(sheet->getMaterial());
    }
    // Evaluates the "color" entry anew on every call. A missing or empty entry gives -1 in all
    // four components, which matches none of the expected colours, so the test fails on a
    // comparison instead of a null pointer.
    CVector4<float> colour()
    {
        const auto& table = sheet->getMaterial()->getVectorParameters();
        const auto it = table.find("color");
        if (it == table.end() || !it->second.get())
            return CVector4<float>(-1, -1, -1, -1);
        return it->second.get()->getValue();
    }
    // The fixture's own reference keeps the sheet alive whichever group holds it; it is released
    // with the fixture, after TearDown has run.
    CRefPtr<Brak::JPictureSheet> sheet;
};

// Half a sine wave from 0 at v = 0 to 1 at v = 1, flat at both ends. For v = 0.25 it is
// (sin(-pi/4) + 1) / 2, about 0.146, so a 2000 ms fade out has alpha of about 0.854 at 500 ms.
float eased(float v) { return float((std::sin((v - 0.5) * std::numbers::pi) + 1) * 0.5); }

TEST_F(HudColourTest, FadeOutFollowsTheEasedCurveAndHidesAfterItsTime)
{
    // Hidden beforehand, so that the later visibility check proves the fade itself shows the
    // sheet.
    sheet->setVisible(false);
    CRefPtr<Brak::JAbstractValue<bool>> visible = fadeNode(*sheet, true, false, 2000);
    ASSERT_TRUE(visible);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(colour().w, 1.0f);
    EXPECT_TRUE(visible->getValue());
    struct Step {
        int ms;
        bool visible;
    };
    int now = 0;
    // The times count from the start of the fade. The pair 2000 and 2001 pins the limit: the
    // visibility value is still true at exactly the full duration and turns false one millisecond
    // later.
    for (const Step& s : {Step{500, true}, Step{1000, true}, Step{1999, true}, Step{2000, true}, Step{2001, false},
                          Step{2600, false}, Step{5000, false}}) {
        // advance() takes a step, not a moment, so the previous time is subtracted: 1999 after
        // 1000 moves the clock by 999.
        advance(std::uint32_t(s.ms - now));
        now = s.ms;
        const CVector4<float> c = colour();
        // Held at 1 after the end, because the sine would turn back: unclamped, 5000 ms gives v =
        // 2.5 and an eased value of 0.5 instead of 1.
        const float v = std::min(1.0f, float(s.ms) / 2000.0f);
        EXPECT_NEAR(c.w, 1.0f - eased(v), 1e-5) << s.ms;
        EXPECT_EQ(c.x, 1.0f);
        EXPECT_EQ(c.y, 1.0f);
        EXPECT_EQ(c.z, 1.0f);
        if (s.ms == 1000) {
            EXPECT_EQ(c.w, 0.5f) << "exactly half at half time";
        }
        EXPECT_EQ(visible->getValue(), s.visible) << s.ms;
    }
}

// The life flash of a panel not drawn yet: its fade counts from the call,
// so the first look at it, well after, finds it gone. Both ways round: a
// fade in and a blink, read first only after their time.
TEST_F(HudColourTest, AFadeUnreadUntilAfterItsTimeIsOver)
{
    CRefPtr<Brak::JAbstractValue<bool>> visible = fadeNode(*sheet, true, false, 2000);
    advance(2500);
    EXPECT_EQ(colour().w, 0.0f);
    EXPECT_FALSE(visible->getValue());

    // A fade in returns null, so there is no visibility value to keep; only the final alpha is
    // checked.
    fadeNode(*sheet, true, true, 1000);
    advance(1500);
    EXPECT_EQ(colour().w, 1.0f);

    visible = blinkNode(*sheet, CVector4<float>(1, 1, 1, 1), CVector4<float>(1, 0, 0, 1), 1, 3000);
    advance(3001);
    EXPECT_FALSE(visible->getValue());
    EXPECT_FLOAT_EQ(colour().y, 1.0f);
}

TEST_F(HudColourTest, FadeInReturnsNothingAndDisabledChangesNothing)
{
    sheet->setVisible(false);
    // With the enabling flag false the call leaves both the visibility and the material's colour
    // as they were.
    EXPECT_FALSE(fadeNode(*sheet, false, false, 2000));
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(sheet->getMaterial()->getVectorParameters().at("color").connected) << "the sheet's own white";
    EXPECT_EQ(colour().w, 1.0f);

    EXPECT_FALSE(fadeNode(*sheet, true, true, 1000));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(colour().w, 0.0f);
    advance(1000);
    EXPECT_EQ(colour().w, 1.0f);
}

TEST_F(HudColourTest, EachFadeReplacesThePreviousColourSource)
{
    fadeNode(*sheet, true, true, 1000);
    CRefPtr<ColourValue> first(sheet->getMaterial()->getVectorParameters().at("color").get());
    // One reference is the material's entry, the other is this local pointer.
    EXPECT_EQ(first->getRefCount(), 2);
    fadeNode(*sheet, true, false, 1000);
    // Comparing addresses is sound because the old source is still held here; once freed, its
    // address could be reused by the new one.
    EXPECT_NE(sheet->getMaterial()->getVectorParameters().at("color").get(), first.get());
    EXPECT_EQ(first->getRefCount(), 1) << "only this test holds the old source";
    // A zero-length fade takes 1 ms.
    fadeNode(*sheet, true, false, 0);
    // The clock has not moved since the call, so the fade is still at its start.
    EXPECT_EQ(colour().w, 1.0f);
    advance(1);
    EXPECT_EQ(colour().w, 0.0f);
}

// n flashes give 2n + 1 keys spaced 1 / (2n) apart, starting and ending on the base colour. Six
// flashes make 13 keys at steps of 1/12, with the flash colour at the odd indices.
TEST_F(HudColourTest, BlinkKeysAlternateBaseAndFlash)
{
    const CVector4<float> base(1, 1, 1, 1), flash(1, 0, 0, 1);
    const auto one = blinkKeys(base, flash, 1);
    ASSERT_EQ(one.size(), 3u);
    EXPECT_EQ(one[0].time, 0.0f);
    EXPECT_EQ(one[1].time, 0.5f);
    EXPECT_EQ(one[2].time, 1.0f);
    EXPECT_EQ(one[0].value.y, 1.0f);
    EXPECT_EQ(one[1].value.y, 0.0f);
    EXPECT_EQ(one[2].value.y, 1.0f);

    const auto six = blinkKeys(base, flash, 6);
    ASSERT_EQ(six.size(), 13u);
    for (std::size_t i = 1; i < six.size(); ++i) {
        EXPECT_FLOAT_EQ(six[i].time, float(i) / 12.0f) << i;
        EXPECT_EQ(six[i].value.y, i % 2 ? 0.0f : 1.0f) << i;
    }
}

// With one flash over 3000 ms the middle key falls at 1500 ms, where the easing also gives one
// half, so green is 0 there and back at 1 by the end. Visibility again includes the last
// millisecond.
TEST_F(HudColourTest, BlinkFlashesAndHoldsLinearly)
{
    CRefPtr<Brak::JAbstractValue<bool>> visible =
        blinkNode(*sheet, CVector4<float>(1, 1, 1, 1), CVector4<float>(1, 0, 0, 1), 1, 3000);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(colour().y, 1.0f);
    EXPECT_TRUE(visible->getValue());
    advance(1500); // eased half: the flash key
    EXPECT_FLOAT_EQ(colour().y, 0.0f);
    EXPECT_TRUE(visible->getValue());
    advance(1500);
    EXPECT_FLOAT_EQ(colour().y, 1.0f);
    EXPECT_TRUE(visible->getValue());
    advance(1);
    EXPECT_FALSE(visible->getValue());
}

TEST_F(HudColourTest, NodeAlphaIsAConstantColour)
{
    // A running fade is put in place first, so the final check shows it was disconnected: left
    // connected, it would have reached alpha 1 after the 1000 ms.
    fadeNode(*sheet, true, true, 1000);
    setNodeAlpha(*sheet, 0.25f);
    const auto& entry = sheet->getMaterial()->getVectorParameters().at("color");
    EXPECT_FALSE(entry.connected);
    const CVector4<float> c = colour();
    EXPECT_EQ(c.x, 1.0f);
    EXPECT_EQ(c.w, 0.25f);
    advance(1000);
    EXPECT_EQ(colour().w, 0.25f);
}

TEST_F(HudColourTest, ReparentSetsVisibilityLeavesTheOldParentAndAppends)
{
    CRefPtr<Brak::JGroup> from(new Brak::JGroup());
    CRefPtr<Brak::JGroup> to(new Brak::JGroup());
    CRefPtr<Brak::JNode> other(new Brak::JNode());
    from->addChild(sheet.get());
    from->attachChild(*sheet);
    // The target already has a child, so index 1 for the sheet proves it is appended, not inserted
    // in front.
    to->addChild(other.get());
    to->attachChild(*other);
    reparentNode(*sheet, *to, false);
    EXPECT_EQ(from->getChildCount(), 0u);
    ASSERT_EQ(to->getChildCount(), 2u);
    EXPECT_EQ(to->getChild(1), sheet.get());
    EXPECT_EQ(sheet->getParent(), to.get());
    EXPECT_FALSE(sheet->isVisible());
    // A node without parent is just added.
    CRefPtr<Brak::JNode> loose(new Brak::JNode());
    reparentNode(*loose, *from, true);
    EXPECT_EQ(from->getChild(0), loose.get());
    EXPECT_TRUE(loose->isVisible());
}

TEST(MulColor, IsTheProductAndFollowsItsInputs)
{
    CRefPtr<Brak::JValue<CVector4<float>>> a(new Brak::JValue<CVector4<float>>(CVector4<float>(0.5f, 1, 0.25f, 1)));
    CRefPtr<Brak::JValue<CVector4<float>>> b(new Brak::JValue<CVector4<float>>(CVector4<float>(1, 0.5f, 4, 0.5f)));
    CRefPtr<JMulColor> product(new JMulColor(a.get(), b.get()));
    EXPECT_TRUE(product->getCloneFirst());
    EXPECT_TRUE(product->getCloneSecond());
    // Component by component: 0.5 x 1, 1 x 0.5, 0.25 x 4 and 1 x 0.5.
    CVector4<float> v = product->getValue();
    EXPECT_EQ(v.x, 0.5f);
    EXPECT_EQ(v.y, 0.5f);
    EXPECT_EQ(v.z, 1.0f);
    EXPECT_EQ(v.w, 0.5f);
    // The product is computed on reading, so a changed input shows at once. It is not clamped
    // either: alpha becomes 1 x 2 = 2.
    b->setValue(CVector4<float>(2, 2, 2, 2));
    v = product->getValue();
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.w, 2.0f);
}

TEST(MulColor, ClonesShareThroughTheMapOrFreezeAnUnflaggedInput)
{
    // A computed input (asks to be duplicated) and a stored one.
    CRefPtr<Brak::JAlpha> timer(new Brak::JAlpha(1, 1000, 0));
    // Stopped, so that the interpolated colour stays at its first value, alpha 0, which the frozen
    // copy is compared with at the end.
    timer->setRunning(false);
    CRefPtr<ColourValue> fade(
        new Brak::JInterpolator<CVector4<float>>(timer.get(), CVector4<float>(1, 1, 1, 0), CVector4<float>(1, 1, 1, 1)));
    CRefPtr<Brak::JValue<CVector4<float>>> tint(new Brak::JValue<CVector4<float>>(CVector4<float>(1, 0, 0, 1)));
    CRefPtr<JMulColor> source(new JMulColor(fade.get(), tint.get()));

    Brak::CloneMap map;
    CRefPtr<Brak::JSceneGraphObject> c1, c2;
    source->clone(c1, &map);
    source->clone(c2, &map);
    auto* m1 = dynamic_cast<JMulColor*>(c1.get());
    auto* m2 = dynamic_cast<JMulColor*>(c2.get());
    ASSERT_TRUE(m1 && m2);
    EXPECT_EQ(m1, m2) << "one copy per map";

    // A second product over the same two inputs, cloned with the map already used, so the copy of
    // the fade recorded there must be found again.
    CRefPtr<JMulColor> other(new JMulColor(fade.get(), tint.get()));
    CRefPtr<Brak::JSceneGraphObject> c3;
    other->clone(c3, &map);
    auto* m3 = dynamic_cast<JMulColor*>(c3.get());
    ASSERT_TRUE(m3);
    EXPECT_EQ(m3->getFirst(), m1->getFirst()) << "two clones made with one map share one copy of an input";
    EXPECT_EQ(m3->getSecond(), tint.get()) << "a stored input is shared";

    // With the flag off, the clone neither shares nor duplicates the computed input but stores its
    // present value: (1, 1, 1, 0) times the tint (1, 0, 0, 1) gives red 1 and alpha 0.
    source->setCloneFirst(false);
    CRefPtr<Brak::JSceneGraphObject> c4;
    source->clone(c4, nullptr);
    auto* m4 = dynamic_cast<JMulColor*>(c4.get());
    ASSERT_TRUE(m4);
    EXPECT_FALSE(m4->getCloneFirst());
    EXPECT_NE(m4->getFirst(), fade.get());
    EXPECT_TRUE(dynamic_cast<Brak::JValue<CVector4<float>>*>(m4->getFirst())) << "a constant of the current value";
    EXPECT_EQ(m4->getValue().w, 0.0f);
    EXPECT_EQ(m4->getValue().x, 1.0f);
}

} // namespace
