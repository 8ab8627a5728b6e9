/*
 * Times two costs of the resource system: opening a file by a name it has seen before, and
 * mounting a large package. The packages and loose files live in a folder under the system's
 * temporary directory; they are made when absent and reused by later runs. The resource system is
 * global state, so each benchmark shuts it down before mounting and again at the end, leaving no
 * mounts behind for the next one.
 */
#include "engine/core/files/PackageBuilder.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/FormatString.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

std::filesystem::path benchFolder()
{
    // Runs once per process; later calls only return the path.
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
    // The count is part of the file name, so the packages of 9,000 and 100,000 entries lie side by
    // side and each can be reused on its own.
    const std::string path = (benchFolder() / formatString("entries%d.bpk", count)).string();
    if (std::filesystem::exists(path))
        return path;
    Brak::CPackageIndex index;
    Brak::beginPackage(index, path);
    for (int i = 0; i < count; ++i) {
        // Entry 501 becomes folder001\file000501.txt and holds the text 501; the content has to go
        // into the stream between start and finish.
        Brak::startPackageEntry(index, Brak::getPackageEntryId(index, formatString("folder%03d\\file%06d.txt", i % 500, i)));
        index.stream << i;
        Brak::finishPackageEntry(index);
    }
    Brak::endPackage(index);
    return path;
}

// Writes count loose files "Media/looseNN/fileNNNNNN.txt" once.
void makeLooseFiles(int count)
{
    const auto media = benchFolder() / "Media";
    for (int i = 0; i < count; ++i) {
        const auto file = media / formatString("loose%02d", i % 50) / formatString("file%06d.txt", i);
        if (std::filesystem::exists(file))
            continue;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << i;
    }
}

// Opening names that were opened before, 10,000 of them (9,000 packaged,
// 1,000 loose) in the spellings data files use: as written, upper case
// with '\', relative to a base folder, from the root with a leading '\',
// mixed case. Visited in a shuffled order, as a game touches its files.
void BM_OpenCachedName(benchmark::State& state)
{
    constexpr int loose = 1000;
    constexpr int packaged = 9000;
    Brak::shutdownResourceSystem();
    makeLooseFiles(loose);
    Brak::mountResourceComponent((benchFolder() / "Media").c_str());
    Brak::mountResourceComponent(makePackage(packaged).c_str());

    struct Spelling {
        std::string name;
        std::string base; // empty: none
    };
    std::vector<Spelling> spellings;
    spellings.reserve(loose + packaged);
    Brak::CRefPtr<JMappedMemory> block;
    for (int i = 0; i < loose + packaged; ++i) {
        const bool isLoose = i < loose;
        const int n = isLoose ? i : i - loose;
        const std::string folder = isLoose ? formatString("loose%02d", n % 50) : formatString("folder%03d", n % 500);
        const std::string file = formatString("file%06d.txt", n);
        Brak::openResourceFile(block, folder + "/" + file, nullptr); // cached from here on
        std::string upper = folder + "\\" + file;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::string mixed = folder + "/" + file;
        mixed[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[0])));
        // The third character from the end is the first t of .txt, which gives .Txt.
        mixed[mixed.size() - 3] = 'T';
        // The folder counts 50 and 500 and the offset of 1,000 are all multiples of five, so all
        // files of one folder get the same spelling. Loose file 57, for example, takes case 2: the
        // name File000057.txt with the base Loose07.
        switch (i % 5) {
        case 0: spellings.push_back({folder + "/" + file, {}}); break;
        case 1: spellings.push_back({upper, {}}); break;
        case 2: spellings.push_back({"File" + file.substr(4), mixed.substr(0, folder.size())}); break;
        case 3: spellings.push_back({"\\" + folder + "\\" + file, "ignored"}); break;
        default: spellings.push_back({mixed, {}}); break;
        }
    }
    // The fixed seed gives the same order on each run, so that timings can be compared.
    std::mt19937 random(18);
    std::shuffle(spellings.begin(), spellings.end(), random);

    std::size_t at = 0;
    for (auto _ : state) {
        const Spelling& s = spellings[at];
        Brak::openResourceFile(block, s.name, s.base.empty() ? nullptr : s.base.c_str());
        benchmark::DoNotOptimize(block.get());
        if (++at == spellings.size())
            at = 0;
    }
    state.counters["names"] = static_cast<double>(spellings.size());
    Brak::shutdownResourceSystem();
}
BENCHMARK(BM_OpenCachedName);

// Mounting a package of 100,000 entries.
void BM_MountPackage100k(benchmark::State& state)
{
    const std::string path = makePackage(100000);
    for (auto _ : state) {
        // This is inside the timed part: an iteration pays for taking down the previous mount as
        // well as for the new one, which then starts from an empty system.
        Brak::shutdownResourceSystem();
        benchmark::DoNotOptimize(Brak::mountResourceComponent(path.c_str()));
    }
    Brak::shutdownResourceSystem();
}
BENCHMARK(BM_MountPackage100k)->Unit(benchmark::kMillisecond);

} // namespace
