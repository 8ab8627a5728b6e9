// Game particle geometries: the fill and draw of a full torpedo wake (1,000
// live sheets facing the camera) against the engine's tracer trail with
// 1,000 live streaks, on a headless device. Run wake, trail, trail, wake so
// that drift in the machine's speed cancels out; the ratio case reports the
// ratio of mean wall times, goal at most 1.5.
//
// The ratio cases time the engine's share: the fill of the ring, its
// upload and the draw calls, which the device records instead of handing to
// GL. Rasterising is the scene's cost, not the geometry's: a sheet covers
// some ten times the pixels of a streak. The two raster cases draw through
// GL (finished inside the round) for the record.
//
// Each round draws at the frame-clock value the geometry did not draw at
// last (the clock of the births or one after it), so every draw fills.
#include "bench/support/Brief.h"
#include "bench/support/Goals.h"
#include "bench/support/HeadlessDevice.h"
#include "bench/support/Interleaved.h"
#include "engine/core/math/Random.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Group.h"
#include "engine/core/values/Clock.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/particles/ParticleTrail.h"
#include "game/objects/effects/SheetParticles.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/GlApi.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace {

using namespace Brak;

constexpr int kParticles = 1000;

// The clock of the particles' births: rounds draw at it or one after it.
std::uint32_t baseClock = 0;

struct CGeometrySetup {
    SDL_Window* window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    CRefPtr<JGroup> root;
    CRefPtr<JGroup> cameraHolder;
    CRefPtr<JCamera> camera;
    CRefPtr<JGroup> holder;
    CRefPtr<JTorpedoSheets> wake;
    CRefPtr<JParticleTrail> trail;
    bool ok = false;

    CGeometrySetup()
    {
        if (!benchsupport::openDevice({160, 120}, window, d3d, device))
            return;
        benchsupport::useDevice(device, false);
        setViewportSize(160, 120);
        root = new JGroup();
        cameraHolder = new JGroup(CMatrix::createTranslation(CVector3<float>(0, 0, -30)));
        camera = new JCamera(1.0f, 1.0f, 1000.0f);
        cameraHolder->insertChildAt(camera.get(), 0);
        root->insertChildAt(cameraHolder.get(), 0);
        holder = new JGroup(CMatrix::identity());
        root->insertChildAt(holder.get(), 1);
        setSceneRoot(CRefPtr<JNode>(root.get()));
        camera->makeCurrent();
        baseClock = getClock().getTime();

        // A torpedo running along x for 300 ms: the whole wake alive, the
        // oldest sheet 298 ms old (299 at the next clock value).
        Brak::srand(1);
        wake = new JTorpedoSheets(kParticles);
        for (int i = 0; i < kParticles; ++i) {
            const int offset = -(kParticles - 1 - i) * 298 / (kParticles - 1);
            wake->emitParticle(CMatrix::createTranslation(CVector3<float>(-10.0f - 0.01f * float(offset), 0, 0)),
                offset, {});
        }
        // Tracers fanned out from a gun on the left, living long.
        trail = new JParticleTrail(kParticles, 1000000, 20.0f, CVector3<float>(0, 3.0f, 3.0f), 50);
        CMatrix aim = CMatrix::createRotationY(float(M_PI / 2));
        aim._41 = -10.0f;
        for (int i = 0; i < kParticles; ++i)
            trail->emitParticle(aim, -i, {});
        ok = wake->getParticles().size() == std::size_t(kParticles) &&
             trail->getParticles().size() == std::size_t(kParticles);
    }
};

// Kept to the end of the process: the device and the scene go with it.
CGeometrySetup& geometrySetup()
{
    static CGeometrySetup* s = new CGeometrySetup();
    return *s;
}

// One fill and draw of geometry at the clock value it did not draw at last;
// the draw calls made.
int drawOnce(CGeometrySetup& s, JParticleGeometry& geometry, std::uint32_t lastDrawn)
{
    const std::uint32_t target = lastDrawn == baseClock ? baseClock + 1 : baseClock;
    advanceClock(target - getClock().getTime());
    advanceRenderFrame();
    s.camera->makeCurrent();
    beginScene();
    forgetWorldTransform();
    applyWorldTransform(s.holder.get());
    const int before = getRenderStats().drawCalls;
    geometry.drawParticles();
    const int draws = getRenderStats().drawCalls - before;
    endScene();
    gl::Finish();
    return draws;
}

double wakeSeconds[2], trailSeconds[2];

template <class G, class LastDrawn>
void run(benchmark::State& state, G* geometry, LastDrawn lastDrawn, double& seconds, bool raster)
{
    CGeometrySetup& s = geometrySetup();
    if (!s.ok) {
        state.SkipWithError("no device or no particles");
        return;
    }
    int draws = 0;
    d3d9test::setRecordDraws(!raster);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        draws += drawOnce(s, *geometry, (geometry->*lastDrawn)());
    seconds = benchsupport::secondsPerIteration(state, start);
    d3d9test::setRecordDraws(false);
    if (draws != int(state.iterations()) || geometry->getParticles().size() != std::size_t(kParticles))
        state.SkipWithError("a round did not draw them all");
    state.counters["live"] = double(geometry->getParticles().size());
}

double rasterSeconds;

// round 0 and 1: the ratio's runs; 2: through GL.
void BM_WakeSheets(benchmark::State& state, int round)
{
    run(state, geometrySetup().wake.get(), &JTorpedoSheets::getLastDrawClock,
        round < 2 ? wakeSeconds[round] : rasterSeconds, round == 2);
}

void BM_TrailStreaks(benchmark::State& state, int round)
{
    run(state, geometrySetup().trail.get(), &JParticleTrail::getLastDrawn,
        round < 2 ? trailSeconds[round] : rasterSeconds, round == 2);
}

void BM_WakeOverTrail(benchmark::State& state)
{
    benchsupport::setGoals(state, "wake/trail<=1.5");
    benchsupport::reportRatio(state, "wake/trail", wakeSeconds, trailSeconds, "run the four geometry cases first");
}

BENCHMARK_CAPTURE(BM_WakeSheets, a1, 0)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK_CAPTURE(BM_TrailStreaks, b1, 0)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK_CAPTURE(BM_TrailStreaks, b2, 1)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK_CAPTURE(BM_WakeSheets, a2, 1)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK(BM_WakeOverTrail)->Iterations(benchsupport::iterations(1));
BENCHMARK_CAPTURE(BM_WakeSheets, raster, 2)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK_CAPTURE(BM_TrailStreaks, raster, 2)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();

} // namespace
