// Particle clouds: the per-frame puff pass of the "broken1" weather (wrap
// every puff round the camera, fade, sort farthest first, write the quads
// into the dynamic vertex ring) with the camera inside the cloud layer,
// against std::sort of as many (distance, index) pairs (run pass, sort,
// sort, pass; the last case reports the ratio of mean wall times, goal at
// most 3). A third case counts heap allocations per pass after the first
// frame (goal 0), and those of the whole sky batch beside it.
#include "bench/support/Brief.h"
#include "bench/support/Goals.h"
#include "bench/support/HeadlessDevice.h"
#include "bench/support/HeapCount.h"
#include "bench/support/Interleaved.h"
#include "bench/world/SkyBenchFolder.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/math/Random.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Group.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/core/values/Value.h"
#include "engine/render/core/DynamicBuffers.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/world/sky/Horizon.h"
#include "platform/d3d9/GlApi.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

namespace {

using namespace Brak;

struct CCloudSetup {
    SDL_Window* window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    CRefPtr<JGroup> world;
    CRefPtr<JGroup> cameraHolder;
    CRefPtr<JCamera> camera;
    CRefPtr<JHorizon> horizon;
    std::vector<std::pair<float, std::uint32_t>> pairs;
    bool ok = false;

    CCloudSetup()
    {
        if (!benchsupport::openDevice({160, 120}, window, d3d, device))
            return;
        benchsupport::useDevice(device, true);
        setViewportSize(160, 120);
        registerRenderSceneTypes();
        if (benchsupport::mountSkyBenchFolder().empty())
            return;

        // Inside the layer, looking level toward -x.
        cameraHolder = new JGroup(CMatrix::createRotationY(-1.5707964f) *
            CMatrix::createTranslation(CVector3<float>(0, 2750, 0)));
        camera = new JCamera(1.5707964f, 1.0f, 100000.0f);
        cameraHolder->insertChildAt(camera.get(), 0);
        camera->makeCurrent();

        Brak::srand(1);
        CStructuredDataText noStars;
        CRefPtr<JValue<_com_ptr_t<IDirect3DBaseTexture9>>> moon(new JValue<_com_ptr_t<IDirect3DBaseTexture9>>(nullptr));
        horizon = new JHorizon(moon.get(), noStars);
        world = new JGroup(CMatrix::identity());
        world->addChild(horizon.get());
        world->attachChild(*horizon);
        try {
            horizon->setWeather("broken1");
            horizon->ensureValid();
            frame(); // binds, fills the ring, sizes the order list
        } catch (const std::exception&) {
            return;
        }
        // As many pairs as puffs, in the order the pass meets them.
        Brak::srand(2);
        for (std::uint32_t i = 0; i < horizon->getCloudPuffs().size(); ++i)
            pairs.emplace_back(static_cast<float>(Brak::rand()), i);
        ok = !pairs.empty();
    }

    // The whole sky batch of a frame: the puffs drawn.
    void frame()
    {
        advanceRenderFrame();
        camera->makeCurrent();
        horizon->draw();
    }

    // The pass: wrap, fade, sort, the quads into the ring.
    void pass()
    {
        const CVector3<float> eye(0.0f, 2750.0f, 0.0f);
        const std::size_t count = horizon->prepareCloudPuffs(eye);
        for (std::size_t first = 0; first < count; first += kQuadBlock) {
            const std::size_t quads = std::min<std::size_t>(kQuadBlock, count - first);
            auto* out = static_cast<JHorizon::CSkyVertex*>(
                lockDynamicVertices(UINT(4 * quads), sizeof(JHorizon::CSkyVertex)));
            horizon->writeCloudQuads(out, first, quads, eye, CVector3<float>(0.0f, 0.0f, 1.0f));
            benchmark::DoNotOptimize(unlockDynamicVertices());
        }
        visible = count;
    }
    std::size_t visible = 0;
};

CCloudSetup& cloudSetup()
{
    static CCloudSetup* s = new CCloudSetup();
    return *s;
}

double passSeconds[2], sortSeconds[2];

void BM_PuffPass(benchmark::State& state, int run)
{
    CCloudSetup& s = cloudSetup();
    if (!s.ok) {
        state.SkipWithError("no device or no clouds");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        s.pass();
    passSeconds[run] = benchsupport::secondsPerIteration(state, start);
    state.counters["puffs"] = double(s.pairs.size());
    state.counters["drawn"] = double(s.visible);
}

void BM_SortPairs(benchmark::State& state, int run)
{
    CCloudSetup& s = cloudSetup();
    if (!s.ok) {
        state.SkipWithError("no device or no clouds");
        return;
    }
    std::vector<std::pair<float, std::uint32_t>> scratch(s.pairs.size());
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::copy(s.pairs.begin(), s.pairs.end(), scratch.begin());
        std::sort(scratch.begin(), scratch.end());
        benchmark::DoNotOptimize(scratch.data());
    }
    sortSeconds[run] = benchsupport::secondsPerIteration(state, start);
}

void BM_PassOverSort(benchmark::State& state)
{
    benchsupport::setGoals(state, "pass/sort<=3");
    benchsupport::reportRatio(state, "pass/sort", passSeconds, sortSeconds, "run the four cloud cases first");
}

BENCHMARK_CAPTURE(BM_PuffPass, a1, 0)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK_CAPTURE(BM_SortPairs, b1, 0)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK_CAPTURE(BM_SortPairs, b2, 1)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK_CAPTURE(BM_PuffPass, a2, 1)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK(BM_PassOverSort)->Iterations(benchsupport::iterations(1));

// Heap allocations per pass after the first frame.
void BM_PuffPassAllocations(benchmark::State& state)
{
    benchsupport::setGoals(state, "allocs/pass<=0");
    CCloudSetup& s = cloudSetup();
    if (!s.ok) {
        state.SkipWithError("no device or no clouds");
        return;
    }
    benchsupport::CHeapCount& heap = benchsupport::heapCount();
    std::int64_t passes = 0, allocations = 0, batchAllocations = 0;
    for (auto _ : state) {
        heap.start();
        s.pass();
        heap.stop();
        allocations += heap.allocations;
        heap.start();
        s.frame();
        heap.stop();
        batchAllocations += heap.allocations;
        ++passes;
        gl::Finish();
    }
    state.counters["allocs/pass"] = passes ? double(allocations) / double(passes) : 0.0;
    state.counters["batch allocs/frame"] = passes ? double(batchAllocations) / double(passes) : 0.0;
}

BENCHMARK(BM_PuffPassAllocations)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();

} // namespace
