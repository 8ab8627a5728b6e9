#include "tools/psdgen/PsdGen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace psdgen {

namespace {

class Writer {
public:
    Bytes out;

    void u8(std::uint32_t v) { out.push_back(std::uint8_t(v)); }
    void u16(std::uint32_t v)
    {
        u8(v >> 8);
        u8(v);
    }
    void u32(std::uint32_t v)
    {
        u16(v >> 16);
        u16(v);
    }
    void i32(std::int32_t v) { u32(std::uint32_t(v)); }
    void f64(double v)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        u32(std::uint32_t(bits >> 32));
        u32(std::uint32_t(bits));
    }
    void fixed(double v) { i32(std::int32_t(std::lround(v * 65536.0))); }
    // Four characters, padded with zero bytes.
    void tag(const std::string& text)
    {
        for (std::size_t i = 0; i < 4; ++i)
            u8(i < text.size() ? std::uint8_t(text[i]) : 0);
    }
    void bytes(const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }
    void zeros(std::size_t n) { out.insert(out.end(), n, 0); }
    void counted(const std::string& text)
    {
        u8(std::uint32_t(text.size()));
        out.insert(out.end(), text.begin(), text.end());
    }
    // Writes a 32-bit length at at.
    void patch32(std::size_t at, std::uint32_t v)
    {
        out[at] = std::uint8_t(v >> 24);
        out[at + 1] = std::uint8_t(v >> 16);
        out[at + 2] = std::uint8_t(v >> 8);
        out[at + 3] = std::uint8_t(v);
    }
};

Bytes textBlock(const Text& t)
{
    Writer w;
    w.u16(1);
    for (double v : {t.xx, t.xy, t.yx, t.yy, t.tx, t.ty})
        w.f64(v);
    w.u16(6);
    w.u16(std::uint32_t(t.faces.size()));
    for (const Face& f : t.faces) {
        w.u16(f.mark);
        w.u32(0);
        w.counted(f.fontName.empty() ? f.family : f.fontName);
        w.counted(f.family);
        w.counted(f.style);
        w.u16(0);
        w.u32(std::uint32_t(f.designVector.size()));
        w.bytes(f.designVector);
    }
    w.u16(std::uint32_t(t.styles.size()));
    for (const Style& s : t.styles) {
        w.u16(s.mark);
        w.u16(s.faceMark);
        for (double v : {s.size, s.tracking, s.kerning, s.leading, s.baseShift})
            w.fixed(v);
        w.u8(s.autoKern);
        w.u8(s.rotate);
    }
    w.u16(0);
    w.fixed(t.scaling);
    w.zeros(20);
    w.u16(std::uint32_t(t.lines.size()));
    // Each line header is followed by its own characters.
    for (const Line& l : t.lines) {
        w.u32(std::uint32_t(l.characters.size()));
        w.u16(0);
        w.u16(l.alignment);
        for (const Character& c : l.characters) {
            w.u16(c.code);
            w.u16(c.styleMark);
        }
    }
    w.u16(t.colourSpace);
    for (std::uint16_t v : t.colour)
        w.u16(v);
    w.zeros(3);
    if (t.hasFaux) {
        w.u16(std::uint32_t(t.faux.size()));
        for (const Faux& f : t.faux) {
            w.u16(f.styleMark);
            w.u16(f.flags);
        }
    }
    return w.out;
}

void writeLayerRecord(Writer& w, const Layer& layer, const std::vector<Bytes>& data)
{
    w.i32(layer.top);
    w.i32(layer.left);
    w.i32(layer.bottom);
    w.i32(layer.right);
    w.u16(layer.channelCount ? *layer.channelCount : std::uint32_t(layer.channels.size()));
    for (std::size_t i = 0; i < layer.channels.size(); ++i) {
        const Channel& c = layer.channels[i];
        w.u16(std::uint16_t(c.id));
        w.u32(c.tableLength ? *c.tableLength : std::uint32_t(data[i].size()));
    }
    w.tag(layer.blendSignature);
    w.tag(layer.blendKey);
    w.u8(layer.opacity);
    w.u8(0);
    w.u8(layer.flags);
    w.u8(0);
    const std::size_t extraAt = w.out.size();
    w.u32(0);
    w.u32(layer.maskLength);
    w.zeros(layer.maskLength);
    w.u32(std::uint32_t(layer.blendingRanges.size()));
    w.bytes(layer.blendingRanges);
    w.counted(layer.name);
    w.zeros((4 - (1 + layer.name.size()) % 4) % 4);
    for (const auto& [key, bytes] : layer.blocks) {
        w.tag(layer.tagSignature);
        w.tag(key);
        w.u32(std::uint32_t(bytes.size()));
        w.bytes(bytes);
    }
    if (layer.text) {
        const Bytes block = textBlock(*layer.text);
        w.tag(layer.tagSignature);
        w.tag("tySh");
        w.u32(std::uint32_t(block.size()));
        w.bytes(block);
    }
    if (layer.lyid) {
        w.tag(layer.tagSignature);
        w.tag("lyid");
        w.u32(4);
        w.u32(1);
    }
    w.patch32(extraAt, std::uint32_t(w.out.size() - extraAt - 4));
}

} // namespace

Bytes encodeRleRow(const std::uint8_t* row, std::size_t width)
{
    Bytes out;
    std::size_t x = 0;
    while (x < width) {
        std::size_t run = 1;
        while (x + run < width && run < 128 && row[x + run] == row[x])
            ++run;
        if (run >= 2) {
            out.push_back(std::uint8_t(std::int8_t(1 - int(run))));
            out.push_back(row[x]);
            x += run;
            continue;
        }
        std::size_t literal = 1;
        while (x + literal < width && literal < 128 &&
               !(x + literal + 1 < width && row[x + literal] == row[x + literal + 1]))
            ++literal;
        out.push_back(std::uint8_t(literal - 1));
        out.insert(out.end(), row + x, row + x + literal);
        x += literal;
    }
    return out;
}

Bytes encodeChannel(const Channel& channel, std::int32_t width, std::int32_t height)
{
    if (channel.data)
        return *channel.data;
    const std::size_t w = std::size_t(std::max(width, 0));
    const std::size_t h = std::size_t(std::max(height, 0));
    Writer out;
    out.u16(channel.compression);
    if (channel.compression != 1) {
        out.bytes(channel.plane);
        return out.out;
    }
    std::vector<Bytes> rows = channel.rleRows;
    if (rows.empty()) {
        if (channel.plane.size() < w * h)
            throw std::invalid_argument("psdgen: channel plane smaller than its layer");
        for (std::size_t y = 0; y < h; ++y)
            rows.push_back(encodeRleRow(channel.plane.data() + y * w, w));
    }
    for (const Bytes& row : rows)
        out.u16(std::uint32_t(row.size()));
    for (const Bytes& row : rows)
        out.bytes(row);
    return out.out;
}

Bytes write(const Document& d)
{
    Writer w;
    w.tag(d.signature);
    w.u16(d.version);
    w.zeros(6);
    w.u16(d.channelCount);
    w.u32(d.height);
    w.u32(d.width);
    w.u16(d.depth);
    w.u16(d.mode);
    w.u32(std::uint32_t(d.colourModeData.size()));
    w.bytes(d.colourModeData);

    const std::size_t resourcesAt = w.out.size();
    w.u32(0);
    for (const Resource& r : d.resources) {
        w.tag(r.signature);
        w.u16(r.id);
        w.counted(r.name);
        if ((1 + r.name.size()) % 2 != 0)
            w.u8(0);
        w.u32(std::uint32_t(r.data.size()));
        w.bytes(r.data);
        if (r.data.size() % 2 != 0)
            w.u8(0);
    }
    w.patch32(resourcesAt, std::uint32_t(w.out.size() - resourcesAt - 4));

    const std::size_t sectionAt = w.out.size();
    w.u32(0);
    w.u32(0);
    const std::int32_t count = std::int32_t(d.layers.size());
    if (d.layerCount)
        w.u16(std::uint16_t(*d.layerCount));
    else
        w.u16(std::uint16_t(d.negativeLayerCount ? -count : count));
    std::vector<std::vector<Bytes>> data;
    for (const Layer& layer : d.layers) {
        std::vector<Bytes> channels;
        for (const Channel& c : layer.channels)
            channels.push_back(encodeChannel(c, layer.width(), layer.height()));
        writeLayerRecord(w, layer, channels);
        data.push_back(std::move(channels));
    }
    for (const auto& channels : data) {
        for (const Bytes& b : channels)
            w.bytes(b);
    }
    w.patch32(sectionAt + 4, std::uint32_t(w.out.size() - sectionAt - 8));
    w.u32(0);
    w.patch32(sectionAt, std::uint32_t(w.out.size() - sectionAt - 4));
    // The merged image: raw, left empty (not read).
    w.u16(0);
    return w.out;
}

Resource pathResource(std::uint16_t id, const std::string& name, const std::vector<Subpath>& subpaths,
                      std::uint32_t width, std::uint32_t height)
{
    Resource r;
    r.id = id;
    r.name = name;
    Writer w;
    for (const Subpath& s : subpaths) {
        w.u16(s.open ? 3 : 0);
        w.u16(std::uint32_t(s.knots.size()));
        w.zeros(22);
        for (std::size_t i = 0; i < s.knots.size(); ++i) {
            const Knot& k = s.knots[i];
            w.u16(s.open ? 4 + std::uint32_t(i % 2) : 1 + std::uint32_t(i % 2));
            const std::int32_t vertical = std::int32_t(std::lround(k.y * 16777216.0 / height));
            const std::int32_t horizontal = std::int32_t(std::lround(k.x * 16777216.0 / width));
            for (int point = 0; point < 3; ++point) {
                w.i32(vertical);
                w.i32(horizontal);
            }
        }
    }
    r.data = w.out;
    return r;
}

Channel planeChannel(std::int16_t id, Bytes plane, std::uint16_t compression)
{
    Channel c;
    c.id = id;
    c.compression = compression;
    c.plane = std::move(plane);
    return c;
}

Channel solidChannel(std::int16_t id, std::int32_t width, std::int32_t height, std::uint8_t value,
                     std::uint16_t compression)
{
    const std::size_t area = std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0));
    return planeChannel(id, Bytes(area, value), compression);
}

Layer solidLayer(const std::string& name, std::int32_t top, std::int32_t left, std::int32_t bottom,
                 std::int32_t right, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::optional<std::uint8_t> alpha,
                 std::uint16_t compression)
{
    Layer layer;
    layer.name = name;
    layer.top = top;
    layer.left = left;
    layer.bottom = bottom;
    layer.right = right;
    const std::int32_t w = right - left;
    const std::int32_t h = bottom - top;
    if (alpha)
        layer.channels.push_back(solidChannel(-1, w, h, *alpha, compression));
    layer.channels.push_back(solidChannel(0, w, h, r, compression));
    layer.channels.push_back(solidChannel(1, w, h, g, compression));
    layer.channels.push_back(solidChannel(2, w, h, b, compression));
    return layer;
}

Line textLine(const std::string& characters, std::uint16_t styleMark, std::uint16_t alignment)
{
    Line line;
    line.alignment = alignment;
    for (char c : characters)
        line.characters.push_back(Character{std::uint8_t(c), styleMark});
    return line;
}

} // namespace psdgen
