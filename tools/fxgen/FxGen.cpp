// fxgen <media folder>: writes the demo game's effect pictures, 64x64
// uncompressed 32-bit TGA files: the normal-fade ramp of the gun flame, its
// two flame frames, the smoke and flame puffs, the water, dirt, shock-wave,
// water-ring and swirl textures, two aircraft shadows, and the two tracer
// streaks as 64x8 BMP files and the two jet flames as 64x64 DDS files. Everything is computed; the noise is the
// engine's, so every run writes the same files.
#include "engine/core/math/Noise.h"
#include "tools/common/TgaWriter.h"
#include "tools/common/ToolMain.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tool::CTgaColour;

constexpr int kSize = 64;

float smooth(float edge0, float edge1, float x)
{
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Texel centre in -1..1.
float centred(int i) { return (float(i) + 0.5f) / kSize * 2.0f - 1.0f; }

float noise(float x, float y, float seed)
{
    const float p[3] = {x, y, seed};
    return Brak::noise3(p);
}

// A soft round puff of colour, its edge roughened by noise.
CTgaColour puff(int x, int y, float r, float g, float b, float seed)
{
    const float u = centred(x), v = centred(y);
    const float d = std::hypot(u, v) + 0.15f * noise(u * 3.0f, v * 3.0f, seed);
    const float shade = 0.85f + 0.15f * noise(u * 5.0f, v * 5.0f, seed + 3.0f);
    return {r * shade, g * shade, b * shade, 1.0f - smooth(0.35f, 0.95f, d)};
}

// A ring of the given radius and width.
float ring(int x, int y, float radius, float width)
{
    const float d = std::hypot(centred(x), centred(y));
    return std::exp(-std::pow((d - radius) / width, 2.0f));
}

// A flame along v (the muzzle at the top row): a tapering tongue whose
// core is lighter than its edge.
CTgaColour flame(int x, int y, CTgaColour core, CTgaColour edge, float seed)
{
    const float u = centred(x);
    const float along = (float(y) + 0.5f) / kSize;
    const float half = 0.85f * (1.0f - along) + 0.05f + 0.08f * noise(along * 6.0f, 0.0f, seed);
    const float across = std::fabs(u) / std::max(half, 0.01f);
    const float a = 1.0f - smooth(0.6f, 1.0f, across);
    const float t = smooth(0.0f, 0.8f, across);
    return {core.r + (edge.r - core.r) * t, core.g + (edge.g - core.g) * t, core.b + (edge.b - core.b) * t,
        a * (1.0f - smooth(0.8f, 1.0f, along))};
}

// An aircraft's shadow from above, nose towards the top row: fuselage and
// wings (the second a bomber's broader plan), soft at the edges.
CTgaColour planeShadow(int x, int y, float span, float chord)
{
    const float u = centred(x), v = centred(y);
    const float body = 1.0f - smooth(0.06f, 0.12f, std::fabs(u));
    const float wing = (1.0f - smooth(span - 0.08f, span, std::fabs(u))) *
                       (1.0f - smooth(chord - 0.06f, chord, std::fabs(v + 0.1f)));
    const float tail = (1.0f - smooth(0.25f, 0.32f, std::fabs(u))) * (1.0f - smooth(0.06f, 0.1f, std::fabs(v - 0.75f)));
    const float inside = std::max({body * (1.0f - smooth(0.85f, 0.95f, std::fabs(v))), wing, tail});
    return {0.0f, 0.0f, 0.0f, 0.6f * inside};
}

struct CPicture {
    const char* name;
    std::function<CTgaColour(int, int)> pixel;
};

const std::vector<CPicture>& pictures()
{
    static const std::vector<CPicture> list{
        // Grey 0.5 (the material doubles it), opaque where a quad faces the
        // camera or faces away (u 0 and 1), clear edge on (u 0.5).
        {"textures/normFade.tga",
            [](int x, int) { return CTgaColour{0.5f, 0.5f, 0.5f, std::fabs((float(x) + 0.5f) / kSize * 2.0f - 1.0f)}; }},
        // Two clearly different frames: an orange tongue, a pale yellow one.
        {"fx/flame0.tga", [](int x, int y) { return flame(x, y, {1.0f, 0.6f, 0.1f}, {0.9f, 0.25f, 0.0f}, 1.0f); }},
        {"fx/flame1.tga", [](int x, int y) { return flame(x, y, {1.0f, 1.0f, 0.75f}, {1.0f, 0.85f, 0.3f}, 2.0f); }},
        {"fx/SMOKPUFFWHITE.TGA", [](int x, int y) { return puff(x, y, 1.0f, 1.0f, 1.0f, 4.0f); }},
        {"fx/FLAMPUFF.TGA", [](int x, int y) { return puff(x, y, 1.0f, 0.6f, 0.15f, 5.0f); }},
        {"fx/SMOKPUFFBLACK.TGA", [](int x, int y) { return puff(x, y, 0.12f, 0.11f, 0.1f, 6.0f); }},
        {"fx/water.TGA",
            [](int x, int y) {
                const CTgaColour c = puff(x, y, 0.85f, 0.92f, 1.0f, 7.0f);
                const float spray = 0.6f + 0.4f * noise(centred(x) * 8.0f, centred(y) * 8.0f, 8.0f);
                return CTgaColour{c.r, c.g, c.b, c.a * std::clamp(spray, 0.0f, 1.0f)};
            }},
        // Clods of earth: opaque (drawn without blending).
        {"fx/kom.TGA",
            [](int x, int y) {
                const float n = noise(centred(x) * 4.0f, centred(y) * 4.0f, 9.0f);
                const float s = 0.75f + 0.25f * n;
                return CTgaColour{0.4f * s, 0.28f * s, 0.16f * s, 1.0f};
            }},
        {"fx/shockwave.TGA",
            [](int x, int y) { return CTgaColour{1.0f, 0.95f, 0.85f, ring(x, y, 0.75f, 0.12f)}; }},
        {"fx/watercircle.TGA",
            [](int x, int y) {
                const float a = ring(x, y, 0.8f, 0.07f) * (0.75f + 0.25f * noise(centred(x) * 6.0f, centred(y) * 6.0f, 10.0f));
                return CTgaColour{0.9f, 0.95f, 1.0f, a};
            }},
        // Foam in a two-armed spiral, fading out at the rim.
        {"textures/airplaneshadow1.tga", [](int x, int y) { return planeShadow(x, y, 0.9f, 0.18f); }},
        {"textures/airplaneshadow2.tga", [](int x, int y) { return planeShadow(x, y, 0.95f, 0.3f); }},
        {"fx/swirl.tga",
            [](int x, int y) {
                const float u = centred(x), v = centred(y);
                const float r = std::hypot(u, v);
                const float arms = 0.5f + 0.5f * std::cos(2.0f * std::atan2(v, u) - 9.0f * r);
                return CTgaColour{0.95f, 0.97f, 1.0f, arms * (1.0f - smooth(0.6f, 1.0f, r)) * smooth(0.0f, 0.15f, r)};
            }},
    };
    return list;
}

// A tracer streak, 64 x 8: bright along the middle row, soft towards the
// ends and the edges, black around it (the tracers are drawn additively).
CTgaColour streak(int x, int y, float r, float g, float b)
{
    const float u = (float(x) + 0.5f) / 64.0f * 2.0f - 1.0f;
    const float v = (float(y) + 0.5f) / 8.0f * 2.0f - 1.0f;
    const float k = std::exp(-v * v * 4.0f) * (1.0f - smooth(0.6f, 1.0f, std::fabs(u)));
    return {r * k, g * k, b * k, 1.0f};
}

struct CStreak {
    const char* name;
    float r, g, b;
};
constexpr CStreak kStreaks[] = {{"fx/GunTrail.bmp", 1.0f, 0.85f, 0.3f}, {"fx/FlakTrail.bmp", 1.0f, 1.0f, 1.0f}};

// An uncompressed 24-bit BMP, rows bottom up (64 texels: no row padding).
std::string bmp24(int w, int h, const std::function<CTgaColour(int, int)>& pixel)
{
    const std::uint32_t rowBytes = std::uint32_t(w) * 3u;
    const std::uint32_t dataBytes = rowBytes * std::uint32_t(h);
    std::string s;
    const auto u16 = [&](std::uint32_t v) { s += char(v & 0xFF), s += char((v >> 8) & 0xFF); };
    const auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    s += "BM";
    u32(54 + dataBytes), u32(0), u32(54);
    u32(40), u32(std::uint32_t(w)), u32(std::uint32_t(h)), u16(1), u16(24), u32(0), u32(dataBytes), u32(2835),
        u32(2835), u32(0), u32(0);
    const auto byte = [](float c) { return char(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f)); };
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) {
            const CTgaColour c = pixel(x, y);
            s += byte(c.b), s += byte(c.g), s += byte(c.r);
        }
    return s;
}

// An uncompressed 32-bit DDS (A8R8G8B8, no mip levels), rows top down.
std::string dds32(int w, int h, const std::function<CTgaColour(int, int)>& pixel)
{
    std::string s = "DDS ";
    const auto u32 = [&](std::uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8)
            s += char((v >> shift) & 0xFF);
    };
    // Caps, height, width, pitch and pixel format are given.
    u32(124), u32(0x100F), u32(std::uint32_t(h)), u32(std::uint32_t(w)), u32(std::uint32_t(w) * 4u), u32(0), u32(0);
    for (int i = 0; i < 11; ++i)
        u32(0);
    // The pixel format: RGB with alpha, 32 bits.
    u32(32), u32(0x41), u32(0), u32(32), u32(0x00FF0000u), u32(0x0000FF00u), u32(0x000000FFu), u32(0xFF000000u);
    // A plain texture.
    u32(0x1000), u32(0), u32(0), u32(0), u32(0);
    const auto byte = [](float c) { return char(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f)); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const CTgaColour c = pixel(x, y);
            s += byte(c.b), s += byte(c.g), s += byte(c.r), s += byte(c.a);
        }
    return s;
}

// A jet's exhaust glow seen along v (the nozzle at the top row): a hot
// core fading out downstream, brighter for the inner flame.
CTgaColour exhaust(int x, int y, CTgaColour core, float length, float seed)
{
    const float u = centred(x);
    const float along = (float(y) + 0.5f) / kSize;
    const float half = 0.55f * (1.0f - 0.6f * along) + 0.05f * noise(along * 8.0f, u, seed);
    const float across = std::fabs(u) / std::max(half, 0.01f);
    const float a = (1.0f - smooth(0.3f, 1.0f, across)) * (1.0f - smooth(0.2f, length, along));
    return {core.r, core.g + 0.2f * (1.0f - across), core.b + 0.3f * (1.0f - across), a};
}

struct CDdsPicture {
    const char* name;
    std::function<CTgaColour(int, int)> pixel;
};

const std::vector<CDdsPicture>& ddsPictures()
{
    static const std::vector<CDdsPicture> list{
        // The outer flame: long and orange; the inner one: short, white-blue.
        {"fx/fire.dds", [](int x, int y) { return exhaust(x, y, {1.0f, 0.45f, 0.1f}, 1.0f, 11.0f); }},
        {"fx/fire2.dds", [](int x, int y) { return exhaust(x, y, {0.85f, 0.8f, 0.7f}, 0.6f, 12.0f); }},
    };
    return list;
}

void usage(std::ostream& out)
{
    out << "usage: fxgen <media folder>\n"
           "       fxgen --help\n"
           "\n"
           "Writes the demo game's effect pictures, 64x64 32-bit TGA files, below\n"
           "<media folder> (folders made when missing): textures/normFade.tga and in\n"
           "fx: flame0.tga, flame1.tga, SMOKPUFFWHITE.TGA, FLAMPUFF.TGA,\n"
           "SMOKPUFFBLACK.TGA, water.TGA, kom.TGA, shockwave.TGA, watercircle.TGA and\n"
           "swirl.tga; and the tracer streaks fx/GunTrail.bmp (yellow) and\n"
           "fx/FlakTrail.bmp (white), 64x8 24-bit BMP files; the jet flames\n"
           "fx/fire.dds and fx/fire2.dds, 64x64 uncompressed 32-bit DDS files; the\n"
           "aircraft shadows textures/airplaneshadow1.tga and airplaneshadow2.tga.\n";
}

void write(const std::string& media)
{
    for (const CPicture& picture : pictures()) {
        const std::string path = media + "/" + picture.name;
        tool::concerning(path);
        tool::makeParentFolder(path);
        tool::COutputFile file(path);
        if (!tool::writeTga(file.path(), kSize, kSize, true, picture.pixel))
            throw std::runtime_error("can not write \"" + path + "\"");
        file.keep();
    }
    for (const CDdsPicture& picture : ddsPictures()) {
        const std::string path = media + "/" + picture.name;
        tool::concerning(path);
        tool::makeParentFolder(path);
        tool::COutputFile file(path);
        const std::string bytes = dds32(kSize, kSize, picture.pixel);
        std::ofstream out(file.path(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        out.close();
        if (!out)
            throw std::runtime_error("can not write \"" + path + "\"");
        file.keep();
    }
    for (const CStreak& s : kStreaks) {
        const std::string path = media + "/" + s.name;
        tool::concerning(path);
        tool::makeParentFolder(path);
        tool::COutputFile file(path);
        const std::string bytes = bmp24(64, 8, [&](int x, int y) { return streak(x, y, s.r, s.g, s.b); });
        std::ofstream out(file.path(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        out.close();
        if (!out)
            throw std::runtime_error("can not write \"" + path + "\"");
        file.keep();
    }
}

} // namespace

int main(int argc, char** argv)
{
    return tool::runMain("fxgen", argc, argv, &usage, [](const std::vector<std::string>& args) {
        if (args.size() != 1 || args[0].empty() || args[0][0] == '-')
            throw tool::CUsageError("");
        tool::concerning(args[0]);
        write(args[0]);
        return 0;
    }, std::cout, std::cerr);
}
