// Small TrueType fonts written by the tests: every character of a set is a
// plain box, a glyph of its own. Enough for FreeType to draw and for
// fontconfig to list under the family given.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fontfixture {

// What a character's glyph is: a box; an outline whose points the glyph
// data does not hold (FreeType refuses to load it); an outline of one point,
// which loads and draws no ink.
enum class EGlyphs { Boxes, Unloadable, Inkless };

struct CFixtureFont {
    std::string family;
    // The characters mapped, in increasing order.
    std::vector<char32_t> characters;
    // Glyph names (format 2 "post" table) "a1", "a2", ... as a dingbat font
    // names its symbols; none (format 3) when false.
    bool dingbatNames = false;
    EGlyphs glyphs = EGlyphs::Boxes;
    // Each box is 500 x 700 units: at 1000 a little under an em.
    std::uint16_t unitsPerEm = 1000;
};

inline void be16(std::string& s, std::uint32_t v)
{
    s += char((v >> 8) & 0xFF);
    s += char(v & 0xFF);
}

inline void be32(std::string& s, std::uint32_t v)
{
    be16(s, v >> 16);
    be16(s, v & 0xFFFF);
}

inline std::string utf16(const std::string& ascii)
{
    std::string out;
    for (char c : ascii)
        be16(out, std::uint8_t(c));
    return out;
}

inline std::string buildFont(const CFixtureFont& font)
{
    const std::uint32_t glyphs = std::uint32_t(font.characters.size()) + 1; // .notdef first, empty
    std::map<std::string, std::string> tables;

    std::string& head = tables["head"];
    be32(head, 0x00010000);
    be32(head, 0x00010000);
    be32(head, 0);          // checksum adjustment
    be32(head, 0x5F0F3CF5); // magic
    be16(head, 0x000B);
    be16(head, font.unitsPerEm);
    head += std::string(16, '\0');
    be16(head, 50);
    be16(head, 0);
    be16(head, 550);
    be16(head, 700);
    be16(head, 0); // mac style
    be16(head, 8);
    be16(head, 2);
    be16(head, 1); // long offsets
    be16(head, 0);

    std::string& hhea = tables["hhea"];
    be32(hhea, 0x00010000);
    be16(hhea, 800);
    be16(hhea, std::uint16_t(-200));
    be16(hhea, 0);
    be16(hhea, 600);
    be16(hhea, 50);
    be16(hhea, 50);
    be16(hhea, 550);
    be16(hhea, 1);
    be16(hhea, 0);
    be16(hhea, 0);
    hhea += std::string(8, '\0');
    be16(hhea, 0);
    be16(hhea, glyphs);

    std::string& maxp = tables["maxp"];
    be32(maxp, 0x00010000);
    be16(maxp, glyphs);
    const std::uint16_t limits[13] = {4, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0};
    for (std::uint16_t v : limits)
        be16(maxp, v);

    std::string& hmtx = tables["hmtx"];
    for (std::uint32_t g = 0; g < glyphs; ++g) {
        be16(hmtx, 600);
        be16(hmtx, 50);
    }

    // One contour: the box (50,0)-(550,700), clockwise.
    std::string box;
    be16(box, 1);
    be16(box, 50);
    be16(box, 0);
    be16(box, 550);
    be16(box, 700);
    if (font.glyphs == EGlyphs::Unloadable) {
        // 40 contours of 4000 points, none of them in the data.
        be16(box, 40);
        be16(box, 4000);
        box[1] = 40;
    } else if (font.glyphs == EGlyphs::Inkless) {
        be16(box, 0);
        be16(box, 0);
        box += '\x01';
        be16(box, 300);
        be16(box, 350);
    } else {
        be16(box, 3);
        be16(box, 0);
        box += std::string(4, '\x01');
        for (int dx : {50, 0, 500, 0})
            be16(box, std::uint16_t(dx));
        for (int dy : {0, 700, 0, -700})
            be16(box, std::uint16_t(dy));
    }
    box += std::string((4 - box.size() % 4) % 4, '\0');
    std::string& glyf = tables["glyf"];
    std::string& loca = tables["loca"];
    be32(loca, 0);
    be32(loca, 0);
    for (std::uint32_t g = 1; g < glyphs; ++g) {
        glyf += box;
        be32(loca, std::uint32_t(glyf.size()));
    }

    // Format 4: runs of consecutive characters, glyphs 1, 2, ... in order.
    struct CRun {
        std::uint32_t first, last, glyph;
    };
    std::vector<CRun> runs;
    for (std::size_t i = 0; i < font.characters.size(); ++i) {
        const std::uint32_t c = font.characters[i];
        if (!runs.empty() && runs.back().last + 1 == c)
            runs.back().last = c;
        else
            runs.push_back({c, c, std::uint32_t(i + 1)});
    }
    runs.push_back({0xFFFF, 0xFFFF, 0});
    const std::uint32_t segments = std::uint32_t(runs.size());
    std::uint32_t power = 1;
    while (power * 2 <= segments)
        power *= 2;
    std::string sub;
    be16(sub, 4);
    be16(sub, 16 + 8 * segments);
    be16(sub, 0);
    be16(sub, segments * 2);
    be16(sub, power * 2);
    std::uint32_t log = 0;
    while ((1u << (log + 1)) <= power)
        ++log;
    be16(sub, log);
    be16(sub, segments * 2 - power * 2);
    for (const CRun& r : runs)
        be16(sub, r.last);
    be16(sub, 0);
    for (const CRun& r : runs)
        be16(sub, r.first);
    for (const CRun& r : runs)
        be16(sub, r.first == 0xFFFF ? 1 : (r.glyph - r.first) & 0xFFFF);
    for (std::size_t i = 0; i < runs.size(); ++i)
        be16(sub, 0);
    std::string& cmap = tables["cmap"];
    be16(cmap, 0);
    be16(cmap, 1);
    be16(cmap, 3);
    be16(cmap, 1);
    be32(cmap, 12);
    cmap += sub;

    std::string postscript;
    for (char c : font.family)
        if (c != ' ')
            postscript += c;
    const std::pair<int, std::string> names[] = {
        {1, font.family}, {2, "Regular"}, {4, font.family}, {6, postscript}};
    std::string& name = tables["name"];
    std::string strings;
    be16(name, 0);
    be16(name, 4);
    be16(name, 6 + 12 * 4);
    for (const auto& [id, text] : names) {
        const std::string encoded = utf16(text);
        be16(name, 3);
        be16(name, 1);
        be16(name, 0x409);
        be16(name, std::uint32_t(id));
        be16(name, std::uint32_t(encoded.size()));
        be16(name, std::uint32_t(strings.size()));
        strings += encoded;
    }
    name += strings;

    std::string& post = tables["post"];
    be32(post, font.dingbatNames ? 0x00020000 : 0x00030000);
    post += std::string(28, '\0');
    if (font.dingbatNames) {
        be16(post, glyphs);
        be16(post, 0); // .notdef
        for (std::uint32_t g = 1; g < glyphs; ++g)
            be16(post, 258 + g - 1);
        for (std::uint32_t g = 1; g < glyphs; ++g) {
            const std::string glyphName = "a" + std::to_string(100 + g);
            post += char(glyphName.size());
            post += glyphName;
        }
    }

    // The directory, tables in tag order (std::map keeps them so).
    const std::uint32_t count = std::uint32_t(tables.size());
    std::uint32_t power2 = 1;
    std::uint32_t log2 = 0;
    while (power2 * 2 <= count) {
        power2 *= 2;
        ++log2;
    }
    std::string out;
    be32(out, 0x00010000);
    be16(out, count);
    be16(out, power2 * 16);
    be16(out, log2);
    be16(out, count * 16 - power2 * 16);
    std::string data;
    std::uint32_t offset = 12 + 16 * count;
    for (const auto& [tag, bytes] : tables) {
        std::string padded = bytes + std::string((4 - bytes.size() % 4) % 4, '\0');
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < padded.size(); i += 4)
            sum += (std::uint32_t(std::uint8_t(padded[i])) << 24) | (std::uint32_t(std::uint8_t(padded[i + 1])) << 16) |
                   (std::uint32_t(std::uint8_t(padded[i + 2])) << 8) | std::uint32_t(std::uint8_t(padded[i + 3]));
        out += tag;
        be32(out, sum);
        be32(out, offset);
        be32(out, std::uint32_t(bytes.size()));
        data += padded;
        offset += std::uint32_t(padded.size());
    }
    return out + data;
}

// A copy of a TrueType font (its bytes) with another head.unitsPerEm; the
// table's checksum is left as it was (FreeType does not check it). Empty
// when the font has no head table.
inline std::string withUnitsPerEm(std::string font, std::uint16_t unitsPerEm)
{
    const auto at = [&font](std::size_t i, int bytes) {
        std::uint32_t v = 0;
        for (int b = 0; b < bytes; ++b)
            v = (v << 8) | std::uint8_t(font.at(i + std::size_t(b)));
        return v;
    };
    const std::uint32_t tables = at(4, 2);
    for (std::uint32_t t = 0; t < tables; ++t) {
        const std::size_t record = 12 + 16 * std::size_t(t);
        if (font.compare(record, 4, "head") != 0)
            continue;
        const std::size_t field = at(record + 8, 4) + 18;
        font.at(field) = char(unitsPerEm >> 8);
        font.at(field + 1) = char(unitsPerEm & 0xFF);
        return font;
    }
    return {};
}

// The printable characters of Latin-1 (enough for fontconfig to say the
// font covers English and other languages), less those in left.
inline std::vector<char32_t> latinCharacters(const std::string& left = "")
{
    std::vector<char32_t> out;
    for (char32_t c = 0x20; c < 0x100; ++c)
        if ((c < 0x7F || c >= 0xA0) && left.find(char(c)) == std::string::npos)
            out.push_back(c);
    return out;
}

} // namespace fontfixture
