// Whole flights through the harness: repeatable traces, take-off, landing
// and a held bank.
#include "FlightHarness.h"

#include <cmath>

using namespace flighttest;
using Brak::CVector3;

namespace {

// One pass of run is 0.01 s of flight: TwoRunsOfOneScriptGiveEqualTraces gets 3000 trace entries
// from 30 s.
class FlightTest : public FlightHarness {};

TEST_F(FlightTest, TakeOffClimbsPast300Within60Seconds)
{
    ground.addStrip("britain", -100.0f, -50.0f, 100.0f, 2000.0f);
    JAircraft& a = fly("demo_fighter", takeOffScript());
    a.reposition(true, CVector3<float>(0.0f, 0.0f, 0.0f), CVector3<float>(0.0f, 0.0f, 1.0f));
    ASSERT_EQ(a.lifeState, LifeState::Active);
    // Minus one marks an aircraft that has not left the ground yet, so only the first airborne
    // step sets the time. If that is step 250, liftOff becomes 2.5 s.
    float liftOff = -1.0f;
    int step = 0;
    run(a, 60.0f, [&](JAircraft& p) {
        ++step;
        if (liftOff < 0.0f && !p.onGround)
            liftOff = float(step) * 0.01f;
        return p.position.y > 300.0f;
    });
    EXPECT_GT(liftOff, 0.0f);
    EXPECT_GT(a.position.y, 300.0f);
    EXPECT_EQ(a.lifeState, LifeState::Active);
    EXPECT_EQ(a.life, a.maxLife);
    EXPECT_FALSE(a.getPilot()->gearDown);
}

class LandingTest : public FlightHarness, public ::testing::WithParamInterface<const char*> {};

TEST_P(LandingTest, TouchesDownOnTheStripAndComesToRest)
{
    // The strip has to lie under the whole roll. Wheels rolling at 40 on other ground cost life by
    // the rough landing formula, as 40 x 0.0288 - 1 = 0.152 is above zero.
    ground.addStrip("britain", -100.0f, -50.0f, 100.0f, 3000.0f);
    JAircraft& a = fly(GetParam(), landingScript());
    a.reposition(false, CVector3<float>(0.0f, 30.0f, 0.0f), CVector3<float>(0.0f, -2.0f, 40.0f));
    float touchDownSink = 0.0f;
    bool touched = false;
    run(a, 120.0f, [&](JAircraft& p) {
        if (!touched && p.flight.contacts > 0) {
            touched = true;
            // Reads the entry before the newest one, since the ground pass may already have
            // changed the velocity in the step of contact.
            touchDownSink = trace.size() >= 2 ? trace[trace.size() - 2].velocity.y : 0.0f;
        }
        return touched && p.velocity.getLength() == 0.0f;
    });
    // Must stop the test here: without a contact touchDownSink is still 0 and the sink check would
    // pass on nothing.
    ASSERT_TRUE(touched);
    // 7.5 is the largest sink rate that GroundPassTest shows to cost no life.
    EXPECT_LE(std::fabs(touchDownSink), 7.5f);
    EXPECT_EQ(a.velocity.getLength(), 0.0f);
    EXPECT_EQ(a.life, a.maxLife);
    EXPECT_EQ(a.lifeState, LifeState::Active);
    EXPECT_EQ(world.landingSide(), 1);
}

INSTANTIATE_TEST_SUITE_P(DemoTypes, LandingTest, ::testing::Values("demo_fighter", "demo_bomber"));

TEST_F(FlightTest, AComputerAircraftHoldsABankCommandOf30Degrees)
{
    JAircraft& a = fly("demo_enemy", {{0.0f, 0.7f, 0.5f, 0.0f, 0.0f, false, 0, false}}, false);
    a.reposition(false, CVector3<float>(0.0f, 1000.0f, 0.0f), CVector3<float>(0.0f, 0.0f, 55.0f));
    run(a, 20.0f);
    // 0.5235988 is 30 degrees in radians and 0.0349066 is 2 degrees. The script asks for it with
    // an input of 0.5.
    EXPECT_NEAR(a.flight.bank, 0.5235988f, 0.0349066f);
    // Held, not passed through: the last five seconds stay within 2 degrees.
    for (std::size_t i = trace.size() - 500; i < trace.size(); ++i)
        ASSERT_NEAR(trace[i].bank, 0.5235988f, 0.0349066f) << i;
}

TEST_F(FlightTest, TwoRunsOfOneScriptGiveEqualTraces)
{
    std::uint64_t hashes[2];
    for (std::uint64_t& hash : hashes) {
        // Both passes must start from the same random sequence and an empty trace. Left uncleared,
        // the second hash would also cover the first run, and the final size would be 6000.
        Brak::srand(1);
        trace.clear();
        JAircraft& a = fly("demo_fighter", takeOffScript());
        a.reposition(true, CVector3<float>(0.0f, 0.0f, 0.0f), CVector3<float>(0.0f, 0.0f, 1.0f));
        run(a, 30.0f);
        hash = traceHash();
        a.detachFromParent();
    }
    EXPECT_EQ(hashes[0], hashes[1]);
    EXPECT_EQ(trace.size(), 3000u);
}

} // namespace
