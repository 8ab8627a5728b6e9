// The training manager: which control events count, and how a true answer
// consumes them.
#include "game/mission/control/TrainingManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Feeds control events to a manager and asks it by key name whether an action was used; the
// recorded set carries over between calls, so the order of events and queries decides each answer.
TEST(TrainingManagerTest, KeepsOnlyActionsMovedAboveZero)
{
    Brak::CRefPtr<JTrainingManager> manager(new JTrainingManager());
    JGameControl::IEventListener& listener = *manager;
    listener.onControlEvent(9, 1.0f);
    listener.onControlEvent(45, 0.0f);
    listener.onControlEvent(6, -1.0f);
    // Ordered comparisons with NaN are false, so a filter that rejected values <= 0 would let this
    // one in.
    listener.onControlEvent(7, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(manager->getUsedActions(), (std::set<int>{9}));
    EXPECT_TRUE(manager->wasActionUsed(false, "fire"));
    EXPECT_FALSE(manager->wasActionUsed(false, "throt"));
    EXPECT_FALSE(manager->wasActionUsed(false, "throt_inc"));
    EXPECT_FALSE(manager->wasActionUsed(false, "throt_dec"));
}

TEST(TrainingManagerTest, ATrueAnswerWithResetForgetsEveryAction)
{
    JTrainingManager manager;
    manager.onControlEvent(9, 1.0f);
    manager.onControlEvent(45, 0.6f);
    // Without reset the set stays.
    EXPECT_TRUE(manager.wasActionUsed(false, "fire"));
    EXPECT_TRUE(manager.wasActionUsed(false, "throt"));
    EXPECT_TRUE(manager.wasActionUsed(true, "fire"));
    // Action 45 was recorded too, but the true answer for "fire" emptied the whole set, not just
    // entry 9.
    EXPECT_FALSE(manager.wasActionUsed(true, "throt"));
    EXPECT_TRUE(manager.getUsedActions().empty());
    // A false answer with reset keeps the set.
    manager.onControlEvent(45, 1.0f);
    EXPECT_FALSE(manager.wasActionUsed(true, "fire"));
    EXPECT_TRUE(manager.wasActionUsed(false, "throt"));
}

TEST(TrainingManagerTest, AnUnknownNameStandsForTheDefaultAction)
{
    JTrainingManager manager;
    EXPECT_FALSE(manager.wasActionUsed(true, "no_such_key"));
    manager.onControlEvent(8, 1.0f);
    EXPECT_TRUE(manager.wasActionUsed(false, "no_such_key"));
    EXPECT_TRUE(manager.wasActionUsed(false, "gears"));
    // Case matters in names: only 8 is recorded, so "Fire" gets the default action's answer, not
    // that of "fire" (9).
    EXPECT_TRUE(manager.wasActionUsed(true, "Fire"));
    EXPECT_TRUE(manager.getUsedActions().empty());
}
