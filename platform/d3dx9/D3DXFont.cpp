/*
 * Draws and measures text for Direct3D 9 from glyphs rasterised by FreeType. Narrow text is
 * widened through the code page of the font's character set and then takes the same path as wide
 * text: lay out into lines, align the block, walk the characters with a pen, and hand a sprite one
 * quad per visible glyph. Glyph bitmaps are packed into atlas textures on first use and found
 * again through caches keyed by glyph index. Measuring and drawing share one pen-stepping routine,
 * so they agree on widths. A rasteriser has to be opened before its metrics mean anything, and the
 * counter, failure switch and hook are process-wide state without locking.
 */
#include "platform/d3dx9/D3DXFont.h"

#include "platform/d3d9/DeviceImpl.h"
#include "platform/d3dx9/D3DXTex.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <limits>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// A function-local static is built on the first call, so the hook can be set or read whatever the
// order in which globals are initialised. Returning a reference lets the setter and DrawTextA work
// on the same object.
Brak::d3dx9::DrawTextHook& drawTextHook()
{
    static Brak::d3dx9::DrawTextHook hook;
    return hook;
}

using Brak::d3d9::ComRef;
using Brak::d3d9::RefCounted;
using Brak::d3dx9::TextRasteriser;

// Counts successful rasterise calls, not distinct glyphs: a glyph drawn again after the atlases
// start over counts twice, and so does one rendered twice by TextRasteriser::render.
std::uint64_t rasterisations = 0;
bool creationFails = false;

// Bytes of atlas textures one font keeps at most.
constexpr std::size_t kAtlasBudget = std::size_t(64) << 20;

// Atlas sides: enough for a few rows of glyphs of the font's cell.
UINT atlasSide(int lineHeight)
{
    // Doubles from 256 until the side holds eight line heights or reaches 2048. A line height of
    // 20 needs 160 and stays at 256, 40 needs 320 and gives 512, 300 would need 2400 and stops at
    // 2048. The max with 1 keeps a negative height from turning into a huge unsigned number.
    UINT side = 256;
    while (side < 2048 && side < UINT(std::max(lineHeight, 1)) * 8)
        side *= 2;
    return side;
}

// The device half of a font: text_ supplies layout and coverage, this class owns the textures.
// Cached entries name their atlas by its position in atlases_, so the atlases and the caches must
// be emptied together.
class Font final : public RefCounted<ID3DXFont> {
public:
    Font(IDirect3DDevice9* device, const D3DXFONT_DESCA& desc) : device_(device), desc_(desc) {}

    // Kept apart from the constructor because opening the face can fail and a constructor cannot
    // return an HRESULT. Must run once before any drawing, since side_ depends on the opened
    // face's line height.
    HRESULT initialise()
    {
        const HRESULT hr = text_.open(desc_);
        side_ = atlasSide(text_.lineHeight());
        return hr;
    }

    HRESULT QueryInterface(REFIID riid, void** object) override { return queryUnknownOnly(this, riid, object); }
    HRESULT GetDevice(IDirect3DDevice9** device) override
    {
        if (!device)
            return D3DERR_INVALIDCALL;
        // The caller gets a reference of its own and has to release it.
        device_->AddRef();
        *device = device_.get();
        return D3D_OK;
    }
    HRESULT GetDescA(D3DXFONT_DESCA* desc) override
    {
        if (!desc)
            return D3DERR_INVALIDCALL;
        *desc = desc_;
        return D3D_OK;
    }
    BOOL GetTextMetricsA(TEXTMETRICA* metrics) override
    {
        if (!metrics)
            return FALSE;
        *metrics = text_.metrics();
        return TRUE;
    }
    HRESULT PreloadCharacters(UINT first, UINT last) override
    {
        // Characters are 16 bits wide. With the bound at 0xFFFF the 32-bit counter can step past
        // the last character and end the loop, where a WCHAR counter would wrap to 0. A first
        // above last loads nothing.
        last = std::min<UINT>(last, 0xFFFF);
        for (UINT c = first; c <= last; ++c) {
            const TextRasteriser::Glyph& g = text_.glyph(WCHAR(c));
            if (g.loaded)
                entry(g.index);
        }
        return D3D_OK;
    }
    HRESULT PreloadGlyphs(UINT first, UINT last) override
    {
        const UINT count = text_.glyphCount();
        if (count == 0)
            return D3D_OK;
        // The zero count has already returned, as count - 1 would wrap to the largest UINT and the
        // loop would run over glyphs that do not exist.
        last = std::min(last, count - 1);
        for (UINT i = first; i <= last; ++i)
            entry(i);
        return D3D_OK;
    }
    HRESULT PreloadTextA(LPCSTR text, INT count) override
    {
        if (!text)
            return D3DERR_INVALIDCALL;
        // Uses the same conversion as DrawTextA, so the glyphs loaded here are the ones a later
        // draw of the same text asks for.
        for (WCHAR c : wide(text, count)) {
            const TextRasteriser::Glyph& g = text_.glyph(c);
            if (g.loaded)
                entry(g.index);
        }
        return D3D_OK;
    }
    HRESULT OnLostDevice() override { return D3D_OK; }
    HRESULT OnResetDevice() override { return D3D_OK; }

    INT DrawTextA(ID3DXSprite* sprite, LPCSTR text, INT count, RECT* rect, DWORD format, D3DCOLOR color) override
    {
        if (!text)
            return 0;
        // The hook runs before the conversion and before DT_CALCRECT can change the rectangle, so
        // it sees the caller's own bytes and values.
        if (drawTextHook() && rect)
            drawTextHook()(Brak::d3dx9::CDrawTextCall{count < 0 ? std::string(text) : std::string(text, std::size_t(count)),
                                                      *rect, format, color, sprite != nullptr});
        // The converted length is passed on explicitly, because one byte need not become one
        // character, and so that a zero inside a counted text does not end it early.
        const std::u16string converted = wide(text, count);
        return DrawTextW(sprite, converted.c_str(), INT(converted.size()), rect, format, color);
    }

    INT DrawTextW(ID3DXSprite* sprite, const WCHAR* text, INT count, RECT* rect, DWORD format, D3DCOLOR color) override
    {
        if (!text || !rect)
            return 0;
        // A negative count means the text ends at its terminating zero; otherwise the count is
        // taken as given and zeros inside it are ordinary characters.
        std::size_t length = 0;
        if (count < 0)
            while (text[length])
                ++length;
        else
            length = std::size_t(count);

        // Block sizes stay in 64 bits up to the end, so long texts cannot overflow while they are
        // aligned; only the results written to the caller are clamped to 32 bits.
        const TextRasteriser::Layout layout = text_.layout(text, length, format);
        const std::int64_t blockWidth = layout.width, blockHeight = layout.height;
        const INT result = INT(std::min<std::int64_t>(blockHeight, std::numeric_limits<INT>::max()));
        // Only right and bottom are written, measured from the caller's left and top, and nothing
        // is drawn. With left 10 and a block 50 wide, right becomes 60.
        if (format & DT_CALCRECT) {
            rect->right = LONG(std::min<std::int64_t>(rect->left + blockWidth, std::numeric_limits<LONG>::max()));
            rect->bottom = LONG(std::min<std::int64_t>(rect->top + blockHeight, std::numeric_limits<LONG>::max()));
            return result;
        }
        // Both sizes must be non-positive to leave here. Empty text still counts as one line of
        // height, so it normally goes on and simply produces no quads.
        if (blockWidth <= 0 && blockHeight <= 0)
            return result;

        // DT_BOTTOM wins when DT_VCENTER is set too. In a rectangle from 0 to 100 a block 40 high
        // starts at 60 for bottom and at 30 for centre; one 140 high starts at -20 when centred
        // and overhangs both edges equally.
        std::int64_t top = rect->top;
        if (format & DT_BOTTOM)
            top = std::int64_t(rect->bottom) - blockHeight;
        else if (format & DT_VCENTER)
            top = rect->top + (std::int64_t(rect->bottom) - rect->top - blockHeight) / 2;
        std::int64_t left = rect->left;
        if (format & DT_RIGHT)
            left = std::int64_t(rect->right) - blockWidth;
        else if (format & DT_CENTER)
            left = rect->left + (std::int64_t(rect->right) - rect->left - blockWidth) / 2;

        ID3DXSprite* target = sprite;
        if (!target) {
            if (FAILED(D3DXCreateSprite(device_.get(), &target)))
                return 0;
            // Coverage lives in the alpha channel, so without alpha blending the glyphs would come
            // out as solid boxes.
            target->Begin(D3DXSPRITE_ALPHABLEND);
        }
        const bool clip = !(format & DT_NOCLIP);
        for (std::size_t l = 0; l < layout.lines.size(); ++l) {
            std::int64_t lineLeft = left;
            if (format & DT_RIGHT)
                lineLeft += blockWidth - layout.widths[l];
            else if (format & DT_CENTER)
                lineLeft += (blockWidth - layout.widths[l]) / 2;
            const std::int64_t baseline = top + std::int64_t(l) * text_.lineHeight() + text_.ascent();
            std::int64_t pen = 0;
            for (WCHAR c : layout.lines[l]) {
                const TextRasteriser::Glyph* g = nullptr;
                // The glyph sits at the pen as it was before its own advance, so x has to be taken
                // before step moves the pen.
                const std::int64_t x = lineLeft + pen;
                pen = text_.step(c, pen, format, g);
                if (!g)
                    continue;
                // The reference points into a cache that the next call of entry may grow or clear,
                // so it must not be kept beyond this pass of the loop.
                const Entry& e = entry(g->index);
                if (e.atlas < 0)
                    continue;
                // The glyph's box, cut at the rectangle unless DT_NOCLIP.
                std::int64_t x0 = x + e.left, y0 = baseline - e.top;
                std::int64_t x1 = x0 + (e.source.right - e.source.left), y1 = y0 + (e.source.bottom - e.source.top);
                RECT source = e.source;
                // Screen box and texture rectangle are cut by the same amounts, as one texel
                // covers one pixel. A glyph from x -3 to 7 in a rectangle starting at 0 is drawn
                // at 0, with source.left moved 3 texels to the right.
                if (clip) {
                    const std::int64_t cx0 = std::max<std::int64_t>(x0, rect->left);
                    const std::int64_t cy0 = std::max<std::int64_t>(y0, rect->top);
                    const std::int64_t cx1 = std::min<std::int64_t>(x1, rect->right);
                    const std::int64_t cy1 = std::min<std::int64_t>(y1, rect->bottom);
                    // Nothing is left after the cut; going on would give the sprite an empty or
                    // inverted source rectangle.
                    if (cx1 <= cx0 || cy1 <= cy0)
                        continue;
                    source.left += LONG(cx0 - x0);
                    source.top += LONG(cy0 - y0);
                    source.right -= LONG(x1 - cx1);
                    source.bottom -= LONG(y1 - cy1);
                    x0 = cx0;
                    y0 = cy0;
                }
                const D3DVECTOR position{float(x0), float(y0), 0.0f};
                target->Draw(atlases_[std::size_t(e.atlas)].texture.get(), &source, nullptr, &position, color);
            }
        }
        // A sprite made by this call is ended first, so that its queued quads are drawn, and then
        // released. A caller's sprite is left open for more drawing.
        if (!sprite) {
            target->End();
            target->Release();
        }
        return result;
    }

private:
    // A glyph in an atlas: where, and its offset from the pen on the
    // baseline. atlas -1: nothing to draw.
    struct Entry {
        int atlas = -1;
        RECT source{};
        int left = 0, top = 0;
    };
    // Glyphs are packed in rows from the top. x and y are the free corner of the current row and
    // rowHeight is its tallest glyph so far; starting at 1 leaves a transparent texel along the
    // left and top edges.
    struct Atlas {
        ComRef<IDirect3DTexture9> texture;
        UINT x = 1, y = 1, rowHeight = 0;
    };

    // Converts narrow text to UTF-16 by the font's character set. A character set that has no
    // known code page falls back to Latin 1.
    std::u16string wide(LPCSTR text, INT count) const
    {
        const std::size_t length = count < 0 ? std::strlen(text) : std::size_t(count);
        CHARSETINFO info{};
        const UINT page = TranslateCharsetInfo(desc_.CharSet, &info, TCI_SRCCHARSET) ? info.ciACP : CP_LATIN1;
        return multiByteToWide(page, std::string_view(text, length));
    }

    // The glyph's atlas entry, rasterised and placed on first use.
    const Entry& entry(unsigned index)
    {
        // Two caches back this lookup: a flat array for indices below 4096, which needs no
        // hashing, and a map for the rest. Entries with nothing to draw, such as a space, are
        // stored too, so they are not rasterised again on each draw. The returned reference holds
        // until the next call.
        if (index < direct_.size() && directSet_[index])
            return direct_[index];
        if (auto it = entries_.find(index); it != entries_.end())
            return it->second;
        // place may empty both caches when the atlases start over, so it has to finish before the
        // array is sized and the new entry stored.
        Entry made = place(index);
        if (index < 4096) {
            // Grows just far enough, index 70 making 71 slots, and keeps both vectors at one
            // length, which the check at the top relies on. directSet_ tells the slots skipped
            // over from real entries.
            if (direct_.size() <= index) {
                direct_.resize(std::size_t(index) + 1);
                directSet_.resize(std::size_t(index) + 1);
            }
            direct_[index] = made;
            directSet_[index] = true;
            return direct_[index];
        }
        return entries_.emplace(index, made).first->second;
    }

    // Rasterises a glyph and copies it into the newest atlas. A failure at any step returns an
    // entry with atlas -1, which drawing skips.
    Entry place(unsigned index)
    {
        Entry e;
        TextRasteriser::Bitmap bitmap;
        if (!text_.rasterise(index, bitmap) || bitmap.width <= 0 || bitmap.height <= 0)
            return e;
        // One texel of space around every glyph keeps filtering inside it.
        const UINT w = std::min<UINT>(UINT(bitmap.width), side_ - 2), h = std::min<UINT>(UINT(bitmap.height), side_ - 2);
        // Only the last atlas is tried; gaps left in earlier ones stay unused. The budget allows
        // 256 atlases of side 256 (256 KiB each) but only 4 of side 2048 (16 MiB each).
        if (atlases_.empty() || !fits(atlases_.back(), w, h)) {
            // Past the budget the atlases start over (quads already queued
            // keep their textures); glyphs are then rasterised again.
            if (atlases_.size() >= std::max<std::size_t>(1, kAtlasBudget / (std::size_t(side_) * side_ * 4))) {
                // Cached entries hold atlas numbers and rectangles that mean nothing once the
                // textures are gone, so all three caches go with them.
                atlases_.clear();
                direct_.clear();
                directSet_.clear();
                entries_.clear();
            }
            IDirect3DTexture9* texture = nullptr;
            if (FAILED(device_->CreateTexture(side_, side_, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr)))
                return e;
            // The ComRef takes a reference of its own, so the one from CreateTexture is given back
            // on the next line.
            atlases_.push_back({ComRef<IDirect3DTexture9>(texture)});
            texture->Release();
            clear(atlases_.back());
        }
        Atlas& atlas = atlases_.back();
        // Starts a new row when the glyph and its spacing texel pass the right edge. With side
        // 256, x 240 and width 20 the sum is 261, so the glyph goes to x 1 below the tallest glyph
        // of the old row. fits has already checked that this row has room.
        if (atlas.x + w + 1 > side_) {
            atlas.x = 1;
            atlas.y += atlas.rowHeight + 1;
            atlas.rowHeight = 0;
        }
        // Only the glyph's own rectangle is locked, so pBits points at its top left texel and the
        // loops count from 0.
        const RECT where{LONG(atlas.x), LONG(atlas.y), LONG(atlas.x + w), LONG(atlas.y + h)};
        D3DLOCKED_RECT locked{};
        if (FAILED(atlas.texture->LockRect(0, &locked, &where, 0)))
            return e;
        for (UINT y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(locked.pBits) + std::size_t(y) * locked.Pitch);
            // Source rows are stepped by the full bitmap width, not by w, so a glyph cropped to
            // the atlas loses its right-hand columns without slanting the rows.
            const std::uint8_t* src = &bitmap.coverage[std::size_t(y) * std::size_t(bitmap.width)];
            for (UINT x = 0; x < w; ++x)
                row[x] = (std::uint32_t(src[x]) << 24) | 0x00FFFFFFu;
        }
        atlas.texture->UnlockRect(0);
        // The packing position moves only after the texels are written; a failed lock leaves the
        // space free for the next glyph.
        atlas.x += w + 1;
        atlas.rowHeight = std::max(atlas.rowHeight, h);
        e.atlas = int(atlases_.size() - 1);
        e.source = where;
        e.left = bitmap.left;
        e.top = bitmap.top;
        return e;
    }

    // Has to mirror the row break in place. With side 256, y 200, row height 20 and h 30, the
    // current row needs 200 + 30 + 1 = 231 and a new row 200 + 20 + 1 + 30 + 1 = 252, so both fit.
    bool fits(const Atlas& atlas, UINT w, UINT h) const
    {
        if (atlas.x + w + 1 <= side_)
            return atlas.y + std::max(atlas.rowHeight, h) + 1 <= side_;
        return atlas.y + atlas.rowHeight + 1 + h + 1 <= side_;
    }

    // A new atlas is transparent white.
    void clear(Atlas& atlas)
    {
        // Gaps are white with zero alpha, so filtering at a glyph's edge fades only the alpha and
        // brings in no dark fringe.
        D3DLOCKED_RECT locked{};
        if (FAILED(atlas.texture->LockRect(0, &locked, nullptr, 0)))
            return;
        for (UINT y = 0; y < side_; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(locked.pBits) + std::size_t(y) * locked.Pitch);
            std::fill(row, row + side_, 0x00FFFFFFu);
        }
        atlas.texture->UnlockRect(0);
    }

    ComRef<IDirect3DDevice9> device_;
    D3DXFONT_DESCA desc_;
    TextRasteriser text_;
    // One side length for all atlases of the font, set by initialise; the budget and the row
    // checks depend on it staying fixed.
    UINT side_ = 256;
    std::vector<Atlas> atlases_;
    std::vector<Entry> direct_;
    std::vector<bool> directSet_;
    std::unordered_map<unsigned, Entry> entries_;
};

} // namespace

namespace Brak::d3dx9 {

std::uint64_t getGlyphRasterisations() { return rasterisations; }

void setFontCreationFails(bool fail) { creationFails = fail; }

void setDrawTextHook(DrawTextHook hook) { drawTextHook() = std::move(hook); }

TextRasteriser::~TextRasteriser() = default;

HRESULT TextRasteriser::open(const D3DXFONT_DESCA& desc)
{
    // The height may have either sign, but the width is unsigned and needs only an upper bound.
    if (!isFontHeightAllowed(desc.Height) || desc.Width > UINT(Brak::gdi::kMaxFontPixels))
        return D3DERR_INVALIDCALL;
    Brak::gdi::CFontRequest request;
    // The face name may fill its field without a terminator.
    const std::string face(desc.FaceName, strnlen(desc.FaceName, LF_FACESIZE - 1));
    request.family = face.empty() ? "Arial" : face;
    // Only two weights are asked for: 599 gives 400 and 600 gives 700.
    request.weight = desc.Weight >= 600 ? 700 : 400;
    request.italic = desc.Italic != 0;
    request.height = desc.Height == 0 ? 16 : desc.Height;
    request.width = int(desc.Width);
    font_ = Brak::gdi::openFont(request);
    if (!font_)
        return D3DERR_NOTAVAILABLE;
    // Cached indices and advances belong to the face opened before and would pick wrong glyphs in
    // the new one.
    latin_.clear();
    others_.clear();
    font_->activate();
    FT_Face ft = font_->face();
    const FT_Size_Metrics& size = ft->size->metrics;
    // FreeType sizes are in 64ths of a pixel, so a shift by 6 gives whole pixels. The descender is
    // negative below the baseline, so subtracting it adds its depth: 1024 and -256 give an ascent
    // of 16 and a line height of 20.
    ascent_ = int(size.ascender >> 6);
    lineHeight_ = int((size.ascender - size.descender) >> 6);
    if (lineHeight_ <= 0)
        lineHeight_ = int(size.height >> 6);

    metrics_ = TEXTMETRICA{};
    metrics_.tmHeight = lineHeight_;
    metrics_.tmAscent = ascent_;
    metrics_.tmDescent = lineHeight_ - ascent_;
    // Internal leading is what the cell has beyond the em, 4 for a line height of 20 and an em of
    // 16. External leading is what the face's line spacing adds to the cell, 3 for a spacing of
    // 23.
    metrics_.tmInternalLeading = std::max(0, lineHeight_ - int(size.y_ppem));
    metrics_.tmExternalLeading = std::max(0, int(size.height >> 6) - lineHeight_);
    // Index 0 is the missing-glyph box, whose width says nothing about the letters, so half the em
    // stands in for it. Either way the average is at least 1, which keeps tabWidth_ at 8 or more
    // and the division in step valid.
    const Glyph& x = glyph(u'x');
    metrics_.tmAveCharWidth = x.loaded && x.index != 0 && x.advance > 0 ? x.advance : std::max(1, int(size.y_ppem) / 2);
    metrics_.tmMaxCharWidth = std::max<LONG>(int(size.max_advance >> 6), metrics_.tmAveCharWidth);
    // Reports the weight asked for, not the one picked: a request for 500 opens a 400 face and
    // still reads 500 here.
    metrics_.tmWeight = desc.Weight == 0 ? 400 : LONG(desc.Weight);
    metrics_.tmDigitizedAspectX = 96;
    metrics_.tmDigitizedAspectY = 96;
    metrics_.tmFirstChar = 0x20;
    metrics_.tmLastChar = 0xFF;
    metrics_.tmDefaultChar = 0x1F;
    metrics_.tmBreakChar = 0x20;
    metrics_.tmItalic = desc.Italic ? 1 : 0;
    metrics_.tmPitchAndFamily = 0x06; // outline, TrueType
    metrics_.tmCharSet = desc.CharSet;
    tabWidth_ = std::int64_t(metrics_.tmAveCharWidth) * 8;
    return D3D_OK;
}

// Results, failed lookups included, are kept until the face is opened again. References stay valid
// that long, because latin_ gets its full size at once and map elements do not move when the map
// grows.
const TextRasteriser::Glyph& TextRasteriser::glyph(WCHAR c)
{
    if (c < 256) {
        if (latin_.empty())
            latin_.resize(256);
        Glyph& g = latin_[c];
        // Not loaded with advance 0 means not looked up yet. A loaded glyph whose advance really
        // is 0 is told apart by its loaded flag.
        if (!g.loaded && g.advance == 0) {
            // Looked up once: advance -1 marks a glyph the face cannot load.
            g.index = font_ ? font_->glyphIndex(c) : 0;
            const FT_GlyphSlot slot = font_ ? font_->loadIndex(g.index, false, false) : nullptr;
            g.loaded = slot != nullptr;
            g.advance = slot ? int(slot->advance.x >> 6) : -1;
        }
        return g;
    }
    if (auto it = others_.find(c); it != others_.end())
        return it->second;
    Glyph g;
    g.index = font_ ? font_->glyphIndex(c) : 0;
    const FT_GlyphSlot slot = font_ ? font_->loadIndex(g.index, false, false) : nullptr;
    g.loaded = slot != nullptr;
    g.advance = slot ? int(slot->advance.x >> 6) : -1;
    return others_.emplace(c, g).first->second;
}

// layout, render and DrawTextW all move the pen through here, which keeps measured and drawn
// positions equal. With stops every 64 pixels a tab at 70 goes to 128, and one exactly on a stop
// at 64 also goes to 128.
std::int64_t TextRasteriser::step(WCHAR c, std::int64_t pen, DWORD format, const Glyph*& g)
{
    g = nullptr;
    if (c == u'\t' && (format & DT_EXPANDTABS))
        return (pen / tabWidth_ + 1) * tabWidth_;
    const Glyph& found = glyph(c);
    if (!found.loaded)
        return pen;
    g = &found;
    return pen + found.advance;
}

unsigned TextRasteriser::glyphCount() const { return font_ ? font_->glyphCount() : 0; }

bool TextRasteriser::rasterise(unsigned index, Bitmap& out)
{
    // Clears the output first, so a failed load leaves an empty bitmap and not the previous
    // glyph's.
    out = Bitmap{};
    const FT_GlyphSlot slot = font_ ? font_->loadIndex(index, true, false) : nullptr;
    if (!slot)
        return false;
    ++rasterisations;
    const FT_Bitmap& bitmap = slot->bitmap;
    out.width = int(bitmap.width);
    out.height = int(bitmap.rows);
    out.left = slot->bitmap_left;
    out.top = slot->bitmap_top;
    // The slot's bitmap belongs to the face and is replaced by the next load, so the coverage is
    // copied out.
    out.coverage.assign(std::size_t(out.width) * std::size_t(out.height), 0);
    for (int row = 0; row < out.height; ++row) {
        // Rows are pitch bytes apart, which may differ from the width through padding or because a
        // monochrome row packs eight pixels in a byte.
        const unsigned char* src = bitmap.buffer + std::ptrdiff_t(row) * bitmap.pitch;
        std::uint8_t* dst = &out.coverage[std::size_t(row) * std::size_t(out.width)];
        // In a monochrome bitmap the leftmost pixel is the highest bit: column 10 is byte 1 with
        // mask 0x20, and becomes 255 or 0. Other modes are copied as one coverage byte per pixel.
        for (int col = 0; col < out.width; ++col)
            dst[col] = bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? ((src[col >> 3] & (0x80 >> (col & 7))) ? 255 : 0) : src[col];
    }
    return true;
}

TextRasteriser::Layout TextRasteriser::layout(const WCHAR* text, std::size_t length, DWORD format)
{
    Layout out;
    // Starting with one line gives empty text the height of a line; likewise a text ending in a
    // newline has an empty last line.
    out.lines.resize(1);
    for (std::size_t i = 0; i < length; ++i) {
        const WCHAR c = text[i];
        // Dropping carriage returns makes a CR LF pair break the line once.
        if (c == u'\r')
            continue;
        if (c == u'\n' && !(format & DT_SINGLELINE))
            out.lines.emplace_back();
        else
            out.lines.back() += c == u'\n' ? u' ' : c;
    }
    // Each line is measured from pen 0, because the width of a tab depends on where the pen
    // stands.
    for (const std::u16string& line : out.lines) {
        std::int64_t width = 0;
        const Glyph* g = nullptr;
        for (WCHAR c : line)
            width = step(c, width, format, g);
        out.widths.push_back(width);
        out.width = std::max(out.width, width);
    }
    out.height = std::int64_t(lineHeight_) * std::int64_t(out.lines.size());
    return out;
}

void TextRasteriser::render(const Layout& layout, DWORD format, std::int64_t x, std::int64_t y, int w, int h,
    std::vector<std::uint32_t>& pixels)
{
    // Pixels start as transparent white; a negative width or height gives an empty buffer.
    pixels.assign(std::size_t(std::max(w, 0)) * std::size_t(std::max(h, 0)), 0x00FFFFFFu);
    Bitmap bitmap;
    for (std::size_t l = 0; l < layout.lines.size(); ++l) {
        // The line's pen and baseline in window coordinates.
        std::int64_t lineX = -x;
        if (format & DT_RIGHT)
            lineX += layout.width - layout.widths[l];
        else if (format & DT_CENTER)
            lineX += (layout.width - layout.widths[l]) / 2;
        const std::int64_t baseline = std::int64_t(l) * lineHeight_ + ascent_ - y;
        if (baseline - lineHeight_ - ascent_ >= h || baseline + lineHeight_ < 0)
            continue;
        std::int64_t pen = 0;
        for (WCHAR c : layout.lines[l]) {
            const std::int64_t penX = lineX + pen;
            // Ends the line at the window's right edge, so a very long line costs no more than its
            // visible start.
            if (penX >= w)
                break;
            const Glyph* g = nullptr;
            pen = step(c, pen, format, g);
            // Glyphs wholly left of the window are skipped without rendering.
            if (!g || lineX + pen + lineHeight_ < 0 || !rasterise(g->index, bitmap))
                continue;
            const std::int64_t gx = penX + bitmap.left;
            const std::int64_t gy = baseline - bitmap.top;
            for (int row = 0; row < bitmap.height; ++row) {
                const std::int64_t py = gy + row;
                if (py < 0 || py >= h)
                    continue;
                for (int col = 0; col < bitmap.width; ++col) {
                    const std::int64_t px = gx + col;
                    if (px < 0 || px >= w)
                        continue;
                    const unsigned coverage = bitmap.coverage[std::size_t(row) * std::size_t(bitmap.width) + std::size_t(col)];
                    std::uint32_t& p = pixels[std::size_t(py) * std::size_t(w) + std::size_t(px)];
                    // The larger coverage wins, so the empty part of one glyph's box cannot erase
                    // a neighbour it overlaps: 200 met by 0 stays 200.
                    const unsigned alpha = std::max<unsigned>(p >> 24, coverage);
                    p = (alpha << 24) | 0x00FFFFFFu;
                }
            }
        }
    }
}

} // namespace Brak::d3dx9

HRESULT D3DXCreateFontIndirectA(IDirect3DDevice9* device, const D3DXFONT_DESCA* desc, ID3DXFont** font)
{
    if (!device || !desc || !font)
        return D3DERR_INVALIDCALL;
    *font = nullptr;
    if (creationFails)
        return D3DERR_NOTAVAILABLE;
    // Works on a copy so that the last character of the name can be forced to zero; GetDescA later
    // reports this terminated name.
    D3DXFONT_DESCA copy = *desc;
    copy.FaceName[LF_FACESIZE - 1] = 0;
    auto* created = new Font(device, copy);
    const HRESULT hr = created->initialise();
    // On failure the new object's only reference is released; on success that same reference
    // passes to the caller.
    if (FAILED(hr)) {
        created->Release();
        return hr;
    }
    *font = created;
    return D3D_OK;
}

HRESULT D3DXCreateFontA(IDirect3DDevice9* device, INT height, UINT width, UINT weight, UINT mipLevels, BOOL italic,
    DWORD charSet, DWORD outputPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR faceName, ID3DXFont** font)
{
    if (!device || !font)
        return D3DERR_INVALIDCALL;
    *font = nullptr;
    // Zeroing the description leaves the name terminated after a copy of at most 31 characters. A
    // null name stays empty, and open then asks for Arial.
    D3DXFONT_DESCA desc{};
    desc.Height = height;
    desc.Width = width;
    desc.Weight = weight;
    desc.MipLevels = mipLevels;
    desc.Italic = italic;
    desc.CharSet = BYTE(charSet);
    desc.OutputPrecision = BYTE(outputPrecision);
    desc.Quality = BYTE(quality);
    desc.PitchAndFamily = BYTE(pitchAndFamily);
    if (faceName)
        std::strncpy(desc.FaceName, faceName, LF_FACESIZE - 1);
    return D3DXCreateFontIndirectA(device, &desc, font);
}
