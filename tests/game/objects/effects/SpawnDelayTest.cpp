// The spawn-delay value: its table, its once-a-frame evaluation and its
// copies.
#include "game/objects/effects/SpawnDelayValue.h"

#include "engine/render/core/Frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Brak;

namespace {

class SpawnDelay : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetFrameState();
        // The first frame move only starts the list of changed values.
        frameMove(10);
    }
    void TearDown() override { resetFrameState(); }
};

std::int32_t delayAtSpeed(float spacing, std::int32_t maxDelay, float speed)
{
    CRefPtr<JNode> node(new JNode());
    node->setVelocity(CVector3<float>(0, speed, 0));
    CRefPtr<JSpawnDelayValue> value(new JSpawnDelayValue(spacing, maxDelay, node.get()));
    return value->getValue();
}

} // namespace

TEST_F(SpawnDelay, TheIntervalFollowsTheSpeedUpToTheLongestDelay)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float spacing;
        float speed;
        std::int32_t delay;
    } cases[] = {
        {1.0f, 0.0f, 300},     // at rest
        {1.0f, 0.00001f, 300}, // still counts as rest
        {1.0f, 2.0f, 300},     // 1 + 500, capped
        {1.0f, 10.0f, 101},
        {1.0f, 1000.0f, 2},
        {1.0f, 400.0f, 3},  // 2.5 to even: 2
        {7.0f, 2000.0f, 5}, // 3.5 to even: 4
        {1.0f, nan, 300},
        {1.0f, inf, 1},
        {1e30f, 1.0f, 300}, // beyond any int
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "spacing " << c.spacing << " speed " << c.speed);
        EXPECT_EQ(delayAtSpeed(c.spacing, 300, c.speed), c.delay);
        EXPECT_EQ(JSpawnDelayValue::delayFor(c.spacing, 300, c.speed), c.delay);
    }
    // The speed is the velocity's length, whatever its direction.
    CRefPtr<JNode> node(new JNode());
    node->setVelocity(CVector3<float>(-6, 0, 8));
    EXPECT_EQ(CRefPtr<JSpawnDelayValue>(new JSpawnDelayValue(1.0f, 300, node.get()))->getValue(), 101);
}

TEST_F(SpawnDelay, ANodeWithoutVelocityOrNoNodeGivesTheLongestDelay)
{
    CRefPtr<JNode> node(new JNode());
    EXPECT_EQ(CRefPtr<JSpawnDelayValue>(new JSpawnDelayValue(1.0f, 300, node.get()))->getValue(), 300);
    EXPECT_EQ(CRefPtr<JSpawnDelayValue>(new JSpawnDelayValue(1.0f, 250, nullptr))->getValue(), 250);
}

TEST_F(SpawnDelay, ItEvaluatesOncePerFrameInWhichItIsRead)
{
    CRefPtr<JNode> node(new JNode());
    node->setVelocity(CVector3<float>(10, 0, 0));
    CRefPtr<JSpawnDelayValue> value(new JSpawnDelayValue(1.0f, 300, node.get()));
    EXPECT_EQ(value->getValue(), 101);
    node->setVelocity(CVector3<float>(1000, 0, 0));
    EXPECT_EQ(value->getValue(), 101) << "the second read in a frame keeps the value";
    frameMove(10);
    EXPECT_EQ(value->getValue(), 2);
    node->setVelocity(CVector3<float>(0, 0, 0));
    frameMove(10);
    frameMove(10);
    EXPECT_EQ(value->getValue(), 300) << "frames without a read still leave it out of date";
    // A value that dies while listed leaves the list.
    value = nullptr;
    frameMove(10);
}

TEST_F(SpawnDelay, ACloneKeepsSpacingLongestDelayAndNode)
{
    CRefPtr<JNode> node(new JNode());
    node->setVelocity(CVector3<float>(0, 0, 10));
    CRefPtr<JSpawnDelayValue> value(new JSpawnDelayValue(2.0f, 150, node.get()));
    // Without a map: the same node.
    CRefPtr<JSceneGraphObject> copy;
    value->clone(copy, nullptr);
    auto* plain = dynamic_cast<JSpawnDelayValue*>(copy.get());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getSpacing(), 2.0f);
    EXPECT_EQ(plain->getMaxDelay(), 150);
    EXPECT_EQ(plain->getNode(), node.get());
    EXPECT_EQ(plain->getValue(), 150) << "1 + 200, capped";
    // With a map that copied the node first: that copy.
    CloneMap map;
    CRefPtr<JSceneGraphObject> nodeCopy;
    node->clone(nodeCopy, &map);
    CRefPtr<JSceneGraphObject> mapped;
    value->clone(mapped, &map);
    auto* follower = dynamic_cast<JSpawnDelayValue*>(mapped.get());
    ASSERT_NE(follower, nullptr);
    EXPECT_EQ(follower->getNode(), nodeCopy.get());
    EXPECT_EQ(follower->getSpacing(), 2.0f);
    EXPECT_EQ(follower->getMaxDelay(), 150);
    // The map answers the same copy again.
    CRefPtr<JSceneGraphObject> again;
    value->clone(again, &map);
    EXPECT_EQ(again, mapped);
}
