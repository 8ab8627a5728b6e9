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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CErrorWatch watch(benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&watch);
    benchmark::Shutdown();
    for (const std::string& line : watch.failed)
        std::cerr << "brak_bench: error in " << line << "\n";
    return watch.failed.empty() ? 0 : 1;
}
