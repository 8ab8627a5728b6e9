// Loading the control file (the defaults, 140 numbers and the rebuilt
// reverse maps, through the file system's cache as a flight does it)
// against reading the same 140 numbers with the structured text reader
// alone. The two sides run interleaved; goal: at most twice the reader.
#include "bench/support/Goals.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/files/StorageFiles.h"
#include "engine/core/text/StructuredDataText.h"
#include "game/mission/input/Bindings.h"
#include "game/mission/input/ControlFile.h"
#include "game/mission/input/InputDevices.h"
#include "bench/support/Interleaved.h"
#include "bench/support/Brief.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <fstream>

namespace {

// The fixture that both timed cases share. It writes a control file into a temporary folder and
// keeps the same bytes in text, so the loader and the plain reader work on identical input. Each
// timed case stores its seconds per iteration in the slot named by its run argument, and the ratio
// case reads those slots last.
struct CControlSetup {
    CControlSetup()
    {
        Brak::shutdownResourceSystem();
        Brak::mountResourceComponent(dir.path().string().c_str());
        Brak::setStorageFolder(dir.path().string());
        // Goes with the digit in control0.txt below, so the loader finds the file written here.
        getInputDevices().controlFileNumber = 0;
        // The defaults with a few rebound cells, as a player's file is.
        setDefaultBindings();
        auto& t = getBindings().table;
        t[9][2] = 38;
        t[6][0] = 19;
        // The largest value a 32-bit unsigned cell can hold, ten digits in decimal.
        t[16][0] = 4294967295u;
        // The cells above were changed directly, so the reverse maps have to be rebuilt to agree
        // with the table.
        rebuildBindingMaps();
        text = formatControlFile();
        // The unnamed stream closes at the end of this statement, so the file is complete before a
        // load. Binary mode keeps its bytes equal to text.
        std::ofstream(dir.path() / "control0.txt", std::ios::binary) << text;
    }
    testsupport::TempDir dir;
    std::string text;
};

CControlSetup& setup()
{
    // Built on first use and never deleted, so the temporary folder stays in place for later
    // cases.
    static CControlSetup* s = new CControlSetup();
    return *s;
}

double loadSeconds[2], readSeconds[2];

void BM_LoadControlFile(benchmark::State& state, int run)
{
    // Called before the clock starts, which keeps the building of the fixture out of the first
    // case's time.
    setup();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        loadControlFile();
        benchmark::DoNotOptimize(getBindings().table.data());
    }
    loadSeconds[run] = benchsupport::secondsPerIteration(state, start);
}

void BM_ReadNumbersOnly(benchmark::State& state, int run)
{
    const std::string& text = setup().text;
    std::uint32_t numbers[140];
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // A new reader in each iteration starts again at the first number.
        CStructuredDataText reader;
        reader.init(text.data(), text.size());
        for (std::uint32_t& n : numbers)
            reader.readUnsignedLong(n);
        benchmark::DoNotOptimize(numbers);
    }
    readSeconds[run] = benchsupport::secondsPerIteration(state, start);
}

void BM_LoadOverRead(benchmark::State& state)
{
    benchsupport::setGoals(state, "load/read<=2");
    benchsupport::reportRatio(state, "load/read", loadSeconds, readSeconds, "run the four control file cases first");
}

// Cases run in the order registered. The loader takes places 1 and 4 and the reader 2 and 3, so a
// steady drift in machine speed weighs equally on both.
BENCHMARK_CAPTURE(BM_LoadControlFile, a1, 0)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK_CAPTURE(BM_ReadNumbersOnly, b1, 0)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK_CAPTURE(BM_ReadNumbersOnly, b2, 1)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK_CAPTURE(BM_LoadControlFile, a2, 1)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK(BM_LoadOverRead)->Iterations(benchsupport::iterations(1));

} // namespace
