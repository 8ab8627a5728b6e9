// terragen <Media folder>: generates the demo terrain below the folder.
//
// - "terra/elevmap/map1.raw" and "terra/ecomap/e_map1.raw": 1024 x 1024
//   samples, rows from the northern edge down, for the bounds
//   (-512, -512, 512, 512); the same map as 2 x 2 tiles of 512 x 512
//   ("terra/elevmap/%02d_%02d.raw", "terra/ecomap/e_%02d_%02d.raw", tile
//   column then tile row) for the tiled path.
// - Heights from an fBm field, stored as 7680 ln(1 + h); eco codes (the
//   surface IDs of "terra/surfaces.txt"): 0 water, 1 sand, 2 village,
//   3 grass, 4 forest, 5 rock.
// - Tileable 256 x 256 textures in "textures/terra/" (the ground's at half
//   the colour they show, for the ground pass's modulate 2x), grey detail
//   textures (modulate 2x keeps the colour) and the fade strip
//   "textures/alphacolor01.tga".
// - "terra/waterNMap.dds", the water's volume of wave normals, and the smoke
//   puff "fx/smokPuffShaded.tga".
// - Two level grass sites of 48 x 24 samples for the bases (the map centre
//   and world (64000, -64000)) at the bases' height, just above the water,
//   in valleys that rise smoothly into the hills around; the road texture
//   "textures/terra/road.tga" and the crater scorch "fx/crater.tga".
// - A lake north of the first site (world x -2048..2048, z 5120..7168) for
//   the demo mission's gunboat.
//
// The generator is seeded with 7, so every run writes the same files.
#include "engine/core/math/Noise.h"
#include "engine/core/math/Random.h"
#include "tools/common/ToolMain.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int mapSize = 1024;
constexpr int tileSize = 512;

// Tuned for seed 7: about 15 % water and 5 % rock above 2400.
constexpr float heightScale = 4200.0f;
constexpr float heightBias = 0.165f;

enum Eco : std::uint8_t { Water = 0, Sand = 1, Village = 2, Grass = 3, Forest = 4, Rock = 5 };

bool writeFile(const fs::path& path, const void* data, std::size_t size)
{
    tool::throwIfInterrupted();
    tool::makeParentFolder(path.string());
    tool::COutputFile output(path.string());
    std::FILE* f = std::fopen(path.string().c_str(), "wb");
    if (!f) {
        const char* reason = std::strerror(errno);
        std::cerr << "terragen: can not write \"" << path.string() << "\": " << reason << '\n';
        return false;
    }
    const bool ok = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !ok) {
        std::cerr << "terragen: can not write \"" << path.string() << "\"\n";
        return false;
    }
    output.keep();
    return true;
}

// Uncompressed TGA, top-left origin; pixels as BGR or BGRA bytes.
bool writeTga(const fs::path& path, int width, int height, int bytesPerPixel, const std::vector<std::uint8_t>& pixels)
{
    std::vector<std::uint8_t> file = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      std::uint8_t(width & 0xFF), std::uint8_t(width >> 8),
                                      std::uint8_t(height & 0xFF), std::uint8_t(height >> 8),
                                      std::uint8_t(bytesPerPixel * 8),
                                      std::uint8_t(0x20 | (bytesPerPixel == 4 ? 8 : 0))};
    file.insert(file.end(), pixels.begin(), pixels.end());
    return writeFile(path, file.data(), file.size());
}

struct Maps {
    std::vector<float> heights = std::vector<float>(std::size_t(mapSize) * mapSize);
    std::vector<std::uint16_t> elevation = std::vector<std::uint16_t>(std::size_t(mapSize) * mapSize);
    std::vector<std::uint8_t> eco = std::vector<std::uint8_t>(std::size_t(mapSize) * mapSize);
    float& h(int c, int r) { return heights[std::size_t(r) * mapSize + std::size_t(c)]; }
    std::uint8_t& e(int c, int r) { return eco[std::size_t(r) * mapSize + std::size_t(c)]; }
};

// ---- airfield sites ----

// The bases of "terra/Objects/obj_map1.txt" stand at height 0: their sites
// are level ground one unit above the water (height 0), 48 x 24 samples
// round the base positions, the map centre (world 0, 0) and world
// (64000, -64000). Higher ground around falls to the site's height over
// siteBlend samples (a valley, not a pit); lower ground stays as it is.
constexpr float siteHeight = 1.0f;
constexpr int siteHalfWidth = 24, siteHalfHeight = 12;
constexpr float siteBlend = 64.0f;
constexpr int siteCentres[2][2] = {{mapSize / 2, mapSize / 2}, {mapSize / 2 + 250, mapSize / 2 + 250}};

// Samples from the site's rectangle (0 inside it).
float siteDistance(const int centre[2], int c, int r)
{
    const int dc = std::max({centre[0] - siteHalfWidth - c, c - (centre[0] + siteHalfWidth - 1), 0});
    const int dr = std::max({centre[1] - siteHalfHeight - r, r - (centre[1] + siteHalfHeight - 1), 0});
    return std::sqrt(float(dc * dc + dr * dr));
}

bool inSite(int c, int r)
{
    for (const auto& centre : siteCentres)
        if (siteDistance(centre, c, r) == 0.0f)
            return true;
    return false;
}

// A lake for the demo's gunboat, north of the first site: world x -2048 to
// 2048, z 5120 to 7168 (samples 256 units apart, rows growing southwards),
// dug to height 0, so it is water.
bool inLake(int c, int r) { return c >= 504 && c <= 520 && r >= 484 && r <= 492; }
constexpr float lakeBlend = 40.0f;

// The height with the lake dug in: 0 inside, the ground around eased down
// to it (as round the sites), the sites left level.
float shapeLake(float h, int c, int r)
{
    if (inLake(c, r))
        return 0.0f;
    const int dc = std::max({504 - c, c - 520, 0});
    const int dr = std::max({484 - r, r - 492, 0});
    const float d = std::sqrt(float(dc * dc + dr * dr));
    if (d >= lakeBlend || inSite(c, r))
        return h;
    const float t = d / lakeBlend;
    return h * t * t * (3.0f - 2.0f * t);
}

// The height with the sites cut in: level inside, higher ground eased down
// towards them with a smoothstep of the distance.
float shapeSites(float h, int c, int r)
{
    for (const auto& centre : siteCentres) {
        const float d = siteDistance(centre, c, r);
        if (d == 0.0f)
            return siteHeight;
        if (d < siteBlend && h > siteHeight) {
            const float t = d / siteBlend;
            h = siteHeight + (h - siteHeight) * t * t * (3.0f - 2.0f * t);
        }
    }
    return h;
}

// c, r: local column and row of the stored layout.
void makeMaps(Maps& maps)
{
    // The heights before the sites are cut in: sand lines the shores, not
    // the valleys round the sites.
    std::vector<float> natural(maps.heights.size());
    for (int r = 0; r < mapSize; ++r) {
        for (int c = 0; c < mapSize; ++c) {
            const float p[3] = {float(c) / 160.0f, float(r) / 160.0f, 0.37f};
            const float h = std::clamp(heightScale * (Brak::fBm(p, 1.0f, 2.0f, 6.0f) + heightBias), 0.0f, 3500.0f);
            natural[std::size_t(r) * mapSize + std::size_t(c)] = h;
            // Rounded up inside the sites, so that the stored height is not
            // below the site's.
            const float shaped = shapeLake(shapeSites(h, c, r), c, r);
            const double scaled = 7680.0 * std::log1p(double(shaped));
            const double v = inSite(c, r) ? std::ceil(scaled) : std::nearbyint(scaled);
            maps.elevation[std::size_t(r) * mapSize + std::size_t(c)] =
                static_cast<std::uint16_t>(std::min(65535.0, v));
            maps.h(c, r) = shaped;
        }
    }
    for (int r = 0; r < mapSize; ++r) {
        for (int c = 0; c < mapSize; ++c) {
            const float h = maps.h(c, r);
            bool steep = false;
            const int around[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
            for (const auto& d : around) {
                const int nc = c + d[0], nr = r + d[1];
                if (nc >= 0 && nc < mapSize && nr >= 0 && nr < mapSize && std::fabs(maps.h(nc, nr) - h) > 180.0f)
                    steep = true;
            }
            const float q[3] = {float(c) / 160.0f, float(r) / 160.0f, 5.5f};
            Eco code = Grass;
            if (h == 0.0f)
                code = Water;
            else if (natural[std::size_t(r) * mapSize + std::size_t(c)] < 40.0f)
                code = Sand;
            else if (steep || h > 2400.0f)
                code = Rock;
            else if (Brak::fBm(q, 1.0f, 2.0f, 6.0f) > 0.15f)
                code = Forest;
            maps.e(c, r) = code;
        }
    }
    // Four villages of 24 x 24 samples, each on the first block of flat
    // land (grass or forest only) found from a fixed starting point; the
    // last one just south of the first airfield's site, under the
    // flyover's approach.
    const int starts[4][2] = {{300, 300}, {700, 420}, {420, 720}, {mapSize / 2 - 12, mapSize / 2 + 12}};
    for (const auto& start : starts) {
        bool placed = false;
        for (int step = 0; step < 40 && !placed; ++step) {
            for (int k = 0; k < 40 && !placed; ++k) {
                const int c0 = (start[0] + k * 24) % (mapSize - 24);
                const int r0 = (start[1] + step * 24) % (mapSize - 24);
                bool flat = true;
                for (int r = r0; r < r0 + 24 && flat; ++r)
                    for (int c = c0; c < c0 + 24 && flat; ++c)
                        flat = maps.e(c, r) == Grass || maps.e(c, r) == Forest;
                if (!flat)
                    continue;
                for (int r = r0; r < r0 + 24; ++r)
                    for (int c = c0; c < c0 + 24; ++c)
                        maps.e(c, r) = Village;
                placed = true;
            }
        }
    }
    // The sites are grass.
    for (int r = 0; r < mapSize; ++r)
        for (int c = 0; c < mapSize; ++c)
            if (inSite(c, r))
                maps.e(c, r) = Grass;
}

bool writeMaps(const fs::path& media, const Maps& maps)
{
    bool ok = writeFile(media / "terra/elevmap/map1.raw", maps.elevation.data(), maps.elevation.size() * 2) &&
              writeFile(media / "terra/ecomap/e_map1.raw", maps.eco.data(), maps.eco.size());
    std::vector<std::uint16_t> elevationTile(std::size_t(tileSize) * tileSize);
    std::vector<std::uint8_t> ecoTile(std::size_t(tileSize) * tileSize);
    for (int tr = 0; tr < mapSize / tileSize && ok; ++tr) {
        for (int tc = 0; tc < mapSize / tileSize && ok; ++tc) {
            for (int r = 0; r < tileSize; ++r) {
                const std::size_t from = std::size_t(tr * tileSize + r) * mapSize + std::size_t(tc) * tileSize;
                std::copy_n(maps.elevation.begin() + std::ptrdiff_t(from), tileSize,
                            elevationTile.begin() + std::ptrdiff_t(r) * tileSize);
                std::copy_n(maps.eco.begin() + std::ptrdiff_t(from), tileSize,
                            ecoTile.begin() + std::ptrdiff_t(r) * tileSize);
            }
            char name[32];
            std::snprintf(name, sizeof(name), "%02d_%02d.raw", tc, tr);
            ok = writeFile(media / "terra/elevmap" / name, elevationTile.data(), elevationTile.size() * 2) &&
                 writeFile(media / "terra/ecomap" / (std::string("e_") + name), ecoTile.data(), ecoTile.size());
        }
    }
    return ok;
}

// Tileable noise in about [-1, 1]: four periodic octaves over 256 pixels.
float tileNoise(int x, int y, int basePeriod)
{
    float sum = 0.0f, amplitude = 1.0f, total = 0.0f;
    for (int period = basePeriod; period <= basePeriod * 8 && period <= 256; period *= 2) {
        const float p[2] = {float(x) * float(period) / 256.0f, float(y) * float(period) / 256.0f};
        sum += amplitude * Brak::noise2Periodic(p, std::uint32_t(period - 1));
        total += amplitude;
        amplitude *= 0.5f;
    }
    return 2.0f * sum / total;
}

struct Colour {
    float r, g, b;
};

bool writeNoiseTexture(const fs::path& path, Colour base, Colour variation, int basePeriod)
{
    constexpr int size = 256;
    std::vector<std::uint8_t> pixels(std::size_t(size) * size * 3);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float n = tileNoise(x, y, basePeriod);
            auto byte = [n](float b, float v) { return std::uint8_t(std::lround(std::clamp(b + v * n, 0.0f, 1.0f) * 255.0f)); };
            std::uint8_t* p = &pixels[(std::size_t(y) * size + std::size_t(x)) * 3];
            p[0] = byte(base.b, variation.b);
            p[1] = byte(base.g, variation.g);
            p[2] = byte(base.r, variation.r);
        }
    }
    return writeTga(path, size, size, 3, pixels);
}

// Grey around 0x80, so that a 2x modulation keeps the colour on average.
bool writeDetailTexture(const fs::path& path, int basePeriod, float contrast)
{
    constexpr int size = 256;
    std::vector<std::uint8_t> pixels(std::size_t(size) * size * 3);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float n = tileNoise(x, y, basePeriod);
            const auto v = std::uint8_t(std::clamp(std::lround(128.0f + contrast * n), 0L, 255L));
            std::fill_n(&pixels[(std::size_t(y) * size + std::size_t(x)) * 3], 3, v);
        }
    }
    return writeTga(path, size, size, 3, pixels);
}

// The surface objects' fade strip: colour 0x808080, alpha 0 up to u = 0.375,
// rising linearly to 255 at u = 0.625 (texel centres).
bool writeFadeStrip(const fs::path& path)
{
    constexpr int width = 64, height = 4;
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float u = (float(x) + 0.5f) / float(width);
            const float a = std::clamp((u - 0.375f) / 0.25f, 0.0f, 1.0f);
            std::uint8_t* p = &pixels[(std::size_t(y) * width + std::size_t(x)) * 4];
            p[0] = p[1] = p[2] = 0x80;
            p[3] = std::uint8_t(std::lround(a * 255.0f));
        }
    }
    return writeTga(path, width, height, 4, pixels);
}

bool writeTextures(const fs::path& media)
{
    const fs::path t = media / "textures/terra";
    // The colours each texture shows. The ground pass modulates its surface
    // textures 2x with the lit vertex colour, so those are stored at half
    // (variation too, keeping their contrast); the water and the surface
    // objects' textures are stored as they are.
    struct Entry {
        const char* name;
        Colour base, variation;
        int period;
        bool ground;
    };
    const Entry entries[] = {
        {"water.tga", {0.10f, 0.22f, 0.35f}, {0.03f, 0.05f, 0.06f}, 4, false},
        {"sand.tga", {0.76f, 0.70f, 0.50f}, {0.06f, 0.06f, 0.05f}, 8, true},
        {"field.tga", {0.55f, 0.50f, 0.25f}, {0.10f, 0.10f, 0.06f}, 4, true},
        {"grass.tga", {0.30f, 0.45f, 0.18f}, {0.06f, 0.08f, 0.05f}, 8, true},
        {"rock.tga", {0.45f, 0.42f, 0.40f}, {0.12f, 0.12f, 0.12f}, 8, true},
        {"tree.tga", {0.15f, 0.32f, 0.12f}, {0.06f, 0.10f, 0.05f}, 16, false},
        {"house.tga", {0.62f, 0.55f, 0.48f}, {0.08f, 0.07f, 0.06f}, 16, false},
        {"forest_floor.tga", {0.22f, 0.28f, 0.12f}, {0.06f, 0.07f, 0.04f}, 8, true},
    };
    for (const Entry& e : entries) {
        const float k = e.ground ? 0.5f : 1.0f;
        const Colour base{e.base.r * k, e.base.g * k, e.base.b * k};
        const Colour variation{e.variation.r * k, e.variation.g * k, e.variation.b * k};
        if (!writeNoiseTexture(t / e.name, base, variation, e.period))
            return false;
    }
    return writeDetailTexture(t / "detail_grass.tga", 16, 24.0f) &&
           writeDetailTexture(t / "detail_rock.tga", 8, 40.0f) &&
           writeFadeStrip(media / "textures/alphacolor01.tga");
}

// ---- water normals and the smoke puff ----

void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

// "terra/waterNMap.dds": an uncompressed X8R8G8B8 volume, 64 x 64 x 8, the
// normals (packed 0.5 + 0.5n) of a wave field that wraps on all three axes
// (u and v across, w through one wave period).
bool writeWaterNormals(const fs::path& path)
{
    constexpr int size = 64, depth = 8;
    constexpr float tau = 6.28318531f;
    struct Wave {
        float ku, kv, kw, amplitude;
    };
    // Whole numbers of periods per side keep every axis seamless.
    const Wave waves[] = {{2, 1, 1, 0.50f}, {-1, 3, 2, 0.30f}, {4, -2, 1, 0.15f}, {3, 5, -3, 0.08f}};
    std::vector<std::uint8_t> file = {'D', 'D', 'S', ' '};
    put32(file, 124);
    put32(file, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000 | 0x800000); // caps, size, pitch, pixel format, depth
    put32(file, size);                                      // height
    put32(file, size);                                      // width
    put32(file, size * 4);                                  // pitch
    put32(file, depth);
    put32(file, 0); // mip levels
    for (int i = 0; i < 11; ++i)
        put32(file, 0);
    put32(file, 32);   // pixel format size
    put32(file, 0x40); // RGB
    put32(file, 0);
    put32(file, 32);
    put32(file, 0x00FF0000);
    put32(file, 0x0000FF00);
    put32(file, 0x000000FF);
    put32(file, 0);
    put32(file, 0x1000 | 0x8); // texture, complex
    put32(file, 0x200000);     // volume
    put32(file, 0);
    put32(file, 0);
    put32(file, 0);
    for (int w = 0; w < depth; ++w) {
        for (int v = 0; v < size; ++v) {
            for (int u = 0; u < size; ++u) {
                float du = 0, dv = 0;
                for (const Wave& wave : waves) {
                    const float phase =
                        tau * (wave.ku * float(u) / size + wave.kv * float(v) / size + wave.kw * float(w) / depth);
                    const float slope = wave.amplitude * std::cos(phase) * tau / size * 8.0f;
                    du += slope * wave.ku;
                    dv += slope * wave.kv;
                }
                const float length = std::sqrt(du * du + dv * dv + 1.0f);
                const float n[3] = {-du / length, -dv / length, 1.0f / length};
                auto pack = [](float c) { return std::uint8_t(std::lround(std::clamp(0.5f + 0.5f * c, 0.0f, 1.0f) * 255.0f)); };
                file.push_back(pack(n[2])); // B
                file.push_back(pack(n[1])); // G
                file.push_back(pack(n[0])); // R
                file.push_back(0xFF);
            }
        }
    }
    return writeFile(path, file.data(), file.size());
}

// "fx/smokPuffShaded.tga": a 64 x 64 soft white puff, alpha 0 at the rim.
bool writeSmokePuff(const fs::path& path)
{
    constexpr int size = 64;
    std::vector<std::uint8_t> pixels(std::size_t(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float dx = (float(x) + 0.5f - size / 2.0f) / (size / 2.0f);
            const float dy = (float(y) + 0.5f - size / 2.0f) / (size / 2.0f);
            const float r = std::sqrt(dx * dx + dy * dy);
            const float a = std::clamp(1.0f - r, 0.0f, 1.0f);
            std::uint8_t* p = &pixels[(std::size_t(y) * size + std::size_t(x)) * 4];
            p[0] = p[1] = p[2] = 0xFF;
            p[3] = std::uint8_t(std::lround(a * a * (3.0f - 2.0f * a) * 255.0f));
        }
    }
    return writeTga(path, size, size, 4, pixels);
}

// ---- airfields: road and crater textures ----

// "textures/terra/road.tga": grey asphalt with lighter edges and a dashed
// centre line along v.
bool writeRoadTexture(const fs::path& path)
{
    constexpr int size = 64;
    std::vector<std::uint8_t> pixels(std::size_t(size) * size * 3);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float n = tileNoise(x, y, 8) * 12.0f;
            int grey = 70 + int(n);
            if (x < 4 || x >= size - 4)
                grey = 150;
            else if ((x == size / 2 || x == size / 2 - 1) && (y / 8) % 2 == 0)
                grey = 220;
            std::uint8_t* p = &pixels[(std::size_t(y) * size + std::size_t(x)) * 3];
            p[0] = p[1] = p[2] = std::uint8_t(std::clamp(grey, 0, 255));
        }
    }
    return writeTga(path, size, size, 3, pixels);
}

// "fx/crater.tga": a 64 x 64 dark scorch, alpha falling to 0 at the rim.
// The terrain multiplies the ground by its colour, so the colour too fades
// to white towards the rim: the ground round the scorch keeps its own.
bool writeCraterTexture(const fs::path& path)
{
    constexpr int size = 64;
    std::vector<std::uint8_t> pixels(std::size_t(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float dx = (float(x) + 0.5f - size / 2.0f) / (size / 2.0f);
            const float dy = (float(y) + 0.5f - size / 2.0f) / (size / 2.0f);
            const float a = std::clamp(1.0f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
            const float scorch = std::min(1.0f, a * 2.0f);
            const int shade = 60 + int(tileNoise(x, y, 8) * 10.0f);
            const auto fade = [&](int dark) { return std::lround(255.0f + (float(dark) - 255.0f) * scorch); };
            std::uint8_t* p = &pixels[(std::size_t(y) * size + std::size_t(x)) * 4];
            p[0] = std::uint8_t(std::clamp<long>(fade(shade), 0, 255));
            p[1] = std::uint8_t(std::clamp<long>(fade(shade + 4), 0, 255));
            p[2] = std::uint8_t(std::clamp<long>(fade(shade + 8), 0, 255));
            p[3] = std::uint8_t(std::lround(scorch * 255.0f));
        }
    }
    return writeTga(path, size, size, 4, pixels);
}

// ---- end of airfields ----

void usage(std::ostream& out)
{
    out << "usage: terragen <Media folder>\n"
           "       terragen --help\n"
           "\n"
           "Writes the demo terrain (maps, textures, water normals, airfield sites)\n"
           "below <Media folder>, made when missing; every run writes the same files.\n";
}

int generate(const fs::path& media)
{
    // An unwritable folder fails before the maps are computed.
    tool::makeParentFolder((media / "Terra").string());
    Brak::srand(7);
    Maps maps;
    makeMaps(maps);
    if (!writeMaps(media, maps) || !writeTextures(media))
        return 1;
    if (!writeRoadTexture(media / "textures/terra/road.tga") || !writeCraterTexture(media / "fx/crater.tga"))
        return 1;
    if (!writeWaterNormals(media / "terra/waterNMap.dds") || !writeSmokePuff(media / "fx/smokPuffShaded.tga"))
        return 1;
    std::size_t water = 0;
    std::array<std::size_t, 6> counts{};
    for (std::uint8_t e : maps.eco) {
        counts[e < 6 ? e : 0]++;
        water += e == Water;
    }
    char line[160];
    std::snprintf(line, sizeof line, "terragen: water %.1f %%, sand %zu, village %zu, grass %zu, forest %zu, rock %zu\n",
                  100.0 * double(water) / double(maps.eco.size()), counts[1], counts[2], counts[3], counts[4],
                  counts[5]);
    std::cout << line;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return tool::runMain("terragen", argc, argv, &usage, [](const std::vector<std::string>& args) {
        if (args.size() != 1 || args[0].empty() || args[0][0] == '-')
            throw tool::CUsageError("");
        tool::concerning(args[0]);
        return generate(args[0]);
    }, std::cout, std::cerr);
}
