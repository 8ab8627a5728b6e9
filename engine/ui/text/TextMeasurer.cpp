/*
 * Selects a font made from a text image's first style and first face into a memory context, so
 * text can be measured without drawing. getLineHeight builds a temporary measurer only when the
 * first style gives no usable leading.
 */
#include "engine/ui/text/TextMeasurer.h"

#include "engine/ui/image/TextSheetImage.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>

namespace Brak::UI {

namespace {

// Whole pixels, halves to even; out-of-range sizes are clamped.
int roundSize(float size)
{
    if (!std::isfinite(size))
        return 0;
    return int(std::nearbyint(std::clamp(double(size), -double(INT_MAX), double(INT_MAX))));
}

} // namespace

CTextMeasurer::CTextMeasurer(const JTextSheetImage& image)
{
    dc = CreateCompatibleDC(nullptr);
    SetMapMode(dc, MM_TEXT);
    const float size = image.styles.empty() ? 0.0f : image.styles.front().size;
    const JTextSheetImage::CFace* face = image.faces.empty() ? nullptr : &image.faces.front();
    // A negative height asks GDI for the character height instead of the cell height; under
    // MM_TEXT one unit is one pixel.
    font = CreateFontA(-roundSize(size), 0, 0, 0, face ? face->weight : 400, face && face->italic ? 1 : 0, 0, 0,
        DWORD(image.charset), OUT_TT_ONLY_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, 0,
        face ? face->name.c_str() : "");
    previousFont = SelectObject(dc, font);
}

CTextMeasurer::~CTextMeasurer()
{
    // The old font goes back first, since a font should not be deleted while it is selected into a
    // context.
    if (previousFont)
        SelectObject(dc, previousFont);
    if (font)
        DeleteObject(font);
    if (dc)
        DeleteDC(dc);
}

CRefPtr<JNode>& cloneNode(const JNode& node, CRefPtr<JNode>& out)
{
    CRefPtr<JSceneGraphObject> copy;
    node.clone(copy, nullptr);
    out = dynamic_cast<JNode*>(copy.get());
    return out;
}

float getLineHeight(const JTextSheetImage& image)
{
    if (!image.styles.empty()) {
        const float leading = image.styles.front().leading;
        if (std::isfinite(leading) && leading != 0)
            return leading;
    }
    const float size = image.styles.empty() ? 0.0f : image.styles.front().size;
    CTextMeasurer measurer(image);
    OUTLINETEXTMETRICA metrics{};
    const bool got = GetOutlineTextMetricsA(measurer.getDC(), sizeof(metrics), &metrics) != 0;
    // Counts in 1/256 pixel: size 20 with line gap 32 gives 288 * 20 = 5760, and the integer
    // division by 256 cuts 22.5 to 22. A NaN becomes 0 and so ends as 1.
    const double scaled = (double(got ? metrics.otmLineGap : 0) + 256.0) * double(size);
    const std::int32_t rounded =
        scaled == scaled ? std::int32_t(std::lround(std::clamp(scaled, double(INT_MIN), double(INT_MAX)))) : 0;
    return float(std::max(rounded / 256, 1));
}

} // namespace Brak::UI
