// A pilot's statistics file of 20 saves with 30 missions each: written into
// memory and read back into records, against the structured text reader
// alone walking the same bytes token by token. The two sides run
// interleaved; goal: at most 3x the walk.
#include "bench/support/Brief.h"
#include "bench/support/Goals.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/shell/LocaleStrings.h"
#include "game/frontend/menu/PilotRecords.h"
#include "game/frontend/menu/PlayerFiles.h"
#include "bench/support/Interleaved.h"

#include <benchmark/benchmark.h>

namespace {

// Times a full write and read of one pilot against a bare token walk. The pilot is built once and
// formatted once into text that the walk reuses, while the timed side formats it again in each run
// and parses that fresh string into a CPilotInfo kept across runs. Both sides hand a result to
// DoNotOptimize so the compiler can't drop the work. After the rounds, the sizes of what was read
// last are checked.
CPilotInfo makePilot()
{
    CStructuredDataText strings;
    strings.initFromText("defaultCampaign \"Campaign\"");
    getLocaleStrings().load(strings);
    CPilotInfo pilot(0, "Ranger", 1);
    // Drops whatever saves the constructor left, so that the 20 added below are the only ones.
    pilot.saves.clear();
    for (int s = 0; s < 20; ++s) {
        CPilotSave save("Campaign " + std::to_string(s));
        for (int m = 0; m < 30; ++m) {
            Scores::CResultsRecord record;
            record.reset(0.0f);
            record.scores = float(100 * m + s) + 0.5f;
            // Category 0 keeps what reset gave it. The counts stay plausible, since destroyed is
            // at most 6 and total at least 11: m = 3, c = 4 gives 0 of 14.
            for (int c = 1; c < Scores::categoryCount; ++c) {
                record.destroyed[std::size_t(c)] = (m + c) % 7;
                record.total[std::size_t(c)] = 10 + c;
            }
            record.bonus[1] = m % 3;
            record.bulletsFired = float(300 + m);
            record.bulletsHit = 40 + s;
            record.rocketsFired = 4;
            save.missions.push_back("mission" + std::to_string(m));
            save.records.push_back(record);
            save.total.accumulate(record);
        }
        save.lastMission = 30;
        pilot.saves.push_back(std::move(save));
    }
    pilot.selectedSave = 3;
    return pilot;
}

void walk(CStructuredDataText& reader)
{
    // Stops at a section's end without consuming it; the caller that entered the section leaves
    // it, so enter and leave stay paired at every depth.
    while (!reader.atSectionEnd()) {
        if (reader.atSectionStart()) {
            reader.enterSection();
            walk(reader);
            reader.leaveSection();
        } else {
            reader.nextToken();
        }
    }
}

void BM_StatsWriteReadOverWalk(benchmark::State& state)
{
    benchsupport::setGoals(state, "ratio<=3");
    const CPilotInfo pilot = makePilot();
    const std::string text = formatStats(pilot);
    CPilotInfo read(0, "Ranger", 1);
    const auto times = benchsupport::runRounds(
        state,
        [&] {
            const std::string written = formatStats(pilot);
            CStructuredDataText reader;
            reader.init(written.data(), written.size());
            readStats(reader, read);
            benchmark::DoNotOptimize(read.saves.data());
        },
        [&] {
            CStructuredDataText reader;
            reader.init(text.data(), text.size());
            walk(reader);
            benchmark::DoNotOptimize(reader.getState());
        });
    // The size test comes first, so saves[19] is only touched when it exists.
    if (read.saves.size() != 20 || read.saves[19].records.size() != 30)
        state.SkipWithError("the statistics did not read back");
    state.counters["ratio"] = times.ratio;
    state.counters["writeRead_us"] = times.a * 1e6;
    state.counters["walk_us"] = times.b * 1e6;
    state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_StatsWriteReadOverWalk)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(1.0));

} // namespace
