// The target marker: its prototype from the demo image, its copies, and
// its placement over aircraft and building parts.
#include "GaugeFixture.h"

#include "game/frontend/hud/Target.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

using namespace gaugetest;
using Target = JIngameUI::JTarget;

// Without a value in the slot the identity is returned, so an unplaced child reads as having no
// offset and scale 1.
CMatrix transformOf(Brak::JNode& node)
{
    const CMatrix* m = node.getTransformSlot().getValuePtr();
    return m ? *m : CMatrix::identity();
}

// Gathers the node and everything below it by address, going down through groups only. Two trees
// that share even one node then show it as a common entry.
void collect(Brak::JNode* node, std::set<const Brak::JNode*>& out)
{
    out.insert(node);
    if (auto* group = dynamic_cast<Brak::JGroup*>(node))
        for (const auto& child : group->getChildren())
            collect(child.get(), out);
}

// Tells whether a coordinate sits on a pixel.
bool whole(float v) { return v == std::floor(v); }

class TargetTest : public GaugeTest {};

TEST_F(TargetTest, PrototypeHoldsFrameLifeAndCrossOfTheImage)
{
    CRefPtr<Target> marker(new Target("target"));
    // The order of the children is frame, life bar, cross, and each named member refers to the
    // child itself, not to a copy.
    ASSERT_EQ(marker->getChildren().size(), 3u);
    EXPECT_EQ(marker->getChildren()[0].get(), marker->frame.get());
    EXPECT_EQ(marker->getChildren()[1].get(), marker->lifeBar.get());
    EXPECT_EQ(marker->getChildren()[2].get(), marker->cross.get());
    EXPECT_EQ(marker->frame->getName(), "target");
    EXPECT_EQ(marker->lifeBar->getName(), "life");
    EXPECT_EQ(marker->cross->getName(), "cross");
    // The frame 32 x 32 from (496, 368); the life bar from (492, 408).
    EXPECT_EQ(marker->frameCentre.x, 512.0f);
    // The frame's centre is origin + size / 2, so 368 + 16 = 384. Nothing is taken off the size
    // here, in contrast to sheetCentre(), which would give 383.5. The life bar keeps its corner
    // instead, as the fixed point for its scaling.
    EXPECT_EQ(marker->frameCentre.y, 384.0f);
    EXPECT_EQ(marker->lifeOrigin.x, 492.0f);
    EXPECT_EQ(marker->lifeOrigin.y, 408.0f);
    EXPECT_EQ(marker->unsetWord, 0u);
    for (const char* name : {"target_main", "grnd", "grnd_our"}) {
        CRefPtr<Target> other(new Target(name));
        EXPECT_EQ(other->frameCentre.x, 512.0f) << name;
        EXPECT_EQ(other->frameCentre.y, 384.0f) << name;
    }
    try {
        // An unknown name throws out of the constructor, and the message carries both the image
        // path and the name asked for.
        CRefPtr<Target> none(new Target("nothing"));
        FAIL();
    } catch (const Brak::JScene::exception& e) {
        EXPECT_STREQ(e.what(), "HUD image \"ui/game/target.psd\": No such object - \"nothing\"");
    }
}

TEST_F(TargetTest, CopiesShareNoNodeWithThePrototypeNorEachOther)
{
    CRefPtr<Target> prototype(new Target("grnd"));
    Brak::CloneMap map;
    CRefPtr<Brak::JSceneGraphObject> a, b;
    prototype->clone(a, &map);
    // Within one map a second clone() returns the first copy again. Independent markers need a
    // fresh map for each, or none at all.
    prototype->clone(b, &map);
    EXPECT_EQ(a.get(), b.get()) << "the map hands out what it holds";
    CRefPtr<Brak::JSceneGraphObject> c, d;
    prototype->clone(c, nullptr);
    Brak::CloneMap other;
    prototype->clone(d, &other);
    auto* first = dynamic_cast<Target*>(c.get());
    auto* second = dynamic_cast<Target*>(d.get());
    ASSERT_TRUE(first && second);
    std::set<const Brak::JNode*> original, one, two;
    collect(prototype.get(), original);
    collect(first, one);
    collect(second, two);
    for (const Brak::JNode* n : one) {
        EXPECT_FALSE(original.count(n));
        EXPECT_FALSE(two.count(n));
    }
    ASSERT_EQ(first->getChildren().size(), 3u);
    // The members of a copy must refer to its own children. If they still pointed into the
    // prototype, placing one marker would move the parts of another.
    EXPECT_EQ(first->getChildren()[0].get(), first->frame.get());
    EXPECT_EQ(first->getChildren()[1].get(), first->lifeBar.get());
    EXPECT_EQ(first->getChildren()[2].get(), first->cross.get());
    EXPECT_EQ(first->frameCentre.x, 512.0f);
    EXPECT_EQ(first->lifeOrigin.y, 408.0f);
    EXPECT_EQ(first->unsetWord, 0u);
}

TEST_F(TargetTest, PlaceAtClampsToTheScreenEdge)
{
    useCamera();
    CRefPtr<Target> marker(new Target("target"));
    struct Case {
        V3 point;
        float x, y;
    };
    // The result is an offset from the screen centre in pixels, 512 for a device x of 1 and 384
    // for y, with y turned over. The second point has device coordinates (0.5, 0.25), hence (256,
    // -96). Points outside the view are held at the edge.
    for (const Case& c : {Case{V3(0, 0, 10), 0, 0}, Case{V3(5, 2.5f, 10), 256, -96},
                          Case{V3(1000, -1000, 1), 512, 384}, Case{V3(-1000, 0, 1), -512, 0}}) {
        const auto m = marker->placeAt(c.point);
        ASSERT_TRUE(m);
        EXPECT_NEAR(m->_41, c.x, 1e-3f);
        EXPECT_NEAR(m->_42, c.y, 1e-3f);
    }
    EXPECT_FALSE(marker->placeAt(V3(1, 1, 0))) << "on the camera plane";
}

TEST_F(TargetTest, OverTargetWithinGunRangeAndInFront)
{
    useCamera();
    CRefPtr<Target> marker(new Target("target"));
    const V3 player(0, 0, 0);
    struct Case {
        V3 at;
        bool shown;
        const char* what;
    };
    // Both ends of the range are shut: distance 0 and the maximum itself hide the marker. The last
    // point is about 999.07 away, just inside 1000.
    for (const Case& c : {Case{V3(0, 0, 0), false, "d = 0"}, Case{V3(0, 0, 1000), false, "d = maxDistance"},
                          Case{V3(0, 0, -100), false, "behind"}, Case{V3(10.3f, 5.2f, 999), true, "inside"}}) {
        EXPECT_EQ(marker->placeOverTarget(c.at, 0.5f, c.at, player, 1000.0f), c.shown) << c.what;
        // The return value and the visibility must agree, including when a marker shown earlier is
        // placed again.
        EXPECT_EQ(marker->isVisible(), c.shown) << c.what;
    }
    // Shown: frame, life bar scaled by life about its origin, cross.
    const V3 at(100.3f, -20.7f, 400), aim(0, 50, 400);
    ASSERT_TRUE(marker->placeOverTarget(at, 0.5f, aim, player, 1000.0f));
    const CMatrix frame = transformOf(*marker->frame), life = transformOf(*marker->lifeBar),
                  cross = transformOf(*marker->cross);
    // The frame lands at 128.384 and 19.872 before snapping, so at (128, 20).
    EXPECT_EQ(frame._41, std::floor(100.3f / 400 * 512 + 0.5f));
    EXPECT_EQ(frame._42, std::floor(20.7f / 400 * 384 + 0.5f));
    // The life bar shrinks in width only; its height stays at 1.
    EXPECT_EQ(life._11, 0.5f);
    EXPECT_EQ(life._22, 1.0f);
    EXPECT_EQ(cross._41, 0.0f);
    // The cross follows the aim point rather than the target: -50 / 400 * 384 = -48.
    EXPECT_EQ(cross._42, -48.0f);
    for (const CMatrix& m : {frame, life, cross}) {
        EXPECT_TRUE(whole(m._41)) << m._41;
        EXPECT_TRUE(whole(m._42)) << m._42;
    }
    EXPECT_TRUE(marker->lifeBar->isVisible());
    EXPECT_TRUE(marker->cross->isVisible());
}

TEST_F(TargetTest, OverAircraftReadsThePlayersGun)
{
    useCamera();
    CRefPtr<Target> marker(new Target("target"));
    CRefPtr<gametest::FakeHudAircraft> plane(new gametest::FakeHudAircraft());
    plane->position = V3(0, 0, 500);
    plane->life = 0.25f;
    plane->maxLife = 0.5f;
    info.gunMaxDistance = 600.0f;
    EXPECT_TRUE(marker->placeOverAircraft(*plane));
    // The bar shows life / maxLife, here 0.25 / 0.5. Using life alone would give 0.25.
    EXPECT_EQ(transformOf(*marker->lifeBar)._11, 0.5f);
    // The gun's range now equals the distance to the plane, and the limit itself is already out of
    // range.
    info.gunMaxDistance = 500.0f;
    EXPECT_FALSE(marker->placeOverAircraft(*plane));
}

TEST_F(TargetTest, OverPartShowsOnlyTheFrameWithin2500)
{
    useCamera();
    CRefPtr<Target> marker(new Target("grnd"));
    CRefPtr<Brak::JGroup> root(new Brak::JGroup());
    CRefPtr<Brak::JNode> part(new Brak::JNode(CMatrix::createTranslation(V3(30.4f, 0, 100))));
    root->addChild(part.get());
    root->attachChild(*part);
    EXPECT_TRUE(marker->placeOverPart(part.get(), V3(0, 0, 0)));
    // 30.4 / 100 * 512 is 155.648, which snaps to 156.
    EXPECT_EQ(transformOf(*marker->frame)._41, std::floor(30.4f / 100 * 512 + 0.5f));
    EXPECT_FALSE(marker->lifeBar->isVisible());
    EXPECT_FALSE(marker->cross->isVisible());
    // Ground parts use a fixed limit instead of the gun's range. The player stands at the same x
    // and exactly 2500 further along z, so the limit is exclusive here too.
    EXPECT_FALSE(marker->placeOverPart(part.get(), V3(30.4f, 0, 2600))) << "at 2500";
    EXPECT_FALSE(marker->isVisible());
    EXPECT_FALSE(marker->placeOverPart(nullptr, V3(0, 0, 0))) << "no node: the origin, at d = 0";
}

} // namespace
