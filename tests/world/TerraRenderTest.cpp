// The terrain render's frame arithmetic: the root size from the far plane,
// the camera cell, the clamped tile window, the alpha handling of the
// surface types, the pulse, the distance fades and the detail window.
#include "engine/world/terra/Terra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

using Brak::CMatrix;
using Brak::JTerra;

namespace {

// Row vector (x, y, z, 1) times m.
std::array<float, 3> apply(const CMatrix& m, float x, float y, float z)
{
    // Only x, y and z are returned. The w column is left out and nothing is divided, so this suits
    // affine matrices and not projections.
    return {x * m._11 + y * m._21 + z * m._31 + m._41, x * m._12 + y * m._22 + z * m._32 + m._42,
            x * m._13 + y * m._23 + z * m._33 + m._43};
}

TEST(TerraRenderFrame, RootSizeFollowsTheFarPlaneAndRefusesUnusablePlanes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The expected size is the smallest power of two not below the far plane, so 4095 and 4096
    // give 4096 while 4097 gives 8192. Zero means refused: NaN, infinity, zero, negatives and
    // values far too small or too large. The upper edge is exact, as 16777216 (2^24) passes and
    // the next float, 16777218, does not.
    const struct {
        float far;
        float expected;
    } cases[] = {
        {4096.0f, 4096.0f},
        {4097.0f, 8192.0f},
        {4095.0f, 4096.0f},
        {1.0f, 1.0f},
        {65536.0f, 65536.0f},
        {16777216.0f, 16777216.0f},
        {0.0f, 0.0f},
        {-4096.0f, 0.0f},
        {nan, 0.0f},
        {inf, 0.0f},
        {std::ldexp(1.0f, -126), 0.0f},
        {std::ldexp(1.0f, 100), 0.0f},
        {16777218.0f, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JTerra::frameRootSize(c.far), c.expected) << c.far;
}

TEST(TerraRenderFrame, CameraCellKeepsTheEyeInTheMiddleHalf)
{
    // The cells match floor(x / S - 0.5): 2047 gives -1, 2048 gives 0, and -2049 drops to -2, so
    // negatives round down and not towards zero.
    const float S = 4096.0f;
    const struct {
        float x;
        int cell;
    } cases[] = {
        {0.0f, -1}, {2047.0f, -1}, {2048.0f, 0}, {6143.0f, 0}, {6144.0f, 1}, {-2048.0f, -1}, {-2049.0f, -2},
    };
    for (const auto& c : cases) {
        int cx = 99, cz = 99;
        JTerra::cameraCell(c.x, -c.x, S, cx, cz);
        EXPECT_EQ(cx, c.cell) << c.x;
        // The eye lies from S / 2 up to 3S / 2 past the cell's origin, the middle half of a span
        // of two cells. The upper end is exclusive, since 6144 already belongs to cell 1.
        EXPECT_LE(float(cx) * S + 0.5f * S, c.x + 0.5f);
        EXPECT_GT(float(cx) * S + 1.5f * S, c.x);
        // z must follow the same rule as x. The cell found for -c.x on the x axis is therefore the
        // expected value for the z axis, which was given -c.x above.
        int expectedZ = 0, dummy = 0;
        JTerra::cameraCell(-c.x, 0, S, expectedZ, dummy);
        EXPECT_EQ(cz, expectedZ);
    }
    // Moves inside the middle half keep the cell, so the window stays too.
    const int bounds[4] = {-1024, -1024, 1024, 1024};
    int first[4], cx0, cz0;
    JTerra::cameraCell(2100.0f, 2100.0f, S, cx0, cz0);
    JTerra::tileWindow(bounds, cx0, cz0, S / 256, first);
    for (float x : {2048.0f, 3000.0f, 5000.0f, 6143.0f}) {
        int cx, cz, window[4];
        // z falls as x rises, from (2048, 6143) to (6143, 2048), so both axes reach both ends of
        // cell 0 in one loop.
        JTerra::cameraCell(x, 6143.0f - (x - 2048.0f), S, cx, cz);
        JTerra::tileWindow(bounds, cx, cz, S / 256, window);
        EXPECT_EQ(cx, cx0);
        EXPECT_EQ(cz, cz0);
        EXPECT_TRUE(std::equal(window, window + 4, first)) << x;
    }
    // A huge coordinate saturates instead of overflowing.
    int cx, cz;
    // Converting a float beyond the range of int is undefined in C++, so the limit has to be
    // applied before the cast. Just the signs are checked, not the saturated values.
    JTerra::cameraCell(1.0e30f, -1.0e30f, S, cx, cz);
    EXPECT_GT(cx, 0);
    EXPECT_LT(cz, 0);
}

TEST(TerraRenderFrame, TileWindowIsClampedIntoTheGrid)
{
    // 4 x 4 tiles; s = 16 samples per root cell.
    const int bounds[4] = {-1024, -1024, 1024, 1024};
    // Windows are first column, first row, last column, last row, and rows count down from the
    // largest z. Cell 0 with s = 256 spans samples 0 to 512: columns 2 to 3, widened by one tile
    // to 1 to 4, then cut to 1 to 3. A first index is raised to 0 and a last one lowered to 3, but
    // neither is pulled back from the other side, so a far window keeps first > last, as in 32 to
    // 3.
    const struct {
        int cx, cz;
        float s;
        int window[4];
    } cases[] = {
        {-1, -1, 16.0f, {0, 0, 3, 3}},
        // Small cell near the north-west corner: one tile around it.
        {-64, 62, 16.0f, {0, 0, 1, 1}},
        {0, 0, 256.0f, {1, 0, 3, 3}},
        // Far outside: the window is empty after clamping.
        {1000, 1000, 16.0f, {32, 0, 3, -29}},
        {-1000, -1000, 16.0f, {0, 32, -29, 3}},
    };
    for (const auto& c : cases) {
        int w[4];
        JTerra::tileWindow(bounds, c.cx, c.cz, c.s, w);
        EXPECT_EQ(w[0], c.window[0]) << c.cx << "," << c.cz;
        EXPECT_EQ(w[1], c.window[1]) << c.cx << "," << c.cz;
        EXPECT_EQ(w[2], c.window[2]) << c.cx << "," << c.cz;
        EXPECT_EQ(w[3], c.window[3]) << c.cx << "," << c.cz;
    }
    // An odd map: the last column is (x1 - x0 - 1) / 512.
    const int odd[4] = {0, 0, 1537, 513};
    // 1537 samples need a fourth column, (1537 - 1) / 512 = 3, and 513 need a second row, 512 /
    // 512 = 1.
    int w[4];
    JTerra::tileWindow(odd, 30, -10, 64.0f, w);
    EXPECT_EQ(w[2], 3);
    EXPECT_EQ(w[3], 1);
}

TEST(TerraRenderFrame, AlphaStatesOfTheBuiltInTypes)
{
    using A = JTerra::CAlphaStates;
    // In these cases bit 1 brings reference 1 with SUBTRACT, bit 2 swaps blending for the alpha
    // test, and bit 4 makes the last stage SELECTARG2. Type 6 is 4 + 2 and shows both effects
    // together.
    const struct {
        int type;
        A expected;
    } cases[] = {
        {0, {true, false, 128, D3DTOP_SELECTARG1, D3DTOP_MODULATE4X}},
        {1, {true, false, 1, D3DTOP_SUBTRACT, D3DTOP_MODULATE4X}},
        {3, {false, true, 1, D3DTOP_SUBTRACT, D3DTOP_MODULATE4X}},
        {4, {true, false, 128, D3DTOP_SELECTARG1, D3DTOP_SELECTARG2}},
        {6, {false, true, 128, D3DTOP_SELECTARG1, D3DTOP_SELECTARG2}},
        // Bit 8 pulses and ignores bit 4.
        {12, {true, true, 160, D3DTOP_SUBTRACT, D3DTOP_MODULATE4X}},
    };
    for (const auto& c : cases) {
        // Time 0 puts the pulse at its midpoint, which is why type 12 expects 160.
        const A a = JTerra::alphaStates(c.type, 0);
        EXPECT_EQ(a.blend, c.expected.blend) << c.type;
        EXPECT_EQ(a.test, c.expected.test) << c.type;
        EXPECT_EQ(a.reference, c.expected.reference) << c.type;
        EXPECT_EQ(a.stage0AlphaOp, c.expected.stage0AlphaOp) << c.type;
        EXPECT_EQ(a.lastStageAlphaOp, c.expected.lastStageAlphaOp) << c.type;
    }
}

TEST(TerraRenderFrame, PulseSwingsBetween148And172)
{
    // The points fit 160 - 12 sin(2 pi t / 6000) with t in the unit of the argument: down to 148
    // at a quarter period, up to 172 at three quarters.
    EXPECT_EQ(JTerra::pulseReference(0), 160u);
    EXPECT_EQ(JTerra::pulseReference(1500), 148u);
    EXPECT_EQ(JTerra::pulseReference(4500), 172u);
    EXPECT_EQ(JTerra::pulseReference(6000), 160u);
    EXPECT_EQ(JTerra::alphaStates(12, 1500).reference, 148u);
    EXPECT_EQ(JTerra::alphaStates(8, 4500).reference, 172u);
}

TEST(TerraRenderFrame, DistanceFadesFollowCameraDepth)
{
    const CMatrix D = JTerra::fadeDepthMatrix();
    // Any x and y: only the depth counts.
    for (float x : {-500.0f, 0.0f, 700.0f}) {
        // The depth comes out negated and copied into all three components, so a fade transform
        // can build each coordinate from it.
        const auto p = apply(D, x, 3.0f * x, 250.0f);
        EXPECT_FLOAT_EQ(p[0], -250.0f);
        EXPECT_FLOAT_EQ(p[1], -250.0f);
        EXPECT_FLOAT_EQ(p[2], -250.0f);
    }
    const float start = 1000.0f, end = 3000.0f;
    // With row vectors the left matrix acts first: D makes the depth, then the fade transform
    // scales it.
    const CMatrix ramp = D * JTerra::fadeTransform(start, end);
    // The ramp covers a quarter of the coordinate range, centred on 0.5 halfway through the fade,
    // and falls with distance.
    EXPECT_NEAR(apply(ramp, 40.0f, -7.0f, end)[0], 0.375f, 1e-5f);
    EXPECT_NEAR(apply(ramp, -40.0f, 7.0f, start)[0], 0.625f, 1e-5f);
    EXPECT_NEAR(apply(ramp, 0.0f, 0.0f, 2000.0f)[1], 0.5f, 1e-5f);
    const CMatrix ps = D * JTerra::fadeTransformPS(start, end);
    EXPECT_NEAR(apply(ps, 12.0f, 0.0f, end)[0], 0.0f, 1e-5f);
    EXPECT_NEAR(apply(ps, 0.0f, 12.0f, start)[2], 1.0f, 1e-5f);
    // This variant is (end - depth) / (end - start) without a clamp, so depth 0 gives 3000 / 2000
    // = 1.5.
    EXPECT_NEAR(apply(ps, 0.0f, 0.0f, 0.0f)[0], 1.5f, 1e-5f);
}

TEST(TerraRenderFrame, DetailWindowCoversTheRadiusUpToTheLimit)
{
    // Samples are 256 units apart and both ends round down: radius 300 around 0 gives floor(-1.17)
    // = -2 to floor(1.17) = 1. When the limit cuts in, the window stays around the camera's
    // sample, so sample 100 gives 100 - 256 = -156 to 100 + 255 = 355.
    const struct {
        float x, z, radius;
        int window[4];
    } cases[] = {
        {0.0f, 0.0f, 300.0f, {-2, -2, 1, 1}},
        {1000.0f, -1000.0f, 128.0f, {3, -5, 4, -4}},
        // A data-sized fade end is clamped to 512 x 512 samples.
        {0.0f, 0.0f, 1.0e9f, {-256, -256, 255, 255}},
        {256.0f * 100, 0.0f, 3.0e38f, {-156, -256, 355, 255}},
    };
    for (const auto& c : cases) {
        int w[4];
        JTerra::detailWindow(c.x, c.z, c.radius, w);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(w[i], c.window[i]) << c.x << " " << c.radius << " [" << i << "]";
        EXPECT_LE(w[2] - w[0] + 1, JTerra::detailWindowLimit);
        EXPECT_LE(w[3] - w[1] + 1, JTerra::detailWindowLimit);
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float bad : {nan, std::numeric_limits<float>::infinity()}) {
        int w[4];
        JTerra::detailWindow(bad, 0.0f, 100.0f, w);
        // Unusable input gives an empty window, last before first, so a loop from first to last
        // does nothing.
        EXPECT_LT(w[2], w[0]);
        // NaN differs from itself, so the NaN pass tests a NaN radius and the infinity pass a
        // negative one.
        JTerra::detailWindow(0.0f, 0.0f, bad == bad ? -1.0f : nan, w);
        EXPECT_LT(w[2], w[0]);
    }
}

} // namespace
