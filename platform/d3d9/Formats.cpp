#include "platform/d3d9/Formats.h"

#include <algorithm>
#include <cstring>

namespace Brak::d3d9 {

FormatInfo formatInfo(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8: return {true, false, 4};
    case D3DFMT_R8G8B8: return {true, false, 3};
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8L8:
    case D3DFMT_V8U8: return {true, false, 2};
    case D3DFMT_A8:
    case D3DFMT_L8: return {true, false, 1};
    case D3DFMT_DXT1: return {true, true, 8};
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: return {true, true, 16};
    default: return {};
    }
}

bool isDepthFormat(D3DFORMAT format)
{
    // The depth buffer is GL's 24-bit depth with 8-bit stencil: D24X8 is the
    // same buffer with its stencil unused. Other sizes are not offered, so
    // callers that derive the depth resolution from the format get it right.
    return format == D3DFMT_D24S8 || format == D3DFMT_D24X8;
}

bool hasStencil(D3DFORMAT format) { return format == D3DFMT_D24S8; }

bool isTextureFormat(D3DFORMAT format) { return formatInfo(format).known; }

UINT formatPitch(D3DFORMAT format, UINT width)
{
    const FormatInfo info = formatInfo(format);
    if (!info.known)
        return 0;
    if (info.compressed)
        return std::max(1u, (width + 3) / 4) * info.bytes;
    return width * info.bytes;
}

UINT formatRows(D3DFORMAT format, UINT height)
{
    return formatInfo(format).compressed ? std::max(1u, (height + 3) / 4) : height;
}

std::size_t formatImageBytes(D3DFORMAT format, UINT width, UINT height)
{
    return std::size_t(formatPitch(format, width)) * formatRows(format, height);
}

namespace {

std::uint32_t expand5(std::uint32_t v) { return (v << 3) | (v >> 2); }
std::uint32_t expand6(std::uint32_t v) { return (v << 2) | (v >> 4); }
std::uint32_t expand4(std::uint32_t v) { return v * 17; }
std::uint32_t argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    return (a << 24) | (r << 16) | (g << 8) | b;
}
std::uint16_t load16(const BYTE* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t load32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }

std::uint32_t from565(std::uint16_t c)
{
    return argb(255, expand5(c >> 11), expand6((c >> 5) & 63), expand5(c & 31));
}

// Decodes one colour block of DXT1 (with its 3-colour + transparent mode when
// allowed) or of DXT3/5 (always 4 colours).
void decodeColourBlock(const BYTE* block, bool dxt1, std::uint32_t out[16])
{
    const std::uint16_t c0 = load16(block), c1 = load16(block + 2);
    std::uint32_t colours[4];
    colours[0] = from565(c0);
    colours[1] = from565(c1);
    auto channel = [](std::uint32_t c, int shift) { return (c >> shift) & 0xFF; };
    auto mix = [&](std::uint32_t a, std::uint32_t b, unsigned wa, unsigned wb, unsigned div) {
        return argb(255, (channel(a, 16) * wa + channel(b, 16) * wb) / div, (channel(a, 8) * wa + channel(b, 8) * wb) / div,
            (channel(a, 0) * wa + channel(b, 0) * wb) / div);
    };
    if (c0 > c1 || !dxt1) {
        colours[2] = mix(colours[0], colours[1], 2, 1, 3);
        colours[3] = mix(colours[0], colours[1], 1, 2, 3);
    } else {
        colours[2] = mix(colours[0], colours[1], 1, 1, 2);
        colours[3] = 0;
    }
    const std::uint32_t bits = load32(block + 4);
    for (int i = 0; i < 16; ++i)
        out[i] = colours[(bits >> (2 * i)) & 3];
}

void decodeDxtBlock(D3DFORMAT format, const BYTE* block, std::uint32_t out[16])
{
    if (format == D3DFMT_DXT1) {
        decodeColourBlock(block, true, out);
        return;
    }
    decodeColourBlock(block + 8, false, out);
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
        for (int i = 0; i < 16; ++i) {
            const std::uint32_t a = expand4((block[i / 2] >> ((i & 1) * 4)) & 15);
            out[i] = (out[i] & 0xFFFFFF) | (a << 24);
        }
        return;
    }
    const std::uint32_t a0 = block[0], a1 = block[1];
    std::uint32_t alphas[8] = {a0, a1};
    if (a0 > a1) {
        for (unsigned i = 1; i < 7; ++i)
            alphas[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (unsigned i = 1; i < 5; ++i)
            alphas[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        alphas[6] = 0;
        alphas[7] = 255;
    }
    std::uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= std::uint64_t(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        out[i] = (out[i] & 0xFFFFFF) | (alphas[(bits >> (3 * i)) & 7] << 24);
}

std::uint32_t decodePixel(D3DFORMAT format, const BYTE* p)
{
    switch (format) {
    case D3DFMT_A8R8G8B8: return load32(p);
    case D3DFMT_X8R8G8B8: return load32(p) | 0xFF000000u;
    case D3DFMT_A8B8G8R8: return argb(p[3], p[0], p[1], p[2]);
    case D3DFMT_X8B8G8R8: return argb(255, p[0], p[1], p[2]);
    case D3DFMT_R8G8B8: return argb(255, p[2], p[1], p[0]);
    case D3DFMT_R5G6B5: return from565(load16(p));
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
        const std::uint16_t c = load16(p);
        const std::uint32_t a = format == D3DFMT_X1R5G5B5 || (c & 0x8000) ? 255 : 0;
        return argb(a, expand5((c >> 10) & 31), expand5((c >> 5) & 31), expand5(c & 31));
    }
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: {
        const std::uint16_t c = load16(p);
        const std::uint32_t a = format == D3DFMT_X4R4G4B4 ? 255 : expand4(c >> 12);
        return argb(a, expand4((c >> 8) & 15), expand4((c >> 4) & 15), expand4(c & 15));
    }
    case D3DFMT_A8L8: return argb(p[1], p[0], p[0], p[0]);
    case D3DFMT_A8: return argb(p[0], 0, 0, 0);
    case D3DFMT_L8: return argb(255, p[0], p[0], p[0]);
    // Signed du, dv stored biased into red and green.
    case D3DFMT_V8U8: return argb(255, (p[0] + 128) & 0xFF, (p[1] + 128) & 0xFF, 255);
    default: return 0;
    }
}

void store16(BYTE* p, std::uint32_t v)
{
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}

bool encodePixel(D3DFORMAT format, std::uint32_t c, BYTE* p)
{
    const std::uint32_t a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: {
        const std::uint32_t v = format == D3DFMT_X8R8G8B8 ? (c | 0xFF000000u) : c;
        std::memcpy(p, &v, 4);
        return true;
    }
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
        p[0] = BYTE(r);
        p[1] = BYTE(g);
        p[2] = BYTE(b);
        p[3] = BYTE(format == D3DFMT_X8B8G8R8 ? 255 : a);
        return true;
    case D3DFMT_R8G8B8:
        p[0] = BYTE(b);
        p[1] = BYTE(g);
        p[2] = BYTE(r);
        return true;
    case D3DFMT_R5G6B5: store16(p, ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)); return true;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        store16(p, ((format == D3DFMT_X1R5G5B5 || a >= 128) ? 0x8000 : 0) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
        return true;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
        store16(p, ((format == D3DFMT_X4R4G4B4 ? 15 : a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
        return true;
    case D3DFMT_A8L8:
        p[0] = BYTE((r * 77 + g * 150 + b * 29) >> 8);
        p[1] = BYTE(a);
        return true;
    case D3DFMT_A8: p[0] = BYTE(a); return true;
    case D3DFMT_L8: p[0] = BYTE((r * 77 + g * 150 + b * 29) >> 8); return true;
    case D3DFMT_V8U8:
        p[0] = BYTE(r - 128);
        p[1] = BYTE(g - 128);
        return true;
    default: return false;
    }
}

} // namespace

bool decodeToArgb(D3DFORMAT format, const BYTE* src, std::ptrdiff_t pitch, UINT width, UINT height, std::uint32_t* out)
{
    const FormatInfo info = formatInfo(format);
    if (!info.known)
        return false;
    if (info.compressed) {
        std::uint32_t block[16];
        for (UINT by = 0; by < (height + 3) / 4; ++by) {
            const BYTE* row = src + std::ptrdiff_t(by) * pitch;
            for (UINT bx = 0; bx < (width + 3) / 4; ++bx) {
                decodeDxtBlock(format, row + bx * info.bytes, block);
                for (UINT y = 0; y < 4 && by * 4 + y < height; ++y)
                    for (UINT x = 0; x < 4 && bx * 4 + x < width; ++x)
                        out[std::size_t(by * 4 + y) * width + bx * 4 + x] = block[y * 4 + x];
            }
        }
        return true;
    }
    for (UINT y = 0; y < height; ++y) {
        const BYTE* row = src + std::ptrdiff_t(y) * pitch;
        std::uint32_t* dst = out + std::size_t(y) * width;
        if (format == D3DFMT_A8R8G8B8) {
            std::memcpy(dst, row, std::size_t(width) * 4);
            continue;
        }
        for (UINT x = 0; x < width; ++x)
            dst[x] = decodePixel(format, row + std::size_t(x) * info.bytes);
    }
    return true;
}

bool encodeFromArgb(D3DFORMAT format, const std::uint32_t* in, UINT width, UINT height, BYTE* dst, std::ptrdiff_t pitch)
{
    const FormatInfo info = formatInfo(format);
    if (!info.known || info.compressed)
        return false;
    for (UINT y = 0; y < height; ++y) {
        BYTE* row = dst + std::ptrdiff_t(y) * pitch;
        const std::uint32_t* src = in + std::size_t(y) * width;
        if (format == D3DFMT_A8R8G8B8) {
            std::memcpy(row, src, std::size_t(width) * 4);
            continue;
        }
        for (UINT x = 0; x < width; ++x)
            encodePixel(format, src[x], row + std::size_t(x) * info.bytes);
    }
    return true;
}

} // namespace Brak::d3d9
