// The flight's effect preload on the built demo game folder against loading
// the same images and the gun flame scene directly with loadImage and
// loadScene, in the same run. Each round empties the caches before every
// run and times preload, direct, direct, preload, so that drift in the
// machine's speed cancels out. Counters: milliseconds per preload and per
// direct load, and the median over rounds of their ratio (goal: at most 1.5).
//
// The sound table is read once before the rounds, as the flight reads it
// before the preload; the preload takes its hit sounds from it.
#include "bench/support/Brief.h"
#include "bench/support/Goals.h"
#include "bench/support/Interleaved.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/scenefile/SceneFileTypes.h"
#include "engine/render/core/Frame.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "game/objects/effects/SharedEffects.h"
#include "game/objects/sound/SoundTable.h"
#include "tools/scn/ScnDump.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace Brak;

// Every picture the preload reads, once each, and its gun flame scene.
const char* const kImages[] = {"Textures/normFade.tga", "FX/flame0.tga", "FX/flame1.tga", "FX/SMOKETRAIL.TGA",
    "FX/SMOKPUFFWHITE.TGA", "FX/FLAMPUFF.TGA", "FX/SMOKPUFFBLACK.TGA", "FX/water.TGA", "FX/kom.TGA",
    "FX/shockwave.TGA", "FX/watercircle.TGA", "FX/swirl.tga", "FX/GunTrail.bmp", "FX/FlakTrail.bmp"};
constexpr const char* kGunFlameScene = "Models/Fx/GunFlame.scn";

// The demo folder mounted with the scene types and the sound table; all
// given back at the end.
struct CDemoFolder {
    bool mounted = false;
    CDemoFolder()
    {
        registerRenderSceneTypes();
        mounted = scn::mountGameFolder(BRAK_GAME_DIR);
        if (mounted)
            loadSoundTable();
    }
    ~CDemoFolder()
    {
        releaseAllSharedEffects();
        resetSoundTable();
        clearResourceCaches();
        shutdownResourceSystem();
        setSceneFileTypes(nullptr);
        resetFrameState();
    }
};

double preloadSeconds()
{
    releaseAllSharedEffects();
    clearResourceCaches();
    return benchsupport::seconds([] { initGameEffects(2); });
}

double directSeconds()
{
    releaseAllSharedEffects();
    clearResourceCaches();
    std::vector<CRefPtr<TextureValue>> images;
    images.reserve(std::size(kImages));
    CRefPtr<JScene> scene;
    const double t = benchsupport::seconds([&] {
        for (const char* name : kImages)
            images.push_back(loadImage(name, nullptr));
        scene = loadScene(kGunFlameScene, nullptr);
    });
    benchmark::DoNotOptimize(scene.get());
    return t;
}

void BM_EffectPreloadVersusDirectLoads(benchmark::State& state)
{
    benchsupport::setGoals(state, "ratio<=1.5");
    CDemoFolder folder;
    if (!folder.mounted) {
        state.SkipWithError("the demo game folder is not built");
        return;
    }
    try {
        // Once untimed, so that both sides start from warm file pages.
        preloadSeconds();
        directSeconds();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    double preload = 0, direct = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        double a = preloadSeconds();
        const double b = directSeconds() + directSeconds();
        a += preloadSeconds();
        preload += a;
        direct += b;
        ratios.push_back(a / b);
    }
    const double runs = 2.0 * double(state.iterations());
    state.counters["preload_ms"] = 1000.0 * preload / runs;
    state.counters["direct_ms"] = 1000.0 * direct / runs;
    state.counters["ratio"] = benchsupport::medianRatio(ratios);
}
BENCHMARK(BM_EffectPreloadVersusDirectLoads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(benchsupport::minTime(2.0));

} // namespace
