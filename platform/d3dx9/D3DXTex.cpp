// D3DX texture and surface loading: image files decoded to A8R8G8B8 (or kept
// as stored when a DDS already has the wanted format), scaled, colour-keyed
// and written into textures and surfaces.
#include "platform/d3dx9/D3DXTex.h"

#include "platform/d3d9/DeviceImpl.h"
#include "platform/d3d9/Formats.h"
#include "platform/d3dx9/DdsReader.h"

#include "platform/win32/System.h"

#include <stb_image.h>
#include <zlib.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace {

using Brak::d3d9::decodeToArgb;
using Brak::d3d9::encodeFromArgb;
using Brak::d3d9::formatInfo;
using Brak::d3d9::formatPitch;
using Brak::d3d9::formatRows;
using Brak::d3d9::Surface;
using Brak::d3dx9::ArgbImage;
using Brak::d3dx9::DdsImage;
using Brak::d3dx9::kMaxImagePixels;
using Brak::d3dx9::kMaxImageSide;
using Brak::d3dx9::kMaxTextureSide;
using Brak::d3dx9::TextureLevels;
using Brak::d3dx9::TexturePlan;

// What probe learns of a file and the later steps work from. dds is set for DDS files alone, and
// decode picks its path by whether it is there: DDS surfaces through decodeToArgb, anything else
// through stb_image.
struct Image {
    D3DXIMAGE_INFO info{};
    std::optional<DdsImage> dds;
};

// Names the format by its leading signature. TGA has none, so it is the answer for whatever is
// left over, and probe follows up with tgaHeader before believing it.
D3DXIMAGE_FILEFORMAT sniff(const BYTE* p, std::size_t size)
{
    if (size >= 2 && p[0] == 'B' && p[1] == 'M')
        return D3DXIFF_BMP;
    if (size >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0)
        return D3DXIFF_PNG;
    if (size >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF)
        return D3DXIFF_JPG;
    return D3DXIFF_TGA;
}

// What is not a BMP, PNG or JPEG must be a TGA: stb_image would read other
// formats (GIF, PSD, PNM, HDR, PIC) too, which TGA's colour-map and type
// bytes never match.
bool tgaHeader(const BYTE* p, std::size_t size)
{
    // 18 bytes is the fixed TGA header. Byte 1 says whether a colour map is present and can be
    // just 0 or 1.
    if (size < 18 || p[1] > 1)
        return false;
    const unsigned type = p[2];
    // Types 1, 2 and 3 are colour-mapped, true-colour and grey pictures stored plain; 9, 10 and 11
    // are the same three with run-length packets.
    return type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
}

// stb_image reads zeros past the end of a file; an uncompressed TGA must
// hold all of its pixels. (Run-length data is only checked for safety.)
bool uncompressedTgaFits(const BYTE* p, std::size_t size)
{
    if (size < 18)
        return false;
    const unsigned type = p[2];
    if (type != 1 && type != 2 && type != 3)
        return true;
    // The colour map's size is its entry count times the entry size rounded up to bytes: 256
    // entries of 24 bits take 768. An 8-bit picture of 100 x 50 with that map and no id text then
    // needs 18 + 0 + 768 + 5000 = 5786 bytes. The sums are in 64 bits, where 16-bit sides cannot
    // overflow them.
    const std::uint64_t mapBytes = p[1] ? std::uint64_t(p[5] | (p[6] << 8)) * ((p[7] + 7) / 8) : 0;
    const std::uint64_t w = p[12] | (p[13] << 8), h = p[14] | (p[15] << 8), bits = p[16];
    return 18 + std::uint64_t(p[0]) + mapBytes + w * h * ((bits + 7) / 8) <= size;
}

// The decoders allocate the whole picture from its header before reading
// its data, so compressed data must be able to hold the pixels it claims:
// a run-length TGA packet gives at most 128 pixels for a count byte and a
// pixel; DEFLATE expands a byte to at most 1032; every 8 x 8 block of a
// JPEG's full-resolution component takes at least one bit.
bool compressedDataFits(const BYTE* p, std::size_t size, D3DXIMAGE_FILEFORMAT format, std::uint64_t w, std::uint64_t h)
{
    // Headers too short to tell are the decoders' to refuse.
    if (format == D3DXIFF_TGA) {
        if (size < 18)
            return true;
        const unsigned type = p[2];
        if (type != 9 && type != 10 && type != 11)
            return true;
        const std::uint64_t mapBytes = p[1] ? std::uint64_t(p[5] | (p[6] << 8)) * ((p[7] + 7) / 8) : 0;
        const std::uint64_t header = 18 + std::uint64_t(p[0]) + mapBytes;
        // The fewest packets that could cover the picture, at the smallest size of a packet. 1000
        // x 1000 pixels of 24 bits need 7813 packets of 4 bytes, so 31252 bytes after the header
        // and colour map.
        const std::uint64_t packets = (w * h + 127) / 128, packetBytes = 1 + (std::uint64_t(p[16]) + 7) / 8;
        // The header is compared first, because size - header would wrap round to a huge number if
        // the header alone ran past the end.
        return header <= size && packets * packetBytes <= size - header;
    }
    if (format == D3DXIFF_PNG) {
        // Bit depth and colour type from IHDR; the rows' filter bytes count.
        if (size < 26)
            return true;
        // The signature takes 8 bytes and the IHDR chunk's length and name another 8, so its
        // fields start at 16: width, height, then depth at 24 and colour type at 25.
        const std::uint64_t depth = p[24];
        const unsigned type = p[25];
        // Colour type 2 is RGB, 4 grey with alpha, 6 RGB with alpha; grey and palette pictures
        // store one value a pixel.
        const std::uint64_t channels = type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1;
        // Bytes of the unpacked rows, one filter byte in front of each. An 8-bit RGB picture of
        // 100 x 10 has 10 x 301 = 3010, which at 1032 to 1 needs at least 3 bytes of IDAT data.
        const std::uint64_t raw = h * (1 + (w * depth * channels + 7) / 8);
        // The data chunks' bytes in the file (a chunk running past its end
        // is refused later, by name).
        std::uint64_t data = 0;
        // at stays within size: it advances by length + 12 (length field, name, data, checksum)
        // after that has been found to fit. The subtraction size - at therefore cannot wrap.
        for (std::size_t at = 8; size - at >= 8;) {
            const std::uint64_t length = (std::uint64_t(p[at]) << 24) | (std::uint64_t(p[at + 1]) << 16) |
                                         (std::uint64_t(p[at + 2]) << 8) | p[at + 3];
            if (std::memcmp(p + at + 4, "IEND", 4) == 0)
                break;
            // The declared length is cut to what the file still holds, so a false length cannot
            // raise the count of data bytes.
            if (std::memcmp(p + at + 4, "IDAT", 4) == 0)
                data += std::min<std::uint64_t>(length, size - at - 8);
            if (length + 12 > size - at)
                break;
            at += std::size_t(length) + 12;
        }
        return raw <= data * 1032;
    }
    // An 800 x 600 picture has 100 x 75 = 7500 blocks, so its file must be at least 938 bytes
    // long. Sides that are not multiples of 8 round up to a whole block.
    if (format == D3DXIFF_JPG)
        return (w + 7) / 8 * ((h + 7) / 8) <= std::uint64_t(size) * 8;
    // BMP and DDS files are measured elsewhere, by uncompressedBmpFits and by readDds.
    return true;
}

// The BMP reader allocates the picture before it looks at the bit count
// (reading 4 bytes a pixel for any count over 16 but 24), and the linked
// one before it looks at the compression too: only the header sizes, bit
// counts and compressions it decodes are read (no compression, or bit
// fields at 16 or 32 bits).
bool bmpKindRead(const BYTE* p, std::size_t size)
{
    // A file this short passes here because uncompressedBmpFits, which probe calls next, refuses
    // it as truncated. The same goes for the 34-byte test further down.
    if (size < 30)
        return true;
    // The 16-bit fields are put together from bytes, low byte first, so neither alignment nor the
    // machine's byte order matters.
    auto u16 = [p](std::size_t at) { return std::uint32_t(p[at] | (p[at + 1] << 8)); };
    const std::uint32_t header = u16(14) | u16(16) << 16;
    // The 12-byte header stores width and height in two bytes each, so its bit count is at 24,
    // where the longer headers have it at 28. It has no compression field.
    if (header == 12) {
        const std::uint32_t bits = u16(24);
        return bits == 1 || bits == 4 || bits == 8 || bits == 24;
    }
    if (header != 40 && header != 56 && header != 108 && header != 124)
        return false;
    const std::uint32_t bits = u16(28);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    if (size < 34)
        return true;
    const std::uint32_t compression = u16(30) | u16(32) << 16;
    return compression == 0 || (compression == 3 && (bits == 16 || bits == 32));
}

// stb_image reads zeros past the end of a BMP too: an uncompressed one must
// hold every row from its data offset (the last row's padding may be
// missing; the header's image size may be 0, so it is not used). Top-down
// rows count as many. Headers and compressions the reader refuses anyway
// are left to it.
bool uncompressedBmpFits(const BYTE* p, std::size_t size, std::uint64_t width, std::uint64_t height)
{
    auto u16 = [p](std::size_t at) { return std::uint32_t(p[at] | (p[at + 1] << 8)); };
    auto u32 = [&u16](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (size < 30)
        return false;
    const std::uint32_t headerSize = u32(14);
    const bool core = headerSize == 12;
    if (!core && size < 34)
        return false;
    const std::uint32_t bits = core ? u16(24) : u16(28);
    const std::uint32_t compression = core ? 0 : u32(30);
    // True here means that there is nothing to measure, not that the file is good: run-length and
    // other kinds have no fixed row size.
    if ((compression != 0 && compression != 3) ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return true;
    // Rows are padded to 4 bytes. Three pixels of 24 bits make rowBytes 9 and paddedRow 12, so two
    // rows at data offset 54 need 54 + 12 + 9 = 75 bytes. height must be at least 1 or height - 1
    // wraps; probe has refused an empty picture before calling.
    const std::uint64_t rowBytes = (width * bits + 7) / 8;
    const std::uint64_t paddedRow = (rowBytes + 3) / 4 * 4;
    return std::uint64_t(u32(10)) + paddedRow * (height - 1) + rowBytes <= size;
}

// The PNG reader grows its data buffer to each IDAT chunk's declared length
// before it finds the bytes missing: a chunk may declare a gigabyte in a
// file of a hundred bytes. Every chunk up to IEND must lie in the file
// (IEND itself may lack its checksum, as the reader never reads it).
// A PNG's big-endian 32-bit field at p.
std::uint32_t pngField(const BYTE* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Walks the chunks from behind the 8-byte signature until IEND. The file must be at least 8 bytes
// long, which holds once sniff has called it a PNG. Running out of bytes before an IEND counts as
// not fitting.
bool pngChunksFit(const BYTE* p, std::size_t size)
{
    std::size_t at = 8;
    for (;;) {
        if (size - at < 8)
            return false;
        const std::uint64_t length = pngField(p + at);
        if (std::memcmp(p + at + 4, "IEND", 4) == 0)
            return true;
        at += 8;
        // length is held in 64 bits, so adding the 4 checksum bytes to the largest 32-bit length
        // does not wrap and slip past this test.
        if (length + 4 > size - at)
            return false;
        at += std::size_t(length) + 4;
    }
}

// The bytes a PNG's rows inflate to: a filter byte and the packed pixels
// a row, over the seven passes of an interlaced picture.
std::uint64_t pngRowBytes(std::uint64_t w, std::uint64_t h, std::uint64_t bitsPerPixel, bool interlaced)
{
    // A pass without pixels has no rows and so no filter bytes either; without this case a pass of
    // zero width would still count a byte a row.
    auto rows = [bitsPerPixel](std::uint64_t pw, std::uint64_t ph) {
        return pw == 0 || ph == 0 ? 0 : ph * (1 + (pw * bitsPerPixel + 7) / 8);
    };
    if (!interlaced)
        return rows(w, h);
    // Where each interlace pass starts and how far it steps, across and down. A 5 x 5 picture of 8
    // bits has 25 pixels in 11 pass rows, so it inflates to 36 bytes, against 30 when it is not
    // interlaced.
    static constexpr std::uint64_t x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1};
    static constexpr std::uint64_t dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    std::uint64_t total = 0;
    // Pixels of a pass are (side - start) / step rounded up. The comparison with the start comes
    // first, since a picture narrower than the start would make the unsigned difference wrap.
    for (int pass = 0; pass < 7; ++pass)
        total += rows(w > x0[pass] ? (w - x0[pass] + dx[pass] - 1) / dx[pass] : 0,
            h > y0[pass] ? (h - y0[pass] + dy[pass] - 1) / dy[pass] : 0);
    return total;
}

// TooLong and Corrupt become different error messages in decode. Fits also covers a stream that
// stops before its end; that is left for the PNG reader to judge.
enum class PngStream { Fits, TooLong, Corrupt };

// The PNG reader inflates the whole data stream into a buffer it grows as
// it goes, however far past the rows the stream runs: a picture of one
// pixel may inflate to gigabytes. The stream is inflated here through a
// small window, counting, and must end within the rows' bytes and a small
// margin; one that zlib cannot inflate is corrupt. Every chunk up to IEND
// lies in the file (pngChunksFit).
PngStream pngStreamFits(const BYTE* p, std::size_t size, std::uint64_t w, std::uint64_t h)
{
    auto be32 = [p](std::size_t at) { return pngField(p + at); };
    auto isChunk = [p](std::size_t at, const char* type) { return std::memcmp(p + at + 4, type, 4) == 0; };
    // The chunks' places up to IEND; the header's fields; whether the
    // stream lacks its zlib header (a CgBI chunk anywhere says so).
    std::vector<std::size_t> data;
    std::uint64_t bitsPerPixel = 0;
    bool interlaced = false, raw = false;
    // The lengths are followed here without bounds tests of their own, which is why decode must
    // have called pngChunksFit first.
    for (std::size_t at = 8; size - at >= 8 && !isChunk(at, "IEND"); at += std::size_t(be32(at)) + 12) {
        // The first IHDR of at least 13 bytes counts. Its data starts at at + 8, which puts the
        // bit depth at + 16, the colour type at + 17 and the interlace method at + 20, the last
        // byte read here.
        if (isChunk(at, "IHDR") && be32(at) >= 13 && bitsPerPixel == 0) {
            const unsigned type = p[at + 17];
            bitsPerPixel = std::uint64_t(p[at + 16]) * (type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1);
            interlaced = p[at + 20] != 0;
        }
        raw = raw || isChunk(at, "CgBI");
        if (isChunk(at, "IDAT"))
            data.push_back(at);
    }
    // The rows' exact size plus 64 KB of margin, so a stream with a few stray bytes at its end
    // still passes.
    const std::uint64_t limit = pngRowBytes(w, h, bitsPerPixel, interlaced) + (64u << 10);

    z_stream z{};
    // Negative window bits tell zlib to expect a bare DEFLATE stream without header or checksum.
    // That way streams with and without the zlib header take the same path, the two header bytes
    // being stepped over by hand.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return PngStream::Corrupt;
    std::vector<Bytef> window(32u << 10);
    std::uint64_t inflated = 0;
    // The zlib header's two bytes, which a raw inflate does not read.
    std::size_t header = raw ? 0 : 2;
    PngStream result = PngStream::Fits;
    bool ended = false;
    for (std::size_t i = 0; i < data.size() && !ended; ++i) {
        const std::uint32_t length = be32(data[i]);
        // The two header bytes may be split between chunks: a first IDAT of one byte uses up one,
        // and the next chunk loses the other. An empty chunk skips nothing.
        const std::size_t skip = std::min<std::size_t>(header, length);
        header -= skip;
        // zlib declares its input pointer without const but does not write through it.
        z.next_in = const_cast<Bytef*>(p + data[i] + 8 + skip);
        z.avail_in = uInt(length - skip);
        // The window is overwritten on each round, because the number of bytes is wanted and not
        // their content. Memory use thus stays the same however far the stream expands.
        while (z.avail_in != 0 && !ended) {
            z.next_out = window.data();
            z.avail_out = uInt(window.size());
            const int status = inflate(&z, Z_NO_FLUSH);
            inflated += window.size() - z.avail_out;
            // Tested before the status, so a stream that ends beyond the limit is still too long.
            // Counting stops at most one 32 KB window past the limit.
            if (inflated > limit) {
                result = PngStream::TooLong;
                ended = true;
            } else if (status == Z_STREAM_END) {
                // Whatever follows the end of the stream, in this chunk or later ones, is not
                // looked at.
                ended = true;
            } else if (status == Z_BUF_ERROR) {
                // zlib can make no progress with the input at hand. That is not corruption; the
                // next IDAT chunk may carry the rest.
                break;
            } else if (status != Z_OK) {
                result = PngStream::Corrupt;
                ended = true;
            }
        }
    }
    inflateEnd(&z);
    return result;
}

// Builds the message 'name': what, if the caller wants one, and returns false so that a bool
// function can fail in one statement: return fail(...). error may be null.
bool fail(std::string* error, std::string_view name, std::string_view what)
{
    if (error) {
        std::string text(1, '\'');
        text.append(name).append("': ").append(what);
        *error = std::move(text);
    }
    return false;
}

// Reads the header: size, format and kind, within the size limits, and
// checks that the file holds the pixels the header promises (a DDS is read
// whole, its images listed).
bool probe(const void* data, std::size_t size, std::string_view name, Image& image, std::string* error)
{
    // The order of the checks below matters. Cheap header tests come first, then the size limits,
    // then the tests of the data length, which multiply the sides and rely on their being positive
    // and bounded.
    if (!data || size == 0)
        return fail(error, name, "image file is empty");
    const auto* bytes = static_cast<const BYTE*>(data);
    D3DXIMAGE_INFO& info = image.info;
    std::uint64_t w = 0, h = 0;
    if (Brak::d3dx9::isDds(data, size)) {
        DdsImage dds;
        if (!Brak::d3dx9::readDds(data, size, name, dds, error))
            return false;
        w = dds.width;
        h = dds.height;
        info.Format = dds.format;
        info.ImageFileFormat = D3DXIFF_DDS;
        info.Depth = dds.depth;
        info.MipLevels = dds.mipLevels;
        info.ResourceType = dds.kind == DdsImage::Kind::Cube     ? D3DRTYPE_CUBETEXTURE
                            : dds.kind == DdsImage::Kind::Volume ? D3DRTYPE_VOLUMETEXTURE
                                                                 : D3DRTYPE_TEXTURE;
        image.dds = std::move(dds);
    } else {
        // stb_image takes the length as an int, so a larger file could not be passed on.
        if (size > 0x7FFFFFFFu)
            return fail(error, name, "image file is too large");
        int iw = 0, ih = 0, channels = 0;
        // Reads the header without decoding. If no stb_image reader knows the file, the formats
        // sniffed above do not matter and it is refused.
        const bool read = stbi_info_from_memory(bytes, int(size), &iw, &ih, &channels);
        info.ImageFileFormat = sniff(bytes, size);
        // The info gives a top-down BMP's height as stored, negative.
        if (read && info.ImageFileFormat == D3DXIFF_BMP && ih < 0 && ih != std::numeric_limits<int>::min())
            ih = -ih;
        if (!read || iw <= 0 || ih <= 0)
            return fail(error, name, "not an image file that can be read");
        if (info.ImageFileFormat == D3DXIFF_TGA && !tgaHeader(bytes, size))
            return fail(error, name, "not an image file that can be read");
        if (info.ImageFileFormat == D3DXIFF_TGA && !uncompressedTgaFits(bytes, size))
            return fail(error, name, "TGA image data is truncated");
        w = UINT(iw);
        h = UINT(ih);
        // This describes what the file holds, not what decode delivers: that is A8R8G8B8 whatever
        // the channel count. planTexture takes it as the format when the caller names none.
        switch (channels) {
        case 1: info.Format = D3DFMT_L8; break;
        case 2: info.Format = D3DFMT_A8L8; break;
        case 3: info.Format = D3DFMT_R8G8B8; break;
        default: info.Format = D3DFMT_A8R8G8B8; break;
        }
        info.Depth = 1;
        info.MipLevels = 1;
        info.ResourceType = D3DRTYPE_TEXTURE;
    }
    // The sides are tested before the product, so the product is formed from bounded numbers and
    // in 64 bits. Depth counts too: a volume is limited by its texels in all.
    if (w > kMaxImageSide || h > kMaxImageSide || w * h * info.Depth > kMaxImagePixels) {
        std::string what = "image is ";
        what.append(std::to_string(w)).append(" x ").append(std::to_string(h));
        if (info.Depth > 1)
            what.append(" x ").append(std::to_string(info.Depth));
        what.append(" pixels, more than ").append(std::to_string(kMaxImageSide)).append(" a side or ");
        what.append(std::to_string(kMaxImagePixels)).append(" in all");
        return fail(error, name, what);
    }
    // After the limits: a picture bomb is named by its size.
    if (info.ImageFileFormat == D3DXIFF_BMP && !bmpKindRead(bytes, size))
        return fail(error, name, "not an image file that can be read");
    if (info.ImageFileFormat == D3DXIFF_BMP && !uncompressedBmpFits(bytes, size, w, h))
        return fail(error, name, "BMP image data is truncated");
    if (!compressedDataFits(bytes, size, info.ImageFileFormat, w, h))
        return fail(error, name, "image data is too short for its size");
    // Width and height are set last, after the checks, so they are filled in just for a file that
    // passed.
    info.Width = UINT(w);
    info.Height = UINT(h);
    return true;
}

// Gives std::free the form of a deleter, so that a buffer from malloc and one from stb_image,
// freed by stbi_image_free, can sit in the same ArgbImage.
void freeBuffer(void* p) { std::free(p); }

// Decodes level 0 (face 0, slice 0) of a probed image to A8R8G8B8 in one
// buffer.
bool decode(const void* data, std::size_t size, std::string_view name, const Image& image, ArgbImage& out,
    std::string* error)
{
    // image must come from a successful probe of the same bytes: the buffer size and the tests
    // below rest on its width and height.
    out = ArgbImage{};
    const UINT w = image.info.Width, h = image.info.Height;
    const std::size_t count = std::size_t(w) * h;
    if (image.dds) {
        const auto& s = image.dds->surfaces.front();
        out.pixels = {static_cast<std::uint32_t*>(std::malloc(count * 4)), &freeBuffer};
        if (!out.pixels)
            return fail(error, name, "out of memory decoding the image");
        if (!decodeToArgb(image.info.Format, s.bytes, std::ptrdiff_t(s.pitch), s.width, s.height, out.pixels.get()))
            return fail(error, name, "DDS pixel format cannot be decoded");
    } else {
        // This has to run before pngStreamFits, which follows the chunk lengths unchecked. Both
        // must run before stb_image, which would allocate according to what the chunks claim.
        if (image.info.ImageFileFormat == D3DXIFF_PNG && !pngChunksFit(static_cast<const BYTE*>(data), size))
            return fail(error, name, "PNG chunk runs past the end of the file");
        if (image.info.ImageFileFormat == D3DXIFF_PNG) {
            const PngStream stream = pngStreamFits(static_cast<const BYTE*>(data), size, w, h);
            if (stream == PngStream::TooLong)
                return fail(error, name, "PNG image data inflates to more than its rows hold");
            if (stream == PngStream::Corrupt)
                return fail(error, name, "image data is corrupt");
        }
        int dw = 0, dh = 0, channels = 0;
        // The final 4 asks for RGBA whatever the file stores, so count * 4 bytes are there to
        // convert.
        stbi_uc* rgba = stbi_load_from_memory(static_cast<const stbi_uc*>(data), int(size), &dw, &dh, &channels, 4);
        if (!rgba)
            return fail(error, name, "image data is corrupt");
        // The image takes the buffer over at once, so the size test below can return without
        // leaking it.
        out.pixels = {reinterpret_cast<std::uint32_t*>(rgba), &stbi_image_free};
        if (UINT(dw) != w || UINT(dh) != h)
            return fail(error, name, "image data does not match its header");
        // RGBA bytes to A8R8G8B8 words, in place.
        for (std::size_t i = 0; i < count; ++i) {
            const stbi_uc* p = rgba + i * 4;
            const std::uint32_t argb =
                (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
            // Writing over the source works because all four bytes of the pixel were read into
            // argb first. Opaque red, bytes FF 00 00 FF, becomes the word 0xFFFF0000.
            std::memcpy(rgba + i * 4, &argb, 4);
        }
    }
    out.width = w;
    out.height = h;
    return true;
}

// Colour key over a rectangle of rows stride pixels apart.
void applyColorKey(std::uint32_t* pixels, std::size_t stride, UINT w, UINT h, D3DCOLOR key)
{
    // Key 0 means no colour key. Otherwise all 32 bits must match, alpha included: 0xFFFF00FF hits
    // opaque magenta but not a half-transparent one. Matching pixels become transparent black.
    if (key == 0)
        return;
    for (UINT y = 0; y < h; ++y)
        for (std::uint32_t* p = pixels + y * stride; p != pixels + y * stride + w; ++p)
            if (*p == key)
                *p = 0;
}

// Scales src (rows stride pixels apart) into out (dw x dh, packed) with
// point sampling (D3DX_FILTER_NONE/POINT) or bilinear filtering.
void resample(const std::uint32_t* src, std::size_t stride, UINT sw, UINT sh, std::uint32_t* out, UINT dw, UINT dh,
    DWORD filter)
{
    // The low byte selects the filter and the higher bits are flags such as mirror and dither,
    // which have no effect here. Kinds other than none and point, so also triangle and box, take
    // the bilinear path.
    const DWORD kind = filter & 0xFF;
    const bool point = kind == D3DX_FILTER_NONE || kind == D3DX_FILTER_POINT;
    for (UINT y = 0; y < dh; ++y) {
        for (UINT x = 0; x < dw; ++x) {
            if (sw == dw && sh == dh) {
                out[std::size_t(y) * dw + x] = src[y * stride + x];
                continue;
            }
            if (point) {
                // Rounds down to the source pixel: from 4 to 8 columns, x = 5 reads column 5 * 4 /
                // 8 = 2. The product is taken in 64 bits, so large sides do not overflow it.
                out[std::size_t(y) * dw + x] = src[std::size_t(std::uint64_t(y) * sh / dh) * stride + std::uint64_t(x) * sw / dw];
                continue;
            }
            // Maps pixel centres to pixel centres. From 2 to 4 columns, x = 0, 1, 2, 3 gives
            // -0.25, 0.25, 0.75 and 1.25, and the clamp brings the outer two to 0 and 1, so the
            // borders repeat the edge pixel.
            const float fx = std::clamp((float(x) + 0.5f) * float(sw) / float(dw) - 0.5f, 0.0f, float(sw - 1));
            const float fy = std::clamp((float(y) + 0.5f) * float(sh) / float(dh) - 0.5f, 0.0f, float(sh - 1));
            // The right and lower neighbours are held inside the image. On the last column x1
            // equals x0, and the weights then mix a pixel with itself.
            const UINT x0 = UINT(fx), y0 = UINT(fy), x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
            const float tx = fx - float(x0), ty = fy - float(y0);
            std::uint32_t result = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                auto ch = [&](UINT px, UINT py) { return float((src[py * stride + px] >> shift) & 0xFF); };
                const float top = ch(x0, y0) * (1 - tx) + ch(x1, y0) * tx;
                const float bottom = ch(x0, y1) * (1 - tx) + ch(x1, y1) * tx;
                // The weights sum to 1, so a channel stays within 0..255 and cannot spill into the
                // next one when shifted into place.
                result |= std::uint32_t(std::lround(top * (1 - ty) + bottom * ty)) << shift;
            }
            out[std::size_t(y) * dw + x] = result;
        }
    }
}

// Halves an image with a 2x2 box (a 1-pixel side stays 1).
std::vector<std::uint32_t> halve(const std::uint32_t* src, UINT sw, UINT sh, UINT dw, UINT dh)
{
    std::vector<std::uint32_t> out(std::size_t(dw) * dh);
    for (UINT y = 0; y < dh; ++y) {
        for (UINT x = 0; x < dw; ++x) {
            // On a side of 1 both entries are 0, so the same pixel is counted twice and the
            // division by 4 still holds. On an odd side the last column or row drops out: 5
            // columns give 2, made from columns 0 to 3.
            const UINT xs[2] = {std::min(2 * x, sw - 1), std::min(2 * x + 1, sw - 1)};
            const UINT ys[2] = {std::min(2 * y, sh - 1), std::min(2 * y + 1, sh - 1)};
            std::uint32_t result = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                std::uint32_t sum = 0;
                for (UINT yy : ys)
                    for (UINT xx : xs)
                        sum += (src[std::size_t(yy) * sw + xx] >> shift) & 0xFF;
                // Adding 2 before dividing by 4 rounds to nearest: 10, 11, 11 and 11 sum to 43 and
                // give 11, where plain division would give 10.
                result |= ((sum + 2) / 4) << shift;
            }
            out[std::size_t(y) * dw + x] = result;
        }
    }
    return out;
}

bool writeLevel(TextureLevels& target, UINT level, D3DFORMAT format, const std::uint32_t* pixels, UINT w, UINT h)
{
    std::ptrdiff_t pitch = 0;
    BYTE* bits = target.lock(level, pitch);
    if (!bits)
        return false;
    // The result is kept so that the level is unlocked before returning, also when the encoder
    // refuses the format.
    const bool ok = encodeFromArgb(format, pixels, w, h, bits, pitch);
    target.unlock(level);
    return ok;
}

// Fills levels from+1 .. levels-1 by halving level `from` (w x h).
bool writeChain(TextureLevels& target, D3DFORMAT format, UINT from, UINT levels, const std::uint32_t* pixels, UINT w,
    UINT h)
{
    std::vector<std::uint32_t> current;
    for (UINT level = from + 1; level < levels; ++level) {
        // Sides halve rounding down and stop at 1: 5 x 3 is followed by 2 x 1 and then 1 x 1.
        const UINT nw = std::max(1u, w / 2), nh = std::max(1u, h / 2);
        // halve reads through pixels, which from the second round on points into current. Its
        // result is a new vector, so the source lives until the assignment; the old buffer is then
        // gone and pixels must be pointed at the new one.
        current = halve(pixels, w, h, nw, nh);
        pixels = current.data();
        w = nw;
        h = nh;
        if (!writeLevel(target, level, format, pixels, w, h))
            return false;
    }
    return true;
}

// Decides which 32-bit format stands in for one that cannot be used: A8R8G8B8 for the formats
// listed, X8R8G8B8 for the rest. DXT1 is listed because its blocks can hold transparent pixels.
bool hasAlphaChannel(D3DFORMAT f)
{
    switch (f) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8:
    case D3DFMT_A8L8:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_DXT1:
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: return true;
    default: return false;
    }
}

UINT fullChain(UINT w, UINT h)
{
    // Counts levels until both sides have shifted down to 0, so the longer side decides: 256 x 64
    // gives 9, ending at 1 x 1.
    UINT levels = 1;
    while ((w >> levels) || (h >> levels))
        ++levels;
    return levels;
}

// A texture locked level by level.
class LockedTexture final : public TextureLevels {
public:
    // The texture is borrowed without a reference and must outlive this object.
    explicit LockedTexture(IDirect3DTexture9* texture) : texture_(texture) {}
    BYTE* lock(UINT level, std::ptrdiff_t& pitch) override
    {
        D3DLOCKED_RECT locked{};
        if (FAILED(texture_->LockRect(level, &locked, nullptr, 0)))
            return nullptr;
        pitch = locked.Pitch;
        return static_cast<BYTE*>(locked.pBits);
    }
    void unlock(UINT level) override { texture_->UnlockRect(level); }

private:
    IDirect3DTexture9* texture_;
};

// A volume's texels, slice after slice, rows packed.
struct Volume {
    UINT width = 0, height = 0, depth = 0;
    std::vector<std::uint32_t> texels;
    // Slices lie one after another without gaps, so slice z starts at z * width * height texels.
    std::uint32_t* slice(UINT z) { return texels.data() + std::size_t(z) * width * height; }
    const std::uint32_t* slice(UINT z) const { return texels.data() + std::size_t(z) * width * height; }
};

// Scales a volume on all three sides: each slice as resample does, then
// between slices (nearest with point filters, else linear).
Volume resampleVolume(const Volume& src, UINT dw, UINT dh, UINT dd, DWORD filter)
{
    // First pass: each slice is scaled across and down while the depth stays. If the depth already
    // matches, this is the result and no second volume is made.
    Volume flat{dw, dh, src.depth, std::vector<std::uint32_t>(std::size_t(dw) * dh * src.depth)};
    for (UINT z = 0; z < src.depth; ++z)
        resample(src.slice(z), src.width, src.width, src.height, flat.slice(z), dw, dh, filter);
    if (dd == src.depth)
        return flat;
    Volume out{dw, dh, dd, std::vector<std::uint32_t>(std::size_t(dw) * dh * dd)};
    const DWORD kind = filter & 0xFF;
    const bool point = kind == D3DX_FILTER_NONE || kind == D3DX_FILTER_POINT;
    const std::size_t count = std::size_t(dw) * dh;
    for (UINT z = 0; z < dd; ++z) {
        if (point) {
            std::memcpy(out.slice(z), flat.slice(UINT(std::uint64_t(z) * src.depth / dd)), count * 4);
            continue;
        }
        // The same centre mapping as in resample, along the depth. From 2 to 4 slices the
        // positions are 0, 0.25, 0.75 and 1, so the second slice is three quarters of the first
        // and one quarter of the last.
        const float fz = std::clamp((float(z) + 0.5f) * float(src.depth) / float(dd) - 0.5f, 0.0f, float(src.depth - 1));
        const UINT z0 = UINT(fz), z1 = std::min(z0 + 1, src.depth - 1);
        const float t = fz - float(z0);
        const std::uint32_t *a = flat.slice(z0), *b = flat.slice(z1);
        std::uint32_t* o = out.slice(z);
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t result = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const float v = float((a[i] >> shift) & 0xFF) * (1 - t) + float((b[i] >> shift) & 0xFF) * t;
                result |= std::uint32_t(std::lround(v)) << shift;
            }
            o[i] = result;
        }
    }
    return out;
}

// Halves a volume with a 2x2x2 box (a side of 1 stays 1).
Volume halveVolume(const Volume& src)
{
    Volume out{std::max(1u, src.width / 2), std::max(1u, src.height / 2), std::max(1u, src.depth / 2), {}};
    out.texels.resize(std::size_t(out.width) * out.height * out.depth);
    for (UINT z = 0; z < out.depth; ++z) {
        // As in halve, a side of 1 lists index 0 twice, so eight samples are summed even for a
        // volume one slice deep and the divisor stays 8.
        const UINT zs[2] = {std::min(2 * z, src.depth - 1), std::min(2 * z + 1, src.depth - 1)};
        for (UINT y = 0; y < out.height; ++y) {
            const UINT ys[2] = {std::min(2 * y, src.height - 1), std::min(2 * y + 1, src.height - 1)};
            for (UINT x = 0; x < out.width; ++x) {
                const UINT xs[2] = {std::min(2 * x, src.width - 1), std::min(2 * x + 1, src.width - 1)};
                std::uint32_t result = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    std::uint32_t sum = 0;
                    for (UINT zz : zs)
                        for (UINT yy : ys)
                            for (UINT xx : xs)
                                sum += (src.slice(zz)[std::size_t(yy) * src.width + xx] >> shift) & 0xFF;
                    // Adding 4 before dividing by 8 rounds to nearest.
                    result |= ((sum + 4) / 8) << shift;
                }
                out.slice(z)[std::size_t(y) * out.width + x] = result;
            }
        }
    }
    return out;
}

bool writeVolumeLevel(Brak::d3dx9::VolumeLevels& target, UINT level, D3DFORMAT format, const Volume& v)
{
    std::ptrdiff_t rowPitch = 0, slicePitch = 0;
    BYTE* bits = target.lock(level, rowPitch, slicePitch);
    if (!bits)
        return false;
    bool ok = true;
    // The encoder handles flat images, so a volume goes out slice by slice. The first failure ends
    // the loop, and the level is unlocked either way.
    for (UINT z = 0; z < v.depth && ok; ++z)
        ok = encodeFromArgb(format, v.slice(z), v.width, v.height, bits + std::ptrdiff_t(z) * slicePitch, rowPitch);
    target.unlock(level);
    return ok;
}

// Fills levels from+1 .. levels-1 by halving the volume of level `from`.
bool writeVolumeChain(Brak::d3dx9::VolumeLevels& target, D3DFORMAT format, UINT from, UINT levels, Volume v)
{
    for (UINT level = from + 1; level < levels; ++level) {
        // v is this function's own copy and holds the level last written, so it can be replaced in
        // place. Callers that are done with their volume move it in.
        v = halveVolume(v);
        if (!writeVolumeLevel(target, level, format, v))
            return false;
    }
    return true;
}

UINT fullVolumeChain(UINT w, UINT h, UINT d)
{
    // The longest of the three sides decides: 8 x 8 x 32 gives 6 levels.
    UINT levels = 1;
    while ((w >> levels) || (h >> levels) || (d >> levels))
        ++levels;
    return levels;
}

// A volume texture locked level by level.
class LockedVolume final : public Brak::d3dx9::VolumeLevels {
public:
    // Borrows the texture as LockedTexture does; it must outlive this object.
    explicit LockedVolume(IDirect3DVolumeTexture9* texture) : texture_(texture) {}
    BYTE* lock(UINT level, std::ptrdiff_t& rowPitch, std::ptrdiff_t& slicePitch) override
    {
        D3DLOCKED_BOX locked{};
        if (FAILED(texture_->LockBox(level, &locked, nullptr, 0)))
            return nullptr;
        rowPitch = locked.RowPitch;
        slicePitch = locked.SlicePitch;
        return static_cast<BYTE*>(locked.pBits);
    }
    void unlock(UINT level) override { texture_->UnlockBox(level); }

private:
    IDirect3DVolumeTexture9* texture_;
};

// The format levels are written in: one the encoder fills, the file's own
// when its levels are copied, else 32-bit ARGB (with or without alpha).
D3DFORMAT writableFormat(D3DFORMAT format, bool copiesFile)
{
    // Two ways make a format possible: the encoder can write it, or the file already holds it and
    // its bytes are copied. For anything else a 32-bit format takes its place, and alpha is kept
    // if the wanted format had it.
    if (Brak::d3d9::canEncode(format) || copiesFile)
        return format;
    return hasAlphaChannel(format) ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
}

// The level count asked for (the file's, all, or a number), at most the full
// chain, and at most the file's own levels when they are copied as stored.
UINT plannedLevels(UINT mipLevels, const D3DXIMAGE_INFO& info, bool copiesFile, D3DFORMAT format, UINT full)
{
    // 0 stands for the full chain from here on. D3DX_FROM_FILE takes the file's count,
    // D3DX_DEFAULT becomes 0, and another number stands as it is.
    UINT levels = mipLevels == D3DX_FROM_FILE ? info.MipLevels : mipLevels == D3DX_DEFAULT ? 0 : mipLevels;
    // Levels beyond the file's would have to be encoded, which this format does not allow. For a
    // 256 x 256 file with 4 stored levels, asking for all gives 4 here, but 9 when the format can
    // be encoded.
    if (copiesFile && !Brak::d3d9::canEncode(format))
        levels = levels == 0 ? info.MipLevels : std::min(levels, info.MipLevels);
    return levels == 0 ? full : std::min(levels, full);
}

} // namespace

namespace Brak::d3dx9 {

// info is written on success alone; after a failure the caller's value is unchanged.
bool probeImage(const void* data, std::size_t size, std::string_view name, D3DXIMAGE_INFO& info, std::string* error)
{
    Image image;
    if (!probe(data, size, name, image, error))
        return false;
    info = image.info;
    return true;
}

bool decodeImage(const void* data, std::size_t size, std::string_view name, ArgbImage& image, std::string* error)
{
    Image probed;
    return probe(data, size, name, probed, error) && decode(data, size, name, probed, image, error);
}

bool copiesFileLevels(const D3DXIMAGE_INFO& info, const TexturePlan& plan)
{
    // Copying as stored needs a flat DDS with nothing to change: same format, same size, no colour
    // key. Cube and volume files fail the type test, so fillTextureLevels decodes their first
    // surface instead.
    return info.ImageFileFormat == D3DXIFF_DDS && info.ResourceType == D3DRTYPE_TEXTURE && plan.format == info.Format &&
           plan.width == info.Width && plan.height == info.Height && plan.colorKey == 0;
}

TexturePlan planTexture(const D3DXIMAGE_INFO& info, UINT width, UINT height, UINT mipLevels, D3DFORMAT format,
    DWORD filter, D3DCOLOR colorKey)
{
    // 0 and the special values from D3DX_FROM_FILE upwards, D3DX_DEFAULT among them, mean the
    // file's side. The clamp applies to the file's side as well, so a picture larger than a
    // texture may be is planned smaller and gets scaled.
    auto keep = [](UINT v, UINT file) { return std::clamp(v == 0 || v >= D3DX_FROM_FILE ? file : v, 1u, kMaxTextureSide); };
    TexturePlan plan;
    plan.width = keep(width, info.Width);
    plan.height = keep(height, info.Height);
    plan.format = format == D3DFMT_UNKNOWN || format == D3DFMT_FROM_FILE ? info.Format : format;
    plan.filter = filter;
    plan.colorKey = colorKey;
    // Formats the block encoder does not write are only kept for the same
    // compressed data as stored.
    plan.format = writableFormat(plan.format, copiesFileLevels(info, plan));
    // Asked again: the format written may now be the file's own.
    plan.levels = plannedLevels(mipLevels, info, copiesFileLevels(info, plan), plan.format, fullChain(plan.width, plan.height));
    return plan;
}

// Fills the levels of the target from the file by one of two paths: the stored bytes copied level
// by level, or level 0 decoded, keyed, scaled and encoded with the rest halved from it. The file
// is probed afresh, so the call does not depend on an earlier probeImage. After a failure some
// levels may already be written; the caller should discard the target.
HRESULT fillTextureLevels(const void* data, std::size_t size, std::string_view name, const TexturePlan& plan,
    TextureLevels& target, std::string* error)
{
    Image image;
    if (!probe(data, size, name, image, error))
        return D3DXERR_INVALIDDATA;
    // The plan is checked here because it need not be the one planTexture returned: the loader
    // lets D3DXCheckTextureRequirements alter it in between.
    if (plan.width == 0 || plan.height == 0 || plan.width > kMaxTextureSide || plan.height > kMaxTextureSide ||
        plan.levels == 0 || plan.levels > fullChain(plan.width, plan.height) || !formatInfo(plan.format).known) {
        fail(error, name, "texture size, format or level count cannot be made");
        return D3DERR_INVALIDCALL;
    }
    // Decided on the plan as it is now. If the device's limits changed its size or format, the
    // stored bytes no longer fit and the file is decoded instead.
    if (copiesFileLevels(image.info, plan)) {
        // The file's levels as they are; the rest filtered from the last.
        const DdsImage& dds = *image.dds;
        const UINT fileLevels = std::min(dds.mipLevels, plan.levels);
        for (UINT level = 0; level < fileLevels; ++level) {
            const DdsImage::Surface& s = dds.surfaces[level];
            std::ptrdiff_t pitch = 0;
            BYTE* bits = target.lock(level, pitch);
            if (!bits)
                return D3DERR_INVALIDCALL;
            // Rows of the format as stored, which for block-compressed data are rows of blocks.
            const UINT rows = formatRows(plan.format, s.height);
            // Copied row by row, since the pitch of the locked level need not equal the file's.
            for (UINT row = 0; row < rows; ++row)
                std::memcpy(bits + std::ptrdiff_t(row) * pitch, s.bytes + std::size_t(row) * s.pitch, s.pitch);
            target.unlock(level);
        }
        // With 3 levels in the file and 9 planned, level 2 is decoded and levels 3 to 8 are halved
        // from it. A format that cannot be encoded fails here, which is why plannedLevels caps its
        // count at the file's.
        if (fileLevels < plan.levels) {
            const DdsImage::Surface& s = dds.surfaces[fileLevels - 1];
            std::vector<std::uint32_t> pixels(std::size_t(s.width) * s.height);
            if (!decodeToArgb(plan.format, s.bytes, std::ptrdiff_t(s.pitch), s.width, s.height, pixels.data()) ||
                !writeChain(target, plan.format, fileLevels - 1, plan.levels, pixels.data(), s.width, s.height))
                return D3DERR_INVALIDCALL;
        }
        return D3D_OK;
    }
    if (!Brak::d3d9::canEncode(plan.format)) {
        fail(error, name, "this compressed format is only made from the same compressed data");
        return D3DERR_INVALIDCALL;
    }
    ArgbImage decoded;
    if (!decode(data, size, name, image, decoded, error))
        return D3DXERR_INVALIDDATA;
    // Keyed before scaling, because the key must match exactly: filtered pixels are mixtures that
    // would no longer equal it.
    applyColorKey(decoded.pixels.get(), decoded.width, decoded.width, decoded.height, plan.colorKey);
    // At most two full-size copies: the decoded one and the scaled one.
    std::vector<std::uint32_t> scaled;
    const std::uint32_t* top = decoded.pixels.get();
    if (plan.width != decoded.width || plan.height != decoded.height) {
        scaled.resize(std::size_t(plan.width) * plan.height);
        resample(top, decoded.width, decoded.width, decoded.height, scaled.data(), plan.width, plan.height,
            plan.filter == D3DX_DEFAULT ? D3DX_FILTER_TRIANGLE : plan.filter);
        // The decoded picture is freed before the chain allocates its levels. top pointed into it
        // and must be moved to the scaled copy.
        decoded = ArgbImage{};
        top = scaled.data();
    }
    // Level 0 goes out first, and the chain then starts from the same pixels in memory and does
    // not read the texture back.
    if (!writeLevel(target, 0, plan.format, top, plan.width, plan.height) ||
        !writeChain(target, plan.format, 0, plan.levels, top, plan.width, plan.height))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

VolumePlan planVolume(const D3DXIMAGE_INFO& info, UINT width, UINT height, UINT depth, UINT mipLevels, D3DFORMAT format,
    DWORD filter, D3DCOLOR colorKey)
{
    auto keep = [](UINT v, UINT file) { return std::clamp(v == 0 || v >= D3DX_FROM_FILE ? file : v, 1u, kMaxVolumeSide); };
    const bool fileVolume = info.ResourceType == D3DRTYPE_VOLUMETEXTURE;
    VolumePlan plan;
    plan.width = keep(width, info.Width);
    plan.height = keep(height, info.Height);
    // A flat picture counts as one slice deep when the caller leaves the depth open.
    plan.depth = keep(depth, fileVolume ? info.Depth : 1);
    plan.format = format == D3DFMT_UNKNOWN || format == D3DFMT_FROM_FILE ? info.Format : format;
    plan.filter = filter;
    plan.colorKey = colorKey;
    // These conditions mirror the test in fillVolumeLevels that chooses copying. The two must
    // agree, or a format kept for copying would reach the encoder, which refuses it.
    const bool copies = info.ImageFileFormat == D3DXIFF_DDS && fileVolume && plan.format == info.Format &&
                        plan.width == info.Width && plan.height == info.Height && plan.depth == info.Depth && colorKey == 0;
    plan.format = writableFormat(plan.format, copies);
    plan.levels = plannedLevels(mipLevels, info, copies, plan.format, fullVolumeChain(plan.width, plan.height, plan.depth));
    return plan;
}

// The volume counterpart of fillTextureLevels: a volume DDS that matches the plan is copied as
// stored, and everything else is decoded, keyed, scaled and halved. A flat picture is taken as a
// volume of one slice.
HRESULT fillVolumeLevels(const void* data, std::size_t size, std::string_view name, const VolumePlan& plan,
    VolumeLevels& target, std::string* error)
{
    Image image;
    if (!probe(data, size, name, image, error))
        return D3DXERR_INVALIDDATA;
    // Besides the sides, the texels in all are limited, since three allowed sides can still
    // multiply to far too many. The product is formed in 64 bits.
    if (plan.width == 0 || plan.height == 0 || plan.depth == 0 || plan.width > kMaxVolumeSide ||
        plan.height > kMaxVolumeSide || plan.depth > kMaxVolumeSide ||
        std::uint64_t(plan.width) * plan.height * plan.depth > kMaxImagePixels || plan.levels == 0 ||
        plan.levels > fullVolumeChain(plan.width, plan.height, plan.depth) || !formatInfo(plan.format).known) {
        fail(error, name, "volume size, format or level count cannot be made");
        return D3DERR_INVALIDCALL;
    }
    const D3DXIMAGE_INFO& info = image.info;
    const bool fileVolume = image.dds && image.dds->kind == DdsImage::Kind::Volume;
    // Level `level` of a volume DDS, decoded.
    auto decodeLevel = [&](UINT level, Volume& v) {
        const DdsImage::Surface& s = image.dds->surfaces[level];
        v = Volume{s.width, s.height, s.depth, std::vector<std::uint32_t>(std::size_t(s.width) * s.height * s.depth)};
        // The slices of a level are of equal size and follow one another, so the level's byte
        // count divided by its depth is the step between them.
        const std::size_t slice = s.size / s.depth;
        for (UINT z = 0; z < s.depth; ++z)
            if (!decodeToArgb(info.Format, s.bytes + z * slice, std::ptrdiff_t(s.pitch), s.width, s.height, v.slice(z)))
                return false;
        return true;
    };
    if (fileVolume && plan.format == info.Format && plan.width == info.Width && plan.height == info.Height &&
        plan.depth == info.Depth && plan.colorKey == 0) {
        // The file's levels as they are; the rest filtered from the last.
        const DdsImage& dds = *image.dds;
        const UINT fileLevels = std::min(dds.mipLevels, plan.levels);
        for (UINT level = 0; level < fileLevels; ++level) {
            const DdsImage::Surface& s = dds.surfaces[level];
            std::ptrdiff_t rowPitch = 0, slicePitch = 0;
            BYTE* bits = target.lock(level, rowPitch, slicePitch);
            if (!bits)
                return D3DERR_INVALIDCALL;
            const UINT rows = formatRows(plan.format, s.height);
            const std::size_t slice = s.size / s.depth;
            // Source and target each have their own slice and row steps, so one block copy of the
            // level would not do.
            for (UINT z = 0; z < s.depth; ++z)
                for (UINT row = 0; row < rows; ++row)
                    std::memcpy(bits + std::ptrdiff_t(z) * slicePitch + std::ptrdiff_t(row) * rowPitch,
                        s.bytes + z * slice + std::size_t(row) * s.pitch, s.pitch);
            target.unlock(level);
        }
        if (fileLevels < plan.levels) {
            Volume last;
            if (!decodeLevel(fileLevels - 1, last) ||
                !writeVolumeChain(target, plan.format, fileLevels - 1, plan.levels, std::move(last)))
                return D3DERR_INVALIDCALL;
        }
        return D3D_OK;
    }
    if (!Brak::d3d9::canEncode(plan.format)) {
        fail(error, name, "this compressed format is only made from the same compressed data");
        return D3DERR_INVALIDCALL;
    }
    Volume top;
    if (fileVolume) {
        if (!decodeLevel(0, top)) {
            fail(error, name, "DDS pixel format cannot be decoded");
            return D3DXERR_INVALIDDATA;
        }
    } else {
        ArgbImage decoded;
        if (!decode(data, size, name, image, decoded, error))
            return D3DXERR_INVALIDDATA;
        top = Volume{decoded.width, decoded.height, 1,
            std::vector<std::uint32_t>(decoded.pixels.get(), decoded.pixels.get() + std::size_t(decoded.width) * decoded.height)};
    }
    // Before scaling, as for flat textures, so that the key still meets unmixed texels.
    for (UINT z = 0; z < top.depth; ++z)
        applyColorKey(top.slice(z), top.width, top.width, top.height, plan.colorKey);
    if (plan.width != top.width || plan.height != top.height || plan.depth != top.depth)
        top = resampleVolume(top, plan.width, plan.height, plan.depth,
            plan.filter == D3DX_DEFAULT ? D3DX_FILTER_TRIANGLE : plan.filter);
    // The order matters: level 0 is written from top before top is moved into the chain, and ||
    // guarantees that the left side runs first.
    if (!writeVolumeLevel(target, 0, plan.format, top) ||
        !writeVolumeChain(target, plan.format, 0, plan.levels, std::move(top)))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

} // namespace Brak::d3dx9

namespace {

// Sends the text to the debugger's output, as the D3DX functions return just an HRESULT. Failures
// that set no text print nothing.
void reportError(const std::string& error)
{
    if (!error.empty())
        OutputDebugStringA((error + "\n").c_str());
}

} // namespace

HRESULT D3DXGetImageInfoFromFileInMemory(LPCVOID data, UINT size, D3DXIMAGE_INFO* info)
{
    if (!data || size == 0 || !info)
        return D3DERR_INVALIDCALL;
    // A DDS whose data falls short of its header is refused here already,
    // as any file cut short: no loader could make a texture of it.
    std::string error;
    Image image;
    // The whole probe runs, so data lengths are checked as well as the header, but no pixels are
    // decoded and stb_image's full decoder is not run.
    if (!probe(data, size, "memory", image, &error)) {
        reportError(error);
        return D3DXERR_INVALIDDATA;
    }
    *info = image.info;
    return D3D_OK;
}

namespace {

// Lets a test swap one texture format for another inside D3DXCheckTextureRequirements. While
// requested is D3DFMT_UNKNOWN, as at the start and after clearHooks, nothing is swapped.
struct FormatAnswer {
    D3DFORMAT requested = D3DFMT_UNKNOWN;
    D3DFORMAT answer = D3DFMT_UNKNOWN;
};
FormatAnswer formatAnswer;

UINT largestPowerOfTwoAtMost(UINT v)
{
    UINT p = 1;
    // Comparing with v / 2 instead of doubling first keeps p from overflowing for large v. 300
    // gives 256; 0 gives 1.
    while (p <= v / 2)
        p *= 2;
    return p;
}

} // namespace

namespace Brak::d3dx9test {
void setTextureFormatAnswer(D3DFORMAT requested, D3DFORMAT answer) { formatAnswer = {requested, answer}; }
void clearHooks() { formatAnswer = {}; }
} // namespace Brak::d3dx9test

// Adjusts the caller's wishes to what the device can do and writes them back. Each pointer may be
// null, in which case a default is used and nothing is returned for it. The pool has no influence.
HRESULT D3DXCheckTextureRequirements(IDirect3DDevice9* device, UINT* width, UINT* height, UINT* mipLevels, DWORD usage,
    D3DFORMAT* format, D3DPOOL)
{
    if (!device)
        return D3DERR_INVALIDCALL;
    D3DCAPS9 caps{};
    device->GetDeviceCaps(&caps);
    // The device's limits; a stand-in device never reports less than 64.
    assert(caps.MaxTextureWidth >= 64 && caps.MaxTextureHeight >= 64);
    const UINT maxWidth = std::clamp<UINT>(caps.MaxTextureWidth, 64, kMaxTextureSide);
    const UINT maxHeight = std::clamp<UINT>(caps.MaxTextureHeight, 64, kMaxTextureSide);
    const bool pow2 = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
    auto size = [pow2](UINT* v, UINT limit) {
        // An absent, zero or default size becomes 256, and what the caller gave is then brought
        // within 1..limit.
        UINT s = v ? *v : 256u;
        if (s == 0 || s >= D3DX_FROM_FILE)
            s = 256;
        s = std::clamp(s, 1u, limit);
        if (pow2) {
            const UINT down = largestPowerOfTwoAtMost(s);
            // Sizes round up to a power of two, but not beyond the largest one within the limit:
            // 300 becomes 512, and 256 stays.
            s = down == s ? s : std::min(down * 2, largestPowerOfTwoAtMost(limit));
        }
        return s;
    };
    UINT w = size(width, maxWidth), h = size(height, maxHeight);
    // A square texture takes the longer side, so that no detail is lost, held to the smaller of
    // the two limits.
    if (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY)
        w = h = std::min(std::max(w, h), std::min(maxWidth, maxHeight));
    if (width)
        *width = w;
    if (height)
        *height = h;
    HRESULT result = D3D_OK;
    D3DFORMAT chosen = format ? *format : D3DFMT_A8R8G8B8;
    if (chosen == D3DFMT_UNKNOWN || chosen == D3DFMT_FROM_FILE || DWORD(chosen) == D3DX_DEFAULT)
        chosen = D3DFMT_A8R8G8B8;
    // The swap comes after the defaults are settled and before the device is asked, so the answer
    // is checked like a format the caller chose.
    if (formatAnswer.requested != D3DFMT_UNKNOWN && chosen == formatAnswer.requested)
        chosen = formatAnswer.answer;
    IDirect3D9* d3d = nullptr;
    device->GetDirect3D(&d3d);
    HRESULT check = d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, usage, D3DRTYPE_TEXTURE, chosen);
    if (FAILED(check)) {
        // A format the device refuses is replaced by a 32-bit one, with alpha if the refused one
        // had it, and the question is put again.
        chosen = hasAlphaChannel(chosen) ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
        check = d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, usage, D3DRTYPE_TEXTURE, chosen);
    }
    d3d->Release();
    // D3DOK_NOAUTOGEN is a success code: the format works, but the device will not generate its
    // mip levels. It is passed on, and FAILED does not catch it.
    if (check == D3DOK_NOAUTOGEN)
        result = D3DOK_NOAUTOGEN;
    if (format)
        *format = chosen;
    if (mipLevels) {
        const UINT full = fullChain(w, h);
        // When the device generates the levels itself, the application sees just one. If it
        // cannot, the count is worked out as for an ordinary texture: 0 means the full chain, and
        // larger numbers are cut to it.
        if (usage & D3DUSAGE_AUTOGENMIPMAP)
            *mipLevels = result == D3DOK_NOAUTOGEN ? (*mipLevels == 0 ? full : std::min(*mipLevels, full)) : 1;
        else if (*mipLevels == 0 || *mipLevels >= D3DX_FROM_FILE)
            *mipLevels = full;
        else
            *mipLevels = std::min(*mipLevels, full);
    }
    return result;
}

HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
    D3DPOOL pool, IDirect3DTexture9** texture)
{
    if (!device || !texture)
        return D3DERR_INVALIDCALL;
    // The parameters are this function's own copies, so the check can adjust them in place and the
    // caller's values do not change.
    const HRESULT hr = D3DXCheckTextureRequirements(device, &width, &height, &mipLevels, usage, &format, pool);
    if (FAILED(hr))
        return hr;
    return device->CreateTexture(width, height, mipLevels, usage, format, pool, texture, nullptr);
}

HRESULT D3DXCreateCubeTexture(IDirect3DDevice9* device, UINT size, UINT mipLevels, DWORD usage, D3DFORMAT format,
    D3DPOOL pool, IDirect3DCubeTexture9** texture)
{
    if (!device || !texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // The check works on two sides, which may come back different because width and height have
    // separate limits. The smaller one is a cube edge that suits both.
    UINT height = size;
    const HRESULT hr = D3DXCheckTextureRequirements(device, &size, &height, &mipLevels, usage, &format, pool);
    if (FAILED(hr))
        return hr;
    return device->CreateCubeTexture(std::min(size, height), mipLevels, usage, format, pool, texture, nullptr);
}

// Loads a picture file as a texture in four steps: probe the header, plan size, format and levels,
// let the device adjust the plan, then create the texture and fill it. The plan and not the
// caller's numbers is what counts after the second step. The texture is handed out after a
// complete fill; on failure the caller gets null.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, LPCVOID data, UINT size, UINT width, UINT height,
    UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD, D3DCOLOR colorKey,
    D3DXIMAGE_INFO* srcInfo, PALETTEENTRY*, IDirect3DTexture9** texture)
{
    if (!device || !data || size == 0 || !texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    std::string error;
    D3DXIMAGE_INFO info{};
    // Probing first means that a bad file is refused before anything is asked of the device.
    if (!Brak::d3dx9::probeImage(data, size, "memory", info, &error)) {
        reportError(error);
        return D3DXERR_INVALIDDATA;
    }
    TexturePlan plan = Brak::d3dx9::planTexture(info, width, height, mipLevels, format, filter, colorKey);
    HRESULT hr = D3DXCheckTextureRequirements(device, &plan.width, &plan.height, &plan.levels, usage, &plan.format, pool);
    if (FAILED(hr))
        return hr;
    IDirect3DTexture9* created = nullptr;
    hr = device->CreateTexture(plan.width, plan.height, plan.levels, usage, plan.format, pool, &created, nullptr);
    if (FAILED(hr))
        return hr;
    // The texture may have another number of levels than was asked for, for instance one when the
    // device generates the rest. The fill locks each planned level, so it must go by the real
    // count.
    plan.levels = created->GetLevelCount();
    LockedTexture target(created);
    hr = Brak::d3dx9::fillTextureLevels(data, size, "memory", plan, target, &error);
    if (FAILED(hr)) {
        reportError(error);
        created->Release();
        return hr;
    }
    // This describes the file, not the texture, whose size and format may differ after planning.
    if (srcInfo)
        *srcInfo = info;
    *texture = created;
    return D3D_OK;
}

HRESULT D3DXCreateVolumeTextureFromFileInMemoryEx(IDirect3DDevice9* device, LPCVOID data, UINT size, UINT width,
    UINT height, UINT depth, UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD,
    D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo, PALETTEENTRY*, IDirect3DVolumeTexture9** texture)
{
    if (!device || !data || size == 0 || !texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    std::string error;
    D3DXIMAGE_INFO info{};
    if (!Brak::d3dx9::probeImage(data, size, "memory", info, &error)) {
        reportError(error);
        return D3DXERR_INVALIDDATA;
    }
    Brak::d3dx9::VolumePlan plan =
        Brak::d3dx9::planVolume(info, width, height, depth, mipLevels, format, filter, colorKey);
    IDirect3D9* d3d = nullptr;
    device->GetDirect3D(&d3d);
    // A format the device does not take ends the load here; unlike D3DXCheckTextureRequirements,
    // nothing is put in its place.
    HRESULT hr = d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, usage, D3DRTYPE_VOLUMETEXTURE, plan.format);
    d3d->Release();
    if (FAILED(hr))
        return hr;
    IDirect3DVolumeTexture9* created = nullptr;
    hr = device->CreateVolumeTexture(plan.width, plan.height, plan.depth, plan.levels, usage, plan.format, pool, &created,
        nullptr);
    if (FAILED(hr))
        return hr;
    // As for flat textures, the fill must go by the levels that were really made.
    plan.levels = created->GetLevelCount();
    LockedVolume target(created);
    hr = Brak::d3dx9::fillVolumeLevels(data, size, "memory", plan, target, &error);
    if (FAILED(hr)) {
        reportError(error);
        created->Release();
        return hr;
    }
    if (srcInfo)
        *srcInfo = info;
    *texture = created;
    return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* device, LPCVOID data, UINT size, IDirect3DTexture9** texture)
{
    // The defaults resolve in planTexture: the file's size, the full chain of levels and the
    // file's format where it can be written. Key 0 turns colour keying off.
    return D3DXCreateTextureFromFileInMemoryEx(device, data, size, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
        D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, texture);
}

namespace {

// Loads a rectangle of pixels (rows stride pixels apart, changed in place by
// the colour key) into a rectangle of a surface, scaled when the sizes
// differ: the scaled image is the only copy made.
HRESULT loadArgbIntoSurface(IDirect3DSurface9* destSurface, const RECT* destRect, std::uint32_t* pixels,
    std::size_t stride, UINT sw, UINT sh, DWORD filter, D3DCOLOR colorKey)
{
    // The cast holds just for surfaces made by this Direct3D layer; an interface implemented
    // elsewhere must not be passed in.
    auto* dest = static_cast<Surface*>(destSurface);
    const D3DSURFACE_DESC dd = dest->desc();
    const RECT dr = destRect ? *destRect : RECT{0, 0, LONG(dd.Width), LONG(dd.Height)};
    // An empty, reversed or overhanging rectangle is refused, not clipped. After this both sides
    // are positive, so the unsigned differences below are correct.
    if (dr.left < 0 || dr.top < 0 || dr.left >= dr.right || dr.top >= dr.bottom || UINT(dr.right) > dd.Width ||
        UINT(dr.bottom) > dd.Height)
        return D3DERR_INVALIDCALL;
    applyColorKey(pixels, stride, sw, sh, colorKey);
    const UINT dw = UINT(dr.right - dr.left), dh = UINT(dr.bottom - dr.top);
    if (dw == sw && dh == sh) {
        // Rows packed together in place (each moves towards the start).
        if (stride != sw)
            for (UINT y = 1; y < sh; ++y)
                std::memmove(pixels + std::size_t(y) * sw, pixels + y * stride, std::size_t(sw) * 4);
        return dest->writeArgb(dr, pixels) ? D3D_OK : D3DERR_INVALIDCALL;
    }
    std::vector<std::uint32_t> scaled(std::size_t(dw) * dh);
    resample(pixels, stride, sw, sh, scaled.data(), dw, dh, filter == D3DX_DEFAULT ? D3DX_FILTER_TRIANGLE : filter);
    return dest->writeArgb(dr, scaled.data()) ? D3D_OK : D3DERR_INVALIDCALL;
}

} // namespace

HRESULT D3DXLoadSurfaceFromMemory(IDirect3DSurface9* destSurface, const PALETTEENTRY*, const RECT* destRect,
    LPCVOID srcMemory, D3DFORMAT srcFormat, UINT srcPitch, const PALETTEENTRY*, const RECT* srcRect, DWORD filter,
    D3DCOLOR colorKey)
{
    // The source rectangle is required, because bare memory has no size to fall back on.
    if (!destSurface || !srcMemory || !srcRect)
        return D3DERR_INVALIDCALL;
    const auto info = formatInfo(srcFormat);
    if (!info.known)
        return D3DERR_INVALIDCALL;
    const RECT& sr = *srcRect;
    if (sr.left < 0 || sr.top < 0 || sr.left >= sr.right || sr.top >= sr.bottom || sr.right > LONG(kMaxImageSide) ||
        sr.bottom > LONG(kMaxImageSide))
        return D3DERR_INVALIDCALL;
    // The parameter is unsigned, so the sign has to be restored through INT before widening;
    // otherwise -1024 would turn into a step of about 4 GB.
    const auto pitch = std::ptrdiff_t(INT(srcPitch)); // a negative pitch walks upwards
    const UINT sw = UINT(sr.right - sr.left), sh = UINT(sr.bottom - sr.top);
    const BYTE* start = static_cast<const BYTE*>(srcMemory);
    if (info.compressed) {
        // Compressed data can be entered just at the corner of a 4 x 4 block, so left and top must
        // be multiples of 4.
        if ((sr.left % 4) || (sr.top % 4))
            return D3DERR_INVALIDCALL;
        // Counts in blocks, with info.bytes the size of one: with 8-byte blocks and a pitch of
        // 512, left 8 and top 4 start at 512 + 16 = 528.
        start += std::ptrdiff_t(sr.top / 4) * pitch + std::ptrdiff_t(sr.left / 4) * info.bytes;
    } else {
        start += std::ptrdiff_t(sr.top) * pitch + std::ptrdiff_t(sr.left) * info.bytes;
    }
    // One format, one size and no colour key: the rows are copied as they
    // are (a video frame each time) where the surface takes them so; any
    // other case goes the decoding way, which refuses what is wrong.
    auto* dest = static_cast<Surface*>(destSurface);
    const D3DSURFACE_DESC dd = dest->desc();
    const RECT dr = destRect ? *destRect : RECT{0, 0, LONG(dd.Width), LONG(dd.Height)};
    // If writePixels declines, the call is not lost: the code falls through to decoding, which
    // also checks the target rectangle.
    if (colorKey == 0 && dd.Format == srcFormat && UINT(dr.right - dr.left) == sw && UINT(dr.bottom - dr.top) == sh &&
        dest->writePixels(dr, start, pitch))
        return D3D_OK;
    // Every pixel is written by the decode.
    const auto pixels = std::make_unique_for_overwrite<std::uint32_t[]>(std::size_t(sw) * sh);
    if (!decodeToArgb(srcFormat, start, pitch, sw, sh, pixels.get()))
        return D3DERR_INVALIDCALL;
    return loadArgbIntoSurface(destSurface, destRect, pixels.get(), sw, sw, sh, filter, colorKey);
}

HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* destSurface, const PALETTEENTRY*, const RECT* destRect,
    IDirect3DSurface9* srcSurface, const PALETTEENTRY*, const RECT* srcRect, DWORD filter, D3DCOLOR colorKey)
{
    // A colour key is not supported between surfaces and is refused, so the caller does not get an
    // unkeyed copy.
    if (!destSurface || !srcSurface || colorKey != 0)
        return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC sd{};
    srcSurface->GetDesc(&sd);
    const RECT sr = srcRect ? *srcRect : RECT{0, 0, LONG(sd.Width), LONG(sd.Height)};
    if (sr.left < 0 || sr.top < 0 || sr.left >= sr.right || sr.top >= sr.bottom || UINT(sr.right) > sd.Width ||
        UINT(sr.bottom) > sd.Height)
        return D3DERR_INVALIDCALL;
    const UINT sw = UINT(sr.right - sr.left), sh = UINT(sr.bottom - sr.top);
    // Point, linear, triangle and box scale between sizes (the mirror and
    // dither bits change nothing here); no filter needs equal sizes.
    const DWORD kind = filter == D3DX_DEFAULT ? D3DX_FILTER_NONE : (filter & 0xFF);
    if (filter != D3DX_DEFAULT && ((filter & ~DWORD(0xFF | D3DX_FILTER_MIRROR | D3DX_FILTER_DITHER)) != 0 ||
                                   kind < D3DX_FILTER_NONE || kind > D3DX_FILTER_BOX))
        return D3DERR_INVALIDCALL;
    const bool scales = kind != D3DX_FILTER_NONE;
    // Without scaling the two rectangles must be of one size; the next test does the same for a
    // target given as a whole surface.
    if (!scales && destRect &&
        (UINT(destRect->right - destRect->left) != sw || UINT(destRect->bottom - destRect->top) != sh))
        return D3DERR_INVALIDCALL;
    if (!scales && !destRect) {
        D3DSURFACE_DESC dd{};
        destSurface->GetDesc(&dd);
        if (dd.Width != sw || dd.Height != sh)
            return D3DERR_INVALIDCALL;
    }
    const auto info = formatInfo(sd.Format);
    if (!info.known || info.compressed)
        return D3DERR_INVALIDCALL;
    D3DLOCKED_RECT locked{};
    // Locking just the rectangle makes pBits point at its first pixel, so the decoder starts there
    // and steps by the surface's pitch.
    if (FAILED(srcSurface->LockRect(&locked, &sr, D3DLOCK_READONLY)))
        return D3DERR_INVALIDCALL;
    std::vector<std::uint32_t> pixels(std::size_t(sw) * sh);
    const bool decoded = decodeToArgb(sd.Format, static_cast<const BYTE*>(locked.pBits), locked.Pitch, sw, sh, pixels.data());
    // Unlocked before the result is tested and before the target is written, so no path leaves the
    // source locked, even if both are the same surface.
    srcSurface->UnlockRect();
    if (!decoded)
        return D3DERR_INVALIDCALL;
    return loadArgbIntoSurface(destSurface, destRect, pixels.data(), sw, sw, sh, scales ? kind : D3DX_FILTER_NONE, 0);
}

HRESULT D3DXLoadSurfaceFromFileInMemory(IDirect3DSurface9* destSurface, const PALETTEENTRY*, const RECT* destRect,
    LPCVOID srcData, UINT srcDataSize, const RECT* srcRect, DWORD filter, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo)
{
    if (!destSurface || !srcData || srcDataSize == 0)
        return D3DERR_INVALIDCALL;
    std::string error;
    Image image;
    ArgbImage decoded;
    if (!probe(srcData, srcDataSize, "memory", image, &error) ||
        !decode(srcData, srcDataSize, "memory", image, decoded, &error)) {
        reportError(error);
        return D3DXERR_INVALIDDATA;
    }
    if (srcInfo)
        *srcInfo = image.info;
    const RECT sr = srcRect ? *srcRect : RECT{0, 0, LONG(decoded.width), LONG(decoded.height)};
    if (sr.left < 0 || sr.top < 0 || sr.left >= sr.right || sr.top >= sr.bottom || UINT(sr.right) > decoded.width ||
        UINT(sr.bottom) > decoded.height)
        return D3DERR_INVALIDCALL;
    // Points at the rectangle's first pixel inside the full picture. The rows stay decoded.width
    // apart, which is why that is passed as the stride and no cut-out copy is made.
    std::uint32_t* part = decoded.pixels.get() + std::size_t(sr.top) * decoded.width + UINT(sr.left);
    return loadArgbIntoSurface(destSurface, destRect, part, decoded.width, UINT(sr.right - sr.left),
        UINT(sr.bottom - sr.top), filter, colorKey);
}

// Rebuilds the levels below srcLevel by repeated halving. The filter argument is not used; the 2x2
// box of halve serves for whatever is asked.
HRESULT D3DXFilterTexture(IDirect3DBaseTexture9* base, const PALETTEENTRY*, UINT srcLevel, DWORD)
{
    if (!base)
        return D3DERR_INVALIDCALL;
    IDirect3DTexture9* texture = nullptr;
    // Flat textures alone are handled; cube and volume textures do not answer to this interface. A
    // successful query adds a reference, which the Release at the end gives back.
    if (FAILED(base->QueryInterface(IID_IDirect3DTexture9, reinterpret_cast<void**>(&texture))))
        return D3DERR_INVALIDCALL;
    if (srcLevel == D3DX_DEFAULT)
        srcLevel = 0;
    HRESULT hr = D3D_OK;
    D3DSURFACE_DESC desc{};
    // Also guards the unlock and description calls below, which need an existing level. For the
    // last level the chain has nothing to fill and the call succeeds.
    if (srcLevel >= texture->GetLevelCount()) {
        hr = D3DERR_INVALIDCALL;
    } else if (texture->GetLevelDesc(srcLevel, &desc), !formatInfo(desc.Format).compressed) {
        // Compressed textures keep the levels they were given.
        D3DLOCKED_RECT locked{};
        texture->LockRect(srcLevel, &locked, nullptr, D3DLOCK_READONLY);
        std::vector<std::uint32_t> pixels(std::size_t(desc.Width) * desc.Height);
        decodeToArgb(desc.Format, static_cast<const BYTE*>(locked.pBits), locked.Pitch, desc.Width, desc.Height, pixels.data());
        // The level is copied out and unlocked first, as writeChain then locks the other levels of
        // the same texture one at a time.
        texture->UnlockRect(srcLevel);
        LockedTexture target(texture);
        if (!writeChain(target, desc.Format, srcLevel, texture->GetLevelCount(), pixels.data(), desc.Width, desc.Height))
            hr = D3DERR_INVALIDCALL;
    }
    texture->Release();
    return hr;
}
