// The device-free half of the image loaders: sizes refused on the header
// alone, and texture levels made from files larger than a texture may be.
#include "platform/d3d9/Formats.h"
#include "platform/d3dx9/D3DXTex.h"
#include "platform_gl/d3d9/ImageFiles.h"
#include "support/ImageHeaders.h"
#include "support/PngStreams.h"

#include <png.h>

#include <gtest/gtest.h>

#include <csetjmp>
#include <string>
#include <vector>

namespace {

using testsupport::bmpHeader;
using testsupport::jpegHeader;
using testsupport::pngHeader;
using testsupport::le16;
using testsupport::le32;
using testsupport::rleTga;

// Levels in plain memory, each its exact size, checked by ASan.
class MemoryLevels final : public Brak::d3dx9::TextureLevels {
public:
    // One empty vector for each planned level; lock() gives it its size.
    explicit MemoryLevels(const Brak::d3dx9::TexturePlan& plan) : plan_(plan), levels(plan.levels) {}
    BYTE* lock(UINT level, std::ptrdiff_t& pitch) override
    {
        // Halving stops at 1 on each side separately: level 3 of 8192 x 4 is 1024 x 1, not 1024 x
        // 0.
        const UINT w = std::max(1u, plan_.width >> level), h = std::max(1u, plan_.height >> level);
        pitch = Brak::d3d9::formatPitch(plan_.format, w);
        // Allocates exactly pitch times rows, so a write past the level leaves the heap block.
        // Locking a level again discards its contents, and a level outside the plan makes at()
        // throw.
        levels.at(level).assign(std::size_t(pitch) * Brak::d3d9::formatRows(plan_.format, h), 0xCD);
        return levels[level].data();
    }
    // Nothing to hand back: the bytes stay in levels for the test to read.
    void unlock(UINT) override {}

    Brak::d3dx9::TexturePlan plan_;
    std::vector<std::vector<BYTE>> levels;
};

// The fewest bytes of compressed data that can hold an RGBA picture w x h:
// DEFLATE expands a byte to at most 1032.
std::uint32_t pngData(std::uint64_t w, std::uint64_t h) { return std::uint32_t((h * (1 + 4 * w) + 1031) / 1032); }

TEST(ImageLimits, HeadersAboveTheLimitsAreRefusedWithTheFileName)
{
    // The accepted PNGs mark two limits, 16384 on a side and 67,108,864 pixels in all, which 8192
    // x 8192 and 16384 x 4096 both reach exactly. The BMP has sides that fit but 72,000,000
    // pixels. Accepted PNGs also need believable data: 8192 rows of 1 + 4 * 8192 bytes make
    // 268,443,648, and dividing by 1032, rounded up, gives 260,120.
    const struct {
        const char* what;
        std::string bytes;
        const char* size; // as the message gives it; null when allowed
    } cases[] = {
        {"PNG of 8192 x 8193", pngHeader(8192, 8193), "8192 x 8193"},
        {"PNG of 16385 x 1", pngHeader(16385, 1), "16385 x 1"},
        {"PNG of 8192 x 8192", pngHeader(8192, 8192, pngData(8192, 8192)), nullptr},
        {"PNG of 16384 x 4096", pngHeader(16384, 4096, pngData(16384, 4096)), nullptr},
        {"run-length TGA of 16385 x 1", rleTga(16385, 1, nullptr), "16385 x 1"},
        {"run-length TGA of 65535 x 65535", rleTga(65535, 65535, nullptr), "65535 x 65535"},
        {"BMP of 9000 x 8000", bmpHeader(9000, 8000), "9000 x 8000"},
        {"JPEG of 16400 x 8", jpegHeader(16400, 8), "16400 x 8"},
        {"JPEG of 16384 x 8", jpegHeader(16384, 8, 256), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        D3DXIMAGE_INFO info{};
        std::string error;
        const bool ok = Brak::d3dx9::probeImage(c.bytes.data(), c.bytes.size(), "ui/intro/bomb.img", info, &error);
        if (!c.size) {
            EXPECT_TRUE(ok) << error;
            continue;
        }
        EXPECT_FALSE(ok);
        // The message must carry both the file's name and the refused size, so that a bad asset
        // can be found from the log line alone.
        EXPECT_NE(error.find("'ui/intro/bomb.img'"), std::string::npos) << error;
        EXPECT_NE(error.find(c.size), std::string::npos) << error;
        // Refused on the header: decoding is never tried.
        Brak::d3dx9::ArgbImage image;
        std::string decodeError;
        EXPECT_FALSE(Brak::d3dx9::decodeImage(c.bytes.data(), c.bytes.size(), "ui/intro/bomb.img", image, &decodeError));
        // Decoding repeats the header check itself, so a caller that skips the probe gets the same
        // refusal, and no pixel buffer is allocated.
        EXPECT_EQ(decodeError, error);
        EXPECT_EQ(image.pixels, nullptr);
    }
}

TEST(ImageLimits, DecodedPictureIsOneArgbBufferTopRowFirst)
{
    // A TGA packet covers at most 128 pixels, so a row of 300 takes several. Giving the top row
    // its own colour exposes a picture stored upside down.
    const std::string tga = rleTga(300, 3, [](std::uint32_t y) { return y == 0 ? 0xFF112233u : 0x80445566u; });
    Brak::d3dx9::ArgbImage image;
    std::string error;
    ASSERT_TRUE(Brak::d3dx9::decodeImage(tga.data(), tga.size(), "a.tga", image, &error)) << error;
    ASSERT_EQ(image.width, 300u);
    ASSERT_EQ(image.height, 3u);
    const std::uint32_t* p = image.pixels.get();
    // Row 0 fills indexes 0 to 299 and the other two rows 300 to 899. Testing both ends of each
    // range would show any padding between rows.
    for (std::size_t i : {std::size_t(0), std::size_t(299)})
        EXPECT_EQ(p[i], 0xFF112233u);
    for (std::size_t i : {std::size_t(300), std::size_t(899)})
        EXPECT_EQ(p[i], 0x80445566u);
}

// A 3 x 1 grey PNG (69 bytes) and the same bytes with its IDAT chunk
// declaring a gigabyte: refused by the chunk walk, before the decoder grows
// a buffer to the declared length.
TEST(ImageLimits, PngChunksMustLieInTheFile)
{
    // The explicit length is needed because the bytes contain zeros, at which a plain C string
    // would end.
    const std::string grey("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x03\0\0\0\x01\x08\0\0\0\0\x3e\x8b\x4b\x68"
                           "\0\0\0\x0cIDATx\x9c\x63\x60\x68\xf8\x0f\0\x02\x03\x01\x80\x24\x61\xf5\x97"
                           "\0\0\0\0IEND\xae\x42\x60\x82",
        69);
    std::string huge = grey;
    // The IDAT length sits at offset 33, after the 8-byte signature and the 25-byte IHDR chunk. It
    // is big-endian, so 40 00 00 00 is 1 GiB.
    huge.replace(33, 4, "\x40\0\0\0", 4);
    // Changing the length's last byte from 12 to 13 makes the walk look for the next chunk at
    // offset 58 instead of 57. It then reads 00 00 00 49 as a length, 73 bytes, which passes the
    // end of the 69-byte file. Cutting at 57 leaves whole chunks but no IEND, and that is refused
    // in the same way; only IEND's checksum may be absent.
    const struct {
        const char* what;
        std::string bytes;
        bool decodes;
    } cases[] = {
        {"as written", grey, true},
        {"IEND without its checksum", grey.substr(0, 65), true},
        {"IDAT declaring 1 GiB", huge, false},
        {"IDAT declaring one byte more than the file holds", std::string(grey).replace(36, 1, "\x0d", 1), false},
        {"cut inside IDAT", grey.substr(0, 45), false},
        {"cut before IEND", grey.substr(0, 57), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        D3DXIMAGE_INFO info{};
        std::string error;
        // The probe succeeds even for the damaged files, since their IHDR is intact; only decoding
        // walks the later chunks.
        ASSERT_TRUE(Brak::d3dx9::probeImage(c.bytes.data(), c.bytes.size(), "t.png", info, &error)) << error;
        EXPECT_EQ(info.Width, 3u);
        Brak::d3dx9::ArgbImage image;
        const bool ok = Brak::d3dx9::decodeImage(c.bytes.data(), c.bytes.size(), "t.png", image, &error);
        EXPECT_EQ(ok, c.decodes) << error;
        if (ok) {
            ASSERT_EQ(image.width, 3u);
            ASSERT_EQ(image.height, 1u);
            for (int i = 0; i < 3; ++i) {
                const std::uint32_t p = image.pixels.get()[i];
                // Grey without alpha must come out opaque, with its one sample repeated in red,
                // green and blue.
                EXPECT_EQ(p >> 24, 0xFFu);
                EXPECT_EQ(p & 0xFF, (p >> 8) & 0xFF) << "grey";
                EXPECT_EQ(p & 0xFF, (p >> 16) & 0xFF) << "grey";
            }
        } else {
            EXPECT_EQ(error, "'t.png': PNG chunk runs past the end of the file");
        }
    }
}

// A PNG of the kind written by libpng, every sample all ones (palette
// pictures: index 1 of black and white, at 4 bits).
std::string libpngPicture(const testsupport::PngKind& kind)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Declared ahead of setjmp, because libpng reports errors by longjmp and the jump must not
    // pass over the vectors' construction.
    std::vector<std::vector<png_byte>> rows;
    std::vector<png_bytep> pointers;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        // An empty string tells the caller that writing failed.
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
        },
        nullptr);
    png_set_IHDR(png, info, kind.width, kind.height, int(kind.depth), int(kind.colourType),
        kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    png_color palette[2] = {{0, 0, 0}, {255, 255, 255}};
    if (kind.colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, palette, 2);
    png_write_info(png, info);
    // 0x11 packs two 4-bit indexes of 1, while 0xFF sets every bit of the other kinds, alpha
    // included. The row length comes from libpng: 37 pixels at 4 bits are 148 bits, so 19 bytes.
    rows.assign(kind.height, std::vector<png_byte>(png_get_rowbytes(png, info), kind.colourType == 3 ? 0x11 : 0xFF));
    for (auto& row : rows)
        pointers.push_back(row.data());
    // Takes full-size rows even for an interlaced picture; libpng picks the pixels of each Adam7
    // pass itself.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The decoder inflates a PNG's whole stream: one that runs past the rows
// is refused, pictures of every kind read.
TEST(ImageLimits, APngStreamMayNotRunPastItsRows)
{
    using testsupport::PngKind;
    // The interlaced 7 x 5 picture really holds 81 bytes: 35 pixels of two bytes and a filter byte
    // for each of its 11 pass rows. For the corrupt stream, offset 43 is 8 of signature, 25 of
    // IHDR, 8 of IDAT length and type and 2 of zlib header; the low bits of 0x07 mark a final
    // block of type 3. The single interlaced pixel leaves every pass but the first empty.
    const struct {
        const char* what;
        std::string bytes;
        PngKind kind;
        const char* error; // null when it reads
    } cases[] = {
        {"1 x 1 whose data inflates to 4 MiB", testsupport::pngOfStream({}, std::string(4 << 20, '\0')), {},
         "'t.png': PNG image data inflates to more than its rows hold"},
        {"interlaced 7 x 5 of 16-bit grey whose data inflates to 4 MiB",
         testsupport::pngOfStream({7, 5, 16, 0, true}, std::string(4 << 20, '\0'), 4096), {7, 5, 16, 0, true},
         "'t.png': PNG image data inflates to more than its rows hold"},
        // The first block's type, after the zlib header, made the reserved one.
        {"data that does not inflate", testsupport::pngOfStream({}, std::string(5, '\0')).replace(43, 1, "\x07", 1), {},
         "'t.png': image data is corrupt"},
        {"RGBA, 8 bits", "", {640, 480, 8, 6, false}, nullptr},
        {"RGBA, 16 bits, interlaced", "", {300, 200, 16, 6, true}, nullptr},
        {"RGB, 8 bits, interlaced", "", {13, 7, 8, 2, true}, nullptr},
        {"grey, 1 bit, interlaced", "", {37, 3, 1, 0, true}, nullptr},
        {"grey and alpha, 16 bits, interlaced, one pixel", "", {1, 1, 16, 4, true}, nullptr},
        {"palette, 4 bits", "", {37, 5, 4, 3, false}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Failing cases bring their own bytes; readable ones leave them empty and are written by
        // libpng from their kind.
        const std::string bytes = c.error ? c.bytes : libpngPicture(c.kind);
        ASSERT_FALSE(bytes.empty());
        D3DXIMAGE_INFO info{};
        std::string error;
        // Each header is valid, so a later failure can only come from the image data.
        ASSERT_TRUE(Brak::d3dx9::probeImage(bytes.data(), bytes.size(), "t.png", info, &error)) << error;
        Brak::d3dx9::ArgbImage image;
        const bool ok = Brak::d3dx9::decodeImage(bytes.data(), bytes.size(), "t.png", image, &error);
        if (c.error) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, c.error);
            continue;
        }
        ASSERT_TRUE(ok) << error;
        ASSERT_EQ(image.width, c.kind.width);
        ASSERT_EQ(image.height, c.kind.height);
        const std::size_t last = std::size_t(image.width) * image.height - 1;
        // All samples are at their maximum, so every kind must give opaque white. The last pixel
        // shows that decoding reached the end of the picture.
        EXPECT_EQ(image.pixels.get()[0], 0xFFFFFFFFu);
        EXPECT_EQ(image.pixels.get()[last], 0xFFFFFFFFu);
    }
}

// A DXT1 image w x h of one 565 colour.
std::string solidDxt1(unsigned w, unsigned h, std::uint16_t colour)
{
    std::string s = testsupport::ddsHeader(w, h, 1, 0x4, 0x31545844);
    // One turn for each 4 x 4 block, so w and h must be multiples of 4.
    for (unsigned i = 0; i < (w / 4) * (h / 4); ++i) {
        // A block is two colours and 32 bits of indexes, 8 bytes in all. Zero indexes select the
        // first colour for all 16 pixels, so the second is never seen.
        le16(s, colour);
        le16(s, 0);
        le32(s, 0);
    }
    return s;
}

TEST(TextureLevels, DdsWiderThanATextureIsResampledNotCopied)
{
    // 16384 x 4 DXT1: 32 KB of file, twice as wide as a texture may be.
    const std::string dds = solidDxt1(16384, 4, 0xF800);
    D3DXIMAGE_INFO info{};
    std::string error;
    ASSERT_TRUE(Brak::d3dx9::probeImage(dds.data(), dds.size(), "Textures/wide.dds", info, &error)) << error;
    const auto plan = Brak::d3dx9::planTexture(info, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, D3DFMT_UNKNOWN, D3DX_DEFAULT, 0);
    EXPECT_EQ(plan.width, 8192u);
    EXPECT_EQ(plan.height, 4u);
    EXPECT_EQ(plan.format, D3DFMT_DXT1) << "decoded, resampled and compressed again";
    // From 8192 down to 1 takes 13 halvings, which with the top level makes 14.
    EXPECT_EQ(plan.levels, 14u);
    EXPECT_FALSE(Brak::d3dx9::copiesFileLevels(info, plan));
    MemoryLevels target(plan);
    ASSERT_EQ(Brak::d3dx9::fillTextureLevels(dds.data(), dds.size(), "Textures/wide.dds", plan, target, &error), D3D_OK) << error;
    // The top level, the first reduced one and the final 1 x 1 are enough to show that the chain
    // was filled from end to end.
    for (UINT level : {0u, 1u, 13u}) {
        SCOPED_TRACE(level);
        const UINT w = std::max(1u, 8192u >> level), h = std::max(1u, 4u >> level);
        const auto& bytes = target.levels[level];
        // Small levels still take a whole block, so the size comes from the format and not from w
        // * h.
        ASSERT_EQ(bytes.size(), Brak::d3d9::formatImageBytes(D3DFMT_DXT1, w, h));
        std::vector<std::uint32_t> pixels(std::size_t(w) * h);
        ASSERT_TRUE(Brak::d3d9::decodeToArgb(D3DFMT_DXT1, bytes.data(), Brak::d3d9::formatPitch(D3DFMT_DXT1, w), w, h, pixels.data()));
        // 0xF800 is full red in 565, and averaging equal pixels keeps it, so each level must
        // decode to pure red.
        EXPECT_EQ(pixels.front(), 0xFFFF0000u);
        EXPECT_EQ(pixels.back(), 0xFFFF0000u);
    }

    // A plan the file does not fit (an inconsistent caller) is refused, not overrun.
    Brak::d3dx9::TexturePlan wrong = plan;
    wrong.format = D3DFMT_DXT2; // not made from other data
    EXPECT_EQ(Brak::d3dx9::fillTextureLevels(dds.data(), dds.size(), "Textures/wide.dds", wrong, target, &error),
        D3DERR_INVALIDCALL);
    EXPECT_NE(error.find("'Textures/wide.dds'"), std::string::npos) << error;
}

TEST(TextureLevels, DdsOfATexturesSizeIsCopiedAsStored)
{
    const std::string dds = solidDxt1(8, 8, 0x07E0);
    D3DXIMAGE_INFO info{};
    ASSERT_TRUE(Brak::d3dx9::probeImage(dds.data(), dds.size(), "a.dds", info, nullptr));
    // Size, level count and format are all left to the file. It stores one level, so the plan has
    // one, where a full chain for 8 x 8 would have four.
    const auto plan = Brak::d3dx9::planTexture(info, 0, 0, D3DX_FROM_FILE, D3DFMT_FROM_FILE, D3DX_DEFAULT, 0);
    EXPECT_EQ(plan.format, D3DFMT_DXT1);
    EXPECT_EQ(plan.levels, 1u);
    ASSERT_TRUE(Brak::d3dx9::copiesFileLevels(info, plan));
    MemoryLevels target(plan);
    ASSERT_EQ(Brak::d3dx9::fillTextureLevels(dds.data(), dds.size(), "a.dds", plan, target, nullptr), D3D_OK);
    // The DDS header takes 128 bytes; the rest must arrive unchanged, four blocks or 32 bytes.
    EXPECT_EQ(std::string(target.levels[0].begin(), target.levels[0].end()), dds.substr(128));
}

} // namespace
