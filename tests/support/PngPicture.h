// A PNG file read as 8-bit RGB rows, for tests that check the pictures a
// tool writes.
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace testsupport {

struct PngPicture {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* at(unsigned x, unsigned y) const { return &rgb[(std::size_t(y) * width + x) * 3]; }
    // How many pixels `is` holds for.
    int count(const std::function<bool(int r, int g, int b)>& is) const
    {
        int n = 0;
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x)
                n += is(at(x, y)[0], at(x, y)[1], at(x, y)[2]) ? 1 : 0;
        return n;
    }
};

// The picture in path; empty (0 x 0, no pixels) when it cannot be read.
inline PngPicture readPng(const std::filesystem::path& path)
{
    PngPicture p;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.string().c_str()))
        return p;
    image.format = PNG_FORMAT_RGB;
    p.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) {
        p.rgb.clear();
        return p;
    }
    p.width = image.width;
    p.height = image.height;
    return p;
}

} // namespace testsupport
