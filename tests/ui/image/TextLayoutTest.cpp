// Text images laid out and painted with the fixed-metric glyph source: every
// glyph is a 6x9 box at origin (1, 8) with advance 8; the font's line gap is
// 2 (so a 16-pixel style without leading is 16 pixels high).
#include "UiFixture.h"

#include "engine/core/scene/ProgramExit.h"
#include "platform/gdi/FontBackend.h"
#include "platform/gdi/GlyphSource.h"
#include "platform/win32/Rect.h"

#include <vector>

using Brak::CRefPtr;
using Brak::JTextSheetImage;

namespace {

// Puts the fixed glyphs in place for each test, so rectangles and pixels can be worked out by
// hand. Images are laid out by ensureValid and painted from the resulting lines.
class TextLayout : public uitest::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        useGlyphs(Brak::gdi::CFixedGlyphs{});
    }
    void TearDown() override
    {
        Brak::gditest::useFixedGlyphs(nullptr);
        UiTest::TearDown();
    }
    // Replaces the glyph source for what is laid out from now on, which is why the tests create a
    // new image after each call.
    static void useGlyphs(const Brak::gdi::CFixedGlyphs& glyphs) { Brak::gditest::useFixedGlyphs(&glyphs); }

    // One 16-pixel style without leading, kerning or base shift, so a plain text moves by 8 per
    // glyph and 16 per line. Nothing is laid out yet, and a test can still change any field.
    static CRefPtr<JTextSheetImage> image(const std::string& text, std::vector<int> alignments = {0})
    {
        CRefPtr<JTextSheetImage> made = new JTextSheetImage();
        made->faces = {{"DejaVu Sans", 400, false}};
        made->styles = {{0, 16, 0, 0, 0, 0, 0, 0}};
        made->alignments = std::move(alignments);
        made->text = text;
        return made;
    }
    // The layout happens in ensureValid, so the measured rectangle is read only after it.
    static RECT laidOut(JTextSheetImage& text)
    {
        text.ensureValid();
        return text.getMeasuredRect();
    }
    // Paints into a buffer of the image's size; pixels as 0xAARRGGBB.
    static std::vector<std::uint32_t> painted(JTextSheetImage& text)
    {
        // Width and height are results of the layout and size the buffer below, so this has to
        // come first.
        text.ensureValid();
        // The fill value makes a pixel that paint leaves untouched stand out, since even uncovered
        // pixels are expected to be written.
        std::vector<std::uint32_t> pixels(std::size_t(text.width) * std::size_t(text.height), 0xDEADBEEFu);
        // The second argument is the row length in bytes, four per pixel without padding.
        text.paint(reinterpret_cast<std::uint8_t*>(pixels.data()), text.width * 4, text.width, text.height);
        return pixels;
    }
};

TEST_F(TextLayout, LinesAlignmentAndMeasuredRectangles)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<int> alignments;
        std::size_t lines;
        RECT rect;
    };
    // One glyph at pen 0 covers x 1 to 7 and y -8 to 1, and a margin of 1 on each side gives {0,
    // -9, 8, 2}. A further line adds 16 to the bottom, hence 18 and 34. Alignment shifts a line by
    // its advance: "AB" is 16 wide and starts at -16 when right-aligned, while a single glyph
    // starts at -4 when centred.
    const Case cases[] = {
        {"two lines, the second one line height lower", "A\rB", {0}, 2, {0, -9, 8, 18}},
        {"both lines centred on x = 0", "A\rB", {1}, 2, {-4, -9, 4, 18}},
        {"right alignment ends at the pen", "AB", {2}, 1, {-16, -9, 0, 2}},
        {"a missing alignment counts as 0", "AB", {}, 1, {0, -9, 16, 2}},
        {"a line past the list takes its last entry", "A\rAB\rAB", {0, 2}, 3, {-16, -9, 8, 34}},
        {"a trailing 13 adds no line", "A\r", {0}, 1, {0, -9, 8, 2}},
        {"an empty line in between still has its height", "A\r\rB", {0}, 3, {0, -9, 8, 34}},
        {"a 13 after a style mark is the mark's byte", "A\x0e\rB", {0}, 1, {0, -9, 16, 2}},
        {"10 returns the pen to the line start", "A\nB", {0}, 1, {0, -9, 8, 2}},
        {"a mark at the very end is ignored", "A\x0e", {0}, 1, {0, -9, 8, 2}},
        {"a switch that reads negative is ignored", "A\x0e\x80" "B", {0}, 1, {0, -9, 16, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRefPtr<JTextSheetImage> text = image(c.text, c.alignments);
        const RECT r = laidOut(*text);
        EXPECT_EQ(text->getLines().size(), c.lines);
        EXPECT_EQ(r.left, c.rect.left);
        EXPECT_EQ(r.top, c.rect.top);
        EXPECT_EQ(r.right, c.rect.right);
        EXPECT_EQ(r.bottom, c.rect.bottom);
        // The image is exactly as large as the measured rectangle, margin included.
        EXPECT_EQ(text->width, c.rect.right - c.rect.left);
        EXPECT_EQ(text->height, c.rect.bottom - c.rect.top);
        EXPECT_FLOAT_EQ(text->rect.left, float(c.rect.left));
        EXPECT_FLOAT_EQ(text->rect.bottom, float(c.rect.bottom));
        EXPECT_EQ(text->requestedFormat, 21);
    }
}

TEST_F(TextLayout, BlankTextsLayOutAsNothing)
{
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"spaces only", "   "},
        {"style switches and line ends only (nothing measured)", "\x0e\x01\r\x0e\x01\r"},
        {"a switch to a style past the list", "\x0e\x05"},
    };
    for (const auto& [name, body] : cases) {
        SCOPED_TRACE(name);
        CRefPtr<JTextSheetImage> text = image(body);
        // The preset size shows that a blank layout writes 0 and does not just leave the fields
        // alone.
        text->width = 77;
        text->height = 77;
        text->ensureValid();
        EXPECT_EQ(text->width, 0);
        EXPECT_EQ(text->height, 0);
        EXPECT_TRUE(text->getTiles().empty());
    }
    // An image without styles is blank whatever its text.
    CRefPtr<JTextSheetImage> unstyled = image("ABC");
    // The text would be measurable, so the missing styles alone make this image blank.
    unstyled->styles.clear();
    unstyled->ensureValid();
    EXPECT_EQ(unstyled->width, 0);

    // More than 16384 pixels either way is blank too.
    CRefPtr<JTextSheetImage> wide = image("AB");
    wide->styles[0].kerning = 2000; // 32000 pixels between the glyphs
    wide->ensureValid();
    EXPECT_EQ(wide->width, 0);
    EXPECT_EQ(wide->height, 0);
}

TEST_F(TextLayout, StyleSwitchTakesLeadingFromTheLineGapWithKerningAndBaseShift)
{
    // The literal is split because a hex escape takes in all hex digits that follow, and B and C
    // would become part of it. The byte after the mark counts from 1, so 2 selects styles[1].
    CRefPtr<JTextSheetImage> text = image("A\x0e\x02" "BC\rD");
    // Style 1: 10 pixels without leading: (round(258 * 10)) / 256 = 10.
    text->styles.push_back({0, 10, 0, 0.5f, 0, 3, 0, 0});
    // B starts at pen 8 and covers x 9 to 15. The pen then moves by 8 + 5 to 21, so C covers 22 to
    // 28 and the margin makes 29. The top is -8 - 3 - 1 = -12. D's box ends at 10 - 3 + 1 = 8, and
    // the margin makes 9.
    const RECT r = laidOut(*text);
    // A at (1, -8); B and C shifted up by 3 and 5 apart by kerning
    // (round(10 * 0.5)); the second line keeps style 1 and is 10 lower.
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, -12);
    EXPECT_EQ(r.right, 29);
    EXPECT_EQ(r.bottom, 9);
    ASSERT_EQ(text->getLines().size(), 2u);
    EXPECT_EQ(text->getLines()[1].originY, 10);
    EXPECT_EQ(text->getLines()[1].text, "D");
    // A line keeps its style marks in the text, so they can be followed again when it is painted.
    EXPECT_EQ(text->getLines()[0].text, "A\x0e\x02" "BC");
}

TEST_F(TextLayout, LinesArePlacedAtTheRunningOffsetOfTheirOwnHeights)
{
    // Leadings 5, 7 and 11: the first line's height never counts, each later
    // line's origin is the sum of its own height and those before it.
    CRefPtr<JTextSheetImage> text = image("\x0e\x01" "A\r\x0e\x02" "B\r\x0e\x03" "C");
    // The styles can be replaced after the image was made because the layout has not run yet.
    text->styles = {{0, 16, 0, 0, 5, 0, 0, 0}, {0, 16, 0, 0, 7, 0, 0, 0}, {0, 16, 0, 0, 11, 0, 0, 0}};
    laidOut(*text);
    ASSERT_EQ(text->getLines().size(), 3u);
    EXPECT_EQ(text->getLines()[0].originY, 0);
    EXPECT_EQ(text->getLines()[1].originY, 7);
    // The second line contributes 7 and the third its own 11; the 5 of the first line is left out.
    EXPECT_EQ(text->getLines()[2].originY, 18);
    // The last glyph's box reaches 1 below its line's origin, and the margin adds 1 more.
    EXPECT_EQ(text->getMeasuredRect().bottom, 18 + 1 + 1);

    // The other way round: heights 11, 7, 5.
    text = image("\x0e\x03" "A\r\x0e\x02" "B\r\x0e\x01" "C");
    text->styles = {{0, 16, 0, 0, 5, 0, 0, 0}, {0, 16, 0, 0, 7, 0, 0, 0}, {0, 16, 0, 0, 11, 0, 0, 0}};
    laidOut(*text);
    EXPECT_EQ(text->getLines()[1].originY, 7);
    // Here 7 + 5 = 12, and the first line's 11 is the height left out.
    EXPECT_EQ(text->getLines()[2].originY, 12);
}

TEST_F(TextLayout, PaintingCoversGlyphBoxesOverTheColourWithAlpha)
{
    CRefPtr<JTextSheetImage> text = image("A");
    text->colour = 0x80102030u;
    // The rectangle's top is -9, so buffer row y stands for layout row y - 9, and the glyph's top
    // at -8 falls in row 1.
    const std::vector<std::uint32_t> pixels = painted(*text);
    ASSERT_EQ(text->width, 8);
    ASSERT_EQ(text->height, 11);
    // The glyph covers x 1..6, y 1..9; coverage (64 * 4 * 128) >> 8 = 128.
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 1 && x <= 6 && y >= 1 && y <= 9;
            // Pixels outside the glyph carry the text colour with alpha 0, not black.
            EXPECT_EQ(pixels[std::size_t(y) * 8 + std::size_t(x)], inside ? 0x80102030u : 0x00102030u) << x << "," << y;
        }

    // Overlapping glyphs add their alpha up to 255.
    text = image("A\nA");
    // Line feed returns the pen, so both glyphs cover the same pixels. Each brings alpha 192, and
    // their sum of 384 stops at 255.
    text->colour = 0xC0FFFFFFu;
    // Index 1 * 8 + 1 is row 1, column 1, the first pixel the glyph covers.
    EXPECT_EQ(painted(*text)[1 * 8 + 1], 0xFFFFFFFFu);

    // Half grey: (32 * 4 * 255) >> 8 = 127.
    Brak::gdi::CFixedGlyphs half;
    half.grey = 128; // level 32
    // The source has to be switched before the next image is laid out and painted.
    useGlyphs(half);
    text = image("A");
    text->colour = 0xFF000000u;
    EXPECT_EQ(painted(*text)[1 * 8 + 1], 0x7F000000u);
}

TEST_F(TextLayout, MultiplyPaintsWhiteAndDarkensTowardsTheColour)
{
    CRefPtr<JTextSheetImage> text = image("A");
    text->multiply = true;
    text->colour = 0xFF406080u;
    const std::vector<std::uint32_t> pixels = painted(*text);
    // A multiply image asks for format 22 where a plain one asks for 21.
    EXPECT_EQ(text->requestedFormat, 22);
    // Uncovered pixels are white, the value that leaves the background unchanged when multiplied.
    EXPECT_EQ(pixels[0], 0x00FFFFFFu);
    // a = 255: 255 - ((255 - t) * 255 >> 8) per channel.
    auto channel = [](unsigned t) { return 255u - (((255u - t) * 255u) >> 8); };
    // The shift rounds down, so full coverage ends one above the colour: for 0x40, 191 * 255 >> 8
    // is 190, and 255 - 190 gives 65, not 64.
    EXPECT_EQ(pixels[1 * 8 + 1], 0xFF000000u | channel(0x40) << 16 | channel(0x60) << 8 | channel(0x80));
    EXPECT_EQ(pixels[10 * 8 + 7], 0x00FFFFFFu);
}

TEST_F(TextLayout, MissingGlyphsFallBackToTheDotThenToNothingInMonochrome)
{
    Brak::gdi::CFixedGlyphs glyphs;
    glyphs.missing = "Q";
    useGlyphs(glyphs);
    CRefPtr<JTextSheetImage> text = image("AQ");
    text->colour = 0xFFFFFFFFu;
    // The replacement keeps the normal box and advance, so the width is the same as for two
    // ordinary glyphs.
    EXPECT_EQ(laidOut(*text).right, 16);
    EXPECT_TRUE(text->isAntiAliased());
    // The "." stands in: the second box is painted.
    EXPECT_EQ(painted(*text)[1 * 16 + 9] >> 24, 255u);

    // Without "." either the glyph has no metrics, and the image turns
    // monochrome.
    glyphs.missing = "Q.";
    useGlyphs(glyphs);
    text = image("AQ");
    const RECT r = laidOut(*text);
    EXPECT_FALSE(text->isAntiAliased());
    // A alone would end at 8. The 9 matches an empty box at pen 8 with the margin of 1 added, so
    // the glyph still counts by its position.
    EXPECT_EQ(r.right, 9);
    EXPECT_EQ(r.bottom, 2);
}

TEST_F(TextLayout, FontsWithoutGreyBitmapsMakeTheWholeImageMonochrome)
{
    Brak::gdi::CFixedGlyphs glyphs;
    glyphs.noGrey = true;
    glyphs.grey = 10; // unused in monochrome: a set bit gives the colour's alpha
    useGlyphs(glyphs);
    CRefPtr<JTextSheetImage> text = image("AB");
    text->colour = 0x90000000u;
    const std::vector<std::uint32_t> pixels = painted(*text);
    // One flag holds for the image as a whole; it is settled during layout and then decides how
    // glyphs are painted.
    EXPECT_FALSE(text->isAntiAliased());
    EXPECT_EQ(pixels[1 * 16 + 1], 0x90000000u);
    EXPECT_EQ(pixels[1 * 16 + 9], 0x90000000u);
    // Column 7 lies between the two boxes, which cover columns 1 to 6 and 9 to 14, so it keeps
    // alpha 0.
    EXPECT_EQ(pixels[1 * 16 + 7], 0x00000000u);
}

TEST_F(TextLayout, AQuitFromOutsideLeavesTheLayoutBlank)
{
    // Lines of glyphs, one wider than an image can be: with a quit pending
    // each is blank at once, without one only the wide line is.
    const std::string texts[] = {"AB", "A\rB\rC", std::string(3000, 'A')};
    // The round with the quit comes first, so the second round also shows that no request was left
    // behind.
    for (const bool quit : {true, false}) {
        for (const std::string& t : texts) {
            // Only the first 8 characters go into the trace, since one text is 3000 characters
            // long.
            SCOPED_TRACE(t.substr(0, 8) + (quit ? ", quit pending" : ""));
            if (quit)
                Brak::requestTermination();
            CRefPtr<JTextSheetImage> text = image(t);
            laidOut(*text);
            // The layout may notice the request but must leave it pending for the program. Taking
            // it here also clears it, so the next pass starts without one.
            EXPECT_EQ(Brak::takeTerminationRequest(), quit);
            // 3000 glyphs at an advance of 8 make 24000 pixels, above the limit of 16384, so this
            // text is blank even without a quit.
            const bool blank = quit || t.size() == 3000;
            EXPECT_EQ(text->width == 0, blank);
            EXPECT_EQ(text->getLines().empty(), blank);
        }
    }
}

TEST_F(TextLayout, InvalidateDropsTheLines)
{
    CRefPtr<JTextSheetImage> text = image("A\rB");
    text->ensureValid();
    EXPECT_EQ(text->getLines().size(), 2u);
    text->markChanged();
    // The lines belong to the valid state only. Reading them after a change gives an empty list
    // until ensureValid builds them again.
    EXPECT_TRUE(text->getLines().empty());
    text->ensureValid();
    EXPECT_EQ(text->getLines().size(), 2u);
}

// "Ag" in DejaVu Sans at 16 pixels, drawn by FreeType: alpha per pixel in
// hex, checked by eye once.
const char* const agReference[] = {
    "00000000000000000000000000000000000000000000",
    "00000000009BFF8F0000000000000000000000000000",
    "0000000007EFF7E70300000000000000000000000000",
    "000000005BFF73FF4B00000000000000000000000000",
    "00000000B7DB03E7AB000000000057D7F7C72FBBB300",
    "0000001BFB830093F70F0000003FFF7F1327AFCBB300",
    "00000077FF2B003BFF67000000BFC300000023FBB300",
    "000000D3D3000000E3C7000000F77B00000000D7B300",
    "000033FF7F0000008BFF270013FF6700000000C3B300",
    "000093FFFFFFFFFFFFFF830000F77B00000000D7B300",
    "0007EBAF0000000000B7DF0000BFBF0000001FFBB300",
    "0053FF5300000000005BFF3F003FFF7F1327AFCBB300",
    "00AFEF0700000000000BF39F000057D7F7C72FC3AB00",
    "0000000000000000000000000000000000000BEF8700",
    "000000000000000000000000000F9F2F072BAFF32300",
    "00000000000000000000000000005FCBF3EFB7370000",
    "00000000000000000000000000000000000000000000",
};

TEST_F(TextLayout, RealFontImageIsTheUnionOfTheGlyphBoxes)
{
    // Takes away the fixed glyphs that SetUp installed, so this test measures and paints with the
    // real font.
    Brak::gditest::useFixedGlyphs(nullptr);
    CRefPtr<JTextSheetImage> text = image("Ag");
    const RECT r = laidOut(*text);

    // The same boxes as GetGlyphOutlineA reports them.
    HDC dc = CreateCompatibleDC(nullptr);
    // A negative height asks GDI for the character height, not the cell height, which includes the
    // internal leading.
    HFONT font = CreateFontA(-16, 0, 0, 0, 400, 0, 0, 0, 0, OUT_TT_ONLY_PRECIS, 0, ANTIALIASED_QUALITY, 0, "DejaVu Sans");
    ASSERT_TRUE(font);
    HGDIOBJ old = SelectObject(dc, font);
    // Each entry is a fixed-point number written as fraction and then whole part, so {0, 1} is
    // 1.0.
    const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    GLYPHMETRICS a{}, g{};
    // With no buffer the call only fills in the metrics and returns the size needed, which is
    // enough to compare boxes.
    ASSERT_NE(GetGlyphOutlineA(dc, 'A', GGO_GRAY8_BITMAP, &a, 0, nullptr, &identity), GDI_ERROR);
    ASSERT_NE(GetGlyphOutlineA(dc, 'g', GGO_GRAY8_BITMAP, &g, 0, nullptr, &identity), GDI_ERROR);
    // The previous font goes back first, because a font must not be deleted while it is selected
    // into a device context.
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    // Glyph origins count upwards and the rectangle downwards, so the y origin is negated.
    const RECT boxA{a.gmptGlyphOrigin.x, -a.gmptGlyphOrigin.y, a.gmptGlyphOrigin.x + LONG(a.gmBlackBoxX),
        -a.gmptGlyphOrigin.y + LONG(a.gmBlackBoxY)};
    // The g is placed from the pen after A, which is A's cell advance, and not from the right edge
    // of A's box.
    const LONG gx = a.gmCellIncX + g.gmptGlyphOrigin.x;
    const RECT boxG{gx, -g.gmptGlyphOrigin.y, gx + LONG(g.gmBlackBoxX), -g.gmptGlyphOrigin.y + LONG(g.gmBlackBoxY)};
    RECT expected{};
    UnionRect(&expected, &boxA, &boxG);
    // The same margin of 1 pixel that the layout puts around its glyphs.
    InflateRect(&expected, 1, 1);
    EXPECT_EQ(r.left, expected.left);
    EXPECT_EQ(r.top, expected.top);
    EXPECT_EQ(r.right, expected.right);
    EXPECT_EQ(r.bottom, expected.bottom);

    const std::vector<std::uint32_t> pixels = painted(*text);
    const int rows = int(std::size(agReference));
    // This stops the test before the loop could read rows or pixels that do not exist.
    ASSERT_EQ(text->height, rows);
    for (int y = 0; y < rows; ++y) {
        const std::string row = agReference[y];
        // Each pixel takes two hex digits, so a row of 44 characters stands for 22 pixels.
        ASSERT_EQ(int(row.size()), text->width * 2);
        for (int x = 0; x < text->width; ++x) {
            const int expectedAlpha = std::stoi(row.substr(std::size_t(x) * 2, 2), nullptr, 16);
            const std::uint32_t pixel = pixels[std::size_t(y) * std::size_t(text->width) + std::size_t(x)];
            // A grey level is worth about 4 in alpha, so the tolerance of 8 allows two levels of
            // difference between rasterizers.
            EXPECT_NEAR(int(pixel >> 24), expectedAlpha, 8) << x << "," << y;
            // The colour stays white on every pixel, covered or not; only the alpha carries the
            // glyph's shape.
            EXPECT_EQ(pixel & 0xFFFFFFu, 0xFFFFFFu);
        }
    }
}

} // namespace
