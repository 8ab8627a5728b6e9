// Matrices about a point, pixel snapping, sheet centres and the projection
// onto the main camera's screen.
#include "GaugeFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace gaugetest;

// Treats p as a row vector with the translation in _41 to _43. The fourth column is never read, so
// this is right for affine matrices only, not for a projection.
V3 apply(const CMatrix& m, const V3& p)
{
    return {p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41, p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42,
            p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43};
}

// A tolerance of 0 asks for exact equality on each axis, which several tests below rely on.
void expectNear(const V3& got, const V3& want, float tolerance, const std::string& what)
{
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

TEST(HudGeometry, MatricesAboutAPointMapPointsAsExpected)
{
    const float halfPi = 1.5707964f;
    struct Case {
        CMatrix m;
        V3 in, out;
        const char* what;
    };
    // The quarter turn takes the offset (1, 0) from the pivot to (0, 1), which is clockwise on a
    // screen whose y runs down. The half bar keeps its left end at 372, so 652 goes to 372 + 280 *
    // 0.5 = 512.
    const Case cases[] = {
        {rotationAboutPoint(V3(10, 20, 0), halfPi), V3(11, 20, 0), V3(10, 21, 0), "quarter turn, y down"},
        {rotationAboutPoint(V3(10, 20, 0), halfPi), V3(10, 20, 0), V3(10, 20, 0), "the pivot stays"},
        {rotationAboutPoint(V3(0, 0, 0), -halfPi), V3(0, 5, 0), V3(5, 0, 0), "back about the origin"},
        {scalingAboutPoint(V3(10, 20, 0), V3(2, 3, 1)), V3(11, 21, 0), V3(12, 23, 0), "scaled away from the pivot"},
        {scalingAboutPoint(V3(10, 20, 0), V3(0.5f, 1, 1)), V3(10, 20, 0), V3(10, 20, 0), "the pivot stays"},
        {scalingAboutPoint(V3(372, 396, 0), V3(0.5f, 1, 1)), V3(652, 400, 0), V3(512, 400, 0), "half a bar"},
    };
    for (const Case& c : cases)
        expectNear(apply(c.m, c.in), c.out, 1e-4f, c.what);
}

TEST(HudGeometry, SnapToPixelRoundsHalfUp)
{
    // The results match floor(v + 0.5): -1.5 gives -1 rather than -2, and a value that is already
    // whole stays put.
    const float cases[][2] = {{2.5f, 3}, {-0.5f, 0}, {-1.5f, -1}, {2.49f, 2}, {7, 7}};
    for (const auto& c : cases) {
        CMatrix m = CMatrix::createTranslation(V3(c[0], c[0], 0.25f));
        snapToPixel(m);
        EXPECT_EQ(m._41, c[1]) << c[0];
        EXPECT_EQ(m._42, c[1]) << c[0];
        EXPECT_EQ(m._43, 0.25f) << "z is left alone";
    }
    // The other rounding: ties to even.
    EXPECT_EQ(roundHalfEven(2.5f), 2.0f);
    // Half up gives 4 here as well; only together with 2.5 going to 2 does this show that ties go
    // to the even number.
    EXPECT_EQ(roundHalfEven(3.5f), 4.0f);
    EXPECT_EQ(roundHalfEven(-0.5f), 0.0f);
}

class HudPlacement : public GaugeTest {};

TEST_F(HudPlacement, SheetCentreTakesOneOffWidthAndHeightButNotDepth)
{
    CRefPtr<Brak::JScene> image = mainImage();
    CRefPtr<Brak::JNode> compass;
    // The centre is origin + (size - 1) / 2, so x is 800 + 199 / 2 = 899.5 and y is 540 + 199 / 2
    // = 639.5.
    image->findNode("compass", compass);
    // 200 x 200 pixels from (800, 540).
    expectNear(sheetCentre(*compass), V3(899.5f, 639.5f, 0.0f), 0.0f, "compass");
    CRefPtr<Brak::JNode> plain(new Brak::JNode());
    // A node without a sheet counts as size 0 at the origin, and taking one off still leaves (0 -
    // 1) / 2 = -0.5.
    expectNear(sheetCentre(*plain), V3(-0.5f, -0.5f, 0.0f), 0.0f, "no sheet");
}

TEST_F(HudPlacement, ProjectionWithoutCameraIsTheIdentity)
{
    const auto p = projectToScreen(V3(3, -4, 5), false);
    ASSERT_TRUE(p);
    expectNear(*p, V3(3, -4, 5), 0.0f, "no camera");
    const auto flat = projectToScreen(V3(3, -4, 5), true);
    ASSERT_TRUE(flat);
    expectNear(*flat, V3(3, -4, 0), 0.0f, "flattened");
}

TEST_F(HudPlacement, KnownPointsGiveKnownDeviceCoordinates)
{
    useCamera();
    struct Case {
        V3 world, device;
    };
    // 90 degrees on a square view: x / z and y / z.
    const Case cases[] = {{V3(0, 0, 10), V3(0, 0, 0)}, {V3(1, 0.5f, 2), V3(0.5f, 0.25f, 0)},
                          {V3(-30, 10, 10), V3(-3, 1, 0)}};
    // The third point lands at x = -30 / 10 = -3, outside the -1 to 1 of the view, so the
    // projection itself does not clamp.
    for (const Case& c : cases) {
        const auto p = projectToScreen(c.world, true);
        ASSERT_TRUE(p);
        expectNear(*p, c.device, 1e-5f, "projected");
        const auto deep = projectToScreen(c.world, false);
        ASSERT_TRUE(deep);
        EXPECT_GT(deep->z, 0.0f) << "depth kept without flatten";
    }
    // A moved camera: placed at (100, 0, 0) and turned to look along -x.
    useCamera(CMatrix{0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 100, 0, 0, 1});
    // Relative to the camera the point is (-10, 0, -5). The camera's x axis is world z and its
    // depth axis is world -x, so x is -5 at depth 10, which gives -0.5.
    const auto turned = projectToScreen(V3(90, 0, -5), true);
    ASSERT_TRUE(turned);
    expectNear(*turned, V3(-0.5f, 0, 0), 1e-5f, "turned camera");
}

TEST_F(HudPlacement, InFrontByDepthAndThePlaneOfTheCameraIsNotPlaced)
{
    useCamera();
    // Depth 0 counts as in front, yet a point on that plane has no projection. Passing this check
    // therefore does not promise that projectToScreen returns a value.
    EXPECT_FALSE(isInFront(V3(0, 0, -1)));
    EXPECT_TRUE(isInFront(V3(0, 0, 0)));
    EXPECT_TRUE(isInFront(V3(0, 0, 1)));
    EXPECT_FALSE(projectToScreen(V3(5, 5, 0), true)) << "w is 0 on the camera plane";
}

} // namespace
