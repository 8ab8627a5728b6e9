/*
 * Checks how picture and text sheets, their images and their materials are copied, shared and
 * released. An image carries pixel data or styled text, a sheet refers to an image and a material,
 * and cloning a sheet shares both unless the image asks to be duplicated. Sheets move between
 * invalid and valid: ensureValid takes the material's texture semantic, markChanged gives it back.
 * The tests compare pointers to tell sharing from copying, so two objects with equal contents
 * would not satisfy them.
 */
#include "UiFixture.h"

#include "engine/core/values/FontCharset.h"

using Brak::CRefPtr;

namespace {

using Sheets = uitest::UiTest;

TEST_F(Sheets, LayerImageCopySharesTheViewAndCopiesTheTable)
{
    CRefPtr<Brak::JPSDLayerImage> image = new Brak::JPSDLayerImage();
    image->requestedFormat = 21;
    image->width = 30;
    image->height = 20;
    image->rect = {1, 2, 31, 22};
    image->data = new psdgen::JByteBlock({1, 2, 3}, "a.psd");
    image->channelCount = 2;
    image->channels[1] = {-1, 77};
    image->opacity = 9;
    image->multiply = true;
    CRefPtr<Brak::JSceneGraphObject> copy;
    image->clone(copy, nullptr);
    auto* clone = dynamic_cast<Brak::JPSDLayerImage*>(copy.get());
    ASSERT_TRUE(clone);
    // The block itself is shared, while the channel table and the other fields are copied.
    EXPECT_EQ(clone->data, image->data);
    EXPECT_EQ(clone->requestedFormat, 21);
    EXPECT_EQ(clone->width, 30);
    EXPECT_EQ(clone->height, 20);
    EXPECT_EQ(clone->rect.right, 31);
    EXPECT_EQ(clone->channelCount, 2);
    EXPECT_EQ(clone->channels[1].id, -1);
    EXPECT_EQ(clone->channels[1].length, 77u);
    EXPECT_EQ(clone->opacity, 9);
    EXPECT_TRUE(clone->multiply);

    // One clone map: one copy.
    Brak::CloneMap map;
    CRefPtr<Brak::JSceneGraphObject> a, b;
    // The map records which copy belongs to which source, so the second call returns the first
    // copy instead of making another.
    image->clone(a, &map);
    image->clone(b, &map);
    EXPECT_EQ(a, b);
}

TEST_F(Sheets, LayerImageUnmapsItsViewAfterEachDecode)
{
    // The test holds its own reference to the block so that it can read the unmap counter after
    // each decode.
    CRefPtr<psdgen::JByteBlock> view = new psdgen::JByteBlock({0, 0, 42}, "a.psd");
    CRefPtr<Brak::JPSDLayerImage> image = new Brak::JPSDLayerImage();
    image->width = 1;
    image->height = 1;
    image->data = view.get();
    image->channelCount = 1;
    // The length 3 spans the whole block, whose last byte, 42, is expected at pixel[2]. Alpha is
    // expected as 255 although no channel supplies it.
    image->channels[0] = {0, 3};
    std::uint8_t pixel[4] = {};
    image->decode(pixel, 4);
    EXPECT_EQ(pixel[2], 42);
    EXPECT_EQ(pixel[3], 255);
    EXPECT_EQ(view->unmaps, 1);
    // Decoding again after the unmap must work, so the view has to be reachable anew each time;
    // the counter going from 1 to 2 shows one release per decode.
    image->decode(pixel, 4);
    EXPECT_EQ(view->unmaps, 2);
}

TEST_F(Sheets, TextImageCopyTakesTheTextFields)
{
    // The image takes the charset in force when it is constructed. Setting it back to 0 before the
    // copy is made proves that the copy gets 238 from its source and not from the global value.
    Brak::setFontCharset(238);
    CRefPtr<Brak::JTextSheetImage> image = new Brak::JTextSheetImage();
    Brak::setFontCharset(0);
    EXPECT_EQ(image->charset, 238);
    EXPECT_EQ(image->colour, 0xFFFFFFFFu);
    image->faces = {{"DejaVu Sans", 700, true}};
    image->styles = {{0, 12, 1, 2, 3, 4, 1, 0}};
    image->text = "Hi\x0e\x01x";
    image->colour = 0x80112233u;
    image->multiply = true;
    image->alignments = {0, 2};
    image->width = 5;
    CRefPtr<Brak::JTextSheetImage> copy;
    Brak::cloneTextSheetImage(copy, *image, nullptr);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, image);
    EXPECT_EQ(copy->faces[0].name, "DejaVu Sans");
    EXPECT_EQ(copy->faces[0].weight, 700);
    // The base shift is the sixth value of the style above, hence 4.
    EXPECT_FLOAT_EQ(copy->styles[0].baseShift, 4);
    EXPECT_EQ(copy->text, image->text);
    EXPECT_EQ(copy->colour, 0x80112233u);
    EXPECT_TRUE(copy->multiply);
    EXPECT_EQ(copy->alignments, image->alignments);
    EXPECT_EQ(copy->charset, 238);
    EXPECT_EQ(copy->width, 5);
}

TEST_F(Sheets, SheetsShareImagesOnCloneAndKeepTheirValue)
{
    CRefPtr<Brak::JPSDLayerImage> image = new Brak::JPSDLayerImage();
    CRefPtr<Brak::JPictureSheet> sheet = new Brak::JPictureSheet(image.get());
    ASSERT_TRUE(sheet->getMaterial());
    EXPECT_TRUE(sheet->getMaterial()->getEffect());
    CRefPtr<Brak::JSceneGraphObject> copy;
    sheet->clone(copy, nullptr);
    auto* clone = dynamic_cast<Brak::JPictureSheet*>(copy.get());
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->getImage(), CRefPtr<Brak::JPictureSheetImage>(image.get()));

    // Duplicate-on-clone images are copied.
    image->setDuplicateOnClone(true);
    // Cloning into the same pointer releases the first clone, so the raw pointer has to be fetched
    // again before it is used.
    sheet->clone(copy, nullptr);
    clone = dynamic_cast<Brak::JPictureSheet*>(copy.get());
    EXPECT_NE(clone->getImage(), CRefPtr<Brak::JPictureSheetImage>(image.get()));

    CRefPtr<Brak::JTextSheetImage> text = new Brak::JTextSheetImage();
    CRefPtr<Brak::JTextSheet> textSheet = new Brak::JTextSheet(text.get());
    // A text sheet holds its text image apart from the shown image, which stays empty until the
    // sheet is made valid.
    EXPECT_FALSE(textSheet->getImage());
    EXPECT_EQ(textSheet->getTextImage(), text.get());
    EXPECT_EQ(textSheet->reservedValue, 223u);
    textSheet->reservedValue = 7;
    textSheet->clone(copy, nullptr);
    auto* textClone = dynamic_cast<Brak::JTextSheet*>(copy.get());
    ASSERT_TRUE(textClone);
    EXPECT_EQ(textClone->reservedValue, 7u);
    EXPECT_EQ(textClone->getTextImage(), text.get());
}

TEST_F(Sheets, SetImageInvalidatesAValidSheetFirst)
{
    CRefPtr<Brak::JPictureSheet> sheet = new Brak::JPictureSheet(nullptr);
    // The sheet has to be valid first, or the invalid state checked after setImage would prove
    // nothing. A null image does not prevent validity.
    sheet->ensureValid();
    ASSERT_FALSE(sheet->isInvalid());
    CRefPtr<Brak::JPSDLayerImage> image = new Brak::JPSDLayerImage();
    sheet->setImage(image.get());
    EXPECT_TRUE(sheet->isInvalid());
    EXPECT_EQ(sheet->getImage(), CRefPtr<Brak::JPictureSheetImage>(image.get()));
    sheet->setImage(nullptr);
    EXPECT_FALSE(sheet->getImage());
}

TEST_F(Sheets, ValidSheetsHoldTheTextureSemanticOfTheirMaterial)
{
    CRefPtr<Brak::JPSDLayerImage> image = new Brak::JPSDLayerImage();
    CRefPtr<Brak::JPictureSheet> sheet = new Brak::JPictureSheet(image.get());
    CRefPtr<Brak::JSceneGraphObject> copy;
    sheet->clone(copy, nullptr);
    auto* clone = dynamic_cast<Brak::JPictureSheet*>(copy.get());
    ASSERT_TRUE(clone);
    // Both sheets refer to this one material, because cloning the sheet did not copy it.
    Brak::JMaterial2* shared = sheet->getMaterial();
    EXPECT_FALSE(sheet->getTextureBinding());
    EXPECT_TRUE(shared->getExternalSemantics().empty());

    // Both sheets take the one "tex" semantic of the shared material.
    sheet->ensureValid();
    clone->ensureValid();
    ASSERT_TRUE(sheet->getTextureBinding());
    EXPECT_EQ(sheet->getTextureBinding(), clone->getTextureBinding());
    EXPECT_EQ(sheet->getTextureBinding()->getName(), "tex");
    EXPECT_EQ(sheet->getTextureBinding()->getMaterial(), shared);
    EXPECT_EQ(shared->getExternalSemantics().size(), 1u);

    // Invalidating releases it; the last release removes it from the material.
    sheet->markChanged();
    EXPECT_FALSE(sheet->getTextureBinding());
    // The clone still holds the semantic here, so it stays registered until the clone is
    // invalidated as well.
    EXPECT_EQ(shared->getExternalSemantics().size(), 1u);
    clone->markChanged();
    EXPECT_TRUE(shared->getExternalSemantics().empty());

    // A multiply image: the sheet takes it from its private material.
    image->multiply = true;
    // The sheet is invalid at this point, so ensureValid reads the changed flag and switches to a
    // private material. The shared one gains no semantic, and its list stays empty.
    sheet->ensureValid();
    ASSERT_TRUE(sheet->getTextureBinding());
    EXPECT_NE(sheet->getMaterial(), shared);
    EXPECT_EQ(sheet->getTextureBinding()->getMaterial(), sheet->getMaterial());
    EXPECT_TRUE(shared->getExternalSemantics().empty());
}

} // namespace
