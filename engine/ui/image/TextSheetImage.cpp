/*
 * Lays out styled text, measures it with GDI glyph outlines and paints it into a 32-bit surface.
 * validate splits the text into lines and runs pass in measuring mode, which stores each line's
 * origin, the bounding box and the largest glyph size; the box gives the image its size. When a
 * surface is filled, paint runs the same pass again and draws from those stored results, so a
 * successful layout must come first. Fonts and the device context exist only during a pass and are
 * created anew for each.
 */
#include "engine/ui/image/TextSheetImage.h"

#include "engine/core/scene/ProgramExit.h"
#include "engine/core/values/FontCharset.h"
#include "platform/win32/Rect.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace Brak {

namespace {

constexpr unsigned char kLineEnd = 13;
constexpr unsigned char kLineStart = 10;
constexpr unsigned char kStyleMark = 14;
// Bound for box edges before they are narrowed to LONG; its small multiples bound the pen and the
// line offsets, so 64-bit sums cannot overflow.
constexpr std::int64_t kFar = std::int64_t(1) << 30;

// FIXED holds the fraction first, so {0, 1} is 1.0.
constexpr MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// Rounds half to even (as the FPU does), kept far inside 64 bits; not a
// number gives 0.
std::int64_t roundToInt(double v)
{
    if (!std::isfinite(v))
        return 0;
    // 2.5 gives 2 and 3.5 gives 4. Infinities were already turned into 0 above, not into the
    // bounds.
    return std::int64_t(std::nearbyint(std::clamp(v, -double(kFar) * kFar, double(kFar) * kFar)));
}

// Larger than a text image may be.
bool tooLarge(std::int64_t w, std::int64_t h)
{
    // The sides are tested first, so the product is formed only when neither exceeds kMaxSide.
    return w > JTextSheetImage::kMaxSide || h > JTextSheetImage::kMaxSide || w * h > JTextSheetImage::kMaxPixels;
}

} // namespace

void JTextSheetImage::CBox::unite(std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b)
{
    left = std::min(left, l);
    top = std::min(top, t);
    right = std::max(right, r);
    bottom = std::max(bottom, b);
}

JTextSheetImage::JTextSheetImage() : charset(getFontCharset()) {}

// Lines, measurements and GDI handles are not taken from the source; the copy needs its own layout
// before it can paint.
JTextSheetImage::JTextSheetImage(const JTextSheetImage& source, CloneMap* cloneMap)
    : JPictureSheetImage(source, cloneMap), faces(source.faces), styles(source.styles), text(source.text),
      colour(source.colour), multiply(source.multiply), alignments(source.alignments), charset(source.charset)
{
}

JTextSheetImage::~JTextSheetImage() { releaseFonts(); }

void JTextSheetImage::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

void JTextSheetImage::setBlank()
{
    lines.clear();
    width = 0;
    height = 0;
    measured = RECT{0, 0, 0, 0};
}

// Returns false when there is nothing to draw or the result is too large; r is then not to be
// used. It replaces lines in either case.
bool JTextSheetImage::layOut(RECT& r)
{
    lines.clear();
    if (styles.empty() || text.find_first_not_of(' ') == std::string::npos)
        return false;
    // Lines end at 13 (dropped); a style mark keeps its byte; a 13 at the
    // very end starts no new line.
    std::string line;
    bool ended = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        ended = false;
        if (c == kStyleMark) {
            // The byte after the mark is taken along unread, so a style byte of 13 does not end
            // the line.
            line += text[i];
            if (i + 1 < text.size())
                line += text[++i];
        } else if (c == kLineEnd) {
            // "a", 13, 13, "b" gives three lines, the middle one empty. After a 13, a 10 stays as
            // the first byte of the next line.
            lines.push_back({std::move(line), 0, 0});
            line.clear();
            ended = true;
        } else {
            line += text[i];
        }
    }
    if (!ended)
        lines.push_back({std::move(line), 0, 0});

    createFonts();
    // Each layout starts in grey mode; measureGlyph may switch it off, and painting then follows
    // the mode the measuring ended with.
    antiAliased = true;
    pass(true);
    releaseFonts();

    if (box.empty() || box.left < -kFar || box.top < -kFar || box.right > kFar || box.bottom > kFar)
        return false;
    r = RECT{LONG(box.left), LONG(box.top), LONG(box.right), LONG(box.bottom)};
    // One pixel of margin on each side: a box from (0, -20) to (50, 5) becomes (-1, -21) to (51,
    // 6), an image of 52 by 27.
    InflateRect(&r, 1, 1);
    return !tooLarge(std::int64_t(r.right) - r.left, std::int64_t(r.bottom) - r.top);
}

void JTextSheetImage::validate()
{
    RECT r{};
    if (!layOut(r)) {
        setBlank();
    } else {
        measured = r;
        width = r.right - r.left;
        height = r.bottom - r.top;
        rect = {float(r.left), float(r.top), float(r.right), float(r.bottom)};
        requestedFormat = multiply ? FormatX8R8G8B8 : FormatA8R8G8B8;
    }
    // Comes last, because the base may build and fill the tiles at once and needs the size, format
    // and lines set above.
    JPictureSheetImage::validate();
}

std::int64_t JTextSheetImage::measureBytes()
{
    // A valid image answers from its size, since a new layout would replace the lines that paint
    // still needs.
    if (!isInvalid())
        return std::int64_t(width) * height * 4;
    RECT r{};
    const bool drawn = layOut(r);
    // The trial layout is dropped and width and height stay as they were; validate lays out again.
    lines.clear();
    return drawn ? (std::int64_t(r.right) - r.left) * (std::int64_t(r.bottom) - r.top) * 4 : 0;
}

void JTextSheetImage::invalidate()
{
    lines.clear();
    JPictureSheetImage::invalidate();
}

void JTextSheetImage::createFonts()
{
    releaseFonts();
    dc = CreateCompatibleDC(nullptr);
    SetMapMode(dc, MM_TEXT);
    initialFont = nullptr;
    fonts.clear();
    for (const CStyle& style : styles) {
        // A style whose face index is out of range gets weight 400, upright, with no face name.
        const CFace* face = style.face >= 0 && std::size_t(style.face) < faces.size() ? &faces[std::size_t(style.face)] : nullptr;
        const auto size = int(std::clamp<std::int64_t>(roundToInt(style.size), -INT_MAX, INT_MAX));
        // A negative height asks for the character height rather than the cell height. TrueType is
        // requested because GetGlyphOutlineA needs outline fonts. A failed creation still adds its
        // null entry, so fonts and styles keep the same indexes.
        fonts.push_back(CreateFontA(-size, 0, 0, 0, face ? face->weight : 400, face && face->italic ? 1 : 0, 0, 0,
            DWORD(charset), OUT_TT_ONLY_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, 0,
            face ? face->name.c_str() : ""));
    }
}

void JTextSheetImage::releaseFonts()
{
    if (!dc)
        return;
    // A font must not be deleted while it is selected, so the context first gets back the one it
    // started with.
    if (initialFont)
        SelectObject(dc, initialFont);
    for (HFONT font : fonts)
        if (font)
            DeleteObject(font);
    fonts.clear();
    DeleteDC(dc);
    dc = nullptr;
    initialFont = nullptr;
}

void JTextSheetImage::selectStyle(int index)
{
    // An index outside the styles keeps the current style. pass starts with style 0 and runs only
    // with styles present, so currentStyle is valid there.
    if (index < 0 || std::size_t(index) >= styles.size())
        return;
    currentStyle = index;
    if (fonts[std::size_t(index)]) {
        const HGDIOBJ previous = SelectObject(dc, fonts[std::size_t(index)]);
        // Only the first selection returns the context's own font; later ones return fonts of this
        // image.
        if (!initialFont)
            initialFont = previous;
    }
    OUTLINETEXTMETRICA metrics{};
    const UINT got = GetOutlineTextMetricsA(dc, sizeof(metrics), &metrics);
    const CStyle& style = styles[std::size_t(index)];
    std::int64_t h = 0;
    if (style.leading != 0)
        h = roundToInt(style.leading);
    else
        h = roundToInt((double(got ? metrics.otmLineGap : 0) + 256.0) * double(style.size)) / 256;
    lineHeight = int(std::clamp<std::int64_t>(h, -kFar, kFar));
}

// Asks for size and metrics without a bitmap. A glyph that fails is replaced by '.', then tried in
// one-bit mode, which stays on for all later glyphs; if that fails too, it has no extent and no
// advance.
JTextSheetImage::CGlyphHit JTextSheetImage::measureGlyph(unsigned char c)
{
    CGlyphHit hit;
    auto ask = [&](UINT format) {
        hit.size = GetGlyphOutlineA(dc, c, format, &hit.metrics, 0, nullptr, &kIdentity);
        if (hit.size == GDI_ERROR)
            hit.size = GetGlyphOutlineA(dc, '.', format, &hit.metrics, 0, nullptr, &kIdentity);
        return hit.size != GDI_ERROR;
    };
    if (!ask(antiAliased ? GGO_GRAY8_BITMAP : GGO_BITMAP)) {
        bool found = false;
        if (antiAliased) {
            antiAliased = false;
            found = ask(GGO_BITMAP);
        }
        if (!found) {
            hit.metrics = GLYPHMETRICS{};
            hit.size = 1;
        }
    }
    // No GDI_ERROR reaches this point; as the largest DWORD it would win the maximum and size the
    // glyph buffer.
    largestGlyph = std::max(largestGlyph, hit.size);
    return hit;
}

JTextSheetImage::CGlyphHit JTextSheetImage::paintGlyph(unsigned char c)
{
    CGlyphHit hit;
    const UINT format = antiAliased ? GGO_GRAY8_BITMAP : GGO_BITMAP;
    const DWORD room = DWORD(glyphBuffer.size());
    void* buffer = glyphBuffer.empty() ? nullptr : glyphBuffer.data();
    // With a null buffer GetGlyphOutlineA would return the size needed, not a bitmap, so that case
    // counts as a failure.
    hit.size = buffer ? GetGlyphOutlineA(dc, c, format, &hit.metrics, room, buffer, &kIdentity) : GDI_ERROR;
    if (hit.size != GDI_ERROR)
        return hit;
    if (GetGlyphOutlineA(dc, c, GGO_METRICS, &hit.metrics, 0, nullptr, &kIdentity) != GDI_ERROR) {
        // An empty glyph with its advance.
        std::fill(glyphBuffer.begin(), glyphBuffer.end(), 0);
        hit.size = 0;
        return hit;
    }
    hit.size = buffer ? GetGlyphOutlineA(dc, '.', format, &hit.metrics, room, buffer, &kIdentity) : GDI_ERROR;
    if (hit.size == GDI_ERROR) {
        hit.metrics = GLYPHMETRICS{};
        hit.size = 0;
    }
    return hit;
}

void JTextSheetImage::drawGlyph(const CGlyphHit& glyph, std::int64_t x, std::int64_t y)
{
    const std::int64_t w = glyph.metrics.gmBlackBoxX, h = glyph.metrics.gmBlackBoxY;
    if (glyph.size == 0 || w == 0 || h == 0)
        return;
    // Rows are padded to 4 bytes: a width of 10 takes 12 bytes in grey mode, and a width of 33
    // takes 8 in one-bit mode.
    const std::int64_t rowBytes = antiAliased ? (w + 3) & ~std::int64_t(3) : (w + 31) / 32 * 4;
    // Metrics that describe more bytes than the glyph or the buffer has are not drawn, which keeps
    // the reads below in range.
    if (rowBytes * h > std::int64_t(glyph.size) || rowBytes * h > std::int64_t(glyphBuffer.size()))
        return;
    const unsigned alpha = colour >> 24;
    for (std::int64_t row = 0; row < h; ++row) {
        const std::int64_t py = y + row;
        if (py < 0 || py >= clipHeight)
            continue;
        const std::uint8_t* src = glyphBuffer.data() + row * rowBytes;
        std::uint8_t* line = bits + py * pitch;
        for (std::int64_t col = 0; col < w; ++col) {
            const std::int64_t px = x + col;
            if (px < 0 || px >= clipWidth)
                continue;
            unsigned coverage = 0;
            // Grey levels run from 0 to 64, so level 64 gives the full alpha, and level 32 with
            // alpha 255 gives 32 * 4 * 255 >> 8 = 127.
            if (antiAliased)
                coverage = (std::min<unsigned>(src[col], 64) * 4 * alpha) >> 8;
            else
                coverage = (src[col >> 3] & (0x80 >> (col & 7))) ? alpha : 0;
            std::uint8_t* pixel = line + px * 4;
            // Overlapping glyphs add up and stop at 255: 200 and 100 give 255.
            const unsigned a = std::min(255u, pixel[3] + coverage);
            if (a == 0)
                continue;
            pixel[3] = std::uint8_t(a);
            // Moves each channel from white towards the text colour by the coverage gathered so
            // far: colour 0 at 128 gives 255 - 127 = 128. Otherwise the background already holds
            // the text colour and alpha alone changes.
            if (multiply)
                for (int channel = 0; channel < 3; ++channel) {
                    const unsigned t = (colour >> (8 * channel)) & 0xFF;
                    pixel[channel] = std::uint8_t(255 - (((255 - t) * a) >> 8));
                }
        }
    }
}

// Both modes walk the bytes in the same way. Measuring places each line from 0 and stores its
// origin; painting starts at that origin, shifted so that the measured corner is pixel (0, 0).
void JTextSheetImage::pass(bool measuring)
{
    if (measuring) {
        box = CBox{};
        largestGlyph = 0;
    }
    selectStyle(0);
    std::int64_t offset = 0;
    for (std::size_t li = 0; li < lines.size(); ++li) {
        CLine& line = lines[li];
        const std::string& bytes = line.text;
        const std::int64_t startX = measuring ? 0 : std::int64_t(line.originX) - measured.left;
        const std::int64_t penY = measuring ? 0 : std::int64_t(line.originY) - measured.top;
        std::int64_t penX = startX;
        // An empty line takes the height of the style in force, which carries over from the line
        // before.
        std::int64_t height = bytes.empty() ? lineHeight : 0;
        CBox lineBox;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            if (c == kLineStart) {
                height = std::max<std::int64_t>(height, lineHeight);
                // A 10 draws nothing and returns the pen to the start of the line, so 13 followed
                // by 10 acts as one line break.
                penX = startX;
            } else if (c == kStyleMark) {
                if (i + 1 < bytes.size())
                    selectStyle(int(static_cast<signed char>(bytes[++i])) - 1);
            } else {
                height = std::max<std::int64_t>(height, lineHeight);
                const CStyle& style = styles[std::size_t(currentStyle)];
                const CGlyphHit glyph = measuring ? measureGlyph(c) : paintGlyph(c);
                const std::int64_t x = penX + glyph.metrics.gmptGlyphOrigin.x;
                // The glyph origin is measured upwards from the baseline while rows grow
                // downwards, hence the subtraction; a positive baseShift raises the glyph.
                const std::int64_t y = penY - roundToInt(style.baseShift) - glyph.metrics.gmptGlyphOrigin.y;
                if (measuring) {
                    lineBox.unite(x, y, x + glyph.metrics.gmBlackBoxX, y + glyph.metrics.gmBlackBoxY);
                    // A line wider than an image can be makes the image
                    // blank, and so does a quit from outside: the rest is
                    // not measured.
                    if (lineBox.right - lineBox.left > kMaxSide || terminationRequested()) {
                        box = CBox{};
                        return;
                    }
                } else {
                    drawGlyph(glyph, x, y);
                }
                // Kerning is a fraction of the size: 0.05 at size 20 adds 1 pixel after each
                // glyph.
                penX += glyph.metrics.gmCellIncX + roundToInt(double(style.size) * double(style.kerning));
                penX = std::clamp(penX, -kFar * 4, kFar * 4);
            }
        }
        // Each line moves down by its own height, except the first: heights 20, 30 and 25 put the
        // baselines at 0, 30 and 55.
        if (li > 0)
            offset = std::clamp(offset + height, -kFar * 4, kFar * 4);
        if (!measuring)
            continue;
        // Lines past the end of alignments use its last entry.
        const int alignment = alignments.empty() ? AlignLeft : alignments[std::min(li, alignments.size() - 1)];
        std::int64_t originX = 0;
        if (alignment == AlignCentre)
            originX = -(penX / 2);
        else if (alignment == AlignRight)
            originX = -penX;
        line.originX = int(std::clamp(originX, -kFar * 2, kFar * 2));
        line.originY = int(std::clamp(offset, -kFar * 2, kFar * 2));
        if (!lineBox.empty())
            box.unite(lineBox.left + originX, lineBox.top + offset, lineBox.right + originX, lineBox.bottom + offset);
        // The box only grows: once it is larger than an image can be (with
        // the pixel added on each side), the image is blank.
        if (!box.empty() && tooLarge(box.right - box.left + 2, box.bottom - box.top + 2)) {
            box = CBox{};
            return;
        }
        if (terminationRequested()) {
            box = CBox{};
            return;
        }
    }
}

void JTextSheetImage::paint(std::uint8_t* target, std::ptrdiff_t targetPitch, int w, int h)
{
    // The surface may be larger or smaller than the image; only the common part is written.
    clipWidth = std::min(w, width);
    clipHeight = std::min(h, height);
    if (clipWidth <= 0 || clipHeight <= 0)
        return;
    bits = target;
    pitch = targetPitch;
    // Alpha starts at 0 in both cases, since drawGlyph adds coverage to it.
    const std::uint32_t background = multiply ? 0x00FFFFFFu : (colour & 0x00FFFFFFu);
    for (int y = 0; y < clipHeight; ++y)
        for (int x = 0; x < clipWidth; ++x)
            std::memcpy(bits + std::ptrdiff_t(y) * pitch + std::ptrdiff_t(x) * 4, &background, 4);
    if (!lines.empty() && !styles.empty()) {
        // Sized by the measuring pass, so each glyph measured in the same mode fits.
        glyphBuffer.assign(largestGlyph, 0);
        createFonts();
        pass(false);
        releaseFonts();
        glyphBuffer.clear();
        glyphBuffer.shrink_to_fit();
    }
    bits = nullptr;
}

void JTextSheetImage::fillSurface(IDirect3DSurface9* surface)
{
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    D3DLOCKED_RECT locked{};
    // A failed lock leaves the surface as it was, with nothing to unlock.
    if (FAILED(surface->LockRect(&locked, nullptr, 0)))
        return;
    paint(static_cast<std::uint8_t*>(locked.pBits), locked.Pitch, int(desc.Width), int(desc.Height));
    surface->UnlockRect();
}

CRefPtr<JTextSheetImage>& cloneTextSheetImage(CRefPtr<JTextSheetImage>& out, const JTextSheetImage& image,
                                              CloneMap* cloneMap)
{
    CRefPtr<JSceneGraphObject> copy;
    image.clone(copy, cloneMap);
    // clone is virtual, so a derived image keeps its class. If the cast fails, out is empty, which
    // setSheetText checks.
    out = dynamic_cast<JTextSheetImage*>(copy.get());
    return out;
}

} // namespace Brak
