// 100 demo fighters rolling on their three wheels over flat ground against
// the same 100 flying level high above it, 1,000 ticks of 10 ms each. Run
// ground, air, air, ground so that drift in the machine's speed cancels
// out; the ratio case reports ground over air, goal at most 4. A counted
// ground run reports the heap calls made after each aircraft's first step
// (goal: none).
#include "bench/support/Brief.h"
#include "bench/support/FlightModelScene.h"
#include "bench/support/Goals.h"
#include "bench/support/HeapCount.h"
#include "bench/support/Interleaved.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/core/math/Random.h"
#include "engine/core/scenefile/Scene.h"
#include "game/objects/aircraft/Aircraft.h"
#include "game/objects/aircraft/ScriptedPilot.h"
#include "game/objects/base/EmptyGameWorld.h"
#include "game/objects/sound/SoundTable.h"
#include "game/objects/weapons/EquipmentTable.h"
#include "game/support/FakeGround.h"
#include "tools/scn/ScnDump.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace Brak;

constexpr int kAircraft = 100;
constexpr int kTicks = 1000;
constexpr int kStepMs = 10;

// The built demo game folder's tables, flat ground with a strip under the fleet, and the
// fleet: fighters under the player's controls (the ground start is
// theirs) at a third of full throttle with the stick
// centred (they roll without lifting off) and their gear down.
struct CFleet {
    CFleet()
    {
        benchsupport::loadDemoFlightTables(world);
        ground.addStrip("britain", -1000.0f, -1000.0f, 3000.0f, 5000.0f);
        for (int i = 0; i < kAircraft; ++i) {
            CAircraftPilotRecord record;
            record.objectName = "plane" + std::to_string(i);
            record.country = "britain";
            record.aircraftType = "demo_fighter";
            CRefPtr<JAircraft> a(new JAircraft(record, true));
            world.group()->addChild(a.get());
            world.group()->attachChild(*a);
            a->setUpParts(benchsupport::flightModelScene().get());
            a->setPilot(new JScriptedPilot(*a, {{0.0f, 0.35f, 0.0f, 0.0f, 0.0f, true, 0, false}}));
            a->tryBorn();
            aircraft.push_back(a);
        }
    }
    // Every aircraft back at its start (never the origin, where a first
    // reposition would change nothing): on the ground at rest, or level at
    // 1000 at 80 units/s.
    void reset(bool onGround)
    {
        Brak::srand(1);
        for (int i = 0; i < kAircraft; ++i) {
            const CVector3<float> at(100.0f + float(i % 10) * 200.0f, onGround ? 0.0f : 1000.0f, float(i / 10) * 200.0f);
            aircraft[std::size_t(i)]->reposition(onGround, at, CVector3<float>(0.0f, 0.0f, onGround ? 0.0f : 80.0f));
        }
    }
    void fly(int ticks)
    {
        for (int t = 0; t < ticks; ++t)
            for (const CRefPtr<JAircraft>& a : aircraft)
                a->tick(kStepMs);
    }
    int onGround() const
    {
        int n = 0;
        for (const CRefPtr<JAircraft>& a : aircraft)
            n += a->onGround ? 1 : 0;
        return n;
    }

    CEmptyGameWorld world;
    gametest::FakeGround ground;
    std::vector<CRefPtr<JAircraft>> aircraft;
};

CFleet& fleet()
{
    static CFleet* f = new CFleet();
    return *f;
}

double groundSeconds[2], airSeconds[2];

void BM_GroundRoll(benchmark::State& state, int run)
{
    CFleet& f = fleet();
    int rolling = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        f.reset(true);
        f.fly(kTicks);
        rolling = f.onGround();
        benchmark::DoNotOptimize(f.aircraft[0]->position);
    }
    groundSeconds[run] = benchsupport::secondsPerIteration(state, start);
    state.counters["on_ground"] = rolling;
}

void BM_AirFlight(benchmark::State& state, int run)
{
    CFleet& f = fleet();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        f.reset(false);
        f.fly(kTicks);
        benchmark::DoNotOptimize(f.aircraft[0]->position);
    }
    airSeconds[run] = benchsupport::secondsPerIteration(state, start);
}

void BM_GroundOverAir(benchmark::State& state)
{
    benchsupport::setGoals(state, "ground/air<=4");
    benchsupport::reportRatio(state, "ground/air", groundSeconds, airSeconds, "run the four flight cases first");
}

// Heap calls of both runs after every aircraft's first step.
void BM_StepHeapCalls(benchmark::State& state)
{
    benchsupport::setGoals(state, "allocations<=0");
    CFleet& f = fleet();
    benchsupport::CHeapCount& heap = benchsupport::heapCount();
    std::int64_t calls = 0;
    for (auto _ : state) {
        for (bool onGround : {true, false}) {
            f.reset(onGround);
            f.fly(1);
            heap.start();
            f.fly(kTicks - 1);
            heap.stop();
            calls += heap.allocations;
        }
    }
    state.counters["allocations"] = double(calls);
}

BENCHMARK_CAPTURE(BM_GroundRoll, a1, 0)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK_CAPTURE(BM_AirFlight, b1, 0)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK_CAPTURE(BM_AirFlight, b2, 1)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK_CAPTURE(BM_GroundRoll, a2, 1)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK(BM_GroundOverAir)->Iterations(benchsupport::iterations(1));
BENCHMARK(BM_StepHeapCalls)->Iterations(benchsupport::iterations(1))->Unit(benchmark::kMillisecond);

} // namespace
