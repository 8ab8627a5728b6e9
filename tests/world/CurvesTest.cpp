// The road loader's curve helpers.
#include "engine/world/terra/Curves.h"

#include <gtest/gtest.h>

#include <cmath>

using Brak::CVector3;

namespace {

// At t = 0.25 the weights are 0.5625, 0.375 and 0.0625, so x is 0.375 * 10 + 0.0625 * 20 = 5, y is
// 7.5 and z is 2.5.
TEST(Curves, QuadraticBezierBlendsTheThreePoints)
{
    const CVector3<float> p0(0, 0, 0), p1(10, 20, 0), p2(20, 0, 40);
    struct Case {
        float t;
        CVector3<float> expected;
    };
    // (1 - t)^2 P0 + 2t(1 - t) P1 + t^2 P2
    const Case cases[] = {{0.0f, p0}, {1.0f, p2}, {0.5f, {10, 10, 10}}, {0.25f, {5, 7.5f, 2.5f}}};
    for (const Case& c : cases) {
        // Starts at a value that no case expects, so a component left unwritten shows up.
        CVector3<float> out(9, 9, 9);
        Brak::quadraticBezier(out, c.t, p0, p1, p2);
        EXPECT_NEAR(out.x, c.expected.x, 1e-5f) << c.t;
        EXPECT_NEAR(out.y, c.expected.y, 1e-5f) << c.t;
        EXPECT_NEAR(out.z, c.expected.z, 1e-5f) << c.t;
    }
}

TEST(Curves, TurnSineIsTheSineOfTheTurnAtTheMiddlePoint)
{
    struct Case {
        const char* name;
        CVector3<float> p0, p1, p2;
        double expected;
    };
    // Leg length must not count: 10 against 300 still gives 1. A sine cannot tell going straight
    // on from turning back, so both are 0, and a leg of no length gives 0 as well.
    const Case cases[] = {
        {"straight on", {0, 0, 0}, {10, 0, 0}, {30, 0, 0}, 0.0},
        {"right angle, legs of different length", {0, 0, 0}, {10, 0, 0}, {10, 0, -300}, 1.0},
        {"45 degrees", {0, 0, 0}, {0, 0, 5}, {7, 0, 12}, std::sqrt(0.5)},
        {"turning back", {0, 0, 0}, {10, 0, 0}, {2, 0, 0}, 0.0},
        {"no first leg", {1, 2, 3}, {1, 2, 3}, {4, 5, 6}, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Brak::turnSine(c.p0, c.p1, c.p2), c.expected, 1e-9) << c.name;
}

} // namespace
