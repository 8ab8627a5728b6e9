// Crater patches and ground shadows without a device: the crater ring's
// placement, the ground cut by the diagonal rule and the clip planes, and
// the shadow parallelogram with its u, v.
#include "engine/world/terra/Roads.h"
#include "engine/world/terra/Terra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Brak;

namespace {

using V3 = CVector3<float>;
using Marks = JTerra::CCraterMarks;

struct Step {
    std::uint32_t V, I;
    bool placed;
    std::uint32_t fv, fi;
    // Marks after the step: vertex start, end, top; index start, end, top; live patches.
    std::uint32_t marks[6];
    std::size_t live;
};

void run(Marks& m, const std::vector<Step>& steps)
{
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const Step& s = steps[k];
        SCOPED_TRACE(k);
        std::uint32_t fv = 99999, fi = 99999;
        EXPECT_EQ(JTerra::placeCraterPatch(m, s.V, s.I, fv, fi), s.placed);
        if (s.placed) {
            EXPECT_EQ(fv, s.fv);
            EXPECT_EQ(fi, s.fi);
        }
        const std::uint32_t got[6] = {m.vertexStart, m.vertexEnd, m.vertexTop, m.indexStart, m.indexEnd, m.indexTop};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(got[i], s.marks[i]) << "mark " << i;
        EXPECT_EQ(m.patches.size(), s.live);
    }
}

TEST(CraterRing, StacksWrapsToZeroAndDropsTheOldest)
{
    Marks m;
    run(m, {
               {300, 400, true, 0, 0, {0, 300, 300, 0, 400, 400}, 1},
               {300, 400, true, 300, 400, {0, 600, 600, 0, 800, 800}, 2},
               // Not below 800: the oldest leaves, and then 0 has room: two used ranges.
               {300, 400, true, 0, 0, {300, 300, 600, 400, 400, 800}, 2},
               // Wrapped: room only up to vertex start; the oldest (300) leaves, the
               // front (0) is below it, so top falls back to end.
               {100, 100, true, 300, 400, {0, 400, 400, 0, 500, 500}, 2},
               // The index ring decides too: 500 + 800 > 1200 drops everything.
               {10, 800, true, 0, 0, {0, 10, 10, 0, 800, 800}, 1},
               // Too large: refused, nothing dropped.
               {801, 3, false, 0, 0, {0, 10, 10, 0, 800, 800}, 1},
               {3, 1201, false, 0, 0, {0, 10, 10, 0, 800, 800}, 1},
               {800, 1200, true, 0, 0, {0, 800, 800, 0, 1200, 1200}, 1},
           });
}

// Flat ground at 0 (no current terrain: every sample is outside the map).
class GroundCut : public ::testing::Test {
protected:
    void SetUp() override { JTerra::resetWorkspace(); }
    void TearDown() override { JTerra::resetWorkspace(); }

    static std::vector<D3DXPLANE> square(float x, float z, float r)
    {
        return {D3DXPLANE(1, 0, 0, -(x - r)), D3DXPLANE(-1, 0, 0, x + r), D3DXPLANE(0, 0, 1, -(z - r)),
                D3DXPLANE(0, 0, -1, z + r)};
    }
    // Polygons (corner counts) of the crater square's cut.
    static std::vector<std::size_t> cut(float x, float z, float r, CClipMesh& mesh)
    {
        int c0, c1, r0, r1;
        EXPECT_TRUE(groundWindow(x - r, x + r, 16, c0, c1));
        EXPECT_TRUE(groundWindow(z - r, z + r, 16, r0, r1));
        const std::vector<D3DXPLANE> planes = square(x, z, r);
        cutGroundPatch(c0, r0, c1, r1, planes.data(), 4, mesh);
        std::vector<std::size_t> corners;
        for (std::size_t k = 0, start = 0; k < mesh.indices.size(); ++k)
            if (mesh.indices[k] < 0) {
                corners.push_back(k - start);
                start = k + 1;
            }
        return corners;
    }
};

TEST_F(GroundCut, WindowRoundsOutwardsAndRefusesTheHuge)
{
    int a = 0, b = 0;
    ASSERT_TRUE(groundWindow(108, 148, 16, a, b));
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    ASSERT_TRUE(groundWindow(0, 512, 16, a, b));
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 2);
    ASSERT_TRUE(groundWindow(-300, -10, 16, a, b));
    EXPECT_EQ(a, -2);
    EXPECT_EQ(b, 0);
    EXPECT_FALSE(groundWindow(0, 17 * 256 + 1, 16, a, b));
    EXPECT_FALSE(groundWindow(NAN, 1, 16, a, b));
    EXPECT_FALSE(groundWindow(-INFINITY, 1, 16, a, b));
}

TEST_F(GroundCut, SquaresOnGridLinesAndInsideCells)
{
    CClipMesh mesh;
    // On grid lines: whole triangles of 2 x 2 cells.
    EXPECT_EQ(cut(256, 256, 256, mesh), std::vector<std::size_t>(8, 3));
    EXPECT_EQ(mesh.vertices.size(), 9u);
    // Across the diagonal of an even cell: one polygon in each triangle.
    EXPECT_EQ(cut(128, 128, 20, mesh).size(), 2u);
    // Inside one triangle of it: one polygon of four corners.
    EXPECT_EQ(cut(200, 40, 20, mesh), std::vector<std::size_t>{4});
    for (const V3& p : mesh.vertices) {
        EXPECT_GE(p.x, 180.0f);
        EXPECT_LE(p.x, 220.0f);
        EXPECT_EQ(p.y, 0.0f); // outside the map: height 0
    }
    // An odd cell (1, 0) has the other diagonal, from (512, 0) to (256, 256).
    EXPECT_EQ(cut(384, 128, 20, mesh).size(), 2u);
    EXPECT_EQ(cut(300, 40, 20, mesh).size(), 1u);
}

TEST_F(GroundCut, LevelShadowIsTheAxesParallelogramWithUVAcrossIt)
{
    std::vector<CShadowVertex> vertices;
    std::vector<std::uint16_t> indices;
    const V3 c(1000, 300, 2000);
    ASSERT_TRUE(projectGroundShadow(c, V3(40, 0, 0), V3(0, 0, 25), 0.1f, vertices, indices));
    ASSERT_FALSE(vertices.empty());
    ASSERT_EQ(indices.size() % 3, 0u);
    float minX = 1e9f, maxX = -1e9f, minZ = 1e9f, maxZ = -1e9f;
    for (const CShadowVertex& v : vertices) {
        minX = std::min(minX, v.x);
        maxX = std::max(maxX, v.x);
        minZ = std::min(minZ, v.z);
        maxZ = std::max(maxZ, v.z);
        // u 0 at c + gu, 1 at c - gu; v likewise.
        EXPECT_NEAR(v.u, (c.x + 40 - v.x) / 80, 1e-4f);
        EXPECT_NEAR(v.v, (c.z + 25 - v.z) / 50, 1e-4f);
        const float size = std::sqrt(v.x * v.x + v.z * v.z);
        EXPECT_NEAR(v.y, size * 3.8146973e-6f + 0.1f, 1e-5f);
    }
    EXPECT_NEAR(minX, 960, 1e-3f);
    EXPECT_NEAR(maxX, 1040, 1e-3f);
    EXPECT_NEAR(minZ, 1975, 1e-3f);
    EXPECT_NEAR(maxZ, 2025, 1e-3f);
    for (std::uint16_t i : indices)
        EXPECT_LT(i, vertices.size());
}

TEST_F(GroundCut, BankNarrowsByTheSineAndAVerticalAxisCastsNone)
{
    std::vector<CShadowVertex> vertices;
    std::vector<std::uint16_t> indices;
    // Axes 60 degrees apart on the ground: the band across gu shrinks by sin 60.
    const float s = std::sqrt(3.0f) / 2;
    auto maxX = [&] {
        float m = -1e9f;
        for (const CShadowVertex& v : vertices)
            m = std::max(m, v.x);
        return m;
    };
    ASSERT_TRUE(projectGroundShadow(V3(128, 0, 128), V3(40, 0, 0), V3(20, 0, 20 * std::sqrt(3.0f)), 0, vertices,
                                    indices));
    EXPECT_NEAR(maxX(), 128 + 40 * s, 1e-2f);
    // Banked by 30 degrees: the wing axis's ground part is 40 cos 30.
    ASSERT_TRUE(projectGroundShadow(V3(128, 0, 128), V3(40 * s, -20, 0), V3(0, 0, 25), 0, vertices, indices));
    EXPECT_NEAR(maxX(), 128 + 40 * s, 1e-2f);
    // A small shadow across the diagonal of cell (0, 0): one polygon per triangle.
    // The square [110, 150] x [100, 140] meets z = x: a pentagon below it, a triangle above.
    ASSERT_TRUE(projectGroundShadow(V3(130, 0, 120), V3(20, 0, 0), V3(0, 0, 20), 0, vertices, indices));
    EXPECT_EQ(vertices.size(), 6u);
    EXPECT_EQ(indices.size(), 3u * (3 + 1));
    EXPECT_FALSE(projectGroundShadow(V3(0, 0, 0), V3(0, -40, 0), V3(0, 0, 20), 0, vertices, indices));
    EXPECT_TRUE(vertices.empty());
    EXPECT_FALSE(projectGroundShadow(V3(0, 0, 0), V3(0.05f, -40, 0), V3(0, 0, 20), 0, vertices, indices));
    // Too wide a window.
    EXPECT_FALSE(projectGroundShadow(V3(0, 0, 0), V3(40000, 0, 0), V3(0, 0, 20), 0, vertices, indices));
}

} // namespace
