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

// file with the little-endian u32 at offset set to value.
std::string withU32(std::string file, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        file[offset + i] = char((value >> (8 * i)) & 0xFF);
    return file;
}

// A file cut to half, short of its last pixel byte, or empty is refused by
// the image info and by the loader, naming the file, whatever its kind: none
// of them makes a texture of what is missing. Whole files of every layout
// still load, and a BMP without the last row's padding too.
TEST(ImageInfo, AFileCutShortOrEmptyIsRefusedAndAWholeOneLoads)
{
    const std::string bmp24 = tf::bmp(15, 8, 24, gradient); // rows of 45 bytes padded to 48
    const std::string dds = tf::dds({.width = 8, .height = 8}, gradient);
    const unsigned mipFlags = 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000;
    const struct {
        const char* what;
        std::string whole;
        std::size_t padding; // after the last pixel byte
        bool exact;          // level 0 decodes to the texels written
        bool flipped;        // rows the other way round
    } files[] = {
        {"TGA, 24 bits", tf::tga(8, 8, 24, gradient), 0, true, false},
        {"TGA, 32 bits", tf::tga(8, 8, 32, gradient), 0, true, false},
        {"BMP, 24 bits", bmp24, 3, true, false},
        {"BMP, 32 bits", tf::bmp(8, 8, 32, gradient), 0, true, false},
        {"BMP, top-down rows", withU32(bmp24, 22, std::uint32_t(-8)), 3, true, true},
        {"BMP, image size 0", withU32(bmp24, 34, 0), 3, true, false},
        {"DDS, one level", dds, 0, true, false},
        {"DDS, level count 0", withU32(withU32(dds, 8, mipFlags), 28, 0), 0, true, false},
        {"DDS, three levels of four", tf::dds({.width = 8, .height = 4, .mips = 3}, gradient), 0, true, false},
        {"DDS, DXT1", tf::dds({.width = 8, .height = 8, .mips = 2, .format = tf::DdsFormat::DXT1}, gradient), 0, false,
            false},
        {"DDS, cube", tf::dds({.width = 4, .height = 4, .cube = true}, gradient), 0, true, false},
        {"DDS, volume", tf::dds({.width = 4, .height = 4, .depth = 4}, gradient), 0, true, false},
    };
    for (const auto& f : files) {
        const struct {
            const char* how;
            std::string bytes;
            HRESULT info;
        } cases[] = {
            {"whole", f.whole, D3D_OK},
            {"without the last row's padding", tf::truncated(f.whole, f.padding), D3D_OK},
            {"cut to half", f.whole.substr(0, f.whole.size() / 2), D3DXERR_INVALIDDATA},
            {"short of its last pixel byte", tf::truncated(f.whole, f.padding + 1), D3DXERR_INVALIDDATA},
            {"empty", "", D3DERR_INVALIDCALL},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(f.what) + ", " + c.how);
            D3DXIMAGE_INFO info{};
            EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(c.bytes.data(), UINT(c.bytes.size()), &info), c.info);
            const char* name = "Textures/short.img";
            std::string error;
            const bool probed = Brak::d3dx9::probeImage(c.bytes.data(), c.bytes.size(), name, info, &error);
            EXPECT_EQ(probed, c.info == D3D_OK) << error;
            if (!probed) {
                EXPECT_NE(error.find("'Textures/short.img': "), std::string::npos) << error;
                EXPECT_TRUE(error.find("truncated") != std::string::npos || error.find("empty") != std::string::npos)
                    << error;
            }
            Brak::d3dx9::TexturePlan plan{.width = 4, .height = 4, .levels = 1, .format = D3DFMT_A8R8G8B8};
            if (probed)
                plan = Brak::d3dx9::planTexture(info, 0, 0, 1, D3DFMT_A8R8G8B8, D3DX_FILTER_NONE, 0);
            MemoryLevels target(plan);
            std::string fillError;
            const HRESULT filled =
                Brak::d3dx9::fillTextureLevels(c.bytes.data(), c.bytes.size(), name, plan, target, &fillError);
            EXPECT_EQ(filled, probed ? D3D_OK : D3DXERR_INVALIDDATA) << fillError;
            if (!probed) {
                EXPECT_EQ(fillError, error);
                continue;
            }
            if (filled != D3D_OK || !f.exact)
                continue;
            // Level 0 whole: its corner texels as written.
            const auto pixels = target.decoded(0);
            const UINT w = plan.width, h = plan.height;
            const auto texel = [&](UINT x, UINT y) { return gradient(x, f.flipped ? h - 1 - y : y, 0, 0); };
            EXPECT_EQ(pixels[0], texel(0, 0));
            EXPECT_EQ(pixels[w - 1], texel(w - 1, 0));
            EXPECT_EQ(pixels[std::size_t(h - 1) * w], texel(0, h - 1));
            EXPECT_EQ(pixels.back(), texel(w - 1, h - 1));
        }
    }
    // Cut before the header's end: refused on the header.
    const std::string header = tf::truncated(dds, 8 * 8 * 4 + 1);
    D3DXIMAGE_INFO info{};
    EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(header.data(), UINT(header.size()), &info), D3DXERR_INVALIDDATA);
    std::string error;
    EXPECT_FALSE(Brak::d3dx9::probeImage(header.data(), header.size(), "Textures/short.dds", info, &error));
    EXPECT_EQ(error, "'Textures/short.dds': DDS header is truncated");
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

// A colour block: endpoints c0, c1 and sixteen 2-bit indices.
std::vector<BYTE> colourBlock(std::uint16_t c0, std::uint16_t c1, const int (&index)[16])
{
    std::uint32_t bits = 0;
    for (int i = 0; i < 16; ++i)
        bits |= std::uint32_t(index[i]) << (2 * i);
    return {BYTE(c0), BYTE(c0 >> 8), BYTE(c1), BYTE(c1 >> 8), BYTE(bits), BYTE(bits >> 8), BYTE(bits >> 16), BYTE(bits >> 24)};
}

// A DXT5 alpha block: endpoints a0, a1 and sixteen 3-bit indices.
std::vector<BYTE> alphaBlock(BYTE a0, BYTE a1, const int (&index)[16])
{
    std::uint64_t bits = 0;
    for (int i = 0; i < 16; ++i)
        bits |= std::uint64_t(index[i]) << (3 * i);
    std::vector<BYTE> out{a0, a1};
    for (int i = 0; i < 6; ++i)
        out.push_back(BYTE(bits >> (8 * i)));
    return out;
}

std::vector<BYTE> operator+(std::vector<BYTE> a, const std::vector<BYTE>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Exact texels of hand-made blocks: both colour modes of DXT1 (and DXT5
// ignoring them), both alpha modes of DXT5, DXT3's nibbles, and images
// whose sides are not whole blocks.
TEST(DxtDecoder, DecodesEachModeExactly)
{
    // 0xFFE0 is (255, 255, 0), 0x003F is (0, 4, 255). Thirds and halves
    // round down.
    const std::uint32_t four[4] = {0xFFFFFF00u, 0xFF0004FFu, 0xFFAAAB55u, 0xFF5557AAu};
    const std::uint32_t three[4] = {0xFF0004FFu, 0xFFFFFF00u, 0xFF7F817Fu, 0x00000000u};
    const std::uint32_t fourSwapped[4] = {0xFF0004FFu, 0xFFFFFF00u, 0xFF5557AAu, 0xFFAAAB55u};
    const std::uint32_t same[4] = {0xFFFFFF00u, 0xFFFFFF00u, 0xFFFFFF00u, 0x00000000u};
    const std::uint32_t eight[8] = {200, 10, 172, 145, 118, 91, 64, 37};
    const std::uint32_t six[8] = {10, 200, 48, 86, 124, 162, 0, 255};
    const int ci[16] = {0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 1, 1, 2, 2, 3, 3};
    const int ai[16] = {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};
    const auto texels = [&](const std::uint32_t(&palette)[4], const std::uint32_t* alphas, const int* alphaIndex) {
        std::vector<std::uint32_t> out(16);
        for (int i = 0; i < 16; ++i) {
            out[i] = palette[ci[i]];
            if (alphas)
                out[i] = (out[i] & 0x00FFFFFFu) | (alphas[alphaIndex[i]] << 24);
        }
        return out;
    };
    std::vector<BYTE> nibbles;
    std::uint32_t dxt3Alphas[16];
    for (int i = 0; i < 8; ++i)
        nibbles.push_back(BYTE((2 * i) | ((15 - 2 * i) << 4)));
    for (int i = 0; i < 16; ++i)
        dxt3Alphas[i] = (i % 2 ? 15 - (i - 1) : i) * 17;
    int identity[16];
    for (int i = 0; i < 16; ++i)
        identity[i] = i;

    // Edges: 5 x 6 texels of 2 x 2 DXT1 blocks (rows 24 bytes apart, 8
    // unused), each block its own indices.
    const int rotated[4][16] = {{0, 1, 2, 3, 1, 2, 3, 0, 2, 3, 0, 1, 3, 0, 1, 2},
        {3, 3, 2, 2, 1, 1, 0, 0, 3, 2, 1, 0, 0, 1, 2, 3}, {1, 0, 1, 0, 2, 3, 2, 3, 0, 0, 0, 0, 3, 3, 3, 3},
        {2, 1, 0, 3, 0, 3, 2, 1, 1, 2, 3, 0, 3, 0, 1, 2}};
    const std::vector<BYTE> pad(8, 0xEE);
    const std::vector<BYTE> edgeBlocks = colourBlock(0xFFE0, 0x003F, rotated[0]) + colourBlock(0xFFE0, 0x003F, rotated[1]) +
                                         pad + colourBlock(0xFFE0, 0x003F, rotated[2]) +
                                         colourBlock(0xFFE0, 0x003F, rotated[3]) + pad;
    std::vector<std::uint32_t> edgeTexels;
    for (unsigned y = 0; y < 6; ++y)
        for (unsigned x = 0; x < 5; ++x)
            edgeTexels.push_back(four[rotated[(y / 4) * 2 + x / 4][(y % 4) * 4 + x % 4]]);
    // DXT5 of 3 x 2: the top left of one block.
    const std::vector<std::uint32_t> fullSmall = texels(four, eight, ai);
    const std::vector<std::uint32_t> small = {
        fullSmall[0], fullSmall[1], fullSmall[2], fullSmall[4], fullSmall[5], fullSmall[6]};

    const struct {
        const char* what;
        D3DFORMAT format;
        UINT w, h;
        std::ptrdiff_t pitch;
        std::vector<BYTE> blocks;
        std::vector<std::uint32_t> expected;
    } cases[] = {
        {"DXT1, c0 > c1: four colours", D3DFMT_DXT1, 4, 4, 8, colourBlock(0xFFE0, 0x003F, ci), texels(four, nullptr, nullptr)},
        {"DXT1, c0 < c1: three colours and transparent black", D3DFMT_DXT1, 4, 4, 8, colourBlock(0x003F, 0xFFE0, ci),
            texels(three, nullptr, nullptr)},
        {"DXT1, c0 == c1: three colours", D3DFMT_DXT1, 4, 4, 8, colourBlock(0xFFE0, 0xFFE0, ci), texels(same, nullptr, nullptr)},
        {"DXT5, a0 > a1: eight alphas", D3DFMT_DXT5, 4, 4, 16, alphaBlock(200, 10, ai) + colourBlock(0xFFE0, 0x003F, ci),
            texels(four, eight, ai)},
        {"DXT5, a0 < a1: six alphas, 0 and 255; c0 < c1 still four colours", D3DFMT_DXT5, 4, 4, 16,
            alphaBlock(10, 200, ai) + colourBlock(0x003F, 0xFFE0, ci), texels(fourSwapped, six, ai)},
        {"DXT5, a0 == a1: six alphas", D3DFMT_DXT5, 4, 4, 16, alphaBlock(77, 77, ai) + colourBlock(0xFFE0, 0x003F, ci),
            texels(four, std::vector<std::uint32_t>{77, 77, 77, 77, 77, 77, 0, 255}.data(), ai)},
        {"DXT3, four-bit alphas", D3DFMT_DXT3, 4, 4, 16, nibbles + colourBlock(0x003F, 0xFFE0, ci),
            texels(fourSwapped, dxt3Alphas, identity)},
        {"DXT1, 5 x 6 over 2 x 2 blocks, padded rows", D3DFMT_DXT1, 5, 6, 24, edgeBlocks, edgeTexels},
        {"DXT5, 3 x 2 inside one block", D3DFMT_DXT5, 3, 2, 16, alphaBlock(200, 10, ai) + colourBlock(0xFFE0, 0x003F, ci),
            small},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.expected.size(), std::size_t(c.w) * c.h);
        // One texel beyond the image, which must stay untouched.
        std::vector<std::uint32_t> out(c.expected.size() + 1, 0xDEADBEEFu);
        ASSERT_TRUE(decodeToArgb(c.format, c.blocks.data(), c.pitch, c.w, c.h, out.data()));
        EXPECT_EQ(out.back(), 0xDEADBEEFu);
        out.pop_back();
        EXPECT_EQ(out, c.expected);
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

// The encoder's exact blocks for a mixed image (noise, ramps, flat
// blocks, two-colour blocks, alphas at 0 and 255 and either side of 128,
// partial edge blocks), as FNV-1a hashes: a faster encoder must make
// the same bytes.
TEST(DxtEncoder, MakesTheSameBlocksAsBefore)
{
    const UINT w = 70, h = 45;
    std::vector<std::uint32_t> source(std::size_t(w) * h);
    std::uint32_t seed = 12345;
    const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x) {
            const std::uint32_t noise = next();
            std::uint32_t c;
            switch ((x / 4 + 3 * (y / 4)) % 6) {
            case 0: c = noise; break;
            case 1: c = (std::uint32_t(x * 3) << 24) | (x * 7 << 16) | (y * 5 << 8) | ((x + y) & 0xFF); break;
            case 2: c = 0x80C04020u; break;
            case 3: c = (x + y) % 2 ? 0xFF102030u : 0x00F0E0D0u; break;
            case 4: c = (noise & 0x3F3F3F3Fu) + ((noise >> 30) ? 0xC0808080u : 0x00202020u); break;
            default: c = ((noise >> 24) < 128 ? 0x7F000000u : 0x81000000u) | (noise & 0xFFFFFFu) | (y % 3 ? 0u : 0xFF000000u); break;
            }
            source[std::size_t(y) * w + x] = c;
        }
    const struct {
        D3DFORMAT format;
        std::uint64_t hash;
    } cases[] = {{D3DFMT_DXT1, 0x28343A0A4137C459ull}, {D3DFMT_DXT3, 0x125E86957CF43F24ull}, {D3DFMT_DXT5, 0xDF8DBAA4CAB91CBCull}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format == D3DFMT_DXT1 ? "DXT1" : c.format == D3DFMT_DXT3 ? "DXT3" : "DXT5");
        std::vector<BYTE> blocks(formatImageBytes(c.format, w, h));
        ASSERT_TRUE(encodeFromArgb(c.format, source.data(), w, h, blocks.data(), formatPitch(c.format, w)));
        std::uint64_t hash = 14695981039346656037ull;
        for (BYTE b : blocks)
            hash = (hash ^ b) * 1099511628211ull;
        EXPECT_EQ(hash, c.hash);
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

// Copying pixels of one format gives the bytes a decode and encode through
// A8R8G8B8 gives, in every uncompressed format: the unused bits of the X
// formats set, every other bit kept, the bytes around the rows untouched.
TEST(PixelCopy, GivesTheBytesOfADecodeAndEncodeInEachFormat)
{
    const D3DFORMAT uncompressed[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A8B8G8R8, D3DFMT_X8B8G8R8,
        D3DFMT_R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_X4R4G4B4, D3DFMT_A8L8,
        D3DFMT_V8U8, D3DFMT_A8, D3DFMT_L8};
    constexpr UINT w = 5, h = 3;
    std::srand(7);
    for (const D3DFORMAT format : uncompressed) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        const std::ptrdiff_t row = formatPitch(format, w), srcPitch = row + 3, dstPitch = row + 5;
        std::vector<BYTE> src(std::size_t(srcPitch) * h);
        for (BYTE& b : src)
            b = BYTE(std::rand());
        // The source read bottom row first, as a video frame is.
        const BYTE* last = src.data() + (h - 1) * srcPitch;
        std::vector<BYTE> copied(std::size_t(dstPitch) * h, 0xA5), expected = copied;
        ASSERT_TRUE(Brak::d3d9::copyPixels(format, last, -srcPitch, w, h, copied.data(), dstPitch));
        std::vector<std::uint32_t> argb(std::size_t(w) * h);
        ASSERT_TRUE(decodeToArgb(format, last, -srcPitch, w, h, argb.data()));
        ASSERT_TRUE(encodeFromArgb(format, argb.data(), w, h, expected.data(), dstPitch));
        EXPECT_EQ(copied, expected);
    }
    // The X8R8G8B8 decode itself: the stored bytes with alpha 0xFF.
    const BYTE x8[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x00};
    std::uint32_t two[2] = {};
    ASSERT_TRUE(decodeToArgb(D3DFMT_X8R8G8B8, x8, 8, 2, 1, two));
    EXPECT_EQ(two[0], 0xFF332211u);
    EXPECT_EQ(two[1], 0xFF776655u);
    // Blocks are not copied this way, nor a format nobody knows.
    BYTE block[16] = {}, out[16] = {};
    for (const D3DFORMAT format : {D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5, D3DFMT_UNKNOWN})
        EXPECT_FALSE(Brak::d3d9::copyPixels(format, block, 8, 4, 4, out, 8)) << format;
}

} // namespace
