// Decoding of a layered image's layer channels into 32-bit pixels
// (B, G, R, A in memory), and the check that the data can hold them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Brak {

// One entry of a layer's channel table: id 0 red, 1 green, 2 blue, -1
// transparency; the byte length of its data.
struct CLayerChannel {
    std::int16_t id = 0;
    std::uint32_t length = 0;
};

// What a layer's pixels are decoded from: its channel data (the channels'
// data one after the other, in table order) and how to read it.
struct CLayerData {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    const CLayerChannel* channels = nullptr;
    int channelCount = 0;
    int width = 0;
    int height = 0;
    std::uint8_t opacity = 255;
    bool multiply = false;
    // Names the file in reports.
    std::string fileName;
};

// A layer is decoded whole into one 32-bit picture of at most this size.
constexpr std::uint64_t kMaxLayerBytes = std::uint64_t(512) << 20;

// Stops through the fatal report when the layer is larger than
// kMaxLayerBytes as 32-bit pixels, or when the data cannot hold width x height
// pixels: a layer with an area needs at least one channel, and each
// channel at least what its compression needs (raw 2 + w*h; run-length
// 2 + 2h + 2h*ceil(w/128)); an unknown compression code stops with the
// compression message. Nothing else is checked.
void checkLayerData(const CLayerData& layer);

// Writes the layer's width x height pixels at bits (rows pitch bytes apart).
// The area is cleared first (byte 3 = 255 when no channel is transparency);
// each channel decodes only inside its own data; runs are cut at the row's
// width, and short data leaves the cleared values.
void decodeLayer(const CLayerData& layer, std::uint8_t* bits, std::ptrdiff_t pitch);

} // namespace Brak
