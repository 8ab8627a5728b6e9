// The water computations without a device: Fresnel reflection texels, the
// Fresnel term and lookup, the noise colours and field, the bump source
// choice, bump texels from luminance, the wave step, and the frame
// description "terra/water.txt".
#include "engine/core/math/Random.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/world/terra/Terra.h"
#include "platform/d3dx9/D3DX9Math.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>
#include <string>

using namespace Brak;

namespace {

using Map = JFresnelReflectionMap;

// The shifts put alpha in the top byte and blue in the lowest. Nothing masks the arguments, so
// each has to be within 0..255 or it would spill into its neighbours: argb(255, 200, 100, 50) is
// 0xFFC86432.
std::uint32_t argb(int a, int r, int g, int b) { return std::uint32_t(a) << 24 | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b); }
int channel(std::uint32_t c, int shift) { return int((c >> shift) & 0xFF); }

// The textbook unpolarised Fresnel reflectance.
double fresnel(double c, double n)
{
    // For n > 1 the root stays real over the whole range c = 0..1. At c = 0, a is 1 and b is -1,
    // which gives full reflection, 1. At c = 1, g equals n and b is 1, which leaves a squared.
    const double g = std::sqrt(n * n + c * c - 1.0);
    const double a = (g - c) / (g + c), b = (c * (g + c) - 1.0) / (c * (g - c) + 1.0);
    return 0.5 * a * a * (1.0 + b * b);
}

TEST(TerraFresnel, TheFresnelTermMatchesTheTextbookFormula)
{
    // 1.38 and 2.0 are the indices the texel tests below pass to D3DXFresnelTerm, so this check
    // has to hold before their expected values mean anything.
    for (double n : {1.33, 1.38, 2.0})
        for (double c : {0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0}) {
            SCOPED_TRACE(testing::Message() << "n " << n << " cos " << c);
            // The reference runs in double and the tested function takes floats, hence a tolerance
            // rather than equality.
            EXPECT_NEAR(D3DXFresnelTerm(float(c), float(n)), fresnel(c, n), 1e-5);
        }
    // Head-on: ((n - 1) / (n + 1))^2.
    EXPECT_NEAR(D3DXFresnelTerm(1.0f, 2.0f), 1.0 / 9.0, 1e-6);
}

TEST(TerraFresnel, TexelDirectionsFromCentreToRimWithTheCornerOnTheRim)
{
    // With a size of 128, texel 64 is the middle: the horizontal coordinates run from -1 at texel
    // 0 through 0 at texel 64.
    const CVector3<float> centre = Map::texelDirection(128, 64, 64);
    EXPECT_FLOAT_EQ(centre.y, 1.0f);
    EXPECT_FLOAT_EQ(centre.x, 0.0f);
    // The corner (d2 = 2) is moved onto the unit circle: horizontal.
    const CVector3<float> corner = Map::texelDirection(128, 0, 0);
    // The corner starts as (-1, -1); scaled to length 1 it becomes -0.7071 on both axes, with
    // nothing left for the height.
    EXPECT_NEAR(corner.y, 0.0f, 1e-6f);
    EXPECT_NEAR(corner.x, -std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(corner.z, -std::sqrt(0.5f), 1e-6f);
    // An edge texel lies on the rim already; a quarter way in is 60 degrees up.
    EXPECT_NEAR(Map::texelDirection(128, 0, 64).y, 0.0f, 1e-6f);
    const CVector3<float> r = Map::texelDirection(128, 32, 64); // u = -0.5
    // The expected pair fits x = 2u / (1 + d2) and y = (1 - d2) / (1 + d2): u = -0.5 and v = 0
    // give d2 = 0.25, so x = -1 / 1.25 = -0.8 and y = 0.75 / 1.25 = 0.6, again a vector of length
    // 1.
    EXPECT_NEAR(r.x, -0.8f, 1e-6f);
    EXPECT_NEAR(r.y, 0.6f, 1e-6f);
}

TEST(TerraFresnel, PackingRoundsHalfUpAndClamps)
{
    // The clamp at both ends matters because a sun glint is added to the reflected colour before
    // packing: the sum may pass 1 and must stop at 255 instead of running into the next channel.
    const std::pair<float, int> cases[] = {{0.2f, 52}, {0.0f, 0}, {-3.0f, 0}, {1.0f, 255}, {7.0f, 255},
                                           {0.5f, 128}, {0.998f, 255}, {0.001f, 1}};
    for (const auto& [x, packed] : cases)
        EXPECT_EQ(Map::packChannel(x), packed) << x;
}

TEST(TerraFresnel, TexelsByModeWithAndWithoutTheSunGlint)
{
    const std::uint32_t sky = argb(255, 200, 100, 50);
    const CVector3<float> none(0, 0, 0), sun(0.4f, 0.4f, 0.4f);
    // Straight up (centre texel), light from the zenith downwards: s = 1.
    const CVector3<float> down(0, -1, 0);
    // The centre texel is seen head-on, so the cosine is 1. For index 2 the term is 1/9 and F0 is
    // 0.05 + 0.95 / 9, about 0.156; for index 1.38 it is about 0.0255 and F1 is about 0.074.
    const float F0 = 0.05f + 0.95f * D3DXFresnelTerm(1.0f, 2.0f);
    const float F1 = 0.05f + 0.95f * D3DXFresnelTerm(1.0f, 1.38f);
    struct Case {
        int mode;
        CVector3<float> L, sunColour;
        std::uint32_t expected;
    };
    // Mode 2 hands the sky colour through even with a sun. Mode 0 scales the sky by F0 and keeps
    // F0 as alpha, while mode 1 scales it by 0.75 F1 and keeps 1 - F1. The glint is added to the
    // colour channels and not to alpha; in mode 1 it is 2.3 x 0.4 = 0.92.
    const Case cases[] = {
        {2, down, sun, sky},
        {0, none, none,
         argb(Map::packChannel(F0), Map::packChannel(200 / 255.0f * F0), Map::packChannel(100 / 255.0f * F0),
              Map::packChannel(50 / 255.0f * F0))},
        {1, none, none,
         argb(Map::packChannel(1 - F1), Map::packChannel(200 / 255.0f * 0.75f * F1),
              Map::packChannel(100 / 255.0f * 0.75f * F1), Map::packChannel(50 / 255.0f * 0.75f * F1))},
        // s = 1: glint 1 in mode 0, 2.3 in mode 1.
        {0, down, sun,
         argb(Map::packChannel(F0), Map::packChannel(200 / 255.0f * F0 + 0.4f), Map::packChannel(100 / 255.0f * F0 + 0.4f),
              Map::packChannel(50 / 255.0f * F0 + 0.4f))},
        {1, down, sun,
         argb(Map::packChannel(1 - F1), Map::packChannel(200 / 255.0f * 0.75f * F1 + 0.92f),
              Map::packChannel(100 / 255.0f * 0.75f * F1 + 0.92f), Map::packChannel(50 / 255.0f * 0.75f * F1 + 0.92f))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(Map::computeTexel(c.mode, 128, 64, 64, sky, c.L, c.sunColour), c.expected);
    }
    // L . R > 0 (the sun below the reflected ray) or exactly opposite: no glint.
    for (int mode : {0, 1}) {
        // This texel has a black sun, so it is the glint-free result for the mode. The three calls
        // below pass a bright sun and must still reproduce it bit for bit.
        const std::uint32_t plain = Map::computeTexel(mode, 128, 64, 64, sky, none, none);
        EXPECT_EQ(Map::computeTexel(mode, 128, 64, 64, sky, CVector3<float>(0, 1, 0), sun), plain);
        // (0.6, 0.8, 0) has length 1 and its dot product with the upward ray is 0.8. It covers a
        // slanting light as well as the exactly vertical one above.
        EXPECT_EQ(Map::computeTexel(mode, 128, 64, 64, sky, CVector3<float>(0.6f, 0.8f, 0), sun), plain);
        // Perpendicular: s = 0, 0^35 = 0.
        EXPECT_EQ(Map::computeTexel(mode, 128, 64, 64, sky, CVector3<float>(1, 0, 0), sun), plain);
    }
}

TEST(TerraFresnel, LookupTexelsRoundTheTermForRefractionIndex138)
{
    // The index stands for the cosine i / 255. Index 255 is a close rounding case: the term
    // 0.02549 times 255 is about 6.5006, which rounds to 7 where truncation would give 6.
    for (int i : {0, 1, 64, 128, 200, 255})
        EXPECT_EQ(int(JTerra::fresnelLookupTexel(i)), int(std::lround(255.0 * fresnel(i / 255.0, 1.38)))) << i;
    // At grazing incidence the term is 1 whatever the index of refraction, so the first texel must
    // be full.
    EXPECT_EQ(JTerra::fresnelLookupTexel(0), 255);
}

TEST(TerraWaterNoise, ColourFormulaKeepsTheLowByteOfNegativeValues)
{
    // The argument a is the byte left after wrapping. Alpha is three quarters of it in integer
    // division, and f spans 0.9 to 1.1 as a runs from 0 to 255. For a = 203, alpha is 609 / 4 =
    // 152 and f is about 1.059, which gives 32, 48, 32 for red, green and blue.
    auto expect = [](float h, int a) {
        SCOPED_TRACE(h);
        const std::uint32_t c = JTerra::noiseColour(h);
        const float f = 0.9f + float(a) * 0.0007843137f;
        EXPECT_EQ(channel(c, 24), 3 * a / 4);
        EXPECT_EQ(channel(c, 16), int(std::nearbyint(30 * f)));
        EXPECT_EQ(channel(c, 8), int(std::nearbyint(45 * f)));
        EXPECT_EQ(channel(c, 0), int(std::nearbyint(30 * f)));
    };
    expect(0.0f, 127);
    expect(1.0f, 203);    // 127 + 76
    expect(-1.0f, 51);    // 127 - 76
    expect(-3.0f, 156);   // 127 - 227 = -100 -> low byte 156
    expect(2.0f, 22);     // 127 + 151 = 278 -> 22
}

TEST(TerraWaterNoise, FieldIsZeroOnTheLatticeAndFilledEverywhere)
{
    // A fixed seed makes the table the same on each run. The scaling turns a draw of 0 into -1 and
    // a draw of 16384 into 0, so entries of both signs occur.
    Brak::srand(2);
    for (float& v : JTerra::randomTable())
        v = float(Brak::rand()) * (1.0f / 16384.0f) - 1.0f;
    std::vector<float> H;
    // The table must be filled before this call, as the field is built from it. H goes in empty
    // and comes back with 1024 x 1024 heights, row after row.
    JTerra::buildNoiseField(H);
    ASSERT_EQ(H.size(), 1024u * 1024u);
    for (int z = 0; z < 1024; z += 32)
        for (int x = 0; x < 1024; x += 32)
            ASSERT_EQ(H[std::size_t(z) * 1024 + std::size_t(x)], 0.0f);
    // A NaN would fail this comparison too. The checks after the loop count in steps of 16 cells
    // and wrap the table index at 32: cell 1008 is step 63, 63 % 32 is 31, and the entry is 31 x
    // 32 + 31 = 1023.
    for (float h : H)
        ASSERT_GT(h, -100.0f);
    // The first centre: the four lattice zeros plus R[1][1] x 16 x 0.07.
    EXPECT_FLOAT_EQ(H[16 * 1024 + 16], JTerra::randomTable()[33] * 16.0f * 0.07f);
    // The first row edge: half its two lattice neighbours plus R[1][0].
    EXPECT_FLOAT_EQ(H[16], JTerra::randomTable()[32] * 16.0f * 0.07f);
    // Wrapping: the centre at the far corner averages the lattice points
    // across the edges.
    EXPECT_FLOAT_EQ(H[std::size_t(1008) * 1024 + 1008], JTerra::randomTable()[std::size_t(63 % 32) * 32 + 63 % 32] * 16.0f * 0.07f);
    // The table belongs to the class and not to this test, so its random entries would otherwise
    // still be there for whatever runs next.
    std::fill(JTerra::randomTable().begin(), JTerra::randomTable().end(), 0.0f);
}

TEST(TerraWaterBump, SourceChosenByCapsAndTheFrameDescription)
{
    // These bits cover linear magnification, linear minification and a mip filter. The rows below
    // remove one at a time, and the second row swaps in the other mip filter bit, which serves as
    // well.
    const DWORD volumeOk = 0x2000000 | 0x200 | 0x10000;
    struct Case {
        DWORD volume, ops, textures;
        bool text;
        JTerra::BumpSource expected;
    };
    const DWORD bump = D3DTEXOPCAPS(D3DTOP_BUMPENVMAP);
    using B = JTerra::BumpSource;
    // A usable volume texture wins whatever the other columns hold, even with no bump operation
    // and no texture stages. Failing that, the bump operation and at least three simultaneous
    // textures are needed; then the description file decides between the frame sequence and
    // generated bumps. The last row has enough textures but no bump operation.
    const Case cases[] = {
        {volumeOk, bump, 8, true, B::Volume},
        {0x2000000 | 0x200 | 0x20000, 0, 0, false, B::Volume},
        {0x2000000 | 0x200, bump, 8, true, B::FrameSequence}, // no mip filter
        {0x200 | 0x10000, bump, 8, false, B::Generated},       // no linear magnification
        {0x2000000 | 0x10000, bump, 3, false, B::Generated},   // no linear minification
        {0, bump, 2, true, B::None},                           // two textures are too few
        {0, 0, 8, false, B::None},
    };
    for (const Case& c : cases) {
        // Value initialisation zeroes the whole structure, so a row depends on nothing but the
        // three fields set from it.
        D3DCAPS9 caps{};
        caps.VolumeTextureFilterCaps = c.volume;
        caps.TextureOpCaps = c.ops;
        caps.MaxSimultaneousTextures = c.textures;
        EXPECT_EQ(JTerra::chooseBumpSource(caps, c.text), c.expected) << std::hex << c.volume << " " << c.textures;
    }
}

TEST(TerraWaterBump, FrameBumpTexelsFromWrappingLuminance)
{
    // The rows are 10 20 40, 100 0 255 and 7 9 11. In so small a picture a texel on the border has
    // a neighbour on the opposite side, which exercises the wrapping.
    const std::uint8_t L[] = {10, 20, 40, 100, 0, 255, 7, 9, 11};
    std::uint16_t out[9];
    JTerra::bumpFromLuminance(L, 3, 3, out);
    // du sits in the low byte and dv in the high byte, both signed. The cast to int8_t restores
    // the sign; without it -10 would read as 246.
    auto du = [&](int c, int r) { return int(std::int8_t(out[r * 3 + c] & 0xFF)); };
    auto dv = [&](int c, int r) { return int(std::int8_t(out[r * 3 + c] >> 8)); };
    // du = (L(c+1, r) - L(c-1, r)) / 2, dv = (L(c, r-1) - L(c, r+1)) / 2,
    // neighbours wrapping, integer division towards zero.
    EXPECT_EQ(du(0, 0), -10); // (20 - 40) / 2
    // The quotient is -46.5, and division towards zero gives -46. An arithmetic right shift would
    // give -47, so the two can't be exchanged.
    EXPECT_EQ(dv(0, 0), -46); // (7 - 100) / 2
    EXPECT_EQ(du(1, 1), 77);  // (255 - 100) / 2
    EXPECT_EQ(dv(1, 1), 5);   // (20 - 9) / 2
    // This is the largest possible step between two luminance bytes: 255 halved is 127, so a slope
    // fits a signed byte without clamping.
    EXPECT_EQ(du(0, 1), -127); // (0 - 255) / 2
    EXPECT_EQ(dv(0, 1), 1);   // (10 - 7) / 2
    EXPECT_EQ(du(2, 2), -1);  // (L(0, 2) - L(1, 2)) / 2 = (7 - 9) / 2
}

TEST(TerraWaterWaves, OneStepAgainstAReferenceAndThePhaseRoles)
{
    Brak::srand(9);
    for (int t = 0; t < 3; ++t)
        for (float& v : JTerra::waveTable(t))
            v = float(Brak::rand()) / 32768.0f - 0.5f;
    // The phase names the table to be written. In phase p the current heights are in table (p + 2)
    // % 3 and the older ones in (p + 1) % 3, so phase 2 reads tables 1 and 0 and writes table 2.
    JTerra::wavePhase() = 2;
    // Both are copies by value, taken before the step. They feed the reference formula and later
    // show that the step left its two source tables alone.
    const std::array<float, 128 * 128> A = JTerra::waveTable(0), B = JTerra::waveTable(1);
    std::vector<std::uint16_t> texels(128 * 128);
    JTerra::stepWaveTables(texels.data());
    EXPECT_EQ(JTerra::wavePhase(), 0);
    // Current = B, old = A, new = the third table; neighbours wrap.
    auto cell = [](const std::array<float, 128 * 128>& t, int r, int c) { return t[std::size_t((r + 128) % 128) * 128 + std::size_t((c + 128) % 128)]; };
    // The three corners and the cell on the right edge need neighbours from the opposite side in
    // one or both directions; the fourth cell is an interior one that needs no wrapping.
    const int cells[][2] = {{0, 0}, {0, 127}, {127, 0}, {64, 33}, {127, 127}};
    for (const auto& [r, c] : cells) {
        SCOPED_TRACE(testing::Message() << r << ", " << c);
        const double N = cell(B, r - 1, c), S = cell(B, r + 1, c), W = cell(B, r, c - 1), E = cell(B, r, c + 1);
        // The weights add up to 4 x 0.01 + 1.96 = 2, minus 1 for the old height. Water that is
        // level and at rest at height h therefore stays there: 2h - h = h.
        const double next = 0.01 * (N + S + E + W) + 1.96 * cell(B, r, c) - cell(A, r, c);
        EXPECT_NEAR(JTerra::waveTable(2)[std::size_t(r) * 128 + std::size_t(c)], next, 1e-5);
        // The 16 keeps the root at 4 or more, so flat water doesn't divide by zero, and it holds
        // the scaled slope below 127. With N - S = 4 and W = E, k is 1 / sqrt(32) and dv is about
        // 89.8.
        const double k = 1.0 / std::sqrt((N - S) * (N - S) + (W - E) * (W - E) + 16.0);
        const std::uint16_t t = texels[std::size_t(r) * 128 + std::size_t(c)];
        // Rounding to the nearest integer may move the value by up to 0.5; the extra 1e-4 allows
        // for float against double arithmetic.
        EXPECT_NEAR(int(std::int8_t(t & 0xFF)), 127.0 * (W - E) * k, 0.5 + 1e-4);
        EXPECT_NEAR(int(std::int8_t(t >> 8)), 127.0 * (N - S) * k, 0.5 + 1e-4);
    }
    // The tables are untouched except the new one.
    EXPECT_EQ(JTerra::waveTable(0), A);
    EXPECT_EQ(JTerra::waveTable(1), B);
    // Next step: new = table 0, from current = table 2 and old = table 1.
    const std::array<float, 128 * 128> C = JTerra::waveTable(2);
    // The second step overwrites table 0, the oldest heights, so the expected value below has to
    // come from the copies B and C.
    JTerra::stepWaveTables(texels.data());
    EXPECT_EQ(JTerra::wavePhase(), 1);
    // Cell 0 is the top left corner: its neighbours are index 127 x 128 above, 128 below, 1 to the
    // right and 127 to the left.
    EXPECT_NEAR(JTerra::waveTable(0)[0],
                0.01 * (double(C[127 * 128]) + C[128] + C[1] + C[127]) + 1.96 * C[0] - B[0], 1e-5);
    EXPECT_EQ(JTerra::waveTable(1), B);
    // Bounded texels even for steep waves.
    for (int t = 0; t < 3; ++t)
        for (std::size_t i = 0; i < 128 * 128; ++i)
            JTerra::waveTable(t)[i] = (i % 2) ? 1e6f : -1e6f;
    JTerra::stepWaveTables(texels.data());
    for (std::uint16_t t : texels)
        ASSERT_LE(std::abs(int(std::int8_t(t & 0xFF))), 127);
    JTerra::resetProgramTables();
}

// Every texel is the float formula rounded to nearest with ties to even,
// as std::nearbyint gives, on random waves, on waves so steep that the
// slopes reach +-127, and on waves whose squared slopes overflow.
TEST(TerraWaterWaves, TexelsAreTheFormulaRoundedToNearestEven)
{
    // The reference works in float, unlike the one in the test above, because here the texels must
    // match exactly. Adding 127 and masking with 127 steps back by one with wrapping: row 0 gives
    // row 127.
    const auto reference = [](const std::array<float, 128 * 128>& current, int r, int c) {
        const float N = current[std::size_t((r + 127) & 127) * 128 + std::size_t(c)];
        const float S = current[std::size_t((r + 1) & 127) * 128 + std::size_t(c)];
        const float W = current[std::size_t(r) * 128 + std::size_t((c + 127) & 127)];
        const float E = current[std::size_t(r) * 128 + std::size_t((c + 1) & 127)];
        // Differences near 1e30 overflow to infinity when squared, so k becomes 0. The slope times
        // 127 is still finite, so the product is 0 and not NaN.
        const float k = 1.0f / std::sqrt((N - S) * (N - S) + (W - E) * (W - E) + 16.0f);
        const int du = static_cast<int>(std::nearbyint(127.0f * (W - E) * k));
        const int dv = static_cast<int>(std::nearbyint(127.0f * (N - S) * k));
        // Going through uint8_t stops the sign bits of a negative du from filling the high byte:
        // du = -1 and dv = 2 pack to 0x02FF.
        return std::uint16_t(std::uint8_t(std::int8_t(du)) | (std::uint8_t(std::int8_t(dv)) << 8));
    };
    const std::function<float(std::size_t)> fills[] = {
        [](std::size_t) { return float(Brak::rand()) / 32768.0f - 0.5f; },
        [](std::size_t) { return float(Brak::rand()) / 8.0f - 2048.0f; },
        // Differences of 0.5 / 127 steps land on halves more often.
        [](std::size_t i) { return float(i % 7) * (4.0f / 127.0f); },
        [](std::size_t i) { return i % 5 == 0 ? 1e30f : (i % 11 == 0 ? -1e30f : float(i % 3)); },
    };
    // The lambdas draw their numbers when called, so seeding here, after the array is built, still
    // fixes both random fills.
    Brak::srand(21);
    std::vector<std::uint16_t> texels(128 * 128);
    for (const auto& fill : fills) {
        for (int t = 0; t < 3; ++t)
            for (std::size_t i = 0; i < 128 * 128; ++i)
                JTerra::waveTable(t)[i] = fill(i);
        // Each step advances the phase, so it is set back for every fill; otherwise table 2 would
        // not be the current one in the next round.
        JTerra::wavePhase() = 0;
        // The current table of phase 0 is table 2.
        const std::array<float, 128 * 128> current = JTerra::waveTable(2);
        JTerra::stepWaveTables(texels.data());
        for (int r = 0; r < 128; ++r)
            for (int c = 0; c < 128; ++c)
                ASSERT_EQ(texels[std::size_t(r) * 128 + std::size_t(c)], reference(current, r, c)) << r << ", " << c;
    }
    JTerra::resetProgramTables();
}

// An error in the description leaves this helper as an exception, which the refusal test relies
// on. The reader works on the caller's string, which outlives the call.
JTerra::CWaterFrames read(const std::string& text)
{
    CStructuredDataText reader;
    reader.init(text.data(), text.size());
    return JTerra::readWaterFrames(reader);
}

TEST(TerraWaterFrames, ReadsTheFourKeysFormatsNamesAndTimesTheSequence)
{
    // Both ends of the range count: 10 - 3 + 1 = 8 frames, and 8 x 1000 / 8 is 1000 ms. frameFile
    // takes the frame's own number, not its offset from firstFrame.
    JTerra::CWaterFrames f = read("firstFrame 3 lastFrame 10 FPS 8 fileName \"water/w%03d.tga\"");
    EXPECT_EQ(f.firstFrame, 3);
    EXPECT_EQ(f.lastFrame, 10);
    EXPECT_EQ(f.count(), 8);
    EXPECT_EQ(f.durationMs(), 1000);
    EXPECT_EQ(f.frameFile(7), "terra/water/w007.tga");
    // One frame: 1000 / FPS, integer division.
    f = read("firstFrame 5 lastFrame 5 FPS 30 fileName \"still.tga\"");
    EXPECT_EQ(f.count(), 1);
    EXPECT_EQ(f.durationMs(), 33);
    EXPECT_EQ(f.frameFile(5), "terra/still.tga");
    // Three frames at 3 FPS last 1000 ms. Frame -1 in hexadecimal shows its 32 bits as ffffffff,
    // as a precision of 2 is a minimum and not a limit, and %% becomes one percent sign.
    f = read("firstFrame -2 lastFrame 0 FPS 3 fileName \"%.2x_%%.png\"");
    EXPECT_EQ(f.frameFile(-1), "terra/ffffffff_%.png");
    EXPECT_EQ(f.durationMs(), 1000);
}

TEST(TerraWaterFrames, RefusesWhatItCannotPlayOrFormatSafely)
{
    struct Case {
        const char* text;
        const char* error;
    };
    // In 32-bit arithmetic the second row's count would wrap to 2 and look valid. The name is a
    // printf pattern for one int: %s would take the number for a pointer, %n would write through
    // it, %ld expects another size, and %*d and %d%d need a second argument.
    const Case cases[] = {
        {"firstFrame 3 lastFrame 2 FPS 1 fileName \"a%d\"", "Number of frames is < 1 in terra/water.txt"},
        {"firstFrame 2147483647 lastFrame -2147483648 FPS 1 fileName \"a%d\"", "Number of frames is < 1 in terra/water.txt"},
        {"firstFrame 0 lastFrame 2 FPS 0 fileName \"a%d\"", "FPS must be positive in terra/water.txt"},
        {"firstFrame 0 lastFrame 2 FPS -5 fileName \"a%d\"", "FPS must be positive in terra/water.txt"},
        {"firstFrame 0 lastFrame 2 FPS 5 fileName \"%s\"", "Invalid fileName pattern \"%s\" in terra/water.txt"},
        {"firstFrame 0 lastFrame 2 FPS 5 fileName \"a%n\"", "Invalid fileName pattern \"a%n\" in terra/water.txt"},
        {"firstFrame 0 lastFrame 2 FPS 5 fileName \"%ld\"", "Invalid fileName pattern \"%ld\" in terra/water.txt"},
        {"firstFrame 0 lastFrame 2 FPS 5 fileName \"%*d\"", "Invalid fileName pattern \"%*d\" in terra/water.txt"},
        {"firstFrame 0 lastFrame 2 FPS 5 fileName \"%d%d\"", "Invalid fileName pattern \"%d%d\" in terra/water.txt"},
        {"firstFrame 0 lastFrame 2 FPS 5 fileName \"w%\"", "Invalid fileName pattern \"w%\" in terra/water.txt"},
        {"firstFrame 0 lastFrame 2 FPS 5 fileName \"%99999d\"", "Invalid fileName pattern \"%99999d\" in terra/water.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A plain EXPECT_THROW would accept any message, so the exception is caught here and its
        // text compared. Reaching ADD_FAILURE means the description was accepted.
        try {
            read(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
    // Keys are required, in order: the reader's keyword error.
    for (const char* text : {"lastFrame 2 firstFrame 0 FPS 5 fileName \"a\"", "firstFrame 0 lastFrame 2 FPS 5"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(read(text), CStructuredDataText::exception);
    }
    // These patterns use at most one int. "plain" and "%%" use none, which is allowed, as printf
    // ignores a surplus argument; such a name is the same for every frame.
    for (const char* ok : {"%d", "%i", "%o", "%u", "%x", "%X", "%c", "%03d", "%.3d", "%-5d", "%+d", "plain", "%%"})
        EXPECT_TRUE(JTerra::isSafeFramePattern(ok)) << ok;
}

} // namespace
