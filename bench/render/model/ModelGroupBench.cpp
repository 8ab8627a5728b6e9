// Model-group data on a headless device.
//
// Ordered sort: a 10,000-face ordered set under a 2,000-node plane tree
// (five faces listed on each side of every node) sorted into the dynamic
// index ring for an eye that moves along a circle round the set, in steps
// that cross a plane on about one frame in ten; against a plain copy of
// the same faces' indices and subset indices in storage order into the
// ring, and a memcpy of the same bytes between two heap arrays (the
// floor). Every iteration runs ten frames of each in the order sort, copy,
// memcpy, memcpy, copy, sort. Counters: microseconds per frame of each,
// the share of frames whose eye crossed a plane, the ratio of all sorting
// to all copying (goal: at most 2) with the median over iterations, and
// the copy over the memcpy.
//
// Segment queries: 100,000 random segments against a 4,000-node collision
// tree. Counter: nanoseconds per query.
#include "bench/support/Goals.h"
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
#include <cmath>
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
    benchsupport::setGoals(state, "ratio<=2");
    CDevice& d = sharedDevice();
    if (!d.ok) {
        state.SkipWithError("no device");
        return;
    }
    const modelbytes::CBlock tree = orderedBlock();
    const std::string bytes = modelbytes::buildBlock(tree);
    CRefPtr<JMappedMemory> source = memoryBlock(bytes);
    CRefPtr<JModelGroupData> data(new JModelGroupData(source.get()));
    data->ensureValid();
    const CModelBlock layout = readModelBlock(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), "");
    const std::uint32_t faces = data->getOrderedFaceCount();
    std::vector<std::uint32_t> subsets(faces);
    const std::size_t indexBytes = std::size_t(faces) * 6;
    const std::size_t subsetBytes = std::size_t(faces) * 4;
    std::vector<std::uint8_t> floorFrom(indexBytes + subsetBytes, 1);
    std::vector<std::uint8_t> floorTo(indexBytes + subsetBytes);

    // The eye circles the set at radius 4, height 2. Plane a x + b y + c z + d
    // meets that circle twice when |2b + d| < 4 sqrt(a^2 + c^2); a revolution
    // of ten frames per crossing crosses a plane on about one frame in ten.
    std::size_t crossings = 0;
    for (const modelbytes::CSortNode& n : tree.sortNodes)
        crossings += std::fabs(2 * n.b + n.d) < 4 * std::sqrt(n.a * n.a + n.c * n.c) ? 2 : 0;
    const double frames = double(std::max<std::size_t>(crossings, 1) * 10);
    auto eyeAt = [frames](std::uint64_t frame) {
        const double angle = 6.283185307179586 * double(frame) / frames;
        return CVector3<float>(float(4 * std::cos(angle)), 2.0f, float(4 * std::sin(angle)));
    };
    // The share of frames that do cross, over a tenth of a revolution.
    std::vector<std::uint8_t> sides(tree.sortNodes.size());
    std::size_t crossed = 0;
    const std::uint64_t sample = std::uint64_t(frames / 10);
    for (std::uint64_t f = 0; f <= sample; ++f) {
        const CVector3<float> eye = eyeAt(f);
        bool changed = false;
        for (std::size_t i = 0; i < sides.size(); ++i) {
            const modelbytes::CSortNode& n = tree.sortNodes[i];
            const std::uint8_t side = n.a * eye.x + n.b * eye.y + n.c * eye.z + n.d > 0;
            changed |= f != 0 && side != sides[i];
            sides[i] = side;
        }
        crossed += changed;
    }

    std::uint64_t frame = 0;
    auto sort = [&] {
        data->sortOrderedFaces(eyeAt(frame++));
        benchmark::DoNotOptimize(data->getSortStart());
    };
    auto copy = [&] {
        std::uint16_t* ring = lockDynamicIndices(faces * 3);
        const std::uint8_t* block = source->getData();
        std::memcpy(ring, block + layout.ordered.indices, indexBytes);
        std::memcpy(subsets.data(), block + layout.ordered.faceAttributes, subsetBytes);
        benchmark::DoNotOptimize(unlockDynamicIndices());
    };
    auto plainCopy = [&] {
        std::memcpy(floorTo.data(), floorFrom.data(), floorTo.size());
        benchmark::DoNotOptimize(floorTo.data());
        benchmark::ClobberMemory();
    };
    constexpr int kFrames = 10;
    auto timed = [](auto& f) {
        const auto start = Clock::now();
        for (int i = 0; i < kFrames; ++i)
            f();
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    };
    std::vector<double> ratios;
    double sortTotal = 0;
    double copyTotal = 0;
    double floorTotal = 0;
    for (auto _ : state) {
        const double s1 = timed(sort);
        const double c1 = timed(copy);
        const double m1 = timed(plainCopy);
        const double m2 = timed(plainCopy);
        const double c2 = timed(copy);
        const double s2 = timed(sort);
        sortTotal += s1 + s2;
        copyTotal += c1 + c2;
        floorTotal += m1 + m2;
        ratios.push_back((s1 + s2) / (c1 + c2));
    }
    std::sort(ratios.begin(), ratios.end());
    const double n = double(state.iterations()) * 2 * kFrames;
    state.counters["sort_us"] = sortTotal / n;
    state.counters["copy_us"] = copyTotal / n;
    state.counters["memcpy_us"] = floorTotal / n;
    state.counters["ratio"] = copyTotal > 0 ? sortTotal / copyTotal : 0;
    state.counters["median_ratio"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
    state.counters["copy_over_memcpy"] = floorTotal > 0 ? copyTotal / floorTotal : 0;
    state.counters["crossing_share"] = double(crossed) / double(sample);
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
