// The aircraft's frame update, birth and damage reaction over the
// synthetic model.
#include "AircraftFixture.h"

#include "engine/core/math/Random.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/render/material/ModelTextureMap.h"
#include "engine/render/particles/SmokeTrail.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/values/Clock.h"
#include "engine/render/sound/Sound3D.h"
#include "game/objects/base/RunMemory.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using aircrafttest::AircraftFixture;
using V3 = Brak::CVector3<float>;

class AircraftFrameTest : public AircraftFixture {
protected:
    void SetUp() override
    {
        AircraftFixture::SetUp();
        runMemory() = {};
        Brak::srand(1);
    }
    // An active computer aircraft at height y.
    JAircraft& flying(float y, bool player = false)
    {
        JAircraft& a = *build("testplane", player);
        a.lifeState = LifeState::Active;
        a.position = V3(0.0f, y, 0.0f);
        a.lodLevel = 0;
        return a;
    }
    void frame(JAircraft& a)
    {
        world.timeMs += world.frameMs;
        a.update();
    }
};

TEST_F(AircraftFrameTest, ContrailsAndWingSmokeFollowHeightAndBank)
{
    struct Case {
        float y;
        bool trails;
        float alpha;
    };
    for (const Case& c : {Case{1799.0f, false, 0.0f}, Case{1800.0f, true, 0.0f}, Case{1900.0f, true, 0.5f},
                          Case{2000.0f, true, 1.0f}, Case{2500.0f, true, 1.0f}}) {
        SCOPED_TRACE(c.y);
        JAircraft& a = flying(c.y);
        frame(a);
        ASSERT_EQ(a.contrails[0] != nullptr, c.trails);
        if (c.trails) {
            EXPECT_NEAR(a.contrails[2]->getColor().w, c.alpha, 1e-4f);
        }
    }
    struct Bank {
        float degrees;
        bool smoke;
        float alpha;
    };
    for (const Bank& b : {Bank{5.0f, false, 0.0f}, Bank{20.0f, true, 0.5f}, Bank{29.9f, true, 0.9942f},
                          Bank{30.0f, true, 0.6f}}) {
        SCOPED_TRACE(b.degrees);
        JAircraft& a = flying(500.0f);
        a.flight.bank = b.degrees * 0.017453292f;
        frame(a);
        ASSERT_EQ(a.smokeTrails[0] != nullptr, b.smoke);
        if (b.smoke) {
            EXPECT_NEAR(a.smokeTrails[1]->getColor().w, b.alpha, 1e-3f);
        }
    }
}

TEST_F(AircraftFrameTest, TheSameMillisecondDoesNothingAndTheEngineRunsFromATenth)
{
    JAircraft& a = flying(500.0f);
    a.getPilot()->throttle = 0.1f;
    frame(a);
    EXPECT_TRUE(a.engineRunning);
    a.getPilot()->throttle = 0.09f;
    a.update(); // same game time
    EXPECT_TRUE(a.engineRunning);
    frame(a);
    EXPECT_FALSE(a.engineRunning);
    // Away from the camera nothing turns.
    a.lodLevel = 1;
    a.getPilot()->throttle = 0.5f;
    frame(a);
    EXPECT_FALSE(a.engineRunning);
}

// Standing or rolling on its wheels the player's gear cannot be raised: the
// gear key is refused until the aircraft is airborne.
TEST_F(AircraftFrameTest, TheGearStaysAtItsPlaceOnTheGround)
{
    JAircraft& a = flying(500.0f, true);
    frame(a);
    EXPECT_TRUE(a.gearAtRest);
    a.onGround = true;
    frame(a);
    EXPECT_FALSE(a.gearAtRest);
    a.onGround = false;
    frame(a);
    EXPECT_TRUE(a.gearAtRest);
}

// The gear motor sounds while the gear moves and stops when its motion
// ends: in the air, and after a touch-down before the gear was down.
TEST_F(AircraftFrameTest, TheGearSoundStopsWhenTheGearStops)
{
    for (const bool touchDown : {false, true}) {
        SCOPED_TRACE(touchDown ? "touching down while it moves" : "in the air");
        JAircraft& a = flying(500.0f, true);
        ASSERT_NE(a.gearControllers[0], nullptr);
        ASSERT_NE(a.sounds[JAircraft::GearOn], nullptr);
        ASSERT_NE(a.sounds[JAircraft::GearOff], nullptr);
        frame(a);
        a.getPilot()->gearDown = !a.gearDown;
        frame(a);
        ASSERT_TRUE(a.gearControllers[0]->isMoving());
        JGameSound3D& motor = *a.sounds[a.gearDown ? JAircraft::GearOn : JAircraft::GearOff];
        EXPECT_TRUE(motor.isVisible());
        a.onGround = touchDown;
        const int length = a.gearControllers[0]->getLength();
        Brak::getClock().advance(std::uint32_t(length / 2));
        frame(a);
        EXPECT_TRUE(motor.isVisible()) << "still moving";
        Brak::getClock().advance(std::uint32_t(length));
        frame(a);
        ASSERT_FALSE(a.gearControllers[0]->isMoving());
        EXPECT_FALSE(a.sounds[JAircraft::GearOn]->isVisible());
        EXPECT_FALSE(a.sounds[JAircraft::GearOff]->isVisible());
        EXPECT_EQ(a.gearAtRest, !touchDown) << "the key stays refused on the ground";
    }
}

TEST_F(AircraftFrameTest, TheHitMarkHidesAfter200Ms)
{
    JAircraft& a = flying(500.0f);
    a.showHitMark(V3(1.0f, 2.0f, 3.0f));
    JGameSound3D& mark = *a.sounds[JAircraft::BulletImpact];
    EXPECT_TRUE(mark.isVisible());
    for (int i = 0; i < 9; ++i)
        frame(a);
    EXPECT_TRUE(mark.isVisible());
    frame(a);
    EXPECT_FALSE(mark.isVisible());
}

TEST_F(AircraftFrameTest, SmokeStartsAtExactlyHalfTheLife)
{
    JAircraft& a = flying(500.0f);
    a.maxLife = 1.0f;
    a.updateDamageSmoke(0.5000001f);
    EXPECT_EQ(a.damageSmoke, nullptr);
    a.updateDamageSmoke(0.5f);
    ASSERT_NE(a.damageSmoke, nullptr);
    EXPECT_EQ(a.life, 0.5f);
    // Dark puffs of the white puff picture along a ribbon 4.5 times the
    // factory's width, each puff living 6 s.
    const Brak::JModelTextureMap* ribbon = a.damageSmoke->getRibbonMap();
    ASSERT_NE(ribbon, nullptr);
    EXPECT_EQ(ribbon->getTextureSlot().get(), Brak::loadImage("FX/SmokPuffWhite.tga", nullptr).get());
    EXPECT_EQ(a.damageSmoke->getLifetime(), 6000);
    EXPECT_FLOAT_EQ(a.damageSmoke->getTransformSlot().getValueOr(Brak::CMatrix::identity())._11, 4.5f);
    a.updateDamageSmoke(0.7f);
    EXPECT_EQ(a.damageSmoke, nullptr);
}

TEST_F(AircraftFrameTest, ACrashHitAfterTheProbeExplodedDoesNotExplodeAgain)
{
    JAircraft& a = flying(500.0f);
    a.explosionKind = 1;
    a.life = 0.0f;
    CHitRecord crash;
    crash.kind = HitKind::Impact;
    crash.victim = &a;
    const std::size_t before = world.broadcasts.size();
    a.onHit(crash);
    EXPECT_EQ(world.broadcasts.size(), before);
    // A first death explodes once, in the air.
    JAircraft& b = flying(500.0f);
    b.life = 0.0f;
    CHitRecord shot;
    shot.kind = HitKind::Bullet;
    shot.victim = &b;
    b.onHit(shot);
    EXPECT_EQ(b.explosionKind, 2);
    const std::size_t once = world.broadcasts.size();
    b.onHit(shot);
    EXPECT_EQ(world.broadcasts.size(), once);
}

// A crash into the ground: the ground explosion is scaled by the size the
// aircraft passes, and a size of 0 left it at no size at all: the aircraft
// gives it the size derived from its model.
TEST_F(AircraftFrameTest, AGroundCrashExplodesAtTheAircraftsSize)
{
    JAircraft& a = flying(500.0f);
    a.life = 0.0f;
    CHitRecord crash;
    crash.kind = HitKind::Impact;
    crash.victim = &a;
    const std::size_t before = world.root->getChildCount();
    a.onHit(crash);
    EXPECT_EQ(a.explosionKind, 1);
    // The explosion goes in last, after the debris and smoke pieces.
    ASSERT_GT(world.root->getChildCount(), before);
    Brak::JNode* explosion = world.root->getChild(world.root->getChildCount() - 1);
    ASSERT_TRUE(explosion->hasTransform());
    const Brak::CMatrix m = explosion->getTransformSlot().getValueOr(Brak::CMatrix::identity());
    EXPECT_GT(m._11, 0.5f);
    EXPECT_FLOAT_EQ(m._11, m._22);
    EXPECT_FLOAT_EQ(m._11, m._33);
}

TEST_F(AircraftFrameTest, ComputerAircraftAreBornOutOfSight)
{
    Brak::CRefPtr<Brak::JCamera> camera(new Brak::JCamera(0.8f, 1.0f, 1000.0f));
    world.root->addChild(camera.get());
    world.root->attachChild(*camera);
    world.viewCamera = camera.get();
    world.flags["ActionCounter"] = true;
    struct Case {
        V3 at;
        bool player;
        bool born;
    };
    const Case cases[] = {
        {V3(0, 0, 79), false, false},   {V3(0, 0, -81), false, true},  {V3(0, 0, 81), false, false},
        {V3(0, 0, 999), false, false},  {V3(0, 0, -999), false, true}, {V3(0, 0, 1001), false, true},
        {V3(0, 0, 79), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at.z);
        JAircraft& a = *build("testplane", c.player);
        a.position = c.at;
        EXPECT_EQ(a.tryBorn(), c.born);
        if (c.born) {
            EXPECT_EQ(a.lifeState, LifeState::Active);
            EXPECT_TRUE(a.isVisible());
        }
    }
    world.flags["ActionCounter"] = false;
    JAircraft& near = *build("testplane");
    near.position = V3(0, 0, 10);
    EXPECT_TRUE(near.tryBorn());
}

TEST_F(AircraftFrameTest, EnginePitchWindVolumeAndWindmilling)
{
    getAudioVolumes().Effects = 0.5f;
    JAircraft& a = flying(500.0f, true);
    const float maxSpeed = a.getParameters().maxVel;
    JGameSound3D& engine = *a.sounds[JAircraft::Engine];
    // The test type's engine file does not exist: play one that does.
    ASSERT_TRUE(engine.attach("sounds/gun.wav") || engine.attach("gun.wav"));
    JGameSound3D& wind = *a.sounds[JAircraft::Wind];
    struct Case {
        float throttle;
        float speed;
    };
    for (const Case& c : {Case{0.0f, 0.0f}, Case{0.5f, 0.5f}, Case{1.0f, 1.0f}, Case{0.2f, 0.25f}}) {
        SCOPED_TRACE(c.throttle);
        a.getPilot()->throttle = c.throttle;
        a.velocity = V3(0, 0, c.speed * maxSpeed);
        frame(a);
        // The wind: the share of the top speed times the effects volume.
        EXPECT_NEAR(wind.getVolumeProduct()->getSecond()->getValue(), c.speed * 0.5f, 1e-4f);
        // The engine's pitch factor on its rate.
        const Brak::JSound3D* node = engine.getSoundNode();
        ASSERT_NE(node, nullptr);
        const float rate = float(engine.getBaseFrequency()) * engine.getParams().frequency;
        const float pitch = std::pow(c.throttle * 0.95f + 0.05f, 0.2f);
        EXPECT_NEAR(float(node->getFrequencySlot().getValueOr(0)), rate * pitch, 1.0f);
    }
    // A stopped engine's solid propeller turns with the controller's input
    // scale, and a fifth of half a turn more from a speed of 25 on.
    for (float speed : {24.9f, 25.0f}) {
        SCOPED_TRACE(speed);
        JAircraft& b = flying(500.0f);
        ASSERT_FALSE(b.blades.empty());
        b.getPilot()->throttle = 0.0f;
        b.velocity = V3(0, 0, speed);
        const Brak::CMatrix before = b.blades[0]->getTransformSlot().getValueOr(Brak::CMatrix::identity());
        frame(b);
        const float angle = b.getPilot()->getInputScale() * 2.5132742f + (speed >= 25.0f ? 0.31415927f : 0.0f);
        const Brak::CMatrix expected = Brak::CMatrix::createRotationY(angle) * before;
        const Brak::CMatrix after = b.blades[0]->getTransformSlot().getValueOr(Brak::CMatrix::identity());
        EXPECT_NEAR(after._11, expected._11, 1e-5f);
        EXPECT_NEAR(after._13, expected._13, 1e-5f);
        EXPECT_NEAR(after._31, expected._31, 1e-5f);
    }
}

TEST_F(AircraftFrameTest, ThePlayerRepairsAndRearmsAtRestOnItsOwnField)
{
    JAircraft& a = flying(0.0f, true);
    a.velocity = V3(0, 0, 0);
    a.previousVelocity = V3(0, 0, 0);
    a.life = 0.5f;
    const int* full = a.getParameters().counts;
    for (int k = 1; k < 4; ++k)
        a.counts[k] = 0;
    world.side = 1;
    world.timeMs = 0;
    a.rearmTimerMs = 0;
    frame(a);
    // 0.2 of the life per second.
    EXPECT_NEAR(a.life, 0.5f + 0.2f * 0.02f, 1e-5f);
    EXPECT_TRUE(a.repairing);
    EXPECT_TRUE(world.flags["PlayerLanded"]);
    EXPECT_FALSE(world.flags["AtEnemyLanded"]);
    // One of each missing kind each time more than 1000 ms have passed.
    while (world.timeMs < 1000)
        frame(a);
    EXPECT_EQ(a.counts[1], 0);
    frame(a);  // 1020
    for (int k = 1; k < 4; ++k)
        EXPECT_EQ(a.counts[k], std::min(1, full[k])) << k;
    // Moving restarts the wait.
    a.velocity = V3(0, 0, 1);
    frame(a);
    EXPECT_FALSE(world.flags["PlayerLanded"]);
    a.velocity = V3(0, 0, 0);
    const int restart = world.timeMs + world.frameMs;
    while (world.timeMs < restart + 1000)
        frame(a);
    EXPECT_EQ(a.counts[1], std::min(1, full[1]));
    frame(a);
    EXPECT_EQ(a.counts[1], std::min(2, full[1]));
    // The progress: half the ordnance share and half the life share.
    int have = 0, all = 0;
    for (int k = 1; k < 4; ++k) {
        have += a.counts[k];
        all += full[k];
    }
    ASSERT_GT(all, 0);
    EXPECT_NEAR(a.repairProgress, 0.5f * float(have) / float(all) + 0.5f * a.life / a.maxLife, 1e-5f);
    // On the enemy's field: the other flag, no repair.
    world.side = 2;
    const float life = a.life;
    frame(a);
    EXPECT_TRUE(world.flags["AtEnemyLanded"]);
    EXPECT_FALSE(world.flags["PlayerLanded"]);
    EXPECT_EQ(a.life, life);

    // A type without ordnance: the progress is the life share.
    JAircraft& jet = *build("jet", true);
    jet.lifeState = LifeState::Active;
    jet.life = 0.6f;
    world.side = 1;
    frame(jet);
    EXPECT_NEAR(jet.repairProgress, jet.life / jet.maxLife, 1e-5f);
}

TEST_F(AircraftFrameTest, AutoAimTakesTheNearestEnemyInsideTheConeAndOwnSideOnlyDeadAhead)
{
    JAircraft& a = flying(500.0f, true);
    a.setCountry("britain");
    ASSERT_FALSE(a.guns.empty());
    const float reach = a.guns[0]->getItem()->maxDistance;
    ASSERT_GT(reach, 20.0f);
    const float range = reach * 0.5f;
    // Radius 0: the cone is 0.6 x 0.1308997 = 0.0785 rad.
    world.autoaim = 0.0f;
    struct Candidate {
        float angle;
        const char* country;
    };
    struct Case {
        const char* what;
        std::vector<Candidate> others;
        int taken;  // index, or -1
    };
    const Case cases[] = {
        {"inside the cone", {{0.07f, "germany"}}, 0},
        {"outside the cone", {{0.08f, "germany"}}, -1},
        {"the nearer angle", {{0.06f, "germany"}, {0.03f, "germany"}}, 1},
        {"a tie keeps the first", {{0.03f, "germany"}, {0.03f, "germany"}}, 0},
        {"own side dead ahead", {{0.04f, "britain"}}, 0},
        {"own side off the axis", {{0.06f, "britain"}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.list.clear();
        std::vector<JAircraft*> made;
        for (const Candidate& o : c.others) {
            JAircraft& t = *build("testplane");
            t.lifeState = LifeState::Active;
            t.setCountry(o.country);
            t.aimPoint = a.position + V3(std::sin(o.angle), 0, std::cos(o.angle)) * range;
            t.position = t.aimPoint;
            world.list.emplace_back(&t);
            made.push_back(&t);
        }
        frame(a);
        EXPECT_EQ(a.getTarget(), c.taken < 0 ? nullptr : made[std::size_t(c.taken)]);
    }
    // Out of the gun's reach: not taken.
    world.list.clear();
    JAircraft& far = *build("testplane");
    far.lifeState = LifeState::Active;
    far.setCountry("germany");
    far.aimPoint = a.position + V3(0, 0, reach * 1.01f);
    world.list.emplace_back(&far);
    frame(a);
    EXPECT_EQ(a.getTarget(), nullptr);
}

} // namespace
