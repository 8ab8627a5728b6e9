// Each pilot entry of the demo mission builds its pilot and its aircraft.
#include "ScenarioFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using scenariotest::ScenarioFixture;

TEST_F(ScenarioFixture, EachDemoPilotEntryBuildsItsPilotAndAircraft)
{
    readDemoPilots();
    struct Expected {
        const char* name;
        const char* country;
        const char* type;
        int tasks;
        const char* target;  // of the first task or the guard task
        int taskType;
        bool guard;
    };
    const Expected expected[] = {
        {"user", "britain", "demo_fighter", 0, "", 0, false},
        {"b1", "britain", "demo_bomber", 1, "depot", IUnitTask::Destroy, false},
        {"w1", "britain", "demo_fighter", 0, "b1", IUnitTask::Guard, true},
        {"e1", "germany", "demo_enemy", 1, "user", IUnitTask::Destroy, false},
        {"e2", "germany", "demo_enemy", 1, "user", IUnitTask::Destroy, false},
    };
    ASSERT_EQ(pilots.size(), std::size(expected));
    for (std::size_t i = 0; i < pilots.size(); ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.name);
        JPilot& p = *pilots[i].pilot;
        EXPECT_EQ(p.name, e.name);
        EXPECT_EQ(pilots[i].country, e.country);
        EXPECT_EQ(p.getAircraftName(), e.type);
        ASSERT_EQ(int(p.tasks.size()), e.tasks);
        EXPECT_EQ(p.guardTask != nullptr, e.guard);
        const IUnitTask* task = e.guard ? p.guardTask.get() : e.tasks ? p.tasks[0].get() : nullptr;
        if (task) {
            EXPECT_EQ(task->type, e.taskType);
            EXPECT_EQ(task->targetName, e.target);
        }
        // The player stands at the start of the home field's runway; the
        // others start in the air at 2800.
        if (std::string(e.name) == "user") {
            EXPECT_TRUE(p.hasAirdrome);
            EXPECT_EQ(p.airdrome, "field");
            EXPECT_EQ(p.airdromeNode, "runway_start");
        } else {
            EXPECT_FALSE(p.hasAirdrome);
            EXPECT_EQ(p.startOffset[1], 2800.0f);
        }
        JAircraft& a = aircraftOf(p, pilots[i].country);
        EXPECT_EQ(a.typeName, e.type);
        EXPECT_EQ(p.aircraft, &a);
        EXPECT_NE(a.getPilot(), nullptr);
        // A destroy task needs a gun.
        if (e.taskType == IUnitTask::Destroy) {
            EXPECT_FALSE(a.guns.empty());
        }
        EXPECT_TRUE(a.tryBorn());
        EXPECT_TRUE(p.active);
    }
}

} // namespace
