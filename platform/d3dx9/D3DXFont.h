// ID3DXFont: text drawn through the device. Faces come from the platform's
// font backend (platform/gdi/FontBackend.h: fontconfig and FreeType). A
// negative height asks for the em height in pixels, a positive one for the
// cell height (ascent plus descent); weight 600 and above picks a bold face.
//
// Each DrawText renders its text into a texture of its own and hands it to
// a sprite (the caller's, inside its Begin/End, or one of the font's own),
// so the font holds no device resource across a Reset.
#pragma once

#include "platform/d3dx9/D3DXSprite.h"
#include "platform/gdi/FontBackend.h"
#include "platform/gdi/Gdi.h"
#include "platform/win32/CodePage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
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


struct D3DXFONT_DESCA {
    INT Height;
    UINT Width;
    UINT Weight;
    UINT MipLevels;
    BOOL Italic;
    BYTE CharSet;
    BYTE OutputPrecision;
    BYTE Quality;
    BYTE PitchAndFamily;
    char FaceName[LF_FACESIZE];
};

struct ID3DXFont : IUnknown {
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual HRESULT GetDescA(D3DXFONT_DESCA* desc) = 0;
    // Draws count characters (-1: up to the NUL) in rect with the format;
    // returns the height of the text, 0 on failure. DT_CALCRECT only
    // measures: rect's right and bottom are set to fit the text.
    virtual INT DrawTextA(ID3DXSprite* sprite, LPCSTR text, INT count, RECT* rect, DWORD format, D3DCOLOR color) = 0;
    virtual INT DrawTextW(ID3DXSprite* sprite, const WCHAR* text, INT count, RECT* rect, DWORD format, D3DCOLOR color) = 0;
    virtual HRESULT OnLostDevice() = 0;
    virtual HRESULT OnResetDevice() = 0;

protected:
    ~ID3DXFont() = default;
};
using LPD3DXFONT = ID3DXFont*;

// charSet chooses the code page of DrawTextA's text. A height beyond 1024
// pixels either way is D3DERR_INVALIDCALL (0 picks the default height).
HRESULT D3DXCreateFontA(IDirect3DDevice9* device, INT height, UINT width, UINT weight, UINT mipLevels, BOOL italic,
    DWORD charSet, DWORD outputPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR faceName, ID3DXFont** font);

namespace Brak::d3dx9 {

// Font heights accepted, in pixels either way (cell or em height).
constexpr INT kMaxFontHeight = 1024;
constexpr bool isFontHeightAllowed(INT height) { return height >= -kMaxFontHeight && height <= kMaxFontHeight; }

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

    // D3DERR_INVALIDCALL for a height out of range, D3DERR_NOTAVAILABLE when
    // no face is found.
    HRESULT open(const D3DXFONT_DESCA& desc);
    // Lines (DT_SINGLELINE joins them) and their widths.
    Layout layout(const WCHAR* text, std::size_t length, DWORD format);
    // Rasterises the w x h window at (x, y) of the block (lines aligned in it
    // by DT_CENTER/DT_RIGHT) into pixels, w x h, top row first.
    void render(const Layout& layout, DWORD format, std::int64_t x, std::int64_t y, int w, int h,
        std::vector<std::uint32_t>& pixels);

private:
    // The glyph of c (the missing-glyph box when the face lacks it), its
    // bitmap made when render is set; null on failure.
    FT_GlyphSlotRec_* loadGlyph(WCHAR c, bool render);

    std::shared_ptr<Brak::gdi::CFontFace> font_;
    int ascent_ = 0;
    int lineHeight_ = 0;
};

} // namespace Brak::d3dx9
