// The flyover's path over the demo terrain (area "map1"), 300 frames at
// 800 x 600 on the headless device, each frame followed by a baseline frame
// that draws the same number of triangles as one flat textured ground seen
// from the flyover's camera height and pitch (pre-built vertex and index
// buffers, one fixed-function state); both presented, both sampling with
// the render core's filters. Reports the median frame times of both sides,
// their ratio (goal: at most 1.5) and the triangles per frame. A frame of
// either side that takes over 10 s stops the run with an error. Run it
// with LP_NUM_THREADS 8 and 2.
#include "bench/support/Brief.h"
#include "bench/support/Goals.h"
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
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

namespace {

using namespace Brak;

constexpr int kFrames = 300;
constexpr int kWidth = 800, kHeight = 600;
constexpr double kFrameLimitSeconds = 10.0;

// A flat ground of textured, unlit triangles in view of a camera at the
// flyover's height and pitch: a wedge from below the camera to 32768 units
// ahead that fills the view below the horizon, as the terrain's ground
// does. Remade (outside the timing) whenever the triangle count changes.
struct CBaseline {
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    IDirect3DTexture9* texture = nullptr;
    UINT vertexCount = 0;
    int triangles = 0;

    bool build(IDirect3DDevice9& device)
    {
        if (FAILED(device.CreateTexture(256, 256, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture,
                                        nullptr)))
            return false;
        D3DLOCKED_RECT r{};
        texture->LockRect(0, &r, nullptr, 0);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                static_cast<std::uint32_t*>(r.pBits)[y * (r.Pitch / 4) + x] = 0xFF000000u | std::uint32_t((x ^ y) * 0x010101);
        texture->UnlockRect(0);
        return true;
    }

    // Rows (away from the camera) x columns (across) cells, two triangles
    // each, at least count in all; the first count are drawn, so the cells
    // left out lie at the far end.
    bool prepare(IDirect3DDevice9& device, int count)
    {
        if (count == triangles)
            return true;
        releaseGrid();
        triangles = count;
        if (count <= 0)
            return true;
        struct V {
            float x, y, z;
            float u, v;
        };
        const int side = std::max(1, int(std::ceil(std::sqrt(double(count) / 2.0))));
        const float length = 32768.0f;
        std::vector<V> vs;
        for (int j = 0; j <= side; ++j) {
            const float z = length * float(j) / float(side);
            const float halfWidth = z * 0.6f + 600.0f; // the view's half width is 0.55 z
            for (int i = 0; i <= side; ++i) {
                const float x = (float(i) / float(side) * 2 - 1) * halfWidth;
                vs.push_back({x, -flyover::pathHeight, z, x / 512.0f, z / 512.0f});
            }
        }
        std::vector<std::uint32_t> is;
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i) {
                const auto a = std::uint32_t(j * (side + 1) + i), b = a + 1, c = a + std::uint32_t(side + 1), d = c + 1;
                is.insert(is.end(), {a, c, b, b, c, d});
            }
        vertexCount = UINT(vs.size());
        if (FAILED(device.CreateVertexBuffer(UINT(vs.size() * sizeof(V)), D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_TEX1,
                                             D3DPOOL_MANAGED, &vertices, nullptr)) ||
            FAILED(device.CreateIndexBuffer(UINT(is.size() * 4), D3DUSAGE_WRITEONLY, D3DFMT_INDEX32, D3DPOOL_MANAGED,
                                            &indices, nullptr)))
            return false;
        void* p = nullptr;
        vertices->Lock(0, 0, &p, 0);
        std::memcpy(p, vs.data(), vs.size() * sizeof(V));
        vertices->Unlock();
        indices->Lock(0, 0, &p, 0);
        std::memcpy(p, is.data(), is.size() * 4);
        indices->Unlock();
        return true;
    }

    // One frame of the prepared triangles.
    void draw(IDirect3DDevice9& device)
    {
        device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF87B8EBu, 1.0f, 0);
        device.BeginScene();
        const CMatrix identity = CMatrix::identity();
        const CMatrix projection = CMatrix::perspectiveFovLH(0.7853982f, float(kWidth) / float(kHeight), 1.0f, 65536.0f);
        // The flyover's camera pitch: looking 0.15 radians down along +z
        // from the ground's height + pathHeight.
        const float c = std::cos(0.15f), s = std::sin(0.15f);
        const CMatrix view(1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0, 0, 0, 0, 1);
        device.SetTransform(D3DTS_WORLD, &identity);
        device.SetTransform(D3DTS_VIEW, &view);
        device.SetTransform(D3DTS_PROJECTION, &projection);
        device.SetRenderState(D3DRS_LIGHTING, FALSE);
        device.SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        device.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // The filters every terrain sampler starts from.
        device.SetSamplerState(0, D3DSAMP_MINFILTER, getDefaultMinFilter());
        device.SetSamplerState(0, D3DSAMP_MAGFILTER, getDefaultMagFilter());
        device.SetSamplerState(0, D3DSAMP_MIPFILTER, getDefaultMipFilter());
        device.SetSamplerState(0, D3DSAMP_MAXANISOTROPY, std::max<DWORD>(1, getDeviceCaps().MaxAnisotropy));
        device.SetTexture(0, texture);
        device.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device.SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        device.SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        device.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        device.SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
        if (triangles > 0) {
            device.SetStreamSource(0, vertices, 0, 20);
            device.SetIndices(indices);
            device.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertexCount, 0, UINT(triangles));
        }
        device.EndScene();
        device.Present(nullptr, nullptr, nullptr, nullptr);
    }

    void releaseGrid()
    {
        if (indices)
            indices->Release();
        if (vertices)
            vertices->Release();
        indices = nullptr;
        vertices = nullptr;
        vertexCount = 0;
        triangles = 0;
    }

    void release()
    {
        releaseGrid();
        if (texture)
            texture->Release();
        texture = nullptr;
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
    benchsupport::setGoals(state, "ratio<=1.5");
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
            bool stopped = false;
            for (auto _ : state) {
                terrainMs.clear();
                baselineMs.clear();
                triangles.clear();
                for (int frame = 0; frame < kFrames && !stopped; ++frame) {
                    int drawn = 0;
                    const double terrain = benchsupport::seconds([&] {
                        drawn = flyover::flyFrame(scene, frame, kFrames);
                        device->Present(nullptr, nullptr, nullptr, nullptr);
                    });
                    if (!baseline.prepare(*device, drawn)) {
                        state.SkipWithError("the baseline's buffers could not be made");
                        stopped = true;
                        break;
                    }
                    const double base = benchsupport::seconds([&] { baseline.draw(*device); });
                    terrainMs.push_back(1000.0 * terrain);
                    baselineMs.push_back(1000.0 * base);
                    triangles.push_back(drawn);
                    if (terrain > kFrameLimitSeconds || base > kFrameLimitSeconds) {
                        char text[128];
                        std::snprintf(text, sizeof text, "frame %d took %.1f s (terrain) and %.1f s (baseline): over %.0f s",
                                      frame, terrain, base, kFrameLimitSeconds);
                        state.SkipWithError(text);
                        stopped = true;
                    }
                }
            }
            setSceneRoot(nullptr);
        }
        baseline.release();
    }
    // Each frame's pair ran back to back: the median of their ratios lets
    // the machine's drift cancel out.
    std::vector<double> ratios;
    for (std::size_t i = 0; i < terrainMs.size() && i < baselineMs.size(); ++i)
        if (baselineMs[i] > 0)
            ratios.push_back(terrainMs[i] / baselineMs[i]);
    state.counters["terrain_ms"] = median(terrainMs);
    state.counters["baseline_ms"] = median(baselineMs);
    state.counters["ratio"] = benchsupport::medianRatio(ratios);
    state.counters["triangles"] = median(triangles);
    clearResourceCaches();
    shutdownResourceSystem();
    benchsupport::closeDevice(window, d3d, device);
}
BENCHMARK(BM_TerrainFlyover)->Iterations(benchsupport::iterations(1))->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
