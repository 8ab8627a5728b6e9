// Timing shared by the benchmarks that run the two sides of a ratio
// interleaved, so that drift in the machine's speed cancels out.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace benchsupport {

// Wall seconds that f takes.
template <class F>
double seconds(F&& f)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The median of the rounds' ratios (reordering them), 0 when there are none.
inline double medianRatio(std::vector<double>& ratios)
{
    if (ratios.empty())
        return 0.0;
    std::nth_element(ratios.begin(), ratios.begin() + std::ptrdiff_t(ratios.size() / 2), ratios.end());
    return ratios[ratios.size() / 2];
}

// The mean wall seconds of one run of each side, and the median ratio a / b.
struct CRoundTimes {
    double a = 0.0;
    double b = 0.0;
    double ratio = 0.0;
};

// Rounds of a, b, b, a inside the state's loop, each round one ratio.
template <class A, class B>
CRoundTimes runRounds(benchmark::State& state, A&& a, B&& b)
{
    double aSeconds = 0.0, bSeconds = 0.0;
    std::vector<double> ratios;
    for (auto _ : state) {
        double x = seconds(a);
        const double y = seconds(b) + seconds(b);
        x += seconds(a);
        aSeconds += x;
        bSeconds += y;
        ratios.push_back(x / y);
    }
    const double runs = 2.0 * double(state.iterations());
    return {aSeconds / runs, bSeconds / runs, medianRatio(ratios)};
}

// Mean wall seconds per iteration of the state's loop, begun at start.
inline double secondsPerIteration(const benchmark::State& state, std::chrono::steady_clock::time_point start)
{
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return state.iterations() ? total / double(state.iterations()) : 0.0;
}

// The last case of four runs in the order a, b, b, a: the mean wall time of
// a's two runs over b's, as the counter. Skipped with notRun, and false,
// until all four have a time.
inline bool reportRatio(benchmark::State& state, const char* counter, const double (&a)[2], const double (&b)[2],
    const char* notRun)
{
    for (auto _ : state) {
    }
    if (a[0] == 0 || a[1] == 0 || b[0] == 0 || b[1] == 0) {
        state.SkipWithError(notRun);
        return false;
    }
    state.counters[counter] = (a[0] + a[1]) / (b[0] + b[1]);
    return true;
}

} // namespace benchsupport
