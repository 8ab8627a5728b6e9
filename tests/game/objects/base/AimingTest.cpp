/*
 * Checks the aiming helpers against cases that can be worked out by hand. The intercept solver
 * comes in two forms: one returns an optional time and is empty when the target cannot be reached,
 * the other writes a point without checking, so its caller has to test the result. Both must agree
 * wherever a solution exists. The quaternion test compares the components and then turns the first
 * vector by the result to see that it meets the second.
 */
#include "game/objects/base/Aiming.h"

#include "engine/core/math/Matrix.h"

#include <gtest/gtest.h>

#include <cmath>

using Brak::CQuaternion;
using Brak::CVector3;

namespace {

TEST(AimingTest, InterceptTimeAndPointAgreeWhereThereIsASolution)
{
    const CVector3<float> shooter(0, 0, 0), target(-200, 400, 800), v(100, 0, 0);
    // The time solves 2t² + t - 21 = 0, so t = 3. The point is (100, 400, 800), 900 away, which is
    // 300 x 3.
    const auto t = solveInterceptTime(shooter, target, v, 300.0f);
    ASSERT_TRUE(t.has_value());
    CVector3<float> point;
    float time = 0.0f;
    computeInterceptPoint(point, shooter, target, v, 300.0f, &time);
    EXPECT_FLOAT_EQ(time, *t);
    // The projectile covers the distance to the point in that time.
    EXPECT_NEAR((point - shooter).getLength(), 300.0f * *t, 1e-2);
    EXPECT_NEAR(point.x, target.x + 100.0f * *t, 1e-3);
}

TEST(AimingTest, NoTimeWithoutASolution)
{
    struct CCase {
        CVector3<float> target, v;
        float s;
    };
    for (const CCase& c : {CCase{{0, 0, 100}, {300, 0, 0}, 300.0f},  // equal speeds
                           CCase{{0, 0, 100}, {0, 0, 400}, 300.0f},  // faster, flying away
                           CCase{{0, 0, 100}, {400, 0, 0}, 300.0f},  // faster, crossing: no real root
                           CCase{{0, 0, 100}, {0, 0, 0}, 0.0f}}) {  // no speed at all
        EXPECT_FALSE(solveInterceptTime({0, 0, 0}, c.target, c.v, c.s).has_value()) << c.v.z << " " << c.s;
    }
    // The unchecked solver gives no finite point there.
    CVector3<float> point;
    // The crossing target gives a negative discriminant, and its square root is NaN, which reaches
    // the point.
    computeInterceptPoint(point, {0, 0, 0}, {0, 0, 100}, {400, 0, 0}, 300.0f);
    EXPECT_FALSE(std::isfinite(point.x));
    // A target at rest: the time to cover the distance.
    EXPECT_FLOAT_EQ(*solveInterceptTime({0, 0, 0}, {0, 0, 600}, {0, 0, 0}, 300.0f), 2.0f);
}

TEST(AimingTest, QuaternionBetweenUnitVectors)
{
    // Sine and cosine of 45 degrees, half of a 90 degree turn. Opposite vectors have no axis of
    // their own, so Y is expected for the half turn.
    const float h = std::sqrt(0.5f);
    struct CCase {
        CVector3<float> a, b;
        CQuaternion<float> q;
    };
    for (const CCase& c : {CCase{{0, 0, 1}, {0, 0, 1}, {0, 0, 0, 1}}, CCase{{0, 0, 1}, {0, 0, -1}, {0, 1, 0, 0}},
                           CCase{{0, 0, 1}, {1, 0, 0}, {0, h, 0, h}}, CCase{{1, 0, 0}, {0, 1, 0}, {0, 0, h, h}},
                           CCase{{0, 0, 1}, {0.6f, 0, -0.8f}, {0, std::cos(std::asin(0.6f) * 0.5f), 0,
                                                                std::sin(std::asin(0.6f) * 0.5f)}}}) {
        CQuaternion<float> q;
        quaternionBetweenUnitVectors(q, c.a, c.b);
        EXPECT_NEAR(q.x, c.q.x, 1e-6);
        EXPECT_NEAR(q.y, c.q.y, 1e-6);
        EXPECT_NEAR(q.z, c.q.z, 1e-6);
        EXPECT_NEAR(q.w, c.q.w, 1e-6);
        // The rotation takes a to b.
        const Brak::CMatrix m = Brak::CMatrix::createRotationQuaternion(q);
        CVector3<float> r;
        D3DXVec3TransformNormal(&r, &c.a, &m);
        EXPECT_NEAR(r.x, c.b.x, 1e-5);
        EXPECT_NEAR(r.y, c.b.y, 1e-5);
        EXPECT_NEAR(r.z, c.b.z, 1e-5);
    }
}

} // namespace
