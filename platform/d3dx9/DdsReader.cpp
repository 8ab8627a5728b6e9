/*
 * Turns a DDS file held in memory into a description of its faces, mip levels and slices, without
 * decoding a pixel. readDds checks the magic and header sizes first, then the dimensions, the mip
 * count and the pixel format, and only then walks the data, so that each step relies on values
 * already checked. formatOf maps the header's pixel format block to a D3DFORMAT, which gives the
 * byte size of each level. Failures go through fail, which builds the message and returns false.
 */
#include "platform/d3dx9/DdsReader.h"

#include "platform/d3d9/Formats.h"
#include "platform/win32/PrintableText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Brak::d3dx9 {
namespace {

constexpr std::uint32_t kMagic = 0x20534444; // "DDS "
constexpr std::uint32_t kHeaderSize = 124;
constexpr std::uint32_t kPixelFormatSize = 32;
constexpr std::uint32_t DDSD_MIPMAPCOUNT = 0x20000;
constexpr std::uint32_t DDSD_DEPTH = 0x800000;
constexpr std::uint32_t DDPF_ALPHAPIXELS = 0x1;
constexpr std::uint32_t DDPF_ALPHA = 0x2;
constexpr std::uint32_t DDPF_FOURCC = 0x4;
constexpr std::uint32_t DDPF_RGB = 0x40;
constexpr std::uint32_t DDPF_LUMINANCE = 0x20000;
constexpr std::uint32_t DDPF_BUMPDUDV = 0x80000;
constexpr std::uint32_t DDSCAPS2_CUBEMAP = 0x200;
constexpr std::uint32_t DDSCAPS2_CUBEMAP_ALLFACES = 0xFC00;
constexpr std::uint32_t DDSCAPS2_VOLUME = 0x200000;

// Assembles the value byte by byte, low byte first, so p needs no alignment. The top byte is cast
// before the shift because a promoted int would be shifted into its sign bit from 0x80 up.
std::uint32_t read32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }

// Returns false so that a caller can report and leave in one statement; a null error just drops
// the message.
bool fail(std::string* error, std::string_view name, const char* what)
{
    if (error) {
        std::string text(1, '\'');
        text.append(platform::printableText(name)).append("': ").append(what);
        *error = std::move(text);
    }
    return false;
}

// Takes the 32-byte pixel format block: flags at 4, FourCC at 8, bit count at 12, then the four
// channel masks. Anything without an exact match becomes D3DFMT_UNKNOWN, which readDds turns into
// an error.
D3DFORMAT formatOf(const BYTE* pf)
{
    const std::uint32_t flags = read32(pf + 4), fourcc = read32(pf + 8), bits = read32(pf + 12);
    const std::uint32_t r = read32(pf + 16), g = read32(pf + 20), b = read32(pf + 24), a = read32(pf + 28);
    if (flags & DDPF_FOURCC) {
        // The DXT values of D3DFORMAT are their FourCC codes, so the number is cast unchanged.
        // Every case returns, so a FourCC takes precedence over the masks.
        switch (fourcc) {
        case D3DFMT_DXT1:
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5: return D3DFORMAT(fourcc);
        case 21: return D3DFMT_A8R8G8B8; // D3DFORMAT numbers are allowed as FourCC
        case 22: return D3DFMT_X8R8G8B8;
        case 23: return D3DFMT_R5G6B5;
        case 28: return D3DFMT_A8;
        case 50: return D3DFMT_L8;
        case 60: return D3DFMT_V8U8;
        default: return D3DFMT_UNKNOWN;
        }
    }
    // An alpha mask counts only with this flag: 32 bits with mask 0xFF000000 but no flag gives the
    // X8 format.
    const bool alpha = (flags & DDPF_ALPHAPIXELS) != 0;
    if (flags & DDPF_RGB) {
        if (bits == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF)
            return alpha && a == 0xFF000000u ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
        if (bits == 32 && r == 0xFF && g == 0xFF00 && b == 0xFF0000)
            return alpha && a == 0xFF000000u ? D3DFMT_A8B8G8R8 : D3DFMT_X8B8G8R8;
        if (bits == 24 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF)
            return D3DFMT_R8G8B8;
        if (bits == 16 && r == 0xF800 && g == 0x7E0 && b == 0x1F)
            return D3DFMT_R5G6B5;
        if (bits == 16 && r == 0x7C00 && g == 0x3E0 && b == 0x1F)
            return alpha && a == 0x8000 ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5;
        if (bits == 16 && r == 0xF00 && g == 0xF0 && b == 0xF)
            return alpha && a == 0xF000 ? D3DFMT_A4R4G4B4 : D3DFMT_X4R4G4B4;
        return D3DFMT_UNKNOWN;
    }
    if ((flags & DDPF_LUMINANCE) && bits == 8 && r == 0xFF)
        return D3DFMT_L8;
    if ((flags & DDPF_LUMINANCE) && bits == 16 && r == 0xFF && alpha && a == 0xFF00)
        return D3DFMT_A8L8;
    if ((flags & DDPF_ALPHA) && bits == 8 && a == 0xFF)
        return D3DFMT_A8;
    if ((flags & DDPF_BUMPDUDV) && bits == 16 && r == 0xFF && g == 0xFF00)
        return D3DFMT_V8U8;
    return D3DFMT_UNKNOWN;
}

} // namespace

bool isDds(const void* data, std::size_t size)
{
    return data && size >= 4 && read32(static_cast<const BYTE*>(data)) == kMagic;
}

// The image's fields are set before the data is measured, so a truncated file fails with its
// header values already filled in. Go by the return value before using the surfaces.
bool readDds(const void* data, std::size_t size, std::string_view name, DdsImage& image, std::string* error)
{
    image = DdsImage{};
    const auto* bytes = static_cast<const BYTE*>(data);
    if (!isDds(data, size))
        return fail(error, name, "not a DDS file");
    if (size < 4 + kHeaderSize)
        return fail(error, name, "DDS header is truncated");
    const BYTE* h = bytes + 4;
    if (read32(h) != kHeaderSize || read32(h + 72) != kPixelFormatSize)
        return fail(error, name, "DDS header has a wrong size");
    const std::uint32_t flags = read32(h + 4);
    const std::uint32_t height = read32(h + 8), width = read32(h + 12);
    const std::uint32_t depth = (flags & DDSD_DEPTH) ? read32(h + 20) : 1;
    std::uint32_t mips = (flags & DDSD_MIPMAPCOUNT) ? read32(h + 24) : 1;
    const std::uint32_t caps2 = read32(h + 108);
    if (width == 0 || height == 0 || width > kDdsMaxSize || height > kDdsMaxSize)
        return fail(error, name, "DDS image size is out of range");
    // Needs both the caps bit and the depth flag, and a cube map wins over a volume. Otherwise the
    // depth field is ignored.
    const bool volume = (caps2 & DDSCAPS2_VOLUME) && (flags & DDSD_DEPTH) && !(caps2 & DDSCAPS2_CUBEMAP);
    if (volume && (depth == 0 || depth > kDdsMaxDepth))
        return fail(error, name, "DDS volume depth is out of range");
    const std::uint32_t extent = std::max({width, height, volume ? depth : 1u});
    if (mips == 0)
        mips = 1;
    // Counts halvings of the longest side down to 1: 256 gives 9 levels. The limit also keeps the
    // later shifts by level below 32.
    std::uint32_t fullChain = 1;
    while (extent >> fullChain)
        ++fullChain;
    if (mips > fullChain)
        return fail(error, name, "DDS mipmap count exceeds the image size");
    image.format = formatOf(h + 72);
    const d3d9::FormatInfo info = d3d9::formatInfo(image.format);
    if (!info.known)
        return fail(error, name, "DDS pixel format is not supported");
    image.width = width;
    image.height = height;
    image.mipLevels = mips;
    if (caps2 & DDSCAPS2_CUBEMAP) {
        if ((caps2 & DDSCAPS2_CUBEMAP_ALLFACES) != DDSCAPS2_CUBEMAP_ALLFACES)
            return fail(error, name, "DDS cube map lacks faces");
        if (width != height)
            return fail(error, name, "DDS cube map faces are not square");
        image.kind = DdsImage::Kind::Cube;
        image.faces = 6;
    } else if (volume) {
        image.kind = DdsImage::Kind::Volume;
        image.depth = depth;
    }
    std::size_t offset = 4 + kHeaderSize;
    // Data is stored face by face, each with its whole mip chain, largest level first.
    for (UINT face = 0; face < image.faces; ++face) {
        for (UINT level = 0; level < mips; ++level) {
            // A short side stays at 1 while the longer one shrinks: 16x4 at level 3 is 2x1.
            const UINT w = std::max(1u, width >> level), ht = std::max(1u, height >> level);
            const UINT d = image.kind == DdsImage::Kind::Volume ? std::max(1u, image.depth >> level) : 1;
            const UINT pitch = d3d9::formatPitch(image.format, w);
            // Sizes are at most 16384 (x 2048 slices), so this fits 64 bits.
            const std::uint64_t bytesNeeded = std::uint64_t(pitch) * d3d9::formatRows(image.format, ht) * d;
            // Compares with what is left instead of adding to offset, which cannot wrap: offset
            // starts within size and grows only by amounts that passed this test. Bytes after the
            // last level are ignored.
            if (bytesNeeded > size - offset)
                return fail(error, name, "DDS image data is truncated");
            // The entry gets an address inside the caller's buffer.
            image.surfaces.push_back({w, ht, d, pitch, bytes + offset, std::size_t(bytesNeeded)});
            offset += std::size_t(bytesNeeded);
        }
    }
    return true;
}

} // namespace Brak::d3dx9
