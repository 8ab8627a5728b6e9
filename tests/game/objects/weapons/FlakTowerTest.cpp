// Flak: tracers, the firing sound, hit decisions, shells and their burst;
// gun towers: limits, aiming, the pivot, the rates, the camera and the
// firing sound; the turret-limits reader.
#include "WeaponsFixture.h"

#include "engine/core/scene/Camera.h"
#include "game/objects/base/Aiming.h"
#include "game/objects/sound/GameSound3D.h"
#include "game/objects/weapons/Flak.h"
#include "game/objects/weapons/Tower.h"

#include <cmath>

using namespace Brak;

namespace {

// Runs a flak on a stand-alone owner and drives it frame by frame. The tests script the rolls and
// hit answers, then read the outcome from counters, the target's hits and the world's broadcasts.
// Each test that sets a flak up ends with shutDown, which takes its trails and sound out of the
// scene and drops the target.
class FlakTest : public WeaponsFixture {
protected:
    // A building-like owner (kind 3) at the origin carrying a set-up flak.
    CRefPtr<JFlak> placeFlak(JGameObject*& owner)
    {
        owner = addAircraft({0, 0, 0});
        owner->kind = ObjectKind::Building;
        CRefPtr<JFlak> flak(new JFlak(owner));
        appendChild(*owner, flak.get());
        flak->setUp();
        return flak;
    }
    std::vector<JFlakProjectile*> shells() const
    {
        // Shells are direct children of the world's root, not of the flak. The pointers hold no
        // reference, so a caller that needs a shell after its burst must take one.
        std::vector<JFlakProjectile*> out;
        for (const auto& child : world.root->getChildren())
            if (auto* shell = dynamic_cast<JFlakProjectile*>(child.get()))
                out.push_back(shell);
        return out;
    }
};

TEST_F(FlakTest, TracersAndSoundOnlyWhileFiringWithAmmunitionOutOfShellMode)
{
    JGameObject* owner = nullptr;
    CRefPtr<JFlak> flak = placeFlak(owner);
    EXPECT_EQ(flak->getFlagValue(2), 0u);
    // The trails hang from the world and only their emitter from the flak, so trails already drawn
    // are not children of the gun.
    EXPECT_EQ(flak->getTrails()->getParent(), world.root.get());
    EXPECT_EQ(flak->getTrails()->getEmitter()->getParent(), flak.get());
    EXPECT_FALSE(flak->segmentHitsGround({0, 10, 0}, {0, -10, 0}));
    auto* target = addAircraft({0, 400, 800});
    flak->setTarget(target);
    scriptRolls({});

    // The prompt, shell mode and an owner outside state 1 stop everything. Lack of ammunition is
    // different: with 0 the tracers and sound stay off, but hits are still rolled for.
    struct CCase {
        bool trigger, prompt, shellMode;
        int ammunition;
        int ownerState;
        bool emits;
        bool rolls;
    };
    for (const CCase c : {CCase{true, false, false, 600, 1, true, true}, CCase{false, false, false, 600, 1, false, false},
                          CCase{true, true, false, 600, 1, false, false}, CCase{true, false, true, 600, 1, false, false},
                          CCase{true, false, false, 0, 1, false, true}, CCase{true, false, false, 600, 2, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.trigger << c.prompt << c.shellMode << c.ammunition << c.ownerState);
        flak->trigger = c.trigger;
        flak->shellMode = c.shellMode;
        control.prompt = c.prompt;
        owner->lifeState = lifeStateFrom(c.ownerState);
        // Writes through the const record the flak reads, so each row sets its own count and 600
        // is put back after the loop.
        const_cast<JFlakItem*>(flak->getItem())->ammunition = c.ammunition;
        rollCount = 0;
        // Cleared by hand before the frames run, so a true value below must come from this row and
        // not from the one before.
        flak->getTrails()->emitting = false;
        flak->getFiringSound()->setVisible(false);
        frames(10);
        EXPECT_EQ(flak->getTrails()->emitting, c.emits);
        EXPECT_EQ(flak->getFiringSound()->isVisible(), c.emits);
        EXPECT_EQ(rollCount > 0, c.rolls);
        EXPECT_EQ(flak->getItem()->ammunition, c.ammunition); // never lowered
        EXPECT_TRUE(shells().empty());
    }
    const_cast<JFlakItem*>(flak->getItem())->ammunition = 600;
    control.prompt = false;

    flak->shutDown();
    EXPECT_EQ(flak->getTrails()->getParent(), nullptr);
    EXPECT_EQ(flak->getFiringSound()->getParent(), nullptr);
    EXPECT_EQ(flak->getTarget(), nullptr);
}

TEST_F(FlakTest, TheUserIsTestedWithTracersOthersRolled)
{
    JGameObject* owner = nullptr;
    CRefPtr<JFlak> flak = placeFlak(owner);
    // The owner's factor scales the damage: a bullet of 0.8 to 1.2 arrives as 0.4 to 0.6.
    owner->damageFactor = 0.5f;
    auto* user = addAircraft({0, 400, 800}, true);
    world.player = user;
    flak->setTarget(user);
    flak->trigger = true;
    // The first of the two scripted tests misses and the second hits, which accounts for two
    // queries but a single hit.
    scriptHits({0, 1});
    scriptRolls({0.0f});
    frames(5);
    EXPECT_EQ(queried.size(), 2u);
    EXPECT_EQ(rollCount, 0);
    ASSERT_EQ(user->hits.size(), 1u);
    EXPECT_EQ(user->hits[0].attacker, owner);
    EXPECT_EQ(user->hits[0].part, nullptr);
    EXPECT_GE(user->hits[0].damage, 0.8f * 0.5f);
    EXPECT_LE(user->hits[0].damage, 1.2f * 0.5f);
    EXPECT_EQ(user->hitReactions.size(), 1u);

    // The user outside state 1 is rolled for like any other target.
    user->lifeState = LifeState::Finished;
    queried.clear();
    // The hit count rises only from 1 to 2, and no segment is queried, so the hit comes from the
    // rolls alone.
    scriptRolls({0.5f, 0.0f});
    frames(8);
    EXPECT_TRUE(queried.empty());
    EXPECT_EQ(user->hits.size(), 2u);
    // Unsets the player before the test ends, so the world no longer points at this aircraft.
    world.player = nullptr;
    flak->shutDown();
}

TEST_F(FlakTest, ShellsLeaveAfterTheReloadAndBurstAtTheInterceptPoint)
{
    JGameObject* owner = nullptr;
    CRefPtr<JFlak> flak = placeFlak(owner);
    // A target crossing at 800 units, 400 up.
    auto* target = addAircraft({-200, 400, 800}, false, {100, 0, 0});
    flak->setTarget(target);
    flak->shellMode = true;
    flak->trigger = true;
    scriptRolls({0.0f, 0.0f, 0.0f});
    int frame = 0;
    // The limit of 500 frames is 5000 ms, beyond the longest accepted wait, so a flak that never
    // fires fails the checks below and does not hang the test.
    while (shells().empty() && frame < 500) {
        frameMove(10);
        ++frame;
    }
    // The reload lies between 2500 and 4500 ms, with one 10 ms frame of slack at either end.
    EXPECT_GE(frame * 10, 2500 - 10);
    EXPECT_LE(frame * 10, 4500 + 10);
    EXPECT_EQ(rollCount, 0); // shell mode scores no tracer or roll hits
    ASSERT_EQ(shells().size(), 1u);
    // Holds a reference, because the shell leaves the scene when it bursts and is still read
    // afterwards.
    CRefPtr<JFlakProjectile> shell(shells()[0]);
    // The time t solves |p + v t| = 300 t. For the position and velocity the target was placed
    // with, this becomes 2t² + t - 21 = 0, so t is 3 s and the meeting point is (100, 400, 800),
    // which is 900 units away, or 3 s at 300.
    const auto t = solveInterceptTime({0, 0, 0}, target->position, target->velocity, 300.0f);
    ASSERT_TRUE(t.has_value());
    // It flew its first step in the frame it left.
    EXPECT_NEAR(shell->timeToImpact, *t - 0.01f, 1e-4);
    const CVector3<float> expected = target->position + target->velocity * *t;
    EXPECT_NEAR(shell->aimPoint.x, expected.x, 1e-3);
    EXPECT_NEAR(shell->aimPoint.y, expected.y, 1e-3);
    EXPECT_NEAR(shell->aimPoint.z, expected.z, 1e-3);

    // No further shell may leave while this one flies, or a second burst could upset the count of
    // broadcasts.
    flak->trigger = false;
    const std::size_t before = world.broadcasts.size();
    for (int i = 0; i < 500 && shell->getParent(); ++i)
        frameMove(10);
    EXPECT_EQ(shell->getParent(), nullptr);
    ASSERT_EQ(world.broadcasts.size(), before + 1);
    const gametest::CBroadcast& b = world.broadcasts.back();
    EXPECT_NEAR((b.point - expected).getLength(), 0.0f, 300.0f * 0.01f + 1e-3f); // within one step
    EXPECT_EQ(b.damage, 0.5f);
    EXPECT_EQ(b.falloff, -0.025f);
    EXPECT_EQ(b.radius, 30.0f);
    EXPECT_EQ(b.attacker, nullptr);
    flak->shutDown();
}

TEST_F(FlakTest, AShellWithoutASolutionStillBurstsAndIsRemoved)
{
    JGameObject* owner = nullptr;
    CRefPtr<JFlak> flak = placeFlak(owner);
    // Faster than the shell and flying away: no intercept.
    auto* target = addAircraft({0, 300, 300}, false, {0, 0, 400});
    flak->setTarget(target);
    // Built directly, without trigger or reload. Its time is read before launch, so no step has
    // been taken off it yet.
    CRefPtr<JFlakProjectile> shell(new JFlakProjectile(*flak));
    EXPECT_FALSE(solveInterceptTime({0, 0, 0}, target->position, target->velocity, 300.0f).has_value());
    // The fallback is the straight distance to the target over the shell's speed: about 424.3 /
    // 300, or 1.41 s. The 200 frames below are 2 s, enough for the burst.
    EXPECT_NEAR(shell->timeToImpact, target->position.getLength() / 300.0f, 1e-5);
    shell->launch();
    frames(200);
    EXPECT_EQ(shell->getParent(), nullptr);
    EXPECT_EQ(world.broadcasts.size(), 1u);
    flak->shutDown();
}

TEST_F(FlakTest, AMissingOrWrongFlakRecordNamesTheItem)
{
    JGameObject* owner = addAircraft({0, 0, 0});
    clearEquipmentTable();
    EXPECT_THROW(
        {
            try {
                JFlak flak(owner);
            } catch (const std::runtime_error& e) {
                // The table was cleared, so the message carries no file name in front.
                EXPECT_STREQ(e.what(), "Equipment item \"flak1\" is missing or of the wrong kind");
                // Thrown again so that EXPECT_THROW sees it; the inner catch is there only to
                // check the text.
                throw;
            }
        },
        std::runtime_error);
    // Now the name exists but belongs to a gun, which the flak must refuse just like a missing
    // record.
    loadTable(std::string("GunItem flak1 { ") + equipmenttest::kGunKeys + " }");
    EXPECT_THROW(JFlak flak(owner), std::runtime_error);
    EXPECT_THROW(JTower tower(owner, CTurretLimits{}), std::runtime_error); // no "M4"
}

class TowerTest : public WeaponsFixture {
protected:
    // Each call makes a new owner and overwrites the member, so owner refers to the latest tower
    // only.
    CRefPtr<JTower> placeTower(const CTurretLimits& limits)
    {
        owner = addAircraft({0, 0, 0}, true);
        CRefPtr<JTower> tower(new JTower(owner, limits));
        appendChild(*owner, tower.get());
        return tower;
    }
    static CTurretLimits degrees(float a1, float a2, float b1, float b2)
    {
        // The limits go through the same text reader as real data. to_string writes -90 as
        // "-90.000000", and the keys must stand in the order a1, a2, b1, b2.
        const std::string text = "{ a1 " + std::to_string(a1) + " a2 " + std::to_string(a2) + " b1 " +
                                 std::to_string(b1) + " b2 " + std::to_string(b2) + " }";
        CStructuredDataText reader;
        reader.initFromText(text.c_str());
        return readTurretLimits(reader);
    }
    JGameObject* owner = nullptr;
};

TEST_F(TowerTest, LimitsAreReadInDegreesAndConvertedInFloat)
{
    const CTurretLimits l = degrees(-90, 90, -10, 60);
    // Exact equality: the conversion has to be a float multiplication by this constant, as one
    // done in double could differ in the last bit.
    EXPECT_EQ(l.a1, -90.0f * 0.017453292f);
    EXPECT_EQ(l.b2, 60.0f * 0.017453292f);
    // Only a yaw range of the whole 360 degrees counts as a full circle; 359 does not.
    EXPECT_TRUE(placeTower(degrees(-180, 180, -10, 60))->fullCircle);
    EXPECT_FALSE(placeTower(degrees(-179, 180, -10, 60))->fullCircle);
    EXPECT_FALSE(placeTower(l)->fullCircle);
    // Refused in turn: a section without braces, b2 ahead of b1, and a key left over at the end.
    for (const char* text : {"a1 1 a2 2 b1 3 b2 4", "{ a1 1 a2 2 b2 3 b1 4 }", "{ a1 1 a2 2 b1 3 b2 4 x 5 }"}) {
        CStructuredDataText reader;
        reader.initFromText(text);
        EXPECT_THROW(readTurretLimits(reader), CStructuredDataText::exception) << text;
    }
}

TEST_F(TowerTest, AimAtInsideOnABoundAndOutside)
{
    CRefPtr<JTower> tower = placeTower(degrees(-90, 45, 0, 60));
    const float rad = 0.017453292f;
    // Yaw is measured from +z towards +x, and pitch from the horizontal distance. Both start at
    // the tower's origin, not at the pivot 0.2 above it, or the level point (0, 0, 100) would fall
    // below the lower pitch limit of 0.
    const float inYaw = std::atan2(50.0f, 100.0f);
    const float inPitch = std::atan2(50.0f, std::sqrt(50.0f * 50.0f + 100.0f * 100.0f));
    struct CCase {
        CVector3<float> point;
        bool inside;
        float yaw, pitch; // as stored, radians
    };
    // A point exactly on a bound counts as inside. Outside, the angle is clamped: straight behind
    // is a yaw of 180 degrees and becomes 45, although -90 is nearer around the circle.
    for (const CCase& c : {CCase{{50, 50, 100}, true, inYaw, inPitch}, CCase{{0, 0, 100}, true, 0, 0},
                           CCase{{100, 0, 0}, false, 45 * rad, 0}, CCase{{0, 0, -100}, false, 45 * rad, 0},
                           CCase{{0, -100, 100}, false, 0, 0}, CCase{{0, 1000, 1}, false, 0, 60 * rad}}) {
        SCOPED_TRACE(testing::Message() << c.point.x << " " << c.point.y << " " << c.point.z);
        EXPECT_EQ(tower->canAimAt(c.point), c.inside);
        // A refused aim still turns the tower to the clamped angles; the result only tells whether
        // the point itself could be reached.
        EXPECT_EQ(tower->aimAt(c.point), c.inside);
        EXPECT_NEAR(tower->yaw, c.yaw, 1e-5);
        EXPECT_NEAR(tower->pitch, c.pitch, 1e-5);
    }
}

TEST_F(TowerTest, ThePivotRatesCameraAndFiringSound)
{
    CRefPtr<JTower> tower = placeTower(degrees(-180, 180, -30, 80));
    tower->yaw = 0.4f;
    tower->pitch = 0.3f;
    tower->yawRate = 1.0f;
    tower->pitchRate = -0.5f;
    // Ten frames of 10 ms are 0.1 s, so the yaw goes from 0.4 to 0.5 and the pitch from 0.3 to
    // 0.25.
    frames(10);
    EXPECT_NEAR(tower->yaw, 0.5f, 1e-5);
    EXPECT_NEAR(tower->pitch, 0.25f, 1e-5);
    CMatrix rx, ry;
    D3DXMatrixRotationX(&rx, -tower->pitch);
    D3DXMatrixRotationY(&ry, tower->yaw);
    // Vectors multiply from the left in D3DX, so the 0.2 offset is applied first and then turned
    // with the barrel. The pivot's position therefore shifts with both angles.
    const CMatrix expected = CMatrix::createTranslation(CVector3<float>(0, 0.2f, 0)) * rx * ry;
    const CMatrix& pivot = *tower->getPivot()->getTransformSlot().getValuePtr();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR((&pivot._11)[i], (&expected._11)[i], 1e-6) << i;
    const CVector3<float> at = tower->getPivotPosition();
    EXPECT_NEAR(at.x, expected._41, 1e-6);
    EXPECT_NEAR(at.y, expected._42, 1e-6);
    EXPECT_NEAR(at.z, expected._43, 1e-6);

    // A full circle wraps.
    tower->yawRate = 10.0f;
    frames(50);
    EXPECT_LE(std::fabs(tower->yaw), 3.1415927f);

    JCamera* camera = tower->getCamera();
    EXPECT_EQ(camera->getParent(), tower->getPivot());
    EXPECT_FALSE(camera->isActive());
    EXPECT_EQ(tower->getGun()->getParent(), tower->getPivot());
    JGameSound3D* sound = tower->getFiringSound();
    EXPECT_EQ(sound->getParent(), tower->getGun());
    EXPECT_FALSE(sound->isVisible());
    // No frame runs between the call and the checks, so setTrigger itself must switch both the
    // sound and the gun.
    tower->setTrigger(true);
    EXPECT_TRUE(sound->isVisible());
    EXPECT_TRUE(tower->getGun()->trigger);
    tower->setTrigger(false);
    EXPECT_FALSE(sound->isVisible());
    EXPECT_FALSE(tower->getGun()->trigger);
}

} // namespace
