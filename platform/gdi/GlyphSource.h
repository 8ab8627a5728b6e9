// Where GDI fonts get their glyphs: the font backend (FreeType), or for
// tests a fixed-metric fake in which every glyph has one box, origin and
// advance and chosen characters or grey bitmaps can fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Brak::gdi {

struct CFontRequest;

// One glyph as a font draws it: its black box, the box's top-left relative
// to the pen on the baseline (y upwards) and the pen's advance, all in whole
// pixels; with bits, coverage one byte per pixel of the box, row after row
// (0..255 grey, or 0 and 255 monochrome).
struct CGlyph {
    int width = 0;
    int height = 0;
    int originX = 0;
    int originY = 0;
    int advance = 0;
    std::vector<std::uint8_t> coverage;
};

// The glyphs of one font.
class IGlyphSource {
public:
    virtual ~IGlyphSource() = default;
    // False when the font has no glyph for c, or (grey) no grey bitmap.
    virtual bool glyph(char32_t c, bool grey, bool bits, CGlyph& out) = 0;
    // The pen advance of c, the missing-glyph box's when c is absent.
    virtual int advance(char32_t c) = 0;
    virtual int ascent() const = 0;
    virtual int descent() const = 0;
    virtual int lineGap() const = 0;
    virtual int emPixels() const = 0;
};

// The fake's glyph: every character gets this box, origin and advance, its
// pixels all at one grey level (monochrome: all set).
struct CFixedGlyphs {
    int width = 6;
    int height = 9;
    int originX = 1;
    int originY = 8;
    int advance = 8;
    std::uint8_t grey = 255;
    int ascent = 9;
    int descent = 3;
    int lineGap = 2;
    // Characters (bytes as code points) without a glyph.
    std::string missing;
    // Characters whose glyph is blank (size 0, 0x0 box, the advance).
    std::string blank = " ";
    // Grey bitmaps refused: only monochrome works.
    bool noGrey = false;
};

// Bytes the cache of rendered glyphs holds at most.
constexpr std::size_t kGlyphCacheBytes = std::size_t(16) << 20;

// The source for a font request (the fake while one is installed); null when
// no face matches. FreeType glyphs are rendered once per font size and kept
// in a process-wide cache of up to kGlyphCacheBytes (bitmaps and entries),
// emptied before a glyph that might not fit is drawn.
std::unique_ptr<IGlyphSource> openGlyphSource(const CFontRequest& request);
// Empties that cache; the bytes it holds.
void clearGlyphCache();
std::size_t glyphCacheBytes();

} // namespace Brak::gdi

namespace Brak::gditest {
// Fonts created while fixed glyphs are installed draw through the fake
// (copied at font creation); null goes back to the font backend.
void useFixedGlyphs(const Brak::gdi::CFixedGlyphs* glyphs);
} // namespace Brak::gditest
