/*
 * Checks the noise functions in three ways: the tables are compared with a replay of the
 * generator, the composed functions with the same sums built here from the simpler ones, and the
 * rest by properties such as range, period and continuity. The generator and the tables are global
 * state shared by the tests, so the fixture seeds the one and resets the other before each test
 * body. A test that calls srand or rand itself moves that generator on, and must reseed if it then
 * needs tables from a known seed. Exact comparisons use coordinates whose shifts are exact in
 * float, while recomputed formulas mostly get a tolerance.
 */
#include "engine/core/math/Noise.h"

#include "engine/core/math/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Every test starts from seeded, freshly drawn tables.
class Noise : public ::testing::Test {
protected:
    void SetUp() override { reseed(1); }
    static void reseed(std::uint32_t seed)
    {
        // The seed comes first, so the tables are built from it whether they are drawn in the
        // reset or at the next noise call.
        Brak::srand(seed);
        Brak::resetNoise();
    }
};

// Uses one draw and maps it to steps of 1/256 from -1 to 255/256. A draw of 41 gives (41 - 256) /
// 256 = -0.8398, and a draw of 256 gives exactly 0.
float drawGradient() { return static_cast<float>(Brak::rand() % 512 - 256) / 256.0f; }

TEST_F(Noise, TablesFollowTheDrawOrderOfTheSeed)
{
    // Seed 1 draws 41, 18467, 6334, 26500, ...: g1[0] takes the first draw,
    // g2[0] the next two, g3[0] the three after.
    const Brak::NoiseTables& t = Brak::noiseTables();
    // 41 is below 512, so the modulo leaves it as it is.
    EXPECT_EQ(t.g1[0], (41 - 256) / 256.0f);
    const float x = -221, y = -66; // 18467 % 512 - 256, 6334 % 512 - 256
    // The division by 256 is left out here because it cancels when the vector is scaled to length
    // 1: the length is about 230.6, which gives about (-0.958, -0.286). Rounding may differ
    // slightly, hence the float tolerance.
    EXPECT_FLOAT_EQ(t.g2[0][0], x / std::sqrt(x * x + y * y));
    EXPECT_FLOAT_EQ(t.g2[0][1], y / std::sqrt(x * x + y * y));

    // Replay the whole sequence: per cell g1, g2, g3; then the shuffle.
    Brak::srand(1);
    std::vector<int> p(256);
    for (int i = 0; i < 256; ++i) {
        p[i] = i;
        EXPECT_EQ(t.g1[i], drawGradient()) << i;
        // A braced list is evaluated from left to right, so the draws land in x, y, z order.
        // Passing the calls as function arguments would not guarantee that.
        float v2[2] = {drawGradient(), drawGradient()};
        float v3[3] = {drawGradient(), drawGradient(), drawGradient()};
        // The lengths must be computed with the same operations as in the tables, since the
        // results are compared for exact equality.
        const float l2 = std::sqrt(v2[0] * v2[0] + v2[1] * v2[1]);
        const float l3 = std::sqrt(v3[0] * v3[0] + v3[1] * v3[1] + v3[2] * v3[2]);
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(t.g2[i][c], l2 != 0 ? v2[c] / l2 : 0.0f) << i;
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(t.g3[i][c], l3 != 0 ? v3[c] / l3 : 0.0f) << i;
    }
    // The partner comes from the whole range 0 to 255, not from 0 to i as in the usual shuffle.
    // Narrowing it would still give a permutation, but a different one. The loop uses 255 draws.
    for (int i = 255; i > 0; --i)
        std::swap(p[i], p[Brak::rand() % 256]);
    // The tables are longer than 256 entries and repeat from the start, so an index that runs past
    // 255 finds the same values: entry 256 equals entry 0.
    for (int k = 0; k < Brak::noiseTableSize; ++k) {
        EXPECT_EQ(t.p[k], static_cast<std::uint32_t>(p[k % 256])) << k;
        EXPECT_EQ(t.g1[k], t.g1[k % 256]) << k;
        EXPECT_EQ(t.g3[k][2], t.g3[k % 256][2]) << k;
    }
}

// Separates two effects: further draws must leave existing tables alone, while a reset must make
// them follow the new seed.
TEST_F(Noise, TablesAreDrawnOnceAtTheFirstCallFromTheGeneratorState)
{
    const float a = Brak::noise1(10.3f);
    // Later draws do not disturb the tables.
    Brak::rand();
    EXPECT_EQ(Brak::noise1(10.3f), a);

    reseed(1);
    EXPECT_EQ(Brak::noise1(10.3f), a);
    reseed(2);
    // The point lies off the lattice on purpose. At whole coordinates the noise is 0 for any seed,
    // and the two seeds could not be told apart.
    const float b[3] = {1.3f, 2.7f, 3.1f};
    const float other = Brak::noise3(b);
    reseed(1);
    EXPECT_NE(Brak::noise3(b), other);
}

// Covers the division by zero that normalising a (0, 0) gradient would cause: the entry must stay
// zero and must not spread NaN into the noise.
TEST_F(Noise, GradientsOfAllZeroDrawsStayZero)
{
    // Find a seed whose first g2 draws are both 256 (gradient (0, 0)).
    for (std::uint32_t seed = 0;; ++seed) {
        Brak::srand(seed);
        // Skips the draw that goes to g1[0], so the next two are those of g2[0].
        Brak::rand();
        // 256 % 512 - 256 is 0. If the first test fails, the second draw is not made, which does
        // no harm because the next round seeds again.
        if (Brak::rand() % 512 == 256 && Brak::rand() % 512 == 256) {
            // The search has already used three draws, so the generator is set back to the start
            // of this seed before the tables are built.
            reseed(seed);
            break;
        }
    }
    const Brak::NoiseTables& t = Brak::noiseTables();
    EXPECT_EQ(t.g2[0][0], 0.0f);
    EXPECT_EQ(t.g2[0][1], 0.0f);
    // Entry 0 matters only in cells with a corner that the permutation sends there, so the sweep
    // crosses many cells, about 690 points, instead of testing one.
    for (float x = 0; x < 256; x += 0.37f) {
        const float p[2] = {x, x * 0.5f};
        ASSERT_FALSE(std::isnan(Brak::noise2(p))) << x;
    }
}

TEST_F(Noise, Noise1IsZeroOnTheLatticeBoundedAndPeriodic)
{
    // At a whole coordinate the distance to the lattice point is 0, so its gradient contributes
    // nothing, whatever was drawn.
    for (float x : {0.0f, 1.0f, -3.0f, 17.0f, 255.0f, -4000.0f})
        EXPECT_EQ(Brak::noise1(x), 0.0f) << x;
    float largest = 0;
    // The step is 1/16, which float holds exactly, as it does x + 256. The period can therefore be
    // tested for equality, and the 600 units span more than two periods.
    for (float x = -300.0f; x < 300.0f; x += 0.0625f) {
        const float n = Brak::noise1(x);
        largest = std::max(largest, std::fabs(n));
        ASSERT_EQ(Brak::noise1(x + 256.0f), n) << x;
    }
    // The bound is reached in the middle of a cell between gradients 1 and -1: (0.5 * 1 + -0.5 *
    // -1) / 2 = 0.5.
    EXPECT_LE(largest, 0.5f);
    // A function that returned 0 everywhere would pass the checks above; this one rejects it.
    EXPECT_GT(largest, 0.05f);
}

// A mask of 2^n - 1 gives a period of mask + 1 along its axis, and the plain functions behave like
// a mask of 255.
TEST_F(Noise, HigherDimensionsAreZeroOnTheLatticeAndMasksSetThePeriod)
{
    const float corner2[2] = {3, -7};
    const float corner3[3] = {5, 0, -2};
    EXPECT_EQ(Brak::noise2(corner2), 0.0f);
    EXPECT_EQ(Brak::noise3(corner3), 0.0f);

    // The start and step are multiples of 1/8, so the derived coordinates and their shifted copies
    // are exact in float.
    for (float x = 0.125f; x < 40.0f; x += 1.375f) {
        const float p2[2] = {x, x * 0.5f + 0.25f};
        // Mask 3 means period 4, so the shifts are one period forward and two back.
        const float q2[2] = {p2[0] + 4.0f, p2[1] - 8.0f};
        EXPECT_EQ(Brak::noise2Periodic(p2, 3), Brak::noise2Periodic(q2, 3)) << x;
        const float p3[3] = {x, 0.5f - x, x * 0.25f};
        // Each axis has its own period: mask 15 repeats after 16, mask 1 after 2 and mask 127
        // after 128.
        const float q3[3] = {p3[0] + 16.0f, p3[1] + 2.0f, p3[2] - 128.0f};
        EXPECT_EQ(Brak::noise3Periodic(p3, 15, 1, 127), Brak::noise3Periodic(q3, 15, 1, 127)) << x;
        // Masks wider than the tables act as 255.
        EXPECT_EQ(Brak::noise3Periodic(p3, 0xFFFFFFFF, 511, 0x1FF), Brak::noise3(p3)) << x;
        EXPECT_EQ(Brak::noise2Periodic(p2, 0xFFFFFFFF), Brak::noise2(p2)) << x;
    }
}

TEST_F(Noise, NoiseDispatchesOnTheDimensionCount)
{
    // With no dimensions there is no coordinate to read, so a null pointer is accepted here.
    EXPECT_EQ(Brak::noise(nullptr, 0), 0.0f);
    const float p[4] = {1.3f, 2.6f, 0.7f, 9.0f};
    EXPECT_EQ(Brak::noise(p, 1), Brak::noise1(p[0]));
    EXPECT_EQ(Brak::noise(p, 2), Brak::noise2(p));
    EXPECT_EQ(Brak::noise(p, 3), Brak::noise3(p));
    // Four dimensions are treated as three: the 9.0 in p[3] has no effect.
    EXPECT_EQ(Brak::noise(p, 4), Brak::noise3(p));
}

TEST_F(Noise, NonFiniteCoordinatesGiveNoCrash)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float p[3] = {nan, inf, 1e30f};
    // A coordinate that is not a number, or not finite, gives 0.
    EXPECT_EQ(Brak::noise1(nan), 0.0f);
    EXPECT_EQ(Brak::noise1(inf), 0.0f);
    EXPECT_EQ(Brak::noise1(-inf), 0.0f);
    EXPECT_EQ(Brak::noise2(p), 0.0f);
    EXPECT_EQ(Brak::noise3(p), 0.0f);
    // The first two coordinates are ordinary, so the result is 0 only if the last one is examined
    // too.
    const float nanLast[3] = {0.3f, 0.6f, nan};
    EXPECT_EQ(Brak::noise3(nanLast), 0.0f);
    // Starting at p + 1 passes infinity and 1e30, which tests infinity without a NaN beside it.
    EXPECT_EQ(Brak::noise2Periodic(p + 1, 15), 0.0f);
    EXPECT_EQ(Brak::noise3Periodic(p, 15, 15, 15), 0.0f);
    EXPECT_EQ(Brak::latticeNoise4(p, nan), 0.0f);
    EXPECT_EQ(Brak::latticeNoise4(nanLast, 0.5f), 0.0f);
    // Half of infinity is still infinity, so summing octaves until the frequency drops below 1
    // would never end without a check for this.
    EXPECT_EQ(Brak::turbulence(p, inf), 0.0f);
    EXPECT_EQ(Brak::turbulence(p, 4.0f), 0.0f);
    EXPECT_EQ(Brak::turbulence2Periodic(p, inf), 0.0f);
}

// Any finite coordinate, however large, lands in a lattice cell: the noise
// stays in its range.
TEST_F(Noise, HugeCoordinatesStayInRange)
{
    // The values sit around the limits of number formats: 1e10 exceeds 32-bit integers, 9.3e18
    // lies just past 2^63 (about 9.22e18) and 3.4e38 is close to the largest float. From 2^23 =
    // 8388608 on a float has no fraction, so 8388608.5f is stored as 8388608, while -8388607.5f
    // keeps its half.
    const float huge[] = {1e10f, -1e10f, 9.3e18f, -9.3e18f, 1e20f, 1e30f, -1e30f, 3.4e38f, -3.4e38f, 16777217.0f,
                          8388608.5f, -8388607.5f};
    const auto inRange = [](float v, float bound) { return std::isfinite(v) && std::fabs(v) <= bound; };
    for (float x : huge) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(inRange(Brak::noise1(x), 0.5f)) << Brak::noise1(x);
        const float p2[2] = {x, 0.37f};
        const float p3[3] = {0.21f, x, -x};
        EXPECT_TRUE(inRange(Brak::noise2(p2), 1.0f)) << Brak::noise2(p2);
        EXPECT_TRUE(inRange(Brak::noise3(p3), 1.0f)) << Brak::noise3(p3);
        EXPECT_TRUE(inRange(Brak::noise2Periodic(p2, 63), 1.0f));
        EXPECT_TRUE(inRange(Brak::noise3Periodic(p3, 7, 255, 31), 1.0f));
        // This function has its own range, from 0 up to but not including 1, rather than one
        // centred on 0.
        const float v4 = Brak::latticeNoise4(p3, x);
        EXPECT_TRUE(v4 >= 0.0f && v4 < 1.0f) << v4;
    }
    // Huge frequencies scale ordinary points out to huge coordinates.
    const float p[3] = {0.3f, -0.7f, 0.45f};
    for (float frequency : {1e20f, 1e30f, 3e38f}) {
        SCOPED_TRACE(frequency);
        const float t = Brak::turbulence(p, frequency);
        // The bound follows from the weights: each octave is at most 1 / frequency, and the lowest
        // frequency is at least 1, so the sum stays below 1 + 1/2 + 1/4 + ... = 2.
        EXPECT_TRUE(std::isfinite(t) && t >= 0.0f && t <= 2.0f) << t;
        EXPECT_TRUE(inRange(Brak::turbulence2Periodic(p, frequency), 1.0f));
    }
    // Large coordinates that still have a fraction keep the period.
    EXPECT_NE(Brak::noise1(4194304.5f), 0.0f);
    // 4194304 is 2^22, where floats are spaced 0.5 apart, so the fraction survives. The shift is
    // 1024 whole periods and is exact as well.
    EXPECT_EQ(Brak::noise1(4194304.5f), Brak::noise1(4194304.5f - 256.0f * 1024.0f));
}

TEST_F(Noise, TurbulenceSumsOctavesDownToFrequencyOne)
{
    const float p[3] = {1.3f, 2.6f, 0.7f};
    // The starting frequency is already below 1, so no octave is added.
    EXPECT_EQ(Brak::turbulence(p, 0.5f), 0.0f);
    EXPECT_EQ(Brak::turbulence(p, 1.0f), std::fabs(Brak::noise3(p)));
    // 2.5 sums the octaves at 2.5 and 1.25.
    const float p25[3] = {p[0] * 2.5f, p[1] * 2.5f, p[2] * 2.5f};
    // The next halving would give 0.625, which is below 1 and ends the sum. The weights are 1 /
    // 2.5 = 0.4 and 1 / 1.25 = 0.8, so the coarser octave counts more.
    const float p125[3] = {p[0] * 1.25f, p[1] * 1.25f, p[2] * 1.25f};
    EXPECT_FLOAT_EQ(Brak::turbulence(p, 2.5f),
        std::fabs(Brak::noise3(p25)) / 2.5f + std::fabs(Brak::noise3(p125)) / 1.25f);
}

TEST_F(Noise, PeriodicTurbulenceHalvesTheMaskPerOctave)
{
    const float p[2] = {1.3f, 2.6f};
    EXPECT_EQ(Brak::turbulence2Periodic(p, 0.5f), 0.0f);
    const float p2[2] = {2.6f, 5.2f};
    // At frequency 2 the point is doubled and mask 255 repeats after 256 / 2 = 128 units of p. The
    // next octave uses p itself, so its mask must be 127 to repeat after the same 128 units.
    const float expected = Brak::noise2Periodic(p2, 255) / 2 + Brak::noise2Periodic(p, 127);
    // The octaves keep their sign here, and their weights add up to 1.5, so the sum can leave -1
    // to 1 and is clamped.
    EXPECT_FLOAT_EQ(Brak::turbulence2Periodic(p, 2.0f), std::clamp(expected, -1.0f, 1.0f));
    // Every octave repeats after 256 / frequency units.
    for (float x = 0.25f; x < 10.0f; x += 0.75f) {
        const float a[2] = {x, 3.0f - x};
        // At frequency 4 the period is 256 / 4 = 64 units: one period forward in x and two back in
        // y.
        const float b[2] = {x + 64.0f, 3.0f - x - 128.0f};
        EXPECT_EQ(Brak::turbulence2Periodic(a, 4.0f), Brak::turbulence2Periodic(b, 4.0f)) << x;
    }
}

TEST_F(Noise, CloudCoverFormulaAndItsLimits)
{
    const float p[2] = {1.3f, 2.6f};
    const float t = Brak::turbulence2Periodic(p, 4.0f);
    const float cover = 0.8f;
    // (t + 1) / 2 brings the turbulence from -1..1 to 0..1. Where it exceeds the cover the
    // difference is cut to 0, so e runs from 0 (clear) to cover (full).
    const float e = std::max(cover - (t + 1) * 0.5f, 0.0f);
    // The curve runs from 0 at e = 0 to 1 at e = cover. With t = 0, e is 0.3 and the result about
    // 0.49, against 0.375 for sharpness 1.
    EXPECT_FLOAT_EQ(Brak::cloudCover(p, 4.0f, cover, 0.3f),
        (1 - std::pow(0.3f, e)) / (1 - std::pow(0.3f, cover)));
    // Sharpness 1 takes the limit e / cover; no cover gives clear sky.
    EXPECT_FLOAT_EQ(Brak::cloudCover(p, 4.0f, cover, 1.0f), e / cover);
    // With no cover both e and the denominator 1 - 0.3^0 are 0, so the formula alone would give 0
    // / 0.
    EXPECT_EQ(Brak::cloudCover(p, 4.0f, 0.0f, 0.3f), 0.0f);
    EXPECT_EQ(Brak::cloudCover(p, 4.0f, 0.0f, 1.0f), 0.0f);
}

// noise3 of the point scaled by lacunarity^i.
float octave(const float p[3], float lacunarity, int i)
{
    // Works on a copy, so the caller's point can be used again for the next octave; i = 0 leaves
    // it unscaled.
    float q[3] = {p[0], p[1], p[2]};
    for (int k = 0; k < i; ++k)
        for (float& c : q)
            c *= lacunarity;
    return Brak::noise3(q);
}

TEST_F(Noise, FBmAddsTheFractionalOctaveOnTheNextExponent)
{
    const float p[3] = {1.3f, 2.6f, 0.7f};
    const float H = 0.8f, L = 2.0f;
    // The weight of octave i is L^(-i * H): for H = 0.8 and L = 2 that is 1, about 0.574, then
    // about 0.330.
    auto e = [&](int i) { return std::pow(std::pow(L, static_cast<float>(i)), -H); };
    // 2.5 octaves are two whole ones plus half of the third, which takes the weight e(2) that a
    // third whole octave would have.
    const float expected = octave(p, L, 0) * e(0) + octave(p, L, 1) * e(1) + 0.5f * octave(p, L, 2) * e(2);
    EXPECT_NEAR(Brak::fBm(p, H, L, 2.5f), expected, 1e-6f);

    // The exponent table is filled for all octaves whatever the first call asked.
    float nine = 0;
    for (int i = 0; i < 9; ++i)
        nine += octave(p, L, i) * e(i);
    EXPECT_NEAR(Brak::fBm(p, H, L, 9.0f), nine, 1e-5f);
    // More than nine octaves are nine; none and NaN are none.
    EXPECT_EQ(Brak::fBm(p, H, L, 40.0f), Brak::fBm(p, H, L, 9.0f));
    EXPECT_EQ(Brak::fBm(p, H, L, 0.0f), 0.0f);
    EXPECT_EQ(Brak::fBm(p, H, L, -3.0f), 0.0f);
    EXPECT_EQ(Brak::fBm(p, H, L, std::numeric_limits<float>::quiet_NaN()), 0.0f);
    // The half octave beyond the ninth adds nothing.
    EXPECT_NEAR(Brak::fBm(p, H, L, 9.5f), nine, 1e-5f);
}

TEST_F(Noise, MultifractalsFollowTheSameOctaveRule)
{
    const float p[3] = {0.3f, 1.6f, 2.2f};
    const float H = 0.5f, L = 1.9f, offset = 0.7f;
    auto e = [&](int i) { return std::pow(std::pow(L, static_cast<float>(i)), -H); };

    float multi = 1.0f;
    multi *= offset * e(0) * octave(p, L, 0);
    multi *= offset * e(1) * octave(p, L, 1);
    // Whole octaves are multiplied in, but the fractional one is added, and without the offset.
    multi += 0.25f * octave(p, L, 2) * e(2);
    EXPECT_NEAR(Brak::multifractal(p, H, L, 2.25f, offset), multi, 1e-6f);

    float result = (octave(p, L, 0) + offset) * e(0);
    float weight = result;
    for (int i = 1; i < 3; ++i) {
        // The weight is capped before it is used, so a strong octave cannot amplify the next one.
        // Only the upper side is limited.
        weight = std::min(weight, 1.0f);
        const float signal = (octave(p, L, i) + offset) * e(i);
        result += weight * signal;
        weight *= signal;
    }
    // The fractional octave is added without offset or weight, unlike the whole ones before it.
    result += 0.5f * octave(p, L, 3) * e(3);
    EXPECT_NEAR(Brak::hybridMultifractal(p, H, L, 3.5f, offset), result, 1e-5f);
}

TEST_F(Noise, LcgJumpMatchesStepping)
{
    // Zero steps give the start value 1. One step gives 3125 * 1 + 49 = 3174, and the second 3125
    // * 3174 + 49 = 9918799.
    EXPECT_EQ(Brak::lcgJump(0), 1u);
    EXPECT_EQ(Brak::lcgJump(1), 3174u);
    EXPECT_EQ(Brak::lcgJump(2), 9918799u);
    std::uint32_t x = 1;
    for (std::uint32_t n = 1; n <= 100000; ++n) {
        // Unsigned arithmetic wraps modulo 2^32, which is the modulus of this generator.
        x = 3125u * x + 49u;
        if (n % 997 == 0 || n == 100000) {
            ASSERT_EQ(Brak::lcgJump(n), x) << n;
        }
    }
}

TEST(LatticeNoise, RecordsAreEveryLatticePointWithinReachWithItsJump)
{
    const auto records = Brak::latticeNoiseRecords();
    ASSERT_EQ(records.size(), 148u);
    EXPECT_EQ(std::vector<float>(records[0].offset, records[0].offset + 4), (std::vector<float>{2.5f, 2.5f, 2.5f, 1.5f}));
    EXPECT_EQ(std::vector<float>(records[1].offset, records[1].offset + 4), (std::vector<float>{3, 3, 3, 2}));

    // Each pair is the jump by the point's index step.
    for (const Brak::LatticeRecord& r : records) {
        // An offset is (i + l/2, j + l/2, k + l/2, l/2), so l and then the other indices can be
        // recovered exactly. Record 0, (2.5, 2.5, 2.5, 1.5), has l = 3 and i = j = k = 1.
        const int l = static_cast<int>(r.offset[3] * 2);
        const int i = static_cast<int>(r.offset[0] - r.offset[3]);
        const int j = static_cast<int>(r.offset[1] - r.offset[3]);
        const int k = static_cast<int>(r.offset[2] - r.offset[3]);
        // The indices act as digits in base 500, in the order i, k, j, l. A negative sum wraps as
        // unsigned, which still works because this generator's period is 2^32.
        const auto steps = static_cast<std::uint32_t>(i + 250000 * j + 500 * k) + 125000000u * static_cast<std::uint32_t>(l);
        // A record's pair performs all its steps at once from any state; state 7 is just a sample
        // start. For a single step the pair would be 3125 and 49.
        EXPECT_EQ(r.multiplier * Brak::lcgJump(7) + r.increment, Brak::lcgJump(7 + steps)) << i << j << k << l;
    }

    // Local points cover x, y, z = a + h, w = h for a in [2, 3), h in [1, 1.5):
    // every lattice point within 1.4 of a sample must have its record.
    Brak::srand(5);
    for (int sample = 0; sample < 500; ++sample) {
        const float h = 1.0f + Brak::randomFloat(0.5f);
        const float local[4] = {2 + Brak::randomFloat(1) + h, 2 + Brak::randomFloat(1) + h, 2 + Brak::randomFloat(1) + h, h};
        // The index ranges are wider than the reach of 1.4 requires, so no point that should have
        // a record is left out of the search.
        for (int l = -2; l <= 8; ++l)
            for (int i = -2; i <= 6; ++i)
                for (int j = -2; j <= 6; ++j)
                    for (int k = -2; k <= 6; ++k) {
                        const float o[4] = {i + l * 0.5f, j + l * 0.5f, k + l * 0.5f, l * 0.5f};
                        float d2 = 0;
                        for (int c = 0; c < 4; ++c)
                            d2 += (o[c] - local[c]) * (o[c] - local[c]);
                        // 1.96 is 1.4 squared, which avoids a square root.
                        if (d2 >= 1.96f)
                            continue;
                        const bool found = std::any_of(records.begin(), records.end(), [&](const Brak::LatticeRecord& r) {
                            return std::equal(o, o + 4, r.offset);
                        });
                        ASSERT_TRUE(found) << i << " " << j << " " << k << " " << l;
                    }
    }
}

TEST_F(Noise, LatticeNoise4IsContinuousAcrossCellsAndIndependentOfTheTables)
{
    // Every lattice point within reach has a record: a missing one would make
    // the value jump where the cell changes.
    struct Line {
        float origin[4];
        float direction[4];
    };
    const Line lines[] = {
        {{0.01f, 0.02f, 0.03f, 0.0f}, {1, 0, 0, 0}},
        {{0.01f, 0.02f, 0.03f, 0.0f}, {0, 0.7f, 0.2f, 0}},
        {{-0.3f, 0.4f, 0.11f, -0.2f}, {0.1f, 0.1f, 0.1f, 0.3f}},
        {{0.5f, -0.5f, 0.05f, 0.1f}, {0, 0, 0, 1}},
    };
    float lowest = 1, highest = 0;
    for (const Line& line : lines) {
        // The noise is never negative, so -1 marks that there is no previous value yet and the
        // first step is not compared.
        float previous = -1;
        for (int step = 0; step < 20000; ++step) {
            // 20000 steps of 5e-5 follow each line over a length of 1 in s, in moves small enough
            // that a smooth function changes by far less than the limit below.
            const float s = step * 5e-5f;
            const float p[3] = {line.origin[0] + s * line.direction[0], line.origin[1] + s * line.direction[1],
                line.origin[2] + s * line.direction[2]};
            const float v = Brak::latticeNoise4(p, line.origin[3] + s * line.direction[3]);
            ASSERT_GE(v, 0.0f);
            ASSERT_LE(v, 1.0f);
            if (previous >= 0) {
                ASSERT_LT(std::fabs(v - previous), 0.01f) << "step " << step;
            }
            previous = v;
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
    }
    // A constant would be continuous too, so the values must also show a real spread.
    EXPECT_GT(highest - lowest, 0.2f);

    const float p[3] = {0.123f, 0.456f, 0.789f};
    const float v = Brak::latticeNoise4(p, 0.25f);
    // Different gradient tables must not change the value, since this noise takes its randomness
    // from the lcgJump sequence.
    reseed(99);
    EXPECT_EQ(Brak::latticeNoise4(p, 0.25f), v);
}

} // namespace
