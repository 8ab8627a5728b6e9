#include "tools/psdgen/Description.h"

#include "engine/core/text/TextLines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace psdgen {

namespace {

std::vector<std::string> tokens(const std::string& line, const std::string& where)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            const std::size_t close = line.find('"', i + 1);
            if (close == std::string::npos)
                throw std::runtime_error(where + ": unterminated string");
            out.push_back(line.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            std::size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r')
                ++end;
            out.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return out;
}

// Shapes drawn over a layer's pixels, in image coordinates.
struct Shape {
    enum Kind { Box, Disc, Ring, Ticks, Glyphs } kind = Box;
    double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0;
    int count = 0;
    std::string text;
    std::array<std::uint8_t, 4> colour{0, 0, 0, 255};
};

// The built-in pixel font: 5 rows top down, 3 columns wide but for "m"
// (5, so that its three stems stand apart); in a row, bit width - 1 is the
// left column.
struct Glyph {
    char c;
    int width;
    std::array<std::uint8_t, 5> rows;
};

const Glyph* glyphOf(char c)
{
    static const Glyph font[] = {
        {'0', 3, {7, 5, 5, 5, 7}}, {'1', 3, {2, 6, 2, 2, 7}}, {'2', 3, {7, 1, 7, 4, 7}},
        {'3', 3, {7, 1, 3, 1, 7}}, {'4', 3, {5, 5, 7, 1, 1}}, {'5', 3, {7, 4, 7, 1, 7}},
        {'6', 3, {7, 4, 7, 5, 7}}, {'7', 3, {7, 1, 1, 2, 2}}, {'8', 3, {7, 5, 7, 5, 7}},
        {'9', 3, {7, 5, 7, 1, 7}}, {'N', 3, {5, 7, 7, 7, 5}}, {'E', 3, {7, 4, 6, 4, 7}},
        {'S', 3, {7, 4, 7, 1, 7}}, {'W', 3, {5, 5, 7, 7, 5}}, {'K', 3, {5, 5, 6, 5, 5}},
        {'M', 3, {5, 7, 7, 5, 5}}, {'H', 3, {5, 5, 7, 5, 5}}, {'/', 3, {1, 1, 2, 4, 4}},
        {'x', 3, {0, 5, 2, 5, 0}}, {' ', 3, {0, 0, 0, 0, 0}}, {'A', 3, {2, 5, 7, 5, 5}},
        {'L', 3, {4, 4, 4, 4, 7}}, {'T', 3, {7, 2, 2, 2, 2}}, {'m', 5, {0, 30, 21, 21, 21}},
    };
    for (const Glyph& glyph : font)
        if (glyph.c == c)
            return &glyph;
    return nullptr;
}

// Straight-alpha RGBA pixels of a layer with "over" blending.
class Canvas {
public:
    Canvas(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height)
        : left(left), top(top), width(width), height(height), pixels(std::size_t(width) * std::size_t(height) * 4, 0)
    {
    }
    void fill(const std::array<std::uint8_t, 4>& c)
    {
        for (std::size_t i = 0; i < pixels.size(); i += 4)
            std::copy(c.begin(), c.end(), pixels.begin() + std::ptrdiff_t(i));
    }
    // Blends colour over pixel (x, y) of the image with coverage 0..1.
    void blend(std::int32_t x, std::int32_t y, const std::array<std::uint8_t, 4>& c, double coverage)
    {
        x -= left;
        y -= top;
        if (x < 0 || y < 0 || x >= width || y >= height || coverage <= 0.0)
            return;
        std::uint8_t* p = &pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
        const double sa = c[3] / 255.0 * std::min(coverage, 1.0), da = p[3] / 255.0;
        const double oa = sa + da * (1.0 - sa);
        for (int k = 0; k < 3; ++k)
            p[k] = oa > 0.0 ? std::uint8_t(std::lround((c[k] * sa + p[k] * da * (1.0 - sa)) / oa)) : 0;
        p[3] = std::uint8_t(std::lround(oa * 255.0));
    }
    // Blends colour where inside(x, y) holds, with 4 x 4 samples a pixel.
    template <class Inside>
    void cover(const std::array<std::uint8_t, 4>& c, Inside inside)
    {
        for (std::int32_t y = top; y < top + height; ++y)
            for (std::int32_t x = left; x < left + width; ++x) {
                int hits = 0;
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j)
                        hits += inside(x + (j + 0.5) / 4.0, y + (i + 0.5) / 4.0) ? 1 : 0;
                blend(x, y, c, hits / 16.0);
            }
    }
    Bytes plane(int k) const
    {
        Bytes out(std::size_t(width) * std::size_t(height));
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = pixels[i * 4 + std::size_t(k)];
        return out;
    }

private:
    std::int32_t left, top, width, height;
    std::vector<std::uint8_t> pixels;
};

void draw(Canvas& canvas, const Shape& s)
{
    constexpr double kDegree = 3.14159265358979323846 / 180.0;
    switch (s.kind) {
    case Shape::Box:
        canvas.cover(s.colour, [&](double x, double y) { return y >= s.a && x >= s.b && y < s.c && x < s.d; });
        break;
    case Shape::Disc:
    case Shape::Ring: {
        const double inner = s.kind == Shape::Ring ? s.c : -1.0, outer = s.kind == Shape::Ring ? s.d : s.c;
        canvas.cover(s.colour, [&](double x, double y) {
            const double r = std::hypot(x - s.a, y - s.b);
            return r < outer && r >= inner;
        });
        break;
    }
    case Shape::Ticks:
        // count marks from angle f to g (degrees clockwise from up), each a
        // bar of width e from radius c to d.
        for (int i = 0; i < s.count; ++i) {
            const double angle = (s.count == 1 ? s.f : s.f + (s.g - s.f) * i / (s.count - 1)) * kDegree;
            const double ux = std::sin(angle), uy = -std::cos(angle);
            canvas.cover(s.colour, [&](double x, double y) {
                const double dx = x - s.a, dy = y - s.b;
                const double along = dx * ux + dy * uy, across = dx * uy - dy * ux;
                return along >= s.c && along < s.d && std::fabs(across) < s.e / 2.0;
            });
        }
        break;
    case Shape::Glyphs: {
        // Centred on (a, b), cells of c pixels, one empty column between.
        const int cell = int(s.c);
        int columns = -1;
        for (char c : s.text)
            columns += glyphOf(c)->width + 1;
        const int w = columns * cell, h = 5 * cell;
        const int x0 = int(std::floor(s.a - w / 2.0 + 0.5)), y0 = int(std::floor(s.b - h / 2.0 + 0.5));
        int left = 0; // the glyph's first column
        for (char c : s.text) {
            const Glyph& glyph = *glyphOf(c);
            for (int row = 0; row < 5; ++row)
                for (int column = 0; column < glyph.width; ++column)
                    if (glyph.rows[std::size_t(row)] & (1 << (glyph.width - 1 - column)))
                        for (int i = 0; i < cell; ++i)
                            for (int j = 0; j < cell; ++j)
                                canvas.blend(x0 + (left + column) * cell + j, y0 + row * cell + i, s.colour, 1.0);
            left += glyph.width + 1;
        }
        break;
    }
    }
}

class Parser {
public:
    Parser(const std::string& text, const std::string& source) : source(source)
    {
        for (const std::string_view line : textLines(text))
            lines.emplace_back(line);
    }

    Document parse()
    {
        while (next()) {
            const std::string& item = t[0];
            if (item == "image") {
                arity(3);
                doc.width = std::uint32_t(integer(1));
                doc.height = std::uint32_t(integer(2));
            } else if (item == "path") {
                parsePath();
            } else if (item == "layer" || item == "text") {
                parseLayer(item == "text");
            } else {
                fail("unknown item \"" + item + "\"");
            }
        }
        return doc;
    }

private:
    bool next()
    {
        while (index < lines.size()) {
            t = tokens(lines[index++], where());
            if (!t.empty())
                return true;
        }
        return false;
    }
    std::string where() const { return source + ":" + std::to_string(index); }
    [[noreturn]] void fail(const std::string& what) const { throw std::runtime_error(where() + ": " + what); }
    void arity(std::size_t n) const
    {
        if (t.size() < n)
            fail("\"" + t[0] + "\" needs " + std::to_string(n - 1) + " values");
    }
    double number(std::size_t i) const
    {
        if (i >= t.size())
            fail("missing value after \"" + t[0] + "\"");
        try {
            std::size_t used = 0;
            const double v = std::stod(t[i], &used);
            if (used != t[i].size() || !std::isfinite(v))
                throw std::invalid_argument(t[i]);
            return v;
        } catch (const std::exception&) {
            fail("\"" + t[i] + "\" is not a number");
        }
    }
    long integer(std::size_t i) const
    {
        const double v = number(i);
        if (v != std::floor(v) || std::fabs(v) > 2147483647.0)
            fail("\"" + t[i] + "\" is not a whole number");
        return long(v);
    }

    void parsePath()
    {
        arity(2);
        std::string name = t[1];
        std::uint16_t id = 2000;
        if (t.size() >= 4 && t[2] == "id")
            id = std::uint16_t(integer(3));
        std::vector<Subpath> subpaths;
        while (next()) {
            if (t[0] == "end") {
                doc.resources.push_back(pathResource(id, name, subpaths, doc.width, doc.height));
                return;
            }
            if (t[0] == "closed" || t[0] == "open") {
                subpaths.push_back(Subpath{t[0] == "open", {}});
            } else if (t[0] == "knot") {
                if (subpaths.empty())
                    fail("knot before \"closed\" or \"open\"");
                subpaths.back().knots.push_back(Knot{number(1), number(2)});
            } else {
                fail("unknown path item \"" + t[0] + "\"");
            }
        }
        fail("path \"" + name + "\" has no \"end\"");
    }

    void parseLayer(bool isText)
    {
        arity(2);
        Layer layer;
        layer.name = t[1];
        std::optional<std::array<std::uint8_t, 4>> fill;
        bool hasAlpha = false;
        std::uint16_t compression = 1;
        Text text;
        std::vector<Shape> shapes;
        while (next()) {
            const std::string& item = t[0];
            if (item == "end") {
                const std::int32_t w = layer.width();
                const std::int32_t h = layer.height();
                if (!shapes.empty()) {
                    Canvas canvas(layer.left, layer.top, w, h);
                    if (fill)
                        canvas.fill(*fill);
                    for (const Shape& shape : shapes)
                        draw(canvas, shape);
                    layer.channels.push_back(planeChannel(-1, canvas.plane(3), compression));
                    for (int c = 0; c < 3; ++c)
                        layer.channels.push_back(planeChannel(std::int16_t(c), canvas.plane(c), compression));
                } else if (fill) {
                    if (hasAlpha)
                        layer.channels.push_back(solidChannel(-1, w, h, (*fill)[3], compression));
                    for (int c = 0; c < 3; ++c)
                        layer.channels.push_back(solidChannel(std::int16_t(c), w, h, (*fill)[c], compression));
                }
                if (isText)
                    layer.text = text;
                doc.layers.push_back(layer);
                return;
            }
            if (item == "rect") {
                arity(5);
                layer.top = std::int32_t(integer(1));
                layer.left = std::int32_t(integer(2));
                layer.bottom = std::int32_t(integer(3));
                layer.right = std::int32_t(integer(4));
            } else if (item == "fill") {
                arity(4);
                fill = std::array<std::uint8_t, 4>{byte(1), byte(2), byte(3), 255};
                hasAlpha = t.size() >= 5;
                if (hasAlpha)
                    (*fill)[3] = byte(4);
            } else if (!isText && (item == "box" || item == "disc" || item == "ring" || item == "ticks" ||
                                   item == "glyphs")) {
                shapes.push_back(parseShape());
            } else if (item == "opacity") {
                layer.opacity = byte(1);
            } else if (item == "blend") {
                arity(2);
                layer.blendKey = t[1];
            } else if (item == "flags") {
                layer.flags = byte(1);
            } else if (item == "compression") {
                arity(2);
                if (t[1] != "raw" && t[1] != "rle")
                    fail("compression is raw or rle");
                compression = t[1] == "raw" ? 0 : 1;
            } else if (isText && item == "at") {
                text.tx = number(1);
                text.ty = number(2);
            } else if (isText && item == "face") {
                arity(4);
                text.faces.push_back(Face{std::uint16_t(integer(1)), t[2], t[2], t[3], {}});
            } else if (isText && item == "style") {
                parseStyle(text);
            } else if (isText && item == "scaling") {
                text.scaling = number(1);
            } else if (isText && item == "line") {
                arity(4);
                Line line;
                line.alignment = std::uint16_t(integer(1));
                for (std::size_t i = 2; i + 1 < t.size(); i += 2) {
                    const std::uint16_t mark = std::uint16_t(integer(i));
                    for (char c : t[i + 1])
                        line.characters.push_back(Character{std::uint8_t(c), mark});
                }
                text.lines.push_back(line);
            } else if (isText && item == "colour") {
                arity(5);
                const std::string& space = t[1];
                text.colourSpace = space == "rgb" ? 0 : space == "hsb" ? 1 : space == "cmyk" ? 2 : 0xFFFF;
                if (text.colourSpace == 0xFFFF)
                    fail("colour space is rgb, hsb or cmyk");
                for (std::size_t i = 0; i < 4; ++i)
                    text.colour[i] = i + 2 < t.size() ? fraction(i + 2) : 0;
            } else if (isText && item == "faux") {
                arity(3);
                text.hasFaux = true;
                text.faux.push_back(Faux{std::uint16_t(integer(1)), std::uint16_t(integer(2))});
            } else {
                fail("unknown layer item \"" + item + "\"");
            }
        }
        fail("layer \"" + layer.name + "\" has no \"end\"");
    }

    // A shape's numbers, then its colour r g b [alpha].
    Shape parseShape()
    {
        Shape shape;
        std::size_t i = 1;
        const auto numbers = [&](int n) {
            double* out[] = {&shape.a, &shape.b, &shape.c, &shape.d, &shape.e, &shape.f, &shape.g};
            for (int k = 0; k < n; ++k)
                *out[k] = number(i++);
        };
        const std::string& item = t[0];
        if (item == "box") {
            shape.kind = Shape::Box;
            numbers(4);
        } else if (item == "disc") {
            shape.kind = Shape::Disc;
            numbers(3);
        } else if (item == "ring") {
            shape.kind = Shape::Ring;
            numbers(4);
        } else if (item == "ticks") {
            shape.kind = Shape::Ticks;
            numbers(7);
            shape.count = int(integer(i++));
            if (shape.count < 1)
                fail("ticks need a count of at least 1");
        } else {
            shape.kind = Shape::Glyphs;
            numbers(2);
            shape.c = double(integer(i++));
            if (shape.c < 1)
                fail("glyphs need a cell size of at least 1");
            if (i >= t.size())
                fail("missing value after \"" + item + "\"");
            shape.text = t[i++];
            for (char c : shape.text)
                if (!glyphOf(c))
                    fail(std::string("no glyph for \"") + c + "\"");
        }
        for (int k = 0; k < 3; ++k)
            shape.colour[std::size_t(k)] = byte(i++);
        shape.colour[3] = i < t.size() ? byte(i) : 255;
        return shape;
    }

    void parseStyle(Text& text)
    {
        arity(4);
        Style s;
        s.mark = std::uint16_t(integer(1));
        s.faceMark = std::uint16_t(integer(2));
        s.size = number(3);
        for (std::size_t i = 4; i < t.size(); i += 2) {
            const double v = number(i + 1);
            if (t[i] == "leading")
                s.leading = v;
            else if (t[i] == "tracking")
                s.tracking = v;
            else if (t[i] == "kerning")
                s.kerning = v;
            else if (t[i] == "shift")
                s.baseShift = v;
            else
                fail("unknown style value \"" + t[i] + "\"");
        }
        text.styles.push_back(s);
    }

    std::uint8_t byte(std::size_t i) const
    {
        const long v = integer(i);
        if (v < 0 || v > 255)
            fail("\"" + t[i] + "\" is not 0..255");
        return std::uint8_t(v);
    }
    std::uint16_t fraction(std::size_t i) const
    {
        const double v = number(i);
        if (v < 0 || v > 1)
            fail("\"" + t[i] + "\" is not 0..1");
        return std::uint16_t(std::min(65535.0, std::round(v * 65536.0)));
    }

    std::string source;
    std::vector<std::string> lines;
    std::size_t index = 0;
    std::vector<std::string> t;
    Document doc;
};

} // namespace

Document parseDescription(const std::string& text, const std::string& source)
{
    return Parser(text, source).parse();
}

} // namespace psdgen
