// The player's pilot: what it copies from the player control, when the
// autopilot flies instead, the held throttle, the autopilot switch and the
// input scale.
#include "game/objects/pilots/AutoPilot.h"

#include "game/support/FakeAircraft.h"
#include "game/support/FakePlayerControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using Brak::CRefPtr;
using gametest::FakeAircraft;
using gametest::FakePlayerControl;

namespace {

class UserPilotTest : public ::testing::Test {
protected:
    UserPilotTest() : aircraft(new FakeAircraft()), pilot(new JUserPilot(*aircraft))
    {
        control.roll = 0.25f;
        control.yaw = -0.5f;
        control.pitch = 0.75f;
        control.throttleValue = 0.2f;
        control.gear = true;
        control.further = 3.5f;
        control.fire1 = true;
        control.fire2Value = false;
        control.towerFireValue = true;
    }

    bool copiedThePlayer()
    {
        return pilot->rollInput == 0.25f && pilot->yawInput == -0.5f && pilot->pitchInput == 0.75f &&
               pilot->throttle == 0.2f && pilot->gearDown && pilot->furtherInput == 3.5f;
    }
    bool flownByTheAutopilot()
    {
        return pilot->rollInput != 0.25f && pilot->pitchInput != 0.75f && pilot->throttle == 0.7f &&
               !pilot->gearDown && pilot->furtherInput == 0.0f;
    }

    FakePlayerControl control;
    CRefPtr<FakeAircraft> aircraft;
    CRefPtr<JUserPilot> pilot;
};

TEST_F(UserPilotTest, CopiesThePlayerOrLetsTheAutopilotFly)
{
    struct Case {
        const char* what;
        bool aiDriven;
        bool forced;
        bool maneuvering;
        bool allowed;
        bool autopilot;
    };
    const Case cases[] = {
        {"the player flies", false, false, false, true, false},
        {"AI-driven", true, false, false, true, true},
        {"forced", false, true, false, true, true},
        {"maneuvering", false, false, true, true, true},
        {"AI-driven, not allowed", true, false, false, false, false},
        {"maneuvering, not allowed", false, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        aircraft = new FakeAircraft();
        pilot = new JUserPilot(*aircraft);
        EXPECT_FALSE(pilot->aiDriven);
        JAutoPilot::CCommand command;
        command.vector = {1000, 0, 1000};
        pilot->setDestination(command, 15);
        pilot->aiDriven = c.aiDriven;
        pilot->forcedAutopilot = c.forced;
        aircraft->autopilotAllowed = c.allowed;
        if (c.maneuvering)
            pilot->addManeuver(11, 15);
        pilot->gunnerTracking = true;
        pilot->step(0.01f);
        EXPECT_EQ(copiedThePlayer(), !c.autopilot);
        EXPECT_EQ(flownByTheAutopilot(), c.autopilot);
        // The fire requests are the player's either way; tracking is cleared.
        EXPECT_TRUE(pilot->gunTrigger);
        EXPECT_FALSE(pilot->weaponRelease);
        EXPECT_TRUE(pilot->towerFire);
        EXPECT_FALSE(pilot->gunnerTracking);
    }
}

TEST_F(UserPilotTest, ThrottleHeldAtZeroWhileTheEngineIsNotRunning)
{
    pilot->step(0.01f);
    EXPECT_TRUE(control.throttleSets.empty());
    pilot->engineRunning = false;
    pilot->step(0.01f);
    pilot->step(0.01f);
    EXPECT_EQ(control.throttleSets, (std::vector<float>{0.0f, 0.0f}));
    EXPECT_EQ(pilot->throttle, 0.0f); // copied after the cut
}

TEST_F(UserPilotTest, AutopilotSwitchAndInputScale)
{
    pilot->setAcceptedLevel(5);
    control.gear = false;
    pilot->setAutopilot(true, 6);
    EXPECT_FALSE(pilot->gearDown);
    EXPECT_TRUE(control.throttleSets.empty());
    pilot->setAutopilot(true, 5);
    EXPECT_TRUE(pilot->gearDown);
    EXPECT_TRUE(control.gear);
    pilot->setAutopilot(false, 0);
    EXPECT_FALSE(pilot->gearDown);
    EXPECT_FALSE(control.gear);
    EXPECT_EQ(control.throttleSets, (std::vector<float>{0.0f, 0.7f}));

    control.starterValue = 0.0f;
    EXPECT_EQ(pilot->getInputScale(), 0.0f);
    control.starterValue = 0.5f;
    EXPECT_EQ(pilot->getInputScale(), 0.5f);
    // The computer pilot ignores the switch and scales by 1.
    CRefPtr<JAutoPilot> computer(new JAutoPilot(*aircraft));
    computer->setAutopilot(true, 0);
    EXPECT_FALSE(computer->gearDown);
    EXPECT_EQ(computer->getInputScale(), 1.0f);
    EXPECT_EQ(control.throttleSets.size(), 2u);
}

// A cut-scene that starts and ends while the aircraft stands on the ground:
// the undercarriage stays down and the throttle at 0, so the aircraft
// neither drops on its belly nor rolls away by itself.
TEST_F(UserPilotTest, TheSwitchGoingOffOnTheGroundKeepsTheGearAndThrottle)
{
    aircraft->autopilotAllowed = false;
    control.gear = true;
    pilot->setAutopilot(true, 0);
    EXPECT_TRUE(pilot->gearDown);
    pilot->setAutopilot(false, 0);
    EXPECT_TRUE(pilot->gearDown);
    EXPECT_TRUE(control.gear);
    EXPECT_EQ(control.throttleSets, (std::vector<float>{0.0f}));
    // Airborne again, it goes off as before.
    aircraft->autopilotAllowed = true;
    pilot->setAutopilot(false, 0);
    EXPECT_FALSE(pilot->gearDown);
    EXPECT_EQ(control.throttleSets, (std::vector<float>{0.0f, 0.7f}));
}

} // namespace
