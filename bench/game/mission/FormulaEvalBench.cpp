// Mission formulas: a parsed 200-node condition evaluated against a mission
// state, against the same expression written as plain C++ over that state
// (formula, plain, plain, formula; the last case reports the ratio of mean
// wall times, goal at most 4). Every node is reached: the condition holds.
#include "bench/support/Brief.h"
#include "bench/support/Goals.h"
#include "bench/support/Interleaved.h"
#include "engine/core/text/StructuredDataText.h"
#include "game/mission/formula/Formula.h"
#include "game/support/FakeAircraft.h"
#include "game/support/FakeMission.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Sets both the number of condition groups in the text and the number of objects in the fake
// mission, which have to match by name. The fixture parses the text once; the formula case then
// evaluates the tree through the installed mission state, while plain() walks the same objects
// directly.
constexpr int kGroups = 13;

// 13 groups of 15 nodes under one "and", and two 2-node terms: 200 nodes.
std::string conditionText()
{
    std::string text = "{ and";
    for (int i = 0; i < kGroups; ++i) {
        const std::string name = "\"obj" + std::to_string(i) + "\"";
        // Literals and names count as nodes too. In one group these are the or, is-destroyed with
        // its name, the inner and, the comparison with distance, two names and 5000, the not with
        // is-percent-destroyed, 90 and a name, and time-elapsed with 10: 15 in all. With the outer
        // and, that makes 13 * 15 + 1 + 4 = 200.
        text += " { or { is-destroyed " + name + " } { and { < { distance " + name +
                " \"user\" } 5000 } { not { is-percent-destroyed 90 " + name + " } } { time-elapsed 10 } } }";
    }
    text += " { not { mission-failed } } { num-ac-destr-build 0 } }";
    return text;
}

int countNodes(const JFormula& node)
{
    // Counts the node itself, so a leaf without arguments gives 1.
    int n = 1;
    for (const auto& argument : node.arguments)
        n += countNodes(*argument);
    return n;
}

struct CFormulaSetup {
    gametest::FakeMission mission;
    Brak::CRefPtr<JFormula> formula;
    std::vector<std::string> names;
    const std::string user = "user";
    int nodes = 0;

    CFormulaSetup()
    {
        auto* player = new gametest::FakeAircraft("britain");
        mission.world.add(user, player);
        // The aircraft is found by the name \"user\" and is also the world's player.
        mission.world.player = player;
        for (int i = 0; i < kGroups; ++i) {
            names.push_back("obj" + std::to_string(i));
            JGameObject* object = mission.world.add(names.back(), new JGameObject("germany"));
            object->lifeState = LifeState::Active;
            // Full life keeps the damage test false: at 90 percent the limit is (1 - 0.9) * 100 =
            // 10, and 100 is above it.
            object->life = object->maxLife = 100.0f;
            // The objects stand in a row with x from 0 to 1200. The last is about 1217 from the
            // origin, well within the limit of 5000.
            object->position = {float(i) * 100.0f, 0.0f, 200.0f};
        }
        // Later than the 10 that each group asks for, so the time test holds.
        mission.time = 60.0f;
        const std::string text = conditionText();
        CStructuredDataText reader;
        reader.init(text.data(), text.size());
        // The whole condition is one braced section, so the reader has to step inside before the
        // formula takes its operator and arguments.
        reader.enterSection();
        formula = new JFormula(reader);
        reader.leaveSection();
        nodes = countNodes(*formula);
    }

    // The same condition, read through the same mission state.
    bool plain()
    {
        IMissionState& m = mission;
        for (const std::string& name : names) {
            const JGameObject* object = m.findObject(name);
            // A missing or gone object counts as destroyed only if its name is also in the removed
            // list.
            const bool destroyed = (!object || JGameObject::isGone(object->lifeState)) && m.isRemovedName(name);
            if (destroyed)
                continue;
            // Each term looks its objects up again, which makes four lookups per group. Sharing
            // the pointers would lighten the baseline and raise the ratio.
            const JGameObject* a = m.findObject(name);
            const JGameObject* b = m.findObject(user);
            // If either object is missing, the distance becomes 100000, which fails the test
            // below.
            const float distance = a && b ? (a->position - b->position).getLength() : 100000.0f;
            if (!(distance < 5000.0f))
                return false;
            const JGameObject* target = m.findObject(name);
            const bool damaged = target && target->lifeState != LifeState::Disabled &&
                                 target->life <= (1.0f - 90.0f * 0.01f) * target->maxLife;
            if (damaged)
                return false;
            if (!(m.gameTime() >= 10.0f))
                return false;
        }
        return m.missionState() != MissionState::Failed && m.counter("FallAircrafts") >= 0;
    }
};

CFormulaSetup& setup()
{
    // Never deleted, because the formula case installs a pointer to this mission and leaves it
    // installed when it ends.
    static CFormulaSetup* s = new CFormulaSetup();
    return *s;
}

double formulaSeconds[2], plainSeconds[2];

void BM_FormulaEvaluate(benchmark::State& state, int run)
{
    CFormulaSetup& s = setup();
    // The formula reaches the mission through this global, so it must be set before the first
    // evaluate.
    setMissionState(&s.mission);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // The result is left in boolValue rather than returned, so that field is what the
        // optimizer must keep.
        s.formula->evaluate();
        benchmark::DoNotOptimize(s.formula->boolValue);
    }
    formulaSeconds[run] = benchsupport::secondsPerIteration(state, start);
    // A false result could mean that evaluation stopped early and the time covers fewer than 200
    // nodes.
    if (!s.formula->boolValue)
        state.SkipWithError("the condition should hold");
    state.counters["nodes"] = double(s.nodes);
}

void BM_PlainCpp(benchmark::State& state, int run)
{
    CFormulaSetup& s = setup();
    bool result = false;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        result = s.plain();
        benchmark::DoNotOptimize(result);
    }
    plainSeconds[run] = benchsupport::secondsPerIteration(state, start);
    if (!result)
        state.SkipWithError("the condition should hold");
}

void BM_FormulaOverPlain(benchmark::State& state)
{
    benchsupport::setGoals(state, "formula/plain<=4");
    benchsupport::reportRatio(state, "formula/plain", formulaSeconds, plainSeconds, "run the four formula cases first");
}

BENCHMARK_CAPTURE(BM_FormulaEvaluate, a1, 0)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK_CAPTURE(BM_PlainCpp, b1, 0)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK_CAPTURE(BM_PlainCpp, b2, 1)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK_CAPTURE(BM_FormulaEvaluate, a2, 1)->Unit(benchmark::kMicrosecond)->MinTime(benchsupport::minTime(0.5))->UseRealTime();
BENCHMARK(BM_FormulaOverPlain)->Iterations(benchsupport::iterations(1));

} // namespace
