/*
 * Pins the generator to a fixed sequence and checks how draws are scaled to floats. The generator
 * is global, so each check seeds it first, and the scaling tests search for a seed that yields the
 * draw they need.
 */
#include "engine/core/math/Random.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace {

TEST(Random, SeedOneGivesTheKnownSequence)
{
    Brak::srand(1);
    EXPECT_EQ(Brak::rand(), 41);
    EXPECT_EQ(Brak::rand(), 18467);
    EXPECT_EQ(Brak::rand(), 6334);
    EXPECT_EQ(Brak::rand(), 26500);

    // Reseeding repeats the sequence; results stay within 15 bits.
    Brak::srand(12345);
    int first[100];
    for (int& v : first) {
        v = Brak::rand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, Brak::randMax);
    }
    Brak::srand(12345);
    for (int v : first)
        EXPECT_EQ(Brak::rand(), v);
}

// Finds a seed whose next draw is the wanted value.
std::uint32_t seedDrawing(int wanted)
{
    // Leaves the generator past the wanted draw, so callers must seed again with the result. The
    // loop ends only when a match is found.
    for (std::uint32_t seed = 0;; ++seed) {
        Brak::srand(seed);
        if (Brak::rand() == wanted) {
            return seed;
        }
    }
}

TEST(Random, RandomFloatCoversBothEnds)
{
    // This factor is 1 / 32767 rather than 1 / 32768, so the largest draw gives exactly 1.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(3.0518509e-05f), 0x38000100u);

    Brak::srand(seedDrawing(32767));
    EXPECT_EQ(Brak::randomFloat(1.0f), 1.0f);
    Brak::srand(seedDrawing(0));
    EXPECT_EQ(Brak::randomFloat(1.0f), 0.0f);
    Brak::srand(seedDrawing(16384));
    EXPECT_FLOAT_EQ(Brak::randomFloat(10.0f), 16384 * 3.0518509e-05f * 10.0f);

    Brak::srand(seedDrawing(32767));
    EXPECT_EQ(Brak::randomRange(-2.0f, 6.0f), 6.0f);
    Brak::srand(seedDrawing(0));
    EXPECT_EQ(Brak::randomRange(-2.0f, 6.0f), -2.0f);
    Brak::srand(seedDrawing(8192));
    EXPECT_FLOAT_EQ(Brak::randomRange(-2.0f, 6.0f), -2.0f + 8192 * 3.0518509e-05f * 8.0f);
}

} // namespace
