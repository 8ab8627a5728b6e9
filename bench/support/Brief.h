// The brief run: with BRAK_BENCH_BRIEF set in the environment, every
// benchmark runs one iteration, once, so that a check can see each one
// reach its figure without waiting for the timings.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace benchsupport {

inline bool briefRun()
{
    static const bool brief = std::getenv("BRAK_BENCH_BRIEF") != nullptr;
    return brief;
}

// What a benchmark registers as its minimum time, iterations and repetitions.
inline double minTime(double seconds) { return briefRun() ? 1e-9 : seconds; }
inline benchmark::IterationCount iterations(benchmark::IterationCount count) { return briefRun() ? 1 : count; }
inline int repetitions(int count) { return briefRun() ? 1 : count; }

} // namespace benchsupport
