// The aircraft's frame update, birth and damage reaction over the
// synthetic model.
#include "AircraftFixture.h"

#include "engine/core/math/Random.h"
#include "engine/core/scene/Camera.h"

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
        JAircraft::resetRadio();
        Brak::srand(1);
    }
    // An active computer aircraft at height y.
    JAircraft& flying(float y, bool player = false)
    {
        JAircraft& a = *build("testplane", player);
        a.lifeState = 1;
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
        if (c.trails)
            EXPECT_NEAR(a.contrails[2]->getColor().w, c.alpha, 1e-4f);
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
        if (b.smoke)
            EXPECT_NEAR(a.smokeTrails[1]->getColor().w, b.alpha, 1e-3f);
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
    EXPECT_NE(a.damageSmoke, nullptr);
    EXPECT_EQ(a.life, 0.5f);
    a.updateDamageSmoke(0.7f);
    EXPECT_EQ(a.damageSmoke, nullptr);
}

TEST_F(AircraftFrameTest, ACrashHitAfterTheProbeExplodedDoesNotExplodeAgain)
{
    JAircraft& a = flying(500.0f);
    a.explosionKind = 1;
    a.life = 0.0f;
    CHitRecord crash;
    crash.kind = 2;
    crash.victim = &a;
    const std::size_t before = world.broadcasts.size();
    a.onHit(crash);
    EXPECT_EQ(world.broadcasts.size(), before);
    // A first death explodes once, in the air.
    JAircraft& b = flying(500.0f);
    b.life = 0.0f;
    CHitRecord shot;
    shot.kind = 1;
    shot.victim = &b;
    b.onHit(shot);
    EXPECT_EQ(b.explosionKind, 2);
    const std::size_t once = world.broadcasts.size();
    b.onHit(shot);
    EXPECT_EQ(world.broadcasts.size(), once);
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
            EXPECT_EQ(a.lifeState, 1);
            EXPECT_TRUE(a.isVisible());
        }
    }
    world.flags["ActionCounter"] = false;
    JAircraft& near = *build("testplane");
    near.position = V3(0, 0, 10);
    EXPECT_TRUE(near.tryBorn());
}

} // namespace
