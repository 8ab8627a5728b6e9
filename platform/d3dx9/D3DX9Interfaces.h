// D3DX objects held by engine values: effects and fonts. The effect comes
// with its whole interface (D3DXEffect.h); the font is declared in full here
// (created by platform/d3dx9/D3DXFont.h).
#pragma once

#include "platform/com/Unknown.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DXEffect.h"
#include "platform/gdi/Gdi.h"
#include "platform/win32/CodePage.h"

struct ID3DXSprite;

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

// A font drawn through the device from glyphs kept in managed textures.
struct ID3DXFont : IUnknown {
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual HRESULT GetDescA(D3DXFONT_DESCA* desc) = 0;
    virtual BOOL GetTextMetricsA(TEXTMETRICA* metrics) = 0;
    // Rasterise ahead of drawing: characters first..last, glyph indices
    // first..last, or the characters of a text (count -1: up to the NUL).
    virtual HRESULT PreloadCharacters(UINT first, UINT last) = 0;
    virtual HRESULT PreloadGlyphs(UINT first, UINT last) = 0;
    virtual HRESULT PreloadTextA(LPCSTR text, INT count) = 0;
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
