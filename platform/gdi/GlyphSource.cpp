/*
 * Supplies glyph boxes, coverage and advances to the GDI calls, either from a real face or from
 * fixed values set for tests. openGlyphSource chooses between the two once, when a source is made.
 * The real source renders through FreeType and keeps results, failures included, in one
 * process-wide cache that is emptied whole when the next glyph might not fit. Coverage is one byte
 * per pixel, top row first, whatever form FreeType drew it in. Advances are read from the face
 * directly and bypass the cache.
 */
#include "platform/gdi/GlyphSource.h"

#include "platform/gdi/FontBackend.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <optional>
#include <unordered_map>

namespace Brak::gdi {

namespace {

std::optional<CFixedGlyphs>& fixedGlyphs()
{
    static std::optional<CFixedGlyphs> glyphs;
    return glyphs;
}

// Rendered glyphs of every font size, shared by all fonts: text is laid
// out and painted by fonts made for the occasion, and mostly the same
// glyphs again.
struct CGlyphKey {
    // The face's serial, not its address: serials are not reused, so entries left by a closed face
    // cannot answer for a new one.
    std::uint64_t font;
    char32_t c;
    // Part of the key because the same character is drawn differently in grey and in monochrome.
    bool grey;
    bool operator==(const CGlyphKey&) const = default;
};
struct CGlyphKeyHash {
    std::size_t operator()(const CGlyphKey& k) const
    {
        return std::hash<std::uint64_t>()(k.font) ^ (std::size_t(k.c) * 2654435761u) ^ (k.grey ? 0x9E3779B9u : 0);
    }
};
struct CCachedGlyph {
    // False records that the character could not be drawn, so the failure is not tried again while
    // the entry lives.
    bool present = false;
    CGlyph glyph;
};
// What an entry costs: its bitmap and about what the map keeps beside it.
constexpr std::size_t kEntryBytes = 96;

struct CGlyphCache {
    std::unordered_map<CGlyphKey, CCachedGlyph, CGlyphKeyHash> glyphs;
    std::size_t bytes = 0;
};

CGlyphCache& glyphCache()
{
    static auto* cache = new CGlyphCache();
    return *cache;
}

class CFreeTypeGlyphs final : public IGlyphSource {
public:
    explicit CFreeTypeGlyphs(std::shared_ptr<CFontFace> font) : font_(std::move(font)) {}

    // Answers from the cache, rendering on a miss. With bits false only the box and advance are
    // filled and out.coverage is left as it was.
    bool glyph(char32_t c, bool grey, bool bits, CGlyph& out) override
    {
        CGlyphCache& cache = glyphCache();
        const CGlyphKey key{font_->serial, c, grey};
        auto it = cache.glyphs.find(key);
        if (it == cache.glyphs.end()) {
            // A glyph costs at most the bound's square: room for it is made
            // before it is drawn.
            constexpr std::size_t largest = std::size_t(kMaxFontPixels) * kMaxFontPixels + kEntryBytes;
            // Emptying comes before the insertion below, so the entry just made is never the one
            // thrown away.
            if (cache.bytes + largest > kGlyphCacheBytes)
                clearGlyphCache();
            CCachedGlyph made;
            made.present = render(c, grey, made.glyph);
            // Counted before the move on the next line, which empties made's coverage. A failed
            // glyph still costs kEntryBytes, so failures cannot grow the map unnoticed.
            cache.bytes += made.glyph.coverage.size() + kEntryBytes;
            it = cache.glyphs.emplace(key, std::move(made)).first;
        }
        if (!it->second.present)
            return false;
        const CGlyph& cached = it->second.glyph;
        out.width = cached.width;
        out.height = cached.height;
        out.originX = cached.originX;
        out.originY = cached.originY;
        out.advance = cached.advance;
        if (bits)
            out.coverage = cached.coverage;
        return true;
    }

private:
    bool render(char32_t c, bool grey, CGlyph& out)
    {
        const bool bits = true;
        // A character the face lacks fails here, whereas advance() measures the missing-glyph box
        // for it.
        if (!font_->hasGlyph(c))
            return false;
        // The slot belongs to the face and is overwritten by its next load, so all that is needed
        // is copied out below.
        const FT_GlyphSlot slot = font_->load(c, true, !grey, false);
        if (!slot)
            return false;
        const FT_Bitmap& bitmap = slot->bitmap;
        // FreeType gives advances in 1/64 pixel: 650 is 10.16 and becomes 10, 672 is 10.5 and
        // becomes 11.
        out.advance = int(std::lround(double(slot->advance.x) / 64.0));
        out.width = int(bitmap.width);
        out.height = int(bitmap.rows);
        // A blank such as a space is a success: an empty box that keeps its advance.
        if (out.width == 0 || out.height == 0) {
            out.width = out.height = out.originX = out.originY = 0;
            out.coverage.clear();
            return true;
        }
        out.originX = slot->bitmap_left;
        out.originY = slot->bitmap_top;
        if (!bits)
            return true;
        out.coverage.assign(std::size_t(out.width) * std::size_t(out.height), 0);
        for (int y = 0; y < out.height; ++y) {
            // Rows are stepped by pitch, not width, since FreeType may pad them, and monochrome
            // packs eight pixels to a byte.
            const unsigned char* row = bitmap.buffer + std::ptrdiff_t(y) * bitmap.pitch;
            std::uint8_t* dst = &out.coverage[std::size_t(y) * std::size_t(out.width)];
            if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
                for (int x = 0; x < out.width; ++x)
                    dst[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            } else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
                // If FreeType hands back grey for a monochrome request, 128 and above counts as
                // ink.
                for (int x = 0; x < out.width; ++x)
                    dst[x] = grey ? row[x] : (row[x] >= 128 ? 255 : 0);
            } else {
                return false;
            }
        }
        return true;
    }

public:
    // Loads without rendering, so measuring text draws no bitmaps. A failed load counts as 0 wide.
    int advance(char32_t c) override
    {
        const FT_GlyphSlot slot = font_->load(c, false, false, true);
        return slot ? int(std::lround(double(slot->advance.x) / 64.0)) : 0;
    }
    int ascent() const override { return font_->ascent; }
    int descent() const override { return font_->descent; }
    int lineGap() const override { return font_->lineGap; }
    int emPixels() const override { return font_->emPixels; }

private:
    std::shared_ptr<CFontFace> font_;
};

// Gives each character the same box and advance, apart from those listed as missing or blank; a
// character in both lists is missing.
class CFakeGlyphs final : public IGlyphSource {
public:
    explicit CFakeGlyphs(const CFixedGlyphs& fixed) : fixed_(fixed) {}

    bool glyph(char32_t c, bool grey, bool bits, CGlyph& out) override
    {
        if (has(fixed_.missing, c) || (grey && fixed_.noGrey))
            return false;
        out.advance = fixed_.advance;
        if (has(fixed_.blank, c)) {
            out.width = out.height = out.originX = out.originY = 0;
            out.coverage.clear();
            return true;
        }
        out.width = fixed_.width;
        out.height = fixed_.height;
        out.originX = fixed_.originX;
        out.originY = fixed_.originY;
        if (bits)
            out.coverage.assign(std::size_t(out.width) * std::size_t(out.height), grey ? fixed_.grey : 255);
        return true;
    }
    int advance(char32_t) override { return fixed_.advance; }
    int ascent() const override { return fixed_.ascent; }
    int descent() const override { return fixed_.descent; }
    int lineGap() const override { return fixed_.lineGap; }
    // The em equals the whole cell, so the internal leading reported by GetOutlineTextMetricsA is
    // 0.
    int emPixels() const override { return fixed_.ascent + fixed_.descent; }

private:
    static bool has(const std::string& set, char32_t c)
    {
        // The lists hold single bytes, so characters from 256 up are in neither; without the
        // bound, U+0141 would be cut to 0x41 and match 'A'.
        return c < 256 && set.find(char(static_cast<unsigned char>(c))) != std::string::npos;
    }

    CFixedGlyphs fixed_;
};

} // namespace

std::unique_ptr<IGlyphSource> openGlyphSource(const CFontRequest& request)
{
    // The source gets its own copy, so later changes to the fixed glyphs reach only sources opened
    // afterwards.
    if (fixedGlyphs())
        return std::make_unique<CFakeGlyphs>(*fixedGlyphs());
    std::shared_ptr<CFontFace> font = openFont(request);
    if (!font)
        return nullptr;
    return std::make_unique<CFreeTypeGlyphs>(std::move(font));
}

// The map and its byte count must be reset together, as the count alone decides when the cache is
// emptied.
void clearGlyphCache()
{
    CGlyphCache& cache = glyphCache();
    cache.glyphs.clear();
    cache.bytes = 0;
}

std::size_t glyphCacheBytes() { return glyphCache().bytes; }

} // namespace Brak::gdi

namespace Brak::gditest {

// Copies the values, so the caller's struct need not outlive the call; null returns to real faces.
// Call it before creating the fonts it should affect.
void useFixedGlyphs(const Brak::gdi::CFixedGlyphs* glyphs)
{
    auto& fixed = Brak::gdi::fixedGlyphs();
    if (glyphs)
        fixed = *glyphs;
    else
        fixed.reset();
}

} // namespace Brak::gditest
