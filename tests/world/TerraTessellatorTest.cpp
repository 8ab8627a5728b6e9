// The terrain tessellator: the crack-free split, the surface buckets, the
// eye-angle refinement, the frame's root grid and walk, the MetaTri cache
// (keys, build limit, trim) and the MetaTri mesh (lattice, sub-batches,
// road pieces), and the polygon clipper.
#include "engine/core/files/ResourceSystem.h"
#include "engine/world/terra/Terra.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using Brak::CClipMesh;
using Brak::CMetaTri;
using Brak::CMetaTriKey;
using Brak::CRefPtr;
using Brak::CTerraNode;
using Brak::CTerraTessellation;
using Brak::CTerraVertex;
using Brak::CVector3;
using Brak::JTerra;

namespace {

using Point = std::array<float, 3>;
using SampleFn = std::function<int(int column, int row)>;

// A terrain whose invalidate the tests may call.
class TestTerra : public JTerra {
public:
    using JTerra::invalidate;
};

// The workspace is static, shared by every JTerra, so node links, counters and buffers left by one
// test are still there for the next. Tests that read it call resetWorkspace first, directly or
// through the fixture.
CTerraTessellation& work() { return JTerra::tessellation(); }

// A leaf of the refined tree with its corners (R the right angle).
struct Leaf {
    // Points at the pool record itself, so a test can hand the leaf straight to forceSplit.
    CTerraNode* node;
    int level;
    Point P, Q, R;
};

// The height is set to 0 instead of averaged, so corners made by a split carry no usable y.
// Comparisons on refined leaves must look at x and z alone.
Point mid(const Point& a, const Point& b) { return {(a[0] + b[0]) * 0.5f, 0.0f, (a[2] + b[2]) * 0.5f}; }

// The leaves under one node, walking the children as the renderer does
// (midpoints by plain geometry: only x and z matter here).
void collectLeaves(CTerraNode& n, int level, const Point& P, const Point& Q, const Point& R, std::vector<Leaf>& out)
{
    if (!n.isSplit()) {
        out.push_back({&n, level, P, Q, R});
        return;
    }
    const Point M = mid(P, Q);
    // The parent's right-angle corner becomes the left child's P, and the midpoint of the
    // hypotenuse becomes the right angle of both children. With P (0, 8192), Q (8192, 0) and R (0,
    // 0), M is (4096, 4096) and the left child is (0, 0), (0, 8192), M. The corner order must
    // match the renderer's, since the MetaTri keys are computed from it. Each split halves the
    // area and lowers the level by one.
    collectLeaves(*n.leftChild, level - 1, R, P, M, out);
    collectLeaves(*n.rightChild, level - 1, Q, R, M, out);
}

// The root corners of the last frame, in the order the roots use them.
constexpr int rootCorners[8][3] = {{3, 1, 0}, {1, 3, 4}, {4, 2, 1}, {2, 4, 5},
                                   {6, 4, 3}, {4, 6, 7}, {7, 5, 4}, {5, 7, 8}};

Point corner(int i)
{
    // The stored corner has a fourth component, which is dropped here; its height is kept, unlike
    // that of the midpoints.
    const auto& c = work().corners[std::size_t(i)];
    return {c.x, c.y, c.z};
}

std::vector<Leaf> frameLeaves(int rootLevel)
{
    // Levels are counted down from rootLevel, so it has to match the root size of the last frame:
    // 28 for 16384 and 32 for 65536, twice the power of two. A wrong value would shift the level
    // of every leaf without changing its corners.
    std::vector<Leaf> leaves;
    for (int t = 0; t < 8; ++t)
        collectLeaves(JTerra::node(t), rootLevel, corner(rootCorners[t][0]), corner(rootCorners[t][1]),
                      corner(rootCorners[t][2]), leaves);
    return leaves;
}

// True when p lies strictly inside the segment a-b (x and z).
bool strictlyInside(const Point& p, const Point& a, const Point& b)
{
    // The cross product is zero when p is on the line through a and b. The exact comparison works
    // because tree corners are halvings of power-of-two grid coordinates and mesh points are whole
    // steps, which floats hold without rounding.
    const double cross = double(b[0] - a[0]) * double(p[2] - a[2]) - double(b[2] - a[2]) * double(p[0] - a[0]);
    if (cross != 0.0)
        return false;
    // t is the position of the projection along a-b, 0 at a and 1 at b. Both ends are excluded, so
    // a corner shared by two leaves does not count. A segment of zero length gives 0 / 0, and the
    // NaN fails both comparisons.
    const double t = (double(p[0] - a[0]) * double(b[0] - a[0]) + double(p[2] - a[2]) * double(b[2] - a[2])) /
                     (double(b[0] - a[0]) * double(b[0] - a[0]) + double(b[2] - a[2]) * double(b[2] - a[2]));
    return t > 0.0 && t < 1.0;
}

// Leaf corners that lie inside another leaf's edge (T-junctions).
int countTJunctions(const std::vector<Leaf>& leaves)
{
    // The set merges corners shared by several leaves, so a point is tested once against an edge
    // however many leaves meet there.
    std::set<std::pair<float, float>> points;
    for (const Leaf& l : leaves)
        for (const Point* p : {&l.P, &l.Q, &l.R})
            points.insert({(*p)[0], (*p)[2]});
    int count = 0;
    for (const Leaf& l : leaves) {
        const Point* c[3] = {&l.P, &l.Q, &l.R};
        // The edges are P-Q, Q-R and R-P. A point is counted for each leaf edge it lies in, so the
        // total is a measure of cracks, not a number of distinct points; callers compare it with
        // zero.
        for (int e = 0; e < 3; ++e)
            for (const auto& [x, z] : points)
                if (strictlyInside({x, 0, z}, *c[e], *c[(e + 1) % 3]))
                    ++count;
    }
    return count;
}

std::string elevationBytes(int width, int height, const std::function<std::uint16_t(int, int)>& v)
{
    std::string bytes(std::size_t(width) * std::size_t(height) * 2, '\0');
    for (int lr = 0; lr < height; ++lr)
        for (int lc = 0; lc < width; ++lc) {
            const std::uint16_t value = v(lc, lr);
            const std::size_t i = (std::size_t(lr) * std::size_t(width) + std::size_t(lc)) * 2;
            // Samples are written low byte first whatever the host's byte order: 1037, which is
            // 0x040D, becomes 0x0D then 0x04.
            bytes[i] = char(value & 0xFF);
            bytes[i + 1] = char(value >> 8);
        }
    return bytes;
}

std::size_t countBuilt(const JTerra& t)
{
    // Counts records whose mesh was made. The age list also holds records that a refused build
    // entered without a mesh, so its length alone would be too high.
    std::size_t n = 0;
    for (const CMetaTri* r : t.getMetaTrisByAge())
        n += r->built ? 1 : 0;
    return n;
}

// Fixture for tests that need real map data. SetUp mounts a temporary directory as a resource
// component, makeMap writes the map files into it and makes a terrain over them current, and build
// then meshes single leaves into the shared workspace, where the test reads the vertices and
// indices.
class TerraTessellator : public ::testing::Test {
protected:
    // Map bounds in samples: columns -1..79, rows -1..80.
    static constexpr int x0 = -1, z0 = -2, x1 = 80, z1 = 80;

    void SetUp() override
    {
        JTerra::resetWorkspace();
        ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
    }
    void TearDown() override
    {
        // The fixture's reference to the terrain is dropped first, while the workspace and the
        // resource system it was used with are still up.
        terrain = nullptr;
        JTerra::resetWorkspace();
        Brak::shutdownResourceSystem();
    }

    // A current terrain over generated maps: elevation value and eco code
    // (= surface index, three surfaces) per sample column and row.
    void makeMap(const SampleFn& elevation, const SampleFn& eco)
    {
        // Each call writes its maps under the same two names, so resource files still open from an
        // earlier map are let go before the new contents are written.
        Brak::clearOpenResourceFiles();
        // The upper bounds are exclusive for columns: 80 - (-1) gives 81 columns and 80 - (-2)
        // gives 82 rows.
        const int w = x1 - x0, h = z1 - z0;
        dir.write("Terra/elevmap/m.raw",
                  elevationBytes(w, h, [&](int lc, int lr) { return std::uint16_t(elevation(x0 + lc, z1 - lr)); }));
        // One byte per sample, in the same row order as the elevation file. Both must flip the
        // rows alike, or surfaces would sit on the wrong heights.
        std::string ecoBytes(std::size_t(w) * std::size_t(h), '\0');
        for (int lr = 0; lr < h; ++lr)
            for (int lc = 0; lc < w; ++lc)
                ecoBytes[std::size_t(lr) * std::size_t(w) + std::size_t(lc)] = char(eco(x0 + lc, z1 - lr));
        dir.write("Terra/ecomap/e_m.raw", ecoBytes);
        terrain = new TestTerra();
        terrain->setBounds(x0, z0, x1, z1);
        terrain->setElevationMapFile("Terra/elevmap/m.raw");
        terrain->setEcoMapFile("Terra/ecomap/e_m.raw");
        // The surfaces are added in the order of their IDs, which is what lets the tests use an
        // eco code as a surface index.
        for (int id = 0; id < 3; ++id) {
            JTerra::CSurface s;
            s.ID = id;
            terrain->getSurfaces().push_back(s);
        }
        terrain->makeCurrent();
        // A failed ASSERT returns from makeMap alone, not from the test that called it.
        ASSERT_EQ(JTerra::getCurrent(), terrain.get());
    }

    // Builds the MetaTri of one leaf (the build limit lifted).
    const CMetaTri& build(int level, const Point& P, const Point& Q, const Point& R)
    {
        // At 0 the counter lets this build through, while the trim test shows that at 1 a build is
        // refused. It is set again on every call because the builds of one test would otherwise
        // use up the allowance.
        work().buildCounter = 0;
        // A pool record well past the roots stands in for the leaf. It is reset to a default node
        // so that it is unsplit and buildMetaTri meshes these very corners instead of walking into
        // children left by an earlier test.
        CTerraNode& leaf = JTerra::node(200);
        leaf = CTerraNode();
        EXPECT_TRUE(terrain->buildMetaTri(leaf, level, P.data(), Q.data(), R.data()));
        // The key is computed from the same corners in the same order as the build, so the lookup
        // finds the record just filled. The mesh itself lies in the workspace buffers and lasts
        // until the next build.
        const CMetaTri* record = terrain->lookUpMetaTri(JTerra::metaTriKey(level, P.data(), Q.data(), R.data()));
        EXPECT_NE(record, nullptr);
        return *record;
    }

    static Point ground(float x, float z)
    {
        // Samples are 256 units apart, so x 4096 and z 8192 read sample (16, 32). x and z are
        // returned as given; the height is that of the nearest sample. sampleHeight is static, so
        // a terrain must have been made current before this is called.
        return {x, JTerra::sampleHeight(int(std::lround(x / 256)), int(std::lround(z / 256))), z};
    }

    testsupport::TempDir dir;
    CRefPtr<TestTerra> terrain;
};

// ---- the split ----

// Pool records 0..n-1 cleared and linked (base, left, right per record).
void wire(const std::vector<std::array<int, 3>>& links)
{
    for (std::size_t i = 0; i < links.size(); ++i) {
        CTerraNode& n = JTerra::node(int(i));
        n = CTerraNode();
        // Links are addresses in the pool, so a record may be linked to one that is wired later in
        // the loop; clearing that one afterwards does not disturb the pointer to it.
        JTerra::linkTriangle(n, links[i][0], links[i][1], links[i][2]);
    }
    // Records 0 to 7 belong to the eight roots, so children are taken from 8 onwards, however few
    // records the test has wired. The tests below rely on this when they name children by index.
    work().nextNode = 8;
}

TEST(TerraSplit, LinkTriangleTakesPoolIndicesAndNullForNegative)
{
    JTerra::resetWorkspace();
    CTerraNode& n = JTerra::node(3);
    // The link targets have not been set up: linkTriangle turns an index into an address without
    // looking at the record. This is why the roots can be linked in any order.
    JTerra::linkTriangle(n, 5, -1, 7);
    EXPECT_EQ(n.base, &JTerra::node(5));
    EXPECT_EQ(n.left, nullptr);
    EXPECT_EQ(n.right, &JTerra::node(7));
}

TEST(TerraSplit, BorderSplitTakesTwoRecordsAndLeavesOuterLinksNull)
{
    JTerra::resetWorkspace();
    // 0 on the border; 1 and 2 its left and right neighbours (linked back
    // across their base).
    wire({{-1, 1, 2}, {0, -1, -1}, {0, -1, -1}});
    CTerraNode& t = JTerra::node(0);
    JTerra::forceSplit(t);
    // A border triangle has no partner across its hypotenuse, so it takes two records: 8 for the
    // left child and 9 for the right.
    ASSERT_EQ(work().nextNode, 10);
    CTerraNode* L = &JTerra::node(8);
    CTerraNode* R = &JTerra::node(9);
    EXPECT_TRUE(t.isSplit());
    EXPECT_EQ(t.leftChild, L);
    EXPECT_EQ(t.rightChild, R);
    // The left child's hypotenuse is the parent's left leg, so the neighbour there becomes its
    // base neighbour. The right child takes the right neighbour in the same way, and the two
    // children face each other across the new edge.
    EXPECT_EQ(L->base, &JTerra::node(1));
    EXPECT_EQ(L->left, R);
    // This leg is half of the parent's hypotenuse, which lies on the border, so there is nothing
    // to link to.
    EXPECT_EQ(L->right, nullptr);
    EXPECT_EQ(R->base, &JTerra::node(2));
    EXPECT_EQ(R->right, L);
    EXPECT_EQ(R->left, nullptr);
    // The neighbours pointed at the parent, which is no longer a leaf. If their links were left
    // alone, a later split of a neighbour would work on the parent instead of the child that now
    // shares its edge.
    EXPECT_EQ(JTerra::node(1).base, L);
    EXPECT_EQ(JTerra::node(2).base, R);

    // Already split: nothing changes, no records taken.
    JTerra::forceSplit(t);
    EXPECT_EQ(work().nextNode, 10);
    EXPECT_EQ(t.leftChild, L);
}

TEST(TerraSplit, DiamondSplitsBothHalvesWithFourRecordsAndCrossLinks)
{
    JTerra::resetWorkspace();
    // 0 and 1 share their hypotenuse; 2, 3 are 0's leg neighbours, 4, 5 are
    // 1's.
    wire({{1, 2, 3}, {0, 4, 5}, {0, -1, -1}, {0, -1, -1}, {1, -1, -1}, {1, -1, -1}});
    JTerra::forceSplit(JTerra::node(0));
    // Two children for each half of the diamond: node 0 takes 8 and 9, node 1 takes 10 and 11.
    ASSERT_EQ(work().nextNode, 12);
    CTerraNode& a = JTerra::node(0);
    CTerraNode& b = JTerra::node(1);
    ASSERT_TRUE(a.isSplit());
    ASSERT_TRUE(b.isSplit());
    EXPECT_EQ(a.leftChild, &JTerra::node(8));
    EXPECT_EQ(b.leftChild, &JTerra::node(10));
    // The two hypotenuses run in opposite directions, so the left half of one lies against the
    // right half of the other. The left child of node 0 therefore meets the right child of node 1,
    // and the other way round.
    EXPECT_EQ(a.leftChild->right, b.rightChild);
    EXPECT_EQ(a.rightChild->left, b.leftChild);
    EXPECT_EQ(b.leftChild->right, a.rightChild);
    EXPECT_EQ(b.rightChild->left, a.leftChild);
    // All four outer neighbours must follow to the child on their leg, those of the partner as
    // well as those of the triangle that was asked to split.
    EXPECT_EQ(JTerra::node(2).base, a.leftChild);
    EXPECT_EQ(JTerra::node(3).base, a.rightChild);
    EXPECT_EQ(JTerra::node(4).base, b.leftChild);
    EXPECT_EQ(JTerra::node(5).base, b.rightChild);
}

TEST(TerraSplit, NeighbourLinksAreRelinkedInTheirOrder)
{
    // A neighbour with several links to the split triangle changes only the
    // first: base, left, right on the left side; base, right, left on the
    // right side.
    struct Case {
        std::array<int, 3> neighbour; // base, left, right of node 1
        bool rightSide;
        std::array<int, 3> expected;  // -2 stands for the new child
    };
    // In the first row all three links of node 1 point at node 0 and just the base is changed. The
    // second and third rows take the base, then the left link away, which moves the change on to
    // the next link in the order. The lower rows do the same for the right side, where the right
    // link is tried before the left.
    const Case cases[] = {
        {{0, 0, 0}, false, {-2, 0, 0}}, {{-1, 0, 0}, false, {-1, -2, 0}}, {{-1, -1, 0}, false, {-1, -1, -2}},
        {{0, 0, 0}, true, {-2, 0, 0}},  {{-1, 0, 0}, true, {-1, 0, -2}},  {{-1, 0, -1}, true, {-1, -2, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.rightSide ? "right " : "left ") << c.neighbour[0] << c.neighbour[1]
                                        << c.neighbour[2]);
        JTerra::resetWorkspace();
        // Node 0 lies on the border and has node 1 as its left or right neighbour according to the
        // side under test, so no partner split can touch the links being checked.
        wire({{-1, c.rightSide ? -1 : 1, c.rightSide ? 1 : -1}, c.neighbour});
        JTerra::forceSplit(JTerra::node(0));
        CTerraNode* child = c.rightSide ? JTerra::node(0).rightChild : JTerra::node(0).leftChild;
        const CTerraNode& n = JTerra::node(1);
        const CTerraNode* got[3] = {n.base, n.left, n.right};
        for (int k = 0; k < 3; ++k) {
            // Turns the expected code into a pointer: -2 is the new child on the tested side, -1
            // is null, and 0 is node 0, a link that the split must leave as it was.
            const CTerraNode* want = c.expected[std::size_t(k)] == -2   ? child
                                     : c.expected[std::size_t(k)] == -1 ? nullptr
                                                                        : &JTerra::node(0);
            EXPECT_EQ(got[k], want) << k;
        }
    }
}

TEST(TerraSplit, CoarserBaseNeighbourIsSplitFirstAndNoSplitSequenceLeavesATJunction)
{
    JTerra::resetWorkspace();
    // The roots of a frame far above the ground (nothing refined), then the
    // hypotenuse pair T0/T1 split by hand.
    TestTerra t;
    // From a height of 1e9 the directions from the three corners to the eye are practically the
    // same, so the split rule stops at the roots. The root size 16384 gives level 28, which
    // frameLeaves is passed below.
    ASSERT_TRUE(t.tessellate(CVector3<float>(8192, 1e9f, 8192), 16384));
    ASSERT_EQ(work().nextNode, 8);
    JTerra::forceSplit(JTerra::node(0));
    ASSERT_EQ(work().nextNode, 12);
    // T1's left child lies on T2's leg: T2 (and its partner T3) split first.
    CTerraNode& child = *JTerra::node(1).leftChild;
    // T1 runs from corner 1 to corner 3 with its right angle at corner 4, so its left child has
    // the hypotenuse 4-1. That is a leg of T2, not its hypotenuse, so the two cannot be split as a
    // diamond until T2 itself has been split.
    ASSERT_EQ(child.base, &JTerra::node(2));
    JTerra::forceSplit(child);
    // At least six more records: four for T2 with its partner T3, and two for the child itself.
    EXPECT_GE(work().nextNode, 12 + 6);
    EXPECT_TRUE(JTerra::node(2).isSplit());
    EXPECT_TRUE(JTerra::node(3).isSplit());
    // Split only by a neighbour: no midpoint until the walk needs it.
    EXPECT_EQ(JTerra::node(2).flags & CTerraNode::midpointFlag, 0u);
    {
        // A very low counter keeps the build limit from stopping the walk, which here has several
        // leaves below T2 to mesh.
        work().buildCounter = INT_MIN;
        // Corners 4, 2 and 1 are the entry of T2 in rootCorners. The walk fills in the missing
        // midpoint from the corners it is given, so they must be those of this node.
        const Point L = corner(4), R = corner(2), A = corner(1);
        ASSERT_TRUE(t.buildMetaTri(JTerra::node(2), 28, L.data(), R.data(), A.data()));
        EXPECT_NE(JTerra::node(2).flags & CTerraNode::midpointFlag, 0u);
        EXPECT_EQ(JTerra::node(2).midpoint[0], (L[0] + R[0]) / 2);
        EXPECT_EQ(JTerra::node(2).midpoint[2], (L[2] + R[2]) / 2);
    }
    EXPECT_EQ(countTJunctions(frameLeaves(28)), 0);

    // Random leaves split in turn.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        // The leaves are gathered afresh every round, since a split turns the picked leaf into an
        // inner node and may split others with it.
        std::vector<Leaf> leaves = frameLeaves(28);
        Leaf& pick = leaves[random() % leaves.size()];
        // Leaves at level 16 or below are passed over, which bounds how deep the picks can drive
        // the tree.
        if (pick.level > 16)
            JTerra::forceSplit(*pick.node);
        // Checked after rounds 49, 99 and so on up to 299; the ASSERT stops at the first check
        // that finds a crack and names the round.
        if (round % 50 == 49) {
            ASSERT_EQ(countTJunctions(frameLeaves(28)), 0) << round;
        }
    }
    EXPECT_EQ(countTJunctions(frameLeaves(28)), 0);
}

// Each surface has its own bucket with its own numbering, so one patch vertex can have different
// numbers in different buckets, and no number at all where it is unused.
TEST(TerraSplit, BucketsNumberTheirVerticesFromZeroInFirstUseOrder)
{
    JTerra::resetWorkspace();
    CTerraTessellation& w = work();
    w.resetBuckets();
    const std::uint32_t a[3] = {10, 20, 30};
    const std::uint32_t b[3] = {30, 40, 10};
    JTerra::addMetaTri(5, a);
    JTerra::addMetaTri(5, b);
    JTerra::addMetaTri(2, b);
    const std::vector<std::uint32_t> list5(w.indexLists[5].begin(), w.indexLists[5].begin() + w.cursor[5]);
    const std::vector<std::uint32_t> list2(w.indexLists[2].begin(), w.indexLists[2].begin() + w.cursor[2]);
    // In bucket 5 the first triangle numbers 10, 20 and 30 as 0, 1 and 2. The second reuses 2 for
    // vertex 30, gives 40 the next number, 3, and comes back to 0 for vertex 10.
    EXPECT_EQ(list5, (std::vector<std::uint32_t>{0, 1, 2, 2, 3, 0}));
    EXPECT_EQ(list2, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(w.vertexCount[5], 4);
    EXPECT_EQ(w.vertexCount[2], 3);
    // The reverse map leads from a bucket's number back to the patch vertex, so it lists the
    // vertices in the order of first use.
    EXPECT_EQ((std::vector<int>(w.reverseMap[5].begin(), w.reverseMap[5].begin() + 4)),
              (std::vector<int>{10, 20, 30, 40}));
    EXPECT_EQ((std::vector<int>(w.reverseMap[2].begin(), w.reverseMap[2].begin() + 3)),
              (std::vector<int>{30, 40, 10}));
    EXPECT_EQ(w.vertexMap[5][40], 3);
    // -1 marks a patch vertex that the bucket has not used.
    EXPECT_EQ(w.vertexMap[2][20], -1);
    // Vertices are counted once per bucket: 4 in bucket 5 and 3 in bucket 2, although 10, 30 and
    // 40 are in both.
    EXPECT_EQ(w.vertexTotal, 7);
    EXPECT_EQ(w.triangleTotal, 3);
}

// ---- refinement ----

TEST(TerraRefine, SplitRuleStopsForEqualOrNaNDirectionsAndAtLevel24)
{
    const float up[3] = {0, 1, 0};
    const float east[3] = {1, 0, 0};
    const float north[3] = {0, 0, 1};
    const float west[3] = {-1, 0, 0};
    const float nan[3] = {std::nanf(""), std::nanf(""), std::nanf("")};
    const Point L{0, 0, 4096}, R{4096, 0, 0}, A{0, 0, 0};
    struct Case {
        const char* name;
        const float *dL, *dR, *dA;
        int level;
        bool splits;
    };
    // The rule looks at the mean cosine between the three directions. Equal directions give 1 and
    // no split. East, west and north give -1, 0 and 0. The level is tested as well, so at 24 even
    // the widest spread stops, while at 25 it still splits.
    const Case cases[] = {
        {"equal directions", up, up, up, 40, false},
        {"spread directions", east, west, north, 40, true}, // mean cosine -1/3
        {"spread, level 25", east, west, north, 25, true},
        {"spread, level 24", east, west, north, 24, false},
        {"zero-length direction", nan, west, north, 40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JTerra::resetWorkspace();
        work().rootLevel = c.level;
        CTerraNode& n = JTerra::node(0);
        // Without neighbours a split stays within this node and its children, so the result
        // depends on the directions and the level alone.
        JTerra::linkTriangle(n, -1, -1, -1);
        JTerra::splitTriangle(n, c.level, L.data(), R.data(), A.data(), c.dL, c.dR, c.dA);
        EXPECT_EQ(n.isSplit(), c.splits);
        // splitTriangle stores the midpoint together with the split, unlike forceSplit, which
        // leaves the flag clear on nodes split for a neighbour.
        EXPECT_EQ((n.flags & CTerraNode::midpointFlag) != 0, c.splits);
    }
    // A zero-length direction is NaN, not a safe zero.
    JTerra::resetWorkspace();
    // Corner 0 is put exactly at the eye, so the difference is zero and normalizing it divides 0
    // by 0. As the table above shows, a triangle with such a corner does not split.
    work().corners[0] = {5, 6, 7, 0};
    work().eye[0] = 5;
    work().eye[1] = 6;
    work().eye[2] = 7;
    float d[3];
    JTerra::eyeDirection(d, 0);
    EXPECT_TRUE(std::isnan(d[0]) && std::isnan(d[1]) && std::isnan(d[2]));
}

TEST_F(TerraTessellator, MidpointTakesTheSampleHeightAboveLevel16)
{
    makeMap([](int c, int r) { return 1000 + 37 * c + 11 * r; }, [](int, int) { return 0; });
    // In samples these are (10, 20) and (13, 24), so the midpoint is at (11.5, 22), between two
    // columns. The heights 5 and 9 are far from those of the map, which tells an averaged height
    // from a sampled one.
    const Point P{256 * 10, 5, 256 * 20}, Q{256 * 13, 9, 256 * 24};
    float m[3];
    JTerra::midpoint(17, P.data(), Q.data(), m);
    EXPECT_EQ(m[0], 256 * 11.5f);
    EXPECT_EQ(m[2], 256 * 22.0f);
    // x / 256 = 11.5 goes to the nearest even sample, 12.
    EXPECT_EQ(m[1], JTerra::sampleHeight(12, 22));
    // At level 16 the map is not read: the height is the mean of the two ends, (5 + 9) / 2 = 7. x
    // and z are the same at either level.
    JTerra::midpoint(16, P.data(), Q.data(), m);
    EXPECT_EQ(m[1], 7.0f);
    EXPECT_EQ(m[0], 256 * 11.5f);
}

TEST(TerraRefine, ChildrenTakeTheirCornersInRefinementOrder)
{
    // Eye just above the right-angle corner of one root of level 26: the
    // node, both children and the child at that corner split; each split
    // node's midpoint is the middle of its own hypotenuse.
    JTerra::resetWorkspace();
    work().rootLevel = 26;
    work().eye[0] = 1;
    work().eye[1] = 10;
    work().eye[2] = 1;
    const Point L{0, 0, 8192}, R{8192, 0, 0}, A{0, 0, 0};
    // The unit vector from a corner to the eye at (1, 10, 1). splitTriangle takes the directions
    // of its corners ready made, so they have to agree with the eye set in the workspace.
    auto dir = [](const Point& p) {
        const float x = 1 - p[0], y = 10 - p[1], z = 1 - p[2];
        const float n = std::sqrt(x * x + y * y + z * z);
        return Point{x / n, y / n, z / n};
    };
    const Point dL = dir(L), dR = dir(R), dA = dir(A);
    CTerraNode& n = JTerra::node(0);
    JTerra::linkTriangle(n, -1, -1, -1);
    JTerra::splitTriangle(n, 26, L.data(), R.data(), A.data(), dL.data(), dR.data(), dA.data());
    ASSERT_TRUE(n.isSplit());
    const Point M = {4096, 0, 4096};
    EXPECT_EQ(Point({n.midpoint[0], 0, n.midpoint[2]}), M);
    // Left child (A, L, M): hypotenuse A-L. Right child (R, A, M): R-A.
    ASSERT_TRUE(n.leftChild->isSplit());
    // The left child takes (A, L, M), so its midpoint is halfway between A and L. A child that
    // took its corners in another order would be halved along a different edge and leave this
    // value.
    EXPECT_EQ(Point({n.leftChild->midpoint[0], 0, n.leftChild->midpoint[2]}), Point({0, 0, 4096}));
    ASSERT_TRUE(n.rightChild->isSplit());
    EXPECT_EQ(Point({n.rightChild->midpoint[0], 0, n.rightChild->midpoint[2]}), Point({4096, 0, 0}));
    // Level 24 leaves only.
    std::vector<Leaf> leaves;
    collectLeaves(n, 26, L, R, A, leaves);
    // Level 26 reaches level 24 in two splits, which gives four leaves; no leaf is left at 25
    // because both children split.
    EXPECT_EQ(leaves.size(), 4u);
    for (const Leaf& leaf : leaves)
        EXPECT_EQ(leaf.level, 24);
    // Three nodes split, the root and its two children, and each takes two records. There are no
    // neighbours that would have to split along.
    EXPECT_EQ(work().nextNode, 8 + 6);

    // The walk's trace: leaves in order with their corners (P, Q, R).
    TestTerra t;
    work().buildCounter = INT_MIN;
    ASSERT_TRUE(t.buildMetaTri(n, 26, L.data(), R.data(), A.data()));
    // The first row follows the left child (A, L, M), split at (0, 0, 4096). Its own left child
    // takes its right-angle corner M as P, its P, which is A, as Q, and the new midpoint as R.
    const Point trace[4][3] = {
        {{4096, 0, 4096}, {0, 0, 0}, {0, 0, 4096}},
        {{0, 0, 8192}, {4096, 0, 4096}, {0, 0, 4096}},
        {{4096, 0, 4096}, {8192, 0, 0}, {4096, 0, 0}},
        {{0, 0, 0}, {4096, 0, 4096}, {4096, 0, 0}},
    };
    // Records come oldest first, and the cache was empty, so their age order is the order in which
    // the walk reached the leaves.
    const std::vector<const CMetaTri*> walked = t.getMetaTrisByAge();
    ASSERT_EQ(walked.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(walked[i]->key, JTerra::metaTriKey(24, trace[i][0].data(), trace[i][1].data(), trace[i][2].data()))
            << i;
        // The origin is the leaf's right-angle corner R; mesh vertices are stored relative to it.
        EXPECT_EQ(walked[i]->origin[0], trace[i][2][0]) << i;
        EXPECT_EQ(walked[i]->origin[2], trace[i][2][2]) << i;
    }
}

TEST(TerraRefine, RootGridSurroundsTheEyeWithTheEightLinkedRoots)
{
    JTerra::resetWorkspace();
    TestTerra t;
    const float S = 16384;
    // Far above: nothing splits.
    ASSERT_TRUE(t.tessellate(CVector3<float>(20000, 1e9f, -5000), S));
    // The level is twice the exponent of the root size: 16384 is 2 to the 14th, so 28.
    EXPECT_EQ(work().rootLevel, 28);
    // The eye lies in the middle half of the grid.
    EXPECT_EQ(corner(0)[0], 0.0f);
    EXPECT_EQ(corner(0)[2], -16384.0f);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(corner(3 * j + i)[0], float(i) * S);
            EXPECT_EQ(corner(3 * j + i)[2], (float(j) - 1) * S);
        }
    // Each square (i, j) is cut from corner (i + 1, j) to (i, j + 1) into a
    // root with its right angle at (i, j) and one at (i + 1, j + 1).
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            // Squares are counted along x first, with two roots in each. For i = 1 and j = 0 the
            // roots are 2 and 3 and the corner is 1, so root 2 is (4, 2, 1) and root 3 is (2, 4,
            // 5).
            const int t0 = 2 * (2 * j + i);
            const int a = 3 * j + i;
            EXPECT_EQ((std::array<int, 3>{rootCorners[t0][0], rootCorners[t0][1], rootCorners[t0][2]}),
                      (std::array<int, 3>{a + 3, a + 1, a}));
            EXPECT_EQ((std::array<int, 3>{rootCorners[t0 + 1][0], rootCorners[t0 + 1][1], rootCorners[t0 + 1][2]}),
                      (std::array<int, 3>{a + 1, a + 3, a + 4}));
        }
    // Every link joins the two roots across the named edge: base across
    // L-R, left across A-L, right across A-R; no link where no root lies.
    std::vector<Leaf> roots = frameLeaves(28);
    ASSERT_EQ(roots.size(), 8u);
    // Compares whole points, heights included. That works for roots because neighbours read the
    // same stored corner.
    auto hasEdge = [](const Leaf& l, const Point& a, const Point& b) {
        const Point* c[3] = {&l.P, &l.Q, &l.R};
        for (int e = 0; e < 3; ++e)
            if ((*c[e] == a && *c[(e + 1) % 3] == b) || (*c[e] == b && *c[(e + 1) % 3] == a))
                return true;
        return false;
    };
    for (int r = 0; r < 8; ++r) {
        const Leaf& root = roots[std::size_t(r)];
        // In a Leaf, P is the left end of the hypotenuse, Q the right end and R the right angle,
        // so the three links belong to the edges P-Q, R-P and R-Q.
        const std::pair<CTerraNode*, std::pair<Point, Point>> links[3] = {
            {root.node->base, {root.P, root.Q}}, {root.node->left, {root.R, root.P}}, {root.node->right, {root.R, root.Q}}};
        for (const auto& [link, edge] : links) {
            // Stays -1 when no other root has this edge, which means the edge is on the rim of the
            // grid and the link must be null.
            int across = -1;
            for (int o = 0; o < 8; ++o)
                if (o != r && hasEdge(roots[std::size_t(o)], edge.first, edge.second))
                    across = o;
            EXPECT_EQ(link, across < 0 ? nullptr : &JTerra::node(across)) << "root " << r;
        }
    }
}

TEST(TerraRefine, LoweredPoolLimitStopsRefinementWithoutCracks)
{
    // 8 leaves no record beyond the roots and 9 leaves one, although a split needs at least two.
    // The larger limits run out in the middle of refinement, when a split may need more records
    // for the neighbours it forces.
    for (int limit : {8, 9, 20, 40, 100}) {
        SCOPED_TRACE(limit);
        JTerra::resetWorkspace();
        TestTerra t;
        work().nodeLimit = limit;
        ASSERT_TRUE(t.tessellate(CVector3<float>(100, 200, 100), 65536));
        // The eight roots take their records whatever the limit is, so 8 is the least value
        // possible here.
        EXPECT_LE(work().nextNode, std::max(limit, 8));
        EXPECT_EQ(countTJunctions(frameLeaves(32)), 0);
    }
    // Unlimited, the same eye refines to the finest level near it.
    JTerra::resetWorkspace();
    TestTerra t;
    ASSERT_TRUE(t.tessellate(CVector3<float>(100, 200, 100), 65536));
    const std::vector<Leaf> leaves = frameLeaves(32);
    EXPECT_EQ(countTJunctions(leaves), 0);
    int finest = 99;
    for (const Leaf& l : leaves)
        finest = std::min(finest, l.level);
    // Level 24 is where the split rule stops, so reaching it shows that refinement near the eye
    // ended by level and not by lack of records.
    EXPECT_EQ(finest, 24);
}

// Resident pages of [begin, begin + bytes), by mincore.
static std::size_t residentPages(const void* begin, std::size_t bytes)
{
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    // mincore takes an address on a page boundary, so the start is rounded down to one.
    const auto start = reinterpret_cast<std::uintptr_t>(begin) / page * page;
    // The count is rounded up so that a page covered in part at either end is included. With
    // 4096-byte pages, 4000 bytes starting 100 bytes into a page give (100 + 4000 + 4095) / 4096 =
    // 2 pages.
    const std::size_t pages = (reinterpret_cast<std::uintptr_t>(begin) + bytes - start + page - 1) / page;
    std::vector<unsigned char> state(pages);
    // On failure the largest value is returned, which fails both the check for zero pages and the
    // upper bound below, so an error cannot pass as a good result.
    if (mincore(reinterpret_cast<void*>(start), pages * page, state.data()) != 0)
        return SIZE_MAX;
    // The lowest bit of each state byte says whether the page is resident; the other bits are
    // masked off.
    return std::size_t(std::count_if(state.begin(), state.end(), [](unsigned char c) { return (c & 1) != 0; }));
}

TEST(TerraNodePool, HoldsTheFullCountButCommitsOnlyTheNodesTouched)
{
    Brak::CTerraNodePool pool;
    pool.resize(std::size_t(JTerra::nodePoolSize));
    ASSERT_EQ(pool.size(), std::size_t(JTerra::nodePoolSize));
    const std::size_t bytes = pool.size() * sizeof(CTerraNode);
    // Must be measured before any node is touched, as even a read can make its page resident.
    EXPECT_EQ(residentPages(pool.data(), bytes), 0u) << "a new pool takes no memory yet";

    // Fresh nodes read as default ones, wherever they lie.
    const CTerraNode fresh;
    // The first, an early, the middle and the last node: untouched memory has to look like a
    // default node at both ends of the pool, since nodes are not constructed one by one when first
    // used.
    for (std::size_t i : {std::size_t(0), std::size_t(7), pool.size() / 2, pool.size() - 1}) {
        const CTerraNode& n = pool[i];
        EXPECT_EQ(n.leftChild, fresh.leftChild);
        EXPECT_EQ(n.base, fresh.base);
        EXPECT_EQ(n.flags, 0u);
        EXPECT_EQ(n.midpoint[1], 0.0f);
    }
    // A frame that splits the first thousand nodes commits about their pages.
    for (std::size_t i = 0; i < 1000; ++i)
        pool[i].flags = CTerraNode::splitFlag;
    const std::size_t touched = residentPages(pool.data(), bytes);
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    EXPECT_GE(touched, 1000 * sizeof(CTerraNode) / page);
    // The slack of 8 pages leaves room for the nodes read above in other parts of the pool and for
    // partly used pages at the ends of the range. The bound still shows that the pool as a whole
    // stays uncommitted.
    EXPECT_LE(touched, 1000 * sizeof(CTerraNode) / page + 8) << "of " << bytes / page << " pages";

    // The nodes never move, and a second resize keeps them.
    CTerraNode* first = &pool[0];
    // Resizing to a smaller count is ignored. Tree links are plain pointers into the pool, so
    // moving or dropping nodes here would leave them dangling.
    pool.resize(10);
    EXPECT_EQ(&pool[0], first);
    EXPECT_EQ(pool.size(), std::size_t(JTerra::nodePoolSize));
    EXPECT_EQ(pool[999].flags, CTerraNode::splitFlag);
    // The size itself is the first index out of range.
    EXPECT_THROW(pool.at(pool.size()), std::out_of_range);
}

TEST(TerraRefine, RootSizeIsThePowerOfTwoNotBelowTheFarPlane)
{
    // A power of two is returned as it is, while one unit more goes to the next: 65537 gives
    // 131072. The result does not fall below the far plane.
    EXPECT_EQ(JTerra::rootSize(65536), 65536.0f);
    EXPECT_EQ(JTerra::rootSize(65537), 131072.0f);
    EXPECT_EQ(JTerra::rootSize(40000), 65536.0f);
    EXPECT_EQ(JTerra::rootSize(3000), 4096.0f);

    // A bad root size does nothing; a NaN eye refines nothing.
    JTerra::resetWorkspace();
    TestTerra t;
    const float nan = std::nanf("");
    // Zero and NaN are turned down before anything is built, so the call returns false and the
    // cache stays empty.
    EXPECT_FALSE(t.tessellate(CVector3<float>(0, 0, 0), 0.0f));
    EXPECT_FALSE(t.tessellate(CVector3<float>(0, 0, 0), nan));
    EXPECT_EQ(t.getMetaTriCount(), 0u);
    // With a NaN eye the directions are NaN too, and the split rule does not hold for them. The
    // walk still goes through the eight roots and keeps them as leaves.
    EXPECT_TRUE(t.tessellate(CVector3<float>(nan, nan, nan), 65536));
    EXPECT_EQ(work().nextNode, 8);
    EXPECT_EQ(t.getKeptMetaTris().size(), 8u);
}

// ---- the cache ----

TEST(TerraMetaTriKey, KeysNameSizeOrientationAndCell)
{
    struct Case {
        int level;
        Point P, Q, R;
        CMetaTriKey key;
    };
    // The first number of a key is 3 * (level / 2) + o with whole-number division: 28 gives 42 + 1
    // = 43, 26 gives 39 + 1 = 40, 27 gives 39 + 2 = 41 and 25 gives 36 + 2 = 38. The cells are 2
    // to the power level / 2 wide, so at level 26 x -8192 is cell -1 and z 8192 is cell 1.
    const Case cases[] = {
        // Even: cell of the smaller x and z of P and Q; o = 1 when R is at
        // the smaller x.
        {28, {0, 0, 16384}, {16384, 0, 0}, {0, 0, 0}, {43, 0, 0}},
        {28, {16384, 0, 0}, {0, 0, 16384}, {16384, 0, 16384}, {42, 0, 0}},
        {26, {-8192, 0, 8192}, {0, 0, 16384}, {-8192, 0, 16384}, {40, -1, 1}},
        // Odd: o = 2, cell of R and P.
        {27, {0, 0, 16384}, {16384, 0, 16384}, {8192, 0, 8192}, {41, 0, 1}},
        {25, {8192, 0, 0}, {0, 0, 0}, {4096, 0, -4096}, {38, 1, -1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JTerra::metaTriKey(c.level, c.P.data(), c.Q.data(), c.R.data()), c.key) << c.level;
}

TEST(TerraMetaTriCache, FirstFrameBuildsAllThenOnePerFrameAndAStoppedWalkKeepsTheList)
{
    // The build count is read off the debug output.
    ::setenv("BRAK_DEBUG_OUTPUT", "1", 1);
    // Clears the variable in a destructor, so the debug output is switched off for later tests
    // even when an ASSERT leaves this one early.
    struct Unset {
        ~Unset() { ::unsetenv("BRAK_DEBUG_OUTPUT"); }
    } unset;
    JTerra::resetWorkspace();
    TestTerra t;
    testing::internal::CaptureStderr();
    // The kept list is empty at this point, which lifts the build limit: the whole view is built
    // in one call instead of one leaf per frame.
    ASSERT_TRUE(t.tessellate(CVector3<float>(1000, 2000, 1000), 65536));
    const std::string lines = testing::internal::GetCapturedStderr();
    const std::size_t first = t.getMetaTriCount();
    EXPECT_EQ(countBuilt(t), first);
    EXPECT_EQ(t.getKeptMetaTris().size(), first);
    // One line per build, with the count at the time.
    std::string expected;
    // The count in a line includes the record being built, so the first line says 1 and the last
    // says the final count.
    for (std::size_t i = 1; i <= first; ++i)
        expected += "MetaTri Cache size = " + std::to_string(i) + "\n";
    EXPECT_EQ(lines, expected);

    // Moving on: a new leaf per frame until the walk goes through.
    const std::vector<CMetaTri*> before = t.getKeptMetaTris();
    const CVector3<float> next(30000, 2000, 1000);
    int frames = 0;
    bool done = false;
    // The cap of 100 frames ends the loop if the walk should not get through; the check of done
    // below then fails.
    while (!done && frames < 100) {
        const std::size_t built = countBuilt(t);
        testing::internal::CaptureStderr();
        done = t.tessellate(next, 65536);
        const std::string out = testing::internal::GetCapturedStderr();
        ++frames;
        EXPECT_LE(countBuilt(t), built + 1);
        // A debug line is printed for a real build and not for a cached record, so the number of
        // lines has to equal the growth in built records.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), std::ptrdiff_t(countBuilt(t) - built));
        if (!done) {
            // An unfinished walk has a partial list. The old one stays in place until a walk is
            // complete, so there is a whole set of leaves to draw in the meantime.
            EXPECT_EQ(t.getKeptMetaTris(), before);
        }
    }
    EXPECT_TRUE(done);
    // More than two frames shows that the limit was at work; had it been lifted, the first call
    // would have finished.
    EXPECT_GT(frames, 2);
    EXPECT_NE(t.getKeptMetaTris(), before);
    // Once complete, the same view builds nothing.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(t.tessellate(next, 65536));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // An emptied kept list lifts the limit again.
    t.clearBatches();
    // The new view shares little with the old one, so finishing it in a single call proves that
    // the limit was off.
    const CVector3<float> far(-90000, 2000, 40000);
    EXPECT_TRUE(t.tessellate(far, 65536));
}

TEST(TerraMetaTriCache, TrimErasesTheOldestUnkeptRecordsDownTo4096)
{
    JTerra::resetWorkspace();
    {
        TestTerra t;
        // Both ends are included, so this makes 4097 records, one more than trimming keeps.
        for (int i = 0; i <= 4096; ++i)
            t.findMetaTri({1, i, 0});
        // Looking a record up again does not make it younger, so the order is by age of entry and
        // this one is still the first to go.
        t.findMetaTri({1, 0, 0}); // found: not moved
        t.trimMetaTris();
        EXPECT_EQ(t.getMetaTriCount(), 4096u);
        EXPECT_EQ(t.lookUpMetaTri({1, 0, 0}), nullptr);
        EXPECT_NE(t.lookUpMetaTri({1, 1, 0}), nullptr);
        EXPECT_EQ(t.getMetaTrisByAge().front()->key, (CMetaTriKey{1, 1, 0}));
    }
    // The kept list's records are the oldest here: the next-oldest goes.
    TestTerra t;
    // The view is built before the filler records, which makes its records the oldest. Trimming by
    // age alone would erase them, although the kept list still points at them.
    ASSERT_TRUE(t.tessellate(CVector3<float>(1000, 2000, 1000), 65536));
    const std::vector<CMetaTri*> kept = t.getKeptMetaTris();
    const std::size_t n = t.getMetaTriCount();
    // Adds 4097 - n records, which brings the total to 4097 whatever number the view needed.
    for (int i = 0; std::size_t(i) + n <= 4096; ++i)
        t.findMetaTri({1, i, 0});
    ASSERT_EQ(t.getMetaTriCount(), 4097u);
    t.trimMetaTris();
    EXPECT_EQ(t.getMetaTriCount(), 4096u);
    // The first filler record goes in place of the older ones that the kept list protects.
    EXPECT_EQ(t.lookUpMetaTri({1, 0, 0}), nullptr);
    for (const CMetaTri* r : kept)
        EXPECT_NE(t.lookUpMetaTri(r->key), nullptr);
    // A refused build still enters the recency list.
    work().buildCounter = 1;
    // These corners are far from the view above and not in the cache, so a build would be needed,
    // and with the counter at 1 it is refused.
    CTerraNode leaf;
    const Point P{409600, 0, 413696}, Q{413696, 0, 409600}, R{409600, 0, 409600};
    EXPECT_FALSE(t.buildMetaTri(leaf, 24, P.data(), Q.data(), R.data()));
    EXPECT_EQ(t.getMetaTrisByAge().back()->key, JTerra::metaTriKey(24, P.data(), Q.data(), R.data()));
    // The refused leaf has its record all the same, one above the trimmed count. buildMetaTri does
    // not trim; that is a separate call.
    EXPECT_EQ(t.getMetaTriCount(), 4097u);
}

TEST(TerraMetaTriCache, InvalidateAndDeviceLossEmptyTheCacheAndTheKeptList)
{
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way);
        JTerra::resetWorkspace();
        CRefPtr<TestTerra> t(new TestTerra());
        ASSERT_TRUE(t->tessellate(CVector3<float>(1000, 2000, 1000), 65536));
        const std::size_t n = t->getMetaTriCount();
        ASSERT_GT(n, 0u);
        if (way == 0)
            t->invalidate();
        else
            t->onDestroyDevice();
        EXPECT_EQ(t->getMetaTriCount(), 0u);
        // The kept list holds pointers to cache records, so it must be emptied along with the
        // cache.
        EXPECT_TRUE(t->getKeptMetaTris().empty());
        EXPECT_TRUE(t->getMetaTrisByAge().empty());
        ASSERT_TRUE(t->tessellate(CVector3<float>(1000, 2000, 1000), 65536));
        // The same number is built in a single frame, since the emptied kept list lifts the build
        // limit again.
        EXPECT_EQ(countBuilt(*t), n);
    }
}

// ---- the mesh ----

TEST_F(TerraTessellator, OneSurfaceGivesOneOpaqueSubBatchOverTheLattice)
{
    makeMap([](int c, int r) { return 3000 + 40 * c + 25 * r; }, [](int, int) { return 1; });
    // The legs are 4096 long, 16 lattice steps of one sample each, so every lattice point falls on
    // a sample and its height can be compared exactly.
    const Point R = ground(4096, 8192), Q = ground(8192, 8192), P = ground(4096, 12288);
    const CMetaTri& m = build(24, P, Q, R);
    const CTerraTessellation& w = work();
    ASSERT_EQ(m.batches.size(), 1u);
    const auto& b = m.batches[0];
    EXPECT_EQ(b.surface, 1);
    EXPECT_EQ(b.firstVertex, 0u);
    // A triangle with 17 points along each leg has 17 * 18 / 2 = 153 points and 16 * 16 = 256
    // small triangles, hence 768 indices.
    EXPECT_EQ(b.vertexCount, 153u);
    EXPECT_EQ(b.firstIndex, 0u);
    EXPECT_EQ(b.triangleCount, 256u);
    ASSERT_EQ(w.vertices.size(), 153u);
    ASSERT_EQ(w.indices.size(), 768u);
    EXPECT_EQ(m.origin[0], R[0]);
    EXPECT_EQ(m.origin[1], R[1]);
    Brak::CBoundingBox<float> box;
    for (const CTerraVertex& v : w.vertices) {
        EXPECT_EQ(v.colour, 0xFFFFFFFFu);
        // Lattice points 256 apart (a sample each), y relative to R.
        EXPECT_EQ(std::fmod(v.x, 256.0f), 0.0f);
        EXPECT_EQ(std::fmod(v.z, 256.0f), 0.0f);
        EXPECT_EQ(v.y, ground(v.x + R[0], v.z + R[2])[1] - R[1]);
        // The second position repeats the first for vertices of the lattice.
        EXPECT_EQ(v.px, v.x);
        EXPECT_EQ(v.py, v.y);
        EXPECT_EQ(v.pz, v.z);
        // Set 0: relative x, z times 2^-13 plus 1/2048.
        EXPECT_EQ(v.u, v.x / 8192.0f + 1.0f / 2048.0f);
        EXPECT_EQ(v.v, v.z / 8192.0f + 1.0f / 2048.0f);
        // The boxes are in world coordinates while the vertices are relative to R, so the origin
        // is added back before comparing.
        box.extend(D3DVECTOR{v.x + R[0], v.y + R[1], v.z + R[2]});
    }
    EXPECT_EQ(b.box.min, box.min);
    EXPECT_EQ(b.box.max, box.max);
    EXPECT_EQ(m.box.min, box.min);
    EXPECT_EQ(m.box.max, box.max);
    EXPECT_EQ(m.box.min.x, 4096.0f);
    EXPECT_EQ(m.box.max.z, 12288.0f);
}

TEST_F(TerraTessellator, NormalsFollowTheHeightsOneStepEitherSide)
{
    // A ramp rising to the east and north.
    makeMap([](int c, int r) { return 6000 + 90 * c + 50 * r; }, [](int, int) { return 0; });
    const Point R = ground(8192, 4096), Q = ground(12288, 4096), P = ground(8192, 8192);
    build(24, P, Q, R);
    // One lattice step along each leg: (256, ay, 0) towards Q and (0, by, 256) towards P, where ay
    // is a sixteenth of the height difference along the leg.
    const float ax = 256, bz = 256;
    const float ay = (Q[1] - R[1]) / 16;
    for (const CTerraVertex& v : work().vertices) {
        const int c = int(std::lround((v.x + R[0]) / 256)), r = int(std::lround((v.z + R[2]) / 256));
        // The height one step back minus the height one step ahead, so a slope that rises to the
        // east gives a negative value.
        const float ha = JTerra::sampleHeight(c - 1, r) - JTerra::sampleHeight(c + 1, r);
        const float hb = JTerra::sampleHeight(c, r - 1) - JTerra::sampleHeight(c, r + 1);
        // The normal is the two steps weighted by their height differences, with twice the squared
        // length of the first step as its y. The y part is positive before normalizing, so the
        // normal cannot point down.
        const double n[3] = {ax * ha, 2.0 * (ax * ax + ay * ay), bz * hb};
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        EXPECT_NEAR(v.nx, n[0] / len, 1e-6);
        EXPECT_NEAR(v.ny, n[1] / len, 1e-6);
        EXPECT_NEAR(v.nz, n[2] / len, 1e-6);
        // On ground that rises to the east and north the normal leans back to the west and south.
        EXPECT_LT(v.nx, 0.0f);
        EXPECT_LT(v.nz, 0.0f);
    }
}

TEST_F(TerraTessellator, SurfacesShareTrianglesWithTheAlphaRuleAndAbsoluteIndices)
{
    // Three surfaces meet inside the leaf: 0 west, 1 east-south, 2 east-north.
    makeMap([](int, int) { return 2000; },
            [](int c, int r) { return c < 40 ? 0 : (r < 40 ? 1 : 2); });
    // In samples the leaf starts at (32, 32) and its hypotenuse is the line column + row = 80.
    // Surface 2 needs both to be at least 40, so (40, 40), in the middle of the hypotenuse, is its
    // one lattice point.
    const Point R = ground(8192, 8192), Q = ground(12288, 8192), P = ground(8192, 12288);
    const CMetaTri& m = build(24, P, Q, R);
    const CTerraTessellation& w = work();
    const std::vector<std::uint32_t>& patch = terrain->getPatchTemplate();
    ASSERT_EQ(m.batches.size(), 3u);
    auto surfaceAt = [&](const CTerraVertex& v) {
        return JTerra::sampleSurface(int(std::lround((v.x + R[0]) / 256)), int(std::lround((v.z + R[2]) / 256)));
    };
    // Running totals: the sub-batches must follow one another without gaps, in surface order, in
    // both buffers.
    std::uint32_t nextVertex = 0, nextIndex = 0;
    for (int s = 0; s < 3; ++s) {
        const auto& b = m.batches[std::size_t(s)];
        SCOPED_TRACE(s);
        EXPECT_EQ(b.surface, s);
        EXPECT_EQ(b.firstVertex, nextVertex);
        EXPECT_EQ(b.firstIndex, nextIndex);
        nextVertex += b.vertexCount;
        nextIndex += 3 * b.triangleCount;
        // Its triangles: the template's that touch s, in template order.
        std::vector<std::size_t> touching;
        for (std::size_t t = 0; t < 256; ++t) {
            bool touches = false;
            for (int k = 0; k < 3; ++k) {
                // The template holds three lattice numbers per triangle, so the surfaces of its
                // corners come from the lattice of the build just made.
                const auto& l = w.lattice[patch[3 * t + std::size_t(k)]];
                touches = touches || l.surface == s;
            }
            if (touches)
                touching.push_back(t);
        }
        ASSERT_EQ(b.triangleCount, touching.size());
        std::uint32_t lowest = 0xFFFFFFFF, highest = 0;
        for (std::size_t j = 0; j < touching.size(); ++j)
            for (int k = 0; k < 3; ++k) {
                // Indices count from the start of the shared vertex buffer, not from the
                // sub-batch, so firstVertex is already in them.
                const std::uint16_t index = w.indices[b.firstIndex + 3 * j + std::size_t(k)];
                lowest = std::min<std::uint32_t>(lowest, index);
                highest = std::max<std::uint32_t>(highest, index);
                const CTerraVertex& v = w.vertices[index];
                const auto& l = w.lattice[patch[3 * touching[j] + std::size_t(k)]];
                EXPECT_EQ(v.x, l.x);
                EXPECT_EQ(v.z, l.z);
            }
        // Together with the highest index this shows that a sub-batch uses its own vertex range
        // and no vertex of another, from end to end.
        EXPECT_EQ(lowest, b.firstVertex);
        EXPECT_EQ(highest, b.firstVertex + b.vertexCount - 1);
        for (std::uint32_t i = b.firstVertex; i < b.firstVertex + b.vertexCount; ++i) {
            const CTerraVertex& v = w.vertices[i];
            // A vertex is opaque in a sub-batch when its own surface is the same or higher,
            // otherwise its alpha is 0 and the colour stays white. In sub-batch 1 a vertex of
            // surface 0 is transparent and those of 1 and 2 are opaque. Sub-batch 0 is therefore
            // opaque throughout, and the later ones fade in over it.
            EXPECT_EQ(v.colour, surfaceAt(v) >= s ? 0xFFFFFFFFu : 0x00FFFFFFu);
        }
    }
    EXPECT_EQ(nextVertex, w.vertices.size());
    EXPECT_EQ(nextIndex, w.indices.size());
    // Triangles whose corners have different surfaces are drawn once for each of them, so there
    // are more indices than the 3 * 256 of a single surface.
    EXPECT_GT(std::size_t(nextIndex), 768u);
}

TEST_F(TerraTessellator, FrameMeshesFaceUpAndMeetOnSharedEdges)
{
    makeMap([](int c, int r) { return 5000 + 70 * c + 30 * r + (c * r) % 17; },
            [](int c, int r) { return (c / 3 + r / 5) % 3; });
    ASSERT_TRUE(terrain->tessellate(CVector3<float>(9000, 2000, 9000), 16384));
    std::vector<Leaf> leaves = frameLeaves(28);
    ASSERT_GT(leaves.size(), 8u);
    // The corner points of each leaf's shared edges, per leaf.
    std::vector<std::vector<Point>> points(leaves.size());
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        Leaf& l = leaves[i];
        // The walk's corners carry heights: take them from the kept records.
        const CMetaTri* record = terrain->lookUpMetaTri(JTerra::metaTriKey(l.level, l.P.data(), l.Q.data(), l.R.data()));
        // The leaf corners below the roots have height 0, yet the record is found, because the key
        // is made from the level and from x and z.
        ASSERT_NE(record, nullptr);
        l.R[1] = record->origin[1];
        // A frame leaves the buffers holding whichever leaf was meshed last, so the leaf is meshed
        // again. Its vertices must be read before the next pass of the loop overwrites them.
        terrain->makeMetaTri(const_cast<CMetaTri&>(*record), l.level, l.P.data(), l.Q.data(), l.R.data());
        const CTerraTessellation& w = work();
        for (std::size_t t = 0; t + 2 < w.indices.size(); t += 3) {
            const CTerraVertex& a = w.vertices[w.indices[t]];
            const CTerraVertex& b = w.vertices[w.indices[t + 1]];
            const CTerraVertex& c = w.vertices[w.indices[t + 2]];
            // This is the y component of (b - a) x (c - a). A positive value means the triangle
            // faces up; zero would be a triangle without area.
            const float cross = (c.x - a.x) * (b.z - a.z) - (c.z - a.z) * (b.x - a.x);
            ASSERT_GT(cross, 0.0f) << "leaf " << i << " triangle " << t / 3;
        }
        for (const CTerraVertex& v : w.vertices)
            points[i].push_back({v.x + l.R[0], v.y + l.R[1], v.z + l.R[2]});
    }
    // Neighbours of different levels: the finer one's hypotenuse is the
    // coarser one's leg; both put the same 17 points on it.
    int pairs = 0;
    for (std::size_t i = 0; i < leaves.size(); ++i)
        for (std::size_t j = 0; j < leaves.size(); ++j) {
            const Leaf& fine = leaves[i];
            const Leaf& coarse = leaves[j];
            if (coarse.level != fine.level + 1)
                continue;
            auto same = [](const Point& a, const Point& b) { return a[0] == b[0] && a[2] == b[2]; };
            for (const Point* end : {&coarse.P, &coarse.Q}) {
                // The finer leaf's hypotenuse has to run from the coarser one's right angle R to
                // its P or Q, in either direction. Pairs that merely differ by one level are
                // skipped.
                if (!((same(fine.P, *end) && same(fine.Q, coarse.R)) || (same(fine.Q, *end) && same(fine.P, coarse.R))))
                    continue;
                ++pairs;
                auto onEdge = [&](const std::vector<Point>& pts) {
                    std::vector<Point> out;
                    for (const Point& p : pts)
                        if (strictlyInside(p, fine.P, fine.Q) || same(p, fine.P) || same(p, fine.Q))
                            out.push_back(p);
                    std::sort(out.begin(), out.end());
                    // A point can occur several times, once in each surface sub-batch that uses
                    // it. Sorting brings the copies together so that one of them is kept.
                    out.erase(std::unique(out.begin(), out.end(),
                                          [](const Point& a, const Point& b) { return a[0] == b[0] && a[2] == b[2]; }),
                              out.end());
                    return out;
                };
                const std::vector<Point> a = onEdge(points[i]);
                const std::vector<Point> b = onEdge(points[j]);
                // Both edges are divided into 16 steps, the finer leaf's hypotenuse as well as the
                // coarser leaf's leg, so neither side has a point that the other lacks.
                ASSERT_EQ(a.size(), 17u);
                ASSERT_EQ(b.size(), 17u);
                for (std::size_t k = 0; k < 17; ++k) {
                    EXPECT_EQ(a[k][0], b[k][0]);
                    EXPECT_EQ(a[k][2], b[k][2]);
                    // The two heights went through different origins, subtracted and added back in
                    // floats, so they may differ by rounding. The tolerance grows with the height.
                    EXPECT_NEAR(a[k][1], b[k][1], 1e-3f * (1 + std::fabs(a[k][1])));
                }
            }
        }
    // Makes sure that neighbours of different levels were really compared; with leaves of one
    // level the loops above would check nothing.
    EXPECT_GT(pairs, 0);
}

TEST_F(TerraTessellator, RoadPiecesStayInsideTheirPlanesAndOnlyBelowLevel27)
{
    makeMap([](int c, int r) { return 4000 + 30 * c + 20 * r; }, [](int, int) { return 0; });
    // A square plate from (5000, 9000) to (6000, 10000), and one far away.
    auto square = [](float x, float z, float size) {
        JTerra::CRoadBase road;
        road.outline = {{x, 0, z, 1}, {x + size, 0, z, 1}, {x + size, 0, z + size, 1}, {x, 0, z + size, 1}};
        // u = x / 100, v = z / 50 + 1 on terrain-space points.
        road.textureMatrix = Brak::CMatrix(0.01f, 0, 0, 0, 0, 0, 0, 0, 0, 0.02f, 0, 0, 0, 1, 0, 1);
        return road;
    };
    // The roads are changed after makeMap has made the terrain current, so makeCurrent is called
    // again to have a base record for each of them.
    terrain->changeRoadsAndBases() = {square(5000, 9000, 1000), square(60000, 60000, 500)};
    terrain->makeCurrent();
    ASSERT_EQ(terrain->getBaseRecords().size(), 2u);

    // The hypotenuse is the line x + z = 16384. The plate's farthest corner (6000, 10000) adds up
    // to 16000, so the whole plate lies inside this leaf.
    const Point R = ground(4096, 8192), Q = ground(8192, 8192), P = ground(4096, 12288);
    const CMetaTri& m = build(24, P, Q, R);
    ASSERT_EQ(m.roads.size(), 1u);
    const auto& piece = m.roads[0];
    EXPECT_EQ(piece.road, 0u);
    EXPECT_EQ(piece.metaTri, &m);
    const CTerraTessellation& w = work();
    const auto& last = m.batches.back();
    // Road pieces come after the last surface sub-batch in both buffers. With one piece, its end
    // is also the end of the buffers.
    EXPECT_EQ(piece.firstVertex, last.firstVertex + last.vertexCount);
    EXPECT_EQ(piece.firstIndex, last.firstIndex + 3 * last.triangleCount);
    EXPECT_EQ(piece.firstVertex + piece.vertexCount, w.vertices.size());
    EXPECT_EQ(piece.firstIndex + 3 * piece.triangleCount, w.indices.size());
    EXPECT_GE(piece.triangleCount, 2u);
    const JTerra::CBaseRecord& road = terrain->getBaseRecords()[0];
    float area = 0;
    for (std::uint32_t t = 0; t < piece.triangleCount; ++t) {
        const CTerraVertex* v[3];
        for (int k = 0; k < 3; ++k) {
            const std::uint16_t index = w.indices[piece.firstIndex + 3 * t + std::uint32_t(k)];
            ASSERT_GE(index, piece.firstVertex);
            ASSERT_LT(index, piece.firstVertex + piece.vertexCount);
            v[k] = &w.vertices[index];
        }
        const float cross = (v[2]->x - v[0]->x) * (v[1]->z - v[0]->z) - (v[2]->z - v[0]->z) * (v[1]->x - v[0]->x);
        // Zero is allowed, as clipping can leave slivers without area; a negative value would be a
        // triangle facing down.
        EXPECT_GE(cross, 0.0f);
        area += cross / 2;
    }
    // Half the cross product is the area seen from above. Since the plate is wholly inside the
    // leaf, the pieces must add up to 1000 * 1000: less would be a hole, more an overlap.
    EXPECT_NEAR(area, 1000.0f * 1000.0f, 1.0f);
    for (std::uint32_t i = piece.firstVertex; i < piece.firstVertex + piece.vertexCount; ++i) {
        const CTerraVertex& v = w.vertices[i];
        EXPECT_EQ(v.colour, 0xFFFFFFFFu);
        // Texture coordinates from the record's texture matrix.
        EXPECT_NEAR(v.u, (v.x + R[0]) / 100, 1e-3f);
        // The matrix is applied to world coordinates, not to those relative to R, so that the
        // texture runs on across leaves. A vertex at x 5000, z 9000 has u 50 and v 181.
        EXPECT_NEAR(v.v, (v.z + R[2]) / 50 + 1, 1e-3f);
        for (const auto& edge : road.edges) {
            // The edge planes are relative to the road's centre in x and z but use the world
            // height, hence the mix of offsets.
            const float s = edge.plane.a * (v.x + R[0] - road.centreX) + edge.plane.b * (v.y + R[1]) +
                            edge.plane.c * (v.z + R[2] - road.centreZ) + edge.plane.d;
            // The planes need not have unit normals, so the tolerance is scaled by the normal's
            // length to mean a distance.
            EXPECT_GE(s, -1e-3f * std::sqrt(edge.plane.a * edge.plane.a + edge.plane.c * edge.plane.c));
        }
    }

    // Level 27 and more: no road pieces. A leaf the road misses: none.
    const Point R2 = ground(4096, 4096), Q2 = ground(12288, 12288), P2 = ground(-4096, 12288);
    // The plate lies inside this leaf too, so it is the level that rules the piece out and not the
    // position.
    EXPECT_TRUE(build(27, P2, Q2, R2).roads.empty());
    const Point R3 = ground(12288, 0), Q3 = ground(16384, 0), P3 = ground(12288, 4096);
    EXPECT_TRUE(build(24, P3, Q3, R3).roads.empty());
    const Point R4 = ground(8192, 8192), Q4 = ground(0, 8192), P4 = ground(8192, 16384);
    // Level 26 is the coarsest that still has road pieces, and the plate lies wholly within this
    // leaf as well.
    EXPECT_EQ(build(26, P4, Q4, R4).roads.size(), 1u);
}

// The road pieces of the last build as clipping the patch's triangles that
// meet the outline's box with clipByPlane, one plane at a time, makes them:
// each polygon a fan over the vertices in the order the fans first use
// them; normals from the heights one step either side of each vertex.
struct ReferencePiece {
    // Index into the base records, the same number that a built piece holds in its road field.
    std::size_t road;
    std::vector<CTerraVertex> vertices;
    std::vector<std::uint16_t> indices; // piece relative
};

std::vector<ReferencePiece> referencePieces(const JTerra& terrain, const Point& P, const Point& Q, const Point& R)
{
    // Reads the lattice left in the workspace, so this must be called right after the build of the
    // same leaf, before another build replaces it.
    const CTerraTessellation& w = work();
    const std::vector<std::uint32_t>& patch = terrain.getPatchTemplate();
    float a[3], b[3];
    for (int i = 0; i < 3; ++i) {
        a[i] = (Q[std::size_t(i)] - R[std::size_t(i)]) * 0.0625f;
        b[i] = (P[std::size_t(i)] - R[std::size_t(i)]) * 0.0625f;
    }
    auto heightNear = [](float x, float z) {
        // nearbyint takes halves to the nearest even sample in the default rounding mode: 11.5
        // gives 12 and 12.5 gives 12 as well. lround would give 13 for the latter and read another
        // height.
        return JTerra::sampleHeight(int(std::nearbyint(x / 256)), int(std::nearbyint(z / 256)));
    };
    auto normal = [&](float x, float z, float out[3]) {
        const float ha = heightNear(x - a[0], z - a[2]) - heightNear(x + a[0], z + a[2]);
        const float hb = heightNear(x - b[0], z - b[2]) - heightNear(x + b[0], z + b[2]);
        // The two lattice steps weighted by the height differences along them. Unlike the version
        // for legs along the axes, both steps can contribute to x and z, as the leaf may be turned
        // by 45 degrees.
        const float n[3] = {a[0] * ha + b[0] * hb, 2.0f * (a[0] * a[0] + a[1] * a[1] + a[2] * a[2]),
                            a[2] * ha + b[2] * hb};
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int i = 0; i < 3; ++i)
            out[i] = n[i] / length;
    };
    std::vector<ReferencePiece> pieces;
    const auto& roads = terrain.getBaseRecords();
    for (std::size_t i = 0; i < roads.size(); ++i) {
        const JTerra::CBaseRecord& road = roads[i];
        float lo[2] = {FLT_MAX, FLT_MAX}, hi[2] = {-FLT_MAX, -FLT_MAX};
        for (const auto& edge : road.edges) {
            // The box is made relative to R, the space in which the lattice points are stored.
            lo[0] = std::min(lo[0], edge.point.x - R[0]);
            hi[0] = std::max(hi[0], edge.point.x - R[0]);
            lo[1] = std::min(lo[1], edge.point.z - R[2]);
            hi[1] = std::max(hi[1], edge.point.z - R[2]);
        }
        CClipMesh in, out;
        // Maps a lattice point to its vertex in the clip mesh, -1 while unused. Triangles have to
        // share vertices here, or the clipper would cut a common edge twice and the vertex counts
        // would differ.
        std::vector<std::int32_t> local(CTerraTessellation::patchVertices, -1);
        for (std::size_t t = 0; t + 2 < patch.size(); t += 3) {
            const auto& u = w.lattice[patch[t]];
            const auto& v = w.lattice[patch[t + 1]];
            const auto& x = w.lattice[patch[t + 2]];
            // Drops triangles wholly to one side of the outline's box; those that just touch it
            // stay in. The choice has to match the builder's, because it decides the order in
            // which vertices are first used.
            if (std::max({u.x, v.x, x.x}) < lo[0] || std::min({u.x, v.x, x.x}) > hi[0] ||
                std::max({u.z, v.z, x.z}) < lo[1] || std::min({u.z, v.z, x.z}) > hi[1])
                continue;
            for (std::size_t k = 0; k < 3; ++k) {
                std::int32_t& n = local[patch[t + k]];
                if (n < 0) {
                    n = std::int32_t(in.vertices.size());
                    const auto& l = w.lattice[patch[t + k]];
                    in.vertices.emplace_back(l.x, l.y, l.z);
                }
                in.indices.push_back(n);
            }
            // A negative index ends a polygon; the clipper reads and writes polygons of any size
            // in this form.
            in.indices.push_back(-1);
        }
        for (const auto& edge : road.edges) {
            if (in.indices.empty())
                break;
            D3DXPLANE plane = edge.plane;
            // Moves the plane into the leaf's space by putting the offset between R and the road's
            // centre into d. With a = 1, R at x 4096 and the centre at x 5500, d changes by -1404,
            // so a vertex can be tested with its relative x.
            plane.d += plane.a * (R[0] - road.centreX) + plane.b * R[1] + plane.c * (R[2] - road.centreZ);
            Brak::clipByPlane(in, plane, out);
            // The result of one plane is the input for the next. After the last swap the finished
            // polygons are in the first mesh, which is the one read below.
            std::swap(in, out);
        }
        ReferencePiece piece{i, {}, {}};
        // A base record names the road it came from by source, which need not be the record's own
        // position in the list.
        const Brak::CMatrix& T = terrain.getRoadsAndBases()[road.source].textureMatrix;
        // Gives each clipped vertex its place in the piece when a fan first uses it. Vertices that
        // no triangle uses get no place and are left out.
        std::vector<std::int32_t> slot(in.vertices.size(), -1);
        auto vertexOf = [&](std::int32_t k) {
            if (slot[std::size_t(k)] < 0) {
                slot[std::size_t(k)] = std::int32_t(piece.vertices.size());
                const CVector3<float>& p = in.vertices[std::size_t(k)];
                const float wx = p.x + R[0], wy = p.y + R[1], wz = p.z + R[2];
                float n[3];
                normal(wx, wz, n);
                piece.vertices.push_back({p.x, p.y, p.z, n[0], n[1], n[2], 0xFFFFFFFFu,
                                          wx * T._11 + wy * T._21 + wz * T._31 + T._41,
                                          wx * T._12 + wy * T._22 + wz * T._32 + T._42, p.x, p.y, p.z});
            }
            return std::uint16_t(slot[std::size_t(k)]);
        };
        for (std::size_t k = 0, start = 0; k < in.indices.size(); ++k) {
            if (in.indices[k] >= 0)
                continue;
            // A fan around the polygon's first vertex: 0, 1, 2, 3 becomes (0, 1, 2) and (0, 2, 3).
            // Polygons with fewer than three vertices give no triangle.
            for (std::size_t j = start + 1; j + 1 < k; ++j) {
                piece.indices.push_back(vertexOf(in.indices[start]));
                piece.indices.push_back(vertexOf(in.indices[j]));
                piece.indices.push_back(vertexOf(in.indices[j + 1]));
            }
            start = k + 1;
        }
        // A road that misses the leaf gives no piece at all, not an empty one.
        if (!piece.indices.empty())
            pieces.push_back(std::move(piece));
    }
    return pieces;
}

// The road clipper's fixture: a current terrain crossed by roads of every
// kind (strips ending outside and inside the leaf, many edges, the whole
// leaf, one cell, edges on lattice lines, clockwise, across and along the
// hypotenuse, far away), and leaves with legs along the axes, at 45
// degrees, and a small one, with the number of pieces each gets.
struct RoadLeaf {
    int level;
    Point P, Q, R;
    // How many roads of the fixture leave a piece in this leaf. It is checked beside the reference
    // clipper, so that both going wrong in the same way would still show.
    std::size_t pieces;
};

class TerraRoadClip : public TerraTessellator {
protected:
    void SetUp() override
    {
        TerraTessellator::SetUp();
        // A remainder of a negative column or row is negative in C++, but the two terms stay above
        // -370 and -96 or reach them at worst, so the base of 4000 keeps every elevation positive
        // for the 16-bit file.
        makeMap([](int c, int r) { return 4000 + 37 * ((c * 7 + r * 3) % 11) + 5 * c * r % 97; },
                [](int c, int r) { return (c + r) % 3; });
        auto outline = [](std::vector<std::pair<float, float>> points) {
            JTerra::CRoadBase road;
            for (const auto& [x, z] : points)
                road.outline.push_back({x, 0, z, 0});
            road.textureMatrix = Brak::CMatrix(0.01f, 0, 0, 0, 0, 0, 0, 0, 0, 0.02f, 0, 0, 0, 1, 0, 1);
            return road;
        };
        auto strip = [&](float x0, float z0, float x1, float z1, float half) {
            const float dx = x1 - x0, dz = z1 - z0, l = std::sqrt(dx * dx + dz * dz);
            // Half the width, at right angles to the strip's direction. For a strip running along
            // x, dz is 0, so sx is 0 and sz is -half, and the outline starts at (x0, z0 + half).
            const float sx = dz / l * half, sz = -dx / l * half;
            return outline({{x0 - sx, z0 - sz}, {x1 - sx, z1 - sz}, {x1 + sx, z1 + sz}, {x0 + sx, z0 + sz}});
        };
        std::vector<std::pair<float, float>> octagon;
        for (int k = 0; k < 8; ++k)
            octagon.emplace_back(6000 + 700 * std::cos(float(k) * 0.785398f),
                                 10000 + 700 * std::sin(float(k) * 0.785398f));
        roads = {
            strip(3000, 8406, 9000, 8446, 6),                          // across the leaf, ends outside
            strip(5000, 9500, 7000, 10500, 15),                        // ends inside
            outline(octagon),                                          // many edges
            outline({{0, 0}, {20000, 0}, {20000, 20000}, {0, 20000}}), // the whole leaf
            outline({{5010, 9010}, {5040, 9010}, {5040, 9040}, {5010, 9040}}), // inside one cell
            // Edges on lattice lines, clockwise.
            outline({{4096 + 768, 8192 + 512}, {4096 + 768, 8192 + 2304}, {4096 + 1792, 8192 + 2304},
                     {4096 + 1792, 8192 + 512}}),
            outline({{7000, 9000}, {9500, 11000}, {6500, 12500}}), // across the hypotenuse
            strip(4000, 12000, 12000, 4000, 40),                   // along the hypotenuse of the first leaf
            strip(60000, 60000, 61000, 61000, 20),                 // far away
        };
        terrain->changeRoadsAndBases() = roads;
        terrain->makeCurrent();
        ASSERT_EQ(terrain->getBaseRecords().size(), roads.size());
        // Made after the terrain is current, since ground reads its heights. The leaves are 4096
        // on a leg, 8192 on the hypotenuse and 1024 on a leg. The first one meets every road but
        // the one far away, which gives 8 pieces of 9.
        leaves = {
            {24, ground(4096, 12288), ground(8192, 8192), ground(4096, 8192), 8},
            {25, ground(4096, 12288), ground(12288, 12288), ground(8192, 8192), 5},
            {20, ground(5120, 10240), ground(6144, 9216), ground(5120, 9216), 4},
        };
    }

    std::vector<JTerra::CRoadBase> roads;
    std::vector<RoadLeaf> leaves;
};

TEST_F(TerraRoadClip, RoadPiecesAreThoseOfClippingThePatchPlaneByPlane)
{
    for (const RoadLeaf& leaf : leaves) {
        SCOPED_TRACE(leaf.level);
        const CMetaTri& m = build(leaf.level, leaf.P, leaf.Q, leaf.R);
        // Has to come straight after the build above, whose lattice it clips.
        const std::vector<ReferencePiece> expected = referencePieces(*terrain, leaf.P, leaf.Q, leaf.R);
        const CTerraTessellation& w = work();
        ASSERT_EQ(m.roads.size(), expected.size());
        EXPECT_EQ(m.roads.size(), leaf.pieces);
        for (std::size_t k = 0; k < expected.size(); ++k) {
            const auto& piece = m.roads[k];
            const ReferencePiece& ref = expected[k];
            SCOPED_TRACE(ref.road);
            EXPECT_EQ(piece.road, ref.road);
            ASSERT_EQ(piece.vertexCount, ref.vertices.size());
            // The counts are asserted before the loops, which index the buffers by the reference's
            // sizes.
            ASSERT_EQ(piece.triangleCount * 3, ref.indices.size());
            for (std::size_t i = 0; i < ref.indices.size(); ++i)
                ASSERT_EQ(w.indices[piece.firstIndex + i] - piece.firstVertex, ref.indices[i]) << i;
            for (std::size_t i = 0; i < ref.vertices.size(); ++i) {
                const CTerraVertex& v = w.vertices[piece.firstVertex + i];
                const CTerraVertex& r = ref.vertices[i];
                // Positions and texture coordinates are compared exactly, not within a tolerance,
                // so the builder must do its arithmetic in an order that rounds as plane-by-plane
                // clipping does.
                EXPECT_EQ(v.x, r.x) << i;
                EXPECT_EQ(v.y, r.y) << i;
                EXPECT_EQ(v.z, r.z) << i;
                EXPECT_EQ(v.u, r.u) << i;
                EXPECT_EQ(v.v, r.v) << i;
                EXPECT_EQ(v.colour, r.colour) << i;
                EXPECT_EQ(v.px, r.px) << i;
                EXPECT_EQ(v.pz, r.pz) << i;
                // Normals: the lattice's where a vertex is one, else between
                // the ends': unit length and near the heights' own.
                EXPECT_NEAR(v.nx * v.nx + v.ny * v.ny + v.nz * v.nz, 1.0f, 1e-5f) << i;
                // The builder interpolates normals at cut points while the reference takes them
                // from the heights, so they agree in direction only roughly: a cosine of 0.95 is
                // about 18 degrees.
                EXPECT_GT(v.nx * r.nx + v.ny * r.ny + v.nz * r.nz, 0.95f) << i;
                for (const auto& l : w.lattice) {
                    // A vertex at a lattice point must have that point's normal bit for bit, so
                    // the road is lit like the ground beneath it there.
                    if (l.x == v.x && l.z == v.z) {
                        EXPECT_EQ(v.nx, l.nx) << i;
                        EXPECT_EQ(v.ny, l.ny) << i;
                        EXPECT_EQ(v.nz, l.nz) << i;
                    }
                }
            }
        }
    }
}

// The exact bits of every build's buffers (lattice batches and road
// pieces: positions, normals of new vertices too, colours, texture
// coordinates, indices), as the clipper made them when this was written.
TEST_F(TerraRoadClip, RoadPieceBuffersKeepTheirExactBits)
{
    std::uint64_t digest = 14695981039346656037ull;
    auto add = [&](const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        // Each byte is mixed in by xor and then a multiplication that wraps in 64 bits, so the
        // digest depends on the order of the bytes as well as on their values.
        for (std::size_t i = 0; i < size; ++i)
            digest = (digest ^ bytes[i]) * 1099511628211ull;
    };
    for (const RoadLeaf& leaf : leaves) {
        SCOPED_TRACE(leaf.level);
        const CMetaTri& m = build(leaf.level, leaf.P, leaf.Q, leaf.R);
        const CTerraTessellation& w = work();
        ASSERT_EQ(m.roads.size(), leaf.pieces);
        for (const auto& piece : m.roads) {
            // The counts are widened to one type before hashing, so the digest does not depend on
            // the field types or padding of the piece.
            const std::uint64_t counts[] = {piece.road, piece.firstVertex, piece.vertexCount, piece.firstIndex,
                                            piece.triangleCount};
            add(counts, sizeof counts);
        }
        // Takes in the raw vertex memory, so a change in rounding, in vertex order or in the
        // layout of CTerraVertex alters the digest. It runs on across all leaves, whose order
        // therefore matters too.
        add(w.vertices.data(), w.vertices.size() * sizeof(CTerraVertex));
        add(w.indices.data(), w.indices.size() * sizeof(std::uint16_t));
    }
    // On a mismatch the digest found is printed in hexadecimal, the form in which the expected one
    // is written.
    EXPECT_EQ(digest, 0xd191bcb2f0e85fd5ull) << std::hex << digest;
}

// ---- the clipper ----

std::vector<std::vector<int>> polygons(const CClipMesh& m)
{
    // Starts with one open polygon; a negative index closes it and opens the next.
    std::vector<std::vector<int>> out(1);
    for (int i : m.indices) {
        if (i < 0)
            out.emplace_back();
        else
            out.back().push_back(i);
    }
    // The terminator of the last polygon has opened an empty one, which is removed. This relies on
    // the list ending in -1, and an empty list gives no polygons.
    out.pop_back();
    return out;
}

TEST(TerraClip, ClipperKeepsThePositiveSideAndCutsEachEdgeOnce)
{
    // Two triangles forming the unit square, sharing the diagonal 1-2.
    CClipMesh in;
    in.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}};
    in.indices = {0, 1, 2, -1, 2, 1, 3, -1};
    struct Case {
        const char* name;
        D3DXPLANE plane;
        std::size_t vertices;
        std::vector<std::size_t> sizes; // polygon sizes (a fan of n gives n - 2 triangles)
    };
    // In the third case x <= 0.5 stays, so vertices 0 and 2 are kept and the edges 0-1, 1-2 and
    // 1-3 or 2-3 decide the rest: three edges cross the plane and add three vertices. The first
    // triangle becomes a polygon of four, the second stays at three. In the last case vertices 1
    // and 2 lie on the plane and stay, so the first triangle shrinks to those two and yields no
    // fan triangle.
    const Case cases[] = {
        {"all kept", D3DXPLANE(0, 0, 1, 5), 4, {3, 3}},
        {"all dropped", D3DXPLANE(0, 0, 1, -5), 0, {}},
        {"through both", D3DXPLANE(-1, 0, 0, 0.5f), 2 + 3, {4, 3}},
        {"corner 0 cut off", D3DXPLANE(1, 0, 1, -0.5f), 3 + 2, {4, 3}},
        {"only corner 0", D3DXPLANE(-1, 0, -1, 0.5f), 1 + 2, {3}},
        {"through vertices 1 and 2", D3DXPLANE(1, 0, 1, -1), 3, {2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CClipMesh out;
        Brak::clipByPlane(in, c.plane, out);
        EXPECT_EQ(out.vertices.size(), c.vertices);
        std::vector<std::size_t> sizes;
        for (const auto& p : polygons(out))
            sizes.push_back(p.size());
        EXPECT_EQ(sizes, c.sizes);
        // New vertices are computed in floats and may fall a rounding error short of the plane,
        // hence the small negative bound.
        for (const CVector3<float>& v : out.vertices)
            EXPECT_GE(c.plane.a * v.x + c.plane.b * v.y + c.plane.c * v.z + c.plane.d, -1e-6f);
    }
    // All kept (on the plane counts as kept): the same vertices and
    // polygons, each starting from the end of its first edge.
    CClipMesh out;
    Brak::clipByPlane(in, D3DXPLANE(0, 1, 0, 0), out);
    EXPECT_EQ(out.vertices, in.vertices);
    // The polygon 0, 1, 2 comes out as 1, 2, 0: the clipper emits the end of each edge as it goes
    // round, beginning with the edge 0-1. The winding is unchanged.
    EXPECT_EQ(out.indices, (std::vector<std::int32_t>{1, 2, 0, -1, 1, 3, 2, -1}));
    // The shared edge is cut once: both polygons use the same new vertex.
    Brak::clipByPlane(in, D3DXPLANE(-1, 0, 0, 0.5f), out);
    // The output mesh was used before, so these polygons also show that a call replaces its
    // contents instead of adding to them.
    const auto p = polygons(out);
    std::set<int> a(p[0].begin(), p[0].end()), b(p[1].begin(), p[1].end()), common;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(common, common.end()));
    EXPECT_EQ(common.size(), 2u); // vertex 2 and the diagonal's crossing
    // The crossing lies at t = s0 / (s0 - s1) along the edge.
    bool found = false;
    // On the diagonal from vertex 1 to vertex 2 the plane gives s0 = -0.5 and s1 = 0.5, so t =
    // -0.5 / -1 = 0.5 and the crossing is at x 0.5, z 0.5.
    for (const CVector3<float>& v : out.vertices)
        found = found || (v.x == 0.5f && v.z == 0.5f);
    EXPECT_TRUE(found);
}

TEST(TerraClip, ClipperRefusesIndicesPastTheVertices)
{
    CClipMesh in;
    in.vertices = {{0, 0, 0}};
    // Index 3 points past the single vertex, while the -1 is a valid terminator. The clipper has
    // to throw here instead of reading beyond the array.
    in.indices = {0, 3, -1};
    CClipMesh out;
    EXPECT_THROW(Brak::clipByPlane(in, D3DXPLANE(0, 1, 0, 0), out), std::invalid_argument);
}

} // namespace
