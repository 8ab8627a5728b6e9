// Fuzz target of the DDS reader: parse, decode every image it accepts, then
// make textures and volumes of it through texture creation's device-free
// half (probe, stored copy, resampling, conversion, the block encoder and
// the mip chain).
#include "TextureTarget.h"

#include "platform/d3d9/Formats.h"
#include "platform/d3dx9/DdsReader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Brak::d3dx9::DdsImage image;
    std::string error;
    if (!Brak::d3dx9::readDds(data, size, "fuzz.dds", image, &error))
        return 0;
    std::vector<std::uint32_t> pixels;
    for (const auto& s : image.surfaces) {
        pixels.resize(std::size_t(s.width) * s.height);
        const std::size_t slice = s.size / s.depth;
        for (UINT z = 0; z < s.depth; ++z)
            Brak::d3d9::decodeToArgb(image.format, s.bytes + z * slice, std::ptrdiff_t(s.pitch), s.width, s.height, pixels.data());
    }
    fuzztexture::run(data, size, 1u << 18);
    return 0;
}
