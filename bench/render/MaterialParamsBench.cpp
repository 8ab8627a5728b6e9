// 10,000 cycles of an effect material's begin, pass loop and end on the
// headless device, with a new "sunDir" written before each begin, against
// the same cycles without the write. The write goes into the material's own
// value in place, so it must not cause a new binding: the sides run in the
// order written, plain, plain, written so that drift in the machine's speed
// cancels out, and the last case reports the ratio of their mean wall times
// (goal: at most 1.15) and the heap allocations per write after the first
// (goal: none).
#include "bench/support/Brief.h"
#include "bench/support/Goals.h"
#include "bench/support/HeadlessDevice.h"
#include "bench/support/HeapCount.h"
#include "bench/support/Interleaved.h"
#include "engine/core/files/MappedMemory.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/material/MappedShader.h"
#include "engine/render/material/Material2.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/GlApi.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

using namespace Brak;

constexpr int kCycles = 10000;

const char* const kEffect = R"(
float3 sunDir;
vertexshader vs { void main() { gl_Position = inPosition; } }
pixelshader ps { void main() { oColor = vec4(sunDir, 1.0); } }
technique T { pass P0 { VertexShader = vs; PixelShader = ps; CullMode = None; ZEnable = FALSE; } }
)";

struct Setup {
    SDL_Window* window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    CRefPtr<JMappedShader> effect;
    CRefPtr<JMaterial2> material;
    bool ok = false;

    Setup()
    {
        if (!benchsupport::openDevice({}, window, d3d, device))
            return;
        benchsupport::useDevice(device, true);

        CRefPtr<benchsupport::JBenchFile> file(new benchsupport::JBenchFile("sun.fx", kEffect));
        effect = new JMappedShader(file.get(), "sun.fx");
        material = new JMaterial2(effect.get());
        material->setVector3ParameterValue("sunDir", CVector3<float>(0, 1, 0));
        try {
            material->bindSemantics();
        } catch (const std::exception&) {
            return;
        }
        ok = true;
    }
};

Setup& setup()
{
    static Setup s;
    return s;
}

// Mean wall time per 10,000 cycles of each side's two runs.
double writtenSeconds[2], plainSeconds[2];
double allocationsPerWrite = -1;

void write(JMaterial2& material, int i)
{
    material.setVector3ParameterValue("sunDir", CVector3<float>(float(i & 255) / 255.0f, 0.5f, 0.25f));
}

void cycle(JMaterial2& material)
{
    material.beginPasses(nullptr, JMaterial2::NoDrawUpload);
    while (material.nextPass()) {
    }
    material.endPasses();
}

void BM_CyclesWithWrite(benchmark::State& state, int run)
{
    Setup& s = setup();
    if (!s.ok) {
        state.SkipWithError("no device or effect");
        return;
    }
    JMaterial2& m = *s.material;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        beginScene();
        for (int i = 0; i < kCycles; ++i) {
            write(m, i);
            cycle(m);
        }
        gl::Finish();
    }
    writtenSeconds[run] = benchsupport::secondsPerIteration(state, start);
    if (!m.isBound())
        state.SkipWithError("the write unbound the material");
}

void BM_CyclesPlain(benchmark::State& state, int run)
{
    Setup& s = setup();
    if (!s.ok) {
        state.SkipWithError("no device or effect");
        return;
    }
    JMaterial2& m = *s.material;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        beginScene();
        for (int i = 0; i < kCycles; ++i)
            cycle(m);
        gl::Finish();
    }
    plainSeconds[run] = benchsupport::secondsPerIteration(state, start);
}

// Heap allocations of the write, counted apart from the timed runs (the
// counting itself costs time): cycles with the write less cycles without,
// per write, after a first write.
void BM_WriteAllocations(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.ok) {
        state.SkipWithError("no device or effect");
        return;
    }
    JMaterial2& m = *s.material;
    write(m, 0);
    std::int64_t cycles = 0, withWrite = 0, without = 0;
    benchsupport::CHeapCount& heap = benchsupport::heapCount();
    for (auto _ : state) {
        beginScene();
        heap.start();
        for (int i = 0; i < kCycles; ++i) {
            write(m, i);
            cycle(m);
        }
        heap.stop();
        withWrite += heap.allocations;
        heap.start();
        for (int i = 0; i < kCycles; ++i)
            cycle(m);
        heap.stop();
        without += heap.allocations;
        cycles += kCycles;
        gl::Finish();
    }
    allocationsPerWrite = cycles ? double(withWrite - without) / double(cycles) : 0.0;
    state.counters["allocations/write"] = allocationsPerWrite;
    state.counters["allocations/cycle"] = cycles ? double(without) / double(cycles) : 0.0;
}

// Written over plain, mean wall time per 10,000 cycles.
void BM_WrittenOverPlain(benchmark::State& state)
{
    benchsupport::setGoals(state, "written/plain<=1.15, allocations/write<=0");
    if (!benchsupport::reportRatio(
            state, "written/plain", writtenSeconds, plainSeconds, "run all four cycle cases first"))
        return;
    state.counters["allocations/write"] = allocationsPerWrite;
}

BENCHMARK_CAPTURE(BM_CyclesWithWrite, a1, 0)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(1.0))->UseRealTime();
BENCHMARK_CAPTURE(BM_CyclesPlain, b1, 0)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(1.0))->UseRealTime();
BENCHMARK_CAPTURE(BM_CyclesPlain, b2, 1)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(1.0))->UseRealTime();
BENCHMARK_CAPTURE(BM_CyclesWithWrite, a2, 1)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(1.0))->UseRealTime();
BENCHMARK(BM_WriteAllocations)->Unit(benchmark::kMillisecond)->Iterations(benchsupport::iterations(20));
BENCHMARK(BM_WrittenOverPlain)->Iterations(benchsupport::iterations(1));

} // namespace
