// The terrain tessellator on the generated demo map, far plane 65536, the
// eye 2000 units above the ground along a fixed path, on a headless device.
//
// Cold frame: the cache emptied, one frame builds every leaf's MetaTri with
// its buffers. Baseline in the same run: per leaf, only the 153 x 5 height
// samples and the copy of the same bytes into new managed buffers. Rounds
// of A-B-B-A in wall time. Counters: MetaTri triangles built per second,
// the median ratio cold / baseline (goal: at most 3).
//
// Warm frames: the path flown frame by frame (refinement, walk, at most one
// build, trim). Counters: the median frame in ms (goal: at most 0.3), the
// frames that built, and the heap calls in frames that built nothing (goal:
// none).
#include "bench/support/Brief.h"
#include "bench/support/Goals.h"
#include "bench/support/HeadlessDevice.h"
#include "bench/support/HeapCount.h"
#include "bench/support/Interleaved.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/world/terra/Terra.h"
#include "platform/com/ComPtr.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using Brak::CMetaTri;
using Brak::CTerraNode;
using Brak::CVector3;
using Brak::JTerra;

constexpr float farPlane = 65536.0f;

// ok is set last, so it is true only once the device has been opened and handed to useDevice.
// ready() turns a false ok into a skipped benchmark.
struct CDevice {
    SDL_Window* window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    bool ok = false;

    CDevice()
    {
        if (!benchsupport::openDevice({64, 64, true, D3DPRESENT_INTERVAL_IMMEDIATE}, window, d3d, device))
            return;
        benchsupport::useDevice(device, false);
        ok = true;
    }
};

struct DemoTerrain {
    Brak::CRefPtr<JTerra> terrain{new JTerra()};
    bool ready = false;
    // This text stands for the case that a mount fails and the constructor returns early. When
    // makeCurrent throws, the exception's own text replaces it, and ready() reports whichever is
    // left.
    std::string error = "the demo terrain is missing (build the demo_terrain target)";

    DemoTerrain()
    {
        // The generated maps, and the demo data for the terrain's effects.
        if (!Brak::mountResourceComponent(BRAK_GAME_MEDIA_DIR) || !Brak::mountResourceComponent(BRAK_DEMO_DATA_DIR))
            return;
        // The terrain's device resources load images.
        Brak::registerRenderSceneTypes();
        // Bounds, both map files and the surface list are all set before makeCurrent, the call
        // that may throw over them.
        terrain->setBounds(-512, -512, 512, 512);
        terrain->setElevationMapFile("Terra/elevmap/map1.raw");
        terrain->setEcoMapFile("Terra/ecomap/e_map1.raw");
        for (int id = 0; id < 8; ++id) {
            JTerra::CSurface s;
            s.ID = id;
            terrain->getSurfaces().push_back(s);
        }
        // The exception is caught here because one that left the constructor would leave the
        // static in demo() unconstructed, and the next call would start the whole setup again.
        try {
            terrain->makeCurrent();
        } catch (const std::exception& e) {
            error = e.what();
            return;
        }
        ready = true;
    }
};

// The device is opened on the first call, not at program start. ready() calls this before demo(),
// so the device is in use by the time the terrain is made current.
CDevice& device()
{
    static CDevice d;
    return d;
}

DemoTerrain& demo()
{
    static DemoTerrain d;
    return d;
}

// Frame i of the path: a straight pass across the map at 150 units a
// frame, 2000 units above the ground.
CVector3<float> pathPoint(int frame)
{
    // Each frame moves 150 along x and 90 along z, about 175 units over the ground. Frame 0 is at
    // (-60000, -40000) and frame 600, the last of the warm path, at (30000, 14000).
    const float x = -60000.0f + 150.0f * float(frame);
    const float z = -40000.0f + 90.0f * float(frame);
    return CVector3<float>(x, JTerra::groundHeight(x, z) + 2000.0f, z);
}

// The corners are copied, so a leaf holds no pointers into the node tree and stays usable after
// the next tessellate call. The two sizes start at zero and are filled in by frameLeaves.
struct Leaf {
    int level;
    std::array<float, 3> P, Q, R;
    UINT vertexBytes, indexBytes;
};

// Walks the split tree depth first and appends its unsplit nodes. Both children take the node's
// midpoint as their R and share the edge from it to the parent's R, so the corners follow from the
// parent's and need not be stored per node. The level drops by one with each split and is part of
// the key frameLeaves looks up.
void collectLeaves(const CTerraNode& n, int level, const float* P, const float* Q, const float* R,
                   std::vector<Leaf>& out)
{
    if (n.isSplit()) {
        collectLeaves(*n.leftChild, level - 1, R, P, n.midpoint, out);
        collectLeaves(*n.rightChild, level - 1, Q, R, n.midpoint, out);
        return;
    }
    out.push_back({level, {P[0], P[1], P[2]}, {Q[0], Q[1], Q[2]}, {R[0], R[1], R[2]}, 0, 0});
}

// The leaves of the last frame with the byte sizes of their MetaTris.
std::vector<Leaf> frameLeaves(const JTerra& terrain)
{
    // Each row names the P, Q and R of one root triangle among nine corners, numbered row by row
    // as a 3 x 3 grid. Two rows at a time fill one square: {3, 1, 0} and {1, 3, 4} cover corners
    // 0, 1, 3 and 4 and share the diagonal from 1 to 3. Row t has to describe the same triangle as
    // JTerra::node(t), or the keys would not match.
    static constexpr int corners[8][3] = {{3, 1, 0}, {1, 3, 4}, {4, 2, 1}, {2, 4, 5},
                                          {6, 4, 3}, {4, 6, 7}, {7, 5, 4}, {5, 7, 8}};
    const Brak::CTerraTessellation& w = JTerra::tessellation();
    std::vector<Leaf> leaves;
    for (int t = 0; t < 8; ++t)
        collectLeaves(JTerra::node(t), w.rootLevel, &w.corners[std::size_t(corners[t][0])].x,
                      &w.corners[std::size_t(corners[t][1])].x, &w.corners[std::size_t(corners[t][2])].x, leaves);
    for (Leaf& l : leaves) {
        // The key is rebuilt from level and corners, so this must run before the cache is cleared
        // again. A leaf whose lookup gives null keeps zero counts and so zero sizes.
        const CMetaTri* r = terrain.lookUpMetaTri(JTerra::metaTriKey(l.level, l.P.data(), l.Q.data(), l.R.data()));
        std::uint32_t vertices = 0, triangles = 0;
        if (r) {
            for (const auto& b : r->batches) {
                vertices += b.vertexCount;
                triangles += b.triangleCount;
            }
            for (const auto& b : r->roads) {
                vertices += b.vertexCount;
                triangles += b.triangleCount;
            }
        }
        // A vertex takes 48 bytes and a triangle three 16-bit indices. A piece of 153 vertices and
        // 256 triangles would give 7344 and 1536 bytes.
        l.vertexBytes = vertices * 48;
        l.indexBytes = triangles * 6;
    }
    return leaves;
}

inline float heightNear(float x, float z)
{
    // One height sample stands for 256 world units, and the nearest one is taken: x = -60000 gives
    // -234.375 and so sample -234. In the default rounding mode a tie goes to the even sample, so
    // 640 / 256 = 2.5 gives 2.
    return JTerra::sampleHeight(int(std::nearbyint(x * (1.0f / 256.0f))), int(std::nearbyint(z * (1.0f / 256.0f))));
}

// The baseline: the samples and the buffer copies of every leaf.
float baseline(const std::vector<Leaf>& leaves, IDirect3DDevice9* dev, std::vector<IUnknown*>& made)
{
    // Static, so it is filled only once. Every copy below has to fit in these 1048576 bytes, which
    // is room for 21845 vertices of 48 bytes.
    static std::vector<std::uint8_t> source(1 << 20, 0x5A);
    float sum = 0;
    for (const Leaf& l : leaves) {
        float a[3], b[3];
        // a and b are one sixteenth of the edges from R to Q and from R to P, the steps of the
        // sample grid.
        for (int i = 0; i < 3; ++i) {
            a[i] = (l.Q[std::size_t(i)] - l.R[std::size_t(i)]) * 0.0625f;
            b[i] = (l.P[std::size_t(i)] - l.R[std::size_t(i)]) * 0.0625f;
        }
        // The rows shorten from 17 points to 1, and 17 + 16 + ... + 1 = 153. Each point reads
        // itself and its four neighbours one step along a and b; at the rim these lie outside the
        // leaf.
        for (int z = 0; z <= 16; ++z)
            for (int x = 0; x + z <= 16; ++x) {
                const float px = l.R[0] + float(x) * a[0] + float(z) * b[0];
                const float pz = l.R[2] + float(x) * a[2] + float(z) * b[2];
                sum += heightNear(px, pz) + heightNear(px - a[0], pz - a[2]) + heightNear(px + a[0], pz + a[2]) +
                       heightNear(px - b[0], pz - b[2]) + heightNear(px + b[0], pz + b[2]);
            }
        IDirect3DVertexBuffer9* vb = nullptr;
        IDirect3DIndexBuffer9* ib = nullptr;
        void* data = nullptr;
        if (dev->CreateVertexBuffer(l.vertexBytes, D3DUSAGE_WRITEONLY, 0x40252, D3DPOOL_MANAGED, &vb, nullptr) ==
            D3D_OK) {
            if (vb->Lock(0, l.vertexBytes, &data, 0) == D3D_OK) {
                std::copy_n(source.data(), l.vertexBytes, static_cast<std::uint8_t*>(data));
                vb->Unlock();
            }
            // The buffer is recorded even if the lock failed, since the caller releases whatever
            // is in made.
            made.push_back(vb);
        }
        if (dev->CreateIndexBuffer(l.indexBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr) ==
            D3D_OK) {
            if (ib->Lock(0, l.indexBytes, &data, 0) == D3D_OK) {
                std::copy_n(source.data(), l.indexBytes, static_cast<std::uint8_t*>(data));
                ib->Unlock();
            }
            made.push_back(ib);
        }
    }
    // The sum goes back to the caller's sink, which keeps the compiler from dropping the height
    // reads.
    return sum;
}

std::uint64_t builtTriangles(const JTerra& terrain)
{
    std::uint64_t n = 0;
    for (const CMetaTri* r : terrain.getKeptMetaTris()) {
        for (const auto& b : r->batches)
            n += b.triangleCount;
        for (const auto& b : r->roads)
            n += b.triangleCount;
    }
    return n;
}

// Complements getMetaTriCount in the warm benchmark: an entry that was already in the cache and
// gets built later changes this number but not the count.
std::size_t countBuilt(const JTerra& terrain)
{
    std::size_t n = 0;
    for (const CMetaTri* r : terrain.getMetaTrisByAge())
        n += r->built ? 1 : 0;
    return n;
}

// After SkipWithError the benchmark must return without entering its loop, hence the bool. The
// device is tested first because the terrain is set up on it.
bool ready(benchmark::State& state)
{
    if (!device().ok) {
        state.SkipWithError("no headless device");
        return false;
    }
    if (!demo().ready) {
        state.SkipWithError(demo().error.c_str());
        return false;
    }
    return true;
}

void BM_TessellationColdFrameAgainstSamplesAndCopies(benchmark::State& state)
{
    benchsupport::setGoals(state, "ratio<=3");
    if (!ready(state))
        return;
    JTerra& t = *demo().terrain;
    IDirect3DDevice9* dev = device().device;
    std::vector<double> ratios;
    double coldSeconds = 0, baseSeconds = 0;
    std::uint64_t triangles = 0;
    std::vector<IUnknown*> made;
    int round = 0;
    for (auto _ : state) {
        // The rounds cycle through path frames 0, 100, 200 and 300; round 5 gives 5 % 4 = 1 and so
        // frame 100.
        const CVector3<float> eye = pathPoint(100 * (round++ % 4));
        float sink = 0;
        t.clearMetaTris();
        const double a0 = benchsupport::seconds([&] { sink += t.tessellate(eye, farPlane) ? 1.0f : 0.0f; });
        triangles += builtTriangles(t);
        // Taken outside the timed parts and before the second clearMetaTris, because the byte
        // sizes come from the MetaTris still in the cache.
        const std::vector<Leaf> leaves = frameLeaves(t);
        const double b0 = benchsupport::seconds([&] { sink += baseline(leaves, dev, made); });
        // Released between the timings, so the baseline pays for creating and filling buffers but
        // not for freeing them. Clearing the list afterwards keeps the next loop from releasing
        // them twice.
        for (IUnknown* u : made)
            u->Release();
        made.clear();
        const double b1 = benchsupport::seconds([&] { sink += baseline(leaves, dev, made); });
        for (IUnknown* u : made)
            u->Release();
        made.clear();
        t.clearMetaTris();
        const double a1 = benchsupport::seconds([&] { sink += t.tessellate(eye, farPlane) ? 1.0f : 0.0f; });
        triangles += builtTriangles(t);
        benchmark::DoNotOptimize(sink);
        // If every run were 1 ms slower than the one before, the cold pair (runs 0 and 3) and the
        // baseline pair (runs 1 and 2) would both gain 3 ms, so a steady drift does not favour
        // either side.
        ratios.push_back((a0 + a1) / (b0 + b1));
        coldSeconds += a0 + a1;
        baseSeconds += b0 + b1;
        state.counters["leaves"] = double(leaves.size());
    }
    // Each iteration adds two cold frames to both sums; the means below therefore divide by twice
    // the iterations.
    state.counters["triangles_per_s"] = double(triangles) / coldSeconds;
    state.counters["cold_ms"] = coldSeconds / double(2 * state.iterations()) * 1e3;
    state.counters["baseline_ms"] = baseSeconds / double(2 * state.iterations()) * 1e3;
    state.counters["ratio"] = benchsupport::medianRatio(ratios);
}
BENCHMARK(BM_TessellationColdFrameAgainstSamplesAndCopies)->Iterations(benchsupport::iterations(12))->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TessellationWarmFramesAlongThePath(benchmark::State& state)
{
    benchsupport::setGoals(state, "median_frame_ms<=0.3, allocations_without_build<=0");
    if (!ready(state))
        return;
    JTerra& t = *demo().terrain;
    constexpr int frames = 600;
    std::vector<double> times;
    times.reserve(std::size_t(frames) * std::size_t(state.max_iterations));
    std::int64_t quietAllocations = 0;
    int buildFrames = 0;
    for (auto _ : state) {
        // Every iteration starts from an empty cache, and the frame at point 0 is neither timed
        // nor counted, so its builds stay out of the results.
        t.clearMetaTris();
        t.tessellate(pathPoint(0), farPlane);
        for (int f = 1; f <= frames; ++f) {
            const CVector3<float> eye = pathPoint(f);
            const std::size_t before = t.getMetaTriCount();
            const std::size_t builtBefore = countBuilt(t);
            // The counter runs only around the two terrain calls and their timer. The counts above
            // and the push_back below lie outside it.
            benchsupport::heapCount().start();
            const double s = benchsupport::seconds([&] {
                t.tessellate(eye, farPlane);
                t.trimMetaTris();
            });
            benchsupport::heapCount().stop();
            times.push_back(s);
            // A frame is quiet only when neither the number of entries nor the number of built
            // ones changed. The heap calls of other frames are dropped and the frame is counted as
            // one that built.
            if (t.getMetaTriCount() == before && countBuilt(t) == builtBefore)
                quietAllocations += benchsupport::heapCount().allocations.load();
            else
                ++buildFrames;
        }
    }
    // Only the middle element has to be in place, so no full sort is done. With an even number of
    // times this is the upper of the two middle ones: index 900 of 1800.
    std::nth_element(times.begin(), times.begin() + std::ptrdiff_t(times.size() / 2), times.end());
    state.counters["median_frame_ms"] = times[times.size() / 2] * 1e3;
    // This is a mean per flight, while the allocation counter below is the total over all flights,
    // as its goal is zero.
    state.counters["frames_with_build"] = double(buildFrames) / double(state.iterations());
    state.counters["allocations_without_build"] = double(quietAllocations);
}
BENCHMARK(BM_TessellationWarmFramesAlongThePath)->Iterations(benchsupport::iterations(3))->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
