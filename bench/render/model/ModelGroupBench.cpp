// Model-group data on a headless device.
//
// Ordered sort: a 10,000-face ordered set under a 2,000-node plane tree
// (five faces listed on each side of every node) sorted for a camera into
// the dynamic index ring, against a plain copy of the same faces' indices
// and subset indices in storage order into the ring. Every iteration runs
// sort, copy, copy, sort (A-B-B-A). Counters: microseconds per pass of each
// side and the median over iterations of their ratio (goal: at most 2).
//
// Segment queries: 100,000 random segments against a 4,000-node collision
// tree. Counter: nanoseconds per query.
#include "bench/support/HeadlessDevice.h"
#include "engine/core/files/MemoryStreamBlock.h"
#include "engine/render/core/DynamicBuffers.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/model/ModelGroupData.h"
#include "core/scenefile/ModelBlockBytes.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace Brak;
using Clock = std::chrono::steady_clock;

struct CDevice {
    SDL_Window* window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    bool ok = false;

    CDevice()
    {
        if (!benchsupport::openDevice({64, 64, true, D3DPRESENT_INTERVAL_DEFAULT}, window, d3d, device))
            return;
        benchsupport::useDevice(device, false);
        ok = true;
    }
};

CDevice& sharedDevice()
{
    static CDevice d;
    return d;
}

CRefPtr<JMappedMemory> memoryBlock(const std::string& bytes)
{
    CRefPtr<JMemoryStreamBlock> block(new JMemoryStreamBlock);
    block->write(bytes.data(), std::streamsize(bytes.size()));
    return CRefPtr<JMappedMemory>(block.get());
}

modelbytes::CBlock orderedBlock()
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    modelbytes::CBlock b;
    constexpr int kVertices = 5000;
    constexpr int kFaces = 10000;
    constexpr int kNodes = 2000;
    for (int v = 0; v < kVertices; ++v)
        b.ordered.vertices.insert(b.ordered.vertices.end(), {unit(random), unit(random), unit(random)});
    for (int f = 0; f < kFaces; ++f) {
        for (int k = 0; k < 3; ++k)
            b.ordered.indices.push_back(std::uint16_t(random() % kVertices));
        b.ordered.attributes.push_back(std::uint32_t(f / 700));
    }
    b.subsets.resize(kFaces / 700 + 1);
    for (int n = 0; n < kNodes; ++n) {
        modelbytes::CSortNode node;
        node.front = 2 * n + 1 < kNodes ? std::uint32_t(2 * n + 1) : modelbytes::kNone;
        node.back = 2 * n + 2 < kNodes ? std::uint32_t(2 * n + 2) : modelbytes::kNone;
        node.a = unit(random);
        node.b = unit(random);
        node.c = unit(random);
        node.d = unit(random) * 0.5f;
        for (int k = 0; k < 5; ++k) {
            node.frontList.push_back(std::uint16_t(n * 5 + k));
            node.backList.push_back(std::uint16_t(n * 5 + 4 - k));
        }
        b.sortNodes.push_back(node);
    }
    return b;
}

void BM_OrderedSortAgainstCopy(benchmark::State& state)
{
    CDevice& d = sharedDevice();
    if (!d.ok) {
        state.SkipWithError("no device");
        return;
    }
    const std::string bytes = modelbytes::buildBlock(orderedBlock());
    CRefPtr<JMappedMemory> source = memoryBlock(bytes);
    CRefPtr<JModelGroupData> data(new JModelGroupData(source.get()));
    data->ensureValid();
    const CModelBlock layout = readModelBlock(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), "");
    const std::uint32_t faces = data->getOrderedFaceCount();
    std::vector<std::uint32_t> subsets(faces);
    const CVector3<float> eye(0.3f, 2.0f, -4.0f);

    auto sort = [&] {
        data->sortOrderedFaces(eye);
        benchmark::DoNotOptimize(data->getSortStart());
    };
    auto copy = [&] {
        std::uint16_t* ring = lockDynamicIndices(faces * 3);
        const std::uint8_t* block = source->getData();
        std::memcpy(ring, block + layout.ordered.indices, std::size_t(faces) * 6);
        std::memcpy(subsets.data(), block + layout.ordered.faceAttributes, std::size_t(faces) * 4);
        benchmark::DoNotOptimize(unlockDynamicIndices());
    };
    auto timed = [](auto& f) {
        const auto start = Clock::now();
        f();
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    };
    std::vector<double> ratios;
    double sortTotal = 0;
    double copyTotal = 0;
    for (auto _ : state) {
        const double s1 = timed(sort);
        const double c1 = timed(copy);
        const double c2 = timed(copy);
        const double s2 = timed(sort);
        sortTotal += s1 + s2;
        copyTotal += c1 + c2;
        ratios.push_back((s1 + s2) / (c1 + c2));
    }
    std::sort(ratios.begin(), ratios.end());
    const double n = double(state.iterations()) * 2;
    state.counters["sort_us"] = sortTotal / n;
    state.counters["copy_us"] = copyTotal / n;
    state.counters["median_ratio"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
    state.counters["faces"] = double(data->getFillCount());
}
BENCHMARK(BM_OrderedSortAgainstCopy)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SegmentQueries(benchmark::State& state)
{
    CDevice& d = sharedDevice();
    if (!d.ok) {
        state.SkipWithError("no device");
        return;
    }
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    modelbytes::CBlock b;
    constexpr int kNodes = 4000;
    for (int n = 0; n < kNodes; ++n) {
        modelbytes::CTreeNode node;
        if (2 * n + 2 < kNodes) {
            node.front = std::uint32_t(2 * n + 1);
            node.back = std::uint32_t(2 * n + 2);
        }
        node.a = unit(random);
        node.b = unit(random);
        node.c = unit(random);
        node.d = unit(random) * 0.5f;
        node.content = random() & 1;
        b.tree.push_back(node);
    }
    const std::string bytes = modelbytes::buildBlock(b);
    CRefPtr<JMappedMemory> source = memoryBlock(bytes);
    CRefPtr<JModelGroupData> data(new JModelGroupData(source.get()));
    data->ensureValid();
    std::vector<CVector3<float>> ends;
    for (int i = 0; i < 200000; ++i)
        ends.emplace_back(unit(random) * 2, unit(random) * 2, unit(random) * 2);
    std::size_t hits = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < ends.size(); i += 2) {
            data->intersectSegment(ends[i], ends[i + 1]);
            hits += data->getHitFlag();
        }
    }
    state.counters["ns_per_query"] =
        benchmark::Counter(double(state.iterations()) * 100000, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["hit_share"] = double(hits) / (double(state.iterations()) * 100000);
}
BENCHMARK(BM_SegmentQueries)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
