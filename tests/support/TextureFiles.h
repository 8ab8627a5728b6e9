// Tiny whole image files built in memory for the texture tests: TGA and BMP
// of 8, 24 or 32 bits, and DDS files (2D with or without mips, DXT1, cube,
// volume). Pixels come from a function of (x, y, slice, level), 0xAARRGGBB,
// so every level and face can be told apart. Cut any of them short with
// truncated().
#pragma once

#include "support/ImageHeaders.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

namespace testsupport::texturefiles {

using imageheaders::le16;
using imageheaders::le32;

// Colour of a texel: x, y; slice (depth slice or cube face); level.
using Texels = std::function<std::uint32_t(unsigned x, unsigned y, unsigned slice, unsigned level)>;

inline std::uint32_t luminance(std::uint32_t c)
{
    return (((c >> 16) & 0xFF) * 77 + ((c >> 8) & 0xFF) * 150 + (c & 0xFF) * 29) >> 8;
}

// An uncompressed TGA, top row first: 8 (grey), 24 or 32 bits.
inline std::string tga(unsigned w, unsigned h, unsigned bits, const Texels& texel)
{
    std::string s;
    s += char(0);
    s += char(0);
    s += char(bits == 8 ? 3 : 2);
    s.append(5, '\0');
    le16(s, 0);
    le16(s, 0);
    le16(s, w);
    le16(s, h);
    s += char(bits);
    s += char(0x20 | (bits == 32 ? 8 : 0)); // top-left origin, alpha bits
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
            const std::uint32_t c = texel(x, y, 0, 0);
            if (bits == 8) {
                s += char(luminance(c));
                continue;
            }
            s += char(c & 0xFF);
            s += char((c >> 8) & 0xFF);
            s += char((c >> 16) & 0xFF);
            if (bits == 32)
                s += char(c >> 24);
        }
    }
    return s;
}

// An uncompressed BMP (bottom row stored first, rows padded to 4 bytes):
// 24 or 32 bits (the fourth byte alpha).
inline std::string bmp(unsigned w, unsigned h, unsigned bits, const Texels& texel)
{
    const unsigned rowBytes = (w * (bits / 8) + 3) & ~3u;
    const unsigned headerBytes = 14 + 40;
    std::string s = "BM";
    le32(s, headerBytes + rowBytes * h);
    le32(s, 0);
    le32(s, headerBytes);
    le32(s, headerBytes - 14);
    le32(s, w);
    le32(s, h);
    le16(s, 1);
    le16(s, bits);
    le32(s, 0); // uncompressed: 32 bits are B, G, R, A
    le32(s, rowBytes * h);
    le32(s, 2835);
    le32(s, 2835);
    le32(s, 0);
    le32(s, 0);
    for (unsigned row = 0; row < h; ++row) {
        const unsigned y = h - 1 - row;
        std::string line;
        for (unsigned x = 0; x < w; ++x) {
            const std::uint32_t c = texel(x, y, 0, 0);
            line += char(c & 0xFF);
            line += char((c >> 8) & 0xFF);
            line += char((c >> 16) & 0xFF);
            if (bits == 32)
                line += char(c >> 24);
        }
        line.resize(rowBytes, '\0');
        s += line;
    }
    return s;
}

enum class DdsFormat { A8R8G8B8, X8R8G8B8, R8G8B8, L8, DXT1 };

struct DdsShape {
    unsigned width = 4, height = 4;
    unsigned depth = 1; // above 1 (or volume set): a volume
    unsigned mips = 1;
    DdsFormat format = DdsFormat::A8R8G8B8;
    bool cube = false;
    bool volume = false;
};

// The 128-byte header (with its magic) of a DDS of that shape.
inline std::string ddsHeader(const DdsShape& shape)
{
    const bool volume = shape.volume || shape.depth > 1;
    std::string s = "DDS ";
    le32(s, 124);
    le32(s, 0x1 | 0x2 | 0x4 | 0x1000 | (shape.mips > 1 ? 0x20000 : 0) | (volume ? 0x800000 : 0));
    le32(s, shape.height);
    le32(s, shape.width);
    le32(s, 0); // pitch or linear size (not needed)
    le32(s, volume ? shape.depth : 0);
    le32(s, shape.mips);
    for (int i = 0; i < 11; ++i)
        le32(s, 0);
    // Pixel format: size, flags, FourCC, bits, masks r g b a.
    le32(s, 32);
    const std::uint32_t rgb = 0x40, alpha = 0x1, fourCc = 0x4, lum = 0x20000;
    switch (shape.format) {
    case DdsFormat::A8R8G8B8:
        for (std::uint32_t v : {rgb | alpha, 0u, 32u, 0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u})
            le32(s, v);
        break;
    case DdsFormat::X8R8G8B8:
        for (std::uint32_t v : {rgb, 0u, 32u, 0xFF0000u, 0xFF00u, 0xFFu, 0u})
            le32(s, v);
        break;
    case DdsFormat::R8G8B8:
        for (std::uint32_t v : {rgb, 0u, 24u, 0xFF0000u, 0xFF00u, 0xFFu, 0u})
            le32(s, v);
        break;
    case DdsFormat::L8:
        for (std::uint32_t v : {lum, 0u, 8u, 0xFFu, 0u, 0u, 0u})
            le32(s, v);
        break;
    case DdsFormat::DXT1:
        for (std::uint32_t v : {fourCc, 0x31545844u, 0u, 0u, 0u, 0u, 0u})
            le32(s, v);
        break;
    }
    const bool complex = shape.mips > 1 || shape.cube || volume;
    le32(s, 0x1000 | (complex ? 0x8 : 0) | (shape.mips > 1 ? 0x400000 : 0));
    le32(s, shape.cube ? 0x200 | 0xFC00 : volume ? 0x200000 : 0);
    le32(s, 0);
    le32(s, 0);
    le32(s, 0);
    return s;
}

inline std::uint16_t to565(std::uint32_t c)
{
    const std::uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    return std::uint16_t((((r * 31 + 127) / 255) << 11) | (((g * 63 + 127) / 255) << 5) | ((b * 31 + 127) / 255));
}

// One image (a level of a face, or every slice of a volume level).
inline void ddsImage(std::string& s, const DdsShape& shape, unsigned w, unsigned h, unsigned slices, unsigned face,
    unsigned level, const Texels& texel)
{
    for (unsigned z = 0; z < slices; ++z) {
        const unsigned slice = shape.cube ? face : z;
        if (shape.format == DdsFormat::DXT1) {
            // Solid blocks: each the 5:6:5 colour of its top-left texel.
            for (unsigned by = 0; by < (h + 3) / 4; ++by) {
                for (unsigned bx = 0; bx < (w + 3) / 4; ++bx) {
                    le16(s, to565(texel(bx * 4, by * 4, slice, level)));
                    le16(s, 0);
                    le32(s, 0);
                }
            }
            continue;
        }
        for (unsigned y = 0; y < h; ++y) {
            for (unsigned x = 0; x < w; ++x) {
                const std::uint32_t c = texel(x, y, slice, level);
                switch (shape.format) {
                case DdsFormat::A8R8G8B8:
                case DdsFormat::X8R8G8B8: le32(s, c); break;
                case DdsFormat::R8G8B8:
                    s += char(c & 0xFF);
                    s += char((c >> 8) & 0xFF);
                    s += char((c >> 16) & 0xFF);
                    break;
                case DdsFormat::L8: s += char(luminance(c)); break;
                case DdsFormat::DXT1: break;
                }
            }
        }
    }
}

// A whole DDS: faces one after another (each with its levels), or for a
// volume every level with all of its slices.
inline std::string dds(const DdsShape& shape, const Texels& texel)
{
    std::string s = ddsHeader(shape);
    const bool volume = shape.volume || shape.depth > 1;
    for (unsigned face = 0; face < (shape.cube ? 6u : 1u); ++face) {
        for (unsigned level = 0; level < shape.mips; ++level) {
            const unsigned w = std::max(1u, shape.width >> level), h = std::max(1u, shape.height >> level);
            const unsigned d = volume ? std::max(1u, shape.depth >> level) : 1;
            ddsImage(s, shape, w, h, d, face, level, texel);
        }
    }
    return s;
}

// The file without its last `drop` bytes.
inline std::string truncated(const std::string& file, std::size_t drop)
{
    return file.substr(0, file.size() - std::min(drop, file.size()));
}

// Texels that are one colour.
inline Texels solid(std::uint32_t colour)
{
    return [colour](unsigned, unsigned, unsigned, unsigned) { return colour; };
}

} // namespace testsupport::texturefiles
