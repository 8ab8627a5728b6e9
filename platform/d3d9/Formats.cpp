#include "platform/d3d9/Formats.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The 16 texels of a block, row by row, as A8R8G8B8.
struct Block {
    alignas(16) std::uint32_t px[16];
};

struct BlockPalette {
    std::uint16_t c0, c1;
    int rgb[2][3]; // the endpoints as decoded
    bool four;     // four colours (c0 > c1), else three and transparent
};

// Count, sums and ranges of the opaque texels' channels (r, g, b), and the
// sums of each channel times the one with the widest range.
struct ColourStats {
    int count = 0, sum[3] = {}, lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    int main = 0, dot[3] = {};
};

int widest(const ColourStats& s)
{
    const int range[3] = {s.hi[0] - s.lo[0], s.hi[1] - s.lo[1], s.hi[2] - s.lo[2]};
    return range[0] >= range[1] && range[0] >= range[2] ? 0 : range[1] >= range[2] ? 1 : 2;
}

int channel(std::uint32_t c, int ch) { return int((c >> (16 - 8 * ch)) & 0xFF); }

// The texels DXT1 keeps (alpha at least 128), bit i for texel i.
std::uint32_t opaqueTexels(const Block& b)
{
    std::uint32_t mask = 0;
    for (int i = 0; i < 16; ++i)
        mask |= (b.px[i] >> 31) << i;
    return mask;
}

// Any mask of opaque texels.
ColourStats colourStatsOf(const Block& b, std::uint32_t opaque)
{
    ColourStats s;
    for (int i = 0; i < 16; ++i) {
        if (!(opaque >> i & 1))
            continue;
        ++s.count;
        for (int c = 0; c < 3; ++c) {
            const int v = channel(b.px[i], c);
            s.sum[c] += v;
            s.lo[c] = std::min(s.lo[c], v);
            s.hi[c] = std::max(s.hi[c], v);
        }
    }
    s.main = widest(s);
    for (int i = 0; i < 16; ++i) {
        if (!(opaque >> i & 1))
            continue;
        const int m = channel(b.px[i], s.main);
        for (int c = 0; c < 3; ++c)
            s.dot[c] += m * channel(b.px[i], c);
    }
    return s;
}

// Each channel's least and greatest value over a block, as A8R8G8B8.
struct ByteRanges {
    std::uint32_t lo, hi;
};

// Bit i of x at bit 2i.
std::uint32_t spread16(std::uint32_t x)
{
    x = (x | (x << 8)) & 0x00FF00FFu;
    x = (x | (x << 4)) & 0x0F0F0F0Fu;
    x = (x | (x << 2)) & 0x33333333u;
    return (x | (x << 1)) & 0x55555555u;
}

// Where each texel lies along the line between the endpoints, as three
// masks of the texels past each threshold (bit i for texel i). The places
// are compared in sixths of the line (four colours) or eighths (three):
// scale * (dot - origin) >= cut, that is dot >= origin + ceil(cut / scale).
struct Thresholds {
    int d[3];
    int at[3];
};

Thresholds thresholds(const BlockPalette& p)
{
    Thresholds t;
    for (int c = 0; c < 3; ++c)
        t.d[c] = p.rgb[1][c] - p.rgb[0][c];
    const int length2 = t.d[0] * t.d[0] + t.d[1] * t.d[1] + t.d[2] * t.d[2];
    const int cut[3] = {p.four ? length2 : 2 * length2, p.four ? 3 * length2 : 6 * length2, p.four ? 5 * length2 : 1 << 30};
    const int origin = p.rgb[0][0] * t.d[0] + p.rgb[0][1] * t.d[1] + p.rgb[0][2] * t.d[2];
    for (int k = 0; k < 3; ++k)
        t.at[k] = origin + (p.four ? (cut[k] + 5) / 6 : (cut[k] + 7) / 8);
    return t;
}

// Indices from the threshold masks. Four colours run 0, 2, 3, 1 along the
// line; three colours run 0, 2, 1 (their last threshold is never passed).
// DXT1's transparent texels take index 3.
std::uint32_t indexBits(std::uint32_t past0, std::uint32_t past1, std::uint32_t past2, bool four, std::uint32_t opaque)
{
    const std::uint32_t high = past0 & ~(four ? past2 : past1), low = past1;
    return spread16(low) | (spread16(high) << 1) | (spread16(~opaque & 0xFFFF) * 3);
}

// With SSE2 (always there on x86-64) the block's statistics, colour
// indices and alpha indices are found in vectors; the plain loops after
// #else give exactly the same results.
#if defined(__SSE2__)

// The block's rows as vectors of four texels.
struct BlockRows {
    __m128i v[4];
};

BlockRows rowsOf(const Block& b)
{
    BlockRows r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(b.px + 4 * i));
    return r;
}

// Per texel r * d0 + g * d1 + b * d2, four texels; d holds (d2, d1, d0, 0)
// twice as 16-bit lanes.
__m128i dot4(__m128i texels, __m128i d)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128 first = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpacklo_epi8(texels, zero), d));
    const __m128 second = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpackhi_epi8(texels, zero), d));
    return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0))),
        _mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1))));
}

// The texels whose dot is at least at.
std::uint32_t pastMask(const __m128i dots[4], int at)
{
    const __m128i limit = _mm_set1_epi32(at - 1);
    std::uint32_t mask = 0;
    for (int i = 0; i < 4; ++i)
        mask |= std::uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(dots[i], limit)))) << (4 * i);
    return mask;
}

std::uint32_t assignIndices(const Block& b, const BlockPalette& p, std::uint32_t opaque)
{
    const Thresholds t = thresholds(p);
    const BlockRows rows = rowsOf(b);
    const __m128i d = _mm_setr_epi16(short(t.d[2]), short(t.d[1]), short(t.d[0]), 0, short(t.d[2]), short(t.d[1]),
        short(t.d[0]), 0);
    __m128i dots[4];
    for (int i = 0; i < 4; ++i)
        dots[i] = dot4(rows.v[i], d);
    return indexBits(pastMask(dots, t.at[0]), pastMask(dots, t.at[1]), pastMask(dots, t.at[2]), p.four, opaque);
}

// Sums of each channel times channel Lane (16-bit lanes b, g, r, a).
template <int Lane>
void dotsWith(const BlockRows& rows, int dot[3])
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i evenLanes = _mm_set1_epi32(0x0000FFFF), oddLanes = _mm_set1_epi32(int(0xFFFF0000u));
    __m128i br = zero, ga = zero;
    for (const __m128i& v : rows.v) {
        for (const __m128i w : {_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero)}) {
            const __m128i m = _mm_shufflehi_epi16(_mm_shufflelo_epi16(w, _MM_SHUFFLE(Lane, Lane, Lane, Lane)),
                _MM_SHUFFLE(Lane, Lane, Lane, Lane));
            br = _mm_add_epi32(br, _mm_madd_epi16(w, _mm_and_si128(m, evenLanes)));
            ga = _mm_add_epi32(ga, _mm_madd_epi16(w, _mm_and_si128(m, oddLanes)));
        }
    }
    br = _mm_add_epi32(br, _mm_unpackhi_epi64(br, br));
    ga = _mm_add_epi32(ga, _mm_unpackhi_epi64(ga, ga));
    dot[2] = _mm_cvtsi128_si32(br);
    dot[0] = _mm_cvtsi128_si32(_mm_srli_si128(br, 4));
    dot[1] = _mm_cvtsi128_si32(ga);
}

// Each byte's least and greatest value over the block's texels.
ByteRanges byteRanges(const Block& b)
{
    const BlockRows rows = rowsOf(b);
    __m128i lo = _mm_min_epu8(_mm_min_epu8(rows.v[0], rows.v[1]), _mm_min_epu8(rows.v[2], rows.v[3]));
    __m128i hi = _mm_max_epu8(_mm_max_epu8(rows.v[0], rows.v[1]), _mm_max_epu8(rows.v[2], rows.v[3]));
    lo = _mm_min_epu8(lo, _mm_srli_si128(lo, 8));
    lo = _mm_min_epu8(lo, _mm_srli_si128(lo, 4));
    hi = _mm_max_epu8(hi, _mm_srli_si128(hi, 8));
    hi = _mm_max_epu8(hi, _mm_srli_si128(hi, 4));
    return {std::uint32_t(_mm_cvtsi128_si32(lo)), std::uint32_t(_mm_cvtsi128_si32(hi))};
}

// All 16 texels opaque.
ColourStats colourStats(const Block& b, const ByteRanges& ranges)
{
    const BlockRows rows = rowsOf(b);
    const __m128i zero = _mm_setzero_si128();
    __m128i sum = zero;
    for (const __m128i& v : rows.v)
        sum = _mm_add_epi16(sum, _mm_add_epi16(_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero)));
    sum = _mm_add_epi16(sum, _mm_unpackhi_epi64(sum, sum));
    ColourStats s;
    s.count = 16;
    for (int c = 0; c < 3; ++c) {
        s.lo[c] = channel(ranges.lo, c);
        s.hi[c] = channel(ranges.hi, c);
    }
    s.sum[0] = _mm_extract_epi16(sum, 2);
    s.sum[1] = _mm_extract_epi16(sum, 1);
    s.sum[2] = _mm_extract_epi16(sum, 0);
    s.main = widest(s);
    switch (s.main) {
    case 0: dotsWith<2>(rows, s.dot); break;
    case 1: dotsWith<1>(rows, s.dot); break;
    default: dotsWith<0>(rows, s.dot); break;
    }
    return s;
}

// The packed 3-bit indices of an alpha block, and each one in index: a
// texel's place from low onwards (perPlace places per unit of alpha),
// rounded and clamped, gives its index in the mode; in the six-value mode
// 0 and 255 take their own. Places run from a1 (eight) or a0 (six).
std::uint64_t alphaIndexBits(const Block& b, int low, float perPlace, bool eight, std::int16_t index[16])
{
    const BlockRows rows = rowsOf(b);
    const __m128i lowest = _mm_set1_epi32(low);
    const __m128 scale = _mm_set1_ps(perPlace), half = _mm_set1_ps(0.5f);
    __m128i alpha[4], rounded[4];
    for (int i = 0; i < 4; ++i) {
        alpha[i] = _mm_srli_epi32(rows.v[i], 24);
        const __m128 from = _mm_cvtepi32_ps(_mm_sub_epi32(alpha[i], lowest));
        rounded[i] = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(from, scale), half));
    }
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    __m128i pairs[2];
    for (int i = 0; i < 2; ++i) {
        const __m128i place = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(rounded[2 * i], rounded[2 * i + 1]), zero),
            _mm_set1_epi16(eight ? 7 : 5));
        __m128i idx;
        if (eight) {
            // Places 0..7 are indices 1, 7, 6, 5, 4, 3, 2, 0.
            const __m128i v = _mm_sub_epi16(_mm_set1_epi16(8), place);
            idx = _mm_add_epi16(_mm_add_epi16(v, _mm_cmpeq_epi16(v, one)),
                _mm_and_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16(8)), _mm_set1_epi16(-7)));
        } else {
            // Places 0..5 are indices 0, 2, 3, 4, 5, 1; 0 and 255 are 6 and 7.
            idx = _mm_add_epi16(_mm_add_epi16(place, one), _mm_cmpeq_epi16(place, zero));
            idx = _mm_add_epi16(idx, _mm_and_si128(_mm_cmpeq_epi16(place, _mm_set1_epi16(5)), _mm_set1_epi16(-5)));
            const __m128i a = _mm_packs_epi32(alpha[2 * i], alpha[2 * i + 1]);
            const __m128i none = _mm_cmpeq_epi16(a, zero), full = _mm_cmpeq_epi16(a, _mm_set1_epi16(255));
            idx = _mm_or_si128(_mm_andnot_si128(_mm_or_si128(none, full), idx),
                _mm_or_si128(_mm_and_si128(none, _mm_set1_epi16(6)), _mm_and_si128(full, _mm_set1_epi16(7))));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(index + 8 * i), idx);
        pairs[i] = _mm_madd_epi16(idx, _mm_set1_epi32(0x00080001)); // i0 + 8 * i1
    }
    // Pairs of pairs: 12 bits for each four texels.
    alignas(16) std::uint32_t quads[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(quads),
        _mm_madd_epi16(_mm_packs_epi32(pairs[0], pairs[1]), _mm_set1_epi32(0x00400001)));
    return std::uint64_t(quads[0]) | (std::uint64_t(quads[1]) << 12) | (std::uint64_t(quads[2]) << 24) |
           (std::uint64_t(quads[3]) << 36);
}

#else

ByteRanges byteRanges(const Block& b)
{
    ByteRanges r{0xFFFFFFFFu, 0};
    for (int shift = 0; shift < 32; shift += 8) {
        std::uint32_t lo = 255, hi = 0;
        for (std::uint32_t c : b.px) {
            lo = std::min(lo, (c >> shift) & 0xFF);
            hi = std::max(hi, (c >> shift) & 0xFF);
        }
        r.lo = (r.lo & ~(0xFFu << shift)) | (lo << shift);
        r.hi |= hi << shift;
    }
    return r;
}

ColourStats colourStats(const Block& b, const ByteRanges&) { return colourStatsOf(b, 0xFFFF); }

std::uint32_t assignIndices(const Block& b, const BlockPalette& p, std::uint32_t opaque)
{
    const Thresholds t = thresholds(p);
    std::uint32_t past[3] = {};
    for (int i = 0; i < 16; ++i) {
        const int dot = channel(b.px[i], 0) * t.d[0] + channel(b.px[i], 1) * t.d[1] + channel(b.px[i], 2) * t.d[2];
        for (int k = 0; k < 3; ++k)
            past[k] |= std::uint32_t(dot >= t.at[k]) << i;
    }
    return indexBits(past[0], past[1], past[2], p.four, opaque);
}

std::uint64_t alphaIndexBits(const Block& b, int low, float perPlace, bool eight, std::int16_t index[16])
{
    static const std::int16_t eightIndex[8] = {1, 7, 6, 5, 4, 3, 2, 0}, sixIndex[6] = {0, 2, 3, 4, 5, 1};
    std::uint64_t bits = 0;
    for (int i = 0; i < 16; ++i) {
        const int a = int(b.px[i] >> 24);
        const int place = std::clamp(int(float(a - low) * perPlace + 0.5f), 0, eight ? 7 : 5);
        index[i] = eight ? eightIndex[place] : a == 0 ? 6 : a == 255 ? 7 : sixIndex[place];
        bits |= std::uint64_t(index[i]) << (3 * i);
    }
    return bits;
}

#endif

std::uint16_t to565(const float c[3])
{
    auto q = [](float v, int max) { return std::uint32_t(std::clamp(int(v * float(max) / 255.0f + 0.5f), 0, max)); };
    return std::uint16_t((q(c[0], 31) << 11) | (q(c[1], 63) << 5) | q(c[2], 31));
}

// The endpoints the decoder derives from a and b, ordered for the mode.
BlockPalette makePalette(std::uint16_t a, std::uint16_t b, bool fourColour)
{
    BlockPalette p;
    if (fourColour ? a < b : a > b)
        std::swap(a, b);
    p.c0 = a;
    p.c1 = b;
    p.four = a > b;
    const std::uint32_t e[2] = {a, b};
    for (int i = 0; i < 2; ++i) {
        p.rgb[i][0] = int(expand5(e[i] >> 11));
        p.rgb[i][1] = int(expand6((e[i] >> 5) & 63));
        p.rgb[i][2] = int(expand5(e[i] & 31));
    }
    return p;
}

void encodeColourBlock(const Block& block, const ByteRanges& ranges, bool dxt1, BYTE out[8])
{
    const std::uint32_t opaque = dxt1 ? opaqueTexels(block) : 0xFFFF;
    const ColourStats s = opaque == 0xFFFF ? colourStats(block, ranges) : colourStatsOf(block, opaque);
    std::uint16_t a = 0, b = 0;
    float high[3] = {}, low[3] = {}, insetHigh[3], insetLow[3];
    if (s.count > 0) {
        // The box's diagonal that follows the block: the widest channel
        // runs low to high, the others with or against it as their
        // covariance with it says (its sign: count * dot - sum * sum).
        for (int c = 0; c < 3; ++c) {
            const bool along = s.count * s.dot[c] - s.sum[s.main] * s.sum[c] >= 0;
            high[c] = float(along ? s.hi[c] : s.lo[c]);
            low[c] = float(along ? s.lo[c] : s.hi[c]);
            // Inset by a sixteenth of the range: the ends sit inside the texels.
            const float inset = (high[c] - low[c]) / 16.0f;
            insetHigh[c] = high[c] - inset;
            insetLow[c] = low[c] + inset;
        }
        a = to565(insetHigh);
        b = to565(insetLow);
    }
    BlockPalette palette = makePalette(a, b, opaque == 0xFFFF);
    std::uint32_t bits = assignIndices(block, palette, opaque);
    // Every texel at one end or the other: the ends themselves, exactly.
    if (s.count > 0 && palette.four && (bits & 0xAAAAAAAAu) == 0) {
        palette = makePalette(to565(high), to565(low), true);
        bits = assignIndices(block, palette, opaque);
    }
    out[0] = BYTE(palette.c0);
    out[1] = BYTE(palette.c0 >> 8);
    out[2] = BYTE(palette.c1);
    out[3] = BYTE(palette.c1 >> 8);
    for (int i = 0; i < 4; ++i)
        out[4 + i] = BYTE(bits >> (8 * i));
}

// The values of an alpha block with endpoints a0, a1: eight when a0 > a1,
// else six and exact 0 and 255.
void alphaValues(int a0, int a1, int values[8])
{
    values[0] = a0;
    values[1] = a1;
    if (a0 > a1) {
        for (int i = 1; i < 7; ++i)
            values[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (int i = 1; i < 5; ++i)
            values[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        values[6] = 0;
        values[7] = 255;
    }
}

// Alpha block with endpoints a0, a1. Each texel takes the value nearest its
// place between the endpoints; returns the squared error when asked for it
// (else 0).
int encodeAlphaWith(const Block& block, int a0, int a1, bool withError, BYTE out[8])
{
    out[0] = BYTE(a0);
    out[1] = BYTE(a1);
    const bool eight = a0 > a1;
    const int low = eight ? a1 : a0, range = eight ? a0 - a1 : a1 - a0, steps = eight ? 7 : 5;
    const float perPlace = range ? float(steps) / float(range) : 0.0f;
    alignas(16) std::int16_t index[16];
    const std::uint64_t bits = alphaIndexBits(block, low, perPlace, eight, index);
    for (int i = 0; i < 6; ++i)
        out[2 + i] = BYTE(bits >> (8 * i));
    if (!withError)
        return 0;
    int values[8];
    alphaValues(a0, a1, values);
    int error = 0;
    for (int i = 0; i < 16; ++i) {
        const int e = int(block.px[i] >> 24) - values[index[i]];
        error += e * e;
    }
    return error;
}

void encodeAlphaBlock(const Block& block, const ByteRanges& ranges, BYTE out[8])
{
    const int lo = int(ranges.lo >> 24), hi = int(ranges.hi >> 24);
    // The six-value mode is tried too when the block holds 0 or 255.
    const bool tryBoth = lo == 0 || hi == 255;
    const int error = encodeAlphaWith(block, hi, lo, tryBoth, out);
    if (!tryBoth || error == 0)
        return;
    int innerLo = 255, innerHi = 0;
    for (int i = 0; i < 16; ++i) {
        const int a = int(block.px[i] >> 24);
        if (a != 0 && a != 255) {
            innerLo = std::min(innerLo, a);
            innerHi = std::max(innerHi, a);
        }
    }
    if (innerLo > innerHi)
        innerLo = innerHi = 0; // only 0 and 255
    BYTE six[8];
    if (encodeAlphaWith(block, innerLo, innerHi, true, six) < error)
        std::memcpy(out, six, 8);
}

template <D3DFORMAT Format>
void encodeDxtBlock(const Block& block, BYTE* out)
{
    const ByteRanges ranges = byteRanges(block);
    if constexpr (Format == D3DFMT_DXT1) {
        encodeColourBlock(block, ranges, true, out);
    } else {
        if constexpr (Format == D3DFMT_DXT3) {
            for (int i = 0; i < 8; ++i) {
                auto nibble = [](std::uint32_t c) { return ((c >> 24) * 15 + 127) / 255; };
                out[i] = BYTE(nibble(block.px[2 * i]) | (nibble(block.px[2 * i + 1]) << 4));
            }
        } else {
            encodeAlphaBlock(block, ranges, out);
        }
        encodeColourBlock(block, ranges, false, out + 8);
    }
}

// Encodes block rows; edge blocks repeat the last row and column of the image.
template <D3DFORMAT Format>
void encodeDxtImage(const std::uint32_t* in, UINT width, UINT height, BYTE* dst, std::ptrdiff_t pitch)
{
    constexpr UINT kBlockBytes = Format == D3DFMT_DXT1 ? 8 : 16;
    Block block;
    for (UINT y = 0; y < height; y += 4) {
        BYTE* out = dst + std::ptrdiff_t(y / 4) * pitch;
        UINT x = 0;
        if (y + 4 <= height) {
            for (; x + 4 <= width; x += 4, out += kBlockBytes) {
                for (UINT row = 0; row < 4; ++row)
                    std::memcpy(block.px + 4 * row, in + std::size_t(y + row) * width + x, 16);
                encodeDxtBlock<Format>(block, out);
            }
        }
        for (; x < width; x += 4, out += kBlockBytes) {
            for (UINT row = 0; row < 4; ++row)
                for (UINT column = 0; column < 4; ++column)
                    block.px[row * 4 + column] =
                        in[std::size_t(std::min(y + row, height - 1)) * width + std::min(x + column, width - 1)];
            encodeDxtBlock<Format>(block, out);
        }
    }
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
        if (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) {
            std::memcpy(dst, row, std::size_t(width) * 4);
            if (format == D3DFMT_X8R8G8B8)
                for (UINT x = 0; x < width; ++x)
                    dst[x] |= 0xFF000000u;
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
    switch (format) {
    case D3DFMT_DXT1: encodeDxtImage<D3DFMT_DXT1>(in, width, height, dst, pitch); return true;
    case D3DFMT_DXT3: encodeDxtImage<D3DFMT_DXT3>(in, width, height, dst, pitch); return true;
    case D3DFMT_DXT5: encodeDxtImage<D3DFMT_DXT5>(in, width, height, dst, pitch); return true;
    default: break;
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

bool copyPixels(D3DFORMAT format, const BYTE* src, std::ptrdiff_t srcPitch, UINT width, UINT height, BYTE* dst,
    std::ptrdiff_t dstPitch)
{
    const FormatInfo info = formatInfo(format);
    if (!info.known || info.compressed)
        return false;
    const std::size_t rowBytes = std::size_t(width) * info.bytes;
    for (UINT y = 0; y < height; ++y) {
        BYTE* row = dst + std::ptrdiff_t(y) * dstPitch;
        std::memcpy(row, src + std::ptrdiff_t(y) * srcPitch, rowBytes);
        switch (format) {
        case D3DFMT_X8R8G8B8:
        case D3DFMT_X8B8G8R8:
            for (std::size_t i = 3; i < rowBytes; i += 4)
                row[i] = 0xFF;
            break;
        case D3DFMT_X1R5G5B5:
            for (std::size_t i = 1; i < rowBytes; i += 2)
                row[i] |= 0x80;
            break;
        case D3DFMT_X4R4G4B4:
            for (std::size_t i = 1; i < rowBytes; i += 2)
                row[i] |= 0xF0;
            break;
        default: break;
        }
    }
    return true;
}

} // namespace Brak::d3d9
