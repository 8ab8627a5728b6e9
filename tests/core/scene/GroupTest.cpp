/*
 * Checks how a group keeps its child list and passes updates, drawing, picking, segment, point,
 * box and collision queries on to its children. The fixture fills a group with three recording
 * nodes, and each test changes flags, parents, boxes or shared query state before calling the
 * group. Recorders and light scopes append short strings to one log, so most checks compare the
 * order of calls as well as the result. Reading the log with takeLog also empties it, so each
 * comparison covers just the calls made since the last read.
 */
#include "SceneTestNodes.h"

#include "core/script/ScriptCall.h"

#include <gtest/gtest.h>

#include <stdexcept>

using Brak::CBoundingBox;
using Brak::CRefPtr;
using Brak::CVector3;
using Brak::JGroup;
using Brak::JNode;
using scenetest::JRecorder;
using scenetest::translation;

namespace {

// The children sit at indices 0, 1 and 2. Their initialisers use the group, so it has to be
// declared first. The plain pointers do not keep a recorder alive; a test that removes one and
// looks at it afterwards holds a CRefPtr of its own.
struct GroupTest : scenetest::SceneFixture {
    CRefPtr<JGroup> group{new JGroup()};
    JRecorder* a = add(*group, new JRecorder("a"));
    JRecorder* b = add(*group, new JRecorder("b"));
    JRecorder* c = add(*group, new JRecorder("c"));
    scenetest::CRecordingLightScope scope;
    scenetest::CNullContext context;
    scenetest::CSortingContext sorting;
};

TEST_F(GroupTest, UpdateWalkFollowsChangesMadeDuringIt)
{
    // One change to the list made while the walk is at b, with the log the whole walk must leave.
    struct Case {
        const char* what;
        std::function<void(JGroup&)> action; // run by b's update
        std::vector<std::string> visited;
    };
    // While b updates, the next position is 2. Removing index 0 or 1 moves c down to 1, and c must
    // still be visited. Inserting at 0 moves b to 2 and c to 3; b must not run twice, and the new
    // d lies behind the walk. Inserting at 2 puts d exactly where the walk goes next, so it runs
    // before c.
    const std::vector<Case> cases = {
        {"b removes itself", [](JGroup& g) { g.removeChildAt(1); }, {"update a", "update b", "update c"}},
        {"b removes a", [](JGroup& g) { g.removeChildAt(0); }, {"update a", "update b", "update c"}},
        {"b appends d", [](JGroup& g) { add(g, new JRecorder("d")); },
            {"update a", "update b", "update c", "update d"}},
        {"b inserts before itself", [](JGroup& g) { g.insertChildAt(new JRecorder("d"), 0); },
            {"update a", "update b", "update c"}},
        {"b inserts at the cursor", [](JGroup& g) { g.insertChildAt(new JRecorder("d"), 2); },
            {"update a", "update b", "update d", "update c"}},
    };
    for (const Case& cs : cases) {
        CRefPtr<JGroup> g(new JGroup());
        add(*g, new JRecorder("a"));
        JRecorder* middle = add(*g, new JRecorder("b"));
        add(*g, new JRecorder("c"));
        JGroup* raw = g.get();
        // The plain pointer avoids a reference cycle, since the group owns the child that stores
        // this function.
        middle->onUpdate = [raw, &cs] { cs.action(*raw); };
        // Drops anything logged during setup, so the comparison covers this one walk.
        takeLog();
        g->update();
        EXPECT_EQ(takeLog(), cs.visited) << cs.what;
    }
}

TEST_F(GroupTest, ActiveControlsUpdateAndVisibleControlsDrawing)
{
    // The two flags are set on different children to show that they are independent: a is skipped
    // by the update but still drawn, b is updated but never drawn, and c gets both.
    a->setActive(false);
    b->setVisible(false);
    group->setName("g");
    Brak::setLightScope(&scope);
    group->update();
    group->render(false, context);
    group->render(true, sorting);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"update b", "update c", "enable g", "draw a", "draw c",
                             "disable g", "push g", "effect a", "effect c", "pop g"}));
}

// The context chooses the scope; the own-path flag is passed on as it is.
TEST_F(GroupTest, TheContextChoosesTheLightScope)
{
    // With one visible child, each render leaves three entries. The flag and context pairs are the
    // reverse of the test above: true with the plain context gives "enable" around an effect,
    // false with the sorting one gives "push" around a draw.
    b->setVisible(false);
    c->setVisible(false);
    group->setName("g");
    Brak::setLightScope(&scope);
    group->render(true, context);
    group->render(false, sorting);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"enable g", "effect a", "disable g", "push g", "draw a", "pop g"}));
}

TEST_F(GroupTest, OnlyTheLastAttachingGroupDrivesAChild)
{
    CRefPtr<JGroup> other(new JGroup());
    // This changes b's parent but leaves b listed at index 1 of the first group, which must from
    // then on pass over it.
    add(*other, b);
    group->update();
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"update a", "update c"}));
    // b has to be valid beforehand, or its flag could not show whether the first group's change
    // reached it.
    b->ensureValid();
    group->markChanged();
    EXPECT_FALSE(b->isInvalid()) << "not this group's child any more";
    group->removeChildAt(1);
    EXPECT_EQ(b->getParent(), other.get()) << "not detached by the other group";
    group->render(false, context);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"draw a", "draw c"}));
}

TEST_F(GroupTest, RemoveChildByNodeAnswersItsIndex)
{
    CRefPtr<JRecorder> stranger(new JRecorder("x"));
    EXPECT_EQ(group->removeChild(stranger.get()), -1);
    EXPECT_EQ(group->getChildCount(), 3u);
    // Keeps b alive once the group lets go, so its parent can still be read and the second removal
    // has a real node to look for.
    CRefPtr<JRecorder> hold(b);
    EXPECT_EQ(group->removeChild(b), 1);
    EXPECT_EQ(b->getParent(), nullptr);
    ASSERT_EQ(group->getChildCount(), 2u);
    // c has moved down from index 2 to 1.
    EXPECT_EQ(group->getChild(1), c);
    EXPECT_EQ(group->removeChild(b), -1);
}

TEST_F(GroupTest, RemoveChildrenFromDropsTheTailInOnePass)
{
    // The removals below would otherwise drop references to nodes that are still inspected.
    CRefPtr<JRecorder> holdA(a), holdB(b), holdC(c);
    CRefPtr<JGroup> other(new JGroup());
    add(*other, c); // c's parent is now the other group
    // A start equal to the count is accepted and removes nothing, rather than being refused as a
    // bad index.
    group->removeChildrenFrom(3);
    EXPECT_EQ(group->getChildCount(), 3u) << "nothing past the end";
    // Drops indices 1 and 2 together. Both leave the list, but the parent is cleared just for b,
    // because c now belongs to the other group.
    group->removeChildrenFrom(1);
    ASSERT_EQ(group->getChildCount(), 1u);
    EXPECT_EQ(group->getChild(0), a);
    EXPECT_EQ(b->getParent(), nullptr);
    EXPECT_EQ(c->getParent(), other.get()) << "not detached by a group that is not its parent";
    group->removeChildrenFrom(0);
    EXPECT_EQ(group->getChildCount(), 0u);
    EXPECT_EQ(a->getParent(), nullptr);

    // Run from a child's update, the walk goes on at the next child left.
    CRefPtr<JGroup> g(new JGroup());
    add(*g, new JRecorder("a"));
    JRecorder* middle = add(*g, new JRecorder("b"));
    add(*g, new JRecorder("c"));
    JGroup* raw = g.get();
    // Takes away b, whose update is running, and c, which would be next. One child is left and it
    // has already been visited, so the walk must end here; the second update then sees a alone.
    middle->onUpdate = [raw] { raw->removeChildrenFrom(1); };
    takeLog();
    g->update();
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"update a", "update b"}));
    g->update();
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"update a"}));
}

TEST_F(GroupTest, ACulledGroupOpensNoLightScope)
{
    Brak::setLightScope(&scope);
    group->setName("g");
    // The frustum is the box (0..10)^3 in world space.
    Brak::setViewFrustum(Brak::JBoundingPolytope(CBoundingBox<float>({0, 0, 0}, {10, 10, 10})));
    group->setBoundingBox(CBoundingBox<float>({-1, -1, -1}, {1, 1, 1}));

    // The box now spans 49 to 51 on x, well past the frustum's edge at 10.
    group->setTransform(translation(50, 0, 0));
    group->render(true, sorting);
    EXPECT_TRUE(takeLog().empty()) << "outside: nothing drawn, no scope";

    Brak::advanceRenderFrame(); // the group's local frustum is refreshed once per frame
    // The box now spans 4 to 6 on each axis, fully inside.
    group->setTransform(translation(5, 5, 5));
    group->render(true, sorting);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"push g", "effect a", "effect b", "effect c", "pop g"}));

    CRefPtr<JGroup> empty(new JGroup());
    empty->render(true, sorting);
    EXPECT_TRUE(takeLog().empty());
    EXPECT_TRUE(empty->isInvalid()) << "no children: not even validated";
}

TEST_F(GroupTest, PickingRunsLastToFirst)
{
    // Both a and c would answer, so the result tells the direction of the walk: c is asked first
    // and its hit ends the search.
    a->picked = true;
    c->picked = true;
    EXPECT_EQ(group->querySegment(), c);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"pick c"}));

    c->picked = false;
    EXPECT_EQ(group->querySegment(), a);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"pick c", "pick b", "pick a"}));

    // A mask filters children and the group itself by flag 2.
    Brak::getQueryState().queryMask = 2;
    EXPECT_EQ(group->querySegment(), nullptr);
    group->setFlagBits(2, 2, JNode::FlagAssign, 1);
    // Now the group and b share a bit with the mask. b is asked but does not report a hit; a
    // would, but it lacks the bit and is never asked. The log read below covers both queries, so
    // it also shows that the first one, refused at the group, asked nobody.
    b->setFlagBits(2, 2, JNode::FlagAssign, 1);
    EXPECT_EQ(group->querySegment(), nullptr);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"pick b"}));

    // A box the pick segment misses.
    Brak::getQueryState().queryMask = 0;
    // The pick segment runs along z. At x = y = 5 it passes beside this unit box, and at 0.5 it
    // goes through, so a is reached again.
    group->setBoundingBox(CBoundingBox<float>({0, 0, 0}, {1, 1, 1}));
    Brak::getQueryState().pickStart = {5, 5, -100};
    Brak::getQueryState().pickEnd = {5, 5, 100};
    EXPECT_EQ(group->querySegment(), nullptr);
    Brak::getQueryState().pickStart = {0.5f, 0.5f, -100};
    Brak::getQueryState().pickEnd = {0.5f, 0.5f, 100};
    EXPECT_EQ(group->querySegment(), a);
}

TEST_F(GroupTest, SegmentQueryNeedsFlag2AndStopsAtTheFirstHit)
{
    Brak::CSegmentQuery& query = Brak::getSegmentQuery();
    const Brak::CSegment segment{{0, 0, 0}, {1, 0, 0}};
    b->segmentHit = true;
    c->segmentHit = true;
    // A stale hit is planted so that the clearing can be seen even when the query goes no further.
    query.hitNode = a;

    // Unlike the pick mask, where 0 lets everything through, a segment mask of 0 refuses the
    // group.
    query.mask = 0;
    group->setFlagBits(2, 1, JNode::FlagAssign, 1);
    group->intersectSegment(segment, true);
    EXPECT_EQ(query.hitNode, nullptr) << "cleared; a mask of 0 passes nothing";
    query.mask = 1;
    // The mask now matches, yet a second argument of false still keeps the children from being
    // asked. The empty log covers the call above as well.
    group->intersectSegment(segment, false);
    EXPECT_TRUE(takeLog().empty());

    // c would hit too, but b comes first in list order and ends the walk.
    group->intersectSegment(segment, true);
    EXPECT_EQ(query.hitNode, b);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"segment a", "segment b"}));

    // The segment ends at x = 1, short of the box at 5. The earlier hit on b must be cleared here
    // too.
    group->setBoundingBox(CBoundingBox<float>({5, 5, 5}, {6, 6, 6}));
    group->intersectSegment(segment, true);
    EXPECT_EQ(query.hitNode, nullptr);
    EXPECT_TRUE(takeLog().empty()) << "the segment misses the box";
}

TEST_F(GroupTest, ContainsPointAsksEveryChild)
{
    // The first child already says yes, and b and c are asked all the same, unlike in the pick and
    // segment walks.
    a->inside = true;
    EXPECT_TRUE(group->containsPoint({0, 0, 0}));
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"contains a", "contains b", "contains c"}));
    // The box is in the group's own space: moved by 10, it covers 9 to 11 on x. The origin falls
    // outside it, while 10.5 becomes 0.5 locally and is inside.
    group->setTransform(translation(10, 0, 0));
    group->setBoundingBox(CBoundingBox<float>({-1, -1, -1}, {1, 1, 1}));
    EXPECT_FALSE(group->containsPoint({0, 0, 0}));
    EXPECT_TRUE(group->containsPoint({10.5f, 0, 0}));
}

TEST_F(GroupTest, BoundingBoxMergesTransformedChildBoxes)
{
    CBoundingBox<float> box({0, 0, 0}, {0, 0, 0});
    // Far larger than any child box, so it would show in the result if the group merged it.
    group->setBoundingBox(CBoundingBox<float>({-100, -100, -100}, {100, 100, 100}));
    group->getBoundingBox(box);
    EXPECT_EQ(box, CBoundingBox<float>({0, 0, 0}, {0, 0, 0})) << "children report nothing; own box not merged";

    // The child's box of -1 to 1 becomes 9 to 11 on x through its transform, which gives the
    // maximum of 11. The minimum of -2 on z comes from a, and the 0 on x from a and the box passed
    // in, which is extended rather than replaced.
    auto* moved = add(*group, new JRecorder("m", translation(10, 0, 0)));
    moved->bounds = CBoundingBox<float>({-1, -1, -1}, {1, 1, 1});
    a->bounds = CBoundingBox<float>({0, 0, -2}, {0, 0, 0});
    group->getBoundingBox(box);
    EXPECT_EQ(box, CBoundingBox<float>({0, -1, -2}, {11, 1, 1}));
}

TEST_F(GroupTest, CollidePreTestTreatsAZeroQueryMaskAsPass)
{
    CRefPtr<JRecorder> other(new JRecorder("o"));
    group->setBoundingBox(CBoundingBox<float>({-1, -1, -1}, {1, 1, 1}));
    group->collide(*other);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"volume o 63"}));
    EXPECT_EQ(Brak::getQueryState().polytope, nullptr) << "the saved volume is restored";

    Brak::getQueryState().queryMask = 4;
    group->collide(*other);
    EXPECT_TRUE(takeLog().empty()) << "flag 2 of the other node shares no bit";
    // The mask goes back to 0, so the exclusion alone must stop the call.
    Brak::getQueryState().queryMask = 0;
    Brak::getQueryState().excludedNode = other.get();
    group->collide(*other);
    EXPECT_TRUE(takeLog().empty());
}

TEST_F(GroupTest, BadChildIndicesAreRefused)
{
    // With three children, an insert accepts 0 to 3, where 3 appends, and a removal accepts 0 to
    // 2. A refused call leaves the count alone.
    EXPECT_THROW(group->insertChildAt(new JRecorder("x"), 4), std::out_of_range);
    EXPECT_THROW(group->removeChildAt(3), std::out_of_range);
    EXPECT_EQ(group->getChildCount(), 3u);
    group->insertChildAt(new JRecorder("x"), 3);
    EXPECT_EQ(group->getChild(3)->getParent(), group.get());
}

TEST_F(GroupTest, ReplaceChildSwapsInPlace)
{
    // Keeps the replaced node alive for the checks on its parent and count.
    CRefPtr<JNode> old(b);
    JRecorder* d = new JRecorder("d");
    group->replaceChildAt(1, d);
    ASSERT_EQ(group->getChildCount(), 3u);
    EXPECT_EQ(group->getChild(0), a);
    EXPECT_EQ(group->getChild(1), d);
    EXPECT_EQ(group->getChild(2), c);
    EXPECT_EQ(d->getParent(), group.get());
    EXPECT_EQ(old->getParent(), nullptr) << "the old child is detached";
    // addRef returns the new count: one for the test's pointer and one for this call. The release
    // below gives the second one back.
    EXPECT_EQ(old->addRef(), 2u) << "and released by the group: only the test holds it";
    old->release();

    // Detaching the old child after attaching the new one would leave this node without a parent,
    // as they are the same.
    group->replaceChildAt(1, d);
    EXPECT_EQ(d->getParent(), group.get()) << "the same node again stays attached";

    EXPECT_THROW(group->replaceChildAt(3, new JRecorder("x")), std::out_of_range);
    CRefPtr<JGroup> outer(new JGroup());
    // The group now lies inside outer, so taking outer as a child would close a loop.
    add(*outer, group.get());
    EXPECT_THROW(group->replaceChildAt(0, outer.get()), std::invalid_argument);
    EXPECT_EQ(group->getChild(0), a) << "a refused cycle leaves the child";
    EXPECT_EQ(a->getParent(), group.get());
}

TEST_F(GroupTest, AGroupNeverBecomesItsOwnAncestor)
{
    // top > middle > group; "other" lists group too without attaching it.
    CRefPtr<JGroup> top(new JGroup()), middle(new JGroup()), other(new JGroup()), sibling(new JGroup());
    top->setName("top");
    add(*top, middle.get());
    add(*middle, group.get());
    add(*top, sibling.get());
    // Following parents up from group gives middle and top, never this one. Its refusal below
    // shows that the cycle check does not rest on parent links alone.
    other->addChild(group.get());
    const struct {
        const char* what;
        JGroup* child;
    } refused[] = {{"itself", group.get()}, {"its parent", middle.get()}, {"its grandparent", top.get()},
                   {"a group that lists it unattached", other.get()}};
    for (const auto& c : refused) {
        EXPECT_THROW(group->addChild(c.child), std::invalid_argument) << c.what;
        EXPECT_THROW(group->insertChildAt(c.child, 0), std::invalid_argument) << c.what;
        // Through the script interface the same refusal arrives as an error code instead of an
        // exception.
        EXPECT_EQ(ScriptTest::callNoResult(group->getDispatch(), u"addChild", {_variant_t(c.child->getDispatch())}).hr,
                  DISP_E_BADVARTYPE)
            << c.what;
        EXPECT_EQ(group->getChildCount(), 3u) << c.what;
    }
    try {
        // The message must quote the name of the refused group.
        group->addChild(top.get());
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("\"top\""), std::string::npos) << e.what();
    }
    // A group beside it, and a child it already holds, are taken.
    ASSERT_EQ(ScriptTest::callNoResult(group->getDispatch(), u"addChild", {_variant_t(sibling->getDispatch())}).hr,
              S_OK);
    // Adding a held child again lists it twice: three children, the sibling and this second entry
    // make five.
    group->addChild(group->getChild(0));
    EXPECT_EQ(group->getChildCount(), 5u);
    EXPECT_EQ(sibling->getParent(), group.get());
}

TEST_F(GroupTest, SubtreeCloneCopiesChildrenAndAttachesThem)
{
    CRefPtr<JGroup> copy;
    Brak::cloneObject<JGroup>(group.get(), copy, nullptr);
    ASSERT_EQ(copy->getChildCount(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // Each child is a new node with the copy as its parent, not a shared one, and keeps its
        // place and tag.
        EXPECT_NE(copy->getChild(i), group->getChild(i));
        EXPECT_EQ(copy->getChild(i)->getParent(), copy.get());
        EXPECT_EQ(static_cast<JRecorder*>(copy->getChild(i))->tag, static_cast<JRecorder*>(group->getChild(i))->tag);
    }
}

} // namespace
