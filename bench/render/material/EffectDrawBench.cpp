// 10,000 draws of a 12-triangle mesh, each with its own world matrix: through
// one shader pass of an effect (SetMatrix + CommitChanges per draw) and
// through the fixed-function path (SetTransform per draw), in the same run,
// in the order fixed, effect, effect, fixed so that drift in the machine's
// speed cancels out. The last case reports the ratio of the two sides' mean
// wall times (goal: the effect at most 1.5 x the fixed-function path).
#include "bench/support/Brief.h"
#include "bench/support/Goals.h"
#include "bench/support/HeadlessDevice.h"
#include "bench/support/Interleaved.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/GlApi.h"
#include "platform/d3dx9/D3DXEffect.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Draws one small cube at 10,000 places per frame, either by changing the device's world transform
// or by setting a matrix parameter of an effect. Both ways go through the same timing function,
// which draws whole frames and stores the mean time in file-wide arrays, one slot per run. The
// last case draws nothing and only compares those arrays, so the four timed cases have to run
// first. Vertex buffer, vertex format and matrices come from one static setup.
constexpr int kDraws = 10000;
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

// The field order and the 16-byte size must agree with kFvf: position first, then the diffuse
// colour.
struct Vertex {
    float x, y, z;
    D3DCOLOR colour;
};

const char* const kEffect = R"(
float4x4 worldViewProj : WorldViewProjection;
vertexshader vs {
    out vec4 colour;
    void main() { gl_Position = inPosition * worldViewProj; colour = inDiffuse; }
}
pixelshader ps {
    in vec4 colour;
    void main() { oColor = colour; }
}
technique t { pass p { VertexShader = vs; PixelShader = ps; } }
)";

D3DXMATRIX placed(int i)
{
    D3DXMATRIX m;
    // D3DXMATRIX's default constructor leaves the values unset, so the plain base struct is
    // cleared first.
    std::memset(static_cast<D3DMATRIX*>(&m), 0, sizeof(D3DMATRIX));
    m._11 = m._22 = m._33 = 0.05f;
    m._44 = 1.0f;
    // A grid of 100 by 100 in steps of 0.02: i = 0 lands at (-1, -1) and i = 9999 at (0.98, 0.98).
    // The scale shrinks the cube to 0.1 across, so with z = 0.5 its depth stays between 0.45 and
    // 0.55.
    m._41 = float(i % 100) / 50.0f - 1.0f;
    m._42 = float(i / 100) / 50.0f - 1.0f;
    m._43 = 0.5f;
    return m;
}

struct Setup {
    SDL_Window* window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DVertexBuffer9* mesh = nullptr;
    ID3DXEffect* effect = nullptr;
    D3DXHANDLE matrix = nullptr;
    std::vector<D3DXMATRIX> matrices;
    bool ok = false;

    Setup()
    {
        if (!benchsupport::openDevice({64, 64, true}, window, d3d, device))
            return;
        // A cube: 12 triangles.
        const float c[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
        const int faces[6][4] = {{0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 3, 7}, {1, 5, 6, 2}, {3, 2, 6, 7}, {4, 5, 1, 0}};
        std::vector<Vertex> vertices;
        // Each face's four corners become the triangles 0, 1, 2 and 0, 2, 3. Six faces give 36
        // vertices, or 576 bytes.
        for (const auto& f : faces)
            for (int k : {0, 1, 2, 0, 2, 3})
                vertices.push_back({c[f[k]][0], c[f[k]][1], c[f[k]][2], 0xFF8040C0});
        const UINT bytes = UINT(vertices.size() * sizeof(Vertex));
        if (FAILED(device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, kFvf, D3DPOOL_MANAGED, &mesh, nullptr)))
            return;
        void* data = nullptr;
        mesh->Lock(0, 0, &data, 0);
        std::memcpy(data, vertices.data(), bytes);
        mesh->Unlock();
        // The order matters: effect is used on the second line only if its creation succeeded.
        if (FAILED(D3DXCreateEffect(device, kEffect, UINT(std::strlen(kEffect)), nullptr, nullptr, 0, nullptr, &effect, nullptr)) ||
            FAILED(effect->ValidateTechnique(effect->GetTechnique(0))))
            return;
        // Looked up once, so that the timed loop does not pay for a search by name.
        matrix = effect->GetParameterByName(nullptr, "worldViewProj");
        for (int i = 0; i < kDraws; ++i)
            matrices.push_back(placed(i));
        // Set once for all cases. Neither draw function sets the format or the stream, so both
        // depend on these calls.
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetFVF(kFvf);
        device->SetStreamSource(0, mesh, 0, sizeof(Vertex));
        ok = true;
    }
};

Setup& setup()
{
    static Setup s;
    return s;
}

double fixedSeconds[2], effectSeconds[2];

// View and projection are not set here and default to identity in Direct3D, so the world matrix
// alone places the cube, just as worldViewProj does in the effect.
void drawFixed(Setup& s)
{
    for (const D3DXMATRIX& m : s.matrices) {
        s.device->SetTransform(D3DTS_WORLD, &m);
        s.device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 12);
    }
}

void drawEffect(Setup& s)
{
    UINT passes = 0;
    // With flags 0, D3DX saves the device state here and restores it in End, so a fixed-function
    // case that follows does not inherit the effect's shaders.
    s.effect->Begin(&passes, 0);
    s.effect->BeginPass(0);
    for (const D3DXMATRIX& m : s.matrices) {
        s.effect->SetMatrix(s.matrix, &m);
        // Inside an open pass a changed parameter reaches the device only through this call;
        // without it the draws would keep the matrix that was in force at BeginPass.
        s.effect->CommitChanges();
        s.device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 12);
    }
    s.effect->EndPass();
    s.effect->End();
}

void run(benchmark::State& state, void (*draw)(Setup&), double& seconds)
{
    Setup& s = setup();
    if (!s.ok) {
        state.SkipWithError("no device or effect");
        return;
    }
    // The clock starts after setup() has returned, so building the scene on first use is not
    // counted.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        s.device->BeginScene();
        s.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        draw(s);
        s.device->EndScene();
        Brak::gl::Finish();
    }
    // The library may call a case several times to settle its iteration count; each call
    // overwrites the slot, so the last one stands.
    seconds = benchsupport::secondsPerIteration(state, start);
}

void BM_FixedFunctionDraws(benchmark::State& state, int run_) { run(state, drawFixed, fixedSeconds[run_]); }
void BM_EffectDraws(benchmark::State& state, int run_) { run(state, drawEffect, effectSeconds[run_]); }

// The two sides' mean wall time per 10,000 draws, effect over fixed function.
void BM_EffectOverFixedFunction(benchmark::State& state)
{
    benchsupport::setGoals(state, "effect/fixed<=1.5");
    benchsupport::reportRatio(state, "effect/fixed", effectSeconds, fixedSeconds, "run all four draw cases first");
}

// Cases run in the order they are registered, and the last argument picks the slot of the side's
// array.
BENCHMARK_CAPTURE(BM_FixedFunctionDraws, a1, 0)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(1.0))->UseRealTime();
BENCHMARK_CAPTURE(BM_EffectDraws, b1, 0)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(1.0))->UseRealTime();
BENCHMARK_CAPTURE(BM_EffectDraws, b2, 1)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(1.0))->UseRealTime();
BENCHMARK_CAPTURE(BM_FixedFunctionDraws, a2, 1)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(1.0))->UseRealTime();
BENCHMARK(BM_EffectOverFixedFunction)->Iterations(benchsupport::iterations(1));

} // namespace
