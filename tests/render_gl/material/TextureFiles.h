// Tiny image files built in memory for the texture tests, and a mapped
// block over them that counts its mappings.
#pragma once

#include "engine/core/files/MappedMemory.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace texturetest {

// Colour of pixel (x, y) as A8R8G8B8; y = 0 is the top row.
using PixelFunction = std::function<std::uint32_t(std::uint32_t x, std::uint32_t y)>;

namespace detail {
inline void le16(std::string& s, std::uint32_t v)
{
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
inline void le32(std::string& s, std::uint32_t v)
{
    le16(s, v & 0xFFFF);
    le16(s, v >> 16);
}
} // namespace detail

// An uncompressed TGA stored top row first: 8 bits (grey, the red channel
// of the pixel), 24 bits (BGR) or 32 bits (BGRA).
inline std::string tgaFile(std::uint32_t w, std::uint32_t h, int bits, const PixelFunction& pixel)
{
    using namespace detail;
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
    s += char(0x20 | (bits == 32 ? 8 : 0));
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t c = pixel(x, y);
            if (bits == 8) {
                s += char((c >> 16) & 0xFF);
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

// An A8R8G8B8 DDS: 2D with mipLevels levels, or a volume of depth slices
// (depth > 0) with its levels. Each level's pixels come from pixel.
inline std::string ddsFile(std::uint32_t w, std::uint32_t h, std::uint32_t depth, std::uint32_t mipLevels,
                           const PixelFunction& pixel)
{
    using namespace detail;
    std::string s = "DDS ";
    le32(s, 124);
    std::uint32_t flags = 0x1 | 0x2 | 0x4 | 0x1000;
    if (mipLevels > 1)
        flags |= 0x20000;
    if (depth > 0)
        flags |= 0x800000;
    le32(s, flags);
    le32(s, h);
    le32(s, w);
    le32(s, w * 4);
    le32(s, depth);
    le32(s, mipLevels);
    for (int i = 0; i < 11; ++i)
        le32(s, 0);
    // Pixel format: RGB with alpha, 32 bits.
    le32(s, 32);
    le32(s, 0x40 | 0x1);
    le32(s, 0);
    le32(s, 32);
    le32(s, 0x00FF0000);
    le32(s, 0x0000FF00);
    le32(s, 0x000000FF);
    le32(s, 0xFF000000);
    le32(s, 0x1000 | (mipLevels > 1 ? 0x400008 : 0));
    le32(s, depth > 0 ? 0x200000 : 0);
    le32(s, 0);
    le32(s, 0);
    le32(s, 0);
    for (std::uint32_t level = 0; level < mipLevels; ++level) {
        const std::uint32_t lw = std::max(1u, w >> level), lh = std::max(1u, h >> level);
        const std::uint32_t ld = depth > 0 ? std::max(1u, depth >> level) : 1;
        for (std::uint32_t z = 0; z < ld; ++z)
            for (std::uint32_t y = 0; y < lh; ++y)
                for (std::uint32_t x = 0; x < lw; ++x)
                    le32(s, pixel(x, y));
    }
    return s;
}

// A block over bytes that counts how often it was mapped and unmapped.
class JTestImageFile : public JMappedMemory {
public:
    JTestImageFile(std::string bytes, std::string name) : bytes(std::move(bytes)), name(std::move(name)) {}

    std::uint32_t getSize() override { return static_cast<std::uint32_t>(bytes.size()); }
    Brak::CRefPtr<JMappedMemory>& createChild(Brak::CRefPtr<JMappedMemory>&, std::uint32_t, std::uint32_t) override
    {
        throw std::logic_error("no windows");
    }
    Brak::CRefPtr<JMappedMemory>& openChild(Brak::CRefPtr<JMappedMemory>& out, std::uint32_t offset,
                                            std::uint32_t length) override
    {
        return createChild(out, offset, length);
    }
    std::string getName() override { return name; }
    const std::uint8_t* getData() override
    {
        if (!mapped) {
            mapped = true;
            ++maps;
        }
        return reinterpret_cast<const std::uint8_t*>(bytes.data());
    }
    std::uint8_t* getWritableData() override { return nullptr; }
    void unmap() override
    {
        if (mapped)
            ++unmaps;
        mapped = false;
    }

    std::string bytes;
    std::string name;
    bool mapped = false;
    int maps = 0;
    int unmaps = 0;
};

} // namespace texturetest
