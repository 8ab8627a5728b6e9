// Decoding a generated 2048x2048 four-channel layer from run-length
// channels (noise rows and long runs) against the same layer from raw
// channels, in the same run. Every iteration decodes RLE, raw, raw, RLE
// (A-B-B-A) in wall-clock time. Counters: milliseconds per decode of each
// side and the median over rounds of their ratio (goal: at most 2).
#include "bench/support/Brief.h"
#include "bench/support/Goals.h"
#include "bench/support/Interleaved.h"
#include "engine/ui/image/LayerDecoder.h"
#include "tools/psdgen/PsdGen.h"
#include "tools/psdgen/Fixtures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

constexpr int kSize = 2048;

struct Encoded {
    psdgen::Bytes data;
    std::vector<Brak::CLayerChannel> table;

    explicit Encoded(std::uint16_t compression)
    {
        const psdgen::Layer layer = psdgen::benchmarkLayer(kSize, kSize, compression);
        for (const psdgen::Channel& c : layer.channels) {
            const psdgen::Bytes bytes = psdgen::encodeChannel(c, kSize, kSize);
            data.insert(data.end(), bytes.begin(), bytes.end());
            table.push_back({c.id, std::uint32_t(bytes.size())});
        }
    }
    Brak::CLayerData view() const
    {
        Brak::CLayerData v;
        v.data = data.data();
        v.size = data.size();
        v.channels = table.data();
        v.channelCount = int(table.size());
        v.width = kSize;
        v.height = kSize;
        v.fileName = "bench.psd";
        return v;
    }
};

double decodeSeconds(const Encoded& layer, std::vector<std::uint8_t>& bits)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    Brak::decodeLayer(layer.view(), bits.data(), kSize * 4);
    benchmark::DoNotOptimize(bits.data());
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_LayerDecodeRleVersusRaw(benchmark::State& state)
{
    benchsupport::setGoals(state, "ratio<=2");
    static const Encoded rle(1);
    static const Encoded raw(0);
    std::vector<std::uint8_t> bits(std::size_t(kSize) * kSize * 4);
    double rleSeconds = 0, rawSeconds = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        double a = decodeSeconds(rle, bits);
        const double b = decodeSeconds(raw, bits) + decodeSeconds(raw, bits);
        a += decodeSeconds(rle, bits);
        rleSeconds += a;
        rawSeconds += b;
        ratios.push_back(a / b);
    }
    const double decodes = 2.0 * double(state.iterations());
    state.counters["rle_ms"] = 1000.0 * rleSeconds / decodes;
    state.counters["raw_ms"] = 1000.0 * rawSeconds / decodes;
    state.counters["ratio"] = benchsupport::medianRatio(ratios);
    state.counters["rle_bytes"] = double(rle.data.size());
}
BENCHMARK(BM_LayerDecodeRleVersusRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(benchsupport::minTime(2.0));

} // namespace
