// Reader of DDS image files: 2D, cube and volume images (a compressed volume
// holds each slice's blocks in turn), DXT1/3/5 and the
// uncompressed formats the engine uses. Every size, count and offset is
// checked against the bytes given; the image data is not copied.
#pragma once

#include "platform/d3d9/D3D9Types.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Brak::d3dx9 {

struct DdsImage {
    enum class Kind { Texture, Cube, Volume };
    Kind kind = Kind::Texture;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    UINT width = 0, height = 0, depth = 1, mipLevels = 1;
    UINT faces = 1; // 6 for a cube
    // One entry per face and level (face-major); each image's bytes.
    struct Surface {
        UINT width, height, depth;
        UINT pitch; // per row, or per block row when compressed
        const BYTE* bytes;
        std::size_t size;
    };
    std::vector<Surface> surfaces;
};

constexpr UINT kDdsMaxSize = 16384;
constexpr UINT kDdsMaxDepth = 2048;

// True when the bytes start with the DDS magic.
bool isDds(const void* data, std::size_t size);

// Parses the file; on failure returns false and sets *error to a message
// that names the file ("'name': ...").
bool readDds(const void* data, std::size_t size, std::string_view name, DdsImage& image, std::string* error);

} // namespace Brak::d3dx9
