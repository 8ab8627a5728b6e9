// The shared smoke column's arithmetic: puff ages and places, the fade,
// the colour words, the half sizes, the corner order and the depth sort.
#include "engine/world/terra/SmokeInstance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

using Brak::CVector3;
using Brak::JSmokeInstance;

namespace {

using Puff = JSmokeInstance::CPuff;

// The six cases fit (t + 2000 * i) mod 40000: t = 2500 with puff 19 gives 40500, which wraps to
// 500. The last case guards the 32-bit edge: 4294967295 mod 40000 is 7295, and 7295 + 38000 wraps
// to 5295. Adding 38000 in 32 bits first would overflow and give 37999.
TEST(SmokeColumn, PuffAgesArePlacedTwoSecondsApartAndWrapAt40s)
{
    const struct {
        std::uint32_t t;
        int i;
        std::int32_t age;
    } cases[] = {
        {0, 0, 0}, {0, 1, 2000}, {0, 19, 38000}, {2500, 19, 500}, {39000, 1, 1000}, {4294967295u, 19, 5295},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JSmokeInstance::puffAge(c.t, c.i), c.age) << c.t << " " << c.i;

    // Rising 0.1875 per second; the drift grows with the square of the age.
    const CVector3<float> p = JSmokeInstance::puffPosition(3, 16000);
    EXPECT_FLOAT_EQ(p.y, 3.0f);
    // The constant 1e-07 outweighs the sine term, at most 2e-08, so x drifts the same way for
    // every puff, while z has no such constant and takes the sign of its sine. Here x comes to
    // about 1.81 and z to about 0.27.
    EXPECT_FLOAT_EQ(p.x, (std::sin(15.0f) * 2e-08f + 1e-07f) * 16000.0f * 16000.0f * 0.0625f);
    EXPECT_FLOAT_EQ(p.z, std::sin(21.0f) * 2e-08f * 16000.0f * 16000.0f * 0.0625f);
    const CVector3<float> born = JSmokeInstance::puffPosition(7, 0);
    EXPECT_EQ(born.x, 0.0f);
    EXPECT_EQ(born.y, 0.0f);
    EXPECT_EQ(born.z, 0.0f);
}

// The rise is 0.4 per second, and the fall fits 0.8 * (1 - (age / 40000)^2): 0.8 * 0.75 = 0.6 at
// 20000. The two branches do not quite meet, so 1999 gives 0.7996 and 2000 already gives 0.798;
// the pair pins which branch owns age 2000.
TEST(SmokeColumn, AlphaFadesInOverTwoSecondsAndOutBy40s)
{
    const struct {
        std::int32_t age;
        float alpha;
    } cases[] = {{0, 0.0f}, {1000, 0.4f}, {1999, 0.7996f}, {2000, 0.798f}, {20000, 0.6f}, {39999, 0.00004f}};
    for (const auto& c : cases)
        EXPECT_NEAR(JSmokeInstance::puffAlpha(c.age), c.alpha, 2e-6f) << c.age;
    EXPECT_GE(JSmokeInstance::puffAlpha(39999), 0.0f);
}

// The byte is alpha times 255: 0.4 gives 102, or 0x66, and 0.8 gives 204, or 0xCC. The three lower
// bytes stay 0, and a negative alpha is clamped to 0 instead of wrapping into a large byte.
TEST(SmokeColumn, ColourWordCarriesTheAlphaInTheTopByte)
{
    const struct {
        float alpha;
        std::uint32_t word;
    } cases[] = {
        {JSmokeInstance::puffAlpha(1000), 0x66000000u},
        {JSmokeInstance::puffAlpha(1500), 0x99000000u},
        {0.0f, 0u},
        {0.8f, 0xCC000000u},
        {1.0f, 0xFF000000u},
        {-0.1f, 0u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JSmokeInstance::puffColourWord(c.alpha), c.word) << c.alpha;
}

TEST(SmokeColumn, HalfSizeAndCornersInVertexOrder)
{
    // The half size grows linearly by 0.039 per second: 0.5 + 0.39 after 10 s, and close to 0.5 +
    // 1.56 at the end of the puff's life.
    EXPECT_FLOAT_EQ(JSmokeInstance::puffHalfSize(0), 0.5f);
    EXPECT_FLOAT_EQ(JSmokeInstance::puffHalfSize(10000), 0.89f);
    EXPECT_NEAR(JSmokeInstance::puffHalfSize(39999), 2.06f, 1e-4f);

    JSmokeInstance::CPuffVertex v[4];
    JSmokeInstance::puffCorners(CVector3<float>(10, 20, 30), 2.0f, CVector3<float>(1, 0, 0),
                                CVector3<float>(0, 1, 0), 0x66000000u, v);
    // Corners lie on the axes, not between them: centre + 2 * first axis, - second, - first, +
    // second. The half size is therefore half the diagonal. Small whole numbers are exact in
    // float, so plain equality holds below.
    const float expected[4][5] = {
        {12, 20, 30, 0, 0}, {10, 18, 30, 1, 0}, {8, 20, 30, 1, 1}, {10, 22, 30, 0, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].x, expected[i][0]) << i;
        EXPECT_EQ(v[i].y, expected[i][1]) << i;
        EXPECT_EQ(v[i].z, expected[i][2]) << i;
        EXPECT_EQ(v[i].u, expected[i][3]) << i;
        EXPECT_EQ(v[i].v, expected[i][4]) << i;
        EXPECT_EQ(v[i].colour, 0x66000000u);
    }
}

// Sorts keys through sortPuffs; the result keys, and whether the pointers
// are a permutation of the input.
std::vector<float> sortKeys(const std::vector<float>& keys)
{
    std::vector<Puff> puffs(keys.size());
    // The pointers refer into puffs, so that vector must not be resized after this point.
    std::vector<Puff*> order(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        puffs[i].key = keys[i];
        // The age serves as an identity tag here, because equal keys could not tell two puffs
        // apart.
        puffs[i].age = int(i);
        order[i] = &puffs[i];
    }
    // Only the pointers are reordered. For the empty input the count is 0 and data() may be null,
    // so the sort must not read through it.
    Brak::sortPuffs(order.data(), int(order.size()));
    std::vector<int> seen;
    std::vector<float> out;
    for (Puff* p : order) {
        seen.push_back(p->age);
        out.push_back(p->key);
    }
    std::sort(seen.begin(), seen.end());
    std::vector<int> all(keys.size());
    std::iota(all.begin(), all.end(), 0);
    // Each tag must occur exactly once. Comparing keys alone would miss a puff listed twice in
    // place of another with the same key.
    EXPECT_EQ(seen, all);
    return out;
}

TEST(SmokeColumn, SortPutsTheLargestKeyFirst)
{
    std::mt19937 random(7);
    std::vector<std::vector<float>> inputs = {
        {},
        {1.0f},
        {1, 2, 3, 4, 5, 6, 7, 8},                               // selection sort only
        {8, 7, 6, 5, 4, 3, 2, 1},
        {3, 3, 1, 3, 2, 2, 3, 1, 1, 2, 3, 3, 2, 1, 1, 3, 2, 3, 2, 1}, // ties in a run over 8
        {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},
    };
    std::vector<float> ascending(20), descending(20);
    for (int i = 0; i < 20; ++i) {
        ascending[std::size_t(i)] = float(i);
        descending[std::size_t(i)] = float(20 - i);
    }
    inputs.push_back(ascending);
    inputs.push_back(descending);
    // 9 is the first length above the eight-element inputs; 200 needs a deeper partition than the
    // short runs.
    for (int n : {9, 20, 200}) {
        std::vector<float> keys(std::size_t(n), 0.0f);
        std::uniform_real_distribution<float> d(-100.0f, 100.0f);
        for (float& k : keys)
            k = d(random);
        inputs.push_back(keys);
    }
    for (const auto& keys : inputs) {
        std::vector<float> expected = keys;
        std::sort(expected.begin(), expected.end(), std::greater<float>());
        // Only keys are compared, so the order among equal keys is left open.
        EXPECT_EQ(sortKeys(keys), expected) << keys.size();
    }
}

} // namespace
