// Text nodes without a device: the text setters and clones.
#include "engine/core/values/Value.h"
#include "engine/ui/text/Text2D.h"

#include <gtest/gtest.h>

using Brak::CRefPtr;
using Brak::CVector3;
using Brak::JText2D;

namespace {

using FontValue = Brak::JValue<_com_ptr_t<ID3DXFont>>;

// Checks how a text node holds its font, text, position and colour in slots, each with either a
// value of the node's own or a connected one shared with others. Own values are written in place
// and copied by a clone, while connected ones stay shared, and invalidating the node can pass on
// to its font. Follower is a dependent that starts out valid; added to a value, it shows by losing
// that state that the value was changed.
struct Follower : CDependentObject {
    Follower() { setValid(true); }
};

// A new value on each call, so a font made invalid in one test does not reach another.
CRefPtr<FontValue> makeFont() { return new FontValue(std::string("Tahoma"), 12, 400, false); }

TEST(Text2DNode, ConstructionGivesOwnTextPositionAndColourAndSharesTheFont)
{
    auto font = makeFont();
    CRefPtr<JText2D> text = new JText2D(font.get(), "abc", 0xFF102030u);
    EXPECT_EQ(text->getText(), "abc");
    EXPECT_EQ(text->getFormat(), 0x40u);
    EXPECT_FALSE(text->getTextSlot().isConnected());
    EXPECT_FALSE(text->getPositionSlot().isConnected());
    EXPECT_FALSE(text->getColourSlot().isConnected());
    EXPECT_TRUE(text->getFontSlot().isConnected());
    EXPECT_EQ(text->getFontSlot().get(), font.get());
    EXPECT_EQ(text->getColourSlot().getValueOr(0), 0xFF102030u);
    // The fallback is (1, 1, 1), so zeros can only come from a value that is really in the slot.
    const CVector3<float> origin = text->getPositionSlot().getValueOr(CVector3<float>(1, 1, 1));
    EXPECT_EQ(origin.x, 0.0f);
    EXPECT_EQ(origin.y, 0.0f);
}

TEST(Text2DNode, SetTextfChangesTheTextOnlyWhenTheResultDiffers)
{
    auto font = makeFont();
    CRefPtr<JText2D> text = new JText2D(font.get(), "", 0xFFFFFFFFu);
    text->setTextf("%d:%02d", 3, 7);
    EXPECT_EQ(text->getText(), "3:07");

    Brak::JAbstractValue<std::string>* value = text->getTextSlot().get();
    Follower follower;
    // Added after the first text is set, so that only the later calls can mark it.
    follower.addTo(*value);
    text->setTextf("%d:%02d", 3, 7);
    EXPECT_TRUE(follower.isValid()) << "the same text leaves the value unmarked";
    text->setTextf("%d:%02d", 3, 8);
    EXPECT_FALSE(follower.isValid());
    EXPECT_EQ(text->getText(), "3:08");
    EXPECT_EQ(text->getTextSlot().get(), value) << "an own value is written in place";
    follower.removeFrom(*value);

    // Longer than any first guess at the buffer.
    const std::string longText(1000, 'x');
    // The result has 1001 characters and must arrive whole.
    text->setTextf("%s!", longText.c_str());
    EXPECT_EQ(text->getText(), longText + "!");
}

TEST(Text2DNode, CloneSharesConnectedValuesAndCopiesOwnOnes)
{
    auto font = makeFont();
    CRefPtr<Brak::JValue<DWORD>> colour = new Brak::JValue<DWORD>(0xFF00FF00u);
    CRefPtr<JText2D> source = new JText2D(font.get(), "text", 0);
    // Replaces the node's own colour with a shared value, so the clone has a connected colour and
    // font beside its own text and position.
    source->getColourSlot().connect(*source, colour.get());
    source->setOffset(CVector3<float>(4, 5, 0));
    source->setFormat(2);

    CRefPtr<Brak::JSceneGraphObject> copy;
    source->clone(copy, nullptr);
    auto* cloned = dynamic_cast<JText2D*>(copy.get());
    ASSERT_NE(cloned, nullptr);
    EXPECT_EQ(cloned->getFontSlot().get(), font.get());
    EXPECT_EQ(cloned->getColourSlot().get(), colour.get());
    EXPECT_TRUE(cloned->getColourSlot().isConnected());
    EXPECT_NE(cloned->getTextSlot().get(), source->getTextSlot().get());
    EXPECT_EQ(cloned->getText(), "text");
    EXPECT_FALSE(cloned->getTextSlot().isConnected());
    EXPECT_NE(cloned->getPositionSlot().get(), source->getPositionSlot().get());
    // The fallback is a default vector, so 4 shows that the offset was copied.
    EXPECT_EQ(cloned->getPositionSlot().getValueOr({}).x, 4.0f);
    EXPECT_EQ(cloned->getFormat(), 2u);

    // The copy's own text is its own.
    cloned->setText("other");
    EXPECT_EQ(source->getText(), "text");
}

TEST(Text2DNode, SetInvalidReachesTheFont)
{
    auto font = makeFont();
    CRefPtr<JText2D> text = new JText2D(font.get(), "", 0);
    // The false case comes first, while the font is still valid; after the true case it could show
    // nothing.
    text->setInvalid(false);
    EXPECT_FALSE(font->isInvalid());
    text->setInvalid(true);
    EXPECT_TRUE(font->isInvalid());
}

} // namespace
