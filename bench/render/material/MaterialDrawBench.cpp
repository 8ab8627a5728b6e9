// 2,000 batches over 4 effect materials with a single-pass shader technique,
// drawn through the state sorter with the full per-draw upload (the
// material's draw, each batch's upload, pass loop and restore), against the
// same triangles drawn with each effect begun once by hand and the two
// matrices set directly. The sides run in the order sorted, by hand, by
// hand, sorted so that drift in the machine's speed cancels out; the last
// case reports the ratio of their mean wall times (goal: at most 1.5).
#include "bench/support/Brief.h"
#include "bench/support/Goals.h"
#include "bench/support/HeadlessDevice.h"
#include "bench/support/Interleaved.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Group.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/core/Sorters.h"
#include "engine/render/material/MappedShader.h"
#include "engine/render/material/Material2.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/GlApi.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Brak;

// Draws 2,000 single triangles with four effects that share one source text, first through the
// materials and a state sorter, then with direct effect calls. A static setup owns the device,
// camera, materials and batches, and both sides read the same nodes from it. On the sorted side
// the batches are handed to their materials, and flushing the sorter leads to each batch's own
// draw. Each case leaves its mean frame time in a file-wide array, which the last case turns into
// a ratio, so it must run after the other four.
constexpr int kBatches = 2000;
constexpr int kMaterials = 4;

const char* const kEffect = R"(
float4x4 toCamera : xformToCamera;
float4x4 projection : xformProjection;
float4 tint;
vertexshader vs { void main() { gl_Position = (inPosition * toCamera) * projection; } }
pixelshader ps { void main() { oColor = tint; } }
technique T { pass P0 { VertexShader = vs; PixelShader = ps; CullMode = None; ZEnable = FALSE; } }
)";

// Needed because a batch points back to the setup, while the setup holds its batches by value.
struct Setup;

// One node's draw inside its material's open pass.
struct CNodeBatch final : CStateSorter::IBatch {
    // Defined below Setup, since the body needs its device and triangle count as a complete type.
    void draw() override;
    Setup* setup = nullptr;
    // Borrowed: Setup::materials holds the counted reference that keeps it alive.
    JMaterial2* material = nullptr;
    CRefPtr<JNode> node;
};

struct Setup {
    SDL_Window* window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DVertexBuffer9* triangle = nullptr;
    CRefPtr<JGroup> cameraHolder;
    CRefPtr<JCamera> camera;
    std::vector<CRefPtr<JMaterial2>> materials;
    std::vector<CRefPtr<JMappedShader>> effects;
    // Sized once, before any batch is handed to the sorter, so the addresses of the elements stay
    // valid.
    std::vector<CNodeBatch> batches;
    bool ok = false;

    Setup()
    {
        if (!benchsupport::openDevice({}, window, d3d, device))
            return;
        benchsupport::useDevice(device, true);

        const float vertices[9] = {0, 0, 0, 0.05f, 0, 0, 0, 0.05f, 0};
        if (FAILED(device->CreateVertexBuffer(sizeof(vertices), D3DUSAGE_WRITEONLY, D3DFVF_XYZ, D3DPOOL_MANAGED,
                &triangle, nullptr)))
            return;
        void* data = nullptr;
        triangle->Lock(0, 0, &data, 0);
        std::memcpy(data, vertices, sizeof(vertices));
        triangle->Unlock();

        cameraHolder = new JGroup(CMatrix::createTranslation(CVector3<float>(0, 0, -5)));
        camera = new JCamera(1.0f, 1.0f, 100.0f);
        cameraHolder->insertChildAt(camera.get(), 0);
        camera->makeCurrent();

        for (int i = 0; i < kMaterials; ++i) {
            // Each material gets its own shader object under its own name, so four distinct
            // effects take turns although the source is the same.
            CRefPtr<benchsupport::JBenchFile> file(new benchsupport::JBenchFile("bench.fx", kEffect));
            CRefPtr<JMappedShader> effect(new JMappedShader(file.get(), "bench" + std::to_string(i) + ".fx"));
            CRefPtr<JMaterial2> material(new JMaterial2(effect.get()));
            // BM_ByHand computes the tint with the same formula; change both together. The red
            // values are 0, 0.25, 0.5 and 0.75.
            material->setVectorParameter("tint", CVector4<float>(0.25f * float(i), 1, 0, 1));
            try {
                material->bindSemantics();
            } catch (const std::exception&) {
                // Leaves ok false, so the cases skip themselves instead of drawing with an unbound
                // material.
                return;
            }
            effects.push_back(effect);
            materials.push_back(material);
        }
        batches.resize(kBatches);
        for (int i = 0; i < kBatches; ++i) {
            CNodeBatch& b = batches[std::size_t(i)];
            b.setup = this;
            // Neighbouring batches use different materials: 0, 1, 2, 3, then 0 again. In
            // submission order the effect would change with each batch, which leaves the grouping
            // to the sorter.
            b.material = materials[std::size_t(i % kMaterials)].get();
            // A grid of 50 columns and 40 rows: i = 0 lands at (-1, -1) and i = 1999 at (0.96,
            // 0.95).
            const float x = float(i % 50) / 25.0f - 1.0f, y = float(i / 50) / 20.0f - 1.0f;
            b.node = new JNode(CMatrix::createTranslation(CVector3<float>(x, y, 0)));
        }
        ok = true;
    }

    // Both sides call this at the start of each frame, because neither draw path sets the vertex
    // format or the stream itself. The stride is 12 bytes, one position.
    void bindStream()
    {
        beginScene();
        device->SetFVF(D3DFVF_XYZ);
        device->SetStreamSource(0, triangle, 0, 3 * sizeof(float));
    }
};

// Uploads the node's values before the pass loop, so that the pass is drawn with this node's
// matrices. The technique has a single pass, so the loop issues one triangle, and the states are
// restored only after it has ended.
void CNodeBatch::draw()
{
    material->uploadDrawParameters(node.get());
    while (material->nextPass())
        setup->device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
    material->restoreDrawStates();
}

Setup& setup()
{
    static Setup s;
    return s;
}

// Mean wall time per frame of each side's two runs, for the ratio.
double sortedSeconds[2], handSeconds[2];

void BM_Sorted(benchmark::State& state, int run)
{
    Setup& s = setup();
    if (!s.ok) {
        state.SkipWithError("no device");
        return;
    }
    CStateSorter sorter;
    // addBatch is not given a sorter, so the one to use has to be installed before the loop.
    setCurrentStateSorter(&sorter);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        advanceRenderFrame();
        s.bindStream();
        for (CNodeBatch& b : s.batches)
            b.material->addBatch(b, 0);
        // Batches still held by the sorter are drawn here, before Finish, so their cost falls into
        // the same timed frame.
        sorter.flush();
        gl::Finish();
    }
    sortedSeconds[run] = benchsupport::secondsPerIteration(state, start);
    // The sorter is a local object; left installed, the pointer would dangle once this function
    // returns.
    setCurrentStateSorter(nullptr);
    state.counters["effect begins"] = double(getRenderStats().shaderChanges) / double(state.iterations());
    // The counts add up over all frames of a call, hence the division above; clearing them lets
    // the next call start from zero.
    getRenderStats() = CRenderStats();
}

void BM_ByHand(benchmark::State& state, int run)
{
    Setup& s = setup();
    if (!s.ok) {
        state.SkipWithError("no device");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        advanceRenderFrame();
        s.bindStream();
        const CMatrix& projection = s.camera->getProjectionMatrix();
        for (int m = 0; m < kMaterials; ++m) {
            ID3DXEffect* fx = s.effects[std::size_t(m)]->getValue();
            // Handles are fetched once per material and frame, outside the loop over the batches,
            // so the draws themselves do no lookups.
            const D3DXHANDLE toCamera = fx->GetParameterBySemantic(nullptr, "xformToCamera");
            const D3DXHANDLE projectionHandle = fx->GetParameterBySemantic(nullptr, "xformProjection");
            const CVector4<float> tint(0.25f * float(m), 1, 0, 1);
            fx->SetTechnique(s.materials[std::size_t(m)]->getTechnique()->technique);
            // 16 bytes are the four floats of the tint. It is set before BeginPass, so it needs no
            // commit of its own.
            fx->SetValue(fx->GetParameterByName(nullptr, "tint"), &tint, 16);
            UINT passes = 0;
            fx->Begin(&passes, 0);
            fx->BeginPass(0);
            // Steps through just the batches of material m, matching the i % kMaterials in Setup:
            // m = 1 takes 1, 5, 9 and so on up to 1997, 500 draws in all.
            for (std::size_t i = std::size_t(m); i < s.batches.size(); i += kMaterials) {
                const CMatrix* matrix = JNode::getCameraSpaceMatrix(s.batches[i].node.get());
                fx->SetMatrix(toCamera, matrix);
                // The projection is the same for the whole frame, yet it is set for each draw, so
                // its cost counts in the time by hand.
                fx->SetMatrix(projectionHandle, &projection);
                // Sends both matrices to the device within the open pass; without it the triangle
                // would be drawn with earlier values.
                fx->CommitChanges();
                s.device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
            }
            fx->EndPass();
            fx->End();
        }
        gl::Finish();
    }
    handSeconds[run] = benchsupport::secondsPerIteration(state, start);
}

// Sorted over by hand, mean wall time per frame.
void BM_SortedOverByHand(benchmark::State& state)
{
    benchsupport::setGoals(state, "sorted/hand<=1.5");
    benchsupport::reportRatio(state, "sorted/hand", sortedSeconds, handSeconds, "run all four draw cases first");
}

// The order of registration is the order of running. The last argument is the run's slot, so each
// side fills slots 0 and 1.
BENCHMARK_CAPTURE(BM_Sorted, a1, 0)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(1.0))->UseRealTime();
BENCHMARK_CAPTURE(BM_ByHand, b1, 0)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(1.0))->UseRealTime();
BENCHMARK_CAPTURE(BM_ByHand, b2, 1)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(1.0))->UseRealTime();
BENCHMARK_CAPTURE(BM_Sorted, a2, 1)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(1.0))->UseRealTime();
BENCHMARK(BM_SortedOverByHand)->Iterations(benchsupport::iterations(1));

} // namespace
