// Reading a generated scene file of 10,000 nodes: 100 groups of 99 nodes,
// each with a PRST transform whose rotation follows a quaternion path driven
// by one shared alpha, constant flags and visibility. Reports bytes and
// nodes per second.
#include "engine/core/files/PlainMappedFile.h"
#include "engine/core/scenefile/SceneReader.h"
#include "platform/win32/FileApi.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class CWriter {
public:
    void i32(std::int32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); }
    void f32(float v) { bytes.append(reinterpret_cast<const char*>(&v), 4); }
    void tag(const char* t) { bytes.append(t, 4); }
    void name(const std::string& n)
    {
        bytes += n;
        bytes.push_back('\0');
        while (bytes.size() % 4)
            bytes.push_back('\0');
    }
    std::int32_t next = 1; // the table size the reader will have
    std::string bytes;
};

void writeTail(CWriter& w, std::int32_t& alpha, int index)
{
    w.i32(w.next++);
    w.tag("PRST");
    w.i32(-2);
    for (float v : {float(index), 0.0f, 1.0f})
        w.f32(v);
    w.i32(w.next++); // rotation: a quaternion path
    w.tag("PATH");
    if (alpha < 0) {
        alpha = w.next;
        w.i32(w.next++);
        w.tag("ALPH");
        w.i32(1000);
    } else {
        w.i32(alpha);
    }
    w.i32(w.next++);
    w.i32(4);
    for (int k = 0; k < 4; ++k)
        for (float v : {float(k), 0.0f, 0.0f, 0.0f, 1.0f})
            w.f32(v);
    for (int s = 0; s < 2; ++s) { // scale, shear
        w.i32(-2);
        for (float v : {1.0f, 1.0f, 1.0f})
            w.f32(s ? 0.0f : v);
    }
    for (int f = 0; f < 4; ++f) {
        w.i32(-2);
        w.i32(f);
    }
    w.i32(-1); // visibility
}

std::string generateScene(int groups, int perGroup)
{
    CWriter w;
    w.i32(8);
    w.i32(15);
    w.i32(-1);
    for (int f = 0; f < 4; ++f)
        w.i32(-1);
    std::int32_t alpha = -1;
    w.i32(groups);
    int index = 0;
    for (int g = 0; g < groups; ++g) {
        w.i32(w.next++);
        w.name("group" + std::to_string(g));
        w.tag("GROU");
        w.i32(perGroup);
        for (int n = 0; n < perGroup; ++n) {
            w.i32(w.next++);
            w.name("node" + std::to_string(index));
            w.tag("NODE");
            writeTail(w, alpha, index++);
        }
        writeTail(w, alpha, index++);
    }
    for (std::int32_t v : {0, 0, alpha, 0, 0})
        w.i32(v);
    std::string file = w.bytes;
    const std::uint32_t bodyOffset = 4;
    std::memcpy(file.data(), &bodyOffset, 4);
    return file;
}

void BM_ReadScene10000Nodes(benchmark::State& state)
{
    const std::string bytes = generateScene(100, 99);
    const auto path = std::filesystem::temp_directory_path() / "brak-bench-scene.scn";
    std::ofstream(path, std::ios::binary) << bytes;
    Brak::CRefPtr<JPlainMappedFile> plain;
    JPlainMappedFile::open(plain, path.c_str(), FILE_FLAG_SEQUENTIAL_SCAN, FILE_SHARE_READ);
    Brak::CRefPtr<JMappedMemory> file(plain.get());
    for (auto _ : state) {
        Brak::CSceneReader reader(file);
        benchmark::DoNotOptimize(reader.scene.get());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 10000);
    state.counters["file_bytes"] = double(bytes.size());
    std::filesystem::remove(path);
}
BENCHMARK(BM_ReadScene10000Nodes)->Unit(benchmark::kMillisecond);

} // namespace
