// The D3DX font's glyph atlases: glyphs made once per font, and a font too
// large for its atlas budget starting over instead of growing.
#include "DeviceFixture.h"

#include "platform/d3dx9/D3DXFont.h"

namespace {

class FontAtlas : public testsupport::DeviceFixture {
protected:
    ID3DXFont* create(INT height)
    {
        ID3DXFont* font = nullptr;
        EXPECT_EQ(D3DXCreateFontA(device, height, 0, FW_NORMAL, 1, FALSE, 0, OUT_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                      DEFAULT_PITCH, "DejaVu Sans", &font),
            D3D_OK);
        return font;
    }
    int litPixels(ID3DXFont* font, const char* text, RECT rect)
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->BeginScene();
        font->DrawTextA(nullptr, text, -1, &rect, DT_NOCLIP, 0xFFFFFFFF);
        device->EndScene();
        int lit = 0;
        for (std::uint32_t p : readBack())
            lit += (p & 0xFF) > 0x80 ? 1 : 0;
        return lit;
    }
};

TEST_F(FontAtlas, EachGlyphIsRasterisedOncePerFont)
{
    ID3DXFont* font = create(16);
    const auto start = Brak::d3dx9::getGlyphRasterisations();
    const int first = litPixels(font, "Mississippi", {10, 10, 10, 10});
    EXPECT_GT(first, 0);
    EXPECT_EQ(Brak::d3dx9::getGlyphRasterisations() - start, 4u) << "M, i, s and p";
    EXPECT_EQ(litPixels(font, "Mississippi", {10, 10, 10, 10}), first);
    EXPECT_EQ(Brak::d3dx9::getGlyphRasterisations() - start, 4u);
    // Preloaded characters are not made again; a new font makes its own.
    EXPECT_EQ(font->PreloadCharacters('a', 'c'), D3D_OK);
    EXPECT_EQ(font->PreloadTextA("abc", -1), D3D_OK);
    EXPECT_EQ(Brak::d3dx9::getGlyphRasterisations() - start, 7u);
    ID3DXFont* other = create(16);
    EXPECT_EQ(litPixels(other, "M", {10, 10, 10, 10}), litPixels(font, "M", {10, 10, 10, 10}));
    EXPECT_EQ(Brak::d3dx9::getGlyphRasterisations() - start, 8u);
    other->Release();
    font->Release();
}

TEST_F(FontAtlas, HugeGlyphsBeyondTheBudgetStartTheAtlasesOver)
{
    ID3DXFont* font = create(-600);
    // Far more 600-pixel glyphs than the budget holds at once.
    auto before = Brak::d3dx9::getGlyphRasterisations();
    EXPECT_EQ(font->PreloadGlyphs(0, 150), D3D_OK);
    EXPECT_EQ(Brak::d3dx9::getGlyphRasterisations() - before, 151u);
    EXPECT_GT(litPixels(font, "H", {0, -100, 0, -100}), 1000);
    // A range past the face's glyphs is cut at its glyph count.
    before = Brak::d3dx9::getGlyphRasterisations();
    EXPECT_EQ(font->PreloadGlyphs(0xFFFFFFF0u, 0xFFFFFFFFu), D3D_OK);
    EXPECT_EQ(Brak::d3dx9::getGlyphRasterisations(), before);
    font->Release();
}

TEST_F(FontAtlas, FontsOfOneFaceKeepTheirOwnSizesMetrics)
{
    // Sizes share the face; each font reads the metrics of its own.
    ID3DXFont* small = create(16);
    TEXTMETRICA first{};
    ASSERT_TRUE(small->GetTextMetricsA(&first));
    ID3DXFont* large = create(-300);
    TEXTMETRICA big{};
    ASSERT_TRUE(large->GetTextMetricsA(&big));
    EXPECT_GT(big.tmAscent, 10 * first.tmAscent);
    ID3DXFont* again = create(16);
    TEXTMETRICA second{};
    ASSERT_TRUE(again->GetTextMetricsA(&second));
    EXPECT_EQ(second.tmAscent, first.tmAscent);
    EXPECT_EQ(second.tmHeight, first.tmHeight);
    EXPECT_EQ(second.tmAveCharWidth, first.tmAveCharWidth);
    again->Release();
    large->Release();
    small->Release();
}

} // namespace
