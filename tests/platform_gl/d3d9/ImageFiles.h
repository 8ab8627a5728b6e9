// Small image files built in memory for the loader and texture tests.
#pragma once

#include "support/ByteWriters.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// An uncompressed 32-bit TGA, top row first; pixels are 0xAARRGGBB.
inline std::string makeTga(unsigned w, unsigned h, const std::vector<std::uint32_t>& pixels)
{
    std::string s;
    s += char(0);
    s += char(0);
    s += char(2);
    s.append(5, '\0');
    le16(s, 0);
    le16(s, 0);
    le16(s, w);
    le16(s, h);
    s += char(32);
    s += char(0x28); // top-left origin, 8 alpha bits
    for (std::uint32_t p : pixels)
        le32(s, p);
    return s;
}

// A DDS header for a 2D image with the given pixel format part.
inline std::string ddsHeader(unsigned w, unsigned h, unsigned mips, std::uint32_t pfFlags, std::uint32_t fourcc,
    std::uint32_t bits = 0, std::uint32_t r = 0, std::uint32_t g = 0, std::uint32_t b = 0, std::uint32_t a = 0)
{
    std::string s = "DDS ";
    le32(s, 124);
    le32(s, 0x1 | 0x2 | 0x4 | 0x1000 | (mips > 1 ? 0x20000 : 0));
    le32(s, h);
    le32(s, w);
    le32(s, 0);
    le32(s, 0);
    le32(s, mips);
    for (int i = 0; i < 11; ++i)
        le32(s, 0);
    le32(s, 32);
    le32(s, pfFlags);
    le32(s, fourcc);
    le32(s, bits);
    le32(s, r);
    le32(s, g);
    le32(s, b);
    le32(s, a);
    le32(s, 0x1000);
    le32(s, 0);
    le32(s, 0);
    le32(s, 0);
    le32(s, 0);
    return s;
}

// An 8x8 DXT1 image of four solid 4x4 blocks (565 colours, row-major).
inline std::string makeDxt1(const std::uint16_t colours[4])
{
    std::string s = ddsHeader(8, 8, 1, 0x4, 0x31545844);
    for (int i = 0; i < 4; ++i) {
        le16(s, colours[i]);
        le16(s, 0);
        le32(s, 0); // every texel uses colour 0
    }
    return s;
}

} // namespace testsupport
