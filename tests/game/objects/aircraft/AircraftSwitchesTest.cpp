/*
 * Drives a built aircraft's switches one at a time: propellers, detail levels, gun triggers,
 * ordnance models and releases, the read-out values and the sway. Tests write the aircraft's
 * fields directly, call one method, and read visibility, trigger or launch flags back from its
 * parts. Ordnance tests must call selectWeapon first, since it fills the sights the later calls
 * work on. Several methods keep state between calls, such as the current level and two countdowns,
 * so the order of the steps is part of what is checked.
 */
#include "AircraftFixture.h"

#include "engine/core/math/Random.h"

#include <climits>
#include <cmath>

using namespace aircrafttest;

namespace {

// Gives one flag per sight, in sight order. Each sight must hold an item with a model, as nothing
// here checks for null.
std::vector<bool> modelsShown(const JAircraft& a)
{
    std::vector<bool> out;
    for (const auto& s : a.sights)
        out.push_back(s->item->model->isVisible());
    return out;
}

TEST_F(AircraftFixture, PropellersSwitchExceptOnJets)
{
    JAircraft& a = *build("testplane");
    // Set up with the engine off: blades shown.
    EXPECT_TRUE(a.blades[0]->isVisible());
    EXPECT_FALSE(a.discs[0]->isVisible());
    EXPECT_FALSE(a.spinners[0]->isVisible());
    a.setPropellerSpinning(true);
    EXPECT_FALSE(a.blades[0]->isVisible());
    // The second propeller has blades but no disc or spinner, so its blades must be hidden without
    // touching the null partners.
    EXPECT_FALSE(a.blades[1]->isVisible());
    EXPECT_TRUE(a.discs[0]->isVisible());
    EXPECT_TRUE(a.spinners[0]->isVisible());
    a.setPropellerSpinning(false);
    EXPECT_TRUE(a.blades[1]->isVisible());
    EXPECT_FALSE(a.discs[0]->isVisible());

    JAircraft& jet = *build("jet");
    // Shown by hand first, so that an unchanged blade can be told from one the switch has hidden.
    jet.blades[0]->setVisible(true);
    jet.setPropellerSpinning(true);
    EXPECT_TRUE(jet.blades[0]->isVisible());
}

TEST_F(AircraftFixture, DetailLevelsShowOneModelAndAreStoredOnlyOnAChange)
{
    JAircraft& a = *build("testplane");
    // Levels 0 and 1 show the high model, 2 the low one and 3 neither. Neighbouring cases differ
    // in level, because setting the current level again does nothing.
    const struct {
        int level;
        bool high, low;
    } cases[] = {{0, true, false}, {2, false, true}, {1, true, false}, {3, false, false}, {2, false, true}};
    for (const auto& c : cases) {
        a.setLodLevel(c.level);
        EXPECT_EQ(a.getLodLevel(), c.level);
        EXPECT_EQ(a.detailHigh->isVisible(), c.high) << c.level;
        EXPECT_EQ(a.detailLow->isVisible(), c.low) << c.level;
    }
    // The same level changes nothing, even when the models were changed.
    a.detailHigh->setVisible(true);
    // The loop ended on level 2, so this call repeats the current level.
    a.setLodLevel(2);
    EXPECT_TRUE(a.detailHigh->isVisible());
    // Other values are stored and change nothing else.
    a.setLodLevel(7);
    EXPECT_EQ(a.getLodLevel(), 7);
    EXPECT_TRUE(a.detailHigh->isVisible());
    // Still visible from level 2, while the high model is visible from the manual change above.
    EXPECT_TRUE(a.detailLow->isVisible());
}

TEST_F(AircraftFixture, GunsFlickerWithProbabilityPointSeven)
{
    JAircraft& a = *build("testplane");
    // The same seed is used twice: first to predict the draws, then to let the aircraft make them.
    // The match needs exactly one draw per gun, in gun order, and no other use of the generator in
    // between.
    Brak::srand(42);
    std::vector<bool> expected;
    // Ten calls with two guns each take twenty draws.
    for (int i = 0; i < 20; ++i)
        expected.push_back(Brak::randomFloat(1.0f) < 0.7f);
    Brak::srand(42);
    std::vector<bool> seen;
    for (int call = 0; call < 10; ++call) {
        a.setGunsFiring(true);
        // The flash does not follow the draws; it shows even in a call that leaves both triggers
        // off.
        EXPECT_TRUE(a.muzzleFlash->isVisible());
        for (const auto& gun : a.guns)
            seen.push_back(gun->trigger);
    }
    EXPECT_EQ(seen, expected);
    a.setGunsFiring(false);
    EXPECT_FALSE(a.muzzleFlash->isVisible());
    EXPECT_FALSE(a.guns[0]->trigger);
    EXPECT_FALSE(a.guns[1]->trigger);
}

TEST_F(AircraftFixture, OrdnanceModelsShowForTheUnitsLeft)
{
    JAircraft& player = *build("testplane", true);
    ASSERT_TRUE(player.selectWeapon(OrdnanceKind::Bomb));
    EXPECT_EQ(modelsShown(player), (std::vector<bool>{true, true, true}));
    player.counts[1] = 2;
    player.updateOrdnanceModels();
    EXPECT_EQ(modelsShown(player), (std::vector<bool>{true, true, false}));
    // A bonus change shows the bonus units.
    world.recorded.bonusStock[BonusKind::PowerWeapon] = 1;
    // Raising the event is enough: the third model returns without a call of updateOrdnanceModels.
    world.recorded.onBonusChanged().raise(BonusKind::PowerWeapon, 0, 1);
    EXPECT_EQ(modelsShown(player), (std::vector<bool>{true, true, true}));
    // At 0 nothing changes.
    world.recorded.bonusStock[BonusKind::PowerWeapon] = 0;
    player.counts[1] = 0;
    player.updateOrdnanceModels();
    EXPECT_EQ(modelsShown(player), (std::vector<bool>{true, true, true}));
}

TEST_F(AircraftFixture, ReleasesComeOneIntervalApartThenTheReloadPause)
{
    JAircraft& a = *build("quad");
    ASSERT_TRUE(a.selectWeapon(OrdnanceKind::Bomb));
    ASSERT_EQ(a.sights.size(), 2u);
    // Runs one update and returns a digit per sight, "10" meaning that only the first was asked to
    // launch. Clearing the request stands in for the sight, so that an old request is not counted
    // twice.
    auto step = [&](bool trigger, float dt) {
        a.updateOrdnanceRelease(trigger, dt);
        std::string requests;
        for (const auto& s : a.sights) {
            requests += s->launchRequest ? "1" : "0";
            s->launchRequest = false; // the sight launches
        }
        return requests;
    };
    EXPECT_EQ(step(true, 0.1f), "10");
    EXPECT_EQ(step(true, 0.5f), "00");
    EXPECT_EQ(step(true, 0.5f), "01"); // one second after the first
    EXPECT_FLOAT_EQ(a.reloadCountdown, 1.0f);
    // Hidden by hand as after a launch, to show that the model stays away halfway through the
    // pause and returns at its end.
    a.sights[0]->item->model->setVisible(false);
    EXPECT_EQ(step(true, 0.5f), "00");
    EXPECT_FALSE(a.sights[0]->item->model->isVisible());
    // The pause ends: models shown, and the first releases again.
    EXPECT_EQ(step(true, 0.5f), "10");
    EXPECT_TRUE(a.sights[0]->item->model->isVisible());
    // Letting go between releases resets the countdown: the next goes at once.
    EXPECT_EQ(step(false, 0.1f), "00");
    // Only 0.2 seconds after the last release, yet the second sight goes. Letting go clears the
    // wait but not the turn.
    EXPECT_EQ(step(true, 0.1f), "01");
}

TEST_F(AircraftFixture, ARolledAircraftReleasesRocketsButNoBombs)
{
    JAircraft& a = *build("testplane");
    // An upright aircraft has 1 here; for a pure roll 0.2 is about 78 degrees.
    a.flight.rotation._22 = 0.2f;
    ASSERT_TRUE(a.selectWeapon(OrdnanceKind::Bomb));
    a.updateOrdnanceRelease(true, 0.1f);
    for (const auto& s : a.sights)
        EXPECT_FALSE(s->launchRequest);
    ASSERT_TRUE(a.selectWeapon(OrdnanceKind::Rocket));
    a.updateOrdnanceRelease(true, 0.1f);
    EXPECT_TRUE(a.sights[0]->launchRequest);
    // Without rounds nothing is released.
    a.sights[0]->launchRequest = false;
    a.counts[2] = 0;
    // Both waits are cleared, so the empty count is the one thing left that can hold the release
    // back.
    a.releaseCountdown = 0.0f;
    a.reloadCountdown = 0.0f;
    a.updateOrdnanceRelease(true, 0.1f);
    EXPECT_FALSE(a.sights[0]->launchRequest);
}

TEST_F(AircraftFixture, InformationSlots)
{
    JAircraft& a = *build("testplane");
    a.position = {1, 20, 3};
    a.velocity = {0, 3, 4};
    a.flight.timeScale = 2.0f;
    a.getPilot()->throttle = 0.6f;
    a.flight.bank = 0.3f;
    a.flight.pitch = -0.2f;
    // The translation is added so that the zeros expected from getMatrix prove it was removed.
    a.flight.rotation = Brak::CMatrix::createRotationY(0.5f) * at(7, 8, 9);
    a.flight.nose = {0, 0, 1};
    IAircraftInfo& info = a;
    EXPECT_EQ(info.getAltitude(), 40.0f);
    // The velocity (0, 3, 4) has length 5, so the result is 5 * 2 * 7.2 = 72. The altitude above
    // is scaled by the same 2: 20 becomes 40.
    EXPECT_FLOAT_EQ(info.getSpeedKmh(), 5.0f * 2.0f * 7.2f);
    EXPECT_EQ(info.getThrottle(), 0.6f);
    EXPECT_EQ(info.getRollAngle(), 0.3f);
    EXPECT_EQ(info.getAttitudeAngle(), -0.2f);
    // Halves go to the even number: 0.125 is 12.5 percent and gives 12, 0.015 is 1.5 and gives 2.
    // At 2.2e7 the product 2.2e9 no longer fits an int.
    const struct {
        float life;
        int percent;
    } lives[] = {{0.25f, 25}, {1.0f, 100}, {0.0f, 0}, {0.005f, 0}, {0.015f, 2}, {0.125f, 12},
                 // Past the int range the percentage saturates: a full bar, not a wrapped one.
                 {2.0e7f, 2000000000}, {2.2e7f, INT_MAX}, {1.0e9f, INT_MAX}, {-1.0e9f, INT_MIN}};
    for (const auto& c : lives) {
        a.life = c.life;
        EXPECT_EQ(info.getLifePercent(), c.percent) << c.life;
    }
    // Two guns of 600 rounds at 10 a second.
    EXPECT_EQ(info.getGunAmmo(), 1200);
    a.gunFiringTime = 59.95f; // 0.5 left each: rounds to 0 (half to even)
    EXPECT_EQ(info.getGunAmmo(), 0);
    a.gunFiringTime = 59.85f; // 1.5 -> 2 each
    // Rounding is done per gun before adding; rounding the sum of 1.5 + 1.5 would give 3.
    EXPECT_EQ(info.getGunAmmo(), 4);
    // Past the 60 seconds that 600 rounds last, the count stays at 0 instead of going negative.
    a.gunFiringTime = 70.0f;
    EXPECT_EQ(info.getGunAmmo(), 0);
    EXPECT_EQ(info.getGunMaxDistance(), 1000.0f);
    EXPECT_EQ(a.getCurrentTowerIndex(), 0);
    a.selectWeapon(OrdnanceKind::Bomb);
    EXPECT_EQ(info.getWeaponCount(), 4);
    EXPECT_EQ(info.getPosition(), (Brak::CVector3<float>{1, 20, 3}));
    // The slot returns the nose direction, not the velocity (0, 3, 4) set above.
    EXPECT_EQ(info.getVelocity(), (Brak::CVector3<float>{0, 0, 1}));
    const Brak::CMatrix m = info.getMatrix();
    EXPECT_EQ(m._41, 0.0f);
    EXPECT_EQ(m._43, 0.0f);
    EXPECT_EQ(m._11, a.flight.rotation._11);
    EXPECT_EQ(info.getCountry(), Country::Britain);
    EXPECT_EQ(info.getTarget(), nullptr);

    JAircraft& jet = *build("jet");
    EXPECT_EQ(jet.getCurrentTowerIndex(), -1);
    jet.guns.clear();
    EXPECT_EQ(jet.getGunMaxDistance(), 0.0f);
}

TEST_F(AircraftFixture, SwayFollowsSpeed)
{
    JAircraft& a = *build("testplane");
    a.flight.bank = 0.4f;
    a.flight.sideslip = 0.2f;
    a.flight.angleOfAttack = 0.1f;
    // The weight w scales yaw, from sideslip, and pitch, from angle of attack. The bank enters in
    // full at any speed.
    auto expected = [&](float w) {
        Brak::CQuaternion<float> q;
        D3DXQuaternionRotationYawPitchRoll(&q, w * 0.2f, w * 0.1f, 0.4f);
        return q;
    };
    // The weight is the square root of speed / 7.5, held at 1: speed 3 gives about 0.63, and 20
    // would give about 1.63 without the cap.
    const struct {
        float speed, w;
    } cases[] = {{0.0f, 0.0f}, {3.0f, std::sqrt(3.0f * 0.13333334f)}, {7.5f, 1.0f}, {20.0f, 1.0f}};
    for (const auto& c : cases) {
        a.velocity = {0, 0, c.speed};
        const Brak::CQuaternion<float> q = a.getSway();
        const Brak::CQuaternion<float> e = expected(c.w);
        EXPECT_FLOAT_EQ(q.x, e.x) << c.speed;
        EXPECT_FLOAT_EQ(q.y, e.y) << c.speed;
        EXPECT_FLOAT_EQ(q.z, e.z) << c.speed;
        EXPECT_FLOAT_EQ(q.w, e.w) << c.speed;
    }
}

} // namespace
