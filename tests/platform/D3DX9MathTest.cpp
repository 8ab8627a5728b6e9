/*
 * Checks the D3DX maths functions against values worked by hand and against each other, for
 * example a quaternion turned into a matrix against the matrix built directly. Small helpers wrap
 * the calls that write through a pointer, so that results can be nested in expressions. Vectors
 * are rows, so in a product the left matrix acts first, and translation sits in the fourth row.
 * Computed results are compared within a tolerance; exact comparison is kept for results that must
 * match to the bit.
 */
#include "platform/d3dx9/D3DX9Math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr float pi = std::numbers::pi_v<float>;
constexpr float eps = 1e-5f;

// The tolerance is absolute, not relative. A failure names the element as the _11 to _44 members
// do, so m[3][2] is reported as 43.
void expectMatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float tolerance = eps)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << "element " << i + 1 << j + 1;
}

void expectVectorNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float tolerance = eps)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Compares component by component, so q and -q count as different although they are the same
// rotation. A caller that can get either sign must align them first.
void expectQuaternionNear(const D3DXQUATERNION& a, const D3DXQUATERNION& b, float tolerance = eps)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
}

D3DXMATRIX identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// The axis need not be unit length. It is taken by value so that its address can be passed on,
// even for a braced list.
D3DXMATRIX rotationAxis(D3DXVECTOR3 axis, float angle)
{
    D3DXMATRIX m;
    D3DXMatrixRotationAxis(&m, &axis, angle);
    return m;
}

D3DXQUATERNION quaternionAxis(D3DXVECTOR3 axis, float angle)
{
    D3DXQUATERNION q;
    D3DXQuaternionRotationAxis(&q, &axis, angle);
    return q;
}

D3DXMATRIX matrixOf(const D3DXQUATERNION& q)
{
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &q);
    return m;
}

// The local copy is both input and output, so each use also relies on the call allowing the two to
// be the same.
D3DXVECTOR3 transformCoord(D3DXVECTOR3 v, const D3DXMATRIX& m)
{
    D3DXVec3TransformCoord(&v, &v, &m);
    return v;
}

// A general affine matrix: scale, rotation about a skew axis, translation,
// plus a projective column so that every element matters.
D3DXMATRIX generalMatrix()
{
    D3DXMATRIX s, r, t;
    D3DXMatrixScaling(&s, 2, -3, 0.5f);
    r = rotationAxis({1, 2, 3}, 0.7f);
    D3DXMatrixTranslation(&t, 4, -5, 6);
    D3DXMATRIX m = s * r * t;
    // The fourth column feeds w, so these entries make w depend on the position. An inverse that
    // assumed a column of 0, 0, 0, 1 would fail on this matrix.
    m._14 = 0.1f;
    m._24 = -0.2f;
    m._34 = 0.3f;
    return m;
}

TEST(D3DXMatrix, InverseTimesMatrixIsIdentityAndReportsDeterminant)
{
    const D3DXMATRIX m = generalMatrix();
    D3DXMATRIX inv;
    float det = 0;
    ASSERT_EQ(D3DXMatrixInverse(&inv, &det, &m), &inv);
    EXPECT_NEAR(det, D3DXMatrixDeterminant(&m), 1e-4f);
    // Both orders are checked, as the result has to be a left and a right inverse.
    expectMatrixNear(inv * m, identity(), 1e-5f);
    expectMatrixNear(m * inv, identity(), 1e-5f);

    D3DXMATRIX scale;
    // A diagonal matrix is easy to check by hand: the determinant is 2 x 3 x 4 = 24 and the
    // inverse holds 1/2, 1/3 and 1/4.
    D3DXMatrixScaling(&scale, 2, 3, 4);
    EXPECT_FLOAT_EQ(D3DXMatrixDeterminant(&scale), 24.0f);
    D3DXMatrixInverse(&inv, &det, &scale);
    EXPECT_FLOAT_EQ(det, 24.0f);
    expectMatrixNear(inv, D3DXMATRIX(0.5f, 0, 0, 0, 0, 1.0f / 3, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 1));

    // In place, and without asking for the determinant.
    D3DXMATRIX same = m;
    // The inverse must not overwrite elements it has yet to read. The original m is kept apart to
    // check the result.
    ASSERT_NE(D3DXMatrixInverse(&same, nullptr, &same), nullptr);
    expectMatrixNear(same * m, identity(), 1e-5f);
}

TEST(D3DXMatrix, SingularInverseReturnsNullAndLeavesOutputAlone)
{
    D3DXMATRIX flat;
    D3DXMatrixScaling(&flat, 1, 0, 1); // a node scaled to nothing on one axis
    D3DXMATRIX out(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    const D3DXMATRIX before = out;
    // Starts at -1 so that the 0 expected below proves the determinant is written even when no
    // inverse exists.
    float det = -1;
    EXPECT_EQ(D3DXMatrixInverse(&out, &det, &flat), nullptr);
    EXPECT_EQ(det, 0.0f);
    EXPECT_TRUE(out == before);
}

TEST(D3DXMatrix, MultiplyAppliesTheLeftMatrixFirst)
{
    D3DXMATRIX t, r;
    D3DXMatrixTranslation(&t, 1, 0, 0);
    D3DXMatrixRotationZ(&r, pi / 2);
    // Translate then rotate: (0,0,0) -> (1,0,0) -> (0,1,0).
    expectVectorNear(transformCoord({0, 0, 0}, t * r), {0, 1, 0});
    // Rotate then translate: (0,0,0) stays, then moves to (1,0,0).
    expectVectorNear(transformCoord({0, 0, 0}, r * t), {1, 0, 0});

    // Output aliasing an input.
    D3DXMATRIX a = t;
    // The output is also the left factor, so the product has to be complete before any of it is
    // stored.
    D3DXMatrixMultiply(&a, &a, &r);
    expectMatrixNear(a, t * r);

    D3DXMATRIX mt, expected;
    // This gives the transpose of t * r in one call; it must equal the two separate steps exactly.
    D3DXMatrixMultiplyTranspose(&mt, &t, &r);
    const D3DXMATRIX product = t * r;
    D3DXMatrixTranspose(&expected, &product);
    EXPECT_TRUE(mt == expected);
    EXPECT_FLOAT_EQ(expected._14, product._41);
}

TEST(D3DXMatrix, IsIdentityIsExact)
{
    D3DXMATRIX m = identity();
    EXPECT_TRUE(D3DXMatrixIsIdentity(&m));
    // Far below any tolerance used in this program's comparisons here, yet enough to stop the
    // matrix being an identity.
    m._43 = 1e-30f;
    EXPECT_FALSE(D3DXMatrixIsIdentity(&m));
    const D3DXMATRIX zero;
    EXPECT_FALSE(D3DXMatrixIsIdentity(&zero));
}

TEST(D3DXMatrix, AxisRotationsTurnClockwiseLookingDownTheAxis)
{
    // Each row turns one axis onto the next by a quarter turn: y to z about x, z to x about y, and
    // x to y about z.
    struct Case {
        const char* name;
        D3DXMATRIX (*make)(float);
        D3DXVECTOR3 axis, from, to;
    };
    // The lambdas capture nothing, so they convert to plain function pointers. Each call returns
    // the address of its output, which is copied before the local m goes away.
    const Case cases[] = {
        {"x", [](float a) { D3DXMATRIX m; return *D3DXMatrixRotationX(&m, a); }, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"y", [](float a) { D3DXMATRIX m; return *D3DXMatrixRotationY(&m, a); }, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {"z", [](float a) { D3DXMATRIX m; return *D3DXMatrixRotationZ(&m, a); }, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const D3DXMATRIX m = c.make(pi / 2);
        expectVectorNear(transformCoord(c.from, m), c.to);
        // The axis form agrees, also for an axis that is not unit length.
        expectMatrixNear(rotationAxis(c.axis * 3.0f, 0.4f), c.make(0.4f));
        // And so does the quaternion form.
        expectMatrixNear(matrixOf(quaternionAxis(c.axis, 0.4f)), c.make(0.4f));
    }
}

TEST(D3DXMatrix, YawPitchRollIsRollThenPitchThenYaw)
{
    D3DXMATRIX ypr, rz, rx, ry;
    // The arguments come as yaw about y, pitch about x and roll about z, the reverse of the order
    // in which the turns are applied.
    D3DXMatrixRotationYawPitchRoll(&ypr, 0.3f, -0.5f, 1.1f);
    D3DXMatrixRotationZ(&rz, 1.1f);
    D3DXMatrixRotationX(&rx, -0.5f);
    D3DXMatrixRotationY(&ry, 0.3f);
    expectMatrixNear(ypr, rz * rx * ry);

    D3DXQUATERNION q;
    // Takes the same argument order as the matrix form, so both must describe one rotation.
    D3DXQuaternionRotationYawPitchRoll(&q, 0.3f, -0.5f, 1.1f);
    expectMatrixNear(matrixOf(q), ypr);
}

TEST(D3DXMatrix, TransformCoordDividesByWAndTransformNormalIgnoresTranslation)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, 10, 20, 30);
    // Makes w equal 2 for every point: (1, 2, 3) moves to (11, 22, 33) and is then halved to (5.5,
    // 11, 16.5).
    m._44 = 2;
    expectVectorNear(transformCoord({1, 2, 3}, m), {5.5f, 11, 16.5f});

    D3DXVECTOR3 n(1, 2, 3);
    // A normal takes neither the fourth row nor the division by w, so it comes back unchanged.
    D3DXVec3TransformNormal(&n, &n, &m);
    expectVectorNear(n, {1, 2, 3});

    D3DXVECTOR4 h;
    const D3DXVECTOR3 p(1, 2, 3);
    // The four-component form leaves the division to the caller and returns w = 2 as it is.
    D3DXVec3Transform(&h, &p, &m);
    EXPECT_TRUE(h == D3DXVECTOR4(11, 22, 33, 2));
}

TEST(D3DXMatrix, PerspectiveFovLHValues)
{
    D3DXMATRIX p;
    // The angle is vertical: y scales by 1 / tan(45 degrees) = 1, and x by that over the aspect,
    // 0.5. Depth uses 101 / (101 - 1) = 1.01, and -1.01 is that times the near distance.
    D3DXMatrixPerspectiveFovLH(&p, pi / 2, 2.0f, 1.0f, 101.0f);
    expectMatrixNear(p, D3DXMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0));
    // Near plane maps to depth 0, far plane to 1.
    EXPECT_NEAR(transformCoord({0, 0, 1}, p).z, 0.0f, eps);
    // Depth at the far plane is (101 x 1.01 - 1.01) / 101 = 1, after the division by w, which
    // equals the view depth.
    EXPECT_NEAR(transformCoord({0, 0, 101}, p).z, 1.0f, eps);
    // The top edge of the view at depth 5 maps to y = 1.
    EXPECT_NEAR(transformCoord({0, 5, 5}, p).y, 1.0f, eps);
}

TEST(D3DXMatrix, PerspectiveLHFromTheNearPlaneSizeMatchesTheFovForm)
{
    D3DXMATRIX p;
    // Width and height are measured on the near plane: 2 x 1 / 2 = 1 for x and 2 x 1 / 1 = 2 for
    // y.
    D3DXMatrixPerspectiveLH(&p, 2.0f, 1.0f, 1.0f, 101.0f);
    expectMatrixNear(p, D3DXMATRIX(1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0));

    // The camera's second mode: w = 2 tan(fov / 2) zn, h = w / aspect, which
    // makes fov the horizontal field of view.
    const float fov = 0.5235988f, aspect = 4.0f / 3.0f, zn = 3.0f, zf = 2000000.0f;
    const float w = 2.0f * std::tan(fov / 2) * zn;
    D3DXMatrixPerspectiveLH(&p, w, w / aspect, zn, zf);
    EXPECT_NEAR(p._11, 1.0f / std::tan(fov / 2), 1e-5f);
    EXPECT_NEAR(p._22, aspect / std::tan(fov / 2), 1e-5f);
    D3DXMATRIX byFov;
    // This form wants the vertical angle, so the horizontal one is converted: its half-angle
    // tangent is divided by the aspect.
    D3DXMatrixPerspectiveFovLH(&byFov, 2.0f * std::atan(std::tan(fov / 2) / aspect), aspect, zn, zf);
    expectMatrixNear(p, byFov, 1e-4f);
}

TEST(D3DXMatrix, OrthoAndLookAtLH)
{
    D3DXMATRIX o;
    // The scales are 2 / 4, 2 / 2 and 1 / (11 - 1). The fourth column stays 0, 0, 0, 1, so size
    // does not shrink with depth.
    D3DXMatrixOrthoLH(&o, 4, 2, 1, 11);
    expectMatrixNear(o, D3DXMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.1f, 0, 0, 0, -0.1f, 1));

    D3DXMATRIX v;
    const D3DXVECTOR3 eye(5, 0, 0), at(0, 0, 0), up(0, 1, 0);
    // The view's right axis is up x forward: (0, 1, 0) x (-1, 0, 0) = (0, 0, 1).
    D3DXMatrixLookAtLH(&v, &eye, &at, &up);
    // The target lies straight ahead at distance 5; looking down -x with y
    // up, +z of the world lies to the right.
    expectVectorNear(transformCoord(at, v), {0, 0, 5});
    expectVectorNear(transformCoord({0, 0, 1}, v), {1, 0, 5});
    expectVectorNear(transformCoord({0, 1, 0}, v), {0, 1, 5});
}

TEST(D3DXQuaternion, RotationMatrixRoundTripsOnEveryBranch)
{
    // Small angles take the trace branch; half turns take the x, y and z ones.
    const D3DXQUATERNION cases[] = {
        quaternionAxis({1, 2, 3}, 0.5f),
        quaternionAxis({1, 0, 0}, pi),
        quaternionAxis({0, 1, 0}, pi),
        quaternionAxis({0, 0, 1}, pi),
        quaternionAxis({1, -1, 0.2f}, 3.0f),
    };
    // The trace of the 3 x 3 part is 1 + 2 cos(angle): about 2.76 at 0.5 radians but -1 at a half
    // turn, where w is 0 and must not be divided by.
    for (const D3DXQUATERNION& q : cases) {
        const D3DXMATRIX m = matrixOf(q);
        D3DXQUATERNION back;
        D3DXQuaternionRotationMatrix(&back, &m);
        // q and -q are the same rotation.
        const float sign = D3DXQuaternionDot(&back, &q) < 0 ? -1.0f : 1.0f;
        expectQuaternionNear(back * sign, q);
    }
}

TEST(D3DXQuaternion, MultiplyIsFirstThenSecond)
{
    const D3DXQUATERNION a = quaternionAxis({1, 0, 0}, 0.7f), b = quaternionAxis({0, 1, 1}, -1.3f);
    D3DXQUATERNION ab;
    // The first operand is the rotation applied first, the reverse of the usual written quaternion
    // product, so it lines up with the matrix product.
    D3DXQuaternionMultiply(&ab, &a, &b);
    expectMatrixNear(matrixOf(ab), matrixOf(a) * matrixOf(b));
    expectQuaternionNear(a * b, ab);
}

TEST(D3DXQuaternion, SlerpHalfwayAndEnds)
{
    D3DXQUATERNION id, out;
    D3DXQuaternionIdentity(&id);
    const D3DXQUATERNION quarter = quaternionAxis({0, 0, 1}, pi / 2);
    D3DXQuaternionSlerp(&out, &id, &quarter, 0.5f);
    expectQuaternionNear(out, quaternionAxis({0, 0, 1}, pi / 4));
    // A straight blend of the two would have length cos(22.5 degrees), about 0.92, so this tells a
    // true arc from a blend.
    EXPECT_NEAR(D3DXQuaternionLength(&out), 1.0f, eps);
    D3DXQuaternionSlerp(&out, &id, &quarter, 0.0f);
    expectQuaternionNear(out, id);
    D3DXQuaternionSlerp(&out, &id, &quarter, 1.0f);
    expectQuaternionNear(out, quarter);
}

TEST(D3DXQuaternion, SlerpTakesTheShorterArcWhenTheDotIsNegative)
{
    D3DXQUATERNION id, out, direct;
    D3DXQuaternionIdentity(&id);
    const D3DXQUATERNION quarter = quaternionAxis({0, 0, 1}, pi / 2);
    // The dot with the identity is -cos(45 degrees), about -0.71. Without a change of sign the
    // path would go the long way round.
    const D3DXQUATERNION negated = -quarter; // the same rotation, dot < 0
    D3DXQuaternionSlerp(&out, &id, &negated, 0.5f);
    D3DXQuaternionSlerp(&direct, &id, &quarter, 0.5f);
    expectQuaternionNear(out, direct);
    // The end point is the negated target, i.e. the target itself.
    D3DXQuaternionSlerp(&out, &id, &negated, 1.0f);
    // No sign is aligned here: the result must be the quarter turn itself, not its negative.
    expectQuaternionNear(out, quarter);
}

TEST(D3DXQuaternion, SlerpOfNearlyParallelInputsStaysFinite)
{
    const D3DXQUATERNION a = quaternionAxis({0, 1, 0}, 0.3f);
    const D3DXQUATERNION b = quaternionAxis({0, 1, 0}, 0.3f + 1e-6f);
    // The arc formula divides by the sine of the angle between the inputs, which is 0 for a
    // against itself and almost 0 for b.
    for (const D3DXQUATERNION* target : {&a, &b}) {
        D3DXQUATERNION out;
        D3DXQuaternionSlerp(&out, &a, target, 0.25f);
        EXPECT_TRUE(std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.w));
        expectQuaternionNear(out, a);
    }
}

TEST(D3DXPlane, TransformWithTheInverseTransposeMovesThePlaneWithThePoints)
{
    // The plane x = 1 (inside toward +x), moved by a rotation and translation.
    D3DXPLANE plane(1, 0, 0, -1);
    D3DXMATRIX r, t;
    D3DXMatrixRotationZ(&r, pi / 2);
    D3DXMatrixTranslation(&t, 2, 3, 4);
    // The plane x = 1 turns into y = 1 and then moves up by 3 to y = 4.
    const D3DXMATRIX m = r * t;
    D3DXMATRIX inv, invT;
    D3DXMatrixInverse(&inv, nullptr, &m);
    D3DXMatrixTranspose(&invT, &inv);
    // A plane transforms by the inverse transpose of the matrix that moves the points; passing m
    // itself would give a wrong plane.
    D3DXPlaneTransform(&plane, &plane, &invT);
    for (D3DXVECTOR3 p : {D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(1, 5, -7), D3DXVECTOR3(3, 1, 2)}) {
        // The signed distance has to survive the move. For (3, 1, 2) it is 2: the point goes to
        // (1, 6, 6), and 6 - 4 = 2.
        const float before = p.x - 1;
        const D3DXVECTOR3 moved = transformCoord(p, m);
        EXPECT_NEAR(D3DXPlaneDotCoord(&plane, &moved), before, 1e-5f);
    }
}

TEST(D3DXPlane, NormalizeAndConstruction)
{
    D3DXPLANE p(0, 0, 2, 4);
    // The distance term is divided by the normal's length as well, so 4 becomes 2 and the plane
    // stays where it was.
    D3DXPlaneNormalize(&p, &p);
    EXPECT_TRUE(p == D3DXPLANE(0, 0, 1, 2));
    // With no normal there is no length to divide by; the result is the default plane, and the 5
    // is dropped.
    const D3DXPLANE zero(0, 0, 0, 5);
    D3DXPlaneNormalize(&p, &zero);
    EXPECT_TRUE(p == D3DXPLANE());

    const D3DXVECTOR3 a(0, 0, 1), b(2, 0, 1), c(0, 3, 1);
    // The normal is (b - a) x (c - a) = (0, 0, 6), scaled to unit length, so the order of the
    // points decides which way it faces.
    D3DXPlaneFromPoints(&p, &a, &b, &c);
    EXPECT_TRUE(p == D3DXPLANE(0, 0, 1, -1));

    const D3DXVECTOR3 point(1, 2, 3), normal(0, 2, 0);
    // Here the normal is not scaled: it keeps length 2, and the last term is -(2 x 2) = -4.
    D3DXPlaneFromPointNormal(&p, &point, &normal);
    EXPECT_TRUE(p == D3DXPLANE(0, 2, 0, -4));
    const D3DXVECTOR4 h(1, 2, 3, 1);
    // The point lies on the plane, so the full dot is 2 x 2 - 4 = 0; the normal-only form leaves
    // out the last term and gives 4.
    EXPECT_EQ(D3DXPlaneDot(&p, &h), 0.0f);
    EXPECT_EQ(D3DXPlaneDotNormal(&p, &point), 4.0f);
}

TEST(D3DXVector, NormalizeHermiteAndLerp)
{
    D3DXVECTOR3 v(3, 0, 4);
    D3DXVec3Normalize(&v, &v);
    expectVectorNear(v, {0.6f, 0, 0.8f});
    // A zero vector has no direction, and must come back as zero rather than as the result of
    // dividing by 0.
    const D3DXVECTOR3 zero;
    D3DXVec3Normalize(&v, &zero);
    EXPECT_TRUE(v == zero);

    const D3DXVECTOR3 p1(0, 0, 0), t1(1, 0, 0), p2(1, 1, 0), t2(0, 1, 0);
    // At 0 and 1 the tangents have no weight, so the curve passes through its end points.
    D3DXVec3Hermite(&v, &p1, &t1, &p2, &t2, 0);
    EXPECT_TRUE(v == p1);
    D3DXVec3Hermite(&v, &p1, &t1, &p2, &t2, 1);
    expectVectorNear(v, p2);
    // At s = 0.5: 0.5 p1 + 0.125 t1 + 0.5 p2 - 0.125 t2.
    D3DXVec3Hermite(&v, &p1, &t1, &p2, &t2, 0.5f);
    expectVectorNear(v, {0.625f, 0.375f, 0});

    D3DXVec3Lerp(&v, &p1, &p2, 0.25f);
    expectVectorNear(v, {0.25f, 0.25f, 0});
    D3DXVECTOR3 c;
    D3DXVec3Cross(&c, &t1, &t2);
    EXPECT_TRUE(c == D3DXVECTOR3(0, 0, 1));
}

TEST(D3DXScalar, FresnelTerm)
{
    // Head-on: ((n - 1) / (n + 1))^2; grazing: total reflection.
    EXPECT_NEAR(D3DXFresnelTerm(1.0f, 1.5f), 0.04f, 1e-6f);
    EXPECT_NEAR(D3DXFresnelTerm(0.0f, 1.38f), 1.0f, 1e-6f);
    // The first argument is the cosine of the angle, so 0.5 is 60 degrees; the result must lie
    // between head-on, about 0.025, and 1.
    const float mid = D3DXFresnelTerm(0.5f, 1.38f);
    EXPECT_GT(mid, D3DXFresnelTerm(1.0f, 1.38f));
    EXPECT_LT(mid, 1.0f);
}

TEST(D3DXColor, ConvertsToAndFromA8R8G8B8)
{
    const D3DXCOLOR c(D3DCOLOR_ARGB(0x80, 0xFF, 0x00, 0x33));
    EXPECT_FLOAT_EQ(c.a, 128.0f / 255);
    EXPECT_FLOAT_EQ(c.r, 1.0f);
    EXPECT_FLOAT_EQ(c.g, 0.0f);
    // 0x33 is 51, and 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(c.b, 0.2f);
    EXPECT_EQ(static_cast<D3DCOLOR>(c), D3DCOLOR_ARGB(0x80, 0xFF, 0x00, 0x33));
    // Packing clamps each channel to 0 to 1 and rounds to nearest: 0.5 x 255 = 127.5 becomes 0x80,
    // where cutting off would give 0x7F.
    EXPECT_EQ(static_cast<D3DCOLOR>(D3DXCOLOR(2.0f, -1.0f, 0.5f, 1.0f)), D3DCOLOR_ARGB(0xFF, 0xFF, 0x00, 0x80));
}

} // namespace
