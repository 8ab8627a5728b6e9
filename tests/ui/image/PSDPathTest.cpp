/*
 * Checks hit testing, bounds and cloning of paths made of straight segments. The tests build a
 * path point by point, put a pick segment into the shared query state and see whether the path's
 * query handler returns the path itself. A hit depends on where the segment meets the plane z = 0
 * and on the parity of outline crossings there, so the cases sit on edges, vertices and segment
 * ends. The remaining tests cover translated paths, the bounds and copies.
 */
#include "engine/core/scene/Group.h"
#include "engine/ui/image/PSDPath.h"

#include <gtest/gtest.h>

#include <vector>

using Brak::CRefPtr;
using Brak::CVector3;
using Brak::JPSDPath;

namespace {

// The subpath has to be begun before the points, since a point added without one is dropped. It
// stays open for more work, so a caller can begin further subpaths on the returned path.
CRefPtr<JPSDPath> polygon(const std::vector<JPSDPath::CPoint>& points, bool open = false)
{
    CRefPtr<JPSDPath> path = new JPSDPath();
    path->beginSubpath(open);
    for (const auto& p : points)
        path->addPoint(p.x, p.y);
    return path;
}

bool hits(JPSDPath& path, CVector3<float> start, CVector3<float> end)
{
    // The query state outlives a single query, so it is reset before the new segment goes in.
    Brak::resetQueryState();
    Brak::getQueryState().pickStart = start;
    Brak::getQueryState().pickEnd = end;
    return path.runQueryHandler() == &path;
}

bool hitsAt(JPSDPath& path, float x, float y) { return hits(path, {x, y, -1}, {x, y, 1}); }

TEST(PSDPath, InsideTestOfSegmentsAgainstTheSquare)
{
    CRefPtr<JPSDPath> square = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    struct Case {
        CVector3<float> start, end;
        bool hit;
        const char* what;
    };
    // The plane is met at t = -start.z / (end.z - start.z): z from 1 to 2 gives -1, from -2 to -1
    // gives 2, and from -1 to 0 exactly 1. With equal z there is no such t, and the midpoint
    // decides.
    const Case cases[] = {
        {{5, 5, -1}, {5, 5, 1}, true, "through the middle"},
        {{15, 5, -1}, {15, 5, 1}, false, "beside it"},
        {{5, 5, 1}, {5, 5, 2}, false, "t below 0"},
        {{5, 5, -2}, {5, 5, -1}, false, "t above 1"},
        {{5, 5, -1}, {5, 5, 0}, true, "t exactly 1 is still tested"},
        {{0, 5, 0}, {10, 5, 0}, true, "in the plane: the midpoint"},
        {{4, 4, 1}, {6, 6, 1}, true, "parallel: the midpoint"},
        {{20, 5, 0}, {30, 5, 0}, false, "in the plane, midpoint outside"},
        {{5, 0, -1}, {5, 0, 1}, false, "on the top edge: py = yi does not count"},
        {{5, 10, -1}, {5, 10, 1}, true, "on the bottom edge: above the top edge only"},
        {{0, 5, -1}, {0, 5, 1}, true, "on the left edge"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hits(*square, c.start, c.end), c.hit) << c.what;
}

TEST(PSDPath, VertexOnTheVerticalCountsOnceWhenBelowIt)
{
    // On x = 5 the diamond has vertices only, at y 0 and 10. Equality counts for a vertex but not
    // for an edge: (5, 0) hits here and misses on the square.
    CRefPtr<JPSDPath> diamond = polygon({{0, 5}, {5, 0}, {10, 5}, {5, 10}});
    EXPECT_TRUE(hitsAt(*diamond, 5, 5));
    EXPECT_TRUE(hitsAt(*diamond, 5, 0));    // py = the vertex's y
    EXPECT_FALSE(hitsAt(*diamond, 5, -1));  // above the top vertex
    EXPECT_FALSE(hitsAt(*diamond, 5, 11));  // below both vertices: counted twice
    // The same outline walked the other way round.
    CRefPtr<JPSDPath> reversed = polygon({{5, 10}, {10, 5}, {5, 0}, {0, 5}});
    EXPECT_TRUE(hitsAt(*reversed, 5, 5));
    EXPECT_TRUE(hitsAt(*reversed, 5, 0));
    EXPECT_FALSE(hitsAt(*reversed, 5, -1));
    EXPECT_FALSE(hitsAt(*reversed, 5, 11));
}

TEST(PSDPath, OpenSubpathsNeverHitAndSubpathsCombineByParity)
{
    CRefPtr<JPSDPath> open = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
    EXPECT_FALSE(hitsAt(*open, 5, 5));

    // A closed frame with a closed hole and an open stroke across it.
    CRefPtr<JPSDPath> frame = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    frame->beginSubpath(false);
    for (const auto& p : std::vector<JPSDPath::CPoint>{{3, 3}, {7, 3}, {7, 7}, {3, 7}})
        frame->addPoint(p.x, p.y);
    frame->beginSubpath(true);
    frame->addPoint(-5, 5);
    frame->addPoint(15, 6);
    // Only the outer square surrounds (1, 5), an odd count; at (5, 5) the hole adds a second
    // crossing and makes it even.
    EXPECT_TRUE(hitsAt(*frame, 1, 5));
    EXPECT_FALSE(hitsAt(*frame, 5, 5));
}

TEST(PSDPath, QuerySegmentIsTakenIntoATranslatedPathsSpace)
{
    CRefPtr<Brak::JGroup> root = new Brak::JGroup();
    CRefPtr<JPSDPath> path = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    path->setTransform(Brak::CMatrix::createTranslation(CVector3<float>(100, 0, 0)));
    root->addChild(path.get());
    root->attachChild(*path);
    // World x 105 less the translation of 100 is local x 5, inside the square; world x 5 becomes
    // -95.
    EXPECT_TRUE(hitsAt(*path, 105, 5));
    EXPECT_FALSE(hitsAt(*path, 5, 5));

    // A translated copy answers at its own place.
    CRefPtr<Brak::JSceneGraphObject> copy;
    path->clone(copy, nullptr);
    auto* moved = dynamic_cast<JPSDPath*>(copy.get());
    ASSERT_TRUE(moved);
    // This replaces the copied translation, so (5, 55) maps back to (5, 5) and x is no longer
    // shifted.
    moved->setTransform(Brak::CMatrix::createTranslation(CVector3<float>(0, 50, 0)));
    EXPECT_TRUE(hitsAt(*moved, 5, 55));
    EXPECT_FALSE(hitsAt(*moved, 105, 5));
}

TEST(PSDPath, BoundsStartAsTheUnitBoxAndCloneKeepsEverything)
{
    CRefPtr<JPSDPath> empty = new JPSDPath();
    const Brak::CBoundingBox<float> unit(CVector3<float>(-1, -1, -1), CVector3<float>(1, 1, 1));
    EXPECT_EQ(empty->getBounds(), unit);
    empty->addPoint(50, 50);  // before any subpath: ignored
    EXPECT_EQ(empty->getBounds(), unit);

    CRefPtr<JPSDPath> path = polygon({{2, 3}, {8, 3}, {8, 9}});
    // The first point replaces the unit box instead of extending it; otherwise the minimum would
    // still be -1.
    EXPECT_EQ(path->getBounds(), Brak::CBoundingBox<float>(CVector3<float>(2, 3, 0), CVector3<float>(8, 9, 0)));
    Brak::CBoundingBox<float> box(CVector3<float>(0, 0, -1), CVector3<float>(5, 5, 0));
    // The box passed in is extended, not overwritten: its own minimum (0, 0, -1) survives and the
    // path supplies the maximum (8, 9, 0).
    path->getBoundingBox(box);
    EXPECT_EQ(box, Brak::CBoundingBox<float>(CVector3<float>(0, 0, -1), CVector3<float>(8, 9, 0)));

    CRefPtr<Brak::JSceneGraphObject> copy;
    path->clone(copy, nullptr);
    auto* clone = dynamic_cast<JPSDPath*>(copy.get());
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->getBounds(), path->getBounds());
    ASSERT_EQ(clone->getSubpaths().size(), 1u);
    EXPECT_EQ(clone->getSubpaths()[0].points.size(), 3u);
    // The closing edge from (8, 9) back to (2, 3) is at y = 8 for x = 7, so the point lies between
    // it and the edge at y = 3.
    EXPECT_TRUE(hitsAt(*clone, 7, 5));
}

} // namespace
