/*
 * Runs a controller that finds the alphas under a scene node and drives them as one movement, then
 * checks the frame timer on its own. The fixture builds a tree holding an 800 ms and a 1200 ms
 * alpha; each test puts a controller over its root, asks for a state and moves the global clock by
 * hand, so every length is exact to the millisecond. That clock is shared by all the tests, so the
 * timer test measures from the time it reads first.
 */
#include "engine/core/scene/Group.h"
#include "engine/core/values/AlphaController.h"
#include "engine/core/values/Clock.h"
#include "engine/core/values/Path.h"
#include "engine/core/values/TransformControllers.h"
#include "game/objects/aircraft/AnimationSetController.h"
#include "game/objects/base/FrameTimer.h"

#include <gtest/gtest.h>

using namespace Brak;

namespace {

using V3 = CVector3<float>;
using Q = CQuaternion<float>;

// A node moved by a path interpolator on alpha (position or rotation).
CRefPtr<JGroup> animated(JAlpha* alpha, bool rotation)
{
    CRefPtr<JGroup> node(new JGroup());
    CRefPtr<JPRSTransform> prs(new JPRSTransform());
    // The paths stay empty because the tests read only the alphas, which must be found through the
    // rotation channel as well as the position channel.
    if (rotation)
        prs->connectRotation(new JPathInterpolator<Q>(alpha, new JPath<Q>()));
    else
        prs->connectPosition(new JPathInterpolator<V3>(alpha, new JPath<V3>()));
    node->connectTransform(prs.get());
    return node;
}

class AnimationSet : public ::testing::Test {
protected:
    void SetUp() override
    {
        // a800 first in tree order, then a1200 twice (collected once).
        CRefPtr<JGroup> inner(new JGroup());
        inner->addChild(animated(a800.get(), false).get());
        root->addChild(inner.get());
        root->addChild(animated(a1200.get(), true).get());
        root->addChild(animated(a1200.get(), false).get());
        // A node without an interpolator: the collection has to pass over it and still end with
        // two alphas.
        root->addChild(new JGroup(CMatrix::identity()));
    }
    static void advance(std::uint32_t ms) { getClock().advance(ms); }

    CRefPtr<JAlpha> a800{new JAlpha(0, 800, 0)};
    CRefPtr<JAlpha> a1200{new JAlpha(0, 1200, 0)};
    CRefPtr<JGroup> root{new JGroup()};
};

TEST_F(AnimationSet, CollectsEachAlphaOnceAndStandsAtTheEnd)
{
    CRefPtr<JAnimationSetController> c(new JAnimationSetController(root.get(), 1, true));
    ASSERT_EQ(c->getAlphas().size(), 2u);
    EXPECT_EQ(c->getAlphas()[0], a800);
    EXPECT_EQ(c->getAlphas()[1], a1200);
    EXPECT_EQ(c->getLength(), 1200);
    // Each alpha's Time is the length so far.
    EXPECT_EQ(a800->getTime(), 800);
    // The longest length so far in tree order, 800 and then 1200; with a1200 first, both would
    // read 1200.
    EXPECT_EQ(a1200->getTime(), 1200);
    EXPECT_EQ(a800->getLoopCount(), 1);
    EXPECT_TRUE(a800->getInvert());
    EXPECT_TRUE(c->getState());
    EXPECT_FALSE(c->isMoving());
}

TEST_F(AnimationSet, AChangeRunsTheLongestAnimationsLength)
{
    CRefPtr<JAnimationSetController> c(new JAnimationSetController(root.get(), 1, false));
    c->setState(true, true);
    EXPECT_EQ(a800->getTime(), 0);
    EXPECT_EQ(a1200->getTime(), 0);
    EXPECT_TRUE(a1200->getInvert());
    EXPECT_TRUE(a1200->isRunning());
    advance(1199);
    EXPECT_TRUE(c->isMoving());
    // The end is exclusive: at 1199 ms it still moves, at exactly 1200 it has stopped.
    advance(1);
    EXPECT_FALSE(c->isMoving());
}

TEST_F(AnimationSet, AReversalTakesAsLongAsTheMovementHadRun)
{
    CRefPtr<JAnimationSetController> c(new JAnimationSetController(root.get(), 1, false));
    c->setState(true, true);
    advance(300);
    // The same direction changes nothing.
    c->run(true, true);
    // A restart would leave 0 here too; the 900 below is what shows that the 300 ms already run
    // were kept.
    EXPECT_EQ(a1200->getTime(), 0);
    c->setState(false, true);
    // 1200 - 300 = 900 for both, even for the alpha that is only 800 long, which leaves 300 ms to
    // run.
    EXPECT_EQ(a800->getTime(), 900);
    EXPECT_EQ(a1200->getTime(), 900);
    EXPECT_FALSE(a800->getInvert());
    advance(299);
    EXPECT_TRUE(c->isMoving());
    advance(1);
    EXPECT_FALSE(c->isMoving());
}

TEST_F(AnimationSet, AChangeWithoutAnimateJumpsToTheEndPose)
{
    CRefPtr<JAnimationSetController> c(new JAnimationSetController(root.get(), 1, false));
    c->setState(true, false);
    // Both take the set's length here, unlike after construction, where a800 stood at its own 800.
    EXPECT_EQ(a800->getTime(), 1200);
    EXPECT_EQ(a1200->getTime(), 1200);
    EXPECT_TRUE(a800->getInvert());
    EXPECT_FALSE(c->isMoving());
    // And in the middle of a movement.
    c->setState(false, true);
    advance(100);
    c->setState(true, false);
    EXPECT_EQ(a800->getTime(), 1200);
    EXPECT_FALSE(c->isMoving());
}

TEST(FrameTimer, IsStrictAtTheEndAndSafeAcrossTheWrap)
{
    const std::uint32_t start = getClock().getTime();
    EXPECT_TRUE(isTimerRunning(start, 50));
    getClock().advance(49);
    EXPECT_TRUE(isTimerRunning(start, 50));
    getClock().advance(1);
    EXPECT_FALSE(isTimerRunning(start, 50));
    // Up to 5 ms before the wrap, then 10 ms on.
    getClock().advance(0u - getClock().getTime() - 5u);
    // Here late is 2^32 - 5. Nine ms on, the clock reads 4, and the unsigned difference 4 - late
    // is still 9, below 10.
    const std::uint32_t late = getClock().getTime();
    getClock().advance(9);
    EXPECT_TRUE(isTimerRunning(late, 10));
    getClock().advance(1);
    EXPECT_FALSE(isTimerRunning(late, 10));
    EXPECT_TRUE(isTimerRunning(late, 11));
}

} // namespace
