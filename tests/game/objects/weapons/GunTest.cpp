// Guns: the set-up from the record, firing and its effects, the own round
// count, hit decisions (rolls between computer objects, tracer tests when
// the player is involved) and the user-hit feedback.
#include "WeaponsFixture.h"

#include "engine/core/values/Path.h"
#include "engine/render/material/Material2.h"
#include "engine/render/model/ModelGroup.h"
#include "engine/render/particles/ParticleTrail.h"
#include "game/objects/base/Aiming.h"
#include "game/objects/weapons/Gun.h"

#include <algorithm>
#include <cmath>

using namespace Brak;

namespace {

// Mounts guns through the same node chain as in play: the owner carries a translated group, and
// the group carries the gun. The tests read places in the owner's space, so the offset of 1 up and
// 2 ahead shows up in their numbers.
class GunTest : public WeaponsFixture {
protected:
    // A gun of record name on owner, 1 up and 2 ahead of its origin, set up.
    CRefPtr<JGun> mountGun(JGameObject* owner, const char* name = "M4")
    {
        // The gun is attached before setUp runs, because the set-up hangs nodes elsewhere in the
        // tree (the light under the owner, the trails under the world root) and their expected
        // places include the mount's offset.
        CRefPtr<JGroup> mount(new JGroup(CMatrix::createTranslation(CVector3<float>(0, 1, 2))));
        appendChild(*owner, mount.get());
        CRefPtr<JGun> gun(new JGun(owner, &requireEquipmentItem<JGunItem>(name)));
        appendChild(*mount, gun.get());
        gun->setUp();
        return gun;
    }
};

TEST_F(GunTest, SetUpFromTheDemoRecord)
{
    // At 0.1 s a bullet and a life of 1250 ms, 1.25 / 0.1 gives 12.5 tracers in flight at once.
    // Rounding half to even makes that 12, where rounding half up would give 13.
    const CTracerSetup s = tracerSetup(requireEquipmentItem<JGunItem>("M4"));
    EXPECT_FLOAT_EQ(s.secondsPerBullet, 0.1f);
    EXPECT_EQ(s.particles, 12); // 12.5 to even
    EXPECT_EQ(s.lifeMs, 1250);
    EXPECT_EQ(s.intervalMs, 100);

    JGameObject* owner = addAircraft({0, 0, 0}, true);
    CRefPtr<JGun> gun = mountGun(owner);
    EXPECT_EQ(gun->getFlagValue(0), ~0u);
    EXPECT_EQ(gun->getFlagValue(2), 0u);

    JParticleSystem* trails = gun->getTrails();
    ASSERT_NE(trails, nullptr);
    // The trails hang under the world root and not under the gun, so tracers already in the air do
    // not inherit the owner's later movement. The aim node serves as their emitter.
    EXPECT_EQ(trails->getParent(), world.root.get());
    EXPECT_FALSE(trails->emitting);
    EXPECT_EQ(trails->getInterval(), 100);
    EXPECT_EQ(trails->getEmitter(), gun->getAimNode());
    auto* trail = dynamic_cast<JParticleTrail*>(trails->getGeometry());
    ASSERT_NE(trail, nullptr);
    EXPECT_EQ(trail->getMaxParticles(), 12u);
    // A life of 1250 ms at a speed of 800 a second lets a tracer cover 1000 units.
    EXPECT_EQ(*trail->getLifetimeSlot().getValuePtr(), 1250);
    EXPECT_EQ(*trail->getSpeedSlot().getValuePtr(), 800.0f);
    EXPECT_EQ(*trail->getSpreadSlot().getValuePtr(), CVector3<float>(4, 4, 0));
    EXPECT_EQ(*trail->getTrailLengthSlot().getValuePtr(), 20);
    EXPECT_EQ(trails->getMaterial()->getModeWord(JMaterial2::BlendMode), 2u);
    EXPECT_EQ(trails->getMaterial()->getModeWord(JMaterial2::CullMode), 1u);
    EXPECT_EQ(trails->getMaterial()->getTextureMaps().count("mainMap"), 1u);
    EXPECT_FALSE(gun->getFlash()->isVisible());

    // The light: under the owner, 0.3 ahead of the aim node along z.
    JPointLight* light = gun->getMuzzleLight();
    EXPECT_EQ(light->getParent(), owner);
    EXPECT_EQ(*light->getAttenuation(), CVector3<float>(1, 0, 10));
    // The light's matrix is relative to the owner, so it holds the mount's offset as well: 1 up,
    // and 2 + 0.3 = 2.3 ahead.
    const CMatrix& m = *light->getTransformSlot().getValuePtr();
    EXPECT_FLOAT_EQ(m._41, 0.0f);
    EXPECT_FLOAT_EQ(m._42, 1.0f);
    EXPECT_FLOAT_EQ(m._43, 2.3f);

    // The flicker: black, half, full, black over 100 ms.
    const CVector3<float> expected[] = {{0, 0, 0}, {8, 6, 2}, {16, 12, 4}, {0, 0, 0}};
    // These are increments, not times: the colour is read at 0, 25, 50 and 100 ms. The first entry
    // moves no frame, so it checks the colour the set-up leaves behind. The peak of (16, 12, 4)
    // comes at 50 ms, and 25 ms gives half of it.
    const int steps[] = {0, 25, 25, 50};
    for (int i = 0; i < 4; ++i) {
        if (steps[i])
            frameMove(std::uint32_t(steps[i]));
        const CVector3<float> c = *light->getDiffuse();
        EXPECT_NEAR(c.x, expected[i].x, 1e-4) << i;
        EXPECT_NEAR(c.y, expected[i].y, 1e-4) << i;
        EXPECT_NEAR(c.z, expected[i].z, 1e-4) << i;
    }
}

// A gun fires when its trigger is held and no prompt is open, and the prompt holds back the
// computer's guns as well as the player's. The effects, the round count, the statistics and the
// rolls must agree with that one decision.
TEST_F(GunTest, FiringAsATableOverTriggerPromptAndOwner)
{
    struct CCase {
        bool trigger, prompt, player;
        bool fires;
    };
    for (const CCase c : {CCase{true, false, true, true}, CCase{true, true, true, false}, CCase{false, false, true, false},
                          CCase{true, false, false, true}, CCase{true, true, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.trigger << c.prompt << c.player);
        // The world, the controls and the roll counter outlive a row of the table, so what an
        // earlier row recorded is cleared before the next gun is mounted.
        world.recorded.weaponsFired.clear();
        rollCount = 0;
        scriptRolls({});
        JGameObject* owner = addAircraft({0, 0, 0}, c.player);
        JGameObject* target = addAircraft({0, 0, 300});
        CRefPtr<JGun> gun = mountGun(owner);
        gun->setTarget(target);
        control.prompt = c.prompt;
        gun->trigger = c.trigger;
        JPointLight* light = gun->getMuzzleLight();

        frames(1);
        EXPECT_EQ(gun->getTrails()->emitting, c.fires);
        EXPECT_EQ(gun->getFlash()->isVisible(), c.fires);
        // The muzzle light lights the owner just while the gun fires. The owner is entered among
        // the light's nodes on the first firing frame and taken out again on the first frame after
        // release.
        EXPECT_EQ(light->getLitNodes().count(owner), c.fires ? 1u : 0u);
        frames(9);
        // Ten frames of 10 ms make 0.1 s, which at 0.1 s a bullet is one round: 600 becomes 599.
        // The count falls by a tenth of a round a frame, not by whole bullets.
        EXPECT_NEAR(gun->getRounds(), c.fires ? 599.0f : 600.0f, 1e-3);
        // countWeaponFired only for the player's gun, 10 x 0.01 a frame.
        ASSERT_EQ(world.recorded.weaponsFired.size(), c.fires && c.player ? 10u : 0u);
        for (const auto& [kind, amount] : world.recorded.weaponsFired) {
            EXPECT_EQ(kind, 1);
            EXPECT_NEAR(amount, 0.1f, 1e-6);
        }
        // The computer rolls only while firing, once per decision.
        EXPECT_EQ(rollCount >= 2, c.fires && !c.player);
        // Together with the check above this rules out exactly one roll: a firing computer gun
        // rolls at least twice in 100 ms, since decisions are 40 ms apart, and the other rows do
        // not roll at all.
        EXPECT_EQ(rollCount == 0, !c.fires || c.player);

        gun->trigger = false;
        frames(1);
        EXPECT_FALSE(gun->getTrails()->emitting);
        EXPECT_FALSE(gun->getFlash()->isVisible());
        EXPECT_EQ(light->getLitNodes().count(owner), 0u);
        // The gun is shut down before the next row, so that it adds nothing to the counters the
        // next row checks.
        gun->shutDown();
        control.prompt = false;
    }
}

TEST_F(GunTest, EachGunCountsItsOwnRoundsAndTheRecordKeepsItsAmmunition)
{
    // Two guns of the same record fire for 1000 frames of 10 ms, which is 10 s or 100 rounds each.
    // Had they shared one count, it would stand at 400; had they counted in the record, its 600
    // would have changed.
    JGameObject* owner = addAircraft({0, 0, 0});
    CRefPtr<JGun> a = mountGun(owner), b = mountGun(owner);
    a->trigger = b->trigger = true;
    frames(1000);
    EXPECT_EQ(requireEquipmentItem<JGunItem>("M4").ammunition, 600);
    // A thousand float subtractions of about 0.1 add up a rounding error, hence the wider
    // tolerance than in the short runs.
    EXPECT_NEAR(a->getRounds(), 500.0f, 0.05f); // float steps
    EXPECT_NEAR(b->getRounds(), 500.0f, 0.05f);

    // 25 rounds a second in 16 ms frames: 0.4 a frame, 2 in five frames.
    CRefPtr<JGun> c = mountGun(owner, "G25");
    c->trigger = true;
    frames(5, 16);
    // Five frames at 0.4 rounds take 2 from 600. The 1500 frames that follow take another 600,
    // which ends near -2.
    EXPECT_NEAR(c->getRounds(), 598.0f, 1e-3);
    // The count goes below 0 and the gun keeps firing.
    frames(1500, 16);
    EXPECT_LT(c->getRounds(), 0.0f);
    EXPECT_TRUE(c->getTrails()->emitting);
}

TEST_F(GunTest, DecisionsComeOnTheFirstUpdateThenEvery40Ms)
{
    // The step is varied because decisions can fall only on frames: the 40 ms interval has to hold
    // both at 10 ms and at 20 ms a frame.
    for (const std::uint32_t step : {10u, 20u}) {
        SCOPED_TRACE(step);
        JGameObject* owner = addAircraft({0, 0, 0}, true);
        CRefPtr<JGun> gun = mountGun(owner);
        gun->setTarget(addAircraft({0, 0, 300}));
        // The query is scripted without hits and serves as a probe: a growing list of queried
        // nodes marks a frame with a decision. This works because the player's gun uses the tracer
        // test, and it needs no trigger.
        scriptHits({});
        queried.clear();
        std::vector<int> decisionFrames;
        for (int f = 0; f < 200; ++f) {
            const std::size_t before = queried.size();
            frameMove(step);
            if (queried.size() != before)
                decisionFrames.push_back(f);
        }
        ASSERT_FALSE(decisionFrames.empty());
        EXPECT_EQ(decisionFrames.front(), 0);
        // Never before 40 ms minus a step, always by 40 ms plus a step.
        const int interval = int(40 / step);
        // In frames, the gap may be 4 or 5 at a step of 10 ms, and 2 or 3 at a step of 20 ms. The
        // extra frame allows for the timer being just short of 40 ms when a frame is checked.
        for (std::size_t i = 1; i < decisionFrames.size(); ++i) {
            const int gap = decisionFrames[i] - decisionFrames[i - 1];
            EXPECT_GE(gap, interval) << i;
            EXPECT_LE(gap, interval + 1) << i;
        }
        gun->shutDown();
    }
}

// Between computer objects a hit is a bare roll against 0.01. The target stands at 5000, beyond
// the 1000 units a tracer covers, so the hits also show that distance plays no part in the roll.
TEST_F(GunTest, ComputerAgainstComputerHitsExactlyOnRollsBelowOnePercent)
{
    JGameObject* owner = addAircraft({0, 0, 0});
    owner->damageFactor = 2.0f;
    auto* target = addAircraft({0, 0, 5000});
    CRefPtr<JGun> gun = mountGun(owner);
    gun->setTarget(target);
    gun->trigger = true;
    // Hits are on offer to a tracer test here, so one run by mistake would show up both as a
    // queried node and as extra hits.
    scriptHits({1, 1, 1});
    std::deque<float> script;
    std::vector<bool> expected;
    for (int i = 0; i < 40; ++i) {
        // Six of the 40 rolls are 0.0099 (i = 3, 10, 17, 24, 31 and 38) and must hit. The rolls of
        // exactly 0.01 must miss, which pins the comparison as strictly below.
        const float r = (i % 7 == 3) ? 0.0099f : (i % 5 == 0 ? 0.01f : 0.5f);
        script.push_back(r);
        expected.push_back(r < 0.01f);
    }
    scriptRolls(script);
    frames(160); // 40 decisions
    // One roll a decision, with 160 frames / 4 = 40 decisions. The six hits do not raise the
    // count, so the spread of the damage is not drawn from the counted rolls.
    EXPECT_EQ(rollCount, 40);
    EXPECT_TRUE(queried.empty()); // no tracer test between computer objects
    const auto hits = std::count(expected.begin(), expected.end(), true);
    ASSERT_EQ(std::ptrdiff_t(target->hits.size()), hits);
    for (const CHitRecord& hit : target->hits) {
        EXPECT_EQ(hit.kind, HitKind::Bullet);
        EXPECT_EQ(hit.victim, target);
        EXPECT_EQ(hit.attacker, owner);
        EXPECT_EQ(hit.part, nullptr);
        // The record's damage range of 0.8 to 1.2 is scaled by the owner's damage factor of 2,
        // giving 1.6 to 2.4.
        EXPECT_GE(hit.damage, 0.8f * 2.0f);
        EXPECT_LE(hit.damage, 1.2f * 2.0f);
    }
    gun->shutDown();
}

TEST_F(GunTest, ASeededRunOfComputerRollsHitsAboutOnePercent)
{
    JGameObject* owner = addAircraft({0, 0, 0});
    auto* target = addAircraft({0, 0, 100000});
    CRefPtr<JGun> gun = mountGun(owner);
    gun->setTarget(target);
    gun->trigger = true;
    // A fixed seed makes the run repeatable. With 1000 decisions at one percent, 10 hits are
    // expected with a standard deviation of about 3, so 5 to 20 leaves room for a different but
    // sound sequence.
    Brak::srand(7);
    frames(4000); // 1000 decisions
    EXPECT_GE(target->hits.size(), 5u);
    EXPECT_LE(target->hits.size(), 20u);
    gun->shutDown();
}

// The player's damage shrinks with the difficulty (1, 0.65, 0.3) while damage to the user grows
// (1, 2, 3). The bonus of 4 needs the player's gun, the key held and power left, all at once.
TEST_F(GunTest, TracerHitDamageByPowerDifficultyAndSide)
{
    struct CCase {
        bool playerGun;   // else a computer gun firing at the user
        bool bonusKey;
        float powerLeft;
        int difficulty;
        float factor;     // on the record's [0.8, 1.2]
    };
    // Sixth row: 4 x 0.65 = 2.6, so the damage lies between 2.08 and 3.12. Last row: the key and
    // the power are there, but the gun is the computer's, so just the 2 of difficulty 1 applies.
    const CCase cases[] = {
        {true, false, 0.0f, 0, 1.0f},  {true, true, 5.0f, 0, 4.0f},     {true, true, 0.0f, 0, 1.0f},
        {true, false, 5.0f, 0, 1.0f},  {true, false, 0.0f, 2, 0.3f},    {true, true, 1.0f, 1, 4.0f * 0.65f},
        {false, false, 0.0f, 0, 1.0f}, {false, false, 0.0f, 2, 3.0f},   {false, true, 5.0f, 1, 2.0f},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.playerGun << c.bonusKey << c.powerLeft << c.difficulty);
        world.level = c.difficulty;
        control.bonusKey = c.bonusKey;
        world.recorded.powerGunLeft = c.powerLeft;
        auto* user = addAircraft({0, 0, 0}, true);
        // The player is set in both kinds of row, since the side is judged from who shoots at
        // whom. It is cleared at the end of the row, because the next one makes a new user.
        world.player = user;
        JGameObject* owner = c.playerGun ? user : addAircraft({0, 0, -300});
        JGameObject* target = c.playerGun ? addAircraft({0, 0, 300}) : user;
        CRefPtr<JGun> gun = mountGun(owner);
        gun->setTarget(target);
        gun->trigger = true;
        scriptHits({1});
        frames(1);
        // The cast holds because both branches above take the target from addAircraft, which makes
        // fake aircraft.
        auto& hits = static_cast<gametest::FakeAircraft*>(target)->hits;
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_GE(hits[0].damage, 0.8f * c.factor - 1e-5f);
        EXPECT_LE(hits[0].damage, 1.2f * c.factor + 1e-5f);
        EXPECT_EQ(hits[0].part, nullptr);
        gun->shutDown();
        world.player = nullptr;
    }
}

// Each stage relies on the timing of decisions: the first comes on the first frame, the next one
// 40 ms later, which the four frames of the second stage cover.
TEST_F(GunTest, TracerTestSkipsDisabledTargetsQueriesPartsAndRunsAfterRelease)
{
    JGameObject* owner = addAircraft({0, 0, 0}, true);
    auto* target = addAircraft({0, 0, 300});
    CRefPtr<JGun> gun = mountGun(owner);

    // A part: the query asks its node and the record carries it.
    CRefPtr<JGroup> wing(new JGroup(CMatrix::createTranslation(CVector3<float>(5, 0, 0))));
    appendChild(*target, wing.get());
    CRefPtr<JGameObject::JSubObject> part(new JGameObject::JSubObject());
    part->strength = 1000.0f;
    target->addSubObject(part.get(), wing.get(), false);
    // Aiming at a part narrows the query to that part's node, and the hit record names the node,
    // not the sub-object. Setting the target again without a part brings back a null part.
    gun->setTarget(target, part.get());
    gun->trigger = true;
    scriptHits({1});
    frames(1);
    ASSERT_EQ(queried.size(), 1u);
    EXPECT_EQ(queried[0], wing.get());
    ASSERT_EQ(target->hits.size(), 1u);
    EXPECT_EQ(target->hits[0].part, wing.get());

    // Tracers still in flight after release still hit.
    gun->setTarget(target);
    gun->trigger = false;
    scriptHits({1});
    frames(4);
    EXPECT_EQ(target->hits.size(), 2u);
    EXPECT_EQ(target->hits[1].part, nullptr);

    // A disabled target is never hit, nor asked about.
    target->lifeState = LifeState::Disabled;
    queried.clear();
    scriptHits({1, 1, 1});
    // Twenty frames are time enough for several decisions, so the empty query list shows that the
    // target's state is checked before the tracers are asked.
    frames(20);
    EXPECT_TRUE(queried.empty());
    EXPECT_EQ(target->hits.size(), 2u);
    gun->shutDown();
}

TEST_F(GunTest, AimingLeadsAnAircraftAndRestsWithoutAnActiveTarget)
{
    JGameObject* owner = addAircraft({0, 0, 0}, true);
    auto* target = addAircraft({0, 1, 400}, false, {100, 0, 0});
    CRefPtr<JGun> gun = mountGun(owner);
    gun->setTarget(target);
    // The gun listens for the target's removal, so it can drop its pointer before the target goes
    // away. Changing the target must take the gun off the old one's list.
    EXPECT_EQ(target->getDestroyListeners().count(gun.get()), 1u);
    gun->trigger = true;
    frames(1);
    // The aim node turns the tracers towards the lead point: +x and +z.
    const CMatrix& aimed = *gun->getAimNode()->getTransformSlot().getValuePtr();
    // Vectors are rows here, so the third row of the matrix is the node's own z axis in its
    // parent's space. The mount translates without turning, so that axis can be compared with a
    // direction in the world.
    const CVector3<float> z(aimed._31, aimed._32, aimed._33);
    // The gun sits at (0, 1, 2), 398 behind the target. With 800 against 100 a second the meeting
    // time is 398 / sqrt(800² - 100²), about 0.50 s, so the lead is about 50 units along x.
    const auto t = solveInterceptTime({0, 1, 2}, {0, 1, 400}, {100, 0, 0}, 800.0f);
    ASSERT_TRUE(t.has_value());
    const CVector3<float> expected = (CVector3<float>(100 * *t, 0, 398)).getNormalized();
    EXPECT_NEAR(z.x, expected.x, 1e-4);
    EXPECT_NEAR(z.y, expected.y, 1e-4);
    EXPECT_NEAR(z.z, expected.z, 1e-4);

    // A destroyed target may still be set as the target, but the gun stops leading it and the aim
    // node returns to the identity.
    target->lifeState = LifeState::Destroyed;
    frames(1);
    EXPECT_EQ(*gun->getAimNode()->getTransformSlot().getValuePtr(), CMatrix::identity());

    // The target's removal clears it; a new target replaces the listener.
    auto* other = addAircraft({0, 0, 300});
    gun->setTarget(other);
    EXPECT_EQ(target->getDestroyListeners().count(gun.get()), 0u);
    other->disable();
    EXPECT_EQ(gun->getTarget(), nullptr);
    gun->shutDown();
    EXPECT_EQ(gun->getTrails()->getParent(), nullptr);
}

// The hit point arrives in the space of the node that was hit and has to be carried into the
// user's space, where the sound, the reaction and the jolt use it.
TEST_F(GunTest, UserHitFeedbackMovesTheSoundJoltsAndReacts)
{
    auto* user = addAircraft({10, 0, 0}, true);
    user->setTransform(CMatrix::createTranslation(CVector3<float>(10, 0, 0)));
    world.player = user;
    JGameObject* owner = addAircraft({10, 0, -300});
    CRefPtr<JGun> gun = mountGun(owner);
    gun->setTarget(user);
    gun->trigger = true;
    // The hit: a node 2 right of the user, the point 1 up and 3 ahead in it.
    CRefPtr<JGroup> tail(new JGroup(CMatrix::createTranslation(CVector3<float>(2, 0, 0))));
    appendChild(*user, tail.get());
    // This replaces the scripted query, because the feedback reads the node and the point from the
    // shared segment query, which a bare hit count does not fill in.
    setTrailHitQuery([&](JParticleSystem&, JNode*, std::uint32_t) -> std::uint32_t {
        getSegmentQuery().hitNode = tail.get();
        getSegmentQuery().hitPoint = CVector3<float>(0, 1, 3);
        return 1;
    });
    frames(1);
    ASSERT_EQ(user->hitReactions.size(), 1u);
    // The tail's offset (2, 0, 0) plus the point (0, 1, 3) gives (2, 1, 3). The user's own place
    // at x = 10 must not enter, or x would be 12.
    EXPECT_EQ(user->hitReactions[0], CVector3<float>(2, 1, 3));
    ASSERT_NE(user->bulletHitSound, nullptr);
    EXPECT_TRUE(user->bulletHitSound->isVisible());
    const CMatrix& at = *user->bulletHitSound->getTransformSlot().getValuePtr();
    EXPECT_EQ(CVector3<float>(at._41, at._42, at._43), CVector3<float>(2, 1, 3));
    ASSERT_EQ(control.gunJolts.size(), 1u);
    // The jolt takes the sideways and the forward part of that point, 2 and 3, and leaves out the
    // height.
    EXPECT_EQ(control.gunJolts[0], std::make_pair(2.0f, 3.0f));
    EXPECT_EQ(user->hits.size(), 1u);
    // The segment query is shared state, so the local node is taken out of it before the test
    // ends.
    getSegmentQuery().hitNode = nullptr;
    gun->shutDown();
}

TEST_F(GunTest, SegmentHitsGroundOnlyWhenItCrossesTheHeightUnderItsStart)
{
    // The ground is 10 high under the starts and 1000 elsewhere. The ends at x = 5 are therefore
    // far below their own ground, and a test against the height there would give other answers.
    terrain.height = [](float x, float) { return x == 0 ? 10.0f : 1000.0f; };
    JGameObject* owner = addAircraft({0, 0, 0});
    // The gun is neither mounted nor set up, since the ground test needs just the segment and the
    // terrain.
    CRefPtr<JGun> gun(new JGun(owner, &requireEquipmentItem<JGunItem>("M4")));
    struct CCase {
        CVector3<float> a, b;
        bool hits;
    };
    // A hit needs the two ends strictly on opposite sides of height 10, in either direction.
    // Ending on it (20 to 10) or starting on it (10 to 1) does not count, nor does staying below
    // it (5 to 1).
    for (const CCase& c : {CCase{{0, 20, 0}, {5, 5, 0}, true}, CCase{{0, 5, 0}, {5, 20, 0}, true},
                           CCase{{0, 20, 0}, {5, 10, 0}, false}, CCase{{0, 20, 0}, {5, 11, 0}, false},
                           CCase{{0, 5, 0}, {5, 1, 0}, false}, CCase{{0, 10, 0}, {5, 1, 0}, false}}) {
        EXPECT_EQ(gun->segmentHitsGround(c.a, c.b), c.hits) << c.a.y << " " << c.b.y;
        bool stop = false;
        gun->trailSegment(c.a, c.b, stop);
        EXPECT_EQ(stop, c.hits);
    }
}

} // namespace
