// Roads: the file grammar, the points and their positions, the marks near
// explosions, and the demo's named road.
#include "game/mission/formula/BlockText.h"
#include "game/mission/world/Road.h"
#include "game/support/FakeRoadTerrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

using blocktest::readError;
using gametest::FakeRoadTerrain;

namespace {

// Roads read into a map of their own, anchored on the bridge's points.
class RoadTest : public testing::Test {
protected:
    // Anchor places are kept by group and object name. The two heights, 40 and 0, let the tests
    // see that an anchor's own height is used, even when it is 0.
    RoadTest()
    {
        groups["bridge"]["span01"] = {-3072.0f, 40.0f, 1024.0f};
        groups["bridge"]["__self"] = {-3000.0f, 0.0f, 1000.0f};
    }

    // Adds to the roads already in the map, so tests that load several texts either clear it first
    // or depend on the earlier roads. The file name given here is the one that error messages must
    // quote.
    void load(const std::string& text)
    {
        CStructuredDataText reader(new formulatest::JNamedText(text, "scenario/Roads/roadsdesc_test.txt"));
        loadRoads(reader, roads, groups, terrain);
    }
    std::string loadError(const std::string& text)
    {
        return readError([&] { load(text); });
    }

    // Lists the names in the map's order, which is sorted: a file with b before a still gives a,
    // b.
    std::vector<std::string> roadNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : roads.getAll())
            names.push_back(entry.first);
        return names;
    }

    FakeRoadTerrain terrain;
    CRoadMap roads;
    CSettlementGroups groups;
};

// A road through the given points, none anchored.
Brak::CRefPtr<JRoad> roadThrough(const std::vector<Brak::CVector3<float>>& points)
{
    // With no point anchored, corners may be rounded and points added. The tests therefore pass
    // straight lines or equal points when they count on exact positions.
    Brak::CRefPtr<JRoad> road(new JRoad());
    road->setPoints(points, std::vector<bool>(points.size(), false));
    return road;
}

} // namespace

TEST_F(RoadTest, NamedBlocksMakeRoads)
{
    struct Case {
        const char* text;
        std::vector<std::string> names;
    };
    // A block makes a road only if a name stands before its brace. The word after setTexture is
    // the texture, so "setTexture t {" is still unnamed and is skipped whole, nested sections
    // included, while "setTexture t rail {" makes the road rail.
    const Case cases[] = {
        {"setTexture t { width 4 1 1 2 2 }", {}},
        {"{ width 4 1 1 2 2 }", {}},
        {"{ width 4 { nested { deeper } } 1 1 }", {}},
        {"setTexture t rail { width 4 1 1 2 2 }", {"rail"}},
        {"rail { width 4 width_2 6 1 1 2 2 }", {"rail"}},
        {"{ width 4 1 1 } b { width 4 1 1 } setTexture t { width 4 } a { width 4 1 1 }", {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Without this the names from earlier cases would still be listed.
        roads.clear();
        load(c.text);
        EXPECT_EQ(roadNames(), c.names);
    }
}

TEST_F(RoadTest, RefusesBrokenFiles)
{
    struct Case {
        const char* text;
        const char* error;
    };
    // width must come first, and coordinates come in pairs. 1e39 is beyond the largest float,
    // about 3.4e38, and fails as it is read: it fills columns 20 to 23, hence column 24.
    // -2147483649 is one below the smallest 32-bit integer. The quadrant case is reported at
    // column 50, after the closing brace, so the number itself is read and the position refused
    // later.
    const Case cases[] = {
        {"rail { 1 1 2 2 }", "Expected \"width\", got \"1\""},
        {"rail { width_2 4 width 4 1 1 }", "Expected \"width\", got \"width_2\""},
        {"rail { width 4 anchor depot tank01 }", "No such anchor - \"depot\"/\"tank01\""},
        {"rail { width 4 anchor bridge pier }", "No such anchor - \"bridge\"/\"pier\""},
        {"rail { width 4 anchor bridge { span01 } }", "Opening section while data is expected"},
        {"rail", "Section is expected"},
        {"rail width 4", "Section is expected"},
        {"rail { width 4 1 }", "Float expected"},
        {"rail { width 4 1 1 { 2 2 } }", "Opening section while data is expected"},
        {"rail { width four }", "Float expected"},
        {"rail { width 4 setQuadrant 1 }", "Float expected"},
        // Points off any map, in tiles or in fractions of one.
        {"rail { width 4 setQuadrant 4294967296 0 0.5 0.5 }", "line 1, column 50 - Position out of range"},
        {"rail { width 4 setQuadrant 0 -2147483649 0.5 0.5 }", "Position out of range"},
        {"rail { width 4 0.5 1e39 }", "line 1, column 24 - Float out of range"},
        {"rail { width 4 -2147483649 0.5 }", "Position out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string error = loadError(c.text);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_NE(error.find("roadsdesc_test.txt"), std::string::npos) << error;
    }
}

TEST_F(RoadTest, ALaterRoadOfANameReplacesTheEarlier)
{
    load("rail { width 4 1 1 2 2 }");
    // Holding the first road keeps it alive after it is replaced, so its address cannot be reused
    // and the pointer comparison below stays meaningful.
    Brak::CRefPtr<JRoad> first(roads.get("rail"));
    ASSERT_NE(first, nullptr);
    // One reference is the map's and one is this test's. After the second load the map has let go
    // and the count falls to 1.
    EXPECT_EQ(first->getRefCount(), 2u);
    load("rail { width 4 3 3 4 4 5 5 }");
    EXPECT_NE(roads.get("rail"), first.get());
    EXPECT_EQ(first->getRefCount(), 1u);
    EXPECT_EQ(roads.findRoad("rail"), static_cast<CRoad*>(roads.get("rail")));
    // Road names are matched with regard to letter case.
    EXPECT_EQ(roads.findRoad("Rail"), nullptr);
}

TEST_F(RoadTest, PointsComeFromTheTerrainOrTheSettlementGroups)
{
    // A tile is 256 units wide. Here x = (column - 512.25) * 256 and z = (512.5 - row) * 256, so
    // 490.25 and 506.5 give -22 * 256 = -5632 and 6 * 256 = 1536. Rows count against z.
    load("rail { width 6 490.25 506.5 anchor bridge span01 setQuadrant 1 0 -9.75 510.5 }"
         "next { width 6 -8.75 510.5 -8.75 500.5 anchor bridge __self }");
    JRoad* rail = roads.get("rail");
    ASSERT_NE(rail, nullptr);
    // The corner at the anchor stays as it is.
    ASSERT_EQ(rail->points.size(), 3u);
    const CRoadPoint& p0 = rail->points[0];
    EXPECT_FLOAT_EQ(p0.x, -5632.0f);
    EXPECT_FLOAT_EQ(p0.z, 1536.0f);
    // A plain point takes its height from the terrain at its own x and z, and keepHeight stays
    // false; an anchored one brings its height along and sets the flag.
    EXPECT_FLOAT_EQ(p0.y, terrain.getHeight(-5632.0f, 1536.0f));
    EXPECT_FALSE(p0.keepHeight);
    const CRoadPoint& p1 = rail->points[1];
    EXPECT_FLOAT_EQ(p1.x, -3072.0f);
    EXPECT_FLOAT_EQ(p1.y, 40.0f);
    EXPECT_FLOAT_EQ(p1.z, 1024.0f);
    EXPECT_TRUE(p1.keepHeight);
    // Tile (1, 0): 512 columns on.
    const CRoadPoint& p2 = rail->points[2];
    EXPECT_FLOAT_EQ(p2.x, -2560.0f);
    EXPECT_FLOAT_EQ(p2.z, 512.0f);
    EXPECT_FLOAT_EQ(p2.y, terrain.getHeight(-2560.0f, 512.0f));
    EXPECT_FALSE(p2.keepHeight);

    // The quadrant carries on into the next road of the file; the anchor
    // "__self" keeps its height 0.
    JRoad* next = roads.get("next");
    ASSERT_NE(next, nullptr);
    // Still in quadrant (1, 0), so the column is -8.75 + 512 = 503.25, and (503.25 - 512.25) * 256
    // = -2304. Were the quadrant reset for each road, x would lie 512 tiles further back.
    EXPECT_FLOAT_EQ(next->points.front().x, -2304.0f);
    EXPECT_FLOAT_EQ(next->points.front().z, 512.0f);
    EXPECT_FLOAT_EQ(next->points.back().y, 0.0f);
    EXPECT_TRUE(next->points.back().keepHeight);
}

TEST_F(RoadTest, CornersAreRoundedUnlessAnchored)
{
    // A right angle at the second point, 10 tiles on each side.
    load("bend { width 6 490.25 506.5 500.25 506.5 500.25 496.5 }");
    JRoad* bend = roads.get("bend");
    ASSERT_NE(bend, nullptr);
    EXPECT_GT(bend->points.size(), 3u);
    for (const CRoadPoint& p : bend->points)
        EXPECT_FALSE(p.keepHeight);
    // No point stays at the corner itself.
    for (const CRoadPoint& p : bend->points)
        EXPECT_FALSE(p.x == -3072.0f && p.z == 1536.0f);

    // An anchor at the very corner that was rounded above, with a height of 7 to tell it from the
    // terrain. The same bend now keeps its three points.
    groups["bridge"]["corner"] = {-3072.0f, 7.0f, 1536.0f};
    load("held { width 6 490.25 506.5 anchor bridge corner 500.25 496.5 }");
    JRoad* held = roads.get("held");
    ASSERT_EQ(held->points.size(), 3u);
    EXPECT_FLOAT_EQ(held->points[1].x, -3072.0f);
    EXPECT_FLOAT_EQ(held->points[1].y, 7.0f);
    EXPECT_FLOAT_EQ(held->points[1].z, 1536.0f);
    EXPECT_TRUE(held->points[1].keepHeight);
    EXPECT_FALSE(held->points[0].keepHeight);
    EXPECT_FALSE(held->points[2].keepHeight);
}

TEST_F(RoadTest, PositionsRunFromZeroToExactlyOne)
{
    struct Case {
        const char* name;
        std::vector<Brak::CVector3<float>> points;
        float length;
    };
    // Length is measured in space, height included: "sloped" has two steps of (3, 4), 5 long each,
    // so 10 in all. The last two cases have length 0, where dividing by the length would give NaN;
    // their positions must be 0.
    const Case cases[] = {
        {"three", {{0, 0, 0}, {30, 0, 0}, {100, 0, 0}}, 100.0f},
        {"sloped", {{0, 0, 0}, {3, 4, 0}, {6, 8, 0}}, 10.0f},
        {"single", {{5, 5, 5}}, 0.0f},
        {"all equal", {{5, 5, 5}, {5, 5, 5}, {5, 5, 5}}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Brak::CRefPtr<JRoad> road = roadThrough(c.points);
        EXPECT_NEAR(road->length, c.length, 1e-4f);
        ASSERT_FALSE(road->points.empty());
        EXPECT_EQ(road->points.front().s, 0.0f);
        for (const CRoadPoint& p : road->points)
            EXPECT_FALSE(std::isnan(p.s));
        // The end is compared exactly, not within a tolerance, so a sum of rounded segment lengths
        // that falls just short of 1 would fail.
        if (c.length > 0.0f)
            EXPECT_EQ(road->points.back().s, 1.0f);
        else
            EXPECT_EQ(road->points.back().s, 0.0f);
    }
    Brak::CRefPtr<JRoad> three = roadThrough(cases[0].points);
    // The middle point lies 30 along a road of 100.
    EXPECT_FLOAT_EQ(three->points[1].s, 0.3f);
}

TEST_F(RoadTest, MarksNearAPoint)
{
    // Along x from 0 to 100 in two segments, s = x / 100.
    struct Case {
        const char* name;
        Brak::CVector3<float> point;
        float radius;
        std::vector<float> marks;
    };
    const Case cases[] = {
        // Beside the middle of the first segment: q -+ r over its length.
        {"beside", {25, 0, 3}, 5, {0.2f, 0.3f}},
        {"beside below", {25, 0, -3}, 5, {0.2f, 0.3f}},
        // Farther than r from the line: none, even within r of an end.
        {"far from the line", {48, 0, 6}, 5, {}},
        {"at r from the line", {25, 0, 5}, 5, {}},
        // Past an end: exactly r from the vertex adds nothing, within r
        // adds the vertex's position.
        {"past the end at r", {105, 0, 0}, 5, {}},
        {"past the end within r", {104, 0, 0}, 5, {1.0f}},
        {"before the start within r", {-3, 0, 0}, 5, {0.0f}},
        // Near the start: the first mark lies below 0.
        {"near the start", {2, 0, 1}, 5, {-0.03f, 0.07f}},
        // At the middle vertex: the second segment's start is q = 0.
        {"at the middle vertex", {50, 0, 1}, 5, {0.5f, 0.45f, 0.55f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Marks pile up on a road, so each case needs a new one.
        Brak::CRefPtr<JRoad> road = roadThrough({{0, 0, 0}, {50, 0, 0}, {100, 0, 0}});
        road->addMarksNear(c.point, c.radius);
        ASSERT_EQ(road->blocked.size(), c.marks.size());
        // Compared by index, so the order in which the segments add their marks is part of what is
        // checked.
        for (std::size_t i = 0; i < c.marks.size(); ++i)
            EXPECT_NEAR(road->blocked[i], c.marks[i], 1e-6f);
    }
}

TEST_F(RoadTest, BlockingMarksEveryRoad)
{
    // The quadrant set in b holds for a and c as well. a and b both start at (-5632, 1536), while
    // c starts 10 tiles, or 2560 units, away, far outside the radius of 5.
    load("b { width 4 setQuadrant 0 0 490.25 506.5 491.25 506.5 }"
         "a { width 4 490.25 506.5 490.25 505.5 }"
         "c { width 4 500.25 506.5 501.25 506.5 }");
    // Near the common start of a and b, far from c.
    const Brak::CVector3<float> at(-5632.0f, terrain.getHeight(-5632.0f, 1536.0f), 1536.0f);
    roads.blockRoadsAround(at, 5.0f);
    EXPECT_EQ(roads.get("a")->blocked.size(), 2u);
    EXPECT_EQ(roads.get("b")->blocked.size(), 2u);
    EXPECT_TRUE(roads.get("c")->blocked.empty());
    roads.blockRoadsAround(at, 5.0f);
    // A second explosion at the same place adds its two marks again; equal marks are not merged.
    EXPECT_EQ(roads.get("a")->blocked.size(), 4u);
}

TEST_F(RoadTest, LoadsTheDemoRoad)
{
    // The demo's region objects place the bridge's span and the depot's
    // tank; the game instance enters them from the buildings' places.
    groups.clear();
    groups["bridge"]["span01"] = {-3072.0f, 12.0f, 1024.0f};
    groups["depot"]["tank01"] = {3072.0f, 6.0f, -1024.0f};
    // Opened as binary so that the text reaches the reader with its line ends unchanged.
    std::ifstream file(std::string(BRAK_DEMO_DATA_DIR) + "/scenario/Roads/roadsdesc_map1.txt", std::ios::binary);
    ASSERT_TRUE(file);
    std::stringstream text;
    text << file.rdbuf();
    load(text.str());
    EXPECT_EQ(roadNames(), std::vector<std::string>{"rail"});
    JRoad* rail = roads.get("rail");
    ASSERT_GE(rail->points.size(), 5u);
    EXPECT_EQ(rail->points.front().s, 0.0f);
    EXPECT_EQ(rail->points.back().s, 1.0f);
    EXPECT_FLOAT_EQ(rail->points.front().x, -5632.0f);
    EXPECT_FLOAT_EQ(rail->points.front().z, 1536.0f);
    int anchors = 0;
    // keepHeight counts as 1 when set, so the sum is the number of anchored points: the span and
    // the tank. Points added by rounding must not carry the flag, or the sum would pass 2.
    for (const CRoadPoint& p : rail->points)
        anchors += p.keepHeight;
    EXPECT_EQ(anchors, 2);
    EXPECT_TRUE(rail->points.back().keepHeight);
    // The road ends at the tank's anchor, so these are the x and z entered for it above.
    EXPECT_FLOAT_EQ(rail->points.back().x, 3072.0f);
    EXPECT_FLOAT_EQ(rail->points.back().z, -1024.0f);
    // Positions must rise strictly: two points at the same place would share a position and make a
    // segment of length 0.
    for (std::size_t i = 1; i < rail->points.size(); ++i)
        EXPECT_GT(rail->points[i].s, rail->points[i - 1].s);
}
