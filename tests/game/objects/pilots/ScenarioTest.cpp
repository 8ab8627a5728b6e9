// The demo mission's pilots flying for 120 s under a seeded generator, in
// 10 ms steps: the depot at the origin, the British 5 km south flying
// north, the Germans north of the depot flying south.
#include "ScenarioFixture.h"

#include "engine/core/math/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>

namespace {

using scenariotest::ScenarioFixture;
using V3 = Brak::CVector3<float>;

// Flies the same five aircraft through two identical runs and compares them, to show that the
// simulation repeats exactly and that the pilots get their jobs done. Each call of fly() empties
// the world, reseeds the generator, reads the pilots and puts their aircraft at fixed starts. Each
// step then updates the pilots first, the aircraft next, and last samples the results into a CRun.
// The test compares the hashes of both runs and checks the first run's firing, bomb release and
// escort distance.
constexpr int kStepMs = 10;
constexpr int kSeconds = 120;

class CDepotPart : public JGameObject::JSubObject {
public:
    bool isTargetable() override { return true; }
};

struct CRun {
    std::uint64_t hash = 1469598103934665603ull;
    bool enemiesFired = false;
    bool released = false;
    // Starts far too large, so the first release replaces it in the minimum; with no release at
    // all the 100 limit fails as well.
    float releaseMiss = 1e9f;
    float escortWorst = 0.0f;
};

class ScenarioTest : public ScenarioFixture {
protected:
    // Folds the float's bit pattern into the hash, so two runs match only if every sample is equal
    // to the last bit. The multiplication makes the result depend on order: samples must be mixed
    // in the same sequence in both runs.
    void mix(CRun& run, float v)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        run.hash = (run.hash ^ bits) * 1099511628211ull;
    }

    CRun fly()
    {
        // The fixture's world outlives a call, so what the first run left must go before the
        // pilots are read again.
        world.list.clear();
        world.named.clear();
        pilots.clear();
        list = CPilotList();
        // Seeded before the pilots are read, so that random numbers drawn while reading repeat
        // too.
        Brak::srand(1);
        world.frameMs = kStepMs;
        world.timeMs = 0;
        readDemoPilots();

        // The depot: a building of two valued parts at the origin.
        Brak::CRefPtr<JGameObject> depot(new JGameObject(std::string("germany")));
        depot->kind = ObjectKind::Building;
        depot->lifeState = LifeState::Active;
        world.add("depot", depot.get());
        for (int i = 0; i < 2; ++i) {
            Brak::CRefPtr<Brak::JGroup> node(new Brak::JGroup(Brak::CMatrix::createTranslation(V3(float(i) * 30.0f, 0, 0))));
            node->setName(i ? "store" : "hall");
            parts.push_back(node);
            Brak::CRefPtr<CDepotPart> part(new CDepotPart());
            part->maxStrength = part->strength = i ? 5.0f : 2.0f;
            depot->addSubObject(part.get(), node.get(), false);
        }
        // The second part, "store", at x = 1 * 30; it is the stronger one (5 against 2).
        const V3 target(30, 0, 0);

        // Start position and direction along z, looked up by pilot name. A pilot without an entry
        // here makes at() throw.
        const std::map<std::string, std::pair<V3, float>> starts = {
            {"user", {V3(-64, 2800, -5120), 1.0f}}, {"b1", {V3(64, 2800, -4864), 1.0f}},
            {"w1", {V3(44, 2800, -4884), 1.0f}},    {"e1", {V3(-128, 2800, 512), -1.0f}},
            {"e2", {V3(0, 2800, 640), -1.0f}},
        };
        std::map<std::string, JAircraft*> by;
        for (auto& entry : pilots) {
            JPilot& p = *entry.pilot;
            JAircraft& a = aircraftOf(p, entry.country);
            const auto& [at, heading] = starts.at(p.name);
            const float cruise = a.getParameters().cruisVel;
            a.reposition(false, at, V3(0, 0, heading * cruise));
            p.startPosition = at;
            EXPECT_TRUE(a.tryBorn());
            a.lodLevel = 0;
            by[p.name] = &a;
        }
        // The game instance arms the bomber with its bombs.
        by["b1"]->selectWeapon(1);

        JPilot& escort = *by["w1"]->missionPilot;
        CRun run;
        // 120 * 1000 / 10 = 12000 steps.
        for (int step = 1; step <= kSeconds * 1000 / kStepMs; ++step) {
            world.timeMs += kStepMs;
            for (auto& entry : pilots)
                entry.pilot->update();
            // A separate loop, so every pilot has decided before this step advances the first
            // aircraft.
            for (auto& entry : pilots) {
                JAircraft& a = *entry.pilot->aircraft;
                a.tick(kStepMs);
                a.update();
            }
            for (const char* e : {"e1", "e2"}) {
                JAircraft& a = *by[e];
                if (a.lifeState == LifeState::Active && a.getPilot()->gunTrigger && a.getTarget() == by["user"])
                    run.enemiesFired = true;
            }
            JAircraft& bomber = *by["b1"];
            if (bomber.getPilot()->weaponRelease && bomber.hasImpactPoint) {
                run.released = true;
                const V3 miss = bomber.impactPoint - target;
                // Keeps the best predicted miss on the ground plane; height is left out. An impact
                // at x = 60, z = 40 is off by 30 and 40, a miss of 50.
                run.releaseMiss = std::min(run.releaseMiss, std::sqrt(miss.x * miss.x + miss.z * miss.z));
            }
            // The first 20 s (steps 1 to 1999) do not count towards the worst distance, nor does
            // the time after either aircraft is lost.
            if (step * kStepMs >= 20000 && bomber.lifeState == LifeState::Active && by["w1"]->lifeState == LifeState::Active) {
                const Brak::CMatrix& m = bomber.getWorldMatrix();
                const V3 o = escort.formationOffset;
                // The escort's offset is given in the bomber's axes. Rows 1 to 3 of the matrix
                // turn it into world axes and row 4 adds the bomber's position, so the point banks
                // and turns with the bomber.
                const V3 point(o.x * m._11 + o.y * m._21 + o.z * m._31 + m._41,
                               o.x * m._12 + o.y * m._22 + o.z * m._32 + m._42,
                               o.x * m._13 + o.y * m._23 + o.z * m._33 + m._43);
                run.escortWorst = std::max(run.escortWorst, (by["w1"]->position - point).getLength());
            }
            // Once per simulated second, 120 samples per aircraft.
            if (step % 100 == 0)
                for (auto& entry : pilots) {
                    const JAircraft& a = *entry.pilot->aircraft;
                    mix(run, a.position.x);
                    mix(run, a.position.y);
                    mix(run, a.position.z);
                    mix(run, a.life);
                }
        }
        return run;
    }

    std::vector<Brak::CRefPtr<Brak::JGroup>> parts;
};

TEST_F(ScenarioTest, TheDemoPilotsFlyTheSameTwiceAndDoTheirTasks)
{
    const CRun first = fly();
    const CRun second = fly();
    EXPECT_EQ(first.hash, second.hash);
    EXPECT_TRUE(first.enemiesFired);
    EXPECT_TRUE(first.released);
    EXPECT_LE(first.releaseMiss, 100.0f);
    // The guard's speed rule settles where (maxVel - s) x D x 0.005 = 10:
    // 62.5 behind the point for the demo fighter on the bomber.
    EXPECT_LE(first.escortWorst, 65.0f);
}

} // namespace
