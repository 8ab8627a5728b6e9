// Terrain maps with bounds and file sizes from the input: validation (the
// map step of makeCurrent), then the samplers, the point query and the
// conversions. No device.
//
// Input: flags (bit 0 tiled), bounds x0, z0, x1, z1 (i32), single-file
// sizes of the eco and elevation maps (u32, at most 1 MiB / 2 MiB), the
// present and the short tiles of the first 2 x 2 (a bit each), up to 7
// surfaces (ID byte, type i8), then query points (two i32, 1/16 units).
// Map bytes repeat the input.
#include "FuzzScratch.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/world/terra/Terra.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Reader {
    const std::uint8_t* p;
    const std::uint8_t* end;
    std::uint32_t u32()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4 && p < end; ++i)
            v |= std::uint32_t(*p++) << (8 * i);
        return v;
    }
    std::uint8_t u8() { return p < end ? *p++ : 0; }
};

void writeMap(const std::filesystem::path& path, std::size_t size, const std::uint8_t* data, std::size_t dataSize)
{
    std::filesystem::create_directories(path.parent_path());
    std::vector<char> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = dataSize ? char(data[i % dataSize]) : char(i);
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::filesystem::path folder = [] {
        const std::filesystem::path f = fuzzscratch::folder("terrain_maps");
        Brak::mountResourceComponent(f.string().c_str());
        return f;
    }();
    Reader in{data, data + size};
    const bool tiled = in.u8() & 1;
    const int x0 = int(in.u32()), z0 = int(in.u32()), x1 = int(in.u32()), z1 = int(in.u32());
    const std::uint32_t ecoSize = in.u32() % (1u << 20);
    const std::uint32_t elevationSize = in.u32() % (2u << 20);
    const std::uint8_t present = in.u8();
    const std::uint8_t shortTiles = in.u8();

    std::filesystem::remove_all(folder / "Terra");
    Brak::clearOpenResourceFiles();
    if (tiled) {
        for (int k = 0; k < 4; ++k) {
            if (!(present & (1 << k)))
                continue;
            const int cut = (shortTiles & (1 << k)) ? 1 + (k * 977) % 1000 : 0;
            char name[64];
            std::snprintf(name, sizeof(name), "Terra/elevmap/%02d_%02d.raw", k & 1, k >> 1);
            writeMap(folder / name, 0x80000 - std::size_t(cut), data, size);
            std::snprintf(name, sizeof(name), "Terra/ecomap/e_%02d_%02d.raw", k & 1, k >> 1);
            writeMap(folder / name, 0x40000 - std::size_t(k == 3 ? cut : 0), data, size);
        }
    } else {
        writeMap(folder / "Terra/elevmap/m.raw", elevationSize, data, size);
        writeMap(folder / "Terra/ecomap/e_m.raw", ecoSize, data, size);
    }

    Brak::CRefPtr<Brak::JTerra> terrain(new Brak::JTerra());
    terrain->setTiled(tiled);
    terrain->setBounds(x0, z0, x1, z1);
    terrain->setElevationMapFile(tiled ? "Terra/elevmap/%02d_%02d.raw" : "Terra/elevmap/m.raw");
    terrain->setEcoMapFile(tiled ? "Terra/ecomap/e_%02d_%02d.raw" : "Terra/ecomap/e_m.raw");
    const int surfaces = in.u8() % 8;
    for (int i = 0; i < surfaces; ++i) {
        Brak::JTerra::CSurface s;
        s.ID = in.u8();
        s.type = std::int8_t(in.u8());
        s.objectCount = s.type & 1;
        terrain->getSurfaces().push_back(s);
    }
    try {
        terrain->makeCurrent();
    } catch (const std::runtime_error&) {
        Brak::JTerra::resetWorkspace();
        return 0;
    }
    const int bounds[4] = {x0, z0, x1, z1};
    float sink = 0;
    for (int n = 0; n < 64 && in.end - in.p >= 8; ++n) {
        const float x = float(std::int32_t(in.u32())) / 16.0f;
        const float z = float(std::int32_t(in.u32())) / 16.0f;
        sink += terrain->getHeight(x, z);
        sink += terrain->isWaterAt(x, z) ? 1.0f : 0.0f;
        sink += float(terrain->testPoint(Brak::CVector3<float>(x, sink, z)));
        const int c = int(std::clamp(x, -2.0e9f, 2.0e9f)), r = int(std::clamp(z, -2.0e9f, 2.0e9f));
        sink += Brak::JTerra::sampleHeight(c, r) + float(Brak::JTerra::sampleSurface(c, r));
        Brak::CTerraGridVertex vertex;
        terrain->makeGridVertex(vertex, c % 100000, 16.0f, r % 100000);
        float fc = 0, fr = 0, tc = 0, tr = 0;
        Brak::JTerra::worldToTile(fc, fr, bounds, x, z, &tc, &tr);
        Brak::JTerra::tileToWorld(fc, fr, bounds, tc, tr, fc, fr);
    }
    (void)sink;
    terrain = nullptr;
    Brak::JTerra::resetWorkspace();
    return 0;
}
