// Ground shadows of 8 registered nodes over the hilly demo map on a headless
// device: drawGroundShadows against a baseline in the same run that makes
// the same draws from vertex and index data computed beforehand (copied into
// the dynamic rings, same states). Rounds of A-B-B-A in wall time.
// Counters: the median ratio shadows / baseline (goal: at most 4), and the
// heap calls of the shadow frames after the first (goal: none; the
// baseline's own, from the shared state calls, beside them).
#include "bench/support/Brief.h"
#include "bench/support/Goals.h"
#include "bench/support/HeadlessDevice.h"
#include "bench/support/HeapCount.h"
#include "bench/support/Interleaved.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/render/core/DynamicBuffers.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/material/ModelTextureMap.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/world/terra/Roads.h"
#include "engine/world/terra/Terra.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Brak;
using V3 = CVector3<float>;

// Times the terrain's own drawing of ground shadows against a replay of patches worked out
// beforehand. The constructor registers eight nodes with the terrain and, with the same U and V,
// projects a patch for each into the arrays that baseline() later copies into the dynamic rings
// and draws. The scene is made once, on the first call of scene(), and when setup fails its error
// text is reported in place of a run. The benchmark draws both sides once untimed, then times them
// in rounds and counts heap calls on one frame of each side per round.
struct CShadowScene {
    SDL_Window* window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    CRefPtr<JTerra> terrain{new JTerra()};
    CRefPtr<JModelTextureMap> map{new JModelTextureMap()};
    std::vector<CRefPtr<JNode>> nodes;
    // The baseline's data: per node, the patch's vertices and indices.
    std::vector<std::vector<CShadowVertex>> vertices;
    std::vector<std::vector<std::uint16_t>> indices;
    bool ready = false;
    std::string error = "no device, or the demo terrain is missing (build the demo_terrain target)";

    CShadowScene()
    {
        if (!benchsupport::openDevice({64, 64, true, D3DPRESENT_INTERVAL_IMMEDIATE}, window, d3d, device))
            return;
        benchsupport::useDevice(device, false);
        if (!mountResourceComponent(BRAK_GAME_MEDIA_DIR) || !mountResourceComponent(BRAK_DEMO_DATA_DIR))
            return;
        registerRenderSceneTypes();
        terrain->setBounds(-512, -512, 512, 512);
        terrain->setElevationMapFile("Terra/elevmap/map1.raw");
        terrain->setEcoMapFile("Terra/ecomap/e_map1.raw");
        for (int id = 0; id < 8; ++id) {
            JTerra::CSurface s;
            s.ID = id;
            terrain->getSurfaces().push_back(s);
        }
        try {
            // Has to come before the loop below: groundHeight and projectGroundShadow are given no
            // terrain, so they depend on the current one.
            terrain->makeCurrent();
        } catch (const std::exception& e) {
            error = e.what();
            return;
        }
        for (int k = 0; k < 8; ++k) {
            // The nodes run diagonally over the map, from (-60000, -30000) at k = 0 to (45000,
            // 33000) at k = 7, so each shadow falls on different ground.
            const V3 at(-60000.0f + 15000.0f * float(k), 0, -30000.0f + 9000.0f * float(k));
            CRefPtr<JNode> node(new JNode(CMatrix::createTranslation(V3(at.x, JTerra::groundHeight(at.x, at.z) + 300, at.z))));
            terrain->addChild(node.get());
            terrain->attachChild(*node);
            // U and V are at right angles (60 * -15 + 20 * 45 = 0). Both setGroundShadow and
            // projectGroundShadow must get the same pair, or the two sides would draw different
            // patches and the ratio would mean little.
            const V3 U(60, 0, 20), V(-15, 0, 45);
            terrain->setGroundShadow(node.get(), map.get(), U, V, V3(0, 0, 0));
            nodes.push_back(node);
            vertices.emplace_back();
            indices.emplace_back();
            // Row 4 of the matrix holds the translation, so the patch is projected from the node's
            // own position, 300 above the ground.
            const CMatrix& m = *node->getTransformSlot().getValuePtr();
            projectGroundShadow(V3(m._41, m._42, m._43), U, V, 0.1f, vertices.back(), indices.back());
        }
        ready = true;
    }

    void baseline()
    {
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        applyWorldTransform(terrain.get());
        for (std::size_t k = 0; k < vertices.size(); ++k) {
            if (vertices[k].empty())
                continue;
            // The stride of 20 is three position floats and two texture coordinates, as the FVF
            // below says. The copy goes by sizeof(CShadowVertex), so that size and the stride have
            // to stay equal.
            void* v = lockDynamicVertices(UINT(vertices[k].size()), 20);
            std::memcpy(v, vertices[k].data(), vertices[k].size() * sizeof(CShadowVertex));
            // Where the patch landed in the ring. It goes to the draw as the base vertex, so the
            // stored indices can count from 0 for each patch and need no rewriting; start does the
            // same for the first index.
            const int base = unlockDynamicVertices();
            std::uint16_t* i = lockDynamicIndices(UINT(indices[k].size()));
            std::memcpy(i, indices[k].data(), indices[k].size() * 2);
            const int start = unlockDynamicIndices();
            device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
            device->SetRenderState(D3DRS_LIGHTING, FALSE);
            setDynamicVertexStream(0, 20);
            setDynamicIndices();
            JModelTextureMap::applyStage(map.get(), 0, true);
            JModelTextureMap::applyTransform(map.get(), 0, terrain.get());
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, base, 0, UINT(vertices[k].size()), UINT(start),
                                         UINT(indices[k].size() / 3));
            JModelTextureMap::restoreStage(map.get(), 0);
            device->SetRenderState(D3DRS_LIGHTING, TRUE);
        }
        // Ends the replay with modulating stage operations in place of the SELECTARG1 set at the
        // top, so the next frame of either side doesn't inherit the baseline's setting.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    }
};

CShadowScene& scene()
{
    static CShadowScene s;
    return s;
}

void BM_GroundShadows(benchmark::State& state)
{
    benchsupport::setGoals(state, "ratio_shadows_over_baseline<=4, heap_calls_after_first<=0");
    CShadowScene& s = scene();
    if (!s.ready) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    std::size_t drawn = 0;
    for (const auto& v : s.vertices)
        drawn += v.empty() ? 0 : 1;
    // Both sides open and close a scene of their own, so that cost is in both times; neither
    // presents.
    auto shadows = [&] {
        s.device->BeginScene();
        s.terrain->drawGroundShadows();
        s.device->EndScene();
    };
    auto baseline = [&] {
        s.device->BeginScene();
        s.baseline();
        s.device->EndScene();
    };
    shadows(); // the first frame grows the scratch arrays
    baseline();
    std::vector<double> ratios;
    std::int64_t heapCalls = 0, baselineHeapCalls = 0;
    for (auto _ : state) {
        // Only the first shadow frame and the first baseline frame of a round are counted. The
        // push_back into ratios may allocate, but it runs after both counts have stopped and so
        // can't show up in them.
        benchsupport::heapCount().start();
        const double a1 = benchsupport::seconds(shadows);
        benchsupport::heapCount().stop();
        heapCalls += benchsupport::heapCount().allocations;
        benchsupport::heapCount().start();
        const double b1 = benchsupport::seconds(baseline);
        benchsupport::heapCount().stop();
        baselineHeapCalls += benchsupport::heapCount().allocations;
        const double b2 = benchsupport::seconds(baseline);
        const double a2 = benchsupport::seconds(shadows);
        ratios.push_back((a1 + a2) / (b1 + b2));
    }
    state.counters["shadows_drawn"] = double(drawn);
    state.counters["ratio_shadows_over_baseline"] = benchsupport::medianRatio(ratios);
    // A total over the rounds, not a mean per frame, so a single heap call in a counted frame
    // already misses the goal of 0.
    state.counters["heap_calls_after_first"] = double(heapCalls);
    state.counters["baseline_heap_calls"] = double(baselineHeapCalls);
}
BENCHMARK(BM_GroundShadows)->Iterations(benchsupport::iterations(200));

} // namespace
