#include "tools/demodata/DemoSky.h"

#include "tools/demodata/DemoScenes.h"

#include "engine/core/math/Noise.h"
#include "engine/core/math/Random.h"
#include "engine/core/text/FormatString.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <stdexcept>

namespace demodata {

namespace {

// Four weathers: a clear sky with high flat clouds, broken puffy clouds,
// a dense overcast and rain below it. Colours on a 0..255 scale. The rain's
// 6000 drops fill a cube of 49 units round the eye; each streak is about
// one unit long and a quarter wide, grey-blue at about a quarter opacity
// (the batch divides the alpha by the streak's length over its width).
const char* const kWeathers = R"(// The demo weathers.
clear
{
    hazeGradientPower 4
    fogDensity 0.00005
    sunGradientPower 8
    sunHazeGradientPower 2
    cloudsColor { flatI 255 255 255 particleI 250 250 250 }
    Day
    {
        atmosphere { hazeI 200 220 255 skyI 60 110 210 sunI 255 250 230 }
        cloudsI 255 255 255
        light { ambientI 90 90 100 sunI 255 250 235 }
        sun { diskI 255 255 240 size 3 }
    }
    Sunset
    {
        atmosphere { hazeI 255 170 110 skyI 90 90 160 sunI 255 150 70 }
        cloudsI 255 180 140
        light { ambientI 70 60 60 sunI 255 170 110 }
        sun { diskI 255 200 120 size 4 }
    }
    Night
    {
        atmosphere { hazeI 20 25 45 skyI 5 8 25 sunI 30 30 50 }
        cloudsI 40 40 60
        light { ambientI 20 20 35 sunI 40 40 70 }
        sun { diskI 200 200 220 size 2 }
    }
    flatTexture "clouds_below.tga"
    flatScale 0.00005
    flatTextureAbove "clouds_above.tga"
}
broken1
{
    basedOn clear
    fogDensity 0.0001
    metaballTexture "metaballs.tga"
    textureVariants 4 2
    metaballRadius 300 500
    metaballDensity 0.1
}
overcast
{
    basedOn broken1
    fogDensity 0.0002
    cloudsColor { flatI 200 200 205 particleI 190 190 195 }
    Day
    {
        atmosphere { hazeI 170 175 185 skyI 120 125 140 sunI 200 200 200 }
        cloudsI 180 180 185
        light { ambientI 110 110 115 sunI 160 160 160 }
    }
    metaballDensity 1
}
rain
{
    basedOn overcast
    fogDensity 0.0004
    rain { blurTimeMS 60 density 0.05 dropSize 0.25 colorI 110 120 140 255 speed { 0 -12 -1 } texture "raindrop.tga" }
}
)";

std::uint32_t byte(float v) { return std::uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

std::uint32_t argb(float a, float r, float g, float b) { return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b); }

float smooth(float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// 500 stars: right ascension 0..360, declination -90..90 (even over the
// sphere) and a magnitude 0..6 weighted towards faint ones.
std::string starCatalogue()
{
    Brak::srand(1969);
    std::string s = "// Demo star catalogue: two angles in degrees and a magnitude per star.\n";
    for (int i = 0; i < 500; ++i) {
        const float ra = Brak::randomRange(0.0f, 360.0f);
        const float dec = std::asin(Brak::randomRange(-1.0f, 1.0f)) * 57.29578f;
        const float m = 6.0f * std::sqrt(Brak::randomFloat(1.0f));
        s += formatString("%.3f %.3f %.2f\n", ra, dec, m);
    }
    return s;
}

// A grey disc with darker seas, transparent outside.
std::string moon()
{
    Brak::srand(7);
    Brak::resetNoise();
    return tgaImage(128, 128, [](int x, int y) {
        const float dx = (float(x) + 0.5f - 64.0f) / 60.0f, dy = (float(y) + 0.5f - 64.0f) / 60.0f;
        const float r = std::sqrt(dx * dx + dy * dy);
        const float p[2] = {float(x) / 24.0f, float(y) / 24.0f};
        const float shade = 0.8f + 0.35f * Brak::noise2(p);
        const float limb = 0.85f + 0.15f * std::sqrt(std::max(0.0f, 1.0f - r * r));
        return argb(smooth((1.0f - r) * 40.0f), shade * limb, shade * limb, shade * limb * 0.97f);
    });
}

// A soft round glow.
std::string sunFlare()
{
    return tgaImage(64, 64, [](int x, int y) {
        const float dx = (float(x) + 0.5f - 32.0f) / 32.0f, dy = (float(y) + 0.5f - 32.0f) / 32.0f;
        const float a = std::pow(std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy)), 2.0f);
        return argb(a, 1.0f, 0.95f, 0.85f);
    });
}

// Tiling cloud cover from periodic noise: white, the cover in the alpha.
std::string flatClouds(std::uint32_t seed, float cover)
{
    Brak::srand(seed);
    Brak::resetNoise();
    return tgaImage(128, 128, [cover](int x, int y) {
        // 128 texels over one noise period of 32 cells at frequency 8.
        const float p[2] = {float(x) / 4.0f, float(y) / 4.0f};
        const float t = Brak::turbulence2Periodic(p, 8.0f);
        return argb(smooth((t + cover) * 2.0f), 1.0f, 1.0f, 1.0f);
    });
}

// A 4 x 2 atlas of 64 x 64 puffs, each a few soft metaballs.
std::string metaballs()
{
    Brak::srand(4242);
    struct Ball {
        float x, y, r;
    };
    std::vector<std::vector<Ball>> cells(8);
    for (std::vector<Ball>& balls : cells)
        for (int i = 0; i < 5; ++i)
            balls.push_back({Brak::randomRange(22, 42), Brak::randomRange(22, 42), Brak::randomRange(8, 14)});
    return tgaImage(256, 128, [&cells](int x, int y) {
        const std::vector<Ball>& balls = cells[std::size_t(y / 64 * 4 + x / 64)];
        const float px = float(x % 64) + 0.5f, py = float(y % 64) + 0.5f;
        float field = 0;
        for (const Ball& b : balls) {
            const float d2 = ((px - b.x) * (px - b.x) + (py - b.y) * (py - b.y)) / (b.r * b.r);
            field += std::max(0.0f, 1.0f - d2) * std::max(0.0f, 1.0f - d2);
        }
        const float a = smooth(field * 1.5f);
        const float shade = 0.8f + 0.2f * std::min(1.0f, field);
        return argb(a, shade, shade, shade);
    });
}

// A thin vertical streak, brightest in the middle column.
std::string rainStreak()
{
    return tgaImage(8, 64, [](int x, int y) {
        const float across = 1.0f - std::abs((float(x) + 0.5f - 4.0f) / 4.0f);
        const float along = std::sin(3.1415927f * (float(y) + 0.5f) / 64.0f);
        return argb(across * across * along, 0.85f, 0.88f, 0.95f);
    });
}

struct CSkyFile {
    std::string name;
    std::function<std::string()> make;
};

const std::vector<CSkyFile>& skyFiles()
{
    static const std::vector<CSkyFile> files{
        {"Sky/weather.txt", [] { return std::string(kWeathers); }},
        {"Sky/Zvezdy.dat", starCatalogue},
        {"Sky/MOON.TGA", moon},
        {"Sky/sunflare1.tga", sunFlare},
        {"Sky/clouds_below.tga", [] { return flatClouds(11, 0.1f); }},
        {"Sky/clouds_above.tga", [] { return flatClouds(12, -0.1f); }},
        {"Sky/metaballs.tga", metaballs},
        {"Sky/raindrop.tga", rainStreak},
    };
    return files;
}

} // namespace

const std::vector<std::string>& demoSkyFiles()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const CSkyFile& f : skyFiles())
            out.push_back(f.name);
        return out;
    }();
    return names;
}

void writeDemoSky(const std::filesystem::path& media)
{
    for (const CSkyFile& f : skyFiles())
        writeFileAtomically(media / f.name, f.make());
    Brak::resetNoise();
}

} // namespace demodata
