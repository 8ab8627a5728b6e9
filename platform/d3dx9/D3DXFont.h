// ID3DXFont: text drawn through the device. Faces come from the platform's
// font backend (platform/gdi/FontBackend.h: fontconfig and FreeType). A
// negative height asks for the em height in pixels, a positive one for the
// cell height (ascent plus descent); weight 600 and above picks a bold face.
//
// Each glyph is rasterised once, the first time it is drawn or preloaded,
// into managed A8R8G8B8 atlas textures (white, coverage as alpha); a
// DrawText hands one quad per glyph to a sprite (the caller's, inside its
// Begin/End, or one of the font's own). Managed textures survive a Reset,
// so OnLostDevice and OnResetDevice have nothing to do.
//
// Formats: DT_LEFT/DT_CENTER/DT_RIGHT, DT_TOP/DT_VCENTER/DT_BOTTOM of the
// block, DT_SINGLELINE, DT_NOCLIP (else glyphs are cut at the rectangle),
// DT_CALCRECT, DT_EXPANDTABS (tab stops every 8 average character widths;
// without it a tab is drawn as a glyph).
#pragma once

#include "platform/d3dx9/D3DX9Interfaces.h"
#include "platform/d3dx9/D3DXSprite.h"
#include "platform/gdi/FontBackend.h"
#include "platform/gdi/Gdi.h"
#include "platform/win32/CodePage.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>


// DrawText formats.
constexpr DWORD DT_TOP = 0x0;
constexpr DWORD DT_LEFT = 0x0;
constexpr DWORD DT_CENTER = 0x1;
constexpr DWORD DT_RIGHT = 0x2;
constexpr DWORD DT_VCENTER = 0x4;
constexpr DWORD DT_BOTTOM = 0x8;
constexpr DWORD DT_WORDBREAK = 0x10;
constexpr DWORD DT_SINGLELINE = 0x20;
constexpr DWORD DT_EXPANDTABS = 0x40;
constexpr DWORD DT_NOCLIP = 0x100;
constexpr DWORD DT_CALCRECT = 0x400;



// charSet chooses the code page of DrawTextA's text. A height beyond the
// glyph bound (Brak::gdi::kMaxFontPixels) either way is D3DERR_INVALIDCALL
// (0 picks the default height); a glyph larger than it is not drawn.
HRESULT D3DXCreateFontA(IDirect3DDevice9* device, INT height, UINT width, UINT weight, UINT mipLevels, BOOL italic,
    DWORD charSet, DWORD outputPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR faceName, ID3DXFont** font);

// The same from a description; the face name is read up to its 31st
// character.
HRESULT D3DXCreateFontIndirectA(IDirect3DDevice9* device, const D3DXFONT_DESCA* desc, ID3DXFont** font);

namespace Brak::d3dx9 {

// Glyph bitmaps rasterised by fonts since the process started.
std::uint64_t getGlyphRasterisations();
// Tests: while set, every font creation fails with D3DERR_NOTAVAILABLE.
void setFontCreationFails(bool fail);

// One DrawTextA call as a font received it.
struct CDrawTextCall {
    std::string text;
    RECT rect;
    DWORD format;
    D3DCOLOR colour;
    bool withSprite;
};
// Tests: called with each DrawTextA before it draws (null: none).
using DrawTextHook = std::function<void(const CDrawTextCall&)>;
void setDrawTextHook(DrawTextHook hook);

// Font heights accepted, in pixels either way (cell or em height): the
// platform's glyph bound.
constexpr bool isFontHeightAllowed(INT height)
{
    return height >= -Brak::gdi::kMaxFontPixels && height <= Brak::gdi::kMaxFontPixels;
}

// The font's device-free half: the face, text laid out in lines and
// measured, and rasterised white with coverage as alpha.
class TextRasteriser {
public:
    struct Layout {
        std::vector<std::u16string> lines;
        std::vector<std::int64_t> widths;
        std::int64_t width = 0, height = 0; // the whole block
    };

    TextRasteriser() = default;
    ~TextRasteriser();
    TextRasteriser(const TextRasteriser&) = delete;
    TextRasteriser& operator=(const TextRasteriser&) = delete;

    // A character's glyph: its index in the face (0, the missing-glyph box,
    // when the face lacks it) and its advance in whole pixels.
    struct Glyph {
        unsigned index = 0;
        int advance = 0;
        bool loaded = false; // false: the face could not load it (not drawn)
    };
    // A rasterised glyph: coverage 0..255, width x height, top row first,
    // placed at (left, -top) from the pen on the baseline.
    struct Bitmap {
        int width = 0, height = 0, left = 0, top = 0;
        std::vector<std::uint8_t> coverage;
    };

    // D3DERR_INVALIDCALL for a height out of range, D3DERR_NOTAVAILABLE when
    // no face is found.
    HRESULT open(const D3DXFONT_DESCA& desc);
    // Lines (DT_SINGLELINE joins them) and their widths.
    Layout layout(const WCHAR* text, std::size_t length, DWORD format);
    // Rasterises the w x h window at (x, y) of the block (lines aligned in it
    // by DT_CENTER/DT_RIGHT) into pixels, w x h, top row first.
    void render(const Layout& layout, DWORD format, std::int64_t x, std::int64_t y, int w, int h,
        std::vector<std::uint32_t>& pixels);

    // The glyph of c, looked up once.
    const Glyph& glyph(WCHAR c);
    // The pen after c drawn at pen (a tab moves to the next stop under
    // DT_EXPANDTABS); g is the glyph to draw, or null for none.
    std::int64_t step(WCHAR c, std::int64_t pen, DWORD format, const Glyph*& g);
    // Rasterises glyph index (counted); false when it cannot be loaded.
    bool rasterise(unsigned index, Bitmap& out);
    unsigned glyphCount() const;
    const TEXTMETRICA& metrics() const { return metrics_; }
    int ascent() const { return ascent_; }
    int lineHeight() const { return lineHeight_; }

private:
    std::shared_ptr<Brak::gdi::CFontFace> font_;
    std::vector<Glyph> latin_; // characters below 256
    std::unordered_map<WCHAR, Glyph> others_;
    TEXTMETRICA metrics_{};
    int ascent_ = 0;
    int lineHeight_ = 0;
    std::int64_t tabWidth_ = 8;
};

} // namespace Brak::d3dx9
