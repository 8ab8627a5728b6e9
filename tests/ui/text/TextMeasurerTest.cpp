// The widgets' text measurer against the real font backend, and cloneNode.
#include "engine/core/scene/Group.h"
#include "engine/ui/image/TextSheetImage.h"
#include "engine/ui/text/TextMeasurer.h"

#include <gtest/gtest.h>

#include <string>

using Brak::CRefPtr;
using Brak::JTextSheetImage;
using Brak::UI::CTextMeasurer;

namespace {

// FIXED stores the fraction before the whole part, so {0, 1} is 1.0 and {1, 0} would be 1/65536.
constexpr MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// A failed call is recorded without stopping the test, and the zeroed size then gives a width of
// 0.
SIZE extent(HDC dc, const std::string& text)
{
    SIZE size{};
    EXPECT_TRUE(GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &size));
    return size;
}

// The advances the glyph rasteriser steps by, summed.
LONG advances(HDC dc, const std::string& text)
{
    LONG sum = 0;
    // Unsigned, so a byte above 127 does not sign-extend into a huge character code.
    for (unsigned char c : text) {
        GLYPHMETRICS metrics{};
        // With GGO_METRICS, no buffer is needed: only the metrics are filled in, and GDI_ERROR is
        // the one failure value.
        EXPECT_NE(GetGlyphOutlineA(dc, c, GGO_METRICS, &metrics, 0, nullptr, &kIdentity), GDI_ERROR);
        sum += metrics.gmCellIncX;
    }
    return sum;
}

// The extent of text in a font made directly.
LONG directWidth(int height, int weight, bool italic, const char* face, const std::string& text)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = CreateFontA(height, 0, 0, 0, weight, italic, 0, 0, 0, OUT_TT_ONLY_PRECIS, 0, ANTIALIASED_QUALITY, 0,
        face);
    EXPECT_NE(font, nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    const LONG width = extent(dc, text).cx;
    // The old font goes back first, because GDI will not delete a font that is still selected in a
    // context.
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    return width;
}

// Each style is a face index and a size: {1, 30} means faces[1] at size 30.
CRefPtr<JTextSheetImage> image(std::vector<JTextSheetImage::CFace> faces, std::vector<JTextSheetImage::CStyle> styles)
{
    CRefPtr<JTextSheetImage> made = new JTextSheetImage();
    made->faces = std::move(faces);
    made->styles = std::move(styles);
    return made;
}

TEST(TextMeasurer, ExtentIsTheSumOfTheRasterisersAdvances)
{
    auto text = image({{"DejaVu Sans", 400, false}}, {{0, 20.4f}});
    CTextMeasurer measurer(*text);
    ASSERT_NE(measurer.getFont(), nullptr);
    const SIZE hello = extent(measurer.getDC(), "Hello");
    EXPECT_GT(hello.cx, 0);
    EXPECT_EQ(hello.cx, advances(measurer.getDC(), "Hello"));
    // Height -20: the style's size rounded.
    EXPECT_EQ(hello.cx, directWidth(-20, 400, false, "DejaVu Sans", "Hello"));
    // A different height must give another width, or the match with -20 would prove nothing about
    // the size.
    EXPECT_NE(hello.cx, directWidth(-24, 400, false, "DejaVu Sans", "Hello"));
}

TEST(TextMeasurer, TakesTheFirstFaceNotTheFirstStylesFace)
{
    const std::string text = "Wide Words";
    const LONG sans = directWidth(-30, 400, false, "DejaVu Sans", text);
    const LONG serifBold = directWidth(-30, 700, true, "DejaVu Serif", text);
    // If both fonts gave the same width, the checks below could not tell which face was used.
    ASSERT_NE(sans, serifBold);

    // Either order of the faces: the measurer follows the list's first.
    auto sansFirst = image({{"DejaVu Sans", 400, false}, {"DejaVu Serif", 700, true}}, {{1, 30}, {0, 12}});
    // The first style names face 1, here the sans, yet the serif width is expected; the size 30
    // still comes from that style.
    auto serifFirst = image({{"DejaVu Serif", 700, true}, {"DejaVu Sans", 400, false}}, {{1, 30}, {0, 12}});
    // The temporary measurer lives until the end of the full expression, so its context is still
    // valid inside extent.
    EXPECT_EQ(extent(CTextMeasurer(*sansFirst).getDC(), text).cx, sans);
    EXPECT_EQ(extent(CTextMeasurer(*serifFirst).getDC(), text).cx, serifBold);
}

TEST(TextMeasurer, ImageWithoutStylesOrFacesMeasuresWithTheDefaults)
{
    const LONG fallback = directWidth(0, 400, false, "", "Hello");
    // The second image's style has face index 3 with an empty face list, so the index must not be
    // followed.
    for (auto& text : {image({}, {}), image({}, {{3, 0}}), image({{"", 400, false}}, {})}) {
        CTextMeasurer measurer(*text);
        ASSERT_NE(measurer.getFont(), nullptr);
        EXPECT_EQ(extent(measurer.getDC(), "Hello").cx, fallback);
    }
}

TEST(TextMeasurer, DestructorHandsBackTheContextsFont)
{
    auto text = image({{"DejaVu Sans", 400, false}}, {{0, 16}});
    // Declared outside the block so that the handle's value outlasts the measurer.
    HFONT font = nullptr;
    {
        CTextMeasurer measurer(*text);
        font = measurer.getFont();
        // Selected in the context: it cannot be deleted while measuring.
        EXPECT_FALSE(DeleteObject(font));
    }
    // Deleted with the measurer: the handle is stale now.
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(dc, font), nullptr);
    DeleteDC(dc);
}

TEST(CloneNode, ReturnsACountedCopyOfTheNodesClass)
{
    CRefPtr<Brak::JGroup> group = new Brak::JGroup();
    CRefPtr<Brak::JNode> copy;
    // The copy is handed back through the second argument, and the result is a reference to that
    // same pointer.
    EXPECT_EQ(&Brak::UI::cloneNode(*group, copy), &copy);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), group.get());
    EXPECT_NE(dynamic_cast<Brak::JGroup*>(copy.get()), nullptr);
    // One reference, held by copy alone; a higher count would keep the clone alive after copy lets
    // go.
    EXPECT_EQ(copy->getRefCount(), 1);
}

} // namespace
