// The flight harness: an aircraft of the demo table (or a test table) over
// a generated model with the contact points of a real one, flown by a
// scripted controller over FakeGround at a fixed clock step, with a trace
// of every step and its hash. The random generator starts from seed 1.
#pragma once

#include "AircraftFixture.h"

#include "game/support/FakeGround.h"
#include "support/TextureFiles.h"

#include "engine/core/math/Random.h"
#include "game/objects/aircraft/ScriptedPilot.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace flighttest {

inline std::string demoTable()
{
    std::ifstream in(std::string(BRAK_DEMO_DATA_DIR) + "/scenario/aircrafts.txt", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One step of a flight.
struct CTraceRow {
    Brak::CVector3<float> position, velocity;
    Brak::CQuaternion<float> orientation;
    float bank, pitch, heading, angleOfAttack, sideslip;
    int contacts, wheelContacts;
    float life;
    LifeState lifeState;
};

inline std::vector<CScriptedInput> takeOffScript() { return takeOffTimeline(); }
inline std::vector<CScriptedInput> landingScript() { return landingTimeline(); }

class FlightHarness : public aircrafttest::AircraftFixture {
protected:
    void SetUp() override
    {
        AircraftFixture::SetUp();
        clearAircraftParameters();
        ASSERT_EQ(aircrafttest::loadText(demoTable()), "");
        Brak::srand(1);
        world.namedFloats["bankYaw"] = 1.0f;
    }
    void TearDown() override
    {
        trace.clear();
        AircraftFixture::TearDown();
    }

    // The model the harness flies: nose, tail and wing-tip contacts c1-c4,
    // main wheels wh1, wh2 and the undercarriage Shassi1-3 (Shassi3 the
    // tail wheel); parts radius 6.
    static Brak::CRefPtr<Brak::JScene> flightModel()
    {
        using aircrafttest::at;
        Brak::CRefPtr<Brak::JScene> scene(new Brak::JScene());
        scene->setTransform(Brak::CMatrix::identity());
        part(*scene, *scene, "c1", at(0.0f, 0.0f, 5.0f));
        part(*scene, *scene, "c2", at(0.0f, 0.5f, -5.0f));
        part(*scene, *scene, "c3", at(-6.0f, 0.2f, 0.0f));
        part(*scene, *scene, "c4", at(6.0f, 0.2f, 0.0f));
        part(*scene, *scene, "Shassi1", at(-1.5f, -1.0f, 1.0f));
        part(*scene, *scene, "Shassi2", at(1.5f, -1.0f, 1.0f));
        part(*scene, *scene, "Shassi3", at(0.0f, -0.8f, -4.5f));
        part(*scene, *scene, "wh1", at(-1.5f, -1.5f, 1.0f));
        part(*scene, *scene, "wh2", at(1.5f, -1.5f, 1.0f));
        part(*scene, *scene, "Wing1");
        part(*scene, *scene, "Fuselage1");
        return scene;
    }

    // Serves the generated model as every aircraft type's scene.
    static Brak::CRefPtr<Brak::JScene> serveFlightModel(const std::string& name)
    {
        if (name.rfind("Models/Aircrafts/", 0) == 0)
            return flightModel();
        return aircrafttest::flashScene(name);
    }
    // The aircraft loads the generated model as its own.
    void bindModel(JAircraft& a)
    {
        for (int i = 0; i < 4; ++i)
            dir.write("Textures/airplaneshadow" + std::to_string(i) + ".tga",
                      testsupport::texturefiles::tga(4, 4, 32, [](unsigned, unsigned, unsigned, unsigned) { return 0x80000000u; }));
        setAircraftSceneLoader(&serveFlightModel);
        a.loadModel();
    }

    // An active aircraft of type flown by script (player: the player's).
    JAircraft& fly(const std::string& type, std::vector<CScriptedInput> script, bool player = true)
    {
        JAircraft& a = *create(type, player);
        bindModel(a);
        a.setPilot(new JScriptedPilot(a, std::move(script)));
        a.tryBorn();
        return a;
    }

    // Ticks a for seconds in steps of stepMs, tracing each step; stops
    // early when until holds after a step.
    template <class Until>
    void run(JAircraft& a, float seconds, Until until, int stepMs = 10)
    {
        const int steps = int(std::lround(seconds * 1000.0f / float(stepMs)));
        for (int i = 0; i < steps; ++i) {
            a.tick(stepMs);
            record(a);
            if (until(a))
                return;
        }
    }
    void run(JAircraft& a, float seconds, int stepMs = 10)
    {
        run(a, seconds, [](JAircraft&) { return false; }, stepMs);
    }

    void record(JAircraft& a)
    {
        const JAircraft::CFlightState& f = a.flight;
        trace.push_back({a.position, a.velocity, f.orientation, f.bank, f.pitch, f.heading, f.angleOfAttack,
                         f.sideslip, f.contacts, f.wheelContacts, a.life, a.lifeState});
    }

    // FNV-1a over the trace's words.
    std::uint64_t traceHash() const
    {
        std::uint64_t h = 1469598103934665603ull;
        for (const CTraceRow& row : trace) {
            float words[18] = {row.position.x, row.position.y, row.position.z, row.velocity.x, row.velocity.y,
                               row.velocity.z, row.orientation.x, row.orientation.y, row.orientation.z,
                               row.orientation.w, row.bank, row.pitch, row.heading, row.angleOfAttack,
                               row.sideslip, row.life, float(row.contacts * 16 + row.wheelContacts),
                               float(numberOf(row.lifeState))};
            unsigned char bytes[sizeof words];
            std::memcpy(bytes, words, sizeof words);
            for (unsigned char b : bytes) {
                h ^= b;
                h *= 1099511628211ull;
            }
        }
        return h;
    }

    gametest::FakeGround ground;
    std::vector<CTraceRow> trace;
};

} // namespace flighttest
