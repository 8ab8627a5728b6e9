// Small image files built in memory for the loader and texture tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

inline void put16(std::string& s, std::uint32_t v)
{
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
inline void put32(std::string& s, std::uint32_t v)
{
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// An uncompressed 32-bit TGA, top row first; pixels are 0xAARRGGBB.
inline std::string makeTga(unsigned w, unsigned h, const std::vector<std::uint32_t>& pixels)
{
    std::string s;
    s += char(0);
    s += char(0);
    s += char(2);
    s.append(5, '\0');
    put16(s, 0);
    put16(s, 0);
    put16(s, w);
    put16(s, h);
    s += char(32);
    s += char(0x28); // top-left origin, 8 alpha bits
    for (std::uint32_t p : pixels)
        put32(s, p);
    return s;
}

// A DDS header for a 2D image with the given pixel format part.
inline std::string ddsHeader(unsigned w, unsigned h, unsigned mips, std::uint32_t pfFlags, std::uint32_t fourcc,
    std::uint32_t bits = 0, std::uint32_t r = 0, std::uint32_t g = 0, std::uint32_t b = 0, std::uint32_t a = 0)
{
    std::string s = "DDS ";
    put32(s, 124);
    put32(s, 0x1 | 0x2 | 0x4 | 0x1000 | (mips > 1 ? 0x20000 : 0));
    put32(s, h);
    put32(s, w);
    put32(s, 0);
    put32(s, 0);
    put32(s, mips);
    for (int i = 0; i < 11; ++i)
        put32(s, 0);
    put32(s, 32);
    put32(s, pfFlags);
    put32(s, fourcc);
    put32(s, bits);
    put32(s, r);
    put32(s, g);
    put32(s, b);
    put32(s, a);
    put32(s, 0x1000);
    put32(s, 0);
    put32(s, 0);
    put32(s, 0);
    put32(s, 0);
    return s;
}

// An 8x8 DXT1 image of four solid 4x4 blocks (565 colours, row-major).
inline std::string makeDxt1(const std::uint16_t colours[4])
{
    std::string s = ddsHeader(8, 8, 1, 0x4, 0x31545844);
    for (int i = 0; i < 4; ++i) {
        put16(s, colours[i]);
        put16(s, 0);
        put32(s, 0); // every texel uses colour 0
    }
    return s;
}

} // namespace testsupport
