// Random control scripts over the ramp, with the demo types and with
// hostile but accepted table numbers: every state value stays finite.
#include "FlightHarness.h"

#include <cmath>

using namespace flighttest;
using V3 = Brak::CVector3<float>;

namespace {

bool finite(const V3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// One NaN or infinity spreads through later steps into position and life, so the check covers both
// the integrated values and the angles derived from them.
bool finiteState(const JAircraft& a)
{
    const JAircraft::CFlightState& f = a.flight;
    const Brak::CQuaternion<float>& q = f.orientation;
    return finite(a.position) && finite(a.velocity) && finite(f.angularVelocity) && std::isfinite(q.x) &&
           std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w) && finite(f.nose) && std::isfinite(f.bank) &&
           std::isfinite(f.pitch) && std::isfinite(f.heading) && std::isfinite(f.angleOfAttack) &&
           std::isfinite(f.sideslip) && std::isfinite(f.relativeBank) && std::isfinite(f.rollAngle) &&
           std::isfinite(a.life);
}

// A script of a change of every input every few seconds.
std::vector<CScriptedInput> randomScript(float seconds)
{
    std::vector<CScriptedInput> script;
    // The first change is at time 0, so the script steers from the first step, and later ones
    // follow 1 to 6 s apart. The values are drawn inside a braced list, which C++ evaluates from
    // left to right, so one seed gives one script.
    for (float t = 0.0f; t < seconds; t += 1.0f + Brak::randomFloat(5.0f))
        script.push_back({t, Brak::randomFloat(1.0f), Brak::randomRange(-1, 1), Brak::randomRange(-1, 1),
                          Brak::randomRange(-1, 1), Brak::rand() % 2 == 0, Brak::rand() % 3 - 1,
                          Brak::rand() % 4 == 0});
    return script;
}

class FlightProperty : public FlightHarness {
protected:
    void SetUp() override
    {
        // The harness is set up first and the hostile types are loaded after it. loadText returns
        // its error text, so an empty string means that the table accepted these numbers.
        FlightHarness::SetUp();
        // The table's extremes: its ceilings and a tiny mass.
        ASSERT_EQ(aircrafttest::loadText("setScoreOType fighter\n"
                                         "hostile_fast { enginePower 1e6 practAltitude 1e6 cruisVel 360 "
                                         "maxVel 1e5 mass 3000 sightCnt 0 engSound e armo 0 "
                                         "{ rocketCnt 0 bombCnt 0 torpedoCnt 0 } }\n"
                                         "hostile_heavy { enginePower 1e6 practAltitude -1e6 cruisVel 1e5 "
                                         "maxVel 1e5 mass 1e6 sightCnt 0 engSound e armo 0 "
                                         "{ rocketCnt 0 bombCnt 0 torpedoCnt 0 } }\n"
                                         "hostile_light { enginePower 1000 practAltitude 8000 cruisVel 360 "
                                         "maxVel 500 mass 1e-30 sightCnt 0 engSound e armo 0 "
                                         "{ rocketCnt 0 bombCnt 0 torpedoCnt 0 } }\n"),
                  "");
    }

    // Flies count random scripts of type for seconds over the ramp.
    void flyRandom(const char* type, int count, float seconds)
    {
        gametest::FakeGround ramp(gametest::FakeGround::Ramp);
        ramp.setWaterBand(300.0f, 400.0f);
        for (int i = 0; i < count; ++i) {
            // Player goes by i % 2 and the start on the ground by i % 3, so six scripts in a row
            // cover each pairing of the two.
            const bool player = i % 2 == 0;
            JAircraft& a = fly(type, randomScript(seconds), player);
            const V3 at(Brak::randomRange(-200, 200), 0.0f, Brak::randomRange(-200, 200));
            const V3 v(Brak::randomRange(-60, 60), Brak::randomRange(-10, 10), Brak::randomRange(-60, 60));
            a.reposition(i % 3 == 0, at + V3(0, i % 3 == 0 ? 0.0f : 50.0f + Brak::randomFloat(300), 0), v);
            const int steps = int(seconds * 100.0f);
            // Ends early once the aircraft is no longer Active, so a crash is an accepted outcome
            // here and only a value that is not finite fails.
            for (int s = 0; s < steps && a.lifeState == LifeState::Active; ++s) {
                a.tick(10);
                ASSERT_TRUE(finiteState(a)) << type << " script " << i << " step " << s;
            }
            // Covers a script whose aircraft took no step at all, where reposition alone set the
            // state.
            ASSERT_TRUE(finiteState(a)) << type << " script " << i;
            // Takes the aircraft out of the scene, the harness list and the world's player
            // pointer, so the next script does not meet it.
            a.detachFromParent();
            aircraft.clear();
            world.player = nullptr;
        }
    }
};

TEST_F(FlightProperty, RandomScriptsOverTheRampStayFinite) { flyRandom("demo_fighter", 100, 60.0f); }

TEST_F(FlightProperty, RandomBomberScriptsStayFinite) { flyRandom("demo_bomber", 100, 60.0f); }

TEST_F(FlightProperty, HostileTableNumbersStayFinite)
{
    // The light type has a mass of 1e-30. A factor such as 3000 / mass then reaches 3e33, which a
    // float still holds, while its square would overflow.
    flyRandom("hostile_fast", 20, 60.0f);
    flyRandom("hostile_heavy", 20, 60.0f);
    flyRandom("hostile_light", 20, 60.0f);
}

} // namespace
