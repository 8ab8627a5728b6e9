// 200 fake aircraft flying the demo "combat" maneuver under the autopilot
// for 1,000 steps of 10 ms, against the same aircraft stepped with constant
// inputs (the fake's own flight only). Run pilots, constant, constant,
// pilots so that drift in the machine's speed cancels out; the ratio case
// reports pilots over constant, goal at most 2.
#include "bench/support/Brief.h"
#include "bench/support/Goals.h"
#include "bench/support/Interleaved.h"
#include "engine/core/files/ResourceSystem.h"
#include "game/objects/pilots/AutoPilot.h"
#include "game/objects/pilots/Maneuvers.h"
#include "game/support/FakeAircraft.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

using Brak::CRefPtr;
using gametest::FakeAircraft;

constexpr int kAircraft = 200;
constexpr int kSteps = 1000;
constexpr float kStep = 0.01f;

struct CFleet {
    CFleet()
    {
        Brak::shutdownResourceSystem();
        if (!Brak::mountResourceComponent(BRAK_DEMO_DATA_DIR))
            std::abort();
        loadManeuvers();
        combat = findManeuver("combat");
        for (int i = 0; i < kAircraft; ++i) {
            aircraft.emplace_back(new FakeAircraft());
            pilots.emplace_back(new JAutoPilot(*aircraft.back()));
        }
    }
    // Every aircraft back at its start, level, headings spread round.
    void reset()
    {
        for (int i = 0; i < kAircraft; ++i) {
            FakeAircraft& a = *aircraft[std::size_t(i)];
            const float angle = float(i) * 0.0314159f;
            a.position = {float(i % 20) * 100.0f, 1000.0f, float(i / 20) * 100.0f};
            a.face(Brak::CVector3<float>(std::sin(angle), 0.0f, std::cos(angle)));
            a.rolling = false;
        }
    }

    std::vector<CRefPtr<FakeAircraft>> aircraft;
    std::vector<CRefPtr<JAutoPilot>> pilots;
    int combat = 0;
};

CFleet& fleet()
{
    static CFleet* f = new CFleet();
    return *f;
}

double pilotSeconds[2], constantSeconds[2];

void BM_PilotsFlyCombat(benchmark::State& state, int run)
{
    CFleet& f = fleet();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        f.reset();
        for (const CRefPtr<JAutoPilot>& p : f.pilots) {
            p->dropManeuvers(15);
            p->addNamedManeuver(f.combat, 15);
        }
        for (int s = 0; s < kSteps; ++s)
            for (int i = 0; i < kAircraft; ++i) {
                JAutoPilot& p = *f.pilots[std::size_t(i)];
                p.step(kStep);
                f.aircraft[std::size_t(i)]->fly(p.yawInput, p.pitchInput, p.rollCommand, kStep);
            }
        benchmark::DoNotOptimize(f.aircraft[0]->position);
    }
    pilotSeconds[run] = benchsupport::secondsPerIteration(state, start);
}

void BM_ConstantInputs(benchmark::State& state, int run)
{
    CFleet& f = fleet();
    // Each aircraft's inputs held for the run, read from memory: the
    // compiler must not fold the flight's sines as it could for literals.
    std::vector<float> turn(kAircraft), climb(kAircraft);
    for (int i = 0; i < kAircraft; ++i) {
        turn[std::size_t(i)] = 0.3f - 0.003f * float(i);
        climb[std::size_t(i)] = 0.2f + 0.001f * float(i);
    }
    benchmark::DoNotOptimize(turn.data());
    benchmark::DoNotOptimize(climb.data());
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        f.reset();
        for (int s = 0; s < kSteps; ++s)
            for (int i = 0; i < kAircraft; ++i)
                f.aircraft[std::size_t(i)]->fly(turn[std::size_t(i)], climb[std::size_t(i)], 0, kStep);
        benchmark::DoNotOptimize(f.aircraft[0]->position);
    }
    constantSeconds[run] = benchsupport::secondsPerIteration(state, start);
}

void BM_PilotsOverConstant(benchmark::State& state)
{
    benchsupport::setGoals(state, "pilots/constant<=2");
    benchsupport::reportRatio(state, "pilots/constant", pilotSeconds, constantSeconds,
                              "run the four autopilot cases first");
}

BENCHMARK_CAPTURE(BM_PilotsFlyCombat, a1, 0)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK_CAPTURE(BM_ConstantInputs, b1, 0)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK_CAPTURE(BM_ConstantInputs, b2, 1)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK_CAPTURE(BM_PilotsFlyCombat, a2, 1)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK(BM_PilotsOverConstant)->Iterations(benchsupport::iterations(1));

} // namespace
