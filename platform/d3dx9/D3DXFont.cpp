#include "platform/d3dx9/D3DXFont.h"

#include "platform/d3d9/DeviceImpl.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Brak::d3d9::ComRef;
using Brak::d3d9::RefCounted;

// The file and face index fontconfig gives for a face name and style.
bool findFontFile(const char* face, bool bold, bool italic, std::string& file, int& index)
{
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config)
        return false;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face && *face ? face : "Arial"));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    bool found = false;
    if (match) {
        FcChar8* path = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
            file = reinterpret_cast<const char*>(path);
            int i = 0;
            index = FcPatternGetInteger(match, FC_INDEX, 0, &i) == FcResultMatch ? i : 0;
            found = true;
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return found;
}

class Font final : public RefCounted<ID3DXFont> {
public:
    Font(IDirect3DDevice9* device, const D3DXFONT_DESCA& desc) : device_(device), desc_(desc) {}
    ~Font() override
    {
        if (face_)
            FT_Done_Face(face_);
        if (library_)
            FT_Done_FreeType(library_);
    }

    HRESULT initialise()
    {
        std::string file;
        int index = 0;
        if (!findFontFile(desc_.FaceName, desc_.Weight >= 600, desc_.Italic != 0, file, index))
            return D3DERR_NOTAVAILABLE;
        if (FT_Init_FreeType(&library_) != 0)
            return E_FAIL;
        if (FT_New_Face(library_, file.c_str(), index, &face_) != 0)
            return D3DERR_NOTAVAILABLE;
        FT_Error error = 0;
        if (desc_.Height < 0) {
            error = FT_Set_Pixel_Sizes(face_, desc_.Width, FT_UInt(-desc_.Height));
        } else {
            FT_Size_RequestRec request{};
            request.type = FT_SIZE_REQUEST_TYPE_CELL;
            request.width = FT_Long(desc_.Width) << 6;
            request.height = FT_Long(desc_.Height > 0 ? desc_.Height : 16) << 6;
            error = FT_Request_Size(face_, &request);
        }
        if (error != 0)
            return E_FAIL;
        ascent_ = int(face_->size->metrics.ascender >> 6);
        lineHeight_ = int((face_->size->metrics.ascender - face_->size->metrics.descender) >> 6);
        if (lineHeight_ <= 0)
            lineHeight_ = int(face_->size->metrics.height >> 6);
        return D3D_OK;
    }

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

        // Lines and their widths.
        std::vector<std::u16string> lines(1);
        for (std::size_t i = 0; i < length; ++i) {
            const WCHAR c = text[i];
            if (c == u'\r')
                continue;
            if (c == u'\n' && !(format & DT_SINGLELINE))
                lines.emplace_back();
            else
                lines.back() += c == u'\n' ? u' ' : c;
        }
        std::vector<int> widths;
        int blockWidth = 0;
        for (const std::u16string& line : lines) {
            widths.push_back(measure(line));
            blockWidth = std::max(blockWidth, widths.back());
        }
        const int blockHeight = lineHeight_ * int(lines.size());
        if (format & DT_CALCRECT) {
            rect->right = rect->left + blockWidth;
            rect->bottom = rect->top + blockHeight;
            return blockHeight;
        }
        if (blockWidth <= 0 || blockHeight <= 0)
            return blockHeight;

        int top = rect->top;
        if (format & DT_BOTTOM)
            top = rect->bottom - blockHeight;
        else if (format & DT_VCENTER)
            top = rect->top + (rect->bottom - rect->top - blockHeight) / 2;

        // The whole block, white with coverage as alpha; the sprite tints it.
        std::vector<std::uint32_t> pixels(std::size_t(blockWidth) * blockHeight, 0x00FFFFFFu);
        int left = rect->left;
        if (format & DT_RIGHT)
            left = rect->right - blockWidth;
        else if (format & DT_CENTER)
            left = rect->left + (rect->right - rect->left - blockWidth) / 2;
        for (std::size_t l = 0; l < lines.size(); ++l) {
            int x = 0;
            if (format & DT_RIGHT)
                x = blockWidth - widths[l];
            else if (format & DT_CENTER)
                x = (blockWidth - widths[l]) / 2;
            render(lines[l], x, int(l) * lineHeight_ + ascent_, blockWidth, blockHeight, pixels);
        }

        IDirect3DTexture9* texture = nullptr;
        if (FAILED(device_->CreateTexture(UINT(blockWidth), UINT(blockHeight), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr)))
            return 0;
        D3DLOCKED_RECT locked{};
        if (SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0))) {
            for (int y = 0; y < blockHeight; ++y)
                std::memcpy(static_cast<BYTE*>(locked.pBits) + std::size_t(y) * locked.Pitch, &pixels[std::size_t(y) * blockWidth],
                    std::size_t(blockWidth) * 4);
            texture->UnlockRect(0);
        }
        const D3DVECTOR position{float(left), float(top), 0.0f};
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
        return blockHeight;
    }

private:
    bool loadGlyph(WCHAR c, FT_Int32 flags)
    {
        const FT_UInt index = FT_Get_Char_Index(face_, FT_ULong(c));
        return FT_Load_Glyph(face_, index, flags) == 0;
    }

    int measure(const std::u16string& line)
    {
        int width = 0;
        for (WCHAR c : line)
            if (loadGlyph(c, FT_LOAD_DEFAULT))
                width += int(face_->glyph->advance.x >> 6);
        return width;
    }

    void render(const std::u16string& line, int penX, int baseline, int width, int height, std::vector<std::uint32_t>& pixels)
    {
        for (WCHAR c : line) {
            if (!loadGlyph(c, FT_LOAD_RENDER))
                continue;
            const FT_GlyphSlot glyph = face_->glyph;
            const FT_Bitmap& bitmap = glyph->bitmap;
            const int x0 = penX + glyph->bitmap_left;
            const int y0 = baseline - glyph->bitmap_top;
            for (unsigned row = 0; row < bitmap.rows; ++row) {
                const int y = y0 + int(row);
                if (y < 0 || y >= height)
                    continue;
                const unsigned char* src = bitmap.buffer + std::ptrdiff_t(row) * bitmap.pitch;
                for (unsigned col = 0; col < bitmap.width; ++col) {
                    const int x = x0 + int(col);
                    if (x < 0 || x >= width)
                        continue;
                    unsigned coverage = 0;
                    if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
                        coverage = (src[col >> 3] & (0x80 >> (col & 7))) ? 255 : 0;
                    else
                        coverage = src[col];
                    std::uint32_t& p = pixels[std::size_t(y) * width + x];
                    const unsigned alpha = std::max<unsigned>(p >> 24, coverage);
                    p = (alpha << 24) | 0x00FFFFFFu;
                }
            }
            penX += int(glyph->advance.x >> 6);
        }
    }

    ComRef<IDirect3DDevice9> device_;
    D3DXFONT_DESCA desc_;
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    int ascent_ = 0;
    int lineHeight_ = 0;
};

} // namespace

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
