/*
 * Checks the GDI text calls, the font backend under them and two rectangle helpers against exact
 * or bounded values. In the fixture tests, open() builds a device context with a font selected,
 * glyph() queries and fetches one character, and release() undoes the selection before deleting
 * both handles. Tests that need exact pixels install fixed glyphs before calling open(); the
 * others load DejaVu Sans and compare fonts with each other or with their reported metrics. The
 * plain tests at the end make their own handles, backend fonts or rectangles and share no fixture
 * state.
 */
#include "platform/gdi/FontBackend.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GlyphSource.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Rect.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

// Each entry is a FIXED written {fract, value}, so {0, 1} is 1.0 and the matrix leaves outlines
// unscaled.
constexpr MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// A context with a font selected; everything released at the end.
class GdiFont : public ::testing::Test {
protected:
    // Passing null withdraws the fixed glyphs, so that a later test gets real faces again.
    void TearDown() override
    {
        release();
        Brak::gditest::useFixedGlyphs(nullptr);
    }
    // May be called several times in one test, since it first releases what the last call made. A
    // failed ASSERT in here returns from open() only; the test body carries on.
    void open(const char* face, int height, BYTE charSet = ANSI_CHARSET, int weight = 400)
    {
        release();
        dc = CreateCompatibleDC(nullptr);
        ASSERT_TRUE(dc);
        // SetMapMode returns the mode it replaces, so this also shows that a new context starts in
        // MM_TEXT.
        EXPECT_EQ(SetMapMode(dc, MM_TEXT), MM_TEXT);
        font = CreateFontA(height, 0, 0, 0, weight, 0, 0, 0, charSet, OUT_TT_ONLY_PRECIS, 0, ANTIALIASED_QUALITY, 0, face);
        ASSERT_TRUE(font);
        initial = SelectObject(dc, font);
        ASSERT_TRUE(initial);
    }
    void release()
    {
        if (!dc)
            return;
        // The font has to leave the context first, because DeleteObject refuses one that is still
        // selected.
        SelectObject(dc, initial);
        EXPECT_TRUE(DeleteObject(font));
        EXPECT_TRUE(DeleteDC(dc));
        dc = nullptr;
    }
    // Asks for the size without a buffer, which also fills m, and stops there if no bits are
    // wanted or the query failed. Otherwise it makes the buffer exactly that long and calls again.
    DWORD glyph(UINT c, UINT format, GLYPHMETRICS& m, std::vector<std::uint8_t>* bits = nullptr)
    {
        const DWORD size = GetGlyphOutlineA(dc, c, format, &m, 0, nullptr, &kIdentity);
        if (!bits || size == GDI_ERROR)
            return size;
        // The 0xCD fill makes untouched bytes stand out, so a zero in the padding proves that it
        // was written.
        bits->assign(size, 0xCD);
        return GetGlyphOutlineA(dc, c, format, &m, size, bits->data(), &kIdentity);
    }

    // Null means nothing is open, which lets release() run before the first open() and after a
    // release.
    HDC dc = nullptr;
    HFONT font = nullptr;
    // What the context held before the font; it is selected back, not deleted.
    HGDIOBJ initial = nullptr;
};

TEST_F(GdiFont, BitmapsHaveTheirFormatsRowAlignmentAndSizeQuery)
{
    Brak::gdi::CFixedGlyphs fixed;
    fixed.width = 10;
    fixed.height = 3;
    fixed.originX = -2;
    fixed.originY = 7;
    fixed.advance = 11;
    fixed.grey = 128;
    Brak::gditest::useFixedGlyphs(&fixed);
    open("Any", -12);

    GLYPHMETRICS m{};
    std::vector<std::uint8_t> grey, mono;
    // Grey: 10 bytes a row padded to 12, levels 0..64.
    EXPECT_EQ(glyph('A', GGO_GRAY8_BITMAP, m, &grey), 36u);
    EXPECT_EQ(m.gmBlackBoxX, 10u);
    EXPECT_EQ(m.gmBlackBoxY, 3u);
    EXPECT_EQ(m.gmptGlyphOrigin.x, -2);
    EXPECT_EQ(m.gmptGlyphOrigin.y, 7);
    EXPECT_EQ(m.gmCellIncX, 11);
    EXPECT_EQ(m.gmCellIncY, 0);
    ASSERT_EQ(grey.size(), 36u);
    // Coverage 128 of 255 scaled to 64 levels gives 32.
    EXPECT_EQ(grey[0], 32);
    EXPECT_EQ(grey[9], 32);
    EXPECT_EQ(grey[10], 0); // padding
    // The last padding byte of the third row: 2 * 12 + 11 = 35.
    EXPECT_EQ(grey[35], 0);
    // Monochrome: 10 bits, most significant first, rows of 4 bytes.
    EXPECT_EQ(glyph('A', GGO_BITMAP, m, &mono), 12u);
    // Ten set bits fill the first byte and the top two bits of the second, 0xC0. Index 4 starts
    // the next row.
    EXPECT_EQ(mono[0], 0xFF);
    EXPECT_EQ(mono[1], 0xC0);
    EXPECT_EQ(mono[2], 0x00);
    EXPECT_EQ(mono[4], 0xFF);
    // Metrics alone.
    EXPECT_NE(glyph('A', GGO_METRICS, m), GDI_ERROR);
    EXPECT_EQ(m.gmCellIncX, 11);
    // A buffer too small, a foreign matrix, another format: errors.
    std::uint8_t small[4];
    // The bitmap needs 12 bytes, so a 4-byte buffer must fail and not be filled in part.
    EXPECT_EQ(GetGlyphOutlineA(dc, 'A', GGO_BITMAP, &m, sizeof(small), small, &kIdentity), GDI_ERROR);
    const MAT2 twice = {{0, 2}, {0, 0}, {0, 0}, {0, 2}};
    EXPECT_EQ(GetGlyphOutlineA(dc, 'A', GGO_BITMAP, &m, 0, nullptr, &twice), GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineA(dc, 'A', GGO_BITMAP, &m, 0, nullptr, nullptr), GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineA(dc, 'A', 2, &m, 0, nullptr, &kIdentity), GDI_ERROR);
    // A blank glyph: size 0, no box, its advance.
    EXPECT_EQ(glyph(' ', GGO_GRAY8_BITMAP, m), 0u);
    EXPECT_EQ(m.gmBlackBoxX, 0u);
    EXPECT_EQ(m.gmBlackBoxY, 0u);
    EXPECT_EQ(m.gmCellIncX, 11);
}

TEST_F(GdiFont, TheFakeFailsChosenCharactersAndGreyBitmaps)
{
    Brak::gdi::CFixedGlyphs fixed;
    // A missing character fails even for metrics alone, while noGrey fails the grey format and
    // leaves the monochrome one working.
    fixed.missing = "Q";
    fixed.noGrey = true;
    Brak::gditest::useFixedGlyphs(&fixed);
    open("Any", -12);
    GLYPHMETRICS m{};
    EXPECT_EQ(glyph('Q', GGO_BITMAP, m), GDI_ERROR);
    EXPECT_EQ(glyph('Q', GGO_METRICS, m), GDI_ERROR);
    EXPECT_EQ(glyph('A', GGO_GRAY8_BITMAP, m), GDI_ERROR);
    EXPECT_NE(glyph('A', GGO_BITMAP, m), GDI_ERROR);
}

TEST_F(GdiFont, RealFaceMetricsExtentsAndMissingCharacters)
{
    open("DejaVu Sans", -16);
    OUTLINETEXTMETRICA otm{};
    EXPECT_EQ(GetOutlineTextMetricsA(dc, 0, nullptr), sizeof(OUTLINETEXTMETRICA));
    EXPECT_EQ(GetOutlineTextMetricsA(dc, 4, &otm), 0u);
    ASSERT_EQ(GetOutlineTextMetricsA(dc, sizeof(otm), &otm), sizeof(OUTLINETEXTMETRICA));
    // The em is reported in pixels here, so a height of -16 reads back as 16.
    EXPECT_EQ(otm.otmEMSquare, 16u);
    EXPECT_GT(otm.otmAscent, 10);
    EXPECT_LT(otm.otmDescent, 0);
    EXPECT_LE(otm.otmLineGap, 4u);

    // The extent adds the advances; cy is ascent plus descent.
    GLYPHMETRICS a{}, b{};
    ASSERT_NE(glyph('A', GGO_GRAY8_BITMAP, a), GDI_ERROR);
    ASSERT_NE(glyph('b', GGO_GRAY8_BITMAP, b), GDI_ERROR);
    EXPECT_GT(a.gmBlackBoxX, 5u);
    EXPECT_GT(a.gmptGlyphOrigin.y, 8);
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32A(dc, "AbA", 3, &size));
    EXPECT_EQ(size.cx, 2 * a.gmCellIncX + b.gmCellIncX);
    // otmDescent is negative, so subtracting it adds its size: 15 and -4 would give 19.
    EXPECT_EQ(size.cy, otm.otmAscent - otm.otmDescent);
    EXPECT_FALSE(GetTextExtentPoint32A(dc, "A", -1, &size));

    // Grey levels stay within 0..64 and some pixel is fully covered.
    std::vector<std::uint8_t> bits;
    glyph('A', GGO_GRAY8_BITMAP, a, &bits);
    EXPECT_LE(*std::max_element(bits.begin(), bits.end()), 64);
    EXPECT_EQ(*std::max_element(bits.begin(), bits.end()), 64);

    // A character the face lacks fails (so callers can fall back).
    GLYPHMETRICS m{};
    EXPECT_EQ(glyph(0x01, GGO_GRAY8_BITMAP, m), GDI_ERROR);
}

TEST_F(GdiFont, BytesBecomeCharactersThroughTheFontsCodePage)
{
    // 0xC0 is "A grave" in Latin-1 and a Cyrillic letter in code page 1251;
    // under a double-byte set it has no glyph on its own.
    open("DejaVu Sans", -16, ANSI_CHARSET);
    GLYPHMETRICS latin{};
    ASSERT_NE(glyph(0xC0, GGO_GRAY8_BITMAP, latin), GDI_ERROR);
    open("DejaVu Sans", -16, RUSSIAN_CHARSET);
    GLYPHMETRICS cyrillic{};
    ASSERT_NE(glyph(0xC0, GGO_GRAY8_BITMAP, cyrillic), GDI_ERROR);
    // The origin's y is the top of the glyph's box. The grave accent raises it above a plain
    // capital, so equal values would mean the character set was ignored.
    EXPECT_NE(latin.gmptGlyphOrigin.y, cyrillic.gmptGlyphOrigin.y);
    open("DejaVu Sans", -16, SHIFTJIS_CHARSET);
    GLYPHMETRICS none{};
    EXPECT_EQ(glyph(0xC0, GGO_GRAY8_BITMAP, none), GDI_ERROR);
    // The letter still loads, so the failure above belongs to the byte and not to the font.
    EXPECT_NE(glyph('A', GGO_GRAY8_BITMAP, none), GDI_ERROR);
}

TEST_F(GdiFont, HeightsAskForEmOrCellAndAreCapped)
{
    // Negative heights give the em, positive ones the whole cell, and zero a default of 12.
    open("DejaVu Sans", -20);
    OUTLINETEXTMETRICA em{};
    GetOutlineTextMetricsA(dc, sizeof(em), &em);
    EXPECT_EQ(em.otmEMSquare, 20u);
    open("DejaVu Sans", 20);
    OUTLINETEXTMETRICA cell{};
    GetOutlineTextMetricsA(dc, sizeof(cell), &cell);
    EXPECT_NEAR(cell.otmAscent - cell.otmDescent, 20, 1);
    // The cell is taller than the em in this face, so fitting it into 20 pixels needs a smaller
    // em.
    EXPECT_LT(cell.otmEMSquare, 20u);
    open("DejaVu Sans", 0);
    OUTLINETEXTMETRICA standard{};
    GetOutlineTextMetricsA(dc, sizeof(standard), &standard);
    EXPECT_EQ(standard.otmEMSquare, 12u);
    // INT_MIN has no positive counterpart in an int, so its size cannot be had by plain negation.
    open("DejaVu Sans", INT_MIN);
    OUTLINETEXTMETRICA capped{};
    GetOutlineTextMetricsA(dc, sizeof(capped), &capped);
    EXPECT_EQ(capped.otmEMSquare, UINT(Brak::gdi::kMaxFontPixels));
}

TEST_F(GdiFont, BoldIsMatchedOrSynthesised)
{
    open("DejaVu Sans", -32, ANSI_CHARSET, 400);
    GLYPHMETRICS regular{};
    ASSERT_NE(glyph('l', GGO_GRAY8_BITMAP, regular), GDI_ERROR);
    open("DejaVu Sans", -32, ANSI_CHARSET, 700);
    GLYPHMETRICS bold{};
    ASSERT_NE(glyph('l', GGO_GRAY8_BITMAP, bold), GDI_ERROR);
    // The letter is a single stem, so a wider box shows heavier strokes whether a bold face was
    // found or the regular one thickened.
    EXPECT_GT(bold.gmBlackBoxX, regular.gmBlackBoxX);
}

TEST(Gdi, HandlesAreCheckedAndSelectedFontsAreNotDeleted)
{
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_TRUE(dc);
    EXPECT_FALSE(CreateCompatibleDC(dc));
    EXPECT_EQ(SetMapMode(dc, 2), 0);
    HFONT font = CreateFontA(-12, 0, 0, 0, 400, 0, 0, 0, 0, 7, 0, 4, 0, "DejaVu Sans");
    ASSERT_TRUE(font);
    HGDIOBJ stock = SelectObject(dc, font);
    ASSERT_TRUE(stock);
    EXPECT_FALSE(DeleteObject(font)); // still selected
    EXPECT_FALSE(DeleteObject(stock));
    // The refused delete left the font selected and valid, as its return from here shows.
    EXPECT_EQ(SelectObject(dc, stock), font);
    EXPECT_TRUE(DeleteObject(font));
    EXPECT_FALSE(DeleteObject(font));
    EXPECT_FALSE(SelectObject(dc, font));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc));
    GLYPHMETRICS m{};
    // A deleted context yields each call's own failure value: GDI_ERROR here, 0 below.
    EXPECT_EQ(GetGlyphOutlineA(dc, 'A', GGO_METRICS, &m, 0, nullptr, &kIdentity), GDI_ERROR);
    EXPECT_EQ(GetOutlineTextMetricsA(dc, 0, nullptr), 0u);
}

TEST(FontBackend, MatchesAndFacesAreSharedBetweenFonts)
{
    Brak::gdi::CFontRequest request;
    request.family = "DejaVu Sans";
    request.height = -16;
    auto first = Brak::gdi::openFont(request);
    request.height = -40;
    auto second = Brak::gdi::openFont(request);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    // The requests differ in height alone, so both fonts must hold the same face, and neither may
    // rely on the size last set on it.
    EXPECT_EQ(first->face(), second->face());
    EXPECT_EQ(first->emPixels, 16);
    EXPECT_EQ(second->emPixels, 40);
    // Each font keeps its own size on the shared face.
    EXPECT_TRUE(first->load(U'A', true, false, false));
    EXPECT_EQ(first->emPixels, 16);
}

TEST(Rect, InflateAndUnion)
{
    RECT r{10, 20, 30, 40};
    // Each side moves outwards, so the width grows by 2 * 1 and the height by 2 * 2.
    EXPECT_TRUE(InflateRect(&r, 1, 2));
    EXPECT_EQ(r.left, 9);
    EXPECT_EQ(r.top, 18);
    EXPECT_EQ(r.right, 31);
    EXPECT_EQ(r.bottom, 42);
    EXPECT_FALSE(InflateRect(nullptr, 1, 1));

    // A rectangle without positive width and height counts as empty, inverted ones included. In
    // the first case the union takes the smaller left and top (0, -1) and the larger right and
    // bottom (6, 2); the second swaps the operands and must agree.
    struct Case {
        RECT a, b, expected;
        BOOL result;
    };
    const Case cases[] = {
        {{0, 0, 2, 2}, {5, -1, 6, 1}, {0, -1, 6, 2}, TRUE},
        {{5, -1, 6, 1}, {0, 0, 2, 2}, {0, -1, 6, 2}, TRUE},
        {{0, 0, 0, 5}, {1, 1, 2, 2}, {1, 1, 2, 2}, TRUE},   // empty a is left out
        {{1, 1, 2, 2}, {3, 3, 3, 9}, {1, 1, 2, 2}, TRUE},   // empty b is left out
        {{0, 0, 0, 0}, {4, 4, 1, 1}, {0, 0, 0, 0}, FALSE},  // both empty
    };
    for (const Case& c : cases) {
        // The sevens show that the result is written even when both inputs are empty and the call
        // returns FALSE.
        RECT out{7, 7, 7, 7};
        EXPECT_EQ(UnionRect(&out, &c.a, &c.b), c.result);
        EXPECT_EQ(out.left, c.expected.left);
        EXPECT_EQ(out.top, c.expected.top);
        EXPECT_EQ(out.right, c.expected.right);
        EXPECT_EQ(out.bottom, c.expected.bottom);
    }
}

} // namespace
