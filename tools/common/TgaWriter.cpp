/*
 * Writes the header and then one row at a time, reusing a single row buffer. The sizes are checked
 * before the file is opened, and the first failed write ends the loop.
 */
#include "tools/common/TgaWriter.h"

#include "tools/common/ToolMain.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace tool {

bool writeTga(const std::string& path, int width, int height, bool withAlpha,
    const std::function<CTgaColour(int x, int y)>& pixel)
{
    throwIfInterrupted();
    // The header holds each size in two bytes, low byte first, hence the limit: 300 is stored as
    // 44, 1.
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF)
        return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const int bytes = withAlpha ? 4 : 3;
    // Uncompressed true-colour, top-left origin, the alpha bits in the low nibble.
    const std::uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, std::uint8_t(width & 0xFF),
        std::uint8_t(width >> 8), std::uint8_t(height & 0xFF), std::uint8_t(height >> 8), std::uint8_t(bytes * 8),
        std::uint8_t(withAlpha ? 0x28 : 0x20)};
    bool ok = std::fwrite(header, 1, sizeof(header), f) == sizeof(header);
    std::vector<std::uint8_t> row(std::size_t(width) * bytes);
    // Clamping first keeps the result within 0 to 255; 0.5 gives 127.5, rounded to 128.
    auto byte = [](float v) { return std::uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    for (int y = 0; y < height && ok; ++y) {
        for (int x = 0; x < width; ++x) {
            const CTgaColour c = pixel(x, y);
            std::uint8_t* p = &row[std::size_t(x) * bytes];
            // TGA stores blue first, then green and red.
            p[0] = byte(c.b);
            p[1] = byte(c.g);
            p[2] = byte(c.r);
            if (withAlpha)
                p[3] = byte(c.a);
        }
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    // fclose comes first so that the file is closed after a failed write too; it also reports
    // buffered bytes that could not be written.
    return std::fclose(f) == 0 && ok;
}

} // namespace tool
