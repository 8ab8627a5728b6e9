// The ground height against plain samples: getHeight at 1 M random points
// of the generated demo map against three sampleHeight calls at the same
// points (the corners a ground triangle needs), in the same run, rounds of
// A-B-B-A in wall time. Counters: nanoseconds per point for each side, the
// median ratio over rounds (goal: at most 2.5) and the heap calls during
// the timed loops (goal: none).
#include "bench/support/Brief.h"
#include "bench/support/Goals.h"
#include "bench/support/HeapCount.h"
#include "bench/support/Interleaved.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/math/Random.h"
#include "engine/world/terra/Terra.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr std::size_t pointCount = 1 << 20;

struct DemoTerrain {
    Brak::CRefPtr<Brak::JTerra> terrain{new Brak::JTerra()};
    std::vector<float> xs, zs;
    bool ready = false;

    DemoTerrain()
    {
        if (!Brak::mountResourceComponent(BRAK_GAME_MEDIA_DIR))
            return;
        terrain->setBounds(-512, -512, 512, 512);
        terrain->setElevationMapFile("Terra/elevmap/map1.raw");
        terrain->setEcoMapFile("Terra/ecomap/e_map1.raw");
        try {
            terrain->makeCurrent();
        } catch (const std::exception&) {
            return;
        }
        Brak::srand(11);
        xs.resize(pointCount);
        zs.resize(pointCount);
        for (std::size_t i = 0; i < pointCount; ++i) {
            xs[i] = Brak::randomFloat(1.0f) * 1024.0f * 256.0f - 512.0f * 256.0f;
            zs[i] = Brak::randomFloat(1.0f) * 1024.0f * 256.0f - 512.0f * 256.0f;
        }
        ready = true;
    }
};

DemoTerrain& demo()
{
    static DemoTerrain d;
    return d;
}

float heights(DemoTerrain& d)
{
    float sum = 0;
    for (std::size_t i = 0; i < pointCount; ++i)
        sum += d.terrain->getHeight(d.xs[i], d.zs[i]);
    return sum;
}

float samples(DemoTerrain& d)
{
    float sum = 0;
    for (std::size_t i = 0; i < pointCount; ++i) {
        const int c = int(std::floor(d.xs[i] * (1.0f / 256.0f)));
        const int r = int(std::floor(d.zs[i] * (1.0f / 256.0f)));
        sum += Brak::JTerra::sampleHeight(c, r) + Brak::JTerra::sampleHeight(c + 1, r + 1) +
               Brak::JTerra::sampleHeight(c + 1, r);
    }
    return sum;
}

void BM_GroundHeightAgainstThreeSamples(benchmark::State& state)
{
    benchsupport::setGoals(state, "ratio<=2.5, allocations<=0");
    DemoTerrain& d = demo();
    if (!d.ready) {
        state.SkipWithError("the demo terrain is missing (build the demo_terrain target)");
        return;
    }
    std::vector<double> ratios;
    ratios.reserve(std::size_t(state.max_iterations)); // no heap call of ours in the loop
    double heightSeconds = 0, sampleSeconds = 0;
    benchsupport::heapCount().start();
    for (auto _ : state) {
        float sink = 0;
        const double a0 = benchsupport::seconds([&] { sink += heights(d); });
        const double b0 = benchsupport::seconds([&] { sink += samples(d); });
        const double b1 = benchsupport::seconds([&] { sink += samples(d); });
        const double a1 = benchsupport::seconds([&] { sink += heights(d); });
        benchmark::DoNotOptimize(sink);
        ratios.push_back((a0 + a1) / (b0 + b1));
        heightSeconds += a0 + a1;
        sampleSeconds += b0 + b1;
    }
    benchsupport::heapCount().stop();
    const double points = double(pointCount) * 2.0 * double(state.iterations());
    state.counters["getHeight_ns"] = heightSeconds / points * 1e9;
    state.counters["3xsample_ns"] = sampleSeconds / points * 1e9;
    state.counters["ratio"] = benchsupport::medianRatio(ratios);
    state.counters["allocations"] = double(benchsupport::heapCount().allocations.load());
}
BENCHMARK(BM_GroundHeightAgainstThreeSamples)->Iterations(benchsupport::iterations(15))->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
