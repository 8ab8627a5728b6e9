#include "engine/ui/image/LayerDecoder.h"

#include "engine/ui/image/FatalFileError.h"

#include <algorithm>
#include <cstring>

namespace Brak {

namespace {

std::uint16_t readU16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }

[[noreturn]] void badCompression(const CLayerData& layer, int code)
{
    UI::fatalFileError(UI::formatFileError("File %s: invalid layer compression %d (not 0/1)",
                                           layer.fileName.c_str(), code));
}

[[noreturn]] void tooShort(const CLayerData& layer)
{
    UI::fatalFileError(UI::formatFileError("File %s: layer data too short for %dx%d", layer.fileName.c_str(),
                                           layer.width, layer.height));
}

// The channel's bytes within the layer data (cut at its end).
struct CWindow {
    const std::uint8_t* begin = nullptr;
    std::size_t size = 0;
};

CWindow channelWindow(const CLayerData& layer, int index)
{
    std::uint64_t offset = 0;
    for (int i = 0; i < index; ++i)
        offset += layer.channels[i].length;
    CWindow w;
    if (offset >= layer.size)
        return w;
    w.begin = layer.data + offset;
    w.size = std::size_t(std::min<std::uint64_t>(layer.channels[index].length, layer.size - offset));
    return w;
}

// Writes the values of a channel to their bytes of a row of pixels.
class CChannelWriter {
public:
    CChannelWriter(const CLayerData& layer, std::int16_t id, std::uint8_t* bits, std::ptrdiff_t pitch)
        : layer(layer), byte(2 - id), transparency(id == -1), bits(bits), pitch(pitch)
    {
    }
    // n values from values, to pixels (x, y) onwards.
    void copy(int x, int y, const std::uint8_t* values, int n) const
    {
        write(x, y, n, [values](int i) { return values[i]; });
    }
    // value n times, to pixels (x, y) onwards.
    void fill(int x, int y, std::uint8_t value, int n) const
    {
        write(x, y, n, [value](int) { return value; });
    }

private:
    // The kind of write is chosen once a run, not once a pixel.
    template <class Value>
    void write(int x, int y, int n, Value value) const
    {
        std::uint8_t* pixel = bits + y * pitch + std::ptrdiff_t(x) * 4;
        if (transparency) {
            for (int i = 0; i < n; ++i, pixel += 4)
                pixel[3] = std::uint8_t(value(i) * layer.opacity / 255);
        } else if (layer.multiply) {
            for (int i = 0; i < n; ++i, pixel += 4)
                pixel[byte] = std::uint8_t(255 - pixel[3] * (255 - value(i)) / 255);
        } else {
            for (int i = 0; i < n; ++i, pixel += 4)
                pixel[byte] = value(i);
        }
    }

    const CLayerData& layer;
    int byte;
    bool transparency;
    std::uint8_t* bits;
    std::ptrdiff_t pitch;
};

void decodeRaw(const CLayerData& layer, const CWindow& w, const CChannelWriter& out)
{
    const std::uint8_t* p = w.begin + 2;
    const std::uint8_t* end = w.begin + w.size;
    for (int y = 0; y < layer.height; ++y) {
        const int n = int(std::min<std::ptrdiff_t>(layer.width, end - p));
        out.copy(0, y, p, n);
        p += n;
        if (n < layer.width)
            return;
    }
}

void decodeRle(const CLayerData& layer, const CWindow& w, const CChannelWriter& out)
{
    const std::uint8_t* end = w.begin + w.size;
    const std::uint8_t* table = w.begin + 2;
    if (std::size_t(end - table) < std::size_t(layer.height) * 2)
        return;
    std::size_t rowStart = 2 + std::size_t(layer.height) * 2;
    for (int y = 0; y < layer.height; ++y) {
        const std::size_t count = readU16(table + std::size_t(y) * 2);
        if (rowStart >= w.size)
            return;
        const std::uint8_t* p = w.begin + rowStart;
        int x = 0;
        while (x < layer.width && p < end) {
            const int n = std::int8_t(*p++);
            if (n >= 0) {
                // n + 1 literal bytes (fewer at the data's end); those past
                // the row's end are skipped.
                const int given = int(std::min<std::ptrdiff_t>(n + 1, end - p));
                const int kept = std::min(given, layer.width - x);
                out.copy(x, y, p, kept);
                x += kept;
                p += given;
            } else if (n != -128) {
                if (p == end)
                    break;
                const std::uint8_t v = *p++;
                const int kept = std::min(1 - n, layer.width - x);
                out.fill(x, y, v, kept);
                x += kept;
            }
        }
        rowStart += count;
    }
}

} // namespace

void checkLayerData(const CLayerData& layer)
{
    if (layer.width <= 0 || layer.height <= 0)
        return;
    const std::uint64_t w = std::uint64_t(layer.width);
    const std::uint64_t h = std::uint64_t(layer.height);
    if (w * h * 4 > kMaxLayerBytes)
        UI::fatalFileError(UI::formatFileError("File %s: layer of %dx%d pixels is too large (over %d MiB as 32-bit pixels)",
                                               layer.fileName.c_str(), layer.width, layer.height,
                                               int(kMaxLayerBytes >> 20)));
    if (layer.channelCount <= 0)
        tooShort(layer);
    for (int i = 0; i < layer.channelCount; ++i) {
        const CWindow window = channelWindow(layer, i);
        if (window.size < layer.channels[i].length || window.size < 2)
            tooShort(layer);
        const int code = readU16(window.begin);
        std::uint64_t needed = 0;
        if (code == 0)
            needed = 2 + w * h;
        else if (code == 1)
            needed = 2 + 2 * h + 2 * h * ((w + 127) / 128);
        else
            badCompression(layer, code);
        if (window.size < needed)
            tooShort(layer);
    }
}

void decodeLayer(const CLayerData& layer, std::uint8_t* bits, std::ptrdiff_t pitch)
{
    if (layer.width <= 0 || layer.height <= 0)
        return;
    bool hasTransparency = false;
    int transparencyIndex = -1;
    for (int i = 0; i < layer.channelCount; ++i) {
        if (layer.channels[i].id == -1) {
            hasTransparency = true;
            if (transparencyIndex < 0)
                transparencyIndex = i;
        }
    }
    for (int y = 0; y < layer.height; ++y) {
        std::uint8_t* row = bits + y * pitch;
        std::memset(row, 0, std::size_t(layer.width) * 4);
        if (!hasTransparency) {
            for (int x = 0; x < layer.width; ++x)
                row[std::size_t(x) * 4 + 3] = 255;
        }
    }
    // With multiply the colour needs the transparency already written.
    auto decodeChannel = [&](int index) {
        const CLayerChannel& channel = layer.channels[index];
        const CWindow window = channelWindow(layer, index);
        if (window.size < 2)
            return;
        const int code = readU16(window.begin);
        if (code != 0 && code != 1)
            badCompression(layer, code);
        if (channel.id < -1 || channel.id > 2)
            return;
        const CChannelWriter out(layer, channel.id, bits, pitch);
        if (code == 0)
            decodeRaw(layer, window, out);
        else
            decodeRle(layer, window, out);
    };
    if (layer.multiply && transparencyIndex >= 0)
        decodeChannel(transparencyIndex);
    for (int i = 0; i < layer.channelCount; ++i) {
        if (layer.multiply && i == transparencyIndex)
            continue;
        decodeChannel(i);
    }
}

} // namespace Brak
