// The aircraft viewer showing the demo fighter, whose scene is already in
// the scene cache (a copy with its detail levels and propellers taken out,
// three lights, a camera, the model placed), against copying the same
// cached scene alone, on the built demo game folder. The two sides run
// interleaved. Counters: microseconds per showEntry and per copy, and the
// median over rounds of their ratio (goal: at most 2).
#include "bench/support/Brief.h"
#include "bench/support/Goals.h"
#include "bench/support/Interleaved.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/scenefile/SceneFileTypes.h"
#include "engine/render/core/Frame.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "game/frontend/menu/AircraftViewer.h"
#include "tools/scn/ScnDump.h"

#include <benchmark/benchmark.h>

namespace {

using namespace Brak;

constexpr const char* kModel = "models/aircrafts/demo_fighter.scn";

void BM_AircraftPreviewVersusModelCopy(benchmark::State& state)
{
    benchsupport::setGoals(state, "ratio<=2");
    registerRenderSceneTypes();
    if (!scn::mountGameFolder(BRAK_GAME_DIR)) {
        state.SkipWithError("the demo game folder is not built");
        return;
    }
    {
        CRefPtr<StartMenu::J3DViewer> viewer(new StartMenu::J3DViewer());
        viewer->getEntries() = {kModel};
        const auto show = [&] {
            viewer->showEntry(0);
            benchmark::DoNotOptimize(viewer->getModel());
        };
        const auto copy = [&] {
            CRefPtr<JSceneGraphObject> out;
            cloneTemplate(loadScene(kModel, nullptr).get(), out, nullptr);
            benchmark::DoNotOptimize(out.get());
        };
        try {
            // Once untimed: the scene in the cache.
            show();
            copy();
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        const benchsupport::CRoundTimes times = benchsupport::runRounds(state, show, copy);
        state.counters["show_us"] = 1e6 * times.a;
        state.counters["copy_us"] = 1e6 * times.b;
        state.counters["ratio"] = times.ratio;
    }
    clearResourceCaches();
    shutdownResourceSystem();
    setSceneFileTypes(nullptr);
    resetFrameState();
}
BENCHMARK(BM_AircraftPreviewVersusModelCopy)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(benchsupport::minTime(2.0));

} // namespace
