// The HUD font table and the replacement of text sheets by 2D texts.
#include "engine/core/values/Value.h"
#include "engine/ui/image/TextSheet.h"
#include "game/frontend/hud/HudFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {

using Brak::CRefPtr;
using Brak::CVector3;
using Brak::JText2D;

using HudTextTest = hudtest::HudTest;

// Builds by hand the smallest sheet image that names a font, so the font choice is tested without
// reading a scene. The one style points at the one face, and no text or lines are filled in: the
// size and the face are what getHudFont is judged on here.
CRefPtr<Brak::JTextSheetImage> layerFont(const std::string& face, int weight, bool italic, float size)
{
    CRefPtr<Brak::JTextSheetImage> image(new Brak::JTextSheetImage());
    image->faces.push_back({face, weight, italic});
    Brak::JTextSheetImage::CStyle style;
    // An index into faces, so it refers to the entry pushed just above.
    style.face = 0;
    style.size = size;
    image->styles.push_back(style);
    return image;
}

// The slot's font: face and negated height.
std::string fontOf(const Brak::JTextSheetImage& image)
{
    // A refusal is turned into its message, so one expected string can hold either outcome.
    // Another exception type is not caught and fails the test.
    try {
        CRefPtr<HudFont> font = getHudFont(image);
        // Heights are stored negative, so a 20 high font holds -20 and is printed as 20.
        return font->getFaceName() + " " + std::to_string(-font->getHeight()) + " " + std::to_string(font->getWeight());
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

// Four fonts are accepted: Impact 15 and Tahoma 15 at weight 400, Tahoma 20 and 30 at weight 700.
// The face matches in any letter case, and the size is rounded before the lookup: 20.4 becomes 20,
// 14.6 becomes 15. Italics and other pairs of size and weight are refused, not replaced by the
// nearest font.
TEST_F(HudTextTest, LayerFontsChooseATableFontOrAreRefused)
{
    struct Case {
        const char* face;
        int weight;
        bool italic;
        float size;
        const char* expected;
    };
    // A refusal lists face, size, italic and bold, and an absent word still leaves its space,
    // hence the two blanks after "Tahoma 16". Weight 600 is refused without being called bold.
    const Case cases[] = {
        {"Impact", 400, false, 15, "Impact 15 400"},
        {"Tahoma", 400, false, 15, "Tahoma 15 400"},
        {"Tahoma", 700, false, 20, "Tahoma 20 700"},
        {"Tahoma", 700, false, 30, "Tahoma 30 700"},
        {"tAHOMA", 700, false, 20.4f, "Tahoma 20 700"},
        {"Tahoma", 700, false, 20.5f, "Tahoma 20 700"}, // half to even
        {"Tahoma", 700, false, 29.5f, "Tahoma 30 700"},
        {"IMPACT", 400, false, 14.6f, "Impact 15 400"},
        {"Tahoma", 400, false, 16, "Unsupported font: Tahoma 16  "},
        {"Tahoma", 700, false, 25, "Unsupported font: Tahoma 25  Bold"},
        {"Impact", 700, false, 15, "Unsupported font: Impact 15  Bold"},
        {"Tahoma", 400, true, 15, "Unsupported font: Tahoma 15 Italic "},
        {"Tahoma", 700, true, 30, "Unsupported font: Tahoma 30 Italic Bold"},
        {"Tahoma", 400, false, 20, "Unsupported font: Tahoma 20  "},
        {"Tahoma", 700, false, 15, "Unsupported font: Tahoma 15  Bold"},
        {"Arial", 400, false, 15, "Unsupported font: Arial 15  "},
        {"Impact", 600, false, 15, "Unsupported font: Impact 15  "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fontOf(*layerFont(c.face, c.weight, c.italic, c.size)), c.expected)
            << c.face << " " << c.weight << " " << c.size;
}

// The font table and the texts hold the same font object, counted by reference, so emptying the
// table leaves existing texts able to draw.
TEST_F(HudTextTest, TextsOfOneSlotShareOneFontAndKeepItAfterRelease)
{
    CRefPtr<HudFont> a = getHudFont(*layerFont("Tahoma", 700, false, 20));
    // Another letter case and 19.6, which rounds to 20, must still lead to the same slot.
    CRefPtr<HudFont> b = getHudFont(*layerFont("tahoma", 700, false, 19.6f));
    EXPECT_EQ(a.get(), b.get());

    CRefPtr<Brak::JScene> scene = hudScene();
    CRefPtr<JText2D> text = getText2D(*scene, "Qwerty");
    EXPECT_TRUE(text->getFontSlot().isConnected()) << "the font value is shared";
    EXPECT_EQ(text->getFontSlot().get(), a.get());

    releaseHudFonts();
    EXPECT_EQ(fontOf(*layerFont("Tahoma", 700, false, 20)), "Unsupported font: Tahoma 20  Bold");
    EXPECT_EQ(text->getFontSlot().get(), a.get()) << "texts keep their font values";
    // Fills the table again, so TearDown releases it in the state SetUp left it.
    createHudFonts();
}

// SetUp has already made the fonts, so they are released first. An empty table gives the same
// message as an unknown font, even for two fonts it would otherwise hold.
TEST_F(HudTextTest, BeforeTheFontsAreMadeEveryLayerIsRefused)
{
    releaseHudFonts();
    EXPECT_EQ(fontOf(*layerFont("Tahoma", 400, false, 15)), "Unsupported font: Tahoma 15  ");
    EXPECT_EQ(fontOf(*layerFont("Impact", 400, false, 15)), "Unsupported font: Impact 15  ");
    createHudFonts();
}

TEST_F(HudTextTest, ASheetBecomesOneTextInItsPlace)
{
    CRefPtr<Brak::JScene> scene = hudScene();
    // The sheet and its parent are fetched before the call, because afterwards the name leads to
    // the new text and the sheet has no parent.
    CRefPtr<Brak::JTextSheet> sheet = Brak::findTextSheet(*scene, "Qwerty");
    Brak::JGroup* parent = sheet->getParent();
    ASSERT_NE(parent, nullptr);
    const std::size_t children = parent->getChildCount();

    CRefPtr<JText2D> text = getText2D(*scene, "Qwerty");
    ASSERT_TRUE(text);
    EXPECT_EQ(getText2D(*scene, "Qwerty").get(), text.get()) << "a second call gives the same node";
    EXPECT_EQ(sheet->getParent(), nullptr) << "the sheet is detached";
    EXPECT_EQ(text->getParent(), parent);
    // One child leaves and one is appended, so the count stays and the text sits at index children
    // - 1, whatever place the sheet had.
    EXPECT_EQ(parent->getChildCount(), children);
    EXPECT_EQ(parent->getChild(children - 1), text.get()) << "appended to the sheet's parent";
    EXPECT_EQ(scene->namedNodes.at("Qwerty").get(), text.get());
    // The name map finds the node in another letter case too.
    EXPECT_EQ(Brak::castToText2D(scene->namedNodes.at("qwerty").get()).get(), text.get());
    EXPECT_FALSE(Brak::castToText2D(sheet.get()));
    EXPECT_FALSE(Brak::castToText2D(nullptr));

    // The layer's own words, "Qwerty", are not taken over; the text starts empty until setText is
    // called.
    EXPECT_EQ(text->getText(), "");
    EXPECT_EQ(text->getColourSlot().getValueOr(0), 0xFFFFFFFFu);
    // The fallback (1, 1, 1) differs from the expected zeros, so an unset position slot would fail
    // here.
    const CVector3<float> offset = text->getPositionSlot().getValueOr(CVector3<float>(1, 1, 1));
    EXPECT_EQ(offset.x, 0.0f);
    EXPECT_EQ(offset.y, 0.0f);
    EXPECT_EQ(offset.z, 0.0f);
}

// The three layers differ in the first number of their line entry: 0 gives the default format, 1
// gives format 1 and 65535 gives format 2.
TEST_F(HudTextTest, FormatComesFromTheFirstAlignment)
{
    CRefPtr<Brak::JScene> scene = hudScene();
    EXPECT_EQ(getText2D(*scene, "Qwerty")->getFormat(), JText2D::DefaultFormat); // left
    EXPECT_EQ(getText2D(*scene, "title")->getFormat(), 1u); // centred
    EXPECT_EQ(getText2D(*scene, "score")->getFormat(), 2u); // right
}

// Where the text's transform takes a point: first the half-pixel shift,
// then the scale, then the sheet's placement.
TEST_F(HudTextTest, TransformShiftsThenScalesThenPlaces)
{
    CRefPtr<Brak::JScene> scene = hudScene();
    // Read before getText2D replaces the sheet, as the name no longer finds a sheet afterwards.
    const Brak::CMatrix sheetPlacement =
        Brak::findTextSheet(*scene, "title")->getTransformSlot().getValueOr(Brak::CMatrix::identity());
    struct Case {
        const char* name;
        float scale;
    };
    // Sizes 30 and 15 are exactly those of table fonts, so no scaling remains.
    for (const Case& c : {Case{"title", 1.0f}, Case{"score", 1.0f}}) {
        CRefPtr<JText2D> text = getText2D(*scene, c.name);
        const Brak::CMatrix m = text->getTransformSlot().getValueOr(Brak::CMatrix::identity());
        EXPECT_FLOAT_EQ(m._11, c.scale) << c.name;
        EXPECT_FLOAT_EQ(m._22, c.scale) << c.name;
    }
    CRefPtr<JText2D> title = getText2D(*scene, "title");
    const Brak::CMatrix m = title->getTransformSlot().getValueOr(Brak::CMatrix::identity());
    // (10, 20) is shifted to (9.5, 20.5); at scale 1 the sheet's placement is all that is added,
    // so x ends at 9.5 + _41.
    D3DXVECTOR3 p(10, 20, 0);
    D3DXVECTOR4 out;
    D3DXVec3Transform(&out, &p, &m);
    D3DXVECTOR4 expected;
    const D3DXVECTOR3 shifted(10 - 0.5f, 20 + 0.5f, 0);
    D3DXVec3Transform(&expected, &shifted, &sheetPlacement);
    EXPECT_FLOAT_EQ(out.x, expected.x);
    EXPECT_FLOAT_EQ(out.y, expected.y);
    EXPECT_FLOAT_EQ(out.x, 10 - 0.5f + sheetPlacement._41);
}

// The font is picked by the rounded size, and the text's scale makes up the rest: 20.4 picks the
// 20 high font and scales it by 20.4 / 20 = 1.02.
TEST_F(HudTextTest, AFractionalSizeScalesByItsUnroundedRatio)
{
    std::string description = hudtest::kHudImage;
    // The 12 is the length of the searched string, which occurs in the "title" layer alone.
    description.replace(description.find("style 1 1 30"), 12, "style 1 1 20.4");
    CRefPtr<Brak::JScene> scene = hudScene(description);
    const Brak::CMatrix placement =
        Brak::findTextSheet(*scene, "title")->getTransformSlot().getValueOr(Brak::CMatrix::identity());
    CRefPtr<JText2D> title = getText2D(*scene, "title");
    EXPECT_EQ(-title->getFontSlot().get()->getHeight(), 20);
    const Brak::CMatrix m = title->getTransformSlot().getValueOr(Brak::CMatrix::identity());
    // (1, 1) -> ((1 - 0.5) * 1.02, (1 + 0.5) * 1.02) placed.
    D3DXVECTOR3 p(1, 1, 0);
    D3DXVECTOR4 out;
    D3DXVec3Transform(&out, &p, &m);
    EXPECT_NEAR(out.x, 0.5f * 1.02f + placement._41, 1e-4);
    EXPECT_NEAR(out.y, 1.5f * 1.02f + placement._42, 1e-4);
}

TEST_F(HudTextTest, NamesThatAreNoTextSheetAreRefusedUnchanged)
{
    CRefPtr<Brak::JScene> scene = hudScene();
    // Returns the message of whatever was thrown, or an empty string when the call succeeds, which
    // then differs from the expected message.
    const auto error = [&](const char* name) -> std::string {
        try {
            getText2D(*scene, name);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    };
    Brak::JNode* box = scene->namedNodes.at("box").get();
    // A wrong node type, an unknown name and a refused font give three different messages; the
    // last one puts the layer's name before the font table's own message.
    EXPECT_EQ(error("box"), "Can't cast object \"box\" to \"Brak::JTextSheet\"");
    EXPECT_EQ(scene->namedNodes.at("box").get(), box);
    EXPECT_EQ(error("missing"), "No such object - \"missing\"");
    EXPECT_EQ(error("odd"), "Text layer \"odd\": Unsupported font: Tahoma 16  ");
    EXPECT_TRUE(dynamic_cast<Brak::JTextSheet*>(scene->namedNodes.at("odd").get())) << "a refused font changes nothing";
}

// Setters on a clone leave the source's values alone; on a node with its
// own values they write in place.
TEST_F(HudTextTest, ClonesCopyOnWrite)
{
    CRefPtr<Brak::JScene> scene = hudScene();
    CRefPtr<JText2D> source = getText2D(*scene, "Qwerty");
    source->setText("source");
    source->setColour(0xFF112233u);
    source->setOffset(CVector3<float>(1, 2, 3));
    // The addresses of the value objects are kept, to tell writing into a value from replacing it.
    Brak::JAbstractValue<std::string>* text = source->getTextSlot().get();
    Brak::JAbstractValue<DWORD>* colour = source->getColourSlot().get();
    Brak::JAbstractValue<CVector3<float>>* offset = source->getPositionSlot().get();

    CRefPtr<Brak::JSceneGraphObject> copy;
    source->clone(copy, nullptr);
    CRefPtr<JText2D> clone(dynamic_cast<JText2D*>(copy.get()));
    ASSERT_TRUE(clone);
    // Cloning shares the font rather than copying it.
    EXPECT_EQ(clone->getFontSlot().get(), source->getFontSlot().get());
    clone->setText("clone");
    clone->setColour(0xFF445566u);
    clone->setOffset(CVector3<float>(4, 5, 6));
    EXPECT_EQ(source->getText(), "source");
    EXPECT_EQ(source->getColourSlot().getValueOr(0), 0xFF112233u);
    EXPECT_EQ(source->getPositionSlot().getValueOr(CVector3<float>()).x, 1.0f);
    EXPECT_EQ(clone->getText(), "clone");
    EXPECT_EQ(clone->getColourSlot().getValueOr(0), 0xFF445566u);
    EXPECT_EQ(clone->getPositionSlot().getValueOr(CVector3<float>()).z, 6.0f);

    // The source's own values were written in place all along.
    source->setText("again");
    source->setColour(0xFF000000u);
    source->setOffset(CVector3<float>(7, 8, 9));
    // Same addresses as before the clone: it was the clone that took new values when written to,
    // while the source kept its own.
    EXPECT_EQ(source->getTextSlot().get(), text);
    EXPECT_EQ(source->getColourSlot().get(), colour);
    EXPECT_EQ(source->getPositionSlot().get(), offset);
    EXPECT_EQ(clone->getText(), "clone");
}

} // namespace
