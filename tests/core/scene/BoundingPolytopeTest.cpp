#include "engine/core/scene/BoundingPolytope.h"

#include "engine/core/math/Matrix.h"
#include "engine/core/math/Vector3.h"

#include <gtest/gtest.h>

#include <numbers>
#include <vector>

using Brak::CBoundingBox;
using Brak::CMatrix;
using Brak::CVector3;
using Brak::JBoundingPolytope;

namespace {

const CBoundingBox<float> unitBox({0, 0, 0}, {1, 1, 1});

// The matrix that moves planes along with points moved by m.
CMatrix planeTransformOf(const CMatrix& m)
{
    const CMatrix inverse = m.getInverse();
    CMatrix result;
    D3DXMatrixTranspose(&result, &inverse);
    return result;
}

TEST(BoundingPolytope, BoxGivesSixPlanesInOrder)
{
    const JBoundingPolytope box(CBoundingBox<float>({1, 2, 3}, {4, 5, 6}));
    const std::vector<D3DXPLANE> expected = {
        {1, 0, 0, -1}, {-1, 0, 0, 4}, {0, 1, 0, -2}, {0, -1, 0, 5}, {0, 0, 1, -3}, {0, 0, -1, 6}};
    EXPECT_EQ(box.getPlanes(), expected);
    EXPECT_TRUE(box.cornersNeedRebuild());
}

TEST(BoundingPolytope, BoxTestCases)
{
    JBoundingPolytope volume(unitBox);
    struct Case {
        const char* name;
        CBoundingBox<float> box;
        bool expected;
    };
    const Case cases[] = {
        {"inside", {{0.2f, 0.2f, 0.2f}, {0.4f, 0.4f, 0.4f}}, true},
        {"straddling a face", {{0.5f, 0.5f, 0.5f}, {2, 2, 2}}, true},
        {"enclosing the volume", {{-5, -5, -5}, {5, 5, 5}}, true},
        {"wholly outside", {{2, 0, 0}, {3, 1, 1}}, false},
        {"touching a face from outside", {{-2, 0, 0}, {0, 1, 1}}, false},
        {"flat, inside", {{0.2f, 0.5f, 0.2f}, {0.4f, 0.5f, 0.4f}}, true},
        {"same box", unitBox, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(volume.intersectsBox(c.box, 0x3F), c.expected) << c.name;

    // A flat box fails against its own polytope: far distance 0 on the flat axis.
    const CBoundingBox<float> flat({0, 0.5f, 0}, {1, 0.5f, 1});
    JBoundingPolytope own(flat);
    EXPECT_FALSE(own.intersectsBox(flat, 0x3F));
    // Leaving out the two planes of the flat axis lets it pass.
    EXPECT_TRUE(own.intersectsBox(flat, 0x33));
}

TEST(BoundingPolytope, OutMaskDropsPlanesThatWhollyContainTheBox)
{
    JBoundingPolytope volume(unitBox);
    std::uint32_t out = 0xFFFFFFFF;
    EXPECT_TRUE(volume.intersectsBox({{0.2f, 0.2f, 0.2f}, {0.4f, 0.4f, 0.4f}}, 0x3F, &out));
    EXPECT_EQ(out, 0u);

    // Reaching past x = 1: only plane 1 (x < 1) still cuts it.
    EXPECT_TRUE(volume.intersectsBox({{0.2f, 0.2f, 0.2f}, {1.5f, 0.4f, 0.4f}}, 0x3F, &out));
    EXPECT_EQ(out, 0x02u);

    // A near corner exactly on the plane counts as inside.
    EXPECT_TRUE(volume.intersectsBox({{0, 0.2f, 0.2f}, {0.5f, 0.4f, 0.4f}}, 0x3F, &out));
    EXPECT_EQ(out, 0u);

    // Bits outside the plane mask stay as given.
    EXPECT_TRUE(volume.intersectsBox({{0.2f, 0.2f, 0.2f}, {0.4f, 0.4f, 0.4f}}, 0xF0F, &out));
    EXPECT_EQ(out, 0xF00u);

    // On a false return the mask keeps what it had then: planes 0..4 were
    // cleared before plane 5 (z < 1) rejected the box.
    EXPECT_FALSE(volume.intersectsBox({{0.2f, 0.2f, 5}, {0.4f, 0.4f, 6}}, 0x3F, &out));
    EXPECT_EQ(out, 0x20u);
}

TEST(BoundingPolytope, EmptyMaskAndEmptyVolume)
{
    JBoundingPolytope volume(unitBox);
    std::uint32_t out = 123;
    EXPECT_TRUE(volume.intersectsBox({{5, 5, 5}, {6, 6, 6}}, 0, &out));
    EXPECT_EQ(out, 0u);
    EXPECT_TRUE(volume.cornersNeedRebuild());

    JBoundingPolytope everything;
    EXPECT_TRUE(everything.intersectsBox({{5, 5, 5}, {6, 6, 6}}, 0x3F, &out));
    EXPECT_EQ(out, 0x3Fu);
    EXPECT_FALSE(everything.cornersNeedRebuild());

    // The mask selects: an unselected plane cannot reject.
    EXPECT_TRUE(volume.intersectsBox({{2, 0, 0}, {3, 1, 1}}, 0x3F & ~0x02u));
}

TEST(BoundingPolytope, OnlyTheFirst32PlanesCanBeSelected)
{
    std::vector<D3DXPLANE> planes(33, D3DXPLANE(1, 0, 0, 10)); // x > -10
    planes[32] = D3DXPLANE(-1, 0, 0, -100);                     // x < -100
    JBoundingPolytope volume;
    volume.setPlanes(planes);
    EXPECT_TRUE(volume.intersectsBox(unitBox, 0xFFFFFFFF));
}

TEST(BoundingPolytope, TransformMovesThePlanesAndRebuildsTheCorners)
{
    JBoundingPolytope volume(unitBox);
    const CBoundingBox<float> atOrigin({0.25f, 0.25f, 0.25f}, {0.75f, 0.75f, 0.75f});
    EXPECT_TRUE(volume.intersectsBox(atOrigin, 0x3F));
    EXPECT_FALSE(volume.cornersNeedRebuild());

    // Turn half round about y and move to x = 10: the normals of the x and z
    // planes change sign, so a stale corner table would pick the wrong corners.
    const CMatrix move = CMatrix::createRotationY(std::numbers::pi_v<float>) *
        CMatrix::createTranslation(CVector3<float>(10, 0, 0));
    volume.transform(planeTransformOf(move));
    EXPECT_TRUE(volume.cornersNeedRebuild());

    std::uint32_t out = 0;
    EXPECT_FALSE(volume.intersectsBox(atOrigin, 0x3F));
    // The moved volume spans x 9..10, z -1..0.
    EXPECT_TRUE(volume.intersectsBox({{9.25f, 0.25f, -0.75f}, {9.75f, 0.75f, -0.25f}}, 0x3F, &out));
    EXPECT_EQ(out, 0u);
    EXPECT_FALSE(volume.intersectsBox({{9.25f, 0.25f, 0.25f}, {9.75f, 0.75f, 0.75f}}, 0x3F));
    // Straddling the face x = 10: the far corner along the new normal (-x) is min x.
    EXPECT_TRUE(volume.intersectsBox({{9.5f, 0.25f, -0.75f}, {10.5f, 0.75f, -0.25f}}, 0x3F, &out));
    EXPECT_EQ(out, 0x01u);
}

TEST(BoundingPolytope, CopiesAndNormalisation)
{
    JBoundingPolytope volume(unitBox);
    volume.intersectsBox(unitBox, 0x3F);
    ASSERT_FALSE(volume.cornersNeedRebuild());

    const JBoundingPolytope copy(volume);
    EXPECT_EQ(copy.getPlanes(), volume.getPlanes());
    EXPECT_TRUE(copy.cornersNeedRebuild());
    EXPECT_EQ(copy.getRefCount(), 0u);

    JBoundingPolytope assigned;
    assigned.intersectsBox(unitBox, 1);
    assigned = volume;
    EXPECT_EQ(assigned.getPlanes(), volume.getPlanes());
    EXPECT_TRUE(assigned.cornersNeedRebuild());

    JBoundingPolytope scaled;
    scaled.setPlanes({{2, 0, 0, -2}, {0, -3, 4, 5}});
    scaled.normalize();
    const std::vector<D3DXPLANE> expected = {{1, 0, 0, -1}, {0, -0.6f, 0.8f, 1}};
    EXPECT_EQ(scaled.getPlanes(), expected);
}

} // namespace
