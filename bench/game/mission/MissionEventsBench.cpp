// Mission events: one frame of the event schedule over 40 events whose
// formulas stay false (so every event is evaluated every frame), against
// evaluating the same 40 formulas in a plain loop; the rounds interleave
// both sides, and the ratio of the schedule over the bare evaluations is
// reported (goal at most 1.3).
#include "bench/support/Brief.h"
#include "bench/support/Goals.h"
#include "bench/support/Interleaved.h"
#include "engine/core/text/StructuredDataText.h"
#include "game/mission/formula/Event.h"
#include "game/support/FakeMission.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int kEvents = 40;

struct CEventsSetup {
    gametest::FakeMission mission;
    std::vector<Brak::CRefPtr<JEvent>> events;
    std::vector<Brak::CRefPtr<JFormula>> formulas;

    CEventsSetup()
    {
        mission.time = 30.0f;
        for (int i = 0; i < kEvents; ++i) {
            // A small condition of a mission's kind that does not hold yet.
            const std::string text = "{ repeat 2 interval 5 formula { and { time-elapsed " + std::to_string(100 + i) +
                                     " } { not { is-event-true \"e" + std::to_string(i) + "\" } } } }";
            CStructuredDataText reader;
            reader.init(text.data(), text.size());
            reader.enterSection();
            events.emplace_back(new JEvent(reader));
            reader.leaveSection();
            formulas.emplace_back(events.back()->formula);
        }
    }
};

void BM_EventScheduleVersusPlainEvaluation(benchmark::State& state)
{
    benchsupport::setGoals(state, "ratio<=1.3");
    CEventsSetup s;
    float now = 30.0f;
    int fired = 0;
    const benchsupport::CRoundTimes t = benchsupport::runRounds(
        state,
        [&] {
            for (int frame = 0; frame < 100; ++frame) {
                now += 0.02f;
                runEvents(s.events, now);
            }
        },
        [&] {
            for (int frame = 0; frame < 100; ++frame)
                for (const Brak::CRefPtr<JFormula>& formula : s.formulas) {
                    formula->evaluate();
                    fired += formula->boolValue;
                }
        });
    for (const Brak::CRefPtr<JEvent>& event : s.events)
        fired += !event->active || event->lastResult;
    if (fired)
        state.SkipWithError("a formula came true");
    state.counters["schedule_us"] = 1e6 * t.a;
    state.counters["plain_us"] = 1e6 * t.b;
    state.counters["ratio"] = t.ratio;
}

BENCHMARK(BM_EventScheduleVersusPlainEvaluation)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(benchsupport::minTime(2.0));

} // namespace
