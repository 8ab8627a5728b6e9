/*
 * Checks text replacement and formatting on text sheets, and how sheets work with their images and
 * materials. Setting a text leaves the template image alone: a changed copy is made and becomes
 * both the sheet's text image and its shown image, so other sheets on the same template keep their
 * text. The formatter takes arguments by kind and leaves what it can't match as plain text. The
 * later tests follow the shown image through ensureValid and markChanged, the script property
 * "Image" and the choice between a shared and a private material.
 */
#include "UiFixture.h"

#include "core/script/ScriptCall.h"
#include "engine/core/script/VariantCast.h"
#include "engine/ui/image/SheetText.h"
#include "platform/gdi/GlyphSource.h"

using Brak::CRefPtr;
using Brak::JPictureSheetImage;
using Brak::JTextSheet;
using Brak::JTextSheetImage;

namespace {

// Installs fixed glyph metrics around each test, so that making a sheet or image valid does not
// depend on an installed font.
class SheetText : public uitest::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        Brak::gdi::CFixedGlyphs glyphs;
        Brak::gditest::useFixedGlyphs(&glyphs);
    }
    void TearDown() override
    {
        // The glyph source is shared state, so it is put back before the base fixture is taken
        // down; otherwise later tests would go on measuring with fixed glyphs.
        Brak::gditest::useFixedGlyphs(nullptr);
        UiTest::TearDown();
    }
    // Apart from the text, the values are picked to differ from a plain image's, such as a colour
    // other than white, so a copy that lost its styling would show.
    static CRefPtr<JTextSheetImage> templateImage(const std::string& text)
    {
        CRefPtr<JTextSheetImage> image = new JTextSheetImage();
        image->faces = {{"DejaVu Sans", 700, true}};
        image->styles = {{0, 16, 0, 0, 0, 0, 0, 0}};
        image->alignments = {1};
        image->colour = 0xFF336699u;
        image->multiply = true;
        image->charset = 204;
        image->text = text;
        return image;
    }
};

TEST(FormatText, TypedConversionsAndEverythingElseAsText)
{
    struct Case {
        const char* format;
        std::string expected;
    };
    const std::string longText(5000, 'x');
    // An argument is used up only by a conversion that accepts its kind: %s refuses the 7, %n
    // takes nothing, and %d then gets it.
    EXPECT_EQ(Brak::formatText("%s%n%d", {7}), "%s%n7");
    EXPECT_EQ(Brak::formatText("%d %i %u %x %X %c", {-3, 4, 5u, 255, 255, 'A'}), "-3 4 5 ff FF A");
    EXPECT_EQ(Brak::formatText("[%5d|%-4d|%03d|%+d]", {42, 7, 5, 9}), "[   42|7   |005|+9]");
    EXPECT_EQ(Brak::formatText("%.2f %e %g", {3.14159, 1.0f, 0.5}), "3.14 1.000000e+00 0.5");
    // The precision limits a string's length, so "twothree" is cut to "two".
    EXPECT_EQ(Brak::formatText("%s and %.3s", {"one", std::string("twothree")}), "one and two");
    // The doubled percent sign gives one character and uses no argument, which leaves the 12 for
    // %ld.
    EXPECT_EQ(Brak::formatText("100%% %ld", {12L}), "100% 12");
    // Wrong kinds and missing arguments take nothing and stay as text.
    EXPECT_EQ(Brak::formatText("%f %d", {7}), "%f 7");
    // The 1 goes to the first %d; the second finds no argument left and stays in the text.
    EXPECT_EQ(Brak::formatText("%s %d %d", {"a", 1}), "a 1 %d");
    EXPECT_EQ(Brak::formatText("%p %n %*d %q", {1, 2}), "%p %n %*d %q");
    EXPECT_EQ(Brak::formatText("50%", {}), "50%");
    // Huge fields are not formatted; the result is cut at 4096 bytes.
    EXPECT_EQ(Brak::formatText("%99999d", {1}), "%99999d");
    // The cut applies to literal text and to inserted text alike: 5000 characters become 4096
    // either way.
    EXPECT_EQ(Brak::formatText(longText, {}).size(), 4096u);
    EXPECT_EQ(Brak::formatText("%s", {longText}).size(), 4096u);
}

TEST_F(SheetText, ChangingOneSheetLeavesASheetSharingTheTemplateAlone)
{
    CRefPtr<JTextSheetImage> shared = templateImage("Old");
    CRefPtr<JTextSheet> first = new JTextSheet(shared.get());
    CRefPtr<JTextSheet> second = new JTextSheet(shared.get());
    // Making both sheets valid lets them show the template, which is the state in which a change
    // to one could reach the other.
    first->ensureValid();
    second->ensureValid();
    EXPECT_EQ(second->getImage().get(), shared.get());

    Brak::setSheetText(first.get(), true, "New");
    EXPECT_EQ(shared->text, "Old");
    EXPECT_EQ(second->getImage().get(), shared.get());
    EXPECT_EQ(second->getTextImage(), shared.get());
    JTextSheetImage* copy = first->getTextImage();
    // The template is copied before the text is set. Writing into it directly would change the
    // second sheet as well.
    ASSERT_NE(copy, shared.get());
    EXPECT_EQ(first->getImage().get(), copy);
    EXPECT_EQ(copy->text, "New");
    // The styling carries over.
    EXPECT_EQ(copy->faces[0].weight, 700);
    EXPECT_TRUE(copy->faces[0].italic);
    EXPECT_EQ(copy->alignments, std::vector<int>{1});
    EXPECT_EQ(copy->colour, 0xFF336699u);
    EXPECT_TRUE(copy->multiply);
    EXPECT_EQ(copy->charset, 204);

    // The same text with the flag set changes nothing; without it a new
    // copy is made.
    Brak::setSheetText(first.get(), true, "New");
    EXPECT_EQ(first->getImage().get(), copy);
    Brak::setSheetText(first.get(), false, "New");
    EXPECT_NE(first->getImage().get(), copy);
    // A null sheet is accepted, and the call simply returns.
    Brak::setSheetText(nullptr, true, "ignored");
}

TEST_F(SheetText, OnlyIfChangedLooksAtTheShownImageOfExactlyTheTextClass)
{
    CRefPtr<JTextSheetImage> own = templateImage("Same");
    CRefPtr<JTextSheet> sheet = new JTextSheet(own.get());
    // Nothing shown yet: the text is set although it equals the template's.
    Brak::setSheetText(sheet.get(), true, "Same");
    // The comparison uses the shown image, and before ensureValid there is none, so the sheet's
    // own equal text does not stop the copy.
    EXPECT_NE(sheet->getTextImage(), own.get());

    // A picture shown instead: the text is set.
    CRefPtr<Brak::JPSDLayerImage> picture = new Brak::JPSDLayerImage();
    sheet->setImage(picture.get());
    // This text image already says "Same", yet it is replaced, because the image on show is a
    // picture and has no text to compare.
    JTextSheetImage* before = sheet->getTextImage();
    Brak::setSheetText(sheet.get(), true, "Same");
    EXPECT_NE(sheet->getTextImage(), before);
    EXPECT_EQ(sheet->getImage().get(), sheet->getTextImage());
}

TEST_F(SheetText, FormatUsesTheTemplateTextAsTheFormat)
{
    // The temporary gives up its reference at the end of this statement, so the sheet has to take
    // its own in the constructor.
    CRefPtr<JTextSheet> sheet = new JTextSheet(templateImage("%s%n%d").get());
    Brak::formatSheetText(sheet.get(), true, 7);
    EXPECT_EQ(sheet->getTextImage()->text, "%s%n7");
    Brak::formatSheetText(static_cast<JTextSheet*>(nullptr), true, 7);
}

TEST_F(SheetText, TextSheetAdoptsItsOwnImageAndReleasesItWhenInvalidated)
{
    CRefPtr<JTextSheetImage> own = templateImage("Hi");
    CRefPtr<JTextSheet> sheet = new JTextSheet(own.get());
    EXPECT_FALSE(sheet->getImage());
    sheet->ensureValid();
    EXPECT_EQ(sheet->getImage().get(), own.get());
    EXPECT_FALSE(sheet->isInvalid());
    // Invalidation lets go of the image the sheet adopted itself; the next ensureValid adopts the
    // same one again.
    sheet->markChanged();
    EXPECT_FALSE(sheet->getImage());
    sheet->ensureValid();
    EXPECT_EQ(sheet->getImage().get(), own.get());

    // Another image shown is kept through invalidation.
    CRefPtr<Brak::JPSDLayerImage> picture = new Brak::JPSDLayerImage();
    sheet->setImage(picture.get());
    sheet->ensureValid();
    // Only the sheet's own text image is dropped on invalidation. An image set from outside
    // survives it.
    sheet->markChanged();
    EXPECT_EQ(sheet->getImage().get(), picture.get());
}

TEST_F(SheetText, SheetBoundsImageMemberAndInvalidation)
{
    CRefPtr<Brak::JPSDLayerImage> image = new Brak::JPSDLayerImage();
    image->rect = {10, 20, 110, 70};
    CRefPtr<Brak::JPictureSheet> sheet = new Brak::JPictureSheet(image.get());
    Brak::CBoundingBox<float> box;
    // The bounds come from the image's rect, left and top as minimum and right and bottom as
    // maximum, flat at z = 0.
    sheet->getSheetBounds(box);
    EXPECT_FLOAT_EQ(box.min.x, 10);
    EXPECT_FLOAT_EQ(box.min.y, 20);
    EXPECT_FLOAT_EQ(box.max.x, 110);
    EXPECT_FLOAT_EQ(box.max.y, 70);
    EXPECT_FLOAT_EQ(box.max.z, 0);
    Brak::CBoundingBox<float> group;
    // A sheet adds nothing to a group's bounding box, so the box stays empty.
    sheet->getBoundingBox(group);
    EXPECT_TRUE(group.isEmpty());

    // The image's change marks a valid sheet changed.
    sheet->ensureValid();
    image->ensureValid();
    image->markChanged();
    EXPECT_TRUE(sheet->isInvalid());

    // setInvalid reaches material and image.
    sheet->setInvalid(false);
    // Clearing comes first and setting second, so both directions are seen to reach the image and
    // the material.
    EXPECT_FALSE(image->isInvalid());
    EXPECT_FALSE(sheet->getMaterial()->isInvalid());
    sheet->setInvalid(true);
    EXPECT_TRUE(image->isInvalid());
    EXPECT_TRUE(sheet->getMaterial()->isInvalid());

    // "Image": get gives the image; put takes an image and ignores any
    // other engine object.
    auto* dispatch = static_cast<IDispatch*>(sheet.get());
    const ScriptTest::Answer got = ScriptTest::get(dispatch, u"Image");
    ASSERT_EQ(got.hr, S_OK);
    // The script side receives a dispatch pointer, which is cast back to the image class before
    // the two are compared.
    EXPECT_EQ(Brak::dispatchCast<JPictureSheetImage>(got.result.pdispVal).get(), image.get());
    CRefPtr<Brak::JPSDLayerImage> other = new Brak::JPSDLayerImage();
    EXPECT_EQ(ScriptTest::put(dispatch, u"Image", _variant_t(static_cast<IDispatch*>(other.get()))), S_OK);
    EXPECT_EQ(sheet->getImage().get(), other.get());
    CRefPtr<Brak::JPictureSheet> notAnImage = new Brak::JPictureSheet(nullptr);
    // A sheet is an engine object but no image. The put still reports S_OK, so a script gets no
    // sign that the value was ignored.
    EXPECT_EQ(ScriptTest::put(dispatch, u"Image", _variant_t(static_cast<IDispatch*>(notAnImage.get()))), S_OK);
    EXPECT_EQ(sheet->getImage().get(), other.get());
}

TEST_F(SheetText, MultiplyImagesGetAPrivateMaterialWithTheMultiplyMode)
{
    CRefPtr<Brak::JPSDLayerImage> plain = new Brak::JPSDLayerImage();
    CRefPtr<Brak::JPSDLayerImage> multiply = new Brak::JPSDLayerImage();
    multiply->multiply = true;
    CRefPtr<Brak::JPictureSheet> a = new Brak::JPictureSheet(plain.get());
    CRefPtr<Brak::JSceneGraphObject> copy;
    // Cloning is what gives the two sheets one material, the starting point for the checks below.
    a->clone(copy, nullptr);
    CRefPtr<Brak::JPictureSheet> b(static_cast<Brak::JPictureSheet*>(copy.get()));
    Brak::JMaterial2* shared = a->getMaterial();
    ASSERT_EQ(b->getMaterial(), shared);

    b->setImage(multiply.get());
    a->ensureValid();
    b->ensureValid();
    EXPECT_EQ(a->getMaterial(), shared);
    // The shared material must keep mode 0 after b has become valid; writing b's mode into it
    // would make a multiply too.
    EXPECT_EQ(shared->getModeWord(Brak::JMaterial2::BlendMode), 0u);
    ASSERT_NE(b->getMaterial(), shared);
    EXPECT_EQ(b->getMaterial()->getModeWord(Brak::JMaterial2::BlendMode), 3u);
    // The private material differs in its mode but goes on using the same effect object.
    EXPECT_EQ(b->getMaterial()->getEffect(), shared->getEffect());

    // Back to a plain image: mode 0 again, in a private copy.
    b->setImage(plain.get());
    b->ensureValid();
    EXPECT_EQ(b->getMaterial()->getModeWord(Brak::JMaterial2::BlendMode), 0u);
}

} // namespace
