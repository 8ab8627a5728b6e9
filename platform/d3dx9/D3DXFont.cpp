#include "platform/d3dx9/D3DXFont.h"

#include "platform/d3d9/DeviceImpl.h"
#include "platform/d3dx9/D3DXTex.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <limits>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Brak::d3d9::ComRef;
using Brak::d3d9::RefCounted;
using Brak::d3dx9::TextRasteriser;

class Font final : public RefCounted<ID3DXFont> {
public:
    Font(IDirect3DDevice9* device, const D3DXFONT_DESCA& desc) : device_(device), desc_(desc) {}

    HRESULT initialise() { return text_.open(desc_); }

    HRESULT QueryInterface(REFIID riid, void** object) override { return queryUnknownOnly(this, riid, object); }
    HRESULT GetDevice(IDirect3DDevice9** device) override
    {
        if (!device)
            return D3DERR_INVALIDCALL;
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
    HRESULT OnLostDevice() override { return D3D_OK; }
    HRESULT OnResetDevice() override { return D3D_OK; }

    INT DrawTextA(ID3DXSprite* sprite, LPCSTR text, INT count, RECT* rect, DWORD format, D3DCOLOR color) override
    {
        if (!text)
            return 0;
        const std::size_t length = count < 0 ? std::strlen(text) : std::size_t(count);
        CHARSETINFO info{};
        const UINT page = TranslateCharsetInfo(desc_.CharSet, &info, TCI_SRCCHARSET) ? info.ciACP : CP_LATIN1;
        const std::u16string wide = multiByteToWide(page, std::string_view(text, length));
        return DrawTextW(sprite, wide.c_str(), INT(wide.size()), rect, format, color);
    }

    INT DrawTextW(ID3DXSprite* sprite, const WCHAR* text, INT count, RECT* rect, DWORD format, D3DCOLOR color) override
    {
        if (!text || !rect)
            return 0;
        std::size_t length = 0;
        if (count < 0)
            while (text[length])
                ++length;
        else
            length = std::size_t(count);

        const TextRasteriser::Layout layout = text_.layout(text, length, format);
        const std::int64_t blockWidth = layout.width, blockHeight = layout.height;
        const INT result = INT(std::min<std::int64_t>(blockHeight, std::numeric_limits<INT>::max()));
        if (format & DT_CALCRECT) {
            rect->right = LONG(std::min<std::int64_t>(rect->left + blockWidth, std::numeric_limits<LONG>::max()));
            rect->bottom = LONG(std::min<std::int64_t>(rect->top + blockHeight, std::numeric_limits<LONG>::max()));
            return result;
        }
        if (blockWidth <= 0 || blockHeight <= 0)
            return result;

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

        // Only the part of the block that can be seen is rasterised: inside
        // the rectangle (unless DT_NOCLIP) and, when the sprite does not move
        // it, inside the viewport; never more than the largest texture.
        std::int64_t x0 = left, y0 = top, x1 = left + blockWidth, y1 = top + blockHeight;
        if (!(format & DT_NOCLIP)) {
            x0 = std::max<std::int64_t>(x0, rect->left);
            y0 = std::max<std::int64_t>(y0, rect->top);
            x1 = std::min<std::int64_t>(x1, rect->right);
            y1 = std::min<std::int64_t>(y1, rect->bottom);
        }
        D3DVIEWPORT9 viewport{};
        if (!spriteMoves(sprite) && SUCCEEDED(device_->GetViewport(&viewport))) {
            x0 = std::max<std::int64_t>(x0, viewport.X);
            y0 = std::max<std::int64_t>(y0, viewport.Y);
            x1 = std::min<std::int64_t>(x1, std::int64_t(viewport.X) + viewport.Width);
            y1 = std::min<std::int64_t>(y1, std::int64_t(viewport.Y) + viewport.Height);
        }
        x1 = std::min<std::int64_t>(x1, x0 + Brak::d3dx9::kMaxTextureSide);
        y1 = std::min<std::int64_t>(y1, y0 + Brak::d3dx9::kMaxTextureSide);
        if (x1 <= x0 || y1 <= y0)
            return result;
        const int width = int(x1 - x0), height = int(y1 - y0);

        // The visible part, white with coverage as alpha; the sprite tints it.
        std::vector<std::uint32_t> pixels;
        text_.render(layout, format, x0 - left, y0 - top, width, height, pixels);

        IDirect3DTexture9* texture = nullptr;
        if (FAILED(device_->CreateTexture(UINT(width), UINT(height), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr)))
            return 0;
        D3DLOCKED_RECT locked{};
        if (SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0))) {
            for (int y = 0; y < height; ++y)
                std::memcpy(static_cast<BYTE*>(locked.pBits) + std::size_t(y) * locked.Pitch, &pixels[std::size_t(y) * width],
                    std::size_t(width) * 4);
            texture->UnlockRect(0);
        }
        const D3DVECTOR position{float(x0), float(y0), 0.0f};
        if (sprite) {
            sprite->Draw(texture, nullptr, nullptr, &position, color);
        } else {
            ID3DXSprite* own = nullptr;
            if (SUCCEEDED(D3DXCreateSprite(device_.get(), &own))) {
                own->Begin(D3DXSPRITE_ALPHABLEND);
                own->Draw(texture, nullptr, nullptr, &position, color);
                own->End();
                own->Release();
            }
        }
        texture->Release();
        return result;
    }

private:
    // True when the sprite's transform is not the identity.
    static bool spriteMoves(ID3DXSprite* sprite)
    {
        D3DMATRIX m{};
        if (!sprite || FAILED(sprite->GetTransform(&m)))
            return false;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (m.m[r][c] != (r == c ? 1.0f : 0.0f))
                    return true;
        return false;
    }

    ComRef<IDirect3DDevice9> device_;
    D3DXFONT_DESCA desc_;
    TextRasteriser text_;
};

} // namespace

namespace Brak::d3dx9 {

TextRasteriser::~TextRasteriser() = default;

HRESULT TextRasteriser::open(const D3DXFONT_DESCA& desc)
{
    if (!isFontHeightAllowed(desc.Height) || desc.Width > UINT(kMaxFontHeight))
        return D3DERR_INVALIDCALL;
    Brak::gdi::CFontRequest request;
    request.family = desc.FaceName[0] ? desc.FaceName : "Arial";
    request.weight = desc.Weight >= 600 ? 700 : 400;
    request.italic = desc.Italic != 0;
    request.height = desc.Height == 0 ? 16 : desc.Height;
    request.width = int(desc.Width);
    font_ = Brak::gdi::openFont(request);
    if (!font_)
        return D3DERR_NOTAVAILABLE;
    FT_Face face = font_->face();
    ascent_ = int(face->size->metrics.ascender >> 6);
    lineHeight_ = int((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
    if (lineHeight_ <= 0)
        lineHeight_ = int(face->size->metrics.height >> 6);
    return D3D_OK;
}

FT_GlyphSlotRec_* TextRasteriser::loadGlyph(WCHAR c, bool render)
{
    return font_ ? font_->load(char32_t(c), render, false, true) : nullptr;
}

TextRasteriser::Layout TextRasteriser::layout(const WCHAR* text, std::size_t length, DWORD format)
{
    Layout out;
    out.lines.resize(1);
    for (std::size_t i = 0; i < length; ++i) {
        const WCHAR c = text[i];
        if (c == u'\r')
            continue;
        if (c == u'\n' && !(format & DT_SINGLELINE))
            out.lines.emplace_back();
        else
            out.lines.back() += c == u'\n' ? u' ' : c;
    }
    for (const std::u16string& line : out.lines) {
        std::int64_t width = 0;
        for (WCHAR c : line)
            if (const FT_GlyphSlot glyph = loadGlyph(c, false))
                width += glyph->advance.x >> 6;
        out.widths.push_back(width);
        out.width = std::max(out.width, width);
    }
    out.height = std::int64_t(lineHeight_) * std::int64_t(out.lines.size());
    return out;
}

void TextRasteriser::render(const Layout& layout, DWORD format, std::int64_t x, std::int64_t y, int w, int h,
    std::vector<std::uint32_t>& pixels)
{
    pixels.assign(std::size_t(std::max(w, 0)) * std::size_t(std::max(h, 0)), 0x00FFFFFFu);
    for (std::size_t l = 0; l < layout.lines.size(); ++l) {
        // The line's pen and baseline in window coordinates.
        std::int64_t penX = -x;
        if (format & DT_RIGHT)
            penX += layout.width - layout.widths[l];
        else if (format & DT_CENTER)
            penX += (layout.width - layout.widths[l]) / 2;
        const std::int64_t baseline = std::int64_t(l) * lineHeight_ + ascent_ - y;
        if (baseline - lineHeight_ - ascent_ >= h || baseline + lineHeight_ < 0)
            continue;
        for (WCHAR c : layout.lines[l]) {
            if (penX >= w)
                break;
            const FT_GlyphSlot measured = loadGlyph(c, false);
            if (!measured)
                continue;
            const std::int64_t advance = measured->advance.x >> 6;
            // Glyphs wholly left of the window are skipped without rendering.
            if (penX + advance + lineHeight_ < 0) {
                penX += advance;
                continue;
            }
            const FT_GlyphSlot glyph = loadGlyph(c, true);
            if (!glyph)
                continue;
            const FT_Bitmap& bitmap = glyph->bitmap;
            const std::int64_t gx = penX + glyph->bitmap_left;
            const std::int64_t gy = baseline - glyph->bitmap_top;
            for (unsigned row = 0; row < bitmap.rows; ++row) {
                const std::int64_t py = gy + row;
                if (py < 0 || py >= h)
                    continue;
                const unsigned char* src = bitmap.buffer + std::ptrdiff_t(row) * bitmap.pitch;
                for (unsigned col = 0; col < bitmap.width; ++col) {
                    const std::int64_t px = gx + col;
                    if (px < 0 || px >= w)
                        continue;
                    unsigned coverage = 0;
                    if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
                        coverage = (src[col >> 3] & (0x80 >> (col & 7))) ? 255 : 0;
                    else
                        coverage = src[col];
                    std::uint32_t& p = pixels[std::size_t(py) * std::size_t(w) + std::size_t(px)];
                    const unsigned alpha = std::max<unsigned>(p >> 24, coverage);
                    p = (alpha << 24) | 0x00FFFFFFu;
                }
            }
            penX += advance;
        }
    }
}

} // namespace Brak::d3dx9

HRESULT D3DXCreateFontA(IDirect3DDevice9* device, INT height, UINT width, UINT weight, UINT mipLevels, BOOL italic,
    DWORD charSet, DWORD outputPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR faceName, ID3DXFont** font)
{
    if (!device || !font)
        return D3DERR_INVALIDCALL;
    *font = nullptr;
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
    auto* created = new Font(device, desc);
    const HRESULT hr = created->initialise();
    if (FAILED(hr)) {
        created->Release();
        return hr;
    }
    *font = created;
    return D3D_OK;
}
