// Particles: the shared depth sort on 4,000 pointers with random depths
// against std::sort on the same keys (run sort, std, std, sort so that drift
// in the machine's speed cancels out; the last sort case reports the ratio
// of mean wall times, goal at most 1.5), and one frame of a 4,000-particle
// system: its update and its draw through a single-pass effect on a
// headless device, reported as particles per second.
#include "bench/support/Brief.h"
#include "bench/support/Goals.h"
#include "bench/support/HeadlessDevice.h"
#include "bench/support/Interleaved.h"
#include "engine/core/math/Random.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Group.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/material/MappedShader.h"
#include "engine/render/material/Material2.h"
#include "engine/render/particles/DepthSort.h"
#include "engine/render/particles/ParticleSystem.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/GlApi.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace Brak;

// Doubles as the length of the sorted list and as the particle lifetime in milliseconds, so
// changing it alters both measurements.
constexpr int kParticles = 4000;

struct CKeyed {
    float depth;
};

// The same shuffled list for both sides.
const std::vector<CKeyed*>& sortInput()
{
    static std::vector<CKeyed> items;
    static std::vector<CKeyed*> list;
    if (list.empty()) {
        Brak::srand(11);
        for (int i = 0; i < kParticles; ++i)
            items.push_back({static_cast<float>(Brak::rand()) * 0.01f + static_cast<float>(Brak::rand()) * 1e-7f});
        // Pointers are taken only after the last push_back, because a growing vector moves its
        // elements and would leave earlier pointers dangling.
        for (CKeyed& item : items)
            list.push_back(&item);
    }
    return list;
}

// Mean seconds per iteration, indexed by each case's run argument. The sort cases fill them and
// BM_SharedOverStd reads them, so it has to run last.
double sharedSeconds[2], stdSeconds[2];

void BM_SharedSort(benchmark::State& state, int run)
{
    std::vector<CKeyed*> list;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Restores the shuffled order, since the previous iteration left the list sorted. The copy
        // is timed, but BM_StdSort pays for the same one; after the first iteration it reuses the
        // vector's storage.
        list = sortInput();
        sortByDepth(list.data(), list.size(), [](const CKeyed& k) { return k.depth; });
        benchmark::DoNotOptimize(list.data());
    }
    sharedSeconds[run] = benchsupport::secondsPerIteration(state, start);
}

void BM_StdSort(benchmark::State& state, int run)
{
    std::vector<CKeyed*> list;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        list = sortInput();
        // Largest depth first. The comparison is strict, as std::sort requires, so equal depths
        // may end up in either order.
        std::sort(list.begin(), list.end(), [](const CKeyed* a, const CKeyed* b) { return a->depth > b->depth; });
        benchmark::DoNotOptimize(list.data());
    }
    stdSeconds[run] = benchsupport::secondsPerIteration(state, start);
}

void BM_SharedOverStd(benchmark::State& state)
{
    benchsupport::setGoals(state, "shared/std<=1.5");
    benchsupport::reportRatio(state, "shared/std", sharedSeconds, stdSeconds, "run the four sort cases first");
}

// Google Benchmark runs cases in registration order by default, which gives the a1, b1, b2, a2
// sequence. The last argument picks the result slot, so the two runs of one side must not share a
// number.
BENCHMARK_CAPTURE(BM_SharedSort, a1, 0)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK_CAPTURE(BM_StdSort, b1, 0)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK_CAPTURE(BM_StdSort, b2, 1)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK_CAPTURE(BM_SharedSort, a2, 1)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK(BM_SharedOverStd)->Iterations(benchsupport::iterations(1));

// The depth test is off and blending is on, so the picture depends on the order in which particles
// are drawn. Alpha is 1 - life.x: a value of 0.25 gives 0.75.
const char* const kEffect = R"(
float4x4 toCamera : xformToCamera;
float4x4 projection : xformProjection;
vertexshader vs { out vec2 life; void main() { gl_Position = (inPosition * toCamera) * projection; life = inTexCoord1.xy; } }
pixelshader ps { in vec2 life; void main() { oColor = vec4(1.0, 1.0, 1.0, 1.0 - life.x); } }
technique T { pass P0 { VertexShader = vs; PixelShader = ps; CullMode = None; ZEnable = FALSE;
    AlphaBlendEnable = True; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; } }
)";

// A device, a camera 30 units back and a system in the scene root that
// keeps 4,000 particles alive: one per millisecond, living 4 s.
struct CSystemSetup {
    SDL_Window* window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    CRefPtr<JGroup> cameraHolder;
    CRefPtr<JCamera> camera;
    CRefPtr<JGroup> root;
    // Holds no reference of its own; the system hangs under root, which this struct does hold.
    JParticleSystem2* system = nullptr;
    // Stays false on every early return of the constructor, and also when the warm-up leaves too
    // few particles alive.
    bool ok = false;

    CSystemSetup()
    {
        if (!benchsupport::openDevice({160, 120}, window, d3d, device))
            return;
        benchsupport::useDevice(device, true);
        setViewportSize(160, 120);

        cameraHolder = new JGroup(CMatrix::createTranslation(CVector3<float>(0, 0, -30)));
        camera = new JCamera(1.0f, 1.0f, 100.0f);
        cameraHolder->insertChildAt(camera.get(), 0);
        camera->makeCurrent();

        CRefPtr<benchsupport::JBenchFile> file(new benchsupport::JBenchFile("particles.fx", kEffect));
        CRefPtr<JMappedShader> effect(new JMappedShader(file.get(), "particles.fx"));
        CRefPtr<JMaterial2> material(new JMaterial2(effect.get()));
        // A failed binding ends the setup with ok still false, so the benchmark is skipped instead
        // of the exception ending the whole run.
        try {
            material->bindSemantics();
        } catch (const std::exception&) {
            return;
        }
        root = new JGroup();
        system = new JParticleSystem2();
        // The delay is in seconds but the lifetime in milliseconds. One birth per 0.001 s with a
        // life of 4000 ms settles at 4,000 live particles; changing either value alone shifts that
        // count.
        system->setDelay(0.001f);
        system->setLifeTimeBase(kParticles);
        system->setSpeed(5);
        system->setSpeedVariation(2);
        system->setAngularVariation(3.0f);
        system->setEmitSize(D3DXVECTOR2(2, 2));
        system->setSizeBase(0.3f);
        system->setRotationSpeedVariation(2);
        system->setGrowTime(200);
        system->setFadeTime(500);
        system->setDrag(0.0005f);
        system->setForce(CVector3<float>(0, -0.000001f, 0));
        system->setMaterial(material.get());
        root->insertChildAt(system, 0);
        // frameMove is given no system to update, so the scene root has to be in place before the
        // warm-up loop.
        setSceneRoot(CRefPtr<JNode>(root.get()));
        Brak::srand(1);
        // Runs 205 steps of 20 ms, 4,100 ms in all. That is 100 ms past one lifetime, so the first
        // particles have already expired and the count has levelled off before timing starts.
        for (int ms = 0; ms < kParticles + 100; ms += 20)
            frameMove(20);
        // The slack of 20 equals the births of one 20 ms step, so 3,980 live particles still pass.
        ok = system->getLiveCount() >= kParticles - 20;
    }
};

// Kept to the end of the process: the device and the scene go with it.
CSystemSetup& systemSetup()
{
    static CSystemSetup* s = new CSystemSetup();
    return *s;
}

void BM_UpdateAndDraw(benchmark::State& state)
{
    // The first call builds the scene and runs the warm-up, so it has to stay outside the timed
    // loop.
    CSystemSetup& s = systemSetup();
    if (!s.ok) {
        state.SkipWithError("no device or no particles");
        return;
    }
    IRenderContext plain;
    double particles = 0;
    for (auto _ : state) {
        // At one birth per millisecond, a 16 ms step replaces about 16 particles and leaves the
        // load steady.
        frameMove(16);
        advanceRenderFrame();
        s.camera->makeCurrent();
        s.system->render(true, plain);
        particles += s.system->getLiveCount();
        // Waits until GL has completed the drawing; otherwise the loop would time little more than
        // the queuing of commands.
        gl::Finish();
    }
    // The sum over all frames is divided by the measured time, which UseRealTime makes wall time:
    // 4,000 particles at 2 ms per frame would read as 2,000,000 per second.
    state.counters["particles/s"] = benchmark::Counter(particles, benchmark::Counter::kIsRate);
    state.counters["live"] = s.system->getLiveCount();
}

BENCHMARK(BM_UpdateAndDraw)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(1.0))->UseRealTime();

} // namespace
