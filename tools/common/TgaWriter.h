// The picture writer of the generator tools: uncompressed true-colour TGA
// files, top row first.
#pragma once

#include <functional>
#include <string>

namespace tool {

// Channels from 0 to 1; each is clamped and rounded to a byte.
struct CTgaColour {
    float r = 0, g = 0, b = 0, a = 1;
};

// Writes a width x height picture (each at most 65535) of pixel(x, y) to
// path: 24 bits, or 32 with 8 alpha bits. Throws CInterrupted on a stop
// request; false when the file can not be written.
bool writeTga(const std::string& path, int width, int height, bool withAlpha,
    const std::function<CTgaColour(int x, int y)>& pixel);

} // namespace tool
