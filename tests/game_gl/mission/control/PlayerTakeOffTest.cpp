// The demo mission flown from the home field with the player's own keys:
// the throttle, the stick and the gear key reach the aircraft through the
// player control and the user pilot, never through an autopilot.
#include "game_gl/mission/runtime/MissionHarness.h"

#include "game/mission/clock/GameClock.h"
#include "game/mission/control/Cheats.h"
#include "game/mission/control/GameControl.h"
#include "game/objects/base/TerrainView.h"
#include "game/support/CurrentGame.h"
#include "game/support/InputLayer.h"
#include "platform/dinput/DInput.h"

#include <gtest/gtest.h>

namespace {

using namespace missiontest;

void key(SDL_Scancode code, bool down) { Brak::dinput::feedEvent(testsupport::keyEvent(code, down)); }

struct CTakeOff {
    bool startedOnGround = false;
    float startHeight = 0.0f;
    V3 start{0, 0, 0};
    int liftOffFrame = -1;
    float liftOffSpeed = 0.0f;
    int gearUpFrame = -1;
    bool gearUpShown = false;
    float topHeight = 0.0f;
    LifeState lowestLife = LifeState::Active;
    bool engineCut = false;
    int phase = 0;
};

JAircraft* playerOf(JQVGame& game) { return dynamic_cast<JAircraft*>(game.playerAircraft()); }

float heightOf(JAircraft& a)
{
    return a.position.y - getTerrainView().getHeight(a.position.x, a.position.z);
}

TEST(PlayerTakeOff, ThrottleStickAndGearKeysTakeThePlayerOffTheHomeField)
{
    MissionHarness harness;
    CTakeOff t;
    CDirector d;
    d.act = [&t](int frame, float) {
        JAircraft* a = playerOf(*gametest::currentGame());
        if (!a)
            return;
        const float s = a->velocity.getLength();
        if (frame == 1) {
            t.startedOnGround = a->onGround;
            t.start = a->position;
            t.startHeight = heightOf(*a);
        }
        if (a->lifeState != LifeState::Active)
            t.lowestLife = a->lifeState;
        t.engineCut = t.engineCut || !a->getPilot()->engineRunning;
        if (t.liftOffFrame < 0 && t.phase > 0 && !a->onGround) {
            t.liftOffFrame = frame;
            t.liftOffSpeed = s;
        }
        t.topHeight = std::max(t.topHeight, heightOf(*a));
        // Full throttle; the stick back past 250 km/h until the nose is 15
        // degrees up; the gear up at 30 m.
        if (t.phase == 0 && frame == 50) {
            key(SDL_SCANCODE_W, true);
            t.phase = 1;
        } else if (t.phase == 1 && s * 7.2f > 250.0f) {
            key(SDL_SCANCODE_DOWN, true);
            t.phase = 2;
        } else if (t.phase == 2 && a->getAttitudeAngle() > 0.26f) {
            key(SDL_SCANCODE_DOWN, false);
            t.phase = 3;
        } else if (t.phase == 3 && heightOf(*a) > 30.0f) {
            key(SDL_SCANCODE_G, true);
            key(SDL_SCANCODE_G, false);
            t.gearUpFrame = frame;
            t.phase = 4;
        }
        if (t.gearUpFrame > 0 && frame == t.gearUpFrame + 100)
            t.gearUpShown = !a->getPilot()->gearDown && !a->gearDown;
    };
    const CRun run = harness.run(1, 30 * 50, d);
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(t.startedOnGround) << "the player starts on the home field";
    EXPECT_LT(t.startHeight, 5.0f);
    ASSERT_GT(t.liftOffFrame, 0) << "never left the ground";
    EXPECT_GT(t.liftOffSpeed, 27.777779f) << "lifts off only above take-off speed";
    EXPECT_EQ(t.lowestLife, LifeState::Active) << "the run along the strip costs nothing";
    EXPECT_FALSE(t.engineCut);
    EXPECT_TRUE(t.gearUpShown) << "the gear key raises the gear";
    EXPECT_GT(t.topHeight, 300.0f) << "climbs";
    EXPECT_EQ(run.missionState, MissionState::Running);
}

// Nothing pressed, the clock at 32 times: the player stands on the field
// unharmed, and the mission fails when its failure formula says, at 900 s
// with the depot standing; the same with the frozen-life cheat on.
TEST(PlayerTakeOff, StandingOnTheFieldTheMissionEndsByItsFormulaOnly)
{
    for (const bool frozenLife : {false, true}) {
        SCOPED_TRACE(frozenLife);
        MissionHarness harness;
        V3 start{0, 0, 0};
        float moved = 0.0f;
        LifeState lowestLife = LifeState::Active;
        float endTime = -1.0f;
        CDirector d;
        d.act = [&](int frame, float time) {
            JQVGame* game = gametest::currentGame();
            JAircraft* a = playerOf(*game);
            if (frame == 1) {
                start = a->position;
                getGameClock()->setSpeed(32.0f);
                getCheatEntry(CheatFrozenLife).on = frozenLife ? 1 : 0;
            }
            if (a->lifeState != LifeState::Active)
                lowestLife = a->lifeState;
            moved = std::max(moved, (a->position - start).getLength());
            if (endTime < 0.0f && game->missionState() != MissionState::Running)
                endTime = time;
        };
        const CRun run = harness.run(1, 2000, d);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(lowestLife, LifeState::Active);
        // The 32-times clock's long steps settle it on its wheels by a little.
        EXPECT_LT(moved, 5.0f) << "the aircraft stays where it stood";
        EXPECT_EQ(run.missionState, MissionState::Failed);
        EXPECT_GE(endTime, 900.0f);
        EXPECT_LT(endTime, 901.0f);
    }
}

} // namespace
