#include "platform/d3d9/Formats.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

// The four entries of a colour block's palette: DXT1 (threeAllowed) has a
// 3-colour + transparent mode when c0 <= c1; DXT3/5 always have 4 colours.
// Alpha is 255 but for the transparent entry.
void colourPalette(const BYTE* block, bool threeAllowed, std::uint32_t colours[4])
{
    const std::uint32_t c0 = load16(block), c1 = load16(block + 2);
    const std::uint32_t r0 = expand5(c0 >> 11), g0 = expand6((c0 >> 5) & 63), b0 = expand5(c0 & 31);
    const std::uint32_t r1 = expand5(c1 >> 11), g1 = expand6((c1 >> 5) & 63), b1 = expand5(c1 & 31);
    colours[0] = argb(255, r0, g0, b0);
    colours[1] = argb(255, r1, g1, b1);
    if (c0 > c1 || !threeAllowed) {
        colours[2] = argb(255, (2 * r0 + r1) / 3, (2 * g0 + g1) / 3, (2 * b0 + b1) / 3);
        colours[3] = argb(255, (r0 + 2 * r1) / 3, (g0 + 2 * g1) / 3, (b0 + 2 * b1) / 3);
    } else {
        colours[2] = argb(255, (r0 + r1) / 2, (g0 + g1) / 2, (b0 + b1) / 2);
        colours[3] = 0;
    }
}

// The eight values of a DXT4/5 alpha block, shifted into the alpha byte.
void alphaPalette(const BYTE* block, std::uint32_t alphas[8])
{
    const std::uint32_t a0 = block[0], a1 = block[1];
    alphas[0] = a0 << 24;
    alphas[1] = a1 << 24;
    if (a0 > a1) {
        for (unsigned i = 1; i < 7; ++i)
            alphas[i + 1] = (((7 - i) * a0 + i * a1) / 7) << 24;
    } else {
        for (unsigned i = 1; i < 5; ++i)
            alphas[i + 1] = (((5 - i) * a0 + i * a1) / 5) << 24;
        alphas[6] = 0;
        alphas[7] = 255u << 24;
    }
}

// One block's 16 texels, row by row.
template <D3DFORMAT Format>
void decodeDxtBlock(const BYTE* block, std::uint32_t out[16])
{
    std::uint32_t colours[4];
    if constexpr (Format == D3DFMT_DXT1) {
        colourPalette(block, true, colours);
        const std::uint32_t bits = load32(block + 4);
        for (int i = 0; i < 16; ++i)
            out[i] = colours[(bits >> (2 * i)) & 3];
    } else {
        colourPalette(block + 8, false, colours);
        for (std::uint32_t& c : colours)
            c &= 0xFFFFFF;
        const std::uint32_t bits = load32(block + 12);
        if constexpr (Format == D3DFMT_DXT2 || Format == D3DFMT_DXT3) {
            for (int i = 0; i < 16; ++i) {
                const std::uint32_t a = expand4((block[i / 2] >> ((i & 1) * 4)) & 15);
                out[i] = colours[(bits >> (2 * i)) & 3] | (a << 24);
            }
        } else {
            std::uint32_t alphas[8];
            alphaPalette(block, alphas);
            std::uint64_t alphaBits = 0;
            for (int i = 0; i < 6; ++i)
                alphaBits |= std::uint64_t(block[2 + i]) << (8 * i);
            for (int i = 0; i < 16; ++i)
                out[i] = colours[(bits >> (2 * i)) & 3] | alphas[(alphaBits >> (3 * i)) & 7];
        }
    }
}

// Decodes block rows straight into the image's rows; blocks at the right
// and bottom edges give only the texels inside the image.
template <D3DFORMAT Format>
void decodeDxtImage(const BYTE* src, std::ptrdiff_t pitch, UINT width, UINT height, std::uint32_t* out)
{
    constexpr UINT kBlockBytes = Format == D3DFMT_DXT1 ? 8 : 16;
    std::uint32_t texels[16];
    for (UINT y = 0; y < height; y += 4) {
        const BYTE* block = src + std::ptrdiff_t(y / 4) * pitch;
        std::uint32_t* dst = out + std::size_t(y) * width;
        const UINT rows = std::min(4u, height - y);
        UINT x = 0;
        if (rows == 4) {
            for (; x + 4 <= width; x += 4, block += kBlockBytes) {
                decodeDxtBlock<Format>(block, texels);
                for (UINT row = 0; row < 4; ++row)
                    std::memcpy(dst + std::size_t(row) * width + x, texels + 4 * row, 16);
            }
        }
        for (; x < width; x += 4, block += kBlockBytes) {
            decodeDxtBlock<Format>(block, texels);
            const UINT columns = std::min(4u, width - x);
            for (UINT row = 0; row < rows; ++row)
                std::memcpy(dst + std::size_t(row) * width + x, texels + 4 * row, columns * 4);
        }
    }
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


// ---- DXT encoding ----
// Deterministic block compression, fast enough to run at load time.
// Colour: endpoints at the ends of the block's bounding box diagonal that
// follows its colours (inset a little), each texel given the palette entry
// nearest its place on the line between them. Alpha: endpoints at the
// block's range; the six-value mode (with exact 0 and 255) is tried too
// when the block holds either, and kept when its error is smaller.

struct BlockTexels {
    int rgb[16][3];
    bool opaque[16]; // false for the texels DXT1 leaves transparent
};

struct BlockPalette {
    std::uint16_t c0, c1;
    int rgb[4][3];
    bool four; // four colours (c0 > c1), else three and transparent
};

std::uint16_t to565(const float c[3])
{
    auto q = [](float v, int max) { return std::uint32_t(std::clamp(int(v * float(max) / 255.0f + 0.5f), 0, max)); };
    return std::uint16_t((q(c[0], 31) << 11) | (q(c[1], 63) << 5) | q(c[2], 31));
}

// The palette the decoder derives from two endpoints, ordered for the mode.
BlockPalette makePalette(std::uint16_t a, std::uint16_t b, bool fourColour)
{
    BlockPalette p{};
    if (fourColour ? a < b : a > b)
        std::swap(a, b);
    p.c0 = a;
    p.c1 = b;
    p.four = a > b;
    const std::uint32_t e0 = from565(a), e1 = from565(b);
    for (int c = 0; c < 3; ++c) {
        const int v0 = int((e0 >> (16 - 8 * c)) & 0xFF), v1 = int((e1 >> (16 - 8 * c)) & 0xFF);
        p.rgb[0][c] = v0;
        p.rgb[1][c] = v1;
        p.rgb[2][c] = p.four ? (2 * v0 + v1) / 3 : (v0 + v1) / 2;
        p.rgb[3][c] = p.four ? (v0 + 2 * v1) / 3 : 0;
    }
    return p;
}

// Indices by each texel's place on the line between the endpoints.
std::uint32_t assignIndices(const BlockTexels& t, const BlockPalette& p)
{
    const int dir[3] = {p.rgb[1][0] - p.rgb[0][0], p.rgb[1][1] - p.rgb[0][1], p.rgb[1][2] - p.rgb[0][2]};
    const int length2 = dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2];
    // Entries in order along the line, and the thresholds between them
    // (places in sixths of the line for four colours, eighths for three).
    static const std::uint32_t fourOrder[4] = {0, 2, 3, 1}, threeOrder[4] = {0, 2, 1, 1};
    const std::uint32_t* order = p.four ? fourOrder : threeOrder;
    const int cut[3] = {p.four ? length2 : 2 * length2, p.four ? 3 * length2 : 6 * length2, p.four ? 5 * length2 : 1 << 30};
    const int scale = p.four ? 6 : 8;
    const int origin = p.rgb[0][0] * dir[0] + p.rgb[0][1] * dir[1] + p.rgb[0][2] * dir[2];
    std::uint32_t bits = 0;
    for (int i = 0; i < 16; ++i) {
        const int* v = t.rgb[i];
        const int along = scale * (v[0] * dir[0] + v[1] * dir[1] + v[2] * dir[2] - origin);
        const std::uint32_t index = t.opaque[i] ? order[int(along >= cut[0]) + int(along >= cut[1]) + int(along >= cut[2])] : 3;
        bits |= index << (2 * i);
    }
    return bits;
}

void encodeColourBlock(const std::uint32_t px[16], bool dxt1, BYTE out[8])
{
    BlockTexels t;
    bool anyTransparent = false;
    int count = 0, sum[3] = {}, lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (int i = 0; i < 16; ++i) {
        t.opaque[i] = !dxt1 || (px[i] >> 24) >= 128;
        for (int c = 0; c < 3; ++c)
            t.rgb[i][c] = int((px[i] >> (16 - 8 * c)) & 0xFF);
        if (!t.opaque[i]) {
            anyTransparent = true;
            continue;
        }
        ++count;
        for (int c = 0; c < 3; ++c) {
            sum[c] += t.rgb[i][c];
            lo[c] = std::min(lo[c], t.rgb[i][c]);
            hi[c] = std::max(hi[c], t.rgb[i][c]);
        }
    }
    std::uint16_t a = 0, b = 0;
    float high[3] = {}, low[3] = {}, insetHigh[3], insetLow[3];
    if (count > 0) {
        // The box's diagonal that follows the block: the channel with the
        // widest range runs low to high, the others with or against it as
        // their covariance with it says.
        const int main = hi[0] - lo[0] >= hi[1] - lo[1] && hi[0] - lo[0] >= hi[2] - lo[2] ? 0 : hi[1] - lo[1] >= hi[2] - lo[2] ? 1 : 2;
        int cov[3] = {};
        for (int i = 0; i < 16; ++i) {
            if (!t.opaque[i])
                continue;
            const int d = t.rgb[i][main] * count - sum[main];
            for (int c = 0; c < 3; ++c)
                cov[c] += d * (t.rgb[i][c] * count - sum[c]);
        }
        for (int c = 0; c < 3; ++c) {
            const bool along = cov[c] >= 0;
            high[c] = float(along ? hi[c] : lo[c]);
            low[c] = float(along ? lo[c] : hi[c]);
            // Inset by a sixteenth of the range: the ends sit inside the texels.
            const float inset = (high[c] - low[c]) / 16.0f;
            insetHigh[c] = high[c] - inset;
            insetLow[c] = low[c] + inset;
        }
        a = to565(insetHigh);
        b = to565(insetLow);
    }
    const bool fourColour = !anyTransparent;
    BlockPalette palette = makePalette(a, b, fourColour);
    std::uint32_t bits = assignIndices(t, palette);
    // Every texel at one end or the other: the ends themselves, exactly.
    if (count > 0 && palette.four && (bits & 0xAAAAAAAAu) == 0) {
        palette = makePalette(to565(high), to565(low), true);
        bits = assignIndices(t, palette);
    }
    out[0] = BYTE(palette.c0);
    out[1] = BYTE(palette.c0 >> 8);
    out[2] = BYTE(palette.c1);
    out[3] = BYTE(palette.c1 >> 8);
    for (int i = 0; i < 4; ++i)
        out[4 + i] = BYTE(bits >> (8 * i));
}

// Alpha block with endpoints a0, a1: eight values when a0 > a1, else six
// and exact 0 and 255. Each texel takes the value nearest its place between
// the endpoints; returns the squared error.
int encodeAlphaWith(const std::uint32_t px[16], int a0, int a1, BYTE block[8])
{
    block[0] = BYTE(a0);
    block[1] = BYTE(a1);
    int values[8] = {a0, a1};
    const bool eight = a0 > a1;
    if (eight) {
        for (int i = 1; i < 7; ++i)
            values[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (int i = 1; i < 5; ++i)
            values[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        values[6] = 0;
        values[7] = 255;
    }
    // Index of each place from a1 (eight) or a0 (six) onwards.
    static const int eightIndex[8] = {1, 7, 6, 5, 4, 3, 2, 0}, sixIndex[6] = {0, 2, 3, 4, 5, 1};
    const int low = eight ? a1 : a0, range = eight ? a0 - a1 : a1 - a0, steps = eight ? 7 : 5;
    const float perPlace = range ? float(steps) / float(range) : 0.0f;
    std::uint64_t bits = 0;
    int error = 0;
    for (int i = 0; i < 16; ++i) {
        const int a = int(px[i] >> 24);
        int index;
        if (!eight && (a == 0 || a == 255)) {
            index = a == 0 ? 6 : 7;
        } else if (range == 0) {
            index = 0;
        } else {
            const int place = std::clamp(int(float(a - low) * perPlace + 0.5f), 0, steps);
            index = eight ? eightIndex[place] : sixIndex[place];
        }
        const int e = a - values[index];
        error += e * e;
        bits |= std::uint64_t(index) << (3 * i);
    }
    for (int i = 0; i < 6; ++i)
        block[2 + i] = BYTE(bits >> (8 * i));
    return error;
}

void encodeAlphaBlock(const std::uint32_t px[16], BYTE out[8])
{
    int lo = 255, hi = 0, innerLo = 255, innerHi = 0;
    for (int i = 0; i < 16; ++i) {
        const int a = int(px[i] >> 24);
        lo = std::min(lo, a);
        hi = std::max(hi, a);
        if (a != 0 && a != 255) {
            innerLo = std::min(innerLo, a);
            innerHi = std::max(innerHi, a);
        }
    }
    const int error = encodeAlphaWith(px, hi, lo, out);
    if (error == 0 || (lo != 0 && hi != 255))
        return;
    if (innerLo > innerHi)
        innerLo = innerHi = 0; // only 0 and 255
    BYTE six[8];
    if (encodeAlphaWith(px, innerLo, innerHi, six) < error)
        std::memcpy(out, six, 8);
}

void encodeDxtBlock(D3DFORMAT format, const std::uint32_t px[16], BYTE* out)
{
    if (format == D3DFMT_DXT1) {
        encodeColourBlock(px, true, out);
        return;
    }
    if (format == D3DFMT_DXT3) {
        for (int i = 0; i < 8; ++i) {
            auto nibble = [](std::uint32_t c) { return ((c >> 24) * 15 + 127) / 255; };
            out[i] = BYTE(nibble(px[2 * i]) | (nibble(px[2 * i + 1]) << 4));
        }
    } else {
        encodeAlphaBlock(px, out);
    }
    encodeColourBlock(px, false, out + 8);
}

} // namespace

bool canEncode(D3DFORMAT format)
{
    const FormatInfo info = formatInfo(format);
    return info.known && (!info.compressed || format == D3DFMT_DXT1 || format == D3DFMT_DXT3 || format == D3DFMT_DXT5);
}

bool decodeToArgb(D3DFORMAT format, const BYTE* src, std::ptrdiff_t pitch, UINT width, UINT height, std::uint32_t* out)
{
    const FormatInfo info = formatInfo(format);
    if (!info.known)
        return false;
    switch (format) {
    case D3DFMT_DXT1: decodeDxtImage<D3DFMT_DXT1>(src, pitch, width, height, out); return true;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3: decodeDxtImage<D3DFMT_DXT3>(src, pitch, width, height, out); return true;
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: decodeDxtImage<D3DFMT_DXT5>(src, pitch, width, height, out); return true;
    default: break;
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
    if (!canEncode(format))
        return false;
    if (info.compressed) {
        // Edge blocks repeat the last row and column of the image.
        std::uint32_t block[16];
        for (UINT by = 0; by < (height + 3) / 4; ++by) {
            BYTE* row = dst + std::ptrdiff_t(by) * pitch;
            for (UINT bx = 0; bx < (width + 3) / 4; ++bx) {
                for (UINT y = 0; y < 4; ++y)
                    for (UINT x = 0; x < 4; ++x)
                        block[y * 4 + x] =
                            in[std::size_t(std::min(by * 4 + y, height - 1)) * width + std::min(bx * 4 + x, width - 1)];
                encodeDxtBlock(format, block, row + bx * info.bytes);
            }
        }
        return true;
    }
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
