/*
 * Times opening a 4 KiB window on a 16 MiB file and reading one byte through it; the file is
 * written once per process, before the timed loop starts.
 */
#include "engine/core/files/PlainMappedFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string makeFile()
{
    const auto path = std::filesystem::temp_directory_path() / "brak-bench-mapped.bin";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string block(1 << 20, 'x');
    for (int i = 0; i < 16; ++i)
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    return path.string();
}

// Opening a package entry: a window and its first data access.
void BM_WindowOpenAndMap(benchmark::State& state)
{
    static const std::string name = makeFile();
    Brak::CRefPtr<JPlainMappedFile> file;
    JPlainMappedFile::open(file, name.c_str(), 0, 0);
    std::uint32_t offset = 0;
    for (auto _ : state) {
        Brak::CRefPtr<JMappedMemory> window;
        file->createChild(window, offset, 4096);
        benchmark::DoNotOptimize(window->getData()[100]);
        // 40961 shares no factor with 15 MiB, so the offsets run through every value below that
        // limit, mostly unaligned (0, 40961, 81922), and a 4096-byte window stays inside the 16
        // MiB file.
        offset = (offset + 40961) % (15u << 20);
    }
}
BENCHMARK(BM_WindowOpenAndMap);

} // namespace
