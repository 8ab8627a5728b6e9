// The flyover's path over the demo terrain (area "map1"), 300 frames at
// 800 x 600 on the headless device, each frame followed by a baseline frame
// that draws the same number of triangles from one pre-built vertex and
// index buffer under one textured fixed-function state; both presented.
// Reports the median frame times of both sides, their ratio (goal: at most
// 1.5) and the triangles per frame. Run it with LP_NUM_THREADS 8 and 2.
#include "bench/support/HeadlessDevice.h"
#include "bench/support/Interleaved.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "tools/flyover/FlyoverScene.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

namespace {

using namespace Brak;

constexpr int kFrames = 300;
constexpr int kWidth = 800, kHeight = 600;
constexpr UINT kMaxTriangles = 65536 / 3 * 3; // 16-bit indices over a shared grid

// A grid of textured, lit-free triangles over the screen in camera space.
struct CBaseline {
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    IDirect3DTexture9* texture = nullptr;
    UINT vertexCount = 0;
    UINT maxTriangles = 0;

    bool build(IDirect3DDevice9& device)
    {
        struct V {
            float x, y, z;
            float u, v;
        };
        const int side = 128; // 128 x 128 vertices, 2 x 127 x 127 triangles
        std::vector<V> vs;
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i)
                vs.push_back({(float(i) / (side - 1) - 0.5f) * 1.6f * 2000.0f, (float(j) / (side - 1) - 0.5f) * 1.2f * 2000.0f,
                              2000.0f + float((i * 7 + j * 13) % 17), float(i) / 8.0f, float(j) / 8.0f});
        std::vector<std::uint16_t> is;
        for (int j = 0; j + 1 < side; ++j)
            for (int i = 0; i + 1 < side; ++i) {
                const auto a = std::uint16_t(j * side + i), b = std::uint16_t(a + 1), c = std::uint16_t(a + side),
                           d = std::uint16_t(c + 1);
                is.insert(is.end(), {a, c, b, b, c, d});
            }
        vertexCount = UINT(vs.size());
        maxTriangles = UINT(is.size() / 3);
        if (FAILED(device.CreateVertexBuffer(UINT(vs.size() * sizeof(V)), D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_TEX1,
                                             D3DPOOL_MANAGED, &vertices, nullptr)) ||
            FAILED(device.CreateIndexBuffer(UINT(is.size() * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                            &indices, nullptr)) ||
            FAILED(device.CreateTexture(256, 256, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture,
                                        nullptr)))
            return false;
        void* p = nullptr;
        vertices->Lock(0, 0, &p, 0);
        std::memcpy(p, vs.data(), vs.size() * sizeof(V));
        vertices->Unlock();
        indices->Lock(0, 0, &p, 0);
        std::memcpy(p, is.data(), is.size() * 2);
        indices->Unlock();
        D3DLOCKED_RECT r{};
        texture->LockRect(0, &r, nullptr, 0);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                static_cast<std::uint32_t*>(r.pBits)[y * (r.Pitch / 4) + x] = 0xFF000000u | std::uint32_t((x ^ y) * 0x010101);
        texture->UnlockRect(0);
        return true;
    }

    // One frame of triangles (repeating the grid when more are asked).
    void draw(IDirect3DDevice9& device, int triangles)
    {
        device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF87B8EBu, 1.0f, 0);
        device.BeginScene();
        const CMatrix identity = CMatrix::identity();
        const CMatrix projection = CMatrix::perspectiveFovLH(0.7853982f, 800.0f / 600.0f, 1.0f, 65536.0f);
        device.SetTransform(D3DTS_WORLD, &identity);
        device.SetTransform(D3DTS_VIEW, &identity);
        device.SetTransform(D3DTS_PROJECTION, &projection);
        device.SetRenderState(D3DRS_LIGHTING, FALSE);
        device.SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        device.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device.SetTexture(0, texture);
        device.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        device.SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
        device.SetStreamSource(0, vertices, 0, 20);
        device.SetIndices(indices);
        for (int left = triangles; left > 0;) {
            const UINT n = std::min(UINT(left), maxTriangles);
            device.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertexCount, 0, n);
            left -= int(n);
        }
        device.EndScene();
        device.Present(nullptr, nullptr, nullptr, nullptr);
    }

    void release()
    {
        if (texture)
            texture->Release();
        if (indices)
            indices->Release();
        if (vertices)
            vertices->Release();
        texture = nullptr;
        indices = nullptr;
        vertices = nullptr;
    }
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_TerrainFlyover(benchmark::State& state)
{
    SDL_Window* window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    if (!benchsupport::openDevice({kWidth, kHeight, true}, window, d3d, device)) {
        benchsupport::closeDevice(window, d3d, device);
        state.SkipWithError("no headless device");
        return;
    }
    benchsupport::useDevice(device, true);
    registerRenderSceneTypes();
    mountResourceComponent(BRAK_GAME_MEDIA_DIR);
    mountResourceComponent(BRAK_DEMO_DATA_DIR);
    CBaseline baseline;
    std::vector<double> terrainMs, baselineMs, triangles;
    {
        flyover::CScene scene;
        try {
            scene = flyover::buildScene({});
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
        }
        if (scene.viewport && baseline.build(*device)) {
            setSceneRoot(CRefPtr<JNode>(scene.viewport.get()));
            for (auto _ : state) {
                terrainMs.clear();
                baselineMs.clear();
                triangles.clear();
                for (int frame = 0; frame < kFrames; ++frame) {
                    int drawn = 0;
                    terrainMs.push_back(1000.0 * benchsupport::seconds([&] {
                        drawn = flyover::flyFrame(scene, frame, kFrames);
                        device->Present(nullptr, nullptr, nullptr, nullptr);
                    }));
                    baselineMs.push_back(1000.0 * benchsupport::seconds([&] { baseline.draw(*device, drawn); }));
                    triangles.push_back(drawn);
                }
            }
            setSceneRoot(nullptr);
        }
        baseline.release();
    }
    const double t = median(terrainMs), b = median(baselineMs);
    state.counters["terrain_ms"] = t;
    state.counters["baseline_ms"] = b;
    state.counters["ratio"] = b > 0 ? t / b : 0;
    state.counters["triangles"] = median(triangles);
    clearResourceCaches();
    shutdownResourceSystem();
    benchsupport::closeDevice(window, d3d, device);
}
BENCHMARK(BM_TerrainFlyover)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
