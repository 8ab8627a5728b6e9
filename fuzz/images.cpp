// Image files (TGA, BMP, PNG, JPEG and whatever else the header probe
// accepts) through the texture loader's device-free half: probe, decode,
// and textures and volumes planned, scaled, keyed, converted and compressed
// from them, with their mip chains.
#include "TextureTarget.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzztexture::run(data, size, 1u << 16);
    return 0;
}
