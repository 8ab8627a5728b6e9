/*
 * Checks the vector, matrix, quaternion, bounding box and scalar code against small inputs worked
 * out by hand, and the projection matrices against the D3DX functions. Memory layout is checked
 * while compiling, behaviour when the tests run. Points are row vectors: the translation sits in
 * the fourth row and a matrix product applies its left factor first. Results that float arithmetic
 * gives exactly are mostly compared with EXPECT_EQ, those that go through sines or roots with a
 * tolerance. The tests share no changing state and can run in any order.
 */
#include "engine/core/math/BoundingBox.h"
#include "engine/core/math/Matrix.h"
#include "engine/core/math/Quaternion.h"
#include "engine/core/math/Scalar.h"
#include "engine/core/math/Vector3.h"
#include "engine/core/math/Vector4.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <type_traits>

using Brak::CBoundingBox;
using Brak::CMatrix;
using Brak::CQuaternion;
using Brak::CVector3;
using Brak::CVector4;

namespace {

constexpr float pi = std::numbers::pi_v<float>;

TEST(MathRecords, LayoutsMatchTheDirect3DRecords)
{
    static_assert(std::is_standard_layout_v<CVector3<float>> && std::is_trivially_copyable_v<CVector3<float>>);
    static_assert(std::is_standard_layout_v<CMatrix> && std::is_trivially_copyable_v<CMatrix>);
    static_assert(std::is_trivially_copyable_v<CBoundingBox<float>>);
    static_assert(sizeof(CVector3<float>) == 12 && sizeof(CVector4<float>) == 16);
    static_assert(sizeof(CQuaternion<float>) == 16 && sizeof(CMatrix) == 64);
    // Rows are stored one after another: _41 is the thirteenth float, at 12 * 4 = 48 bytes, and
    // _44 the sixteenth, at 15 * 4 = 60.
    static_assert(offsetof(CMatrix, _41) == 48 && offsetof(CMatrix, _44) == 60);
    static_assert(offsetof(CQuaternion<float>, w) == 12);
    static_assert(offsetof(CBoundingBox<float>, max) == 12);

    // The translation sits in the fourth row.
    const CMatrix t = CMatrix::createTranslation(CVector3<float>(1, 2, 3));
    EXPECT_EQ(t._41, 1.0f);
    EXPECT_EQ(t._42, 2.0f);
    EXPECT_EQ(t._43, 3.0f);
    // Matrices land on 16-byte boundaries, also inside other heap objects.
    struct Holder {
        // The single char keeps the matrix off the start of the object. With the plain 4-byte
        // alignment of float it would sit at offset 4, so this passes reliably only if the type
        // itself asks for 16.
        char c;
        CMatrix m;
    };
    auto* h = new Holder;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&h->m) % 16, 0u);
    delete h;
}

TEST(MathRecords, VectorOperations)
{
    const CVector3<float> a(1, 2, 2), b(0, 1, 0);
    EXPECT_EQ(a + b, CVector3<float>(1, 3, 2));
    EXPECT_EQ(a - b, CVector3<float>(1, 1, 2));
    EXPECT_EQ(a * 2.0f, CVector3<float>(2, 4, 4));
    EXPECT_EQ(a.getLengthSquared(), 9.0f);
    EXPECT_EQ(a.getLength(), 3.0f);
    // By components: 2*0 - 2*1 = -2, 2*0 - 1*0 = 0, 1*1 - 2*0 = 1. Swapping the operands would
    // flip the signs.
    EXPECT_EQ(a.cross(b), CVector3<float>(-2, 0, 1));
    EXPECT_EQ(Brak::distance(a, CVector3<float>(1, 2, -1)), 3.0f);
    // The literal rounds to the next float above 2, so equality has no tolerance at all.
    EXPECT_FALSE(a == CVector3<float>(1, 2, 2.0000002f));

    CVector3<float> n = a;
    n.normalize();
    EXPECT_NEAR(n.getLength(), 1.0f, 1e-6f);
    EXPECT_NEAR(n.y, 2.0f / 3, 1e-6f);

    // No guard against a zero length.
    const CVector3<float> z = CVector3<float>().getNormalized();
    EXPECT_FALSE(std::isfinite(z.x));
    EXPECT_FALSE(std::isfinite(z.z));

    CMatrix m = CMatrix::createTranslation(CVector3<float>(10, 0, 0));
    // With _44 at 2 the transformed w is 2, and transformCoord divides by it: (1 + 10, 2, 2) / 2 =
    // (5.5, 1, 1).
    m._44 = 2;
    EXPECT_EQ(a.transformCoord(m), CVector3<float>(5.5f, 1, 1));
}

TEST(MathRecords, MatrixFactoriesAndInverse)
{
    const CMatrix s = CMatrix::createScaling(CVector3<float>(2, 4, 8));
    const CMatrix r = CMatrix::createRotationY(pi / 2);
    const CMatrix t = CMatrix::createTranslation(CVector3<float>(1, 2, 3));
    const CMatrix m = s * r * t;
    // (1, 1, 1) -> (2, 4, 8) -> rotated about y: x' = -z... -> translated.
    const CVector3<float> p = CVector3<float>(1, 1, 1).transformCoord(m);
    EXPECT_NEAR(p.x, 8 + 1, 1e-5f);
    EXPECT_NEAR(p.y, 4 + 2, 1e-5f);
    EXPECT_NEAR(p.z, -2 + 3, 1e-5f);

    const CMatrix back = m * m.getInverse();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(back.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f);

    // A node scaled to zero has no inverse: the result is all zeros.
    const CMatrix flat = CMatrix::createScaling(CVector3<float>(0, 1, 1)).getInverse();
    // The default matrix is all zeros, not the identity, so it can serve as the mark for "no
    // inverse". Here the determinant is 0 * 1 * 1 = 0.
    EXPECT_TRUE(flat == CMatrix());

    const CQuaternion<float> q = CQuaternion<float>::createRotationAxis(CVector3<float>(0, 1, 0), pi / 2);
    const CMatrix fromQ = CMatrix::createRotationQuaternion(q);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(fromQ.m[i][j], r.m[i][j], 1e-6f);
    const CQuaternion<float> back2 = CQuaternion<float>::createRotationMatrix(r);
    // A quarter turn about y has y = sin(45°) and w = cos(45°), both about 0.7071. The negated
    // quaternion means the same rotation but would fail here, so the sign matters too.
    EXPECT_NEAR(back2.y, q.y, 1e-6f);
    EXPECT_NEAR(back2.w, q.w, 1e-6f);

    EXPECT_TRUE(CMatrix::identity() * m == m);
}

TEST(MathRecords, ProjectionFactoriesAreTheD3DXOnes)
{
    D3DXMATRIX expected;
    D3DXMatrixPerspectiveFovLH(&expected, 0.7853982f, 1.5f, 0.5f, 40000.0f);
    // The comparison is exact, so a change in the order or precision of the arithmetic can break
    // it even when the formula stays right.
    EXPECT_TRUE(CMatrix::perspectiveFovLH(0.7853982f, 1.5f, 0.5f, 40000.0f) == expected);
    D3DXMatrixPerspectiveLH(&expected, 2, 1.5f, 3, 2000000.0f);
    EXPECT_TRUE(CMatrix::perspectiveLH(2, 1.5f, 3, 2000000.0f) == expected);
}

TEST(MathRecords, ScalarHelpers)
{
    EXPECT_EQ(Brak::sign(0.0f), 1.0f);
    // Negative zero counts as positive: the value is compared, not the sign bit.
    EXPECT_EQ(Brak::sign(-0.0f), 1.0f);
    EXPECT_EQ(Brak::sign(-0.5f), -1.0f);
    EXPECT_EQ(Brak::sign(3.0f), 1.0f);

    EXPECT_EQ(Brak::signedPow(4.0f, 0.5f), 2.0f);
    // The power is taken of the magnitude and the sign put back: 4 to the 0.5 is 2, so -2. A plain
    // pow of -4 would give NaN.
    EXPECT_EQ(Brak::signedPow(-4.0f, 0.5f), -2.0f);
    const float zero = Brak::signedPow(0.0f, 2.0f);
    EXPECT_EQ(zero, 0.0f);
    // Zero comes back as negative zero, which EXPECT_EQ can not tell from 0. It is not sign(x)
    // times the power, as sign(0) is 1.
    EXPECT_TRUE(std::signbit(zero));
}

TEST(BoundingBox, EmptyBoxExtendsToExactlyWhatItIsGiven)
{
    // The empty box is inside out, min at the largest float and max at the lowest, so the first
    // point replaces both without a special case.
    EXPECT_EQ(Brak::emptyBoundingBox.min.x, FLT_MAX);
    EXPECT_EQ(Brak::emptyBoundingBox.max.z, -FLT_MAX);

    CBoundingBox<float> box = Brak::emptyBoundingBox;
    box.extend(CVector3<float>(1, 2, 3));
    EXPECT_EQ(box, CBoundingBox<float>({1, 2, 3}, {1, 2, 3}));
    box.extend(CVector3<float>(-1, 5, 3));
    EXPECT_EQ(box, CBoundingBox<float>({-1, 2, 3}, {1, 5, 3}));
    box.extend(CVector3<float>(0, 3, 3));
    EXPECT_EQ(box, CBoundingBox<float>({-1, 2, 3}, {1, 5, 3})) << "a point inside changes nothing";

    CBoundingBox<float> other = Brak::emptyBoundingBox;
    other.extend(box);
    EXPECT_EQ(other, box);
    other.extend(Brak::emptyBoundingBox);
    EXPECT_EQ(other, box);
}

TEST(BoundingBox, ExtendByATransformedBoxUsesAllEightCorners)
{
    // The unit cube turned 45 degrees about y: its corners reach sqrt(2)
    // along x and z, which the transformed min and max alone would miss.
    const CBoundingBox<float> cube({-1, -1, -1}, {1, 1, 1});
    const CMatrix m = CMatrix::createRotationY(pi / 4) * CMatrix::createTranslation(CVector3<float>(10, 0, 0));
    CBoundingBox<float> box;
    box.extend(cube, m);
    const float r = std::sqrt(2.0f);
    EXPECT_NEAR(box.min.x, 10 - r, 1e-5f);
    EXPECT_NEAR(box.max.x, 10 + r, 1e-5f);
    // The corners with x = 1, z = -1 land at z = -sqrt(2), while the min and max corners both land
    // at z = 0.
    EXPECT_NEAR(box.min.z, -r, 1e-5f);
    EXPECT_NEAR(box.max.z, r, 1e-5f);
    EXPECT_NEAR(box.min.y, -1, 1e-6f);
    EXPECT_NEAR(box.max.y, 1, 1e-6f);

    // A child with nothing in it leaves the bounds alone.
    const CBoundingBox<float> before = box;
    // The corners of the empty box are huge values that would stretch the bounds if transformed,
    // so emptiness has to be recognised before that.
    box.extend(Brak::emptyBoundingBox, m);
    EXPECT_EQ(box, before);
}

TEST(BoundingBox, ContainsPointIsHalfOpenBesideTheClosedContains)
{
    // Half-open means min <= p < max on each axis, so a point on a face shared by two adjoining
    // boxes belongs to just one of them.
    const CBoundingBox<float> box({0, 0, 0}, {1, 2, 3});
    const struct {
        CVector3<float> p;
        bool halfOpen;
        bool closed;
    } cases[] = {
        {{0, 0, 0}, true, true},     // the min corner is inside
        {{0.5f, 1, 1}, true, true},
        {{1, 1, 1}, false, true},    // on the max face: outside
        {{0.5f, 2, 1}, false, true},
        {{0.5f, 1, 3}, false, true},
        {{-0.1f, 1, 1}, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(box.containsPoint(c.p), c.halfOpen) << c.p.x << " " << c.p.y << " " << c.p.z;
        EXPECT_EQ(box.contains(c.p), c.closed) << c.p.x << " " << c.p.y << " " << c.p.z;
    }
}

TEST(BoundingBox, SegmentEntryGivesTheFractionAndTheFaceNormal)
{
    // The fraction runs from a to b: in the first case (0 - -2) / (2 - -2) = 0.5, in the second (2
    // - 6) / (0 - 6) = 4/6. A face takes its lower edges but not its upper ones, so a segment
    // through an edge, as in the sixth case, enters by one face only.
    const CBoundingBox<float> box({0, 0, 0}, {2, 2, 2});
    const struct {
        CVector3<float> a, b;
        bool hit;
        float fraction;
        CVector3<float> normal;
    } cases[] = {
        {{-2, 1, 1}, {2, 1, 1}, true, 0.5f, {-1, 0, 0}},   // through the min x face
        {{1, 6, 1}, {1, 0, 1}, true, 4.0f / 6, {0, 1, 0}},  // down through the max y face
        {{1, 1, 3}, {1, 1, -1}, true, 0.25f, {0, 0, 1}},
        {{-1, 2, 1}, {1, 2, 1}, false, 0, {}},              // along y = max: the face's upper bound is out
        {{-1, 0, 1}, {1, 0, 1}, true, 0.5f, {-1, 0, 0}},    // along y = min: its lower bound is in
        {{-1, 3, 1}, {1, 1, 1}, true, 0.5f, {0, 1, 0}},     // the x face misses at y = 2, the y face takes it
        {{-1, 1, 1}, {3, 1, 1}, true, 0.25f, {-1, 0, 0}},
        {{-1, 1, 1}, {-0.5f, 1, 1}, false, 0, {}},          // stops short
        {{1, 1, 1}, {5, 1, 1}, false, 0, {}},               // starts inside: enters no face
        {{-1, 5, 1}, {3, 5, 1}, false, 0, {}},              // passes above
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a.x << " " << c.a.y << " " << c.a.z);
        // Neither start value can be a right answer, so a hit that forgets to write its outputs
        // fails. After a miss the outputs are not checked.
        float fraction = -1;
        CVector3<float> normal(9, 9, 9);
        EXPECT_EQ(box.intersectSegment(c.a, c.b, &fraction, &normal), c.hit);
        if (c.hit) {
            EXPECT_NEAR(fraction, c.fraction, 1e-6f);
            EXPECT_EQ(normal, c.normal);
        }
        EXPECT_EQ(box.intersectSegment(c.a, c.b, nullptr, nullptr), c.hit) << "outputs are optional";
    }
}

} // namespace
