// The demo scene as "scn shot" draws it, at 800x600 for 300 frames of 20
// ms, presenting at once. Run it once per llvmpipe thread count:
//   LP_NUM_THREADS=8 build-bench/bench/brak_bench --benchmark_filter=ScnDemo
//   LP_NUM_THREADS=2 build-bench/bench/brak_bench --benchmark_filter=ScnDemo
// ScnDemoFrame: the median wall time of a whole frame (frame move, render,
// present; goal at most 16.7 ms with 8 threads) and the draw calls per
// frame. ScnDemoEngineShare: the same frames with the device recording its
// draws and clears instead of handing them to GL, interleaved with whole
// frames: the median time outside the GL driver (goal at most 2 ms).
#include "bench/support/Brief.h"
#include "bench/support/Goals.h"
#include "bench/support/Interleaved.h"
#include "engine/render/core/RenderDevice.h"
#include "platform/d3d9/D3D9.h"
#include "tools/scn/ScnView.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 300;
constexpr int kStepMs = 20;

scn::CViewerOptions demoOptions()
{
    scn::CViewerOptions options;
    options.folder = BRAK_GAME_DIR;
    options.scene = "Scenes/demo.scn";
    options.width = 800;
    options.height = 600;
    return options;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
    return values[values.size() / 2];
}

std::string threads()
{
    const char* n = std::getenv("LP_NUM_THREADS");
    return std::string("LP_NUM_THREADS=") + (n ? n : "unset");
}

void ScnDemoFrame(benchmark::State& state)
{
    std::vector<double> frames;
    int draws = 0;
    for (auto _ : state) {
        frames.clear();
        scn::CSceneViewer viewer(demoOptions(), false);
        const int before = Brak::getRenderStats().drawCalls;
        for (int i = 0; i < kFrames; ++i)
            frames.push_back(benchsupport::seconds([&] {
                viewer.stepFixed(kStepMs);
                viewer.present();
            }));
        draws = Brak::getRenderStats().drawCalls - before;
        state.SetIterationTime(median(frames) * kFrames);
    }
    state.counters["median_ms"] = median(frames) * 1000.0;
    state.counters["draws_per_frame"] = double(draws) / kFrames;
    // The frame's goal holds for eight threads.
    if (threads() == "LP_NUM_THREADS=8")
        benchsupport::setGoals(state, "median_ms<=16.7", threads());
    else
        state.SetLabel(threads());
}
BENCHMARK(ScnDemoFrame)->Iterations(benchsupport::iterations(1))->UseManualTime()->Unit(benchmark::kMillisecond);

void ScnDemoEngineShare(benchmark::State& state)
{
    std::vector<double> engine, whole;
    int recordedDraws = 0;
    for (auto _ : state) {
        engine.clear();
        whole.clear();
        scn::CSceneViewer viewer(demoOptions(), false);
        bool recording = false;
        // Pairs in the order whole, recorded, recorded, whole.
        for (int i = 0; i < kFrames; i += 4) {
            for (const bool recorded : {false, true, true, false}) {
                // Switching the recording on empties its count: keep it.
                if (recorded != recording) {
                    const int kept = recording ? Brak::d3d9test::getRecordedDraws() : 0;
                    Brak::d3d9test::setRecordDraws(recorded);
                    recordedDraws += kept;
                    recording = recorded;
                }
                const double t = benchsupport::seconds([&] {
                    viewer.stepFixed(kStepMs);
                    if (!recorded)
                        viewer.present();
                });
                (recorded ? engine : whole).push_back(t);
            }
        }
        if (recording)
            recordedDraws += Brak::d3d9test::getRecordedDraws();
        Brak::d3d9test::setRecordDraws(false);
        state.SetIterationTime(median(engine) * double(engine.size()));
    }
    state.counters["engine_ms"] = median(engine) * 1000.0;
    state.counters["whole_ms"] = median(whole) * 1000.0;
    state.counters["device_draws_per_frame"] = engine.empty() ? 0.0 : double(recordedDraws) / double(engine.size());
    benchsupport::setGoals(state, "engine_ms<=2", threads());
}
BENCHMARK(ScnDemoEngineShare)->Iterations(benchsupport::iterations(1))->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
