// Text nodes and font values on a headless 320x240 device: placement and
// rounding, formats, blending after other work, the device lifecycle of a
// shared font, preloading, and creation failures.
#include "render_gl/core/RenderFixture.h"

#include "engine/core/values/Value.h"
#include "engine/ui/image/TextSheetImage.h"
#include "engine/ui/text/Text2D.h"
#include "engine/ui/text/TextMeasurer.h"
#include "platform/com/ComSupport.h"
#include "platform/d3dx9/D3DXFont.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

using Brak::CRefPtr;
using Brak::CVector3;
using Brak::JText2D;
using testsupport::colourNear;

namespace {

using FontValue = Brak::JValue<_com_ptr_t<ID3DXFont>>;

// A font value that counts its device notifications.
class CCountingFont : public FontValue {
public:
    // The arguments make a 16-pixel upright font of weight 400. The metrics test relies on them
    // when it expects tmWeight 400 and tmItalic 0.
    CCountingFont() : FontValue(std::string("DejaVu Sans"), 16, 400, false) {}
    void onCreateDevice() override
    {
        // The count goes up before the base class runs, so it counts notifications received,
        // whatever the base then does with the font. The other two overrides keep the same order.
        ++creates;
        FontValue::onCreateDevice();
    }
    void onLostDevice() override
    {
        ++losses;
        FontValue::onLostDevice();
    }
    void onResetDevice() override
    {
        ++resets;
        FontValue::onResetDevice();
    }
    int creates = 0, losses = 0, resets = 0;
};

// The box starts inside out, so the first lit pixel replaces all four edges through min and max.
// If no pixel is lit, x1 stays at -1, and that is what empty() tests. Edges are inclusive: x1 - x0
// is one less than the number of columns.
struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1; // inclusive
    bool empty() const { return x1 < 0; }
};

// Only _com_error is turned into its HRESULT. A call that returns normally gives S_OK, and an
// exception of another type passes through and fails the test.
HRESULT errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const _com_error& e) {
        return e.Error();
    }
    return S_OK;
}

class Text2D : public rendertest::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        startDevice();
        font = new CCountingFont();
        // Image pixels to clip space, y down.
        pixels = Brak::CMatrix{};
        // With row vectors the scale is on the diagonal and the shift in the fourth row. On the
        // 320x240 target, x = 10 becomes 10 * 2 / 320 - 1 = -0.9375, and y = 20 becomes 1 - 20 * 2
        // / 240 = 0.833.
        pixels._11 = 2.0f / float(kWidth);
        pixels._22 = -2.0f / float(kHeight);
        pixels._33 = 1.0f;
        pixels._41 = -1.0f;
        pixels._42 = 1.0f;
        pixels._44 = 1.0f;
    }
    void TearDown() override
    {
        // The failure switch is a free function's setting, not part of the fixture object, so it
        // is turned off here in case a failed ASSERT left a test before its own reset.
        Brak::d3dx9::setFontCreationFails(false);
        font = nullptr;
        RenderFixture::TearDown();
    }

    CRefPtr<JText2D> node(const std::string& text, float x, float y, DWORD format = JText2D::DefaultFormat)
    {
        // White text matters because lit() reads only the low colour byte. The node takes the font
        // the fixture holds at this moment, so a test that swaps the font must do so before it
        // makes the node.
        CRefPtr<JText2D> made = new JText2D(font.get(), text, 0xFFFFFFFFu);
        made->setTransform(pixels);
        made->setOffset(CVector3<float>(x, y, 0));
        made->setFormat(format);
        return made;
    }

    // Clears to black and draws the nodes in order with no camera and
    // identity view and projection.
    std::vector<std::uint32_t> draw(std::initializer_list<JText2D*> nodes, const std::function<void()>& before = {})
    {
        const D3DMATRIX identity = Brak::CMatrix::identity();
        device->SetTransform(D3DTS_VIEW, &identity);
        device->SetTransform(D3DTS_PROJECTION, &identity);
        Brak::forgetWorldTransform();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        EXPECT_EQ(Brak::beginScene(), D3D_OK);
        // The callback runs inside the scene, after the clear and before the first node, so device
        // states it sets are the ones the nodes meet.
        if (before)
            before();
        Brak::IRenderContext context;
        for (JText2D* n : nodes)
            n->render(false, context);
        Brak::endScene();
        return readBack();
    }

    // Looks at the blue byte alone, which is enough for white text on black. With the default
    // threshold of 0, even the faintest smoothed edge pixel widens the box.
    static Box lit(const std::vector<std::uint32_t>& image, int threshold = 0)
    {
        Box box;
        for (int y = 0; y < int(kHeight); ++y)
            for (int x = 0; x < int(kWidth); ++x)
                if (int(image[std::size_t(y) * kWidth + std::size_t(x)] & 0xFF) > threshold) {
                    box.x0 = std::min(box.x0, x);
                    box.y0 = std::min(box.y0, y);
                    box.x1 = std::max(box.x1, x);
                    box.y1 = std::max(box.y1, y);
                }
        return box;
    }

    CRefPtr<CCountingFont> font;
    Brak::CMatrix pixels;
};

// Rounding to even takes 10.5 to 10 and 11.5 to 12, while rounding half up would take 10.5 to 11.
// Whole images are compared, so a shift of part of a pixel would show in the edge greys.
TEST_F(Text2D, HalfUnitsRoundToEvenAndShiftByWholePixels)
{
    auto text = node("Hello", 10, 20);
    const auto at10 = draw({text.get()});
    text->setOffset(CVector3<float>(10.5f, 20.5f, 0));
    EXPECT_EQ(draw({text.get()}), at10) << "(10.5, 20.5) draws as (10, 20)";
    text->setOffset(CVector3<float>(12, 20, 0));
    const auto at12 = draw({text.get()});
    // Without this the equalities would also hold for text that ignores its offset.
    EXPECT_NE(at12, at10);
    text->setOffset(CVector3<float>(11.5f, 20.5f, 0));
    EXPECT_EQ(draw({text.get()}), at12) << "(11.5, 20.5) draws as (12, 20)";
    // Whole pixels: the same lit box moved by two columns.
    const Box a = lit(at10), b = lit(at12);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(b.x0, a.x0 + 2);
    EXPECT_EQ(b.x1, a.x1 + 2);
    EXPECT_EQ(b.y0, a.y0);
    EXPECT_EQ(b.y1, a.y1);
}

TEST_F(Text2D, PositionIsTheLeftEndOfTheBaseLine)
{
    auto text = node("H", 10, 20);
    const Box box = lit(draw({text.get()}));
    ASSERT_FALSE(box.empty());
    EXPECT_GE(box.y1, 19) << "lowest lit row";
    EXPECT_LE(box.y1, 20) << "nothing from row 21 down";
    EXPECT_GE(box.x0, 10) << "nothing left of column 10";
    EXPECT_LE(box.x0, 12);
    // An "H" at 16 pixels stands about 12 rows above its base line.
    EXPECT_GE(box.y1 - box.y0, 9);
    // The edges are inclusive, so a letter 12 rows high gives a difference of 11, inside the 9 to
    // 14 allowed.
    EXPECT_LE(box.y1 - box.y0, 14);
}

TEST_F(Text2D, CentreAndRightFormatsAlignOnTheOrigin)
{
    constexpr int x = 160;
    // draw() takes raw pointers. The temporary reference returned by node() lives until the end of
    // the full expression, so the node outlasts the drawing.
    const Box left = lit(draw({node("HHHH", x, 100, DT_LEFT).get()}));
    const Box centre = lit(draw({node("HHHH", x, 100, DT_CENTER).get()}));
    const Box right = lit(draw({node("HHHH", x, 100, DT_RIGHT).get()}));
    ASSERT_FALSE(left.empty());
    const int width = left.x1 - left.x0;
    EXPECT_GE(left.x0, x);
    EXPECT_LE(left.x0, x + 2);
    EXPECT_EQ(centre.x1 - centre.x0, width);
    EXPECT_EQ(right.x1 - right.x0, width);
    EXPECT_LE(right.x1, x - 1);
    EXPECT_GE(right.x1, x - 3);
    // Adding 1 turns the inclusive columns into the middle of the covered span: columns 150 to 169
    // give (150 + 169 + 1) / 2 = 160.
    EXPECT_NEAR((centre.x0 + centre.x1 + 1) / 2.0, x, 2.0);
    EXPECT_EQ(centre.y0, left.y0);
    EXPECT_EQ(right.y1, left.y1);
}

TEST_F(Text2D, BlendsTheSameAfterAPassThatLeftBlendingOffAndTheAlphaTestOn)
{
    auto text = node("Wavy", 30, 60);
    const auto first = draw({text.get()});
    // With these states left in force, the alpha test would drop pixels with alpha below 0x80 and
    // nothing would be blended. The image can equal the first only if the node sets the states it
    // needs itself.
    const auto after = draw({text.get()}, [&] {
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        device->SetRenderState(D3DRS_ALPHAREF, 0x80);
        device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    });
    EXPECT_EQ(after, first);
    // The glyph edges are blended: grey levels between black and white.
    int grey = 0;
    for (std::uint32_t p : first)
        grey += (p & 0xFF) > 0x10 && (p & 0xFF) < 0xF0 ? 1 : 0;
    EXPECT_GT(grey, 0);
}

TEST_F(Text2D, SharedFontFollowsLossResetAndANewDevice)
{
    auto a = node("Shared", 10, 40);
    auto b = node("Font", 10, 80);
    const auto before = draw({a.get(), b.get()});
    // Two nodes share one font value, so drawing both may create the device font only once.
    ASSERT_EQ(font->creates, 1);
    ID3DXFont* made = font->getValue();
    ASSERT_NE(made, nullptr);
    // Earlier notifications are taken as a baseline, so the checks below measure just the one loss
    // and reset.
    const int losses = font->losses, resets = font->resets;

    Brak::restoreDevice(false);
    Brak::restoreDevice(true);
    EXPECT_EQ(font->getValue().GetInterfacePtr(), made) << "the font survives a reset";
    EXPECT_EQ(font->losses, losses + 1);
    EXPECT_EQ(font->resets, resets + 1);
    EXPECT_EQ(font->creates, 1);
    EXPECT_EQ(draw({a.get(), b.get()}), before);

    Brak::setDevice(nullptr);
    EXPECT_FALSE(font->getValue());
    startDevice();
    // Checked before the draw: starting the device already remakes the font, and the last check
    // shows that drawing adds no second creation.
    EXPECT_EQ(font->creates, 2) << "one new font for the new device";
    EXPECT_EQ(draw({a.get(), b.get()}), before);
    EXPECT_EQ(font->creates, 2);
}

TEST_F(Text2D, AGlyphIsRasterisedOnceAndPreloadedTextNotAtAll)
{
    auto text = node("Once", 10, 40);
    draw({text.get()});
    const auto count = Brak::d3dx9::getGlyphRasterisations();
    draw({text.get()});
    // The same four letters in another order, so no new glyph is needed.
    text->setText("nOce");
    draw({text.get()});
    EXPECT_EQ(Brak::d3dx9::getGlyphRasterisations(), count);

    // A different face and size keep this font's glyphs apart from those the first half of the
    // test has rasterised.
    CRefPtr<FontValue> preloaded = new FontValue(std::string("DejaVu Serif"), 20, 400, false);
    preloaded->setPreloadText("abc");
    // Validating makes the font and rasterises the preload text, so it has to come before the
    // count is taken on the next line. Of "abcd", only "d" is then new, which gives the single
    // extra rasterisation at the end.
    preloaded->setInvalid(false);
    const auto made = Brak::d3dx9::getGlyphRasterisations();
    CRefPtr<JText2D> abc = new JText2D(preloaded.get(), "abc", 0xFFFFFFFFu);
    abc->setTransform(pixels);
    abc->setOffset(CVector3<float>(10, 40, 0));
    EXPECT_FALSE(lit(draw({abc.get()})).empty());
    EXPECT_EQ(Brak::d3dx9::getGlyphRasterisations(), made) << "preloaded glyphs";
    abc->setText("abcd");
    draw({abc.get()});
    EXPECT_EQ(Brak::d3dx9::getGlyphRasterisations(), made + 1);
}

TEST_F(Text2D, ClonedFontValueHasNoFontUntilValidatedWithADevice)
{
    font->setInvalid(false);
    ASSERT_TRUE(font->getValue());
    CRefPtr<Brak::JSceneGraphObject> copy;
    font->clone(copy, nullptr);
    auto* cloned = dynamic_cast<JText2D::FontValue*>(copy.get());
    ASSERT_NE(cloned, nullptr);
    EXPECT_FALSE(cloned->isValid());
    // Validation gives the clone a device font of its own. The pointers differ, but the equal
    // ascent shows that the description was copied.
    cloned->setInvalid(false);
    ASSERT_TRUE(cloned->getValue());
    EXPECT_NE(cloned->getValue().GetInterfacePtr(), font->getValue().GetInterfacePtr());
    EXPECT_EQ(cloned->getTextMetrics().tmAscent, font->getTextMetrics().tmAscent);
}

TEST_F(Text2D, LongFaceNamesAreCutAndAFontNotMadeDrawsNothing)
{
    const std::string face = "DejaVu Sans" + std::string(29, 'x'); // 40 characters
    CRefPtr<FontValue> longName = new FontValue(face, 16, 400, false);
    longName->setInvalid(false);
    ASSERT_TRUE(longName->getValue());
    D3DXFONT_DESCA desc{};
    ASSERT_EQ(longName->getValue()->GetDescA(&desc), D3D_OK);
    // A LOGFONT-style face name holds 32 characters including the terminating null, so 31 of the
    // 40 remain.
    EXPECT_EQ(std::string(desc.FaceName), face.substr(0, 31));

    // A font the device cannot make (no installed font draws it): its text
    // is not drawn, and loss, reset and a new device go as with a font.
    Brak::d3dx9::setFontCreationFails(true);
    // The failure switch is already on when this value is made, and the node below is created
    // afterwards so that it uses this font and not the one from SetUp.
    font = new CCountingFont();
    auto text = node("Hello", 10, 40);
    std::vector<std::uint32_t> drawn;
    ASSERT_EQ(errorOf([&] { drawn = draw({text.get()}); }), S_OK);
    EXPECT_FALSE(font->getValue());
    EXPECT_TRUE(lit(drawn).empty());
    EXPECT_EQ(font->getTextMetrics().tmAscent, 0);
    EXPECT_EQ(errorOf([] {
                  Brak::restoreDevice(false);
                  Brak::restoreDevice(true);
              }),
              S_OK);
    ASSERT_EQ(errorOf([&] { drawn = draw({text.get()}); }), S_OK);
    EXPECT_TRUE(lit(drawn).empty());
    EXPECT_EQ(errorOf([] { Brak::setDevice(nullptr); }), S_OK);
    // The switch must be off before the new device starts, because that is when the font is made
    // again.
    Brak::d3dx9::setFontCreationFails(false);
    startDevice();
    EXPECT_FALSE(lit(draw({text.get()})).empty()) << "made on the new device";
    EXPECT_EQ(errorOf([&] { text->setInvalid(true); }), S_OK);
}

TEST_F(Text2D, TextMetricsDescribeTheCellAndTabsStopEveryEightAverageWidths)
{
    const TEXTMETRICA& m = font->getTextMetrics();
    EXPECT_GT(m.tmAscent, 0);
    EXPECT_GT(m.tmDescent, 0);
    EXPECT_EQ(m.tmHeight, m.tmAscent + m.tmDescent);
    EXPECT_GT(m.tmAveCharWidth, 0);
    EXPECT_GE(m.tmMaxCharWidth, m.tmAveCharWidth);
    EXPECT_EQ(m.tmWeight, 400);
    EXPECT_EQ(m.tmItalic, 0);

    ID3DXFont* d3dFont = font->getValue();
    // DT_CALCRECT measures without drawing and grows the empty rectangle, so its right edge is the
    // advance of the text. The length -1 means null-terminated.
    auto width = [&](const char* text, DWORD format) {
        RECT r{0, 0, 0, 0};
        d3dFont->DrawTextA(nullptr, text, -1, &r, format | DT_CALCRECT, 0xFFFFFFFF);
        return r.right;
    };
    // The tab jumps to the next stop at eight average widths, whatever the width of the "a" before
    // it. With an average of 7, the "b" would start at 56.
    EXPECT_EQ(width("a\tb", DT_EXPANDTABS), 8 * m.tmAveCharWidth + width("b", 0));
    EXPECT_EQ(width("\t\t", DT_EXPANDTABS), 16 * m.tmAveCharWidth);
    EXPECT_NE(width("a\tb", 0), width("a\tb", DT_EXPANDTABS)) << "without the flag a tab is a glyph";
}

TEST_F(Text2D, MeasurerAndDeviceFontAdvanceAlike)
{
    CRefPtr<Brak::JTextSheetImage> image = new Brak::JTextSheetImage();
    image->faces = {{"DejaVu Sans", 400, false}};
    image->styles = {{0, 20}};
    Brak::UI::CTextMeasurer measurer(*image);
    ID3DXFont* d3dFont = nullptr;
    // A negative height asks for the character height, not the cell height. It has to match the
    // size 20 of the style above, or the two advances could not be compared.
    ASSERT_EQ(D3DXCreateFontA(device, -20, 0, 400, 0, FALSE, 0, 4, 4, 0, "DejaVu Sans", &d3dFont), D3D_OK);
    for (const char* text : {"Hello", "Wavy lines 0123"}) {
        SIZE size{};
        ASSERT_TRUE(GetTextExtentPoint32A(measurer.getDC(), text, int(std::strlen(text)), &size));
        RECT r{0, 0, 0, 0};
        d3dFont->DrawTextA(nullptr, text, -1, &r, DT_CALCRECT, 0xFFFFFFFF);
        EXPECT_EQ(size.cx, r.right) << text;
    }
    d3dFont->Release();
}

} // namespace
