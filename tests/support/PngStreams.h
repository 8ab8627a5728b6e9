// PNG files built around a given data stream: a header of any kind, then
// the stream's bytes deflated into IDAT chunks (checksums left 0, as the
// reader does not check them).
#pragma once

#include "support/ByteWriters.h"

#include <zlib.h>

#include <cstdint>
#include <string>

namespace testsupport {

struct PngKind {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    unsigned depth = 8;
    unsigned colourType = 6; // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    bool interlaced = false;
};

// raw deflated at the highest level, in IDAT chunks of at most chunkBytes.
inline std::string pngOfStream(const PngKind& kind, const std::string& raw, std::size_t chunkBytes = 1 << 20)
{
    std::string s("\x89PNG\r\n\x1a\n", 8);
    be32(s, 13);
    s += "IHDR";
    be32(s, kind.width);
    be32(s, kind.height);
    s += char(kind.depth);
    s += char(kind.colourType);
    s += std::string("\0\0", 2);
    s += char(kind.interlaced ? 1 : 0);
    be32(s, 0);
    if (kind.colourType == 3) {
        be32(s, 6);
        s += "PLTE";
        s += std::string("\0\0\0\xFF\xFF\xFF", 6);
        be32(s, 0);
    }
    uLongf size = compressBound(uLong(raw.size()));
    std::string stream(size, '\0');
    compress2(reinterpret_cast<Bytef*>(stream.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
        uLong(raw.size()), Z_BEST_COMPRESSION);
    stream.resize(size);
    for (std::size_t at = 0; at < stream.size(); at += chunkBytes) {
        const std::string part = stream.substr(at, chunkBytes);
        be32(s, std::uint32_t(part.size()));
        s += "IDAT";
        s += part;
        be32(s, 0);
    }
    be32(s, 0);
    s += "IEND";
    be32(s, 0);
    return s;
}

} // namespace testsupport
