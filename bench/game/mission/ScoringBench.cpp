// Loading the demo scores description (inheritance, object copies, the
// type registry) against a bare walk of the same text with the structured
// text reader: every token read, nothing kept. The two sides run
// interleaved; goal: at most three times the walk.
#include "bench/support/Brief.h"
#include "bench/support/Goals.h"
#include "engine/core/text/StructuredDataText.h"
#include "game/mission/scores/ScoresDescription.h"
#include "game/objects/base/ScoreTypes.h"
#include "bench/support/Interleaved.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace {

const std::string& demoText()
{
    static const std::string text = [] {
        std::ifstream in(std::string(BRAK_DEMO_DATA_DIR) + "/scenario/scoresDesc.txt", std::ios::binary);
        if (!in)
            throw std::runtime_error("no demo scores description");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    return text;
}

void load()
{
    const std::string& text = demoText();
    CStructuredDataText reader;
    reader.init(text.data(), text.size());
    Scores::loadScoresDescription(reader);
    benchmark::DoNotOptimize(Scores::getCurrentScoreSettings().objects.data());
}

// Every token to the end, entering and leaving each section.
void walk()
{
    const std::string& text = demoText();
    CStructuredDataText reader;
    reader.init(text.data(), text.size());
    std::size_t tokens = 0;
    int depth = 0;
    for (;;) {
        if (reader.atSectionStart()) {
            reader.enterSection();
            ++depth;
        } else if (reader.atSectionEnd()) {
            if (depth == 0)
                break;
            reader.leaveSection();
            --depth;
        } else {
            benchmark::DoNotOptimize(reader.getToken().data());
            reader.nextToken();
        }
        ++tokens;
    }
    benchmark::DoNotOptimize(tokens);
}

void BM_ScoresDescriptionOverWalk(benchmark::State& state)
{
    benchsupport::setGoals(state, "load/walk<=3");
    const auto times = benchsupport::runRounds(state, [] { for (int i = 0; i < 20; ++i) load(); },
                                               [] { for (int i = 0; i < 20; ++i) walk(); });
    state.counters["load_us"] = times.a * 1e6 / 20;
    state.counters["walk_us"] = times.b * 1e6 / 20;
    state.counters["load/walk"] = times.ratio;
    Scores::clearMissionScoreTable();
    Scores::selectScoreSettings("");
    setScoreTypeLookup(nullptr);
}

BENCHMARK(BM_ScoresDescriptionOverWalk)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(1.0))->UseRealTime();

} // namespace
