// The flight model's pieces: curves, the tick, forces, placing, the ground
// pass and the pose solver.
#include "FlightHarness.h"

#include "game/objects/aircraft/FlightCurves.h"
#include "game/objects/aircraft/GroundSolver.h"
#include "game/objects/base/Aiming.h"
#include "game/objects/effects/Debris.h"

#include <cmath>

using namespace flighttest;
using Brak::CQuaternion;
using Brak::CVector3;
using V3 = CVector3<float>;

namespace {

constexpr float kPi = 3.14159265f;

// A rotation matrix has no translation, so transformCoord only turns v. Callers add the aircraft's
// position themselves to get a world point.
V3 turned(const V3& v, const CQuaternion<float>& q) { return v.transformCoord(Brak::CMatrix::createRotationQuaternion(q)); }

bool finite(const V3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

class FlightModelTest : public FlightHarness {
protected:
    // An aircraft of type at rest in level flight at at (no ground pass).
    JAircraft& level(const std::string& type, const V3& at, const V3& v, bool player = true,
                     std::vector<CScriptedInput> script = {{0.0f, 0.7f, 0.0f, 0.0f, 0.0f, true, 0, false}})
    {
        // Position, velocity and orientation are written directly, without reposition, so
        // updateAttitude has to follow to bring the derived attitude values in line with the new
        // orientation.
        JAircraft& a = fly(type, std::move(script), player);
        a.position = at;
        a.velocity = v;
        a.flight.orientation = CQuaternion<float>::identity();
        a.updateAttitude();
        return a;
    }
    // The lowest world height of the contacts the solver saw.
    static float lowestContact(const JAircraft& a)
    {
        // Starts above any real height, so the first contact replaces it. With no contact points
        // the result stays 1e30.
        float lowest = 1e30f;
        for (const V3& p : a.contactPoints)
            lowest = std::min(lowest, turned(p, a.flight.orientation).y + a.position.y);
        return lowest;
    }
};

// The curve runs through (0.3, 25), (0.7, 55) and (1.0, 77). The straight case uses 25, 45 and 60,
// which lie on one line of slope 50, so the quadratic term vanishes and the inverse needs its own
// path: 40 gives 0.3 + 15 / 50 = 0.6.
TEST(FlightCurves, PassThroughTheirPointsAndInvertWithinTolerance)
{
    EXPECT_FLOAT_EQ(lagrangeQuadratic(0.3f, 0.3f, 0.7f, 1.0f, 25.0f, 55.0f, 77.0f), 25.0f);
    EXPECT_FLOAT_EQ(lagrangeQuadratic(0.7f, 0.3f, 0.7f, 1.0f, 25.0f, 55.0f, 77.0f), 55.0f);
    EXPECT_FLOAT_EQ(lagrangeQuadratic(1.0f, 0.3f, 0.7f, 1.0f, 25.0f, 55.0f, 77.0f), 77.0f);
    for (float t = 0.3f; t <= 1.0f; t += 0.01f)
        EXPECT_NEAR(inverseLagrangeQuadratic(lagrangeQuadratic(t, 0.3f, 0.7f, 1.0f, 25.0f, 55.0f, 77.0f), 0.3f, 0.7f,
                                             1.0f, 25.0f, 55.0f, 77.0f),
                    t, 1e-4f);
    // Straight: the line's inverse.
    EXPECT_NEAR(inverseLagrangeQuadratic(40.0f, 0.3f, 0.7f, 1.0f, 25.0f, 45.0f, 60.0f), 0.6f, 1e-5f);
    // The trapezoid: its edges run on below 0 outside the range.
    const float w = 0.17453294f;
    // The range is 60 degrees to each side and w is 10 degrees. The weight climbs from 0 at -60 to
    // 1 at -50, so -55 gives 0.5. It is capped at 1 in the middle but not at 0 outside: 10 degrees
    // beyond an edge gives -1.
    struct {
        float x, want;
    } const trapezoid[] = {{-1.0471976f, 0.0f}, {-1.0471976f + w / 2, 0.5f}, {0.0f, 1.0f},
                           {1.0471976f, 0.0f},  {1.0471976f + w, -1.0f},    {-1.0471976f - w, -1.0f}};
    for (const auto& c : trapezoid)
        EXPECT_NEAR(trapezoidWeight(c.x, -1.0471976f, 1.0471976f, w), c.want, 1e-5f) << c.x;
}

TEST_F(FlightModelTest, TargetSpeedAndThrottleForSpeedInvertEachOther)
{
    JAircraft& a = level("demo_fighter", V3(0, 500, 0), V3(0, 0, 50));
    const JAircraftParameters& p = a.getParameters();
    EXPECT_FLOAT_EQ(a.getTargetSpeed(0.3f), 25.0f);
    EXPECT_FLOAT_EQ(a.getTargetSpeed(0.7f), p.cruisVel);
    EXPECT_FLOAT_EQ(a.getTargetSpeed(1.0f), p.maxVel);
    // Below throttle 0.3 the curve gives way to a straight line through zero with slope 25 / 0.3 =
    // 83.33, which meets the curve at speed 25. Throttle 0.15 gives 12.5.
    EXPECT_FLOAT_EQ(a.getTargetSpeed(0.15f), 0.15f * 83.33333f);
    // The tolerance grows with the speed, from 0.05 at 25, because the round trip goes through the
    // approximate inverse of the curve.
    for (float s = 25.0f; s < p.maxVel; s += 0.5f)
        EXPECT_NEAR(a.getTargetSpeed(a.getThrottleForSpeed(s)), s, 2e-3f * s) << s;
    // The straight part inverted: 10 / 83.33 = 0.12.
    EXPECT_FLOAT_EQ(a.getThrottleForSpeed(10.0f), 0.12f);
    EXPECT_EQ(a.getThrottleForSpeed(p.maxVel), 1.0f);
    // Nose down: the dive factor on both sides.
    a.flight.pitch = -0.5f;
    // 0.63661975 is 2 / pi, which scales a pitch of straight down to 1. The mass counts in units
    // of 3000. For a mass of 3100 the factor is 1 + 0.3183 x 1.0333 x 0.3, about 1.099.
    const float dive = 1.0f + 0.5f * 0.63661975f * (a.mass * 0.00033333333f) * 0.3f;
    EXPECT_NEAR(a.getTargetSpeed(0.7f), p.cruisVel * dive, 1e-3f);
    EXPECT_NEAR(a.getThrottleForSpeed(p.cruisVel * dive), 0.7f, 1e-4f);

    // Straight and bent-back curves give usable throttles.
    for (float cruise : {(25.0f + p.maxVel) * 0.5f + 3.0f, 25.0f + (p.maxVel - 25.0f) * (0.4f / 0.7f), p.maxVel - 0.1f,
                         26.0f}) {
        // The second cruise speed puts the three points on one line, as 0.7 is 0.4 / 0.7 of the
        // way from 0.3 to 1. The last two lie close to an end of the speed range, which bends the
        // parabola so far that it can turn back between its points.
        a.getParameters().cruisVel = cruise;
        a.flight.pitch = 0.0f;
        for (float s = 25.0f; s < p.maxVel; s += 1.0f) {
            const float t = a.getThrottleForSpeed(s);
            ASSERT_TRUE(std::isfinite(t)) << cruise << " " << s;
            // The loop starts at 25, the speed of throttle 0.3, so a smaller result would mean
            // that the inverse took the wrong root.
            ASSERT_GE(t, 0.3f);
            ASSERT_LE(t, 1.0f);
        }
    }
}

TEST_F(FlightModelTest, TickSimulatesTheScaledTimeInWholeSteps)
{
    struct {
        int stepMs;
        float scale;
        float simulated;
    } const cases[] = {{10, 1.0f, 0.01f}, {10, 1.5f, 0.015f}, {10, 0.5f, 0.005f}, {0, 1.0f, 0.0f}, {10, 0.0f, 0.0f}};
    // A new aircraft for each case starts its pilot's elapsed time at zero again. That time is
    // what the tick handed on: 10 ms at scale 1.5 gives 0.015 s.
    for (const auto& c : cases) {
        JAircraft& a = level("demo_fighter", V3(0, 500, 0), V3(0, 0, 50));
        a.flight.timeScale = c.scale;
        const V3 before = a.position;
        a.tick(c.stepMs);
        auto& pilot = static_cast<JScriptedPilot&>(*a.getPilot());
        EXPECT_NEAR(pilot.getElapsed(), c.simulated, 1e-7f) << c.scale;
        // With no simulated time the position has to be equal to the last bit, not merely near.
        if (c.simulated == 0.0f) {
            EXPECT_EQ(a.position, before);
        }
    }
    // A finished aircraft stays where it is.
    JAircraft& done = level("demo_fighter", V3(0, 500, 0), V3(0, 0, 50));
    // At a speed of 50 one tick of 10 ms would move it by about 0.5, so an exactly equal position
    // shows that tick leaves a finished aircraft alone.
    done.lifeState = LifeState::Finished;
    done.tick(10);
    EXPECT_EQ(done.position, V3(0, 500, 0));
}

TEST_F(FlightModelTest, DamagedAircraftQueuesItsDamageManoeuvreByMass)
{
    // One mass on each side of the 3500 limit: 3600 gets manoeuvre 13 and 3000 gets 44, each after
    // 0x4000001.
    for (float mass : {3600.0f, 3000.0f}) {
        JAircraft& a = level("demo_fighter", V3(0, 500, 0), V3(0, 0, 50), false);
        a.mass = mass;
        a.damaged = true;
        a.tick(10);
        // The expected queue is built through addManeuver on a second autopilot, so the comparison
        // holds whatever form the queue gives its entries.
        JAutoPilot expected(a);
        expected.addManeuver(0x4000001u, 15);
        expected.addManeuver(mass > 3500.0f ? 13u : 44u, 15);
        EXPECT_EQ(a.getPilot()->getQueue(), expected.getQueue()) << mass;
        a.tick(10); // two or more queued: nothing more
        EXPECT_EQ(a.getPilot()->getQueue(), expected.getQueue()) << mass;
    }
}

TEST_F(FlightModelTest, HoldInPlaceCheatKeepsThePlayerWhereItIs)
{
    world.cheats[3] = true;
    JAircraft& player = level("demo_fighter", V3(0, 500, 0), V3(0, 0, 50));
    JAircraft& other = level("demo_fighter", V3(0, 500, 0), V3(0, 0, 50), false);
    player.tick(10);
    other.tick(10);
    EXPECT_EQ(player.position, V3(0, 500, 0));
    // A free aircraft covers about 50 x 0.01 = 0.5 in one tick. The bound of 0.4 leaves room for
    // the change of speed within it.
    EXPECT_GT(other.position.z, 0.4f);
}

TEST_F(FlightModelTest, IdleStopsDeadBelowTwoAndNoTurnBelowOne)
{
    JAircraft& a = level("demo_enemy", V3(0, 500, 0), V3(0, 0, 1.5f), false,
                         {{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, false, 0, false}});
    // integrate is called without a tick here, so the test sets the throttle itself. Zero throttle
    // and a speed below 2 together bring the stop.
    a.getPilot()->throttle = 0.0f;
    a.integrate(V3(0, 0, 0), 0.01f, V3(0, 0, 0));
    EXPECT_EQ(a.velocity, V3(0, 0, 0));

    JAircraft& slow = level("demo_enemy", V3(0, 500, 0), V3(0, 0, 0.9f), false);
    // An open throttle keeps the idle stop out of this case, so only the speed below 1 can hold
    // the orientation.
    slow.getPilot()->throttle = 0.7f;
    const CQuaternion<float> before = slow.flight.orientation;
    slow.integrate(V3(0, 0, 0), 0.01f, V3(0, 0, 0));
    // A rate of 3 about Y would turn the aircraft by 0.03 radians in the next step, far more than
    // the exact comparison lets pass.
    slow.flight.angularVelocity = V3(0, 3, 0);
    slow.integrate(V3(0, 0, 0), 0.01f, V3(0, 0, 0));
    EXPECT_EQ(slow.flight.orientation, before);
}

TEST_F(FlightModelTest, RollStaysZeroOnTheGroundAndABombersRollEndsLevel)
{
    JAircraft& a = level("demo_fighter", V3(0, 500, 0), V3(0, 0, 50));
    a.onGround = true;
    // Sets up a roll in progress, so that the zero below shows updateAttitude clearing it on the
    // ground and not just a roll that never began.
    a.flight.rollDirection = 1;
    a.flight.rollAngle = 1.0f;
    a.updateAttitude();
    EXPECT_EQ(a.flight.rollAngle, 0.0f);

    // The roll grows by the clock's step, 3000 / mass per second.
    a.onGround = false;
    a.flight.rollDirection = 1;
    // The roll reads the clock's step from the aircraft and no tick runs here, so the test fills
    // it in. With a mass of 3100 the angle grows by 0.01 x 3000 / 3100, about 0.0097.
    a.clockStepMs = 10;
    a.updateAttitude();
    EXPECT_NEAR(a.flight.rollAngle, 0.01f * 3000.0f / a.mass, 1e-6f);

    JAircraft& bomber = level("demo_bomber", V3(0, 500, 0), V3(0, 0, 50));
    bomber.flight.rollDirection = 1;
    // A full turn, the angle at which a bomber's roll ends and its direction goes back to 0.
    bomber.flight.rollAngle = 2.0f * kPi;
    bomber.updateAttitude();
    EXPECT_EQ(bomber.flight.rollDirection, 0);

    // A computer aircraft never keeps a roll.
    JAircraft& computer = level("demo_fighter", V3(0, 500, 0), V3(0, 0, 50), false);
    computer.flight.rollDirection = 1;
    computer.updateAttitude();
    EXPECT_EQ(computer.flight.rollDirection, 0);
}

TEST_F(FlightModelTest, RepositionInTheAirOnTheGroundAndUnchanged)
{
    // In the air: Z onto the velocity, undercarriage up.
    JAircraft& air = fly("demo_fighter", {}, true);
    // Lowered on purpose first, so the check below sees reposition raise it.
    air.getPilot()->gearDown = true;
    const V3 v(10.0f, 5.0f, 30.0f);
    air.reposition(false, V3(5, 300, 7), v);
    const V3 nose = turned(V3(0, 0, 1), air.flight.orientation);
    // The nose is a unit vector, so the velocity is scaled to length 1 before the two are
    // compared.
    const V3 want = v * (1.0f / v.getLength());
    EXPECT_NEAR(nose.x, want.x, 1e-5f);
    EXPECT_NEAR(nose.y, want.y, 1e-5f);
    EXPECT_NEAR(nose.z, want.z, 1e-5f);
    EXPECT_NEAR(air.flight.nose.x, want.x, 1e-5f);
    EXPECT_FALSE(air.getPilot()->gearDown);
    EXPECT_TRUE(air.flight.gearArmed);
    EXPECT_EQ(air.position, V3(5, 300, 7));

    // Unchanged: nothing happens.
    air.flight.orientation = CQuaternion<float>::identity();
    // The same mode, position and velocity as before make the call do nothing. Had it run in full,
    // it would have turned the nose onto v again and replaced the identity set by hand.
    air.reposition(false, V3(5, 300, 7), v);
    EXPECT_EQ(air.flight.orientation, CQuaternion<float>::identity());

    // Zero velocity in the air keeps the orientation.
    JAircraft& still = fly("demo_fighter", {}, true);
    const CQuaternion<float> q = CQuaternion<float>::createRotationAxis(V3(0, 1, 0), 0.5f);
    still.flight.orientation = q;
    // A zero velocity has no direction to turn the nose to.
    still.reposition(false, V3(0, 300, 0), V3(0, 0, 0));
    EXPECT_EQ(still.flight.orientation, q);

    // On the ramp: three wheels at the ground under (x, z), heading along v.
    gametest::FakeGround ramp(gametest::FakeGround::Ramp);
    JAircraft& ground = fly("demo_fighter", {}, true);
    // On the ground the velocity gives only the heading. The aircraft ends at rest, and the wheels
    // take their height from the ground, not from the y passed in.
    ground.reposition(true, V3(100, 0, 50), V3(1, 0, 1));
    const float g = ramp.getHeight(100.0f, 50.0f);
    // All three wheels are held to one height, that of the ground under (x, z), not each to the
    // slope below itself.
    for (const JAircraft::NodeRef& wheel : ground.gearContacts) {
        const V3 w = turned(ground.bodyPointOf(*wheel), ground.flight.orientation) + ground.position;
        EXPECT_NEAR(w.y, g, 1e-4f);
    }
    const V3 groundNose = turned(V3(0, 0, 1), ground.flight.orientation);
    // Heading is measured from Z towards X, so a velocity of (1, 0, 1) gives 45 degrees.
    EXPECT_NEAR(std::atan2(groundNose.x, groundNose.z), kPi / 4, 1e-4f);
    EXPECT_TRUE(ground.getPilot()->gearDown);
    EXPECT_TRUE(ground.onGround);
    EXPECT_EQ(ground.velocity, V3(0, 0, 0));

    // From the ground into the air: airborne, undercarriage up.
    ground.reposition(false, V3(100, 400, 50), V3(0, 0, 50));
    EXPECT_FALSE(ground.onGround);
    EXPECT_FALSE(ground.getPilot()->gearDown);
}

TEST_F(FlightModelTest, BankYawReadsZeroWhenAbsentAndIsInserted)
{
    // Removes the value so that computeForces meets a missing name and has to insert it.
    world.namedFloats.clear();
    JAircraft& a = level("demo_fighter", V3(0, 500, 0), V3(0, 0, 50));
    V3 linear, angular;
    a.computeForces(linear, angular);
    // Must come before the lookup below: operator[] on a map inserts a missing key with 0, so that
    // check alone would pass even if computeForces had added nothing.
    ASSERT_EQ(world.namedFloats.count("bankYaw"), 1u);
    EXPECT_EQ(world.namedFloats["bankYaw"], 0.0f);
}

TEST_F(FlightModelTest, ManoeuvringOrCameraModeThreeSelectsTheComputerTorques)
{
    // Banked 20 degrees with no roll input: the player torques push the
    // bank back slowly, the computer torques level it with 2t about the nose.
    auto rollTorque = [&](bool manoeuvring, CameraMode camera) {
        JAircraft& a = level("demo_fighter", V3(0, 500, 0), V3(0, 0, 50));
        a.flight.orientation = CQuaternion<float>::createRotationAxis(V3(0, 0, 1), -0.35f);
        a.updateAttitude();
        // The control object is shared by the three calls, so each sets its camera, or the choice
        // of an earlier call would carry over.
        control.camera = camera;
        if (manoeuvring)
            a.getPilot()->addManeuver(0x4000001, 15);
        a.getPilot()->throttle = 0.7f;
        V3 linear, angular;
        a.computeForces(linear, angular);
        return angular;
    };
    // The torque scale for the demo fighter's mass of 3100, about 4.516. With a bank of 0.35 the
    // expected torque is 2 x 0.35 x 4.516, about 3.16.
    const float kScale = 14000.0f / 3100.0f;
    const V3 player = rollTorque(false, CameraMode::Cockpit);
    const V3 manoeuvre = rollTorque(true, CameraMode::Cockpit);
    const V3 camera3 = rollTorque(false, CameraMode::Tower);
    // Computer: B along the nose = 2 t c x 14000 / mass with t = the bank.
    const float bank = 0.35f;
    EXPECT_NEAR(manoeuvre.z, 2.0f * bank * kScale, 1e-3f);
    EXPECT_NEAR(camera3.z, 2.0f * bank * kScale, 1e-3f);
    // The player's torque has to differ clearly, or the two checks above could not tell which
    // branch ran.
    EXPECT_GT(std::fabs(player.z - manoeuvre.z), 0.5f);
}

// Ground pass cases: an aircraft level over flat ground, wheels 0.05 below.
class GroundPassTest : public FlightModelTest {
protected:
    JAircraft& touching(const V3& v, bool gear = true, float sink = 0.05f)
    {
        // The wheels reach 1.5 below the origin and the ground is at 0, so a height of 1.5 - sink
        // puts them exactly sink under the ground.
        JAircraft& a = level("demo_fighter", V3(0, 1.5f - sink, 0), v);
        a.getPilot()->gearDown = gear;
        return a;
    }
};

TEST_F(GroundPassTest, SinkRateAboveSevenAndAHalfCrashes)
{
    struct {
        float vy;
        bool crash;
    } const cases[] = {{-7.5f, false}, {-7.6f, true}, {7.6f, true}, {-2.0f, false}};
    // The limit itself still passes: -7.5 costs nothing and -7.6 does. A rise of 7.6 crashes as
    // well, so the size of the vertical speed counts and not its sign.
    for (const auto& c : cases) {
        JAircraft& a = touching(V3(0, c.vy, 20));
        a.processGroundContact(0.01f);
        EXPECT_GT(a.flight.contacts, 0);
        EXPECT_EQ(a.life < a.maxLife, c.crash) << c.vy;
    }
}

TEST_F(GroundPassTest, WaterAndBodyContactsCrash)
{
    ground.setWaterBand(-10.0f, 10.0f);
    JAircraft& wet = touching(V3(0, -1, 20));
    wet.processGroundContact(0.01f);
    EXPECT_LE(wet.life, 0.0f);
    // A lower bound above the upper one leaves an empty band, which turns the water off for the
    // belly case.
    ground.setWaterBand(1.0f, 0.0f);

    // Gear up: the belly touches.
    JAircraft& belly = level("demo_fighter", V3(0, 0.5f, 0), V3(0, -1, 20));
    belly.flight.orientation = CQuaternion<float>::createRotationAxis(V3(1, 0, 0), 0.2f); // nose down
    belly.getPilot()->gearDown = false;
    belly.processGroundContact(0.01f);
    EXPECT_GT(belly.flight.contacts, 0);
    // Contacts without wheel contacts show that the body touched, which destroys the aircraft even
    // at a sink rate of 1.
    EXPECT_EQ(belly.flight.wheelContacts, 0);
    EXPECT_LE(belly.life, 0.0f);
}

TEST_F(GroundPassTest, RoughLandingCostsByTheFormulaAndTearsTheUndercarriageOff)
{
    const float h = 0.01f;
    const V3 v(0, 0, 50);
    JAircraft& a = touching(v);
    a.processGroundContact(h);
    ASSERT_GT(a.flight.wheelContacts, 0);
    // The formula below counts wheels only, so a body contact would add other damage and make its
    // result meaningless.
    ASSERT_EQ(a.flight.contacts, a.flight.wheelContacts);
    const float hs = 50.0f;
    // The cost starts where hs x 0.0288 passes 1, at a speed of about 34.7. At 50 the factor is
    // 0.44, so three wheels cost 0.44 x 3 x 0.01 = 0.0132 of maxLife, before armour and doubling.
    const float damage = (hs * 0.0288f - 1.0f) * float(a.flight.wheelContacts) * h * a.maxLife;
    // What the hit takes of an aircraft: twice the damage its armour lets through.
    EXPECT_NEAR(a.life, a.maxLife - damage * 2.0f * (1.0f - a.getArmo()), 1e-6f);

    // The first rough landing throws the leg off.
    JAircraft::NodeRef leg = a.gearNodes[0];
    EXPECT_FALSE(leg->isVisible());
    EXPECT_TRUE(a.gearLost);
    // The contact entry of a lost leg becomes null, so code that walks gearContacts afterwards has
    // to check for that.
    EXPECT_EQ(a.gearContacts[0], nullptr);
    EXPECT_FALSE(a.getPilot()->engineRunning);
    JDebris* debris = nullptr;
    // The thrown leg hangs under the scene root and not under the aircraft, so it is found there
    // by its type.
    for (const auto& child : world.root->getChildren())
        if (auto* d = dynamic_cast<JDebris*>(child.get()))
            debris = d;
    ASSERT_NE(debris, nullptr);
    // The debris takes half the aircraft's velocity plus 10 upwards, here (0, 10, 25).
    EXPECT_EQ(debris->velocity, v * 0.5f + V3(0, 10, 0));
    EXPECT_NEAR(debris->angularVelocity.getLength(), 3.0f, 1e-5f);

    // Slower than 2 without the undercarriage: destroyed.
    a.velocity = V3(0, 0, 1.5f);
    // The pass above may have moved and turned the aircraft, so it is set back to wheels 0.05 deep
    // before the next one.
    a.position = V3(0, 1.45f, 0);
    a.flight.orientation = CQuaternion<float>::identity();
    a.processGroundContact(h);
    EXPECT_EQ(a.lifeState, LifeState::Destroyed);

    // Over a strip, or slow, no damage.
    ground.addStrip("britain", -50, -50, 50, 50);
    // The same speed and depth as the rough landing, so only the strip underneath can make the
    // difference.
    JAircraft& onStrip = touching(v);
    onStrip.processGroundContact(h);
    EXPECT_EQ(onStrip.life, onStrip.maxLife);
    EXPECT_FALSE(onStrip.gearLost);
}

TEST_F(GroundPassTest, LandingSideAndForceFeedback)
{
    struct {
        const char* country;
        int side;
    } const cases[] = {{"britain", 1}, {"germany", 2}, {nullptr, 0}};
    for (const auto& c : cases) {
        // Built inside the loop, so each case has only its own strip, or none for the null
        // country, which has to give side 0.
        gametest::FakeGround here;
        if (c.country)
            here.addStrip(c.country, -50, -50, 50, 50);
        JAircraft& a = touching(V3(0, -1, 20));
        // Emptied just before the pass, so the single entry checked below comes from it.
        control.vibrations.clear();
        a.processGroundContact(0.01f);
        EXPECT_EQ(world.landingSide(), c.side) << c.side;
        ASSERT_EQ(control.vibrations.size(), 1u);
        // The strength is the speed x 0.0288, held between 0 and 1, so about 0.58 at a speed of
        // 20. The speed is read after the pass has changed it, hence the wide tolerance.
        EXPECT_NEAR(control.vibrations[0].second, std::clamp(a.velocity.getLength() * 0.0288f, 0.0f, 1.0f), 0.05f);
    }
    // No contact: the rumble stops.
    JAircraft& a = level("demo_fighter", V3(0, 4, 0), V3(0, 0, 20));
    control.vibrations.clear();
    a.processGroundContact(0.01f);
    ASSERT_EQ(control.vibrations.size(), 1u);
    // Without contact the pass still sends one command, with both strengths at zero. Otherwise the
    // last rumble would go on after lift-off.
    EXPECT_EQ(control.vibrations[0], std::make_pair(0.0f, 0.0f));
}

TEST_F(GroundPassTest, PassThroughGroundCheatSkipsThePlayerInTheAir)
{
    world.cheats[2] = true;
    // Three units deep and falling at 20, far beyond the 7.5 limit, so without the cheat this pass
    // would crash the aircraft.
    JAircraft& a = touching(V3(0, -20, 20), true, 3.0f);
    a.processGroundContact(0.01f);
    EXPECT_EQ(a.flight.contacts, 0);
    EXPECT_EQ(a.life, a.maxLife);
    EXPECT_EQ(a.lifeState, LifeState::Active);
    // An explosion leaves one entry in this list, as the probe test shows, so an empty list means
    // that none took place.
    EXPECT_TRUE(ground.removedObjects.empty());
}

TEST_F(GroundPassTest, ProbeExplodesOnceByWhatItHits)
{
    struct {
        const char* what;
        int kind;
    } const cases[] = {{"object", 4}, {"water", 3}, {"land", 1}};
    // Kind 4 is expected inside an object's box, 3 in water and 1 on land. Water and land use the
    // same depth of -20, so only the water band tells them apart.
    for (const auto& c : cases) {
        gametest::FakeGround here;
        if (std::string(c.what) == "object")
            here.setBox(-100, 0, -100, 100, 200, 100);
        if (std::string(c.what) == "water")
            here.setWaterBand(-100, 100);
        // High above the ground pass, every point sunk in a box or the ground.
        JAircraft& a = level("demo_fighter", V3(0, std::string(c.what) == "object" ? 100.0f : -20.0f, 0), V3(0, 0, 20));
        a.partsRadius = -1e6f; // no ground pass: only the probe
        a.processGroundContact(0.01f);
        EXPECT_EQ(a.explosionKind, c.kind) << c.what;
        // Several points are sunk at once, but the first hit has to end the probe: one explosion,
        // one entry.
        EXPECT_EQ(here.removedObjects.size(), 1u) << c.what;
        EXPECT_EQ(a.lifeState, LifeState::Finished) << c.what;
    }
}

// The pose solver over flat ground: the lowest point ends at the ground.
TEST(GroundSolver, SettlesEachAttitudeOnTheGround)
{
    gametest::FakeTerrain flat;
    // Body points spread along all three axes, so each attitude below rests on different ones.
    // Level, the two at y -1.5 touch first.
    const V3 points[] = {{0, 0, 5}, {0, 0.5f, -5}, {-6, 0.2f, 0}, {6, 0.2f, 0}, {-1.5f, -1.5f, 1}, {1.5f, -1.5f, 1}, {0, -0.8f, -4.5f}};
    struct {
        const char* name;
        CQuaternion<float> q;
    } const cases[] = {
        {"level", CQuaternion<float>::identity()},
        {"nose down", CQuaternion<float>::createRotationAxis(V3(1, 0, 0), 0.3490659f)},
        {"wing down", CQuaternion<float>::createRotationAxis(V3(0, 0, 1), 0.5235988f)},
        {"inverted", CQuaternion<float>::createRotationAxis(V3(0, 0, 1), kPi)},
    };
    for (const auto& c : cases)
        for (float sink : {1.0f, 2.5f}) {
            // The solver works on the caller's arrays through points and flags, so both must
            // outlive solve and hold at least count entries.
            int flags[7];
            CGroundSolver s;
            s.points = points;
            s.flags = flags;
            s.count = 7;
            // Gives a height of 0 or -1.5. Level, the lowest points then start 1.5 or 3 below the
            // ground, and the solver has to lift them back to 0.
            s.position = V3(0, 1.0f - sink, 0);
            s.orientation = c.q;
            s.velocity = V3(0, -3, 10);
            s.solve(0.01f);
            // Worked out again from the original points and the solver's result, so the check does
            // not rest on the solver's own bookkeeping.
            float lowest = 1e30f;
            for (const V3& p : points)
                lowest = std::min(lowest, turned(p, s.resultOrientation).y + s.resultPosition.y);
            EXPECT_NEAR(lowest, 0.0f, 1e-4f) << c.name << " " << sink;
            EXPECT_LE(s.pivotCount, 3) << c.name;
            EXPECT_GT(s.pivotCount, 0) << c.name;
            // The aircraft comes in sinking at 3. Whatever turn the pivots give it, it must not
            // leave the solver still moving into the ground.
            EXPECT_GE(s.resultVelocity.y, 0.0f) << c.name;
            EXPECT_LE(s.deepest, CGroundSolver::kMaxDepth);
        }
}

TEST(GroundSolver, HostilePointsStopAtTheDepthCap)
{
    // A cliff: every level sees other ground under the moved aircraft.
    gametest::FakeTerrain cliff([](float x, float z) { return 10.0f * x + 5.0f * z; });
    V3 points[16];
    // A fixed seed gives the same sixteen points on each run. Other points might settle before the
    // cap, and the test would miss its case.
    Brak::srand(85);
    for (V3& p : points) {
        // Drawn z first: these points reach the cap.
        const float z = Brak::randomRange(-6, 6);
        // Drawn into locals because C++ leaves the order of constructor arguments open. With all
        // three draws inside the call, the points could differ from compiler to compiler.
        const float y = Brak::randomRange(-2, 1);
        p = V3(Brak::randomRange(-6, 6), y, z);
    }
    int flags[16];
    CGroundSolver s;
    s.points = points;
    s.flags = flags;
    s.count = 16;
    s.solve(0.01f);
    // Asks for the cap itself and not for at most the cap, which proves that these points really
    // drive the solver to its limit.
    EXPECT_EQ(s.deepest, CGroundSolver::kMaxDepth);
    EXPECT_LE(s.pivotCount, 3);
    // The top level's ground (height 0 under the start) carries the result.
    float lowest = 1e30f;
    for (const V3& p : points)
        lowest = std::min(lowest, turned(p, s.resultOrientation).y + s.resultPosition.y);
    EXPECT_NEAR(lowest, 0.0f, 1e-4f);
    EXPECT_TRUE(finite(s.resultPosition));
}

TEST(QuaternionBetweenVectors, TurnsAOntoBAtAnyLength)
{
    // Lengths differ within each pair, so the rotation may depend on the directions only. The
    // second pair is parallel and needs no turn at all.
    const V3 cases[][2] = {{{0, 0, 1}, {3, 4, 0}}, {{0, 0, 2}, {0, 0, 5}}, {{1, 1, 1}, {-2, 0.5f, 7}}};
    for (const auto& c : cases) {
        CQuaternion<float> q;
        quaternionBetweenVectors(q, c[0], c[1]);
        const V3 got = turned(c[0] * (1.0f / c[0].getLength()), q);
        const V3 want = c[1] * (1.0f / c[1].getLength());
        EXPECT_NEAR(got.x, want.x, 1e-5f);
        EXPECT_NEAR(got.y, want.y, 1e-5f);
        EXPECT_NEAR(got.z, want.z, 1e-5f);
    }
    CQuaternion<float> q;
    // A zero vector has no direction and would lead to a division by zero length, so the result
    // has to be the identity.
    quaternionBetweenVectors(q, V3(0, 0, 1), V3(0, 0, 0));
    EXPECT_EQ(q, CQuaternion<float>::identity());
}

} // namespace
