// Image files that are mostly header: what a picture bomb declares before
// its (absent or run-length) data.
#pragma once

#include "support/ByteWriters.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

namespace imageheaders {
using testsupport::be32;
using testsupport::le16;
using testsupport::le32;
} // namespace imageheaders

// A PNG signature and IHDR (8-bit RGBA), then an IDAT chunk of dataBytes
// zeros when asked: the data a picture of that size needs at least.
inline std::string pngHeader(std::uint32_t w, std::uint32_t h, std::uint32_t dataBytes = 0)
{
    using namespace imageheaders;
    std::string s("\x89PNG\r\n\x1a\n", 8);
    be32(s, 13);
    s += "IHDR";
    be32(s, w);
    be32(s, h);
    s += std::string("\x08\x06\x00\x00\x00", 5);
    be32(s, 0); // checksum (not checked)
    if (dataBytes) {
        be32(s, dataBytes);
        s += "IDAT";
        s.append(dataBytes, '\0');
        be32(s, 0);
    }
    return s;
}

// A BMP header (24 bits a pixel, no compression unless said), no data.
inline std::string bmpHeader(std::uint32_t w, std::uint32_t h, std::uint16_t bits = 24, std::uint32_t compression = 0)
{
    using namespace imageheaders;
    std::string s = "BM";
    le32(s, 54);
    le32(s, 0);
    le32(s, 54);
    le32(s, 40);
    le32(s, w);
    le32(s, h);
    le16(s, 1);
    le16(s, bits);
    le32(s, compression);
    for (int i = 0; i < 5; ++i)
        le32(s, 0);
    return s;
}

// A JPEG start and baseline frame header (three components), then
// dataBytes zeros.
inline std::string jpegHeader(std::uint32_t w, std::uint32_t h, std::size_t dataBytes = 0)
{
    std::string s("\xFF\xD8\xFF\xC0\x00\x11\x08", 7);
    s += char(h >> 8);
    s += char(h & 0xFF);
    s += char(w >> 8);
    s += char(w & 0xFF);
    s += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
    s.append(dataBytes, '\0');
    return s;
}

// A run-length TGA, 32 bits, top row first: each row one colour (0xAARRGGBB)
// in runs of 128 pixels; no data without rowColour.
inline std::string rleTga(std::uint32_t w, std::uint32_t h, std::uint32_t (*rowColour)(std::uint32_t))
{
    using namespace imageheaders;
    std::string s;
    s += char(0);
    s += char(0);
    s += char(10);
    s.append(5, '\0');
    le16(s, 0);
    le16(s, 0);
    le16(s, w);
    le16(s, h);
    s += char(32);
    s += char(0x28);
    for (std::uint32_t y = 0; y < h && rowColour; ++y) {
        for (std::uint32_t x = 0; x < w; x += 128) {
            const std::uint32_t run = std::min<std::uint32_t>(128, w - x);
            s += char(0x80 | (run - 1));
            le32(s, rowColour(y));
        }
    }
    return s;
}

} // namespace testsupport
