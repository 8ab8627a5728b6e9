// particlegen <file>: writes the demo game's particle texture, a soft white
// puff on transparent black, as an uncompressed 32-bit TGA: alpha falls off
// smoothly from the centre and a little ripple keeps puffs from looking
// like discs.
//
// particlegen --trail <file>: writes the smoke-trail ribbon texture, a soft
// gradient across the ribbon (v: 0 and 1 at the edges, transparent; dense
// in the middle) with slow swells along it (u) that repeat seamlessly, since
// the ribbon wraps u along its length.
#include "tools/common/ToolMain.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int size = 64;

// Rows are v, columns u.
void drawTrail(std::vector<std::uint8_t>& pixels)
{
    constexpr float twoPi = 6.2831853f;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float u = (float(x) + 0.5f) / size;
            const float v = (float(y) + 0.5f) / size;
            const float across = std::clamp(1.0f - std::fabs(v * 2.0f - 1.0f), 0.0f, 1.0f);
            const float soft = across * across * (3.0f - 2.0f * across);
            const float swell = 0.8f + 0.12f * std::sin(u * twoPi * 2.0f) + 0.08f * std::sin(u * twoPi * 5.0f + 1.0f);
            const float alpha = std::clamp(soft * swell, 0.0f, 1.0f);
            const float shade = 0.85f + 0.15f * soft;
            std::uint8_t* p = &pixels[(std::size_t(y) * size + x) * 4];
            p[0] = p[1] = p[2] = std::uint8_t(std::lround(shade * 255.0f)); // B, G, R
            p[3] = std::uint8_t(std::lround(alpha * 255.0f));
        }
    }
}

void drawPuff(std::vector<std::uint8_t>& pixels)
{
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float dx = (float(x) + 0.5f) / size * 2.0f - 1.0f;
            const float dy = (float(y) + 0.5f) / size * 2.0f - 1.0f;
            const float r = std::sqrt(dx * dx + dy * dy);
            const float angle = std::atan2(dy, dx);
            const float edge = 1.0f - 0.12f * (0.5f + 0.5f * std::sin(angle * 5.0f));
            const float t = std::clamp(1.0f - r / edge, 0.0f, 1.0f);
            const float alpha = t * t * (3.0f - 2.0f * t);
            const float shade = 0.75f + 0.25f * t;
            std::uint8_t* p = &pixels[(std::size_t(y) * size + x) * 4];
            p[0] = p[1] = p[2] = std::uint8_t(std::lround(shade * 255.0f)); // B, G, R
            p[3] = std::uint8_t(std::lround(alpha * 255.0f));
        }
    }
}

void usage(std::ostream& out)
{
    out << "usage: particlegen [--trail] <file.tga>\n"
           "       particlegen --help\n"
           "\n"
           "Writes the demo particle texture (a soft puff), or with --trail the smoke\n"
           "trail's ribbon texture, as a 64x64 32-bit TGA; the file's folder is made.\n";
}

void write(const std::string& path, bool trail)
{
    std::vector<std::uint8_t> pixels(std::size_t(size) * size * 4);
    if (trail)
        drawTrail(pixels);
    else
        drawPuff(pixels);
    tool::makeParentFolder(path);
    tool::COutputFile output(path);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("can not write \"" + path + "\": " + std::strerror(errno));
    // Uncompressed true-colour, 32 bits with 8 alpha bits, top-left origin.
    const std::uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, size, 0, size, 0, 32, 0x28};
    bool ok = std::fwrite(header, 1, sizeof(header), f) == sizeof(header);
    ok = ok && std::fwrite(pixels.data(), 1, pixels.size(), f) == pixels.size();
    if (std::fclose(f) != 0 || !ok)
        throw std::runtime_error("can not write \"" + path + "\"");
    tool::throwIfInterrupted();
    output.keep();
}

} // namespace

int main(int argc, char** argv)
{
    return tool::runMain("particlegen", argc, argv, &usage, [](const std::vector<std::string>& args) {
        const bool trail = !args.empty() && args[0] == "--trail";
        if (args.size() != (trail ? 2u : 1u) || args.back().empty() || args.back()[0] == '-')
            throw tool::CUsageError("");
        tool::concerning(args.back());
        write(args.back(), trail);
        return 0;
    }, std::cout, std::cerr);
}
