// 64 computer fighters, each with its mission pilot guarding the next one,
// among 300 other objects: one 20 ms frame of every pilot's and aircraft's
// frame update against the same frame's flight-model ticks alone (two 10 ms
// ticks of each aircraft), run in rounds of updates, ticks, ticks, updates.
// The ratio case reports updates over ticks, goal at most 3. A counted run
// reports the heap calls of the frames after the first (goal: none).
#include "bench/support/Brief.h"
#include "bench/support/FlightModelScene.h"
#include "bench/support/Goals.h"
#include "bench/support/HeapCount.h"
#include "bench/support/Interleaved.h"
#include "engine/core/math/Random.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "game/objects/aircraft/Aircraft.h"
#include "game/objects/base/EmptyGameWorld.h"
#include "game/objects/pilots/Pilot.h"
#include "game/objects/sound/SoundTable.h"
#include "game/objects/weapons/EquipmentTable.h"
#include "game/support/FakeGround.h"
#include "tools/scn/ScnDump.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace Brak;

// The fleet is laid out in rows of eight in reset(), so 64 fills an 8 by 8 square.
constexpr int kPilots = 64;
constexpr int kOthers = 300;
constexpr int kFrameMs = 20;
// Frames in one timed pass: 50 of 20 ms make one second of game time. The per-frame counters
// divide by this number.
constexpr int kFrames = 50;

// A guard task on a named aircraft.
class CGuardTask : public IUnitTask {
public:
    explicit CGuardTask(JGameObject* leader)
    {
        type = Guard;
        value = 1.0f;
        target = leader;
        looked = true;
    }
};

// Game time stands still here unless updates() moves it, so the clock the world reports doesn't
// depend on the machine's speed.
class CBenchWorld final : public CEmptyGameWorldT<IGameWorld> {
public:
    // Hands out the list itself, not a copy: the 64 aircraft first, then the 300 other objects,
    // 364 entries in all.
    const std::vector<CRefPtr<JGameObject>>& objects() override { return list; }
    int gameTimeMs() override { return timeMs; }
    std::vector<CRefPtr<JGameObject>> list;
};

struct CSky {
    CSky()
    {
        benchsupport::loadDemoFlightTables(world);
        for (int i = 0; i < kPilots; ++i) {
            CAircraftPilotRecord record;
            record.objectName = "plane" + std::to_string(i);
            record.country = "britain";
            record.aircraftType = "demo_fighter";
            CRefPtr<JAircraft> a(new JAircraft(record, false));
            world.group()->addChild(a.get());
            world.group()->attachChild(*a);
            a->setUpParts(benchsupport::flightModelScene().get());
            a->tryBorn();
            a->lodLevel = 0;
            aircraft.push_back(a);
            world.list.emplace_back(a.get());
            CStructuredDataText reader;
            reader.initFromText("demo_fighter 0 0 0 0 0 0 0 0");
            CRefPtr<JPilot> p(new JPilot(reader, list));
            // Pilot and aircraft are linked by hand in both directions, and the pilot is switched
            // on here.
            p->aircraft = a.get();
            p->active = true;
            a->missionPilot = p.get();
            pilots.push_back(p);
        }
        // A second loop, because a pilot may guard an aircraft built after its own. The modulo
        // closes the ring: pilot 0 guards aircraft 1, and pilot 63 guards (63 + 1) % 64 = aircraft
        // 0.
        for (int i = 0; i < kPilots; ++i)
            pilots[std::size_t(i)]->guardTask = new CGuardTask(aircraft[std::size_t((i + 1) % kPilots)].get());
        for (int i = 0; i < kOthers; ++i) {
            CRefPtr<JGameObject> obj(new JGameObject(std::string("germany")));
            obj->kind = ObjectKind::Vehicle;
            obj->lifeState = LifeState::Active;
            // Rows of 20, 150 apart, on height 0: object 299 lands at x = 19 * 150 = 2850, z = 14
            // * 150 = 2100.
            obj->position = CVector3<float>(float(i % 20) * 150.0f, 0.0f, float(i / 20) * 150.0f);
            world.list.push_back(obj);
        }
    }
    // Puts the generator, the game time and the aircraft back to the same start. The other objects
    // are left where the constructor placed them. Aircraft 63 starts at x = 100 + 7 * 300 = 2200,
    // z = 2100.
    void reset()
    {
        Brak::srand(1);
        world.timeMs = 0;
        for (int i = 0; i < kPilots; ++i) {
            const CVector3<float> at(100.0f + float(i % 8) * 300.0f, 1000.0f, float(i / 8) * 300.0f);
            aircraft[std::size_t(i)]->reposition(false, at, CVector3<float>(0.0f, 0.0f, 80.0f));
        }
    }
    void updates()
    {
        // The time moves before anyone updates, so pilots and aircraft see the same new time.
        // Every pilot then runs before the first aircraft does.
        world.timeMs += kFrameMs;
        for (const CRefPtr<JPilot>& p : pilots)
            p->update();
        for (const CRefPtr<JAircraft>& a : aircraft)
            a->update();
    }
    // Leaves the game time alone and calls no pilot; two steps of 10 ms cover the same 20 ms as
    // one updates() call.
    void ticks()
    {
        for (const CRefPtr<JAircraft>& a : aircraft) {
            a->tick(10);
            a->tick(10);
        }
    }

    CBenchWorld world;
    gametest::FakeGround ground;
    CPilotList list;
    std::vector<CRefPtr<JAircraft>> aircraft;
    std::vector<CRefPtr<JPilot>> pilots;
};

// Built on the first call, shared by both cases and never deleted, so no destructor runs at exit.
CSky& sky()
{
    static CSky* s = new CSky();
    return *s;
}

void BM_PilotFrameOverTicks(benchmark::State& state)
{
    benchsupport::setGoals(state, "updates/ticks<=3");
    CSky& s = sky();
    // Reset once, outside the rounds: both sides then work on the same aircraft, each pass going
    // on from where the last one left them.
    s.reset();
    const benchsupport::CRoundTimes t = benchsupport::runRounds(
        state,
        [&] {
            for (int i = 0; i < kFrames; ++i)
                s.updates();
        },
        [&] {
            for (int i = 0; i < kFrames; ++i)
                s.ticks();
        });
    // Seconds per pass to milliseconds per frame: a pass of 0.1 s gives 0.1 * 1000 / 50 = 2 ms.
    state.counters["updates_ms"] = t.a * 1000.0 / kFrames;
    state.counters["ticks_ms"] = t.b * 1000.0 / kFrames;
    state.counters["updates/ticks"] = t.ratio;
}

void BM_PilotFrameHeapCalls(benchmark::State& state)
{
    benchsupport::setGoals(state, "allocations<=0");
    CSky& s = sky();
    benchsupport::CHeapCount& heap = benchsupport::heapCount();
    std::int64_t calls = 0;
    for (auto _ : state) {
        s.reset();
        // The first frame runs both halves before counting starts, so what they allocate on first
        // use stays out. The loop below starts at 1 and counts the other 49 frames.
        s.updates();
        s.ticks();
        heap.start();
        for (int i = 1; i < kFrames; ++i) {
            s.updates();
            s.ticks();
        }
        heap.stop();
        calls += heap.allocations;
    }
    state.counters["allocations"] = double(calls);
}

BENCHMARK(BM_PilotFrameOverTicks)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(1.0))->UseRealTime();
// The iteration count is set, not found by timing, because the counter is a sum over all
// iterations and would grow with them.
BENCHMARK(BM_PilotFrameHeapCalls)->Iterations(benchsupport::iterations(1))->Unit(benchmark::kMillisecond);

} // namespace
