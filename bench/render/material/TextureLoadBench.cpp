// A generated 512 x 512 32-bit TGA loaded as a texture value (decode, full
// mip chain, upload by a first draw) under texture compression 0 (kept as A8R8G8B8) and 1
// (encoded as DXT5), in the same run, in the order plain, DXT, DXT, plain
// so that drift in the machine's speed cancels out. The last case reports
// the ratio of the two sides' mean wall times (goal: DXT at most 3 x plain).
#include "bench/support/Goals.h"
#include "bench/support/HeadlessDevice.h"
#include "bench/support/Interleaved.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/core/TextureSettings.h"
#include "engine/render/material/MappedImage.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/GlApi.h"
#include "bench/support/Brief.h"
#include "support/TextureFiles.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace Brak;

constexpr unsigned kSide = 512;
constexpr DWORD kTriangleFvf = D3DFVF_XYZRHW | D3DFVF_TEX1;

struct Setup {
    SDL_Window* window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DVertexBuffer9* triangle = nullptr;
    std::string file;
    bool ok = false;

    Setup()
    {
        // Smooth colour ramps with a varying alpha and some fine detail, so
        // the encoder has real blocks to fit.
        file = testsupport::texturefiles::tga(kSide, kSide, 32, [](unsigned x, unsigned y, unsigned, unsigned) {
            const unsigned detail = ((x * 7) ^ (y * 13)) & 31;
            const unsigned r = (x / 2 + detail) & 0xFF, g = (y / 2) & 0xFF, b = ((x + y) / 4) & 0xFF;
            const unsigned a = (128 + (x ^ y) / 4) & 0xFF;
            return (a << 24) | (r << 16) | (g << 8) | b;
        });
        if (!benchsupport::openDevice({}, window, d3d, device))
            return;
        benchsupport::useDevice(device, false);
        // One small textured triangle: drawing it uploads the bound texture.
        struct Vertex {
            float x, y, z, rhw, u, v;
        };
        const Vertex vertices[3] = {{0, 0, 0.5f, 1, 0, 0}, {8, 0, 0.5f, 1, 1, 0}, {0, 8, 0.5f, 1, 0, 1}};
        if (FAILED(device->CreateVertexBuffer(sizeof(vertices), D3DUSAGE_WRITEONLY, kTriangleFvf, D3DPOOL_MANAGED,
                &triangle, nullptr)))
            return;
        void* data = nullptr;
        triangle->Lock(0, 0, &data, 0);
        std::memcpy(data, vertices, sizeof(vertices));
        triangle->Unlock();
        ok = true;
    }
};

Setup& setup()
{
    static Setup s;
    return s;
}

// Draws with the texture, which uploads it to GL.
void drawWith(Setup& s, IDirect3DBaseTexture9* texture)
{
    s.device->SetFVF(kTriangleFvf);
    s.device->SetStreamSource(0, s.triangle, 0, 6 * sizeof(float));
    s.device->SetTexture(0, texture);
    s.device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
    s.device->SetTexture(0, nullptr);
}

// Mean wall time per load of each side's two runs, for the ratio.
double plainSeconds[2], dxtSeconds[2];

void loadTextures(benchmark::State& state, int compression, double& seconds)
{
    Setup& s = setup();
    if (!s.ok) {
        state.SkipWithError("no device");
        return;
    }
    getTextureSettings().textureCompression = compression;
    CRefPtr<benchsupport::JBenchFile> bytes(new benchsupport::JBenchFile("bench.tga", s.file));
    // The format the setting asks for, checked once before timing.
    {
        CRefPtr<JMappedImage> image(new JMappedImage(bytes.get()));
        image->setInvalid(false);
        IDirect3DTexture9* texture = nullptr;
        D3DSURFACE_DESC desc{};
        if (image->getValue() &&
            SUCCEEDED(image->getValue()->QueryInterface(IID_IDirect3DTexture9, reinterpret_cast<void**>(&texture)))) {
            texture->GetLevelDesc(0, &desc);
            texture->Release();
        }
        if (desc.Format != (compression == 1 ? D3DFMT_DXT5 : D3DFMT_A8R8G8B8)) {
            state.SkipWithError("unexpected texture format");
            return;
        }
        state.counters["levels"] = double(image->getValue()->GetLevelCount());
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        CRefPtr<JMappedImage> image(new JMappedImage(bytes.get()));
        image->setInvalid(false);
        if (!image->getValue()) {
            state.SkipWithError("no texture");
            break;
        }
        drawWith(s, image->getValue());
        gl::Finish();
    }
    seconds = benchsupport::secondsPerIteration(state, start);
    getTextureSettings() = CTextureSettings();
}

void BM_LoadPlain(benchmark::State& state, int run) { loadTextures(state, 0, plainSeconds[run]); }
void BM_LoadDxt5(benchmark::State& state, int run) { loadTextures(state, 1, dxtSeconds[run]); }

// The two sides' mean wall time per load, DXT5 over plain.
void BM_Dxt5OverPlain(benchmark::State& state)
{
    benchsupport::setGoals(state, "dxt5/plain<=3");
    benchsupport::reportRatio(state, "dxt5/plain", dxtSeconds, plainSeconds, "run all four load cases first");
}

BENCHMARK_CAPTURE(BM_LoadPlain, a1, 0)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(1.0))->UseRealTime();
BENCHMARK_CAPTURE(BM_LoadDxt5, b1, 0)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(1.0))->UseRealTime();
BENCHMARK_CAPTURE(BM_LoadDxt5, b2, 1)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(1.0))->UseRealTime();
BENCHMARK_CAPTURE(BM_LoadPlain, a2, 1)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(1.0))->UseRealTime();
BENCHMARK(BM_Dxt5OverPlain)->Iterations(benchsupport::iterations(1));

} // namespace
