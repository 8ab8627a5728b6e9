// Released ordnance in flight: the bomb's fall and its prediction, the
// rocket's thrust and homing, the torpedo's run, direct hits and the game
// clock.
#include "OrdnanceFixture.h"

#include "engine/render/particles/ParticleSystem.h"
#include "game/objects/base/Aiming.h"
#include "game/objects/sound/GameSound3D.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ordnancetest;

namespace {

using OrdnanceTest = OrdnanceFixture;

// Records the explosions it is asked for.
template <class Base>
class CRecording : public Base {
public:
    using Base::Base;
    // Notes the size and the kind before passing the call on, so the real explosion still runs
    // with its blast and its change of state. The checks hold for the explosions in these tests:
    // broadcast, with directions from 0 to 1 in height.
    void explode(bool broadcast, float dirMinY, float dirMaxY, float size) override
    {
        sizes.push_back(size);
        kinds.push_back(this->explosionKind);
        EXPECT_TRUE(broadcast);
        EXPECT_EQ(dirMinY, 0.0f);
        EXPECT_EQ(dirMaxY, 1.0f);
        Base::explode(broadcast, dirMinY, dirMaxY, size);
    }
    // Both lists grow by one entry a call. The tests compare them as whole lists, so a second
    // explosion fails as surely as a missing one.
    std::vector<float> sizes;
    std::vector<int> kinds;
};

// Pins the sense of the rotation, on which homing depends: about +y, the z axis turns toward y
// cross z, which is +x. An angle of 0.5 therefore gives (sin 0.5, 0, cos 0.5); the opposite sense
// would steer away from the target.
TEST_F(OrdnanceTest, MakeRotationAxisMatrixTurnsTowardAxisCrossVector)
{
    const CMatrix m = makeRotationAxisMatrix(V3(0, 1, 0), 0.5f);
    const V3 turned = V3(0, 0, 1).transformCoord(m);
    EXPECT_NEAR(turned.x, std::sin(0.5f), 1e-6f);
    EXPECT_NEAR(turned.y, 0.0f, 1e-6f);
    EXPECT_NEAR(turned.z, std::cos(0.5f), 1e-6f);
    EXPECT_EQ(m._41, 0.0f);
    EXPECT_EQ(m._44, 1.0f);
}

TEST_F(OrdnanceTest, ABombFallsTowardItsTerminalSpeedAndLandsWherePredicted)
{
    terrain.height = [](float, float) { return 5.0f; };
    // The prediction takes its landing height from the terrain, and the bomb dropped later has to
    // come down on land for its kind to be 1.
    terrain.water = [](float, float) { return false; };
    // The prediction: no jolt, so straight down the plane of its flight.
    const V3 hit = predictBombImpact(V3(100, 0, 0), V3(10, 150, 20));
    EXPECT_EQ(hit.y, 5.0f);
    EXPECT_EQ(hit.z, 20.0f);
    // Without drag a fall of 145 units takes sqrt(2 x 145 / 9.8), about 5.4 s, and would carry the
    // bomb some 544 units along x. Drag changes both the time and the distance, so the bounds are
    // loose.
    EXPECT_GT(hit.x, 10.0f + 100.0f * 4.5f);
    EXPECT_LT(hit.x, 10.0f + 100.0f * 5.6f);
    // Dropped at rest from on high, it nears sqrt(9.8 / 0.0004) = 156.5
    // (the prediction's flight, which the bomb's follows but for its jolt).
    const V3 deep = predictBombImpact(V3(0, 0, 0), V3(0, 100000, 0));
    EXPECT_EQ(deep.y, 5.0f);
    // Hostile input ends: at most 100,000 steps.
    EXPECT_EQ(predictBombImpact(V3(0, 1e30f, 0), V3(0, 1e30f, 0)).y, 5.0f);

    // The real bomb starts with the velocity and place given to the prediction, so the two
    // landings can be compared. The 3 units of tolerance are for the jolt, which the prediction
    // leaves out.
    gametest::FakeAircraft* a = carrier({10, 150, 20}, {100, 0, 0});
    CRefPtr<JBomb> bomb = free<JBomb>(requireEquipmentItem<JBombItem>("bomb_1m"), *a, {10, 150, 20});
    ASSERT_TRUE(bomb->tryBorn());
    int n = 0;
    // The limit of 2000 steps, 20 s of game time, turns a bomb that does not land into a failed
    // check instead of an endless loop.
    while (bomb->lifeState == LifeState::Active && n++ < 2000)
        step();
    ASSERT_EQ(bomb->lifeState, LifeState::Finished);
    EXPECT_NEAR(bomb->position.x, hit.x, 3.0f);
    EXPECT_NEAR(bomb->position.z, hit.z, 3.0f);
    EXPECT_EQ(bomb->position.y, 6.0f); // on the ground + 1
    EXPECT_EQ(bomb->explosionKind, 1);

    // Just the clock is stepped here, without frames: the fall is worked out on the clock's ticks.
    // After 60 s the bomb is still some 90,000 units up, so the ground does not disturb the
    // measured speed.
    CRefPtr<JBomb> falling = free<JBomb>(requireEquipmentItem<JBombItem>("bomb_1m"), *a, {0, 100000, 0});
    falling->tryBorn();
    for (int i = 0; i < 6000; ++i)
        world.clock.step();
    EXPECT_NEAR(-falling->velocity.y, 156.5f, 1.5f);
    // 6000 ticks of 10 ms are 60 s. The tolerance covers the rounding of adding up that many small
    // steps.
    EXPECT_NEAR(falling->fallTime, 60.0f, 0.01f);
}

// The kind of explosion follows from two answers. The point test gives 0xFFFF for the surface,
// which the water test then splits into 1 for ground and 3 for water, and 1 for a terrain object,
// which gives kind 4.
TEST_F(OrdnanceTest, BombsExplodeOverWaterGroundAndTerrainObjects)
{
    struct CCase {
        const char* name;
        std::uint32_t answer;
        bool water;
        int kind;
    };
    for (const CCase& c : {CCase{"ground", 0xFFFF, false, 1}, CCase{"water", 0xFFFF, true, 3},
                           CCase{"terrain object", 1, false, 4}}) {
        SCOPED_TRACE(c.name);
        // The answers are read through the row by reference, so they are installed anew for each
        // row.
        terrain.point = [&](const V3&) { return c.answer; };
        terrain.water = [&](float, float) { return c.water; };
        gametest::FakeAircraft* a = carrier({0, 150, 0});
        CRefPtr<CRecording<JBomb>> bomb(new CRecording<JBomb>(requireEquipmentItem<JBombItem>("bomb_1m")));
        world.addObject(bomb.get());
        bomb->launchFrom(*a, {0, 150, 0});
        bomb->tryBorn();
        // One frame without a clock tick: the impact is tested in the frame, and the bomb has not
        // moved from its height of 150.
        frames(1);
        EXPECT_EQ(bomb->kinds, std::vector<int>{c.kind});
        EXPECT_EQ(bomb->sizes, std::vector<float>{1.0f});
        EXPECT_EQ(bomb->lifeState, LifeState::Finished);
        // On ground or water the bomb is put 1 above the surface, while on a terrain object it
        // explodes where it is.
        EXPECT_EQ(bomb->position.y, c.answer == 1 ? 150.0f : 1.0f);
    }
}

TEST_F(OrdnanceTest, ARocketFromAStillAircraftAcceleratesAndIsPoweredDistanceOverVelocity)
{
    terrain.point = [](const V3&) { return 0u; };
    gametest::FakeAircraft* a = carrier({0, 500, 0});
    // The carrier stands still, so the rocket has no velocity to take a heading from and must use
    // the aircraft's forward direction. (0.6, 0, 0.8) has length 1, which makes the expected
    // components easy to read.
    a->forward = V3(0.6f, 0, 0.8f);
    // A target behind it: no turn (and no NaN from the missing intercept).
    gametest::FakeAircraft* behind = addAircraft({-60, 500, -80}, false, {0, 0, 10});
    CRefPtr<JRocket> rocket = free<JRocket>(requireEquipmentItem<JRocketItem>("rocket"), *a, {0, 500, 0});
    rocket->setTarget(behind);
    EXPECT_EQ(rocket->velocity, V3(0, 0, 0));
    // The time under power is the record's distance over its speed, not a time stored in the
    // record.
    EXPECT_EQ(rocket->poweredTime, 5.0f); // 1000 / 200
    ASSERT_TRUE(rocket->tryBorn());
    world.clock.step();
    EXPECT_NEAR(rocket->velocity.x, 0.6f * 5.0f, 1e-5f); // 500 units/s^2 for 10 ms
    EXPECT_NEAR(rocket->velocity.z, 0.8f * 5.0f, 1e-5f);
    // With the tick above this makes 499 ticks, or 4.99 s, the last moment that is clearly under
    // power.
    for (int i = 1; i < 499; ++i)
        world.clock.step();
    // At 4.99 s: still powered, level, on its heading, near cruise speed.
    EXPECT_EQ(rocket->velocity.y, 0.0f);
    EXPECT_NEAR(rocket->direction.x, 0.6f, 1e-6f);
    EXPECT_NEAR(rocket->direction.z, 0.8f, 1e-6f);
    EXPECT_NEAR(rocket->velocity.getLength(), 200.0f, 1.0f);
    // The rocket keeps a target that lies behind it and merely does not turn, unlike the torpedo,
    // which drops such a target.
    EXPECT_EQ(rocket->getTarget(), behind);
    // Two ticks lead from 4.99 to 5.01 s. The tick at 5.00 is not checked on its own, since
    // rounding in the summed time could put it on either side of the limit.
    world.clock.step();
    world.clock.step();
    // By 5.01 s it falls and slows.
    EXPECT_LT(rocket->velocity.y, 0.0f);
    const float speed = rocket->velocity.getLength();
    world.clock.step();
    EXPECT_LT(rocket->velocity.getLength(), speed);
    // The flame goes out and the rocket sound is hidden.
    frames(1);
    EXPECT_FALSE(rocket->flame->isVisible());
    ASSERT_NE(getRocketSound(), nullptr);
    EXPECT_EQ(getRocketSound()->getParent(), rocket.get());
    EXPECT_FALSE(getRocketSound()->isVisible());
}

// There is a single rocket sound for all rockets. Launching one moves the sound node to it, so the
// latest rocket is the one heard.
TEST_F(OrdnanceTest, ARocketHomesOnATargetAheadAndTheNewestTakesTheSound)
{
    terrain.point = [](const V3&) { return 0u; };
    gametest::FakeAircraft* a = carrier({0, 500, 0});
    gametest::FakeAircraft* ahead = addAircraft({300, 500, 1000});
    CRefPtr<JRocket> first = free<JRocket>(requireEquipmentItem<JRocketItem>("rocket"), *a, {0, 500, 0});
    JGameSound3D* sound = getRocketSound();
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->getParent(), first.get());
    EXPECT_TRUE(sound->isVisible());
    CRefPtr<JRocket> rocket = free<JRocket>(requireEquipmentItem<JRocketItem>("rocket"), *a, {0, 500, 0});
    EXPECT_EQ(getRocketSound(), sound);
    EXPECT_EQ(sound->getParent(), rocket.get());
    // The parent pointer alone is not enough: the first rocket must also have lost the sound from
    // its children, or the node would hang in the tree twice.
    EXPECT_EQ(first->getChildren().end(),
              std::find_if(first->getChildren().begin(), first->getChildren().end(),
                           [&](const CRefPtr<Brak::JNode>& c) { return c.get() == sound; }));

    rocket->setTarget(ahead);
    rocket->tryBorn();
    for (int i = 0; i < 100; ++i)
        world.clock.step();
    // Turned toward +x (toward the target) and stayed finite.
    EXPECT_GT(rocket->direction.x, 0.05f);
    EXPECT_TRUE(std::isfinite(rocket->direction.x));
    EXPECT_NEAR(rocket->direction.getLength(), 1.0f, 1e-5f);
}

TEST_F(OrdnanceTest, ATorpedoEntersTheWaterAndRunsOnWithItsTarget)
{
    // Water for x > 200, ground elsewhere.
    terrain.water = [](float x, float) { return x > 200.0f; };
    // A copy of the record is changed, so the short life does not reach other tests that look up
    // the same torpedo. The copy must outlive the torpedoes made from it, hence the reference held
    // outside the loop.
    CRefPtr<JWeapon2Item> shortLife = requireEquipmentItem<JTorpedoItem>("torpedo").clone();
    static_cast<JTorpedoItem&>(*shortLife).lifeTime = 1.0f;
    const JTorpedoItem& item = static_cast<JTorpedoItem&>(*shortLife);

    for (bool withTarget : {true, false}) {
        SCOPED_TRACE(withTarget ? "with a target" : "without");
        gametest::FakeAircraft* a = carrier({300, 20, 0}, {0, 0, 100});
        a->worldMatrix = CMatrix::createTranslation(V3(300, 20, 0));
        // The ship has a reach of 0 and lies far ahead, so it gives the torpedo a target to steer
        // for but no hit that could end the run early.
        CRefPtr<CScriptedTarget> ship(new CScriptedTarget(ObjectKind::Ship, {300, 0, 100000}, 0.0f));
        world.addObject(ship.get());
        CRefPtr<JTorpedo> torpedo = free<JTorpedo>(item, *a, {300, 20, 0});
        // A whistle, as a sight hands it over.
        CRefPtr<JGameSound3D> whistle(new JGameSound3D(CSoundParams{}, true));
        appendChild(*torpedo, whistle.get());
        if (withTarget)
            torpedo->setTarget(ship.get());
        // The launch frame keeps the aircraft's turn, not its place.
        EXPECT_EQ(torpedo->launchFrame, CMatrix::identity());
        EXPECT_EQ(torpedo->referenceDirection, V3(0, 0, 1));
        int n = 0;
        while (!torpedo->inWater && n++ < 500)
            step();
        // Entry changes the state in one go: the fall stops, the height is set to 0.1, a wake
        // appears under the world root and the whistle is taken off.
        ASSERT_TRUE(torpedo->inWater);
        EXPECT_EQ(torpedo->velocity.y, 0.0f);
        EXPECT_EQ(torpedo->position.y, 0.1f);
        ASSERT_NE(torpedo->wake, nullptr);
        EXPECT_EQ(torpedo->wake->getParent(), world.root.get());
        EXPECT_EQ(whistle->getParent(), nullptr);
        // Placed at its position (not at launch point + position).
        EXPECT_EQ(torpedo->getWorldMatrix()._42, 0.1f);
        // Lifetime 1 s in the water: ended by 1 s + one step without a
        // target, not at 1 s - one step; with one it runs on.
        steps(99);
        EXPECT_EQ(torpedo->lifeState, LifeState::Active);
        steps(2);
        EXPECT_EQ(torpedo->lifeState, withTarget ? LifeState::Active : LifeState::Finished);
        if (!withTarget) {
            // The wake hangs under the world root and not under the torpedo, so it has to be
            // removed separately when the run ends.
            EXPECT_EQ(torpedo->wake->getParent(), nullptr);
        }
        steps(300);
        EXPECT_EQ(torpedo->lifeState, withTarget ? LifeState::Active : LifeState::Finished);
        // Running out of time ends the torpedo quietly, without a blast.
        EXPECT_TRUE(world.broadcasts.empty());
    }
}

TEST_F(OrdnanceTest, ATorpedoDropsATargetBehindForGoodAndExplodesOnLand)
{
    terrain.water = [](float x, float) { return x > 200.0f; };
    gametest::FakeAircraft* a = carrier({300, 20, 0}, {0, 0, 100});
    // The ship is 500 behind the release point while the torpedo runs along +z, so it lies behind
    // from the start of the run.
    CRefPtr<CScriptedTarget> ship(new CScriptedTarget(ObjectKind::Ship, {300, 0, -500}, 0.0f));
    world.addObject(ship.get());
    CRefPtr<CRecording<JTorpedo>> torpedo(new CRecording<JTorpedo>(requireEquipmentItem<JTorpedoItem>("torpedo")));
    world.addObject(torpedo.get());
    torpedo->launcher = a;
    torpedo->launchFrom(*a, {300, 20, 0});
    torpedo->setTarget(ship.get());
    int n = 0;
    while (!torpedo->inWater && n++ < 500)
        step();
    ASSERT_TRUE(torpedo->inWater);
    step();
    // One step in the water is enough to drop the target. The pointer itself is cleared, which is
    // why moving the ship 50 ahead afterwards does not bring it back.
    EXPECT_EQ(torpedo->getTarget(), nullptr);
    // It runs straight on, even when the ship moves in front of it again.
    ship->position = torpedo->position + V3(0, 0, 50);
    steps(5);
    EXPECT_EQ(torpedo->getTarget(), nullptr);
    // Onto land: the unit explosion.
    terrain.water = [](float, float) { return false; };
    step();
    EXPECT_EQ(torpedo->kinds, std::vector<int>{4});
    EXPECT_EQ(torpedo->sizes, std::vector<float>{1.0f});
    EXPECT_EQ(torpedo->lifeState, LifeState::Finished);
}

// The sub-type picks the direct damage and the size of the explosion, with 1 and 4 alike. Power
// multiplies the direct damage by 4 (3 becomes 12, 6.5 becomes 26) but leaves the size and the
// blast as they are.
TEST_F(OrdnanceTest, DirectHitsAsATableOfSubTypes)
{
    struct CCase {
        int subType;
        bool powered;
        float damage;
        float size;
    };
    const CCase cases[] = {{1, false, 3.0f, 1.0f}, {2, false, 4.0f, 2.0f}, {3, false, 6.5f, 3.0f},
                           {4, false, 3.0f, 1.0f}, {1, true, 12.0f, 1.0f}, {3, true, 26.0f, 3.0f}};
    terrain.point = [](const V3&) { return 0u; };
    for (const CCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.subType) + (c.powered ? " powered" : ""));
        // The previous row's victim stood in the same place, so it is taken out of the list before
        // it can be hit again.
        world.list.clear();
        world.broadcasts.clear();
        gametest::FakeAircraft* a = carrier({0, 150, 0});
        CRefPtr<CScriptedTarget> victim(new CScriptedTarget(ObjectKind::Building, {0, 140, 0}));
        world.addObject(victim.get());
        // The sub-type is set on a copy, as the record is shared by other tests.
        CRefPtr<JWeapon2Item> item = requireEquipmentItem<JBombItem>("bomb_1m").clone();
        item->subType = c.subType;
        CRefPtr<CRecording<JBomb>> bomb(new CRecording<JBomb>(static_cast<JBombItem&>(*item)));
        world.addObject(bomb.get());
        bomb->launcher = a;
        bomb->setTrackedObject(a);
        bomb->powered = c.powered;
        bomb->launchFrom(*a, {0, 150, 0});
        // Set after launchFrom, which places the bomb at 150. At 141 it is 1 unit from the victim
        // at 140, well inside its reach of 5.
        bomb->position = V3(0, 141, 0);
        bomb->tryBorn();
        frames(1);
        // The direct hit, then the blast.
        ASSERT_EQ(victim->hits.size(), 2u);
        const CHitRecord& hit = victim->hits[0];
        EXPECT_EQ(hit.kind, HitKind::Other);
        EXPECT_EQ(hit.damage, c.damage);
        EXPECT_EQ(hit.victim, victim.get());
        // The direct hit names the bomb as the attacker, whereas the blast below names the
        // aircraft that launched it.
        EXPECT_EQ(hit.attacker, bomb.get());
        // The segment test reports a child of this node. The record names the node that carries
        // the sub-object, so the search has to climb from the node hit to its parent.
        EXPECT_EQ(hit.part, victim->partNode.get());
        EXPECT_EQ(bomb->kinds, std::vector<int>{2});
        EXPECT_EQ(bomb->sizes, std::vector<float>{c.size});
        ASSERT_EQ(world.broadcasts.size(), 1u);
        EXPECT_EQ(world.broadcasts[0].damage, 4.0f); // the blast is not multiplied
        EXPECT_EQ(world.broadcasts[0].radius, 10.0f);
        // The falloff is minus the damage over the radius squared: -4 / 10² = -0.04.
        EXPECT_EQ(world.broadcasts[0].falloff, -4.0f / 100.0f);
        EXPECT_EQ(world.broadcasts[0].attacker, a);
        EXPECT_EQ(bomb->lifeState, LifeState::Finished);
    }
}

TEST_F(OrdnanceTest, OtherSubTypesFinishWithoutDamageOrExplosion)
{
    gametest::FakeAircraft* a = carrier({0, 150, 0});
    CRefPtr<JWeapon2Item> item = requireEquipmentItem<JBombItem>("bomb_1m").clone();
    // 7 is outside the sub-types 1 to 4 of the table above. Such a bomb still notes what it struck
    // and finishes, but does no harm and shows nothing.
    item->subType = 7;
    for (bool onGround : {false, true}) {
        SCOPED_TRACE(onGround ? "on the ground" : "direct hit");
        terrain.point = [&](const V3&) { return onGround ? 0xFFFFu : 0u; };
        // With a reach of 0 the victim cannot be hit from 1 unit away, which leaves the ground as
        // the only thing struck in the second row.
        CRefPtr<CScriptedTarget> victim(new CScriptedTarget(ObjectKind::Building, {0, 140, 0}, onGround ? 0.0f : 5.0f));
        world.addObject(victim.get());
        CRefPtr<JBomb> bomb = free<JBomb>(static_cast<JBombItem&>(*item), *a, {0, 141, 0});
        bomb->tryBorn();
        // Counted after the bomb has been added and before the frame, so an explosion group put
        // under the root would show as a difference.
        const std::size_t nodes = world.root->getChildCount();
        frames(1);
        EXPECT_TRUE(victim->hits.empty());
        EXPECT_TRUE(world.broadcasts.empty());
        EXPECT_EQ(bomb->lifeState, LifeState::Finished);
        EXPECT_EQ(bomb->explosionKind, onGround ? 1 : 2);
        EXPECT_EQ(world.root->getChildCount(), nodes); // no explosion group
        // The first row's victim has a reach of 5. Left in the world, it would be struck by the
        // second bomb and turn the ground case into a direct hit.
        world.list.resize(1);
        world.root->removeChild(victim.get());
        world.root->removeChild(bomb.get());
    }
}

// Ordnance joins the clock at birth, not when it is made, and disabling it must undo both ties:
// the one to the clock and the one to the aircraft it tracks. A tie left behind would point at an
// object that may be gone.
TEST_F(OrdnanceTest, OrdnanceIsOnTheGameClockFromBirthToDisable)
{
    gametest::FakeAircraft* a = carrier({0, 150, 0});
    struct CCase {
        const char* name;
        CRefPtr<JWeapon2> weapon;
    };
    // The three are made before the first is born, so they wait side by side. The last entry of
    // the clock is then the one just born.
    const CCase cases[] = {
        {"bomb", free<JBomb>(requireEquipmentItem<JBombItem>("bomb_1m"), *a, {0, 150, 0})},
        {"rocket", free<JRocket>(requireEquipmentItem<JRocketItem>("rocket"), *a, {0, 150, 0})},
        {"torpedo", free<JTorpedo>(requireEquipmentItem<JTorpedoItem>("torpedo"), *a, {0, 150, 0})},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.weapon->kind, ObjectKind::Ordnance);
        EXPECT_EQ(c.weapon->country, Country::None);
        EXPECT_FALSE(world.clock.holds(c.weapon.get()));
        ASSERT_TRUE(c.weapon->tryBorn());
        EXPECT_TRUE(world.clock.holds(c.weapon.get()));
        EXPECT_EQ(world.clock.clients.back(), (std::pair<IClockClient*, int>(c.weapon.get(), 1)));
        EXPECT_TRUE(a->getDestroyListeners().count(c.weapon.get()));
        c.weapon->disable();
        EXPECT_FALSE(world.clock.holds(c.weapon.get()));
        EXPECT_FALSE(a->getDestroyListeners().count(c.weapon.get()));
    }
    EXPECT_EQ(cases[0].weapon->weaponKind, 3);
    EXPECT_EQ(cases[1].weapon->weaponKind, 2);
    EXPECT_EQ(cases[2].weapon->weaponKind, 4);
}

// The prediction takes the velocity first and the place second, like the bomb's. From a height of
// 20 the fall takes sqrt(2 x 20 / 9.8), about 2.02 s, so at 100 a second the way is at most 202.
TEST_F(OrdnanceTest, TorpedoEntryPredictionFollowsTheFallInTheAir)
{
    terrain.height = [](float, float) { return 0.0f; };
    const V3 entry = predictTorpedoEntry(V3(0, 0, 100), V3(0, 20, 0));
    // The result is the first point at or below the surface, not one set to its height: y may lie
    // up to 1 below 0, while the bomb's prediction returns the ground's height exactly.
    EXPECT_LE(entry.y, 0.0f);
    EXPECT_GT(entry.y, -1.0f);
    EXPECT_EQ(entry.x, 0.0f);
    // About 2 s of fall at a little under 100 units/s.
    EXPECT_GT(entry.z, 180.0f);
    EXPECT_LT(entry.z, 202.0f);
    // Without any velocity it falls straight down, so x and z must come back unchanged and no
    // direction may be derived from a zero length.
    const V3 still = predictTorpedoEntry(V3(0, 0, 0), V3(5, 20, 6));
    EXPECT_EQ(still.x, 5.0f);
    EXPECT_EQ(still.z, 6.0f);
}

} // namespace
