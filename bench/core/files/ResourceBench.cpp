#include "engine/core/files/PackageBuilder.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/FormatString.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

namespace {

std::filesystem::path benchFolder()
{
    static const auto folder = [] {
        const auto path = std::filesystem::temp_directory_path() / "brak-bench-resources";
        std::filesystem::create_directories(path / "Media" / "scenario");
        std::ofstream(path / "Media" / "scenario" / "aircrafts.txt") << "aircrafts";
        return path;
    }();
    return folder;
}

// A package of count entries named "folder%03d\file%06d.txt".
std::string makePackage(int count)
{
    const std::string path = (benchFolder() / formatString("entries%d.bpk", count)).string();
    if (std::filesystem::exists(path))
        return path;
    Brak::CPackageIndex index;
    Brak::beginPackage(index, path);
    for (int i = 0; i < count; ++i) {
        Brak::startPackageEntry(index, Brak::getPackageEntryId(index, formatString("folder%03d\\file%06d.txt", i % 500, i)));
        index.stream << i;
        Brak::finishPackageEntry(index);
    }
    Brak::endPackage(index);
    return path;
}

// Opening a name that was opened before, spelled another way.
void BM_OpenCachedName(benchmark::State& state)
{
    Brak::shutdownResourceSystem();
    Brak::mountResourceComponent((benchFolder() / "Media").c_str());
    Brak::mountResourceComponent(makePackage(1000).c_str());
    Brak::CRefPtr<JMappedMemory> block;
    Brak::openResourceFile(block, "scenario/aircrafts.txt", nullptr);
    Brak::openResourceFile(block, "folder007/file000007.txt", nullptr);
    const std::string loose = "Scenario\\Aircrafts.TXT";
    const std::string packaged = "FILE000007.TXT";
    bool flip = false;
    for (auto _ : state) {
        if ((flip = !flip))
            Brak::openResourceFile(block, loose, nullptr);
        else
            Brak::openResourceFile(block, packaged, "Folder007");
        benchmark::DoNotOptimize(block.get());
    }
    Brak::shutdownResourceSystem();
}
BENCHMARK(BM_OpenCachedName);

// Mounting a package of 100,000 entries.
void BM_MountPackage100k(benchmark::State& state)
{
    const std::string path = makePackage(100000);
    for (auto _ : state) {
        Brak::shutdownResourceSystem();
        benchmark::DoNotOptimize(Brak::mountResourceComponent(path.c_str()));
    }
    Brak::shutdownResourceSystem();
}
BENCHMARK(BM_MountPackage100k)->Unit(benchmark::kMillisecond);

} // namespace
