// Weapons and wrecks in the demo mission run by the game itself: the
// player's bomb over the depot and the gunboat sunk by the player.
#include "MissionHarness.h"

#include "engine/render/particles/GeometryParticleSystem.h"
#include "engine/render/particles/ParticleGeometry.h"
#include "engine/world/terra/Terra.h"
#include "game/mission/control/Cheats.h"
#include "game/mission/world/WorldLoader.h"
#include "game/objects/weapons/Gun.h"
#include "game/support/CurrentGame.h"
#include "game/support/InputLayer.h"
#include "platform/dinput/DInput.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace missiontest;

constexpr int kFramesPerSecond = 50;

void key(SDL_Scancode code, bool down) { Brak::dinput::feedEvent(testsupport::keyEvent(code, down)); }

struct CBombRun {
    bool released = false;
    float releaseHeight = 0.0f;  // above the ground under the depot
    float lowest = 1e9f;         // the bomb's lowest height above that ground
    int falling = 0;             // frames in which the bomb came lower
    int gone = -1;               // frame at which the bomb left the game
    float depotLifeBefore = 0.0f, depotLifeAfter = 0.0f;
    std::size_t cratersBefore = 0, cratersAfter = 0;
    float earnedBefore = 0.0f, earnedAfter = 0.0f;
    int bombsFired = 0, bombsHit = 0;
};

// The player's aircraft held 250 units over the ground beside the depot's
// tank (cheats 1 and 3), E held from 3 s to 3.2 s with the bombs selected;
// the first bomb followed. (The tank is solid: a bomb that strikes it bursts
// on it, leaving no crater.)
CDirector bombScript(CBombRun& run)
{
    CDirector d;
    d.act = [&run](int frame, float time) {
        JQVGame* game = gametest::currentGame();
        JGameObject* depot = game->findObject("depot");
        JGameObject* player = game->playerAircraft();
        if (!depot || !player)
            return;
        Brak::JTerra* terra = getWorldTerrain();
        // 17 units from the tank's middle, within the blast's reach.
        const V3 beside = depot->position + V3(12.0f, 0.0f, 12.0f);
        const float ground = terra ? terra->getHeight(beside.x, beside.z) : 0.0f;
        if (time >= 1.0f && !isCheatOn(CheatFrozenAircraft)) {
            getCheatEntry(CheatFrozenLife).on = 1;
            getCheatEntry(CheatFrozenAircraft).on = 1;
        }
        if (time >= 1.5f && !run.released) {
            const V3 above(beside.x, ground + 250.0f, beside.z);
            // Off the home field into level flight first, then held there.
            if (auto* aircraft = dynamic_cast<JAircraft*>(player); aircraft && aircraft->onGround)
                aircraft->reposition(false, above, V3(0, 0, 1));
            player->position = above;
            player->velocity = V3(0, 0, 0);
        }
        if (frame == 3 * kFramesPerSecond) {
            run.depotLifeBefore = depot->life;
            run.earnedBefore = Scores::getMissionResults().getRecord().scores;
            run.cratersBefore = terra ? terra->getCraterMarks().patches.size() : 0;
            key(SDL_SCANCODE_E, true);
        }
        if (frame == 3 * kFramesPerSecond + 10)
            key(SDL_SCANCODE_E, false);
        bool bombInGame = false;
        for (const auto& obj : game->objects())
            if (obj->kind == ObjectKind::Ordnance && run.gone < 0) {
                bombInGame = true;
                const float h = obj->position.y - ground;
                if (!run.released) {
                    run.released = true;
                    run.releaseHeight = h;
                } else if (h < run.lowest) {
                    ++run.falling;
                }
                run.lowest = std::min(run.lowest, h);
                if (obj->lifeState != LifeState::Active)
                    run.gone = frame;
                break;
            }
        if (run.released && !bombInGame && run.gone < 0)
            run.gone = frame;
        if (frame == 15 * kFramesPerSecond) {
            const Scores::CResultsRecord& record = Scores::getMissionResults().getRecord();
            run.depotLifeAfter = depot->life;
            run.earnedAfter = record.scores;
            run.bombsFired = record.bombsFired;
            run.bombsHit = record.bombsHit;
            run.cratersAfter = terra ? terra->getCraterMarks().patches.size() : 0;
        }
    };
    return d;
}

TEST(DemoWeapons, APlayersBombFallsOnTheDepotExplodesAndIsCounted)
{
    MissionHarness harness;
    CBombRun run;
    harness.run(1, 15 * kFramesPerSecond + 2, bombScript(run));
    ASSERT_TRUE(run.released);
    EXPECT_NEAR(run.releaseHeight, 250.0f, 10.0f);
    // Seen on the way down frame after frame, and ended at the ground.
    EXPECT_GT(run.falling, 5 * kFramesPerSecond);
    EXPECT_LT(run.lowest, 20.0f);
    EXPECT_GT(run.gone, 0);
    EXPECT_EQ(run.bombsFired, 1);
    // Its blast took life from the depot, and the score rose by what the
    // hits earned.
    EXPECT_LT(run.depotLifeAfter, run.depotLifeBefore);
    EXPECT_GT(run.earnedAfter, run.earnedBefore);
    // Its blast hit the depot: one bomb, one hit.
    EXPECT_EQ(run.bombsHit, 1);
    EXPECT_EQ(run.cratersAfter, run.cratersBefore + 1);
}

// Space held for 4 s on the runway: the rounds counted follow the guns'
// rate (each gun's trigger is taken in 7 frames of 10), the tracers fly
// from every gun and the muzzle flashes show; all stops on release.
TEST(DemoWeapons, HeldFireCountsTheGunsRateAndShowsTracersAndFlashes)
{
    MissionHarness harness;
    float rate = 0.0f;
    std::size_t guns = 0;
    int tracerFrames = 0, flashFrames = 0, firingFrames = 0;
    bool tracersAfter = true, flashAfter = true;
    float fired = 0.0f;
    CDirector d;
    d.act = [&](int frame, float) {
        JQVGame* game = gametest::currentGame();
        auto* player = dynamic_cast<JAircraft*>(game->playerAircraft());
        if (!player)
            return;
        if (frame == 2 * kFramesPerSecond)
            key(SDL_SCANCODE_SPACE, true);
        if (frame == 6 * kFramesPerSecond)
            key(SDL_SCANCODE_SPACE, false);
        guns = player->guns.size();
        if (guns == 0)
            return;
        rate = float(player->guns[0]->getItem()->bulletsPerSecond);
        bool tracers = true, flash = false;
        for (const auto& gun : player->guns) {
            Brak::JParticleSystem* trails = gun->getTrails();
            tracers = tracers && trails && trails->getGeometry() && !trails->getGeometry()->isEmpty();
            flash = flash || (gun->getFlash() && gun->getFlash()->isVisible());
        }
        if (frame > 2 * kFramesPerSecond + 25 && frame <= 6 * kFramesPerSecond) {
            ++firingFrames;
            tracerFrames += tracers;
            flashFrames += flash;
        }
        if (frame == 8 * kFramesPerSecond) {
            tracersAfter = tracers;
            flashAfter = flash;
            fired = Scores::getMissionResults().getRecord().bulletsFired;
        }
    };
    harness.run(1, 8 * kFramesPerSecond + 1, d);
    ASSERT_GT(guns, 0u);
    const float expected = 0.7f * rate * 4.0f * float(guns);
    EXPECT_NEAR(fired, expected, 0.15f * expected);
    EXPECT_EQ(tracerFrames, firingFrames);
    EXPECT_GT(flashFrames, firingFrames / 2);
    EXPECT_FALSE(tracersAfter) << "tracers live out their range and go";
    EXPECT_FALSE(flashAfter);
}

// The gunboat sunk at 1 s: the game disables the wreck and it keeps
// rolling over by the game clock.
TEST(DemoWeapons, TheSunkGunboatRollsOverAsTheMissionRuns)
{
    MissionHarness harness;
    int sunkFrame = -1;
    float rollAt31 = 0.0f;
    LifeState stateAt31 = LifeState::NotBorn;
    bool visibleAt31 = false;
    CDirector d;
    d.act = [&](int frame, float time) {
        JQVGame* game = gametest::currentGame();
        JGameObject* boat = game->findObject("boat1");
        if (!boat)
            return;
        if (time >= 1.0f && sunkFrame < 0 && boat->lifeState == LifeState::Active) {
            destroyWithPlayerHits(*boat);
            sunkFrame = frame;
        }
        if (frame == 31 * kFramesPerSecond) {
            const Brak::CMatrix t = boat->getTransformSlot().getValueOr(Brak::CMatrix::identity());
            rollAt31 = std::asin(std::clamp(t._12, -1.0f, 1.0f));
            stateAt31 = boat->lifeState;
            visibleAt31 = boat->isVisible();
        }
    };
    harness.run(1, 31 * kFramesPerSecond + 1, d);
    ASSERT_GT(sunkFrame, 0);
    EXPECT_EQ(stateAt31, LifeState::Wreck);
    EXPECT_TRUE(visibleAt31);
    const float seconds = float(31 * kFramesPerSecond - sunkFrame) / kFramesPerSecond;
    EXPECT_NEAR(std::fabs(rollAt31), seconds / 100.0f * 1.5707964f, 0.03f);
}

} // namespace
