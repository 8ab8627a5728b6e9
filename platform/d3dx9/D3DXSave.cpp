// D3DXSaveSurfaceToFileA: BMP (24-bit, or 32-bit when the surface has
// alpha) and PNG through libpng.
#include "platform/d3d9/DeviceImpl.h"
#include "platform/d3d9/Formats.h"
#include "platform/d3dx9/D3DXTex.h"

#include <png.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Brak::d3d9::Surface;

// Low byte first, as BMP headers need whatever the host's byte order: 0x1234 goes out as 34 12.
// put32 builds on this, low half first.
void put16(std::vector<BYTE>& out, std::uint32_t v)
{
    out.push_back(BYTE(v));
    out.push_back(BYTE(v >> 8));
}
void put32(std::vector<BYTE>& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Pixels are 0xAARRGGBB, so sending the low byte first yields the B, G, R(, A) order that BMP
// stores. The pixel data starts at byte 54, after a 14-byte file header and a 40-byte info header.
std::vector<BYTE> encodeBmp(const std::vector<std::uint32_t>& pixels, UINT w, UINT h, bool alpha)
{
    const UINT bytesPerPixel = alpha ? 4 : 3;
    // Rows are padded to a multiple of four bytes: 5 pixels of 3 bytes make 15, and (15 + 3) & ~3
    // gives 16.
    const UINT rowBytes = (w * bytesPerPixel + 3) & ~3u;
    const std::uint32_t imageBytes = rowBytes * h;
    std::vector<BYTE> out;
    out.reserve(54 + imageBytes);
    out.push_back('B');
    out.push_back('M');
    put32(out, 54 + imageBytes);
    put32(out, 0);
    put32(out, 54);
    put32(out, 40);
    put32(out, w);
    put32(out, h); // bottom-up rows
    put16(out, 1);
    put16(out, bytesPerPixel * 8);
    put32(out, 0);
    put32(out, imageBytes);
    put32(out, 2835);
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
    // The test comes before the decrement, so the unsigned counter reaches row 0 and stops without
    // wrapping.
    for (UINT row = h; row-- > 0;) {
        const std::size_t start = out.size();
        for (UINT x = 0; x < w; ++x) {
            const std::uint32_t c = pixels[std::size_t(row) * w + x];
            out.push_back(BYTE(c));
            out.push_back(BYTE(c >> 8));
            out.push_back(BYTE(c >> 16));
            if (alpha)
                out.push_back(BYTE(c >> 24));
        }
        out.resize(start + rowBytes, 0);
    }
    return out;
}

// Uses libpng's simplified write API, which takes the pixels as tightly packed bytes; the row
// stride of 0 in the calls below says so.
bool encodePng(const std::vector<std::uint32_t>& pixels, UINT w, UINT h, bool alpha, std::vector<BYTE>& out)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    std::vector<BYTE> source;
    source.reserve(pixels.size() * 4);
    for (const std::uint32_t c : pixels) {
        source.push_back(BYTE(c));
        source.push_back(BYTE(c >> 8));
        source.push_back(BYTE(c >> 16));
        if (alpha)
            source.push_back(BYTE(c >> 24));
    }
    png_alloc_size_t size = 0;
    // With no output buffer this call just reports the size needed, so that out can be allocated
    // before the real write.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, source.data(), 0, nullptr))
        return false;
    out.resize(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, source.data(), 0, nullptr))
        return false;
    // The second call sets size to the bytes really written, so any excess is cut off here.
    out.resize(size);
    return true;
}

// Writes a temporary file beside the target and renames it over the target, so a failure part way
// leaves an existing file at path as it was.
bool writeAtomically(const std::string& path, const std::vector<BYTE>& bytes)
{
    const std::string temp = path + ".tmp";
    FILE* file = std::fopen(temp.c_str(), "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The call stands before "&& ok" in these steps so that it runs even after an earlier failure;
    // the file is thus closed on every path.
    ok = std::fflush(file) == 0 && ok;
    ok = fsync(fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

bool hasAlpha(D3DFORMAT f) { return f == D3DFMT_A8R8G8B8 || f == D3DFMT_A1R5G5B5 || f == D3DFMT_A4R4G4B4 || f == D3DFMT_A8; }

} // namespace

// The palette argument is ignored. An encoding or writing failure gives E_FAIL, bad arguments or
// an unreadable surface D3DERR_INVALIDCALL.
HRESULT D3DXSaveSurfaceToFileA(LPCSTR destFile, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface9* srcSurface,
    const PALETTEENTRY*, const RECT* srcRect)
{
    if (!destFile || !*destFile || !srcSurface || (format != D3DXIFF_BMP && format != D3DXIFF_PNG))
        return D3DERR_INVALIDCALL;
    auto* surface = static_cast<Surface*>(srcSurface);
    const D3DSURFACE_DESC desc = surface->desc();
    std::vector<std::uint32_t> pixels;
    if (!surface->readArgb(pixels))
        return D3DERR_INVALIDCALL;
    RECT r = srcRect ? *srcRect : RECT{0, 0, LONG(desc.Width), LONG(desc.Height)};
    // The signs and the order of the edges are checked first, so the casts to UINT see positive
    // values. Empty rectangles are refused.
    if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || UINT(r.right) > desc.Width ||
        UINT(r.bottom) > desc.Height)
        return D3DERR_INVALIDCALL;
    const UINT w = UINT(r.right - r.left), h = UINT(r.bottom - r.top);
    std::vector<std::uint32_t> part(std::size_t(w) * h);
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x)
            part[std::size_t(y) * w + x] = pixels[std::size_t(r.top + LONG(y)) * desc.Width + std::size_t(r.left) + x];
    const bool alpha = hasAlpha(desc.Format);
    std::vector<BYTE> bytes;
    if (format == D3DXIFF_BMP)
        bytes = encodeBmp(part, w, h, alpha);
    else if (!encodePng(part, w, h, alpha, bytes))
        return E_FAIL;
    return writeAtomically(destFile, bytes) ? D3D_OK : E_FAIL;
}
