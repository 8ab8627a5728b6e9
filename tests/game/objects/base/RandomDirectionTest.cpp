#include "game/objects/base/RandomDirection.h"

#include "engine/core/math/Random.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(RandomDirectionTest, SeededSequenceGivesKnownDirections)
{
    Brak::srand(1);
    const Brak::CVector3<float> a = randomUnitVector();
    EXPECT_NEAR(a.x, -0.997497f, 1e-5f);
    EXPECT_NEAR(a.y, 0.008991f, 1e-5f);
    EXPECT_NEAR(a.z, -0.070128f, 1e-5f);
    const Brak::CVector3<float> b = randomUnitVector();
    EXPECT_NEAR(b.x, 0.617481f, 1e-5f);
    EXPECT_NEAR(b.y, 0.133734f, 1e-5f);
    EXPECT_NEAR(b.z, -0.775134f, 1e-5f);
}

TEST(RandomDirectionTest, EachCallDrawsTheGeneratorThreeTimes)
{
    // After two calls the generator stands where six plain draws leave it.
    Brak::srand(7);
    randomUnitVector();
    randomUnitVector();
    const int afterCalls = Brak::rand();
    Brak::srand(7);
    for (int i = 0; i < 6; ++i)
        Brak::rand();
    EXPECT_EQ(Brak::rand(), afterCalls);

    // And the call uses those draws in order.
    Brak::srand(7);
    const int r1 = Brak::rand();
    const int r2 = Brak::rand();
    const int r3 = Brak::rand();
    Brak::srand(7);
    const Brak::CVector3<float> v = randomUnitVector();
    const Brak::CVector3<float> expected = unitVectorFromDraws(r1, r2, r3);
    EXPECT_EQ(v.x, expected.x);
    EXPECT_EQ(v.y, expected.y);
    EXPECT_EQ(v.z, expected.z);
}

TEST(RandomDirectionTest, DrawsMapToDirections)
{
    struct Case {
        int r1, r2, r3;
        float x, y, z;
    };
    const Case cases[] = {
        // x at -1 and 1 leaves no room for y or z.
        {0, 20000, 100, -1.0f, 0.0f, 0.0f},
        {0, 20000, 30000, -1.0f, 0.0f, 0.0f},
        {32767, 32767, 32767, 1.0f, 0.0f, 0.0f},
        // x = 0 and y at the edges of the circle.
        {0x3FFF, 0, 0, -0.0000305f, -1.0f, 0.0f},
        // z below zero up to 16383, above it from 16384.
        {0x3FFF, 0x3FFF, 0x3FFF, -0.0000305f, -0.0000305f, -1.0f},
        {0x3FFF, 0x3FFF, 0x4000, -0.0000305f, -0.0000305f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r1 << " " << c.r2 << " " << c.r3);
        const Brak::CVector3<float> v = unitVectorFromDraws(c.r1, c.r2, c.r3);
        EXPECT_NEAR(v.x, c.x, 1e-6f);
        EXPECT_NEAR(v.y, c.y, 1e-6f);
        EXPECT_NEAR(std::fabs(v.z), std::fabs(c.z), 1e-3f);
        if (c.z != 0.0f) {
            EXPECT_EQ(std::signbit(v.z), std::signbit(c.z));
        }
        EXPECT_FALSE(std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z));
        EXPECT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 1.0f, 1e-3f);
    }
}

} // namespace
