#include "tools/psdgen/Description.h"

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

class Parser {
public:
    Parser(const std::string& text, const std::string& source) : source(source)
    {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line))
            lines.push_back(line);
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
        while (next()) {
            const std::string& item = t[0];
            if (item == "end") {
                const std::int32_t w = layer.width();
                const std::int32_t h = layer.height();
                if (fill) {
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
