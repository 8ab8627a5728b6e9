// The main of brak_bench: Google Benchmark's own, except that the exit status
// is 1 when a benchmark reported an error instead of its figures.
#include "bench/support/Brief.h"

#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Passes everything to the display reporter the flags chose and keeps the
// names of the runs that reported an error.
class CErrorWatch : public benchmark::BenchmarkReporter {
public:
    explicit CErrorWatch(benchmark::BenchmarkReporter* shown) : shown(shown) {}

    bool ReportContext(const Context& context) override { return shown->ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.error_occurred)
                failed.push_back(run.benchmark_name() + ": " + run.error_message);
        shown->ReportRuns(runs);
    }
    void Finalize() override { shown->Finalize(); }

    std::vector<std::string> failed;

private:
    std::unique_ptr<benchmark::BenchmarkReporter> shown;
};

} // namespace

int main(int argc, char** argv)
{
    // The brief run gives every benchmark that sets no count of its own a
    // minimum time that one iteration passes (a flag given still wins).
    std::vector<char*> args(argv, argv + argc);
    std::string briefTime = "--benchmark_min_time=0.000000001";
    if (benchsupport::briefRun())
        args.insert(args.begin() + 1, briefTime.data());
    int count = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    CErrorWatch watch(benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&watch);
    benchmark::Shutdown();
    for (const std::string& line : watch.failed)
        std::cerr << "brak_bench: error in " << line << "\n";
    return watch.failed.empty() ? 0 : 1;
}
