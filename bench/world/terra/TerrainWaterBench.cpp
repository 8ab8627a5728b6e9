// The generated water waves on the headless device: one wave step with its
// texture load (stepWaves) against loading the same 128 x 128 V8U8 texels
// into the same texture alone, run a-b-b-a so that drift cancels out; the
// last case reports the ratio of their mean wall times (goal: at most 2).
// Also timed once each: the terrain's device creation (noise field, colour
// texture with mips, bump texture, lookup; goal under 300 ms) and one
// 128 x 128 Fresnel reflection map evaluation (goal under 10 ms).
#include "bench/support/Brief.h"
#include "bench/support/Goals.h"
#include "bench/support/HeadlessDevice.h"
#include "bench/support/Interleaved.h"
#include "engine/core/math/Random.h"
#include "engine/core/values/Value.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/world/terra/Terra.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/GlApi.h"
#include "platform/d3dx9/D3DXTex.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>

namespace {

using namespace Brak;

constexpr int kSteps = 100;

struct Setup {
    SDL_Window* window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    CRefPtr<JTerra> terrain;
    std::array<std::uint16_t, 128 * 128> texels{};
    bool ok = false;

    Setup()
    {
        // Without volume filtering the terrain generates its waves.
        d3d9test::setCapsEdit([](D3DCAPS9& caps) { caps.VolumeTextureFilterCaps = 0; });
        const bool opened = benchsupport::openDevice({}, window, d3d, device);
        d3d9test::setCapsEdit({});
        if (!opened)
            return;
        benchsupport::useDevice(device, false);
        Brak::srand(5);
        for (int t = 0; t < 3; ++t)
            for (float& v : JTerra::waveTable(t))
                v = float(Brak::rand()) / 16384.0f - 1.0f;
        for (float& v : JTerra::randomTable())
            v = float(Brak::rand()) / 16384.0f - 1.0f;
        terrain = new JTerra();
        try {
            terrain->onCreateDevice();
        } catch (const std::exception&) {
            return;
        }
        JTerra::stepWaveTables(texels.data());
        ok = terrain->getGeneratedBumpTexture() != nullptr;
    }
};

Setup& setup()
{
    static Setup s;
    return s;
}

double stepSeconds[2], loadSeconds[2];

void loadAlone(IDirect3DTexture9& texture, const std::uint16_t* texels)
{
    IDirect3DSurface9* surface = nullptr;
    texture.GetSurfaceLevel(0, &surface);
    const RECT rect{0, 0, 128, 128};
    D3DXLoadSurfaceFromMemory(surface, nullptr, nullptr, texels, D3DFMT_V8U8, 256, nullptr, &rect, D3DX_FILTER_LINEAR, 0);
    surface->Release();
    if (texture.GetAutoGenFilterType() == D3DTEXF_NONE)
        D3DXFilterTexture(&texture, nullptr, 0, D3DX_FILTER_BOX);
}

void BM_StepWaves(benchmark::State& state, int run)
{
    Setup& s = setup();
    if (!s.ok) {
        state.SkipWithError("no device or no generated bump texture");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        for (int i = 0; i < kSteps; ++i)
            s.terrain->stepWaves();
    stepSeconds[run] = benchsupport::secondsPerIteration(state, start);
}

void BM_LoadOnly(benchmark::State& state, int run)
{
    Setup& s = setup();
    if (!s.ok) {
        state.SkipWithError("no device or no generated bump texture");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        for (int i = 0; i < kSteps; ++i)
            loadAlone(*s.terrain->getGeneratedBumpTexture(), s.texels.data());
    loadSeconds[run] = benchsupport::secondsPerIteration(state, start);
}

void BM_StepOverLoad(benchmark::State& state)
{
    benchsupport::setGoals(state, "step/load<=2");
    benchsupport::reportRatio(state, "step/load", stepSeconds, loadSeconds, "run the four step and load cases first");
}

// The whole device creation of a terrain (fresh terrain each time).
void BM_DeviceCreation(benchmark::State& state)
{
    benchsupport::setGoals(state, "time_ms<300");
    Setup& s = setup();
    if (!s.ok) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state) {
        CRefPtr<JTerra> terrain(new JTerra());
        terrain->onCreateDevice();
        terrain->onDestroyDevice();
    }
}

// One evaluation of a 128 x 128 mode-0 map over a 128 x 128 sky texture.
void BM_FresnelEvaluate(benchmark::State& state)
{
    benchsupport::setGoals(state, "time_ms<10");
    Setup& s = setup();
    if (!s.ok) {
        state.SkipWithError("no device");
        return;
    }
    IDirect3DTexture9* sky = nullptr;
    D3DXCreateTexture(s.device, 128, 128, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &sky);
    CRefPtr<JValue<_com_ptr_t<IDirect3DBaseTexture9>>> source(
        new JValue<_com_ptr_t<IDirect3DBaseTexture9>>(_com_ptr_t<IDirect3DBaseTexture9>(sky)));
    sky->Release();
    CRefPtr<JFresnelReflectionMap> map(new JFresnelReflectionMap(0, 128, source.get()));
    map->ensureValid();
    map->onCreateDevice();
    for (auto _ : state) {
        map->setValid(false);
        benchmark::DoNotOptimize(map->getValue());
    }
    map->onDestroyDevice();
}

BENCHMARK_CAPTURE(BM_StepWaves, a1, 0)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK_CAPTURE(BM_LoadOnly, b1, 0)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK_CAPTURE(BM_LoadOnly, b2, 1)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK_CAPTURE(BM_StepWaves, a2, 1)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK(BM_StepOverLoad)->Iterations(benchsupport::iterations(1));
BENCHMARK(BM_DeviceCreation)->Unit(benchmark::kMillisecond)->Iterations(benchsupport::iterations(5))->UseRealTime();
BENCHMARK(BM_FresnelEvaluate)->Unit(benchmark::kMillisecond)->Iterations(benchsupport::iterations(20))->UseRealTime();

} // namespace
