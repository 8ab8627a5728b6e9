// An aircraft built over the demo bomber's model (the constructor, a copy
// of the cached model, the part set-up with its guns, towers, cameras,
// trails and sounds) against copying the same cached model alone, on the
// built demo game folder. Each round times aircraft, copy, copy, aircraft,
// so that drift in the machine's speed cancels out. Counters: microseconds
// per aircraft and per copy, and the median over rounds of their ratio
// (goal: at most 3).
#include "bench/support/Brief.h"
#include "bench/support/Goals.h"
#include "bench/support/Interleaved.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/scenefile/SceneFileTypes.h"
#include "engine/render/core/Frame.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "game/objects/aircraft/Aircraft.h"
#include "game/objects/base/EmptyGameWorld.h"
#include "game/objects/effects/SharedEffects.h"
#include "game/objects/sound/SoundTable.h"
#include "game/objects/weapons/EquipmentTable.h"
#include "tools/scn/ScnDump.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace Brak;

constexpr const char* kModel = "Models/Aircrafts/demo_bomber.scn";

// Takes out what the aircraft left under the world (its chase camera and trails).
void empty(JGroup& group)
{
    while (group.getChildCount())
        group.removeChildAt(group.getChildCount() - 1);
}

// The demo folder mounted with the scene types, the sound, equipment and
// aircraft tables and an empty game world; all given back at the end.
struct CDemoFolder {
    bool mounted = false;
    CEmptyGameWorld world;
    CDemoFolder()
    {
        registerRenderSceneTypes();
        mounted = scn::mountGameFolder(BRAK_GAME_DIR);
        setGameWorld(&world);
        if (mounted) {
            loadSoundTable();
            loadEquipment();
            loadAircraftParameters();
        }
    }
    ~CDemoFolder()
    {
        empty(*world.group());
        setGameWorld(nullptr);
        clearAircraftParameters();
        clearEquipmentTable();
        releaseAllSharedEffects();
        resetSoundTable();
        clearResourceCaches();
        shutdownResourceSystem();
        setSceneFileTypes(nullptr);
        resetFrameState();
    }
};

double aircraftSeconds(JGroup& world)
{
    CRefPtr<JAircraft> aircraft;
    CAircraftPilotRecord record;
    record.aircraftType = "demo_bomber";
    const double t = benchsupport::seconds([&] {
        aircraft = new JAircraft(record, false);
        CRefPtr<JSceneGraphObject> copy;
        cloneTemplate(loadScene(kModel, nullptr).get(), copy, nullptr);
        aircraft->setUpParts(static_cast<JScene*>(copy.get()));
    });
    benchmark::DoNotOptimize(aircraft.get());
    aircraft = nullptr;
    empty(world);
    return t;
}

double copySeconds()
{
    CRefPtr<JSceneGraphObject> copy;
    const double t = benchsupport::seconds([&] { cloneTemplate(loadScene(kModel, nullptr).get(), copy, nullptr); });
    benchmark::DoNotOptimize(copy.get());
    return t;
}

void BM_AircraftSetUpVersusModelCopy(benchmark::State& state)
{
    benchsupport::setGoals(state, "ratio<=3");
    CDemoFolder folder;
    if (!folder.mounted) {
        state.SkipWithError("the demo game folder is not built");
        return;
    }
    JGroup& world = *folder.world.group();
    try {
        // Once untimed: the model and the flash in the cache.
        aircraftSeconds(world);
        copySeconds();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    double aircraft = 0, copy = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        double a = aircraftSeconds(world);
        const double b = copySeconds() + copySeconds();
        a += aircraftSeconds(world);
        aircraft += a;
        copy += b;
        ratios.push_back(a / b);
    }
    const double runs = 2.0 * double(state.iterations());
    state.counters["aircraft_us"] = 1e6 * aircraft / runs;
    state.counters["copy_us"] = 1e6 * copy / runs;
    state.counters["ratio"] = benchsupport::medianRatio(ratios);
}
BENCHMARK(BM_AircraftSetUpVersusModelCopy)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(benchsupport::minTime(2.0));

} // namespace
