// The image files of the texture tests in the shapes they use, and a
// mapped block over them that counts its mappings.
#pragma once

#include "engine/core/files/MappedMemory.h"
#include "support/TextureFiles.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace texturetest {

// Colour of pixel (x, y) as A8R8G8B8; y = 0 is the top row.
using PixelFunction = std::function<std::uint32_t(std::uint32_t x, std::uint32_t y)>;

namespace tf = testsupport::texturefiles;

// An uncompressed TGA stored top row first: 8 (grey), 24 or 32 bits.
inline std::string tgaFile(std::uint32_t w, std::uint32_t h, int bits, const PixelFunction& pixel)
{
    return tf::tga(w, h, unsigned(bits), [pixel](unsigned x, unsigned y, unsigned, unsigned) { return pixel(x, y); });
}

// An A8R8G8B8 DDS: 2D with mipLevels levels, or a volume of depth slices
// (depth > 0) with its levels; every level and slice from pixel.
inline std::string ddsFile(std::uint32_t w, std::uint32_t h, std::uint32_t depth, std::uint32_t mipLevels,
                           const PixelFunction& pixel)
{
    tf::DdsShape shape;
    shape.width = w;
    shape.height = h;
    shape.depth = depth > 0 ? depth : 1;
    shape.volume = depth > 0;
    shape.mips = mipLevels;
    return tf::dds(shape, [pixel](unsigned x, unsigned y, unsigned, unsigned) { return pixel(x, y); });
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
