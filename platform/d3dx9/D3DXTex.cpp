// D3DX texture and surface loading: image files decoded to A8R8G8B8 (or kept
// as stored when a DDS already has the wanted format), scaled, colour-keyed
// and written into textures and surfaces.
#include "platform/d3dx9/D3DXTex.h"

#include "platform/d3d9/DeviceImpl.h"
#include "platform/d3d9/Formats.h"
#include "platform/d3dx9/DdsReader.h"

#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace {

using Brak::d3d9::decodeToArgb;
using Brak::d3d9::encodeFromArgb;
using Brak::d3d9::formatInfo;
using Brak::d3d9::formatPitch;
using Brak::d3d9::Surface;
using Brak::d3dx9::DdsImage;

constexpr UINT kMaxImageSize = 16384;
constexpr std::uint64_t kMaxImagePixels = 64ull << 20;

struct Image {
    UINT width = 0, height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DXIMAGE_FILEFORMAT fileFormat = D3DXIFF_BMP;
    std::optional<DdsImage> dds;
    std::vector<std::uint32_t> argb; // level 0, filled by decodePixels
};

D3DXIMAGE_FILEFORMAT sniff(const BYTE* p, std::size_t size)
{
    if (size >= 2 && p[0] == 'B' && p[1] == 'M')
        return D3DXIFF_BMP;
    if (size >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0)
        return D3DXIFF_PNG;
    if (size >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF)
        return D3DXIFF_JPG;
    return D3DXIFF_TGA;
}

// stb_image reads zeros past the end of a file; an uncompressed TGA must
// hold all of its pixels. (Run-length data is only checked for safety.)
bool uncompressedTgaFits(const BYTE* p, std::size_t size)
{
    if (size < 18)
        return false;
    const unsigned type = p[2];
    if (type != 1 && type != 2 && type != 3)
        return true;
    const std::uint64_t mapBytes = p[1] ? std::uint64_t(p[5] | (p[6] << 8)) * ((p[7] + 7) / 8) : 0;
    const std::uint64_t w = p[12] | (p[13] << 8), h = p[14] | (p[15] << 8), bits = p[16];
    return 18 + std::uint64_t(p[0]) + mapBytes + w * h * ((bits + 7) / 8) <= size;
}

// Reads the header only: size and format.
bool probe(const void* data, UINT size, Image& image)
{
    if (!data || size == 0)
        return false;
    const auto* bytes = static_cast<const BYTE*>(data);
    if (Brak::d3dx9::isDds(data, size)) {
        DdsImage dds;
        if (!Brak::d3dx9::readDds(data, size, "memory", dds, nullptr))
            return false;
        image.width = dds.width;
        image.height = dds.height;
        image.format = dds.format;
        image.fileFormat = D3DXIFF_DDS;
        image.dds = std::move(dds);
        return true;
    }
    if (size > 0x7FFFFFFFu)
        return false;
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(bytes, int(size), &w, &h, &channels))
        return false;
    if (sniff(bytes, size) == D3DXIFF_TGA && !uncompressedTgaFits(bytes, size))
        return false;
    if (w <= 0 || h <= 0 || UINT(w) > kMaxImageSize || UINT(h) > kMaxImageSize ||
        std::uint64_t(w) * std::uint64_t(h) > kMaxImagePixels)
        return false;
    image.width = UINT(w);
    image.height = UINT(h);
    image.fileFormat = sniff(bytes, size);
    switch (channels) {
    case 1: image.format = D3DFMT_L8; break;
    case 2: image.format = D3DFMT_A8L8; break;
    case 3: image.format = D3DFMT_X8R8G8B8; break;
    default: image.format = D3DFMT_A8R8G8B8; break;
    }
    return true;
}

// Decodes level 0 (face 0, slice 0) to A8R8G8B8.
bool decodePixels(const void* data, UINT size, Image& image)
{
    image.argb.assign(std::size_t(image.width) * image.height, 0);
    if (image.dds) {
        const auto& s = image.dds->surfaces.front();
        return decodeToArgb(image.format, s.bytes, std::ptrdiff_t(s.pitch), s.width, s.height, image.argb.data());
    }
    int w = 0, h = 0, channels = 0;
    stbi_uc* rgba = stbi_load_from_memory(static_cast<const stbi_uc*>(data), int(size), &w, &h, &channels, 4);
    if (!rgba)
        return false;
    const bool ok = UINT(w) == image.width && UINT(h) == image.height;
    if (ok) {
        for (std::size_t i = 0; i < image.argb.size(); ++i) {
            const stbi_uc* p = rgba + i * 4;
            image.argb[i] = (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
        }
    }
    stbi_image_free(rgba);
    return ok;
}

void applyColorKey(std::vector<std::uint32_t>& pixels, D3DCOLOR key)
{
    if (key == 0)
        return;
    for (auto& p : pixels)
        if (p == key)
            p = 0;
}

// Scales with point sampling (D3DX_FILTER_NONE/POINT) or bilinear filtering.
std::vector<std::uint32_t> resample(const std::uint32_t* src, UINT sw, UINT sh, UINT dw, UINT dh, DWORD filter)
{
    std::vector<std::uint32_t> out(std::size_t(dw) * dh);
    if (sw == dw && sh == dh) {
        std::memcpy(out.data(), src, out.size() * 4);
        return out;
    }
    const DWORD kind = filter & 0xFF;
    const bool point = kind == D3DX_FILTER_NONE || kind == D3DX_FILTER_POINT;
    for (UINT y = 0; y < dh; ++y) {
        for (UINT x = 0; x < dw; ++x) {
            if (point) {
                out[std::size_t(y) * dw + x] = src[std::size_t(std::uint64_t(y) * sh / dh) * sw + std::uint64_t(x) * sw / dw];
                continue;
            }
            const float fx = std::clamp((float(x) + 0.5f) * float(sw) / float(dw) - 0.5f, 0.0f, float(sw - 1));
            const float fy = std::clamp((float(y) + 0.5f) * float(sh) / float(dh) - 0.5f, 0.0f, float(sh - 1));
            const UINT x0 = UINT(fx), y0 = UINT(fy), x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
            const float tx = fx - float(x0), ty = fy - float(y0);
            std::uint32_t result = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                auto ch = [&](UINT px, UINT py) { return float((src[std::size_t(py) * sw + px] >> shift) & 0xFF); };
                const float top = ch(x0, y0) * (1 - tx) + ch(x1, y0) * tx;
                const float bottom = ch(x0, y1) * (1 - tx) + ch(x1, y1) * tx;
                result |= std::uint32_t(std::lround(top * (1 - ty) + bottom * ty)) << shift;
            }
            out[std::size_t(y) * dw + x] = result;
        }
    }
    return out;
}

// Halves an image with a 2x2 box (a 1-pixel side stays 1).
std::vector<std::uint32_t> halve(const std::vector<std::uint32_t>& src, UINT sw, UINT sh, UINT dw, UINT dh)
{
    std::vector<std::uint32_t> out(std::size_t(dw) * dh);
    for (UINT y = 0; y < dh; ++y) {
        for (UINT x = 0; x < dw; ++x) {
            const UINT xs[2] = {std::min(2 * x, sw - 1), std::min(2 * x + 1, sw - 1)};
            const UINT ys[2] = {std::min(2 * y, sh - 1), std::min(2 * y + 1, sh - 1)};
            std::uint32_t result = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                std::uint32_t sum = 0;
                for (UINT yy : ys)
                    for (UINT xx : xs)
                        sum += (src[std::size_t(yy) * sw + xx] >> shift) & 0xFF;
                result |= ((sum + 2) / 4) << shift;
            }
            out[std::size_t(y) * dw + x] = result;
        }
    }
    return out;
}

bool writeLevel(IDirect3DTexture9* texture, UINT level, const std::vector<std::uint32_t>& pixels)
{
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(level, &desc);
    D3DLOCKED_RECT locked{};
    if (FAILED(texture->LockRect(level, &locked, nullptr, 0)))
        return false;
    const bool ok = encodeFromArgb(desc.Format, pixels.data(), desc.Width, desc.Height, static_cast<BYTE*>(locked.pBits), locked.Pitch);
    texture->UnlockRect(level);
    return ok;
}

// Fills levels from+1.. of a texture by halving level `from`.
HRESULT filterLevels(IDirect3DTexture9* texture, UINT from, std::vector<std::uint32_t> pixels)
{
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(from, &desc);
    UINT w = desc.Width, h = desc.Height;
    for (UINT level = from + 1; level < texture->GetLevelCount(); ++level) {
        D3DSURFACE_DESC next{};
        texture->GetLevelDesc(level, &next);
        pixels = halve(pixels, w, h, next.Width, next.Height);
        w = next.Width;
        h = next.Height;
        if (!writeLevel(texture, level, pixels))
            return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

bool hasAlphaChannel(D3DFORMAT f)
{
    switch (f) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8:
    case D3DFMT_A8L8:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_DXT1:
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: return true;
    default: return false;
    }
}

void fillInfo(const Image& image, D3DXIMAGE_INFO* info)
{
    if (!info)
        return;
    info->Width = image.width;
    info->Height = image.height;
    info->Depth = image.dds ? image.dds->depth : 1;
    info->MipLevels = image.dds ? image.dds->mipLevels : 1;
    info->Format = image.format;
    info->ResourceType = !image.dds                                     ? D3DRTYPE_TEXTURE
                         : image.dds->kind == DdsImage::Kind::Cube      ? D3DRTYPE_CUBETEXTURE
                         : image.dds->kind == DdsImage::Kind::Volume    ? D3DRTYPE_VOLUMETEXTURE
                                                                        : D3DRTYPE_TEXTURE;
    info->ImageFileFormat = image.fileFormat;
}

UINT fullChain(UINT w, UINT h)
{
    UINT levels = 1;
    while ((w >> levels) || (h >> levels))
        ++levels;
    return levels;
}

} // namespace

HRESULT D3DXGetImageInfoFromFileInMemory(LPCVOID data, UINT size, D3DXIMAGE_INFO* info)
{
    if (!data || size == 0 || !info)
        return D3DERR_INVALIDCALL;
    Image image;
    if (!probe(data, size, image))
        return D3DXERR_INVALIDDATA;
    fillInfo(image, info);
    return D3D_OK;
}

HRESULT D3DXCheckTextureRequirements(IDirect3DDevice9* device, UINT* width, UINT* height, UINT* mipLevels, DWORD usage,
    D3DFORMAT* format, D3DPOOL)
{
    if (!device)
        return D3DERR_INVALIDCALL;
    auto size = [](UINT* v) {
        if (!v)
            return 256u;
        if (*v == 0 || *v >= D3DX_FROM_FILE)
            *v = 256;
        *v = std::clamp(*v, 1u, 8192u);
        return *v;
    };
    const UINT w = size(width), h = size(height);
    HRESULT result = D3D_OK;
    D3DFORMAT chosen = format ? *format : D3DFMT_A8R8G8B8;
    if (chosen == D3DFMT_UNKNOWN || chosen == D3DFMT_FROM_FILE || DWORD(chosen) == D3DX_DEFAULT)
        chosen = D3DFMT_A8R8G8B8;
    IDirect3D9* d3d = nullptr;
    device->GetDirect3D(&d3d);
    HRESULT check = d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, usage, D3DRTYPE_TEXTURE, chosen);
    if (FAILED(check)) {
        chosen = hasAlphaChannel(chosen) ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
        check = d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, usage, D3DRTYPE_TEXTURE, chosen);
    }
    d3d->Release();
    if (check == D3DOK_NOAUTOGEN)
        result = D3DOK_NOAUTOGEN;
    if (format)
        *format = chosen;
    if (mipLevels) {
        const UINT full = fullChain(w, h);
        if (usage & D3DUSAGE_AUTOGENMIPMAP)
            *mipLevels = result == D3DOK_NOAUTOGEN ? (*mipLevels == 0 ? full : std::min(*mipLevels, full)) : 1;
        else if (*mipLevels == 0 || *mipLevels >= D3DX_FROM_FILE)
            *mipLevels = full;
        else
            *mipLevels = std::min(*mipLevels, full);
    }
    return result;
}

HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
    D3DPOOL pool, IDirect3DTexture9** texture)
{
    if (!device || !texture)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = D3DXCheckTextureRequirements(device, &width, &height, &mipLevels, usage, &format, pool);
    if (FAILED(hr))
        return hr;
    return device->CreateTexture(width, height, mipLevels, usage, format, pool, texture, nullptr);
}

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, LPCVOID data, UINT size, UINT width, UINT height,
    UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD, D3DCOLOR colorKey,
    D3DXIMAGE_INFO* srcInfo, PALETTEENTRY*, IDirect3DTexture9** texture)
{
    if (!device || !data || size == 0 || !texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    Image image;
    if (!probe(data, size, image))
        return D3DXERR_INVALIDDATA;
    auto keep = [](UINT v, UINT file) { return v == 0 || v >= D3DX_FROM_FILE ? file : v; };
    width = keep(width, image.width);
    height = keep(height, image.height);
    if (format == D3DFMT_UNKNOWN || format == D3DFMT_FROM_FILE)
        format = image.format;
    const bool sameSize = width == image.width && height == image.height;
    const bool stored = image.dds && image.dds->kind == DdsImage::Kind::Texture && format == image.format && sameSize &&
                        colorKey == 0;
    // Compressed targets are only filled from the same compressed data.
    if (formatInfo(format).compressed && !stored)
        format = hasAlphaChannel(format) ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    UINT levels = mipLevels;
    if (levels == D3DX_FROM_FILE)
        levels = image.dds ? image.dds->mipLevels : 1;
    else if (levels == D3DX_DEFAULT)
        levels = 0;
    if (stored && formatInfo(format).compressed)
        levels = levels == 0 ? image.dds->mipLevels : std::min(levels, image.dds->mipLevels);
    HRESULT hr = D3DXCheckTextureRequirements(device, &width, &height, &levels, usage, &format, pool);
    if (FAILED(hr))
        return hr;
    IDirect3DTexture9* created = nullptr;
    hr = device->CreateTexture(width, height, levels, usage, format, pool, &created, nullptr);
    if (FAILED(hr))
        return hr;
    fillInfo(image, srcInfo);
    if (stored) {
        // Copy the file's levels as they are; filter the rest from the last.
        const UINT fileLevels = std::min<UINT>(image.dds->mipLevels, created->GetLevelCount());
        for (UINT level = 0; level < fileLevels; ++level) {
            const auto& s = image.dds->surfaces[level];
            D3DLOCKED_RECT locked{};
            created->LockRect(level, &locked, nullptr, 0);
            std::memcpy(locked.pBits, s.bytes, s.size);
            created->UnlockRect(level);
        }
        if (fileLevels < created->GetLevelCount()) {
            const auto& s = image.dds->surfaces[fileLevels - 1];
            std::vector<std::uint32_t> pixels(std::size_t(s.width) * s.height);
            decodeToArgb(format, s.bytes, std::ptrdiff_t(s.pitch), s.width, s.height, pixels.data());
            filterLevels(created, fileLevels - 1, std::move(pixels));
        }
        *texture = created;
        return D3D_OK;
    }
    if (!decodePixels(data, size, image)) {
        created->Release();
        return D3DXERR_INVALIDDATA;
    }
    applyColorKey(image.argb, colorKey);
    std::vector<std::uint32_t> pixels = resample(image.argb.data(), image.width, image.height, width, height,
        filter == D3DX_DEFAULT ? D3DX_FILTER_TRIANGLE : filter);
    if (!writeLevel(created, 0, pixels) || FAILED(filterLevels(created, 0, std::move(pixels)))) {
        created->Release();
        return D3DERR_INVALIDCALL;
    }
    *texture = created;
    return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* device, LPCVOID data, UINT size, IDirect3DTexture9** texture)
{
    return D3DXCreateTextureFromFileInMemoryEx(device, data, size, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
        D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, texture);
}

namespace {

HRESULT loadArgbIntoSurface(IDirect3DSurface9* destSurface, const RECT* destRect, const std::uint32_t* pixels, UINT sw,
    UINT sh, DWORD filter, D3DCOLOR colorKey)
{
    auto* dest = static_cast<Surface*>(destSurface);
    const D3DSURFACE_DESC dd = dest->desc();
    const RECT dr = destRect ? *destRect : RECT{0, 0, LONG(dd.Width), LONG(dd.Height)};
    if (dr.left < 0 || dr.top < 0 || dr.left >= dr.right || dr.top >= dr.bottom || UINT(dr.right) > dd.Width ||
        UINT(dr.bottom) > dd.Height)
        return D3DERR_INVALIDCALL;
    std::vector<std::uint32_t> keyed(pixels, pixels + std::size_t(sw) * sh);
    applyColorKey(keyed, colorKey);
    const auto scaled = resample(keyed.data(), sw, sh, UINT(dr.right - dr.left), UINT(dr.bottom - dr.top),
        filter == D3DX_DEFAULT ? D3DX_FILTER_TRIANGLE : filter);
    return dest->writeArgb(dr, scaled.data()) ? D3D_OK : D3DERR_INVALIDCALL;
}

} // namespace

HRESULT D3DXLoadSurfaceFromMemory(IDirect3DSurface9* destSurface, const PALETTEENTRY*, const RECT* destRect,
    LPCVOID srcMemory, D3DFORMAT srcFormat, UINT srcPitch, const PALETTEENTRY*, const RECT* srcRect, DWORD filter,
    D3DCOLOR colorKey)
{
    if (!destSurface || !srcMemory || !srcRect)
        return D3DERR_INVALIDCALL;
    const auto info = formatInfo(srcFormat);
    if (!info.known)
        return D3DERR_INVALIDCALL;
    const RECT& sr = *srcRect;
    if (sr.left < 0 || sr.top < 0 || sr.left >= sr.right || sr.top >= sr.bottom || sr.right > LONG(kMaxImageSize) ||
        sr.bottom > LONG(kMaxImageSize))
        return D3DERR_INVALIDCALL;
    const auto pitch = std::ptrdiff_t(INT(srcPitch)); // a negative pitch walks upwards
    const UINT sw = UINT(sr.right - sr.left), sh = UINT(sr.bottom - sr.top);
    const BYTE* start = static_cast<const BYTE*>(srcMemory);
    if (info.compressed) {
        if ((sr.left % 4) || (sr.top % 4))
            return D3DERR_INVALIDCALL;
        start += std::ptrdiff_t(sr.top / 4) * pitch + std::ptrdiff_t(sr.left / 4) * info.bytes;
    } else {
        start += std::ptrdiff_t(sr.top) * pitch + std::ptrdiff_t(sr.left) * info.bytes;
    }
    std::vector<std::uint32_t> pixels(std::size_t(sw) * sh);
    if (!decodeToArgb(srcFormat, start, pitch, sw, sh, pixels.data()))
        return D3DERR_INVALIDCALL;
    return loadArgbIntoSurface(destSurface, destRect, pixels.data(), sw, sh, filter, colorKey);
}

HRESULT D3DXLoadSurfaceFromFileInMemory(IDirect3DSurface9* destSurface, const PALETTEENTRY*, const RECT* destRect,
    LPCVOID srcData, UINT srcDataSize, const RECT* srcRect, DWORD filter, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo)
{
    if (!destSurface || !srcData || srcDataSize == 0)
        return D3DERR_INVALIDCALL;
    Image image;
    if (!probe(srcData, srcDataSize, image) || !decodePixels(srcData, srcDataSize, image))
        return D3DXERR_INVALIDDATA;
    fillInfo(image, srcInfo);
    const RECT sr = srcRect ? *srcRect : RECT{0, 0, LONG(image.width), LONG(image.height)};
    if (sr.left < 0 || sr.top < 0 || sr.left >= sr.right || sr.top >= sr.bottom || UINT(sr.right) > image.width ||
        UINT(sr.bottom) > image.height)
        return D3DERR_INVALIDCALL;
    const UINT sw = UINT(sr.right - sr.left), sh = UINT(sr.bottom - sr.top);
    std::vector<std::uint32_t> part(std::size_t(sw) * sh);
    for (UINT y = 0; y < sh; ++y)
        std::memcpy(&part[std::size_t(y) * sw], &image.argb[std::size_t(sr.top + LONG(y)) * image.width + UINT(sr.left)], sw * 4);
    return loadArgbIntoSurface(destSurface, destRect, part.data(), sw, sh, filter, colorKey);
}

HRESULT D3DXFilterTexture(IDirect3DBaseTexture9* base, const PALETTEENTRY*, UINT srcLevel, DWORD)
{
    if (!base)
        return D3DERR_INVALIDCALL;
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(base->QueryInterface(IID_IDirect3DTexture9, reinterpret_cast<void**>(&texture))))
        return D3DERR_INVALIDCALL;
    if (srcLevel == D3DX_DEFAULT)
        srcLevel = 0;
    HRESULT hr = D3D_OK;
    D3DSURFACE_DESC desc{};
    if (srcLevel >= texture->GetLevelCount()) {
        hr = D3DERR_INVALIDCALL;
    } else if (texture->GetLevelDesc(srcLevel, &desc), !formatInfo(desc.Format).compressed) {
        // Compressed textures keep the levels they were given.
        D3DLOCKED_RECT locked{};
        texture->LockRect(srcLevel, &locked, nullptr, D3DLOCK_READONLY);
        std::vector<std::uint32_t> pixels(std::size_t(desc.Width) * desc.Height);
        decodeToArgb(desc.Format, static_cast<const BYTE*>(locked.pBits), locked.Pitch, desc.Width, desc.Height, pixels.data());
        texture->UnlockRect(srcLevel);
        hr = filterLevels(texture, srcLevel, std::move(pixels));
    }
    texture->Release();
    return hr;
}
