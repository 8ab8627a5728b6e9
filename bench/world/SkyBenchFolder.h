// The game folder of the sky benchmarks, made once per run: the weathers
// they select (the horizon reads "sky/weather.txt" once per program) and
// white 4 x 4 pictures below "sky", mounted ahead of the demo data.
#pragma once

#include "engine/core/files/ResourceSystem.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace benchsupport {

// The rain benchmark's "rain" and the cloud benchmark's "broken1" (the
// demo's broken clouds without the flat layer: the pass alone).
inline constexpr const char* kSkyBenchWeathers = R"(rain
{
    rain { density 0.001 dropSize 0.1 colorI 200 200 210 90 speed 0 -10 -1 texture "streak.tga" }
}
broken1
{
    Day { cloudsI 255 255 255 }
    metaballTexture "metaballs.tga"
    textureVariants 4 2
    metaballRadius 300 500
    metaballDensity 0.1
})";

inline std::filesystem::path makeSkyBenchFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "brak-sky-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return {};
    const std::filesystem::path folder = pattern;
    std::filesystem::create_directories(folder / "sky");
    std::ofstream(folder / "sky" / "weather.txt", std::ios::binary) << kSkyBenchWeathers;
    std::string picture(18, '\0');
    picture[2] = 2;
    picture[12] = 4;
    picture[14] = 4;
    picture[16] = 32;
    picture[17] = 0x28;
    picture.append(64, '\xFF');
    for (const char* name : {"streak.tga", "metaballs.tga"})
        std::ofstream(folder / "sky" / name, std::ios::binary) << picture;
    if (!Brak::mountResourceComponent(folder.string().c_str()) || !Brak::mountResourceComponent(BRAK_DEMO_DATA_DIR))
        return {};
    return folder;
}

// The folder, or an empty path when it can't be made or mounted.
inline const std::filesystem::path& mountSkyBenchFolder()
{
    static const std::filesystem::path folder = makeSkyBenchFolder();
    return folder;
}

} // namespace benchsupport
