// The goals of a benchmark's counters, carried in its label so that
// bench/goals.py reads them from the output: "goal: ratio<=2, allocs<=0".
// A goal is a counter name, <= or <, and a number; "time_ms" stands for the
// benchmark's own wall time per iteration in milliseconds.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

namespace benchsupport {

// Sets the label; prefix (e.g. the thread count) goes before the goals.
inline void setGoals(benchmark::State& state, const std::string& goals, const std::string& prefix = {})
{
    state.SetLabel((prefix.empty() ? std::string() : prefix + "; ") + "goal: " + goals);
}

} // namespace benchsupport
