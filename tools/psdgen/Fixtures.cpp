#include "tools/psdgen/Fixtures.h"

#include <cstring>

namespace psdgen {

namespace {

Resource plainResource(std::uint16_t id, const std::string& name, std::size_t size)
{
    Resource r;
    r.id = id;
    r.name = name;
    for (std::size_t i = 0; i < size; ++i)
        r.data.push_back(std::uint8_t(0x40 + i));
    return r;
}

const std::vector<Subpath> rectangle(double left, double top, double right, double bottom)
{
    return {Subpath{false, {{left, top}, {right, top}, {right, bottom}, {left, bottom}}}};
}

Text captionText()
{
    Text t;
    t.tx = 10.4;
    t.ty = 20.6;
    t.faces = {Face{7, "DejaVuSans", "DejaVu Sans", "Regular", {}},
               Face{9, "DejaVuSans-BoldOblique", "DejaVu Sans", "Bold Italic", {1, 2, 3}}};
    t.styles = {Style{100, 7, 12, 0, 0, 14, 0, 1, 0}, Style{101, 9, 10, 1, 0, 0, 0, 0, 0},
                Style{102, 7, 16, 0, 0.5, 0, 2, 0, 1}};
    t.scaling = 2.0;
    Line first;
    first.alignment = 0;
    first.characters = {{'A', 100}, {'b', 100}, {'C', 102}, {'d', 100}, {13, 100}};
    t.lines = {first, textLine("OK", 100, 65535)};
    t.colourSpace = 0;
    t.colour[0] = 65535;
    t.colour[1] = 32768;
    t.colour[2] = 0;
    t.hasFaux = true;
    t.faux = {Faux{100, 1}, Faux{101, 2}, Faux{102, 0}};
    return t;
}

Text simpleText(std::uint16_t space, std::uint16_t c1, std::uint16_t c2, std::uint16_t c3, std::uint16_t c4)
{
    Text t;
    t.faces = {Face{3, "", "DejaVu Sans", "Bold", {}}};
    t.styles = {Style{5, 3, 8, 0, 0, 0, 0, 0, 0}};
    t.lines = {textLine("Hi", 5)};
    t.colourSpace = space;
    t.colour[0] = c1;
    t.colour[1] = c2;
    t.colour[2] = c3;
    t.colour[3] = c4;
    return t;
}

Layer textLayer(const std::string& name, const Text& text, std::int32_t top, std::int32_t left)
{
    Layer l = solidLayer(name, top, left, top + 20, left + 60, 0, 0, 0, 0);
    l.text = text;
    return l;
}

Bytes written(const Document& d) { return write(d); }

} // namespace

Document standardDocument()
{
    Document d;
    d.resources.push_back(plainResource(1005, "", 3));
    d.resources.push_back(plainResource(1005, "ab", 5));
    d.resources.push_back(plainResource(1006, "abc", 4));
    d.resources.push_back(pathResource(1999, "p1999", rectangle(0, 0, 10, 10), d.width, d.height));
    d.resources.push_back(pathResource(2000, "ok", rectangle(10, 10, 60, 40), d.width, d.height));
    d.resources.push_back(pathResource(2999, "_hit", rectangle(100, 100, 140, 120), d.width, d.height));
    d.resources.push_back(
        pathResource(2001, "line", {Subpath{true, {{0, 0}, {160, 120}, {320, 0}}}}, d.width, d.height));
    d.resources.push_back(pathResource(2002, "two", {Subpath{false, {{80, 60}}}}, d.width, d.height));
    d.resources.push_back(pathResource(2003, "none", {}, d.width, d.height));
    d.resources.push_back(pathResource(3000, "p3000", rectangle(0, 0, 10, 10), d.width, d.height));

    auto& layers = d.layers;
    layers.push_back(solidLayer("ok", 10, 10, 40, 60, 200, 10, 10));
    layers.back().blendingRanges = Bytes(40, 0xFF);
    layers.push_back(solidLayer("ok_over", 10, 10, 40, 60, 220, 30, 30, 255));
    layers.push_back(solidLayer("ok_press_r", 10, 10, 40, 60, 180, 0, 0, 255));
    layers.push_back(solidLayer("ok_disabled", 10, 10, 40, 60, 90, 90, 90, 255));
    layers.push_back(solidLayer("button", 50, 10, 70, 60, 1, 1, 1));
    layers.push_back(solidLayer("glow.", 0, 0, 4, 4, 250, 250, 0));
    layers.push_back(solidLayer("button", 50, 70, 70, 120, 2, 2, 2));
    layers.push_back(solidLayer("back*", 0, 0, 240, 320, 0, 0, 40, 128));
    layers.push_back(solidLayer("button", 50, 130, 70, 180, 3, 3, 3));
    layers.push_back(solidLayer("title$", 0, 0, 8, 8, 1, 2, 3, 200));
    layers.push_back(solidLayer("#panel", 0, 0, 8, 8, 4, 5, 6));
    layers.push_back(solidLayer(".panel2", 0, 0, 8, 8, 4, 5, 6));
    layers.push_back(solidLayer("x.$", 0, 0, 8, 8, 7, 8, 9));
    layers.push_back(solidLayer("hidden", 0, 0, 8, 8, 7, 8, 9));
    layers.back().flags = 2;
    layers.push_back(solidLayer("left", 0, 0, 2, 2, 11, 12, 13));
    layers.push_back(solidLayer("empty", 5, 5, 9, 5, 99, 99, 99));
    layers.push_back(solidLayer("right", 0, 0, 2, 3, 21, 22, 23));
    layers.push_back(solidLayer("shade", 0, 0, 4, 4, 100, 150, 200));
    layers.back().blendKey = "mul ";
    layers.push_back(solidLayer("screen", 0, 0, 4, 4, 100, 150, 200));
    layers.back().blendKey = "scrn";
    layers.push_back(solidLayer("half", 0, 0, 3, 5, 10, 20, 30, 200, 0));
    layers.back().opacity = 128;
    layers.push_back(solidLayer("wide", 0, 0, 8, 3000, 5, 6, 7));
    // Red written run by run: a -128 header, literals and repeats.
    layers.push_back(solidLayer("runs", 0, 0, 2, 4, 0, 0, 0));
    layers.back().channels[0].rleRows = {Bytes{0x80, 1, 7, 8, std::uint8_t(-1), 9}, Bytes{std::uint8_t(-3), 4}};
    layers.push_back(textLayer("caption", captionText(), 100, 20));
    layers.push_back(textLayer("note", simpleText(1, 0, 65535, 32768, 0), 130, 20));
    layers.push_back(textLayer("ink", simpleText(2, 65535, 0, 65535, 32768), 160, 20));
    return d;
}

Document smallDocument()
{
    Document d;
    d.width = 64;
    d.height = 32;
    d.resources.push_back(pathResource(2000, "base", rectangle(0, 0, 32, 16), d.width, d.height));
    d.layers.push_back(solidLayer("base", 0, 0, 16, 32, 10, 20, 30));
    d.layers.push_back(solidLayer("top", 4, 4, 12, 20, 200, 100, 50, 128));
    d.layers.push_back(textLayer("label", simpleText(0, 65535, 65535, 65535, 0), 16, 0));
    return d;
}

std::vector<NamedFile> messageFiles()
{
    std::vector<NamedFile> files;
    auto add = [&](const std::string& name, const Document& d) { files.emplace_back(name, written(d)); };
    const Document base = smallDocument();
    Document d;

    d = base, d.signature = "8BPX", add("bad_signature.psd", d);
    d = base, d.signature = std::string("8BP\0", 4), add("zero_byte_signature.psd", d);
    d = base, d.version = 2, add("bad_version.psd", d);
    d = base, d.depth = 16, add("bad_depth.psd", d);
    d = base, d.mode = 4, add("bad_mode.psd", d);
    d = base, d.resources[0].signature = "MeSa", add("bad_resource_signature.psd", d);
    d = base, d.layers[0].channels.push_back(d.layers[0].channels.back()),
    d.layers[0].channels.push_back(d.layers[0].channels.back()), add("five_channels.psd", d);
    d = base, d.layers[0].blendSignature = "8BIX", add("bad_blend_signature.psd", d);
    d = base, d.layers[0].maskLength = 20, add("layer_mask.psd", d);
    d = base, d.layers[1].blendKey = "scrn", add("bad_blend_key.psd", d);
    d = base, d.layers[0].tagSignature = "8BIX", add("bad_tag_signature.psd", d);
    d = base, d.layers[2].text->styles[0].faceMark = 4, add("face_mark.psd", d);
    d = base, d.layers[2].text->lines[0].alignment = 3, add("line_alignment.psd", d);
    d = base, d.layers[2].text->lines[0].characters[1].styleMark = 6, add("style_mark.psd", d);
    d = base, d.layers[2].text->colourSpace = 5, add("color_space.psd", d);
    d = base, d.layers[2].text->hasFaux = true, d.layers[2].text->faux = {Faux{6, 1}}, add("faux_style_mark.psd", d);
    d = base, d.layers[0].channels[1].compression = 2, add("compression.psd", d);
    // Control sequences where the messages quote the file.
    d = base, d.signature = "\x1b[2J", add("escape_signature.psd", d);
    d = base, d.layers[1].name = "\x1b]0;x\x07", d.layers[1].blendKey = "\x1b[0m", add("escape_layer_name.psd", d);
    return files;
}

std::vector<NamedFile> robustnessFiles()
{
    std::vector<NamedFile> files;
    const Bytes whole = write(smallDocument());
    for (std::size_t cut : {std::size_t(3), std::size_t(20), std::size_t(40), whole.size() / 2, whole.size() - 40}) {
        files.emplace_back("truncated_" + std::to_string(cut) + ".psd", Bytes(whole.begin(), whole.begin() + cut));
    }

    Document d = smallDocument();
    Resource odd = pathResource(2001, "odd", {Subpath{false, {}}}, d.width, d.height);
    odd.data.push_back(0x55);
    d.resources.push_back(odd);
    files.emplace_back("path_27_bytes.psd", write(d));

    d = smallDocument();
    for (Layer& l : d.layers)
        l.lyid = false;
    files.emplace_back("no_lyid.psd", write(d));

    d = smallDocument();
    // A row whose runs pass its 32 pixels: 100 repeats, then literals.
    Channel& overrun = d.layers[0].channels[0];
    overrun.rleRows.assign(16, Bytes{std::uint8_t(-99), 7, 3, 1, 2, 3, 4});
    files.emplace_back("rle_overrun.psd", write(d));

    d = smallDocument();
    Channel& shortChannel = d.layers[0].channels[1];
    shortChannel.data = Bytes{0, 0, 1, 2, 3};
    files.emplace_back("short_channel.psd", write(d));

    d = smallDocument();
    d.layers[1].right = d.layers[1].left + 30001;
    d.layers[1].channels = {solidChannel(0, 0, 0, 0, 0)};
    files.emplace_back("too_wide.psd", write(d));

    // A count that promises far more layer records than the file holds.
    d = smallDocument();
    d.layerCount = -32768;
    files.emplace_back("many_layers_promised.psd", write(d));
    return files;
}

Layer benchmarkLayer(std::int32_t width, std::int32_t height, std::uint16_t compression)
{
    Layer layer;
    layer.name = "bench";
    layer.right = width;
    layer.bottom = height;
    std::uint32_t seed = 12345;
    for (std::int16_t id : {std::int16_t(-1), std::int16_t(0), std::int16_t(1), std::int16_t(2)}) {
        Bytes plane(std::size_t(width) * std::size_t(height));
        for (std::int32_t y = 0; y < height; ++y) {
            std::uint8_t* row = plane.data() + std::size_t(y) * std::size_t(width);
            if (y % 2 == 0) {
                for (std::int32_t x = 0; x < width; ++x) {
                    seed = seed * 1664525u + 1013904223u;
                    row[x] = std::uint8_t(seed >> 24);
                }
            } else {
                std::memset(row, (y * 37 + id) & 0xFF, std::size_t(width));
            }
        }
        layer.channels.push_back(planeChannel(id, std::move(plane), compression));
    }
    return layer;
}

} // namespace psdgen
