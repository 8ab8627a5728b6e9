// Reading a scene file of 20,000 nodes written by the scene writer: 200
// groups of 99 nodes, each node and group with a PRST transform whose
// rotation follows its own quaternion path driven by one shared alpha,
// constant flags and no visibility value. Loading and teardown are
// measured apart; the counting allocator of this binary (bench/support/HeapCount.h)
// gives the heap calls and bytes of each, counted in one
// extra pass so that counting costs the timed loops nothing.
#include "engine/core/files/PlainMappedFile.h"
#include "engine/core/scene/Group.h"
#include "engine/core/scenefile/SceneReader.h"
#include "engine/core/scenefile/SceneWriter.h"
#include "engine/core/values/AlphaController.h"
#include "engine/core/values/TransformControllers.h"
#include "bench/support/HeapCount.h"
#include "platform/win32/FileApi.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

namespace {

using namespace Brak;
using Q = CQuaternion<float>;
using V3 = CVector3<float>;

constexpr int groupCount = 200;
constexpr int nodesPerGroup = 99;
constexpr int nodeCount = groupCount * (nodesPerGroup + 1);

void giveTail(JNode& node, JAlpha* alpha, int index)
{
    CRefPtr<JPath<Q>> path(new JPath<Q>());
    for (int k = 0; k < 4; ++k)
        path->changeKeys().push_back({float(k), Q(0, 0, 0, 1)});
    CRefPtr<JPRSTransform> prst(new JPRSTransform());
    prst->setPosition(V3(float(index), 0, 1));
    prst->connectRotation(CRefPtr<JPathInterpolator<Q>>(new JPathInterpolator<Q>(alpha, path.get())).get());
    prst->setScale(V3(1, 1, 1));
    prst->setShear(V3(0, 0, 0));
    node.connectTransform(prst.get());
    for (std::uint32_t f = 0; f < 4; ++f)
        node.setFlagBits(f, f, JNode::FlagAssign, JNode::FlagSelf);
    node.connectVisible(nullptr);
}

std::string writeScene()
{
    CRefPtr<JScene> scene(new JScene());
    CRefPtr<JAlpha> alpha(new JAlpha(-1, 1000, 0));
    scene->alpha = alpha;
    int index = 0;
    for (int g = 0; g < groupCount; ++g) {
        CRefPtr<JGroup> group(new JGroup());
        group->setName("group" + std::to_string(g));
        for (int n = 0; n < nodesPerGroup; ++n) {
            CRefPtr<JNode> node(new JNode());
            node->setName("node" + std::to_string(index));
            giveTail(*node, alpha.get(), index++);
            group->addChild(node.get());
        }
        giveTail(*group, alpha.get(), index++);
        scene->addChild(group.get());
    }
    std::ostringstream out;
    saveSceneFile(*scene, out, {});
    return out.str();
}

// The written scene in a temporary file, opened once for all cases.
struct CBenchFile {
    CBenchFile() : bytes(writeScene()), path(std::filesystem::temp_directory_path() / "brak-bench-scene.scn")
    {
        std::ofstream(path, std::ios::binary) << bytes;
        CRefPtr<JPlainMappedFile> plain;
        JPlainMappedFile::open(plain, path.c_str(), FILE_FLAG_SEQUENTIAL_SCAN, FILE_SHARE_READ);
        file = plain.get();
    }
    ~CBenchFile() { std::filesystem::remove(path); }

    std::string bytes;
    std::filesystem::path path;
    CRefPtr<JMappedMemory> file;
};

CBenchFile& benchFile()
{
    static CBenchFile file;
    return file;
}

// One load and teardown with the heap counted, outside the timed loops.
struct CHeapFigures {
    double loadAllocations = 0, loadBytes = 0, liveBytes = 0, teardownFrees = 0;
};

CHeapFigures countHeap(CBenchFile& f)
{
    CHeapFigures figures;
    benchsupport::heapCount().start();
    CRefPtr<JScene> scene = CSceneReader(f.file).scene;
    benchsupport::heapCount().stop();
    figures.loadAllocations = double(benchsupport::heapCount().allocations) / nodeCount;
    figures.loadBytes = double(benchsupport::heapCount().bytes) / nodeCount;
    figures.liveBytes = double(benchsupport::heapCount().live) / nodeCount;
    benchsupport::heapCount().start();
    scene = nullptr;
    benchsupport::heapCount().stop();
    figures.teardownFrees = double(benchsupport::heapCount().frees) / nodeCount;
    return figures;
}

// Loading only: each scene is torn down with timing paused. Heap figures
// are per node: calls and bytes asked for by one load, and what the loaded
// scene still holds.
void BM_ReadScene20000Nodes(benchmark::State& state)
{
    CBenchFile& f = benchFile();
    for (auto _ : state) {
        CRefPtr<JScene> scene = CSceneReader(f.file).scene;
        benchmark::DoNotOptimize(scene.get());
        state.PauseTiming();
        scene = nullptr;
        state.ResumeTiming();
    }
    const CHeapFigures heap = countHeap(f);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(f.bytes.size()));
    state.SetItemsProcessed(std::int64_t(state.iterations()) * nodeCount);
    state.counters["file_bytes_per_node"] = double(f.bytes.size()) / nodeCount;
    state.counters["allocs_per_node"] = heap.loadAllocations;
    state.counters["heap_bytes_per_node"] = heap.loadBytes;
    state.counters["live_bytes_per_node"] = heap.liveBytes;
}
BENCHMARK(BM_ReadScene20000Nodes)->Unit(benchmark::kMillisecond);

// Teardown only: releasing a loaded scene, loaded with timing paused.
void BM_TeardownScene20000Nodes(benchmark::State& state)
{
    CBenchFile& f = benchFile();
    for (auto _ : state) {
        state.PauseTiming();
        CRefPtr<JScene> scene = CSceneReader(f.file).scene;
        state.ResumeTiming();
        scene = nullptr;
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * nodeCount);
    state.counters["frees_per_node"] = countHeap(f).teardownFrees;
}
BENCHMARK(BM_TeardownScene20000Nodes)->Unit(benchmark::kMillisecond);

// Reads every world matrix once, as a first drawn frame would: each node
// registers with its transform, each transform with its inputs and every
// path with the one shared alpha.
void evaluateWorldMatrices(JGroup& group)
{
    for (const CRefPtr<JNode>& child : group.getChildren()) {
        benchmark::DoNotOptimize(child->getWorldMatrix());
        if (auto* inner = dynamic_cast<JGroup*>(child.get()))
            evaluateWorldMatrices(*inner);
    }
}

// Teardown of a scene whose matrices were evaluated: every node leaves
// what it registered with, the shared alpha's 20,000 users included.
void BM_TeardownEvaluatedScene20000Nodes(benchmark::State& state)
{
    CBenchFile& f = benchFile();
    for (auto _ : state) {
        state.PauseTiming();
        CRefPtr<JScene> scene = CSceneReader(f.file).scene;
        evaluateWorldMatrices(*scene);
        state.ResumeTiming();
        scene = nullptr;
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * nodeCount);
}
BENCHMARK(BM_TeardownEvaluatedScene20000Nodes)->Unit(benchmark::kMillisecond);

} // namespace
