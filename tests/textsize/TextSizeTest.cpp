// Text made huge by a picture or by a font, on each path that turns text
// into pixels: a menu picture's text layers (read, laid out and painted),
// GDI text (the glyphs of a font) and the D3DX font's rasteriser. Each claim
// is refused naming the file and the layer, or drawn with every glyph within
// the glyph bound, the picture's text images within its budget and (in
// sanitizer builds, whose allocator reports every allocation and free)
// within a bounded peak of memory.
//
// Fonts: DejaVu Sans, and "Tall Fixture", boxes of 2 x 2.8 ems (250 units to
// the em): within what the font check takes, but beyond the glyph bound from
// about 370 pixels to the em. The budget rows draw with fixed glyphs, whose
// boxes give text images of exact sizes.
#include "fonts/FixtureFonts.h"
#include "ui/image/UiFixture.h"

#include "engine/ui/image/LayeredImageReader.h"
#include "engine/ui/image/TextSheetImage.h"
#include "platform/d3dx9/D3DXFont.h"
#include "platform/gdi/FontBackend.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GlyphSource.h"
#include "support/HeapUse.h"
#include "support/TempDir.h"
#include "tools/menugen/MenuGen.h"
#include "tools/psdgen/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using Brak::gdi::kMaxFontPixels;

// The glyph cache, the glyphs being drawn and a text image of a few
// million pixels, with room; far below what any claim asks.
constexpr std::int64_t kPeakBound = std::int64_t(48) << 20;

// DejaVu Sans and the tall fixture, for the life of the program.
void useFonts()
{
    static testsupport::TempDir dir;
    static const bool made = [] {
        const std::filesystem::path fonts = dir.path() / "fonts";
        std::filesystem::create_directories(fonts);
        std::filesystem::copy_file(BRAK_DEJAVU_SANS, fonts / "DejaVuSans.ttf");
        fontfixture::CFixtureFont tall{"Tall Fixture", fontfixture::latinCharacters()};
        tall.unitsPerEm = 250;
        dir.write("fonts/tall.ttf", fontfixture::buildFont(tall));
        const std::string config = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n  <dir>" +
                                   fonts.string() + "</dir>\n  <cachedir>" + (dir.path() / "cache").string() +
                                   "</cachedir>\n</fontconfig>\n";
        ::setenv("FONTCONFIG_FILE", dir.write("fonts.conf", config).c_str(), 1);
        return true;
    }();
    (void)made;
}

// What a path made of a claim.
struct CDrawn {
    // The fatal error, "" when none.
    std::string error;
    // Glyphs drawn, and the largest side of any.
    int glyphs = 0;
    int largestGlyph = 0;
    // The text image's pixels (the picture path).
    std::int64_t imagePixels = 0;
    // The bytes of all the picture's text images, laid out.
    std::int64_t textBytes = 0;
};

// A claim: a face at a size (em pixels) with a text; for a picture, the
// layer's text scale, how many text layers hold it ("label", "label2", ...)
// and the fixed glyphs they draw with (null: the face).
struct CClaim {
    const char* face;
    double size;
    std::string text;
    double scale = 1;
    int layers = 1;
    const Brak::gdi::CFixedGlyphs* glyphs = nullptr;
};

// Fixed glyphs installed for a scope.
struct CFixedGlyphsScope {
    explicit CFixedGlyphsScope(const Brak::gdi::CFixedGlyphs* glyphs) { Brak::gditest::useFixedGlyphs(glyphs); }
    ~CFixedGlyphsScope() { Brak::gditest::useFixedGlyphs(nullptr); }
};

// The lines of the start menu's layout that make the page file (from its
// "page" line to the next).
std::string menuPageLayout(const std::string& file)
{
    std::ifstream in(BRAK_MENU_LAYOUT, std::ios::binary);
    std::string out, line;
    bool inPage = false;
    while (std::getline(in, line)) {
        if (line.rfind("page ", 0) == 0)
            inPage = line == "page " + file;
        if (inPage)
            out += line + "\n";
    }
    return out;
}

class TextSize : public uitest::UiTest {
protected:
    void SetUp() override
    {
        useFonts();
        UiTest::SetUp();
    }

    // A picture whose text layers hold the claim, read, laid out and the
    // first ("label") painted.
    static CDrawn picture(const CClaim& claim)
    {
        psdgen::Document d = psdgen::smallDocument();
        psdgen::Text& text = *d.layers[2].text;
        text.faces[0].family = claim.face;
        text.faces[0].style = "Regular";
        text.styles[0].size = claim.size;
        text.scaling = claim.scale;
        text.lines.resize(1);
        text.lines[0].characters.clear();
        for (char c : claim.text)
            text.lines[0].characters.push_back({std::uint16_t(static_cast<unsigned char>(c == '\n' ? 13 : c)), 5});
        for (int i = 2; i <= claim.layers; ++i) {
            d.layers.push_back(d.layers[2]);
            d.layers.back().name = "label" + std::to_string(i);
        }
        const CFixedGlyphsScope glyphs(claim.glyphs);
        return drawn(psdgen::write(d), "ui/menu.psd");
    }

    // A page of the start menu (claim.text its file) as the demo holds it.
    static CDrawn menuPage(const CClaim& claim)
    {
        const std::vector<menugen::Page> pages = menugen::parseLayout(menuPageLayout(claim.text), BRAK_MENU_LAYOUT);
        if (pages.size() != 1) {
            ADD_FAILURE() << "no page " << claim.text;
            return {};
        }
        return drawn(psdgen::write(pages[0].document), "ui/startmenu/" + claim.text);
    }

    // Every text image below group, laid out.
    static void layOut(const Brak::JGroup& group, CDrawn& out)
    {
        for (const auto& child : group.getChildren()) {
            if (auto* sheet = dynamic_cast<Brak::JTextSheet*>(child.get()); sheet && sheet->getTextImage()) {
                Brak::JTextSheetImage& image = *sheet->getTextImage();
                image.ensureValid();
                out.textBytes += std::int64_t(image.width) * image.height * 4;
                out.glyphs += image.width > 0 ? 1 : 0;
            } else if (auto* inner = dynamic_cast<const Brak::JGroup*>(child.get())) {
                layOut(*inner, out);
            }
        }
    }

    // The picture read and all its text images laid out; then "label", when
    // there is one, painted. Glyphs: those of "label", else the text images
    // that show any.
    static CDrawn drawn(const psdgen::Bytes& bytes, const std::string& name)
    {
        CDrawn out;
        try {
            Brak::CRefPtr<Brak::JScene> scene;
            Brak::loadLayeredImage(scene, Brak::CRefPtr<JMappedMemory>(new psdgen::JByteBlock(bytes, name)));
            layOut(*scene, out);
            auto* sheet = dynamic_cast<Brak::JTextSheet*>(node(*scene, "Layers\\label"));
            if (!sheet || !sheet->getTextImage())
                return out;
            out.glyphs = 0;
            Brak::JTextSheetImage& image = *sheet->getTextImage();
            out.imagePixels = std::int64_t(image.width) * image.height;
            if (out.imagePixels > 0) {
                std::vector<std::uint8_t> pixels(std::size_t(out.imagePixels) * 4);
                image.paint(pixels.data(), image.width * 4, image.width, image.height);
                // Coverage is the alpha byte; the rest is the colour.
                for (std::size_t i = 3; i < pixels.size() && out.glyphs == 0; i += 4)
                    out.glyphs = pixels[i] != 0 ? 1 : 0;
            }
        } catch (const uitest::CFatal& e) {
            out.error = e.what();
        }
        return out;
    }

    // GDI text: each character's grey glyph, as the text images get them.
    static CDrawn gdiText(const CClaim& claim)
    {
        CDrawn out;
        HDC dc = CreateCompatibleDC(nullptr);
        HFONT font = CreateFontA(-int(claim.size), 0, 0, 0, 400, 0, 0, 0, ANSI_CHARSET, OUT_TT_ONLY_PRECIS, 0,
                                 ANTIALIASED_QUALITY, 0, claim.face);
        if (!font) {
            DeleteDC(dc);
            return out;
        }
        HGDIOBJ old = SelectObject(dc, font);
        constexpr MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
        for (char c : claim.text) {
            GLYPHMETRICS m{};
            const DWORD size = GetGlyphOutlineA(dc, UINT(static_cast<unsigned char>(c)), GGO_GRAY8_BITMAP, &m, 0, nullptr, &identity);
            if (size == GDI_ERROR || size == 0)
                continue;
            std::vector<std::uint8_t> bits(size);
            if (GetGlyphOutlineA(dc, UINT(static_cast<unsigned char>(c)), GGO_GRAY8_BITMAP, &m, size, bits.data(), &identity) ==
                GDI_ERROR)
                continue;
            ++out.glyphs;
            out.largestGlyph = std::max({out.largestGlyph, int(m.gmBlackBoxX), int(m.gmBlackBoxY)});
        }
        SelectObject(dc, old);
        DeleteObject(font);
        DeleteDC(dc);
        return out;
    }

    // The D3DX font's rasteriser: each character's glyph; a height it
    // refuses is the error "invalid call".
    static CDrawn d3dxFont(const CClaim& claim)
    {
        CDrawn out;
        D3DXFONT_DESCA desc{};
        desc.Height = -INT(std::min(claim.size, 1e9));
        desc.Weight = 400;
        std::snprintf(desc.FaceName, sizeof desc.FaceName, "%s", claim.face);
        Brak::d3dx9::TextRasteriser text;
        const HRESULT opened = text.open(desc);
        if (opened == D3DERR_INVALIDCALL) {
            out.error = "invalid call";
            return out;
        }
        if (FAILED(opened))
            return out;
        for (char c : claim.text) {
            Brak::d3dx9::TextRasteriser::Bitmap bitmap;
            if (!text.rasterise(text.glyph(WCHAR(static_cast<unsigned char>(c))).index, bitmap))
                continue;
            ++out.glyphs;
            out.largestGlyph = std::max({out.largestGlyph, bitmap.width, bitmap.height});
        }
        return out;
    }
};

std::string everyPrintable()
{
    std::string out;
    for (int c = 0x21; c < 0x100; ++c)
        if (c < 0x7F || c >= 0xA0)
            out += char(c);
    return out;
}

TEST_F(TextSize, EveryPathRefusesOrBoundsTextAFileOrAFontMakesHuge)
{
    using Path = CDrawn (*)(const CClaim&);
    struct Case {
        const char* path;
        Path draw;
        const char* claim;
        CClaim text;
        // The error expected ("" for none), and whether any glyph is drawn.
        std::string error;
        bool drawn;
        // The picture's text images in all.
        std::int64_t bytesAtMost = Brak::kMaxPictureTextBytes;
    };
    const std::string layer = "File ui/menu.psd, layer label: ";
    const std::string letters = "ABCDEF";
    // Eight lines of about 1800 pixels each (the face's line gap is large).
    const std::string lines = "WWWW\nWWWW\nWWWW\nWWWW\nWWWW\nWWWW\nWWWW\nWWWW";
    // A character in a box of 1022 pixels: a text image of 1024 x 1024, 4 MiB.
    Brak::gdi::CFixedGlyphs box;
    box.width = box.height = box.advance = box.originY = 1022;
    box.originX = 0;
    // The real pages stay far below the budget.
    const std::int64_t wellUnder = Brak::kMaxPictureTextBytes / 8;
    const std::vector<Case> cases = {
        {"picture", &TextSize::picture, "text scale 256", {"DejaVu Sans", 12, "Hi", 256},
         layer + "text size 3072 is out of range (at most 1024 pixels)", false},
        {"picture", &TextSize::picture, "style size 5000", {"DejaVu Sans", 5000, "Hi"},
         layer + "text size 5000 is out of range (at most 1024 pixels)", false},
        {"picture", &TextSize::picture, "style size 1000, scale 1 / 2", {"DejaVu Sans", 2000, "Hi", 0.5}, "", true},
        {"picture", &TextSize::picture, "glyphs of 2000 x 2800 pixels (font units)", {"Tall Fixture", 1000, letters}, "", false},
        {"picture", &TextSize::picture, "eight lines at 1000 pixels (image size)", {"DejaVu Sans", 1000, lines}, "", false},
        {"picture", &TextSize::picture, "two text layers of 4 MiB (the budget)", {"Box", 12, "W", 1, 2, &box}, "", true},
        {"picture", &TextSize::picture, "three text layers of 4 MiB (past the budget)", {"Box", 12, "W", 1, 3, &box},
         "File ui/menu.psd, layer label3: text images of 12582912 bytes in all are out of range (at most 8388608 bytes)",
         false},
        {"picture", &TextSize::picture, "style size -1024", {"DejaVu Sans", -1024, "Hi"}, layer + "text size -1024 is negative",
         false},
        {"picture", &TextSize::picture, "text scale -1", {"DejaVu Sans", 12, "Hi", -1}, layer + "text size -12 is negative",
         false},
        {"menu page", &TextSize::menuPage, "credits.psd (the most text)", {"", 0, "credits.psd"}, "", true, wellUnder},
        {"menu page", &TextSize::menuPage, "page_debrief.psd", {"", 0, "page_debrief.psd"}, "", true, wellUnder},
        {"GDI text", &TextSize::gdiText, "height 5000", {"DejaVu Sans", 5000, "Hi"}, "", true},
        {"GDI text", &TextSize::gdiText, "glyphs of 2000 x 2800 pixels (font units)", {"Tall Fixture", 1000, letters}, "", false},
        {"GDI text", &TextSize::gdiText, "every glyph at 1024 pixels (glyph cache)", {"DejaVu Sans", 1024, everyPrintable()}, "", true},
        {"D3DX font", &TextSize::d3dxFont, "height 5000", {"DejaVu Sans", 5000, "Hi"}, "invalid call", false},
        {"D3DX font", &TextSize::d3dxFont, "glyphs of 2000 x 2800 pixels (font units)", {"Tall Fixture", 1000, letters}, "", false},
        {"D3DX font", &TextSize::d3dxFont, "every glyph at 1024 pixels", {"DejaVu Sans", 1024, everyPrintable()}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + ": " + c.claim);
        Brak::gdi::clearGlyphCache();
        CDrawn drawn;
        const testsupport::CHeapUse heap = testsupport::heapUse([&] { drawn = c.draw(c.text); });
        EXPECT_EQ(drawn.error, c.error);
        EXPECT_EQ(drawn.glyphs > 0, c.drawn);
        EXPECT_LE(drawn.largestGlyph, kMaxFontPixels);
        EXPECT_LE(drawn.imagePixels, Brak::JTextSheetImage::kMaxPixels);
        EXPECT_LE(drawn.textBytes, c.bytesAtMost);
        EXPECT_LE(Brak::gdi::glyphCacheBytes(), Brak::gdi::kGlyphCacheBytes);
        EXPECT_LE(heap.peak, kPeakBound);
    }
}

} // namespace
