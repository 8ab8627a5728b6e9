// Rain: building the 6,000-drop streak vertices into the dynamic vertex
// ring, against copying the same 480,000 bytes from a prepared array into
// the ring, and a memcpy of them between two heap arrays, the floor (run
// build, copy, memcpy, memcpy, copy, build so that drift in the machine's
// speed cancels out; the last case reports the ratio of mean wall times,
// goal at most 4, and the copy's over the memcpy's). A third case draws the rain batch of a raining horizon
// on a headless device and counts heap allocations per draw (goal 0).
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
#include "engine/core/values/Clock.h"
#include "engine/core/values/Value.h"
#include "engine/render/core/DynamicBuffers.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/core/Sorters.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/world/sky/Horizon.h"
#include "platform/d3d9/GlApi.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using namespace Brak;
using Batch = JHorizon::CRainBatch;

constexpr UINT kDrops = static_cast<UINT>(JHorizon::rainDropCount);
constexpr UINT kVertices = 4 * kDrops;

// A device, a game folder with one raining weather and the demo sky
// effects, a camera, and a horizon raining there; its drop offsets and
// one frame's streak set-up are what the build case draws from.
struct CRainSetup {
    SDL_Window* window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    std::filesystem::path folder;
    CRefPtr<JGroup> cameraHolder;
    CRefPtr<JCamera> camera;
    CRefPtr<JHorizon> horizon;
    Batch::CFrame frame;
    std::vector<JHorizon::CRainVertex> prepared;
    bool ok = false;

    CRainSetup()
    {
        if (!benchsupport::openDevice({160, 120}, window, d3d, device))
            return;
        benchsupport::useDevice(device, true);
        setViewportSize(160, 120);
        registerRenderSceneTypes();
        folder = benchsupport::mountSkyBenchFolder();
        if (folder.empty())
            return;

        cameraHolder = new JGroup(CMatrix::createTranslation(CVector3<float>(0, 0, -5)));
        camera = new JCamera(1.0f, 1.0f, 1000.0f);
        cameraHolder->insertChildAt(camera.get(), 0);
        camera->makeCurrent();

        Brak::srand(1);
        CStructuredDataText noStars;
        CRefPtr<JValue<_com_ptr_t<IDirect3DBaseTexture9>>> moon(new JValue<_com_ptr_t<IDirect3DBaseTexture9>>(nullptr));
        horizon = new JHorizon(moon.get(), noStars);
        try {
            horizon->setWeather("rain");
            drawFrame(); // validates and binds
        } catch (const std::exception&) {
            return;
        }
        const JHorizon::CWeather& w = *horizon->getWeather();
        if (!Batch::makeFrame(frame, w, kDrops, 1.5f, CVector3<float>(0, 0, -5), CVector3<float>()))
            return;
        prepared.resize(kVertices);
        Batch::writeStreaks(prepared.data(), horizon->getRainDrops(), frame, w.rainDropSize);
        ok = horizon->getRainDrops().size() == kDrops && horizon->getRainMaterial();
    }

    // One frame of the horizon through an ordering context.
    void drawFrame()
    {
        advanceRenderFrame();
        advanceClock(16);
        camera->makeCurrent();
        COrderSorter ordered;
        horizon->render(true, ordered);
        ordered.drawOrderedBatches();
        endScene();
    }
};

// Kept to the end of the process: the device and the horizon go with it.
CRainSetup& rainSetup()
{
    static CRainSetup* s = new CRainSetup();
    return *s;
}

double buildSeconds[2], copySeconds[2], memcpySeconds[2];

void BM_BuildStreaks(benchmark::State& state, int run)
{
    CRainSetup& s = rainSetup();
    if (!s.ok) {
        state.SkipWithError("no device or no rain");
        return;
    }
    const std::vector<CVector3<float>>& drops = s.horizon->getRainDrops();
    const float dropSize = s.horizon->getWeather()->rainDropSize;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto* v = static_cast<JHorizon::CRainVertex*>(lockDynamicVertices(kVertices, sizeof(JHorizon::CRainVertex)));
        Batch::writeStreaks(v, drops, s.frame, dropSize);
        benchmark::DoNotOptimize(unlockDynamicVertices());
    }
    buildSeconds[run] = benchsupport::secondsPerIteration(state, start);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kVertices * sizeof(JHorizon::CRainVertex));
}

void BM_CopyPrepared(benchmark::State& state, int run)
{
    CRainSetup& s = rainSetup();
    if (!s.ok) {
        state.SkipWithError("no device or no rain");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        void* v = lockDynamicVertices(kVertices, sizeof(JHorizon::CRainVertex));
        std::memcpy(v, s.prepared.data(), s.prepared.size() * sizeof(JHorizon::CRainVertex));
        benchmark::DoNotOptimize(unlockDynamicVertices());
    }
    copySeconds[run] = benchsupport::secondsPerIteration(state, start);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kVertices * sizeof(JHorizon::CRainVertex));
}

void BM_MemcpyPrepared(benchmark::State& state, int run)
{
    CRainSetup& s = rainSetup();
    if (!s.ok) {
        state.SkipWithError("no device or no rain");
        return;
    }
    const std::size_t bytes = s.prepared.size() * sizeof(JHorizon::CRainVertex);
    std::vector<std::uint8_t> target(bytes);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::memcpy(target.data(), s.prepared.data(), bytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    memcpySeconds[run] = benchsupport::secondsPerIteration(state, start);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

void BM_BuildOverCopy(benchmark::State& state)
{
    benchsupport::setGoals(state, "build/copy<=4");
    if (!benchsupport::reportRatio(state, "build/copy", buildSeconds, copySeconds, "run the six streak cases first"))
        return;
    if (memcpySeconds[0] > 0 && memcpySeconds[1] > 0)
        state.counters["copy/memcpy"] = (copySeconds[0] + copySeconds[1]) / (memcpySeconds[0] + memcpySeconds[1]);
}

BENCHMARK_CAPTURE(BM_BuildStreaks, a1, 0)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK_CAPTURE(BM_CopyPrepared, b1, 0)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK_CAPTURE(BM_MemcpyPrepared, m1, 0)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK_CAPTURE(BM_MemcpyPrepared, m2, 1)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK_CAPTURE(BM_CopyPrepared, b2, 1)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK_CAPTURE(BM_BuildStreaks, a2, 1)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK(BM_BuildOverCopy)->Iterations(benchsupport::iterations(1));

// The same drawing from the prepared vertices: ring, stream, quad indices,
// the material's passes and one indexed draw per pass. What the device
// layer allocates per draw is counted here too, and taken off.
void drawPrepared(CRainSetup& s)
{
    void* v = lockDynamicVertices(kVertices, sizeof(JHorizon::CRainVertex));
    std::memcpy(v, s.prepared.data(), s.prepared.size() * sizeof(JHorizon::CRainVertex));
    const int first = unlockDynamicVertices();
    IDirect3DDevice9& device = requireDevice();
    beginScene();
    device.SetFVF(JHorizon::rainVertexFormat);
    setDynamicVertexStream(0, sizeof(JHorizon::CRainVertex));
    setQuadIndices(kDrops);
    JMaterial2& material = *s.horizon->getRainMaterial();
    material.beginPasses(s.horizon.get(), 0);
    while (material.nextPass())
        device.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, first, 0, kVertices, 0, 2 * kDrops);
    material.endPasses();
}

// The whole rain batch of a frame (velocity, colour, vertices, one draw
// per pass): heap allocations per draw beyond those of drawing the same
// vertices from a prepared array.
void BM_RainDraw(benchmark::State& state)
{
    benchsupport::setGoals(state, "allocs/draw<=0");
    CRainSetup& s = rainSetup();
    if (!s.ok) {
        state.SkipWithError("no device or no rain");
        return;
    }
    benchsupport::CHeapCount& heap = benchsupport::heapCount();
    std::int64_t draws = 0, rain = 0, prepared = 0;
    for (auto _ : state) {
        advanceRenderFrame();
        advanceClock(16);
        s.camera->makeCurrent();
        heap.start();
        s.horizon->getRainBatch().draw();
        heap.stop();
        rain += heap.allocations;
        heap.start();
        drawPrepared(s);
        heap.stop();
        prepared += heap.allocations;
        ++draws;
        gl::Finish();
    }
    endScene();
    state.counters["allocs/draw"] = draws ? double(rain - prepared) / double(draws) : 0.0;
    state.counters["device allocs/draw"] = draws ? double(prepared) / double(draws) : 0.0;
}

BENCHMARK(BM_RainDraw)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();

} // namespace
