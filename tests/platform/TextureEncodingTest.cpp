// The device-free half of texture loading: what image info reports for each
// kind of file, the DXT block encoder, and texture levels planned into
// compressed formats.
#include "platform/d3d9/Formats.h"
#include "platform/d3dx9/D3DXTex.h"
#include "support/TextureFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace tf = testsupport::texturefiles;
using Brak::d3d9::decodeToArgb;
using Brak::d3d9::encodeFromArgb;
using Brak::d3d9::formatImageBytes;
using Brak::d3d9::formatPitch;

std::uint32_t gradient(unsigned x, unsigned y, unsigned, unsigned)
{
    return 0xFF000000u | ((x * 4) << 16) | ((y * 4) << 8) | ((x + y) * 2);
}

// Levels in plain memory, each its exact size.
class MemoryLevels final : public Brak::d3dx9::TextureLevels {
public:
    explicit MemoryLevels(const Brak::d3dx9::TexturePlan& plan) : plan_(plan), levels(plan.levels) {}
    BYTE* lock(UINT level, std::ptrdiff_t& pitch) override
    {
        const UINT w = std::max(1u, plan_.width >> level), h = std::max(1u, plan_.height >> level);
        pitch = formatPitch(plan_.format, w);
        levels.at(level).assign(formatImageBytes(plan_.format, w, h), 0xCD);
        return levels[level].data();
    }
    void unlock(UINT) override {}
    // A level decoded to A8R8G8B8.
    std::vector<std::uint32_t> decoded(UINT level) const
    {
        const UINT w = std::max(1u, plan_.width >> level), h = std::max(1u, plan_.height >> level);
        std::vector<std::uint32_t> pixels(std::size_t(w) * h);
        EXPECT_TRUE(decodeToArgb(plan_.format, levels.at(level).data(), formatPitch(plan_.format, w), w, h, pixels.data()));
        return pixels;
    }

    Brak::d3dx9::TexturePlan plan_;
    std::vector<std::vector<BYTE>> levels;
};

// Largest difference of one channel (the mask picks channels).
int worstChannel(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, std::uint32_t mask = 0xFFFFFFFFu)
{
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            if ((mask >> shift) & 0xFF)
                worst = std::max(worst, std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)));
    return worst;
}

TEST(ImageInfo, ReportsTheFormatAndKindOfEachFile)
{
    const tf::Texels colour = tf::solid(0x80402010);
    const struct {
        const char* what;
        std::string bytes;
        D3DFORMAT format;
        D3DRESOURCETYPE type;
        UINT depth, mips;
    } cases[] = {
        {"TGA, 32 bits", tf::tga(4, 2, 32, colour), D3DFMT_A8R8G8B8, D3DRTYPE_TEXTURE, 1, 1},
        {"TGA, 24 bits", tf::tga(4, 2, 24, colour), D3DFMT_R8G8B8, D3DRTYPE_TEXTURE, 1, 1},
        {"TGA, 8-bit grey", tf::tga(4, 2, 8, colour), D3DFMT_L8, D3DRTYPE_TEXTURE, 1, 1},
        {"BMP, 24 bits", tf::bmp(3, 2, 24, colour), D3DFMT_R8G8B8, D3DRTYPE_TEXTURE, 1, 1},
        {"BMP, 32 bits with alpha", tf::bmp(3, 2, 32, colour), D3DFMT_A8R8G8B8, D3DRTYPE_TEXTURE, 1, 1},
        {"DDS, 24 bits", tf::dds({.width = 4, .height = 4, .format = tf::DdsFormat::R8G8B8}, colour), D3DFMT_R8G8B8,
            D3DRTYPE_TEXTURE, 1, 1},
        {"DDS, DXT1 with mips", tf::dds({.width = 8, .height = 4, .mips = 4, .format = tf::DdsFormat::DXT1}, colour),
            D3DFMT_DXT1, D3DRTYPE_TEXTURE, 1, 4},
        {"DDS, cube", tf::dds({.width = 4, .height = 4, .cube = true}, colour), D3DFMT_A8R8G8B8, D3DRTYPE_CUBETEXTURE, 1, 1},
        {"DDS, volume", tf::dds({.width = 4, .height = 2, .depth = 8, .mips = 4}, colour), D3DFMT_A8R8G8B8,
            D3DRTYPE_VOLUMETEXTURE, 8, 4},
        {"DDS, DXT1 volume", tf::dds({.width = 8, .height = 8, .depth = 2, .format = tf::DdsFormat::DXT1}, colour),
            D3DFMT_DXT1, D3DRTYPE_VOLUMETEXTURE, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        D3DXIMAGE_INFO info{};
        std::string error;
        ASSERT_TRUE(Brak::d3dx9::probeImage(c.bytes.data(), c.bytes.size(), "a.img", info, &error)) << error;
        EXPECT_EQ(info.Format, c.format);
        EXPECT_EQ(info.ResourceType, c.type);
        EXPECT_EQ(info.Depth, c.depth);
        EXPECT_EQ(info.MipLevels, c.mips);
    }

}

// Image info reads a DDS header alone; the loaders' probe checks the data.
TEST(ImageInfo, DdsDataShorterThanItsHeaderSaysIsRefusedWhenLoaded)
{
    const std::string volume = tf::dds({.width = 4, .height = 4, .depth = 4}, gradient);
    const struct {
        const char* what;
        std::string bytes;
        HRESULT info;
    } cases[] = {
        {"data short by a byte", tf::truncated(volume, 1), D3D_OK},
        {"header cut short", tf::truncated(volume, 4 * 4 * 4 * 4 + 1), D3DXERR_INVALIDDATA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        D3DXIMAGE_INFO info{};
        EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(c.bytes.data(), UINT(c.bytes.size()), &info), c.info);
        if (c.info == D3D_OK) {
            EXPECT_EQ(info.ResourceType, D3DRTYPE_VOLUMETEXTURE);
            EXPECT_EQ(info.Depth, 4u);
        }
        std::string error;
        EXPECT_FALSE(Brak::d3dx9::probeImage(c.bytes.data(), c.bytes.size(), "Textures/short.dds", info, &error));
        EXPECT_NE(error.find("'Textures/short.dds'"), std::string::npos) << error;
        EXPECT_NE(error.find("truncated"), std::string::npos) << error;
    }
}

TEST(ImageInfo, TwentyFourBitFilesLoadAsStored)
{
    for (const std::string& file : {tf::tga(5, 3, 24, gradient), tf::bmp(5, 3, 24, gradient)}) {
        D3DXIMAGE_INFO info{};
        ASSERT_TRUE(Brak::d3dx9::probeImage(file.data(), file.size(), "a", info, nullptr));
        const auto plan = Brak::d3dx9::planTexture(info, 0, 0, 1, D3DFMT_FROM_FILE, D3DX_FILTER_NONE, 0);
        EXPECT_EQ(plan.format, D3DFMT_R8G8B8);
        MemoryLevels target(plan);
        ASSERT_EQ(Brak::d3dx9::fillTextureLevels(file.data(), file.size(), "a", plan, target, nullptr), D3D_OK);
        ASSERT_EQ(target.levels[0].size(), 5u * 3u * 3u);
        const auto pixels = target.decoded(0);
        for (unsigned y : {0u, 2u})
            for (unsigned x : {0u, 4u})
                EXPECT_EQ(pixels[y * 5 + x], gradient(x, y, 0, 0)) << x << "," << y;
    }
}

// Round trips through the encoder, each against the error it may leave.
TEST(DxtEncoder, RoundTripsWithinTheEncodersTolerance)
{
    // Two 5:6:5 colours per block, shared by every texel of a half: exact.
    const auto twoColours = [](unsigned x, unsigned y, unsigned, unsigned) -> std::uint32_t {
        if ((x / 4 + y / 4) % 2)
            return x % 4 < 2 ? 0xFFFF0000u : 0xFF0000FFu;
        return x % 4 < 2 ? 0xFF00FF00u : 0xFFFFFFFFu;
    };
    const auto alphaRamp = [](unsigned x, unsigned y, unsigned, unsigned) {
        return (std::uint32_t((x * 8 + y) & 0xFF) << 24) | 0x00408020u;
    };
    const struct {
        const char* what;
        D3DFORMAT format;
        UINT w, h;
        tf::Texels texels;
        int colourTolerance, alphaTolerance;
    } cases[] = {
        {"DXT1, two 5:6:5 colours per block", D3DFMT_DXT1, 8, 8, twoColours, 0, 0},
        {"DXT5, two 5:6:5 colours per block", D3DFMT_DXT5, 8, 8, twoColours, 0, 0},
        {"DXT1, smooth gradient", D3DFMT_DXT1, 64, 64, gradient, 10, 0},
        {"DXT5, smooth gradient", D3DFMT_DXT5, 64, 64, gradient, 10, 0},
        {"DXT1, 5 x 3: partial edge blocks", D3DFMT_DXT1, 5, 3, gradient, 8, 0},
        // One colour, rounded to 5:6:5.
        {"DXT5, alpha ramp", D3DFMT_DXT5, 32, 8, alphaRamp, 4, 2},
        {"DXT3, alpha ramp (4 bits)", D3DFMT_DXT3, 32, 8, alphaRamp, 4, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint32_t> source(std::size_t(c.w) * c.h), back(source.size());
        for (UINT y = 0; y < c.h; ++y)
            for (UINT x = 0; x < c.w; ++x)
                source[y * c.w + x] = c.texels(x, y, 0, 0);
        const UINT pitch = formatPitch(c.format, c.w);
        std::vector<BYTE> blocks(formatImageBytes(c.format, c.w, c.h), 0xCD), again(blocks.size(), 0);
        ASSERT_TRUE(encodeFromArgb(c.format, source.data(), c.w, c.h, blocks.data(), pitch));
        ASSERT_TRUE(decodeToArgb(c.format, blocks.data(), pitch, c.w, c.h, back.data()));
        EXPECT_LE(worstChannel(source, back, 0x00FFFFFF), c.colourTolerance);
        EXPECT_LE(worstChannel(source, back, 0xFF000000), c.alphaTolerance);
        // The same pixels give the same blocks.
        ASSERT_TRUE(encodeFromArgb(c.format, source.data(), c.w, c.h, again.data(), pitch));
        EXPECT_EQ(blocks, again);
    }
}

TEST(DxtEncoder, Dxt1LeavesTexelsBelowHalfAlphaTransparent)
{
    std::vector<std::uint32_t> source(16);
    for (unsigned i = 0; i < 16; ++i)
        source[i] = (i % 3 == 0 ? 0x7F000000u : 0x80000000u) | 0x00C08040u;
    BYTE block[8];
    ASSERT_TRUE(encodeFromArgb(D3DFMT_DXT1, source.data(), 4, 4, block, 8));
    std::vector<std::uint32_t> back(16);
    ASSERT_TRUE(decodeToArgb(D3DFMT_DXT1, block, 8, 4, 4, back.data()));
    for (unsigned i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        if (i % 3 == 0) {
            EXPECT_EQ(back[i], 0u);
        } else {
            EXPECT_EQ(back[i] >> 24, 0xFFu);
            EXPECT_LE(worstChannel({back[i]}, {0xFFC08040u}), 4);
        }
    }
    // Formats the encoder does not write are refused, not guessed.
    EXPECT_FALSE(encodeFromArgb(D3DFMT_DXT2, source.data(), 4, 4, block, 8));
    EXPECT_FALSE(encodeFromArgb(D3DFMT_DXT4, source.data(), 4, 4, block, 8));
}

// Compressed targets are made from any image, with the whole chain.
TEST(DxtEncoder, PlannedTexturesCompressEveryLevel)
{
    // 16 x 16 quadrants: down to level 1 (8 x 8), each is whole blocks.
    const auto quadrants = [](unsigned x, unsigned y, unsigned, unsigned) {
        const std::uint32_t q[4] = {0x80FF0000u, 0xFF00FF00u, 0x400000FFu, 0xFFFFFFFFu};
        return q[(y >= 8) * 2 + (x >= 8)];
    };
    const struct {
        const char* what;
        std::string file;
        D3DFORMAT requested;
        UINT mips;
        D3DFORMAT made;
        UINT levels;
        std::uint32_t mask; // channels compared
    } cases[] = {
        {"24-bit TGA to DXT1", tf::tga(16, 16, 24, quadrants), D3DFMT_DXT1, D3DX_DEFAULT, D3DFMT_DXT1, 5, 0x00FFFFFF},
        {"32-bit TGA to DXT5", tf::tga(16, 16, 32, quadrants), D3DFMT_DXT5, 0, D3DFMT_DXT5, 5, 0xFFFFFFFF},
        {"32-bit TGA to DXT3", tf::tga(16, 16, 32, quadrants), D3DFMT_DXT3, 2, D3DFMT_DXT3, 2, 0xFFFFFFFF},
        {"DXT1 file of one level, whole chain",
            tf::dds({.width = 16, .height = 16, .format = tf::DdsFormat::DXT1}, quadrants), D3DFMT_FROM_FILE, D3DX_DEFAULT,
            D3DFMT_DXT1, 5, 0x00FFFFFF},
        {"DXT2 is not made from other data", tf::tga(16, 16, 32, quadrants), D3DFMT_DXT2, 2, D3DFMT_A8R8G8B8, 2, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        D3DXIMAGE_INFO info{};
        ASSERT_TRUE(Brak::d3dx9::probeImage(c.file.data(), c.file.size(), "q", info, nullptr));
        const auto plan = Brak::d3dx9::planTexture(info, D3DX_DEFAULT, D3DX_DEFAULT, c.mips, c.requested, D3DX_FILTER_TRIANGLE, 0);
        EXPECT_EQ(plan.format, c.made);
        EXPECT_EQ(plan.levels, c.levels);
        MemoryLevels target(plan);
        std::string error;
        ASSERT_EQ(Brak::d3dx9::fillTextureLevels(c.file.data(), c.file.size(), "q", plan, target, &error), D3D_OK) << error;
        // Levels 0 and 1 hold the quadrants, corners included.
        const int tolerance = c.made == D3DFMT_DXT3 ? 8 : 4;
        for (UINT level : {0u, 1u}) {
            const auto pixels = target.decoded(level);
            const unsigned side = 16 >> level;
            for (unsigned q = 0; q < 4; ++q) {
                SCOPED_TRACE(testing::Message() << "level " << level << ", quadrant " << q);
                const unsigned x = (q % 2) * (side - 1), y = (q / 2) * (side - 1);
                const std::uint32_t expected = quadrants(x << level, y << level, 0, 0);
                EXPECT_LE(worstChannel({pixels[y * side + x]}, {expected}, c.mask), tolerance);
            }
        }
    }
}

} // namespace
