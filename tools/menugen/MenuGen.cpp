/*
 * Turns the text of a menu layout into layered image documents, one for each page. parseLayout()
 * hands the text to a Builder, which tokenizes one line at a time and chooses a method by the
 * first word. That method reads its values in order through a shared cursor and appends layers and
 * path resources to the page opened last, so a page line must come before other items and the
 * order of lines sets the order of layers. Buttons, tables and bars are put together from a few
 * shared helpers, while scenes are painted pixel by pixel. A bad line throws a LayoutError.
 */
#include "tools/menugen/MenuGen.h"

#include "engine/core/text/TextLines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <sstream>

namespace menugen {

namespace {

using psdgen::Bytes;
using psdgen::Document;
using psdgen::Layer;

struct Colour {
    std::uint8_t r = 0, g = 0, b = 0;
};

// The look shared by every page.
const Colour labelColour{225, 228, 240};
const Colour hoverLabelColour{255, 224, 120};
const Colour hoverBarColour{52, 78, 128};
const Colour greyColour{112, 116, 128};
const Colour cellColour{214, 220, 236};
const Colour selectedCellColour{255, 210, 90};
const Colour rowBarColour{46, 66, 108};
const Colour trackColour{30, 36, 58};
const Colour thumbColour{120, 136, 180};
const Colour notchColour{70, 82, 118};
const Colour barTrackColour{62, 72, 104};
const Colour lightColour{255, 200, 70};
const char* const fontFamily = "DejaVu Sans";

// The most any count or coordinate of a layout may be: far beyond the
// canvas, small enough that no image grows without bound.
constexpr long largest = 4096;
// Scroll parts of tables and text boxes: a column this wide right of them.
constexpr int scrollWidth = 20;
constexpr int scrollGap = 6;

enum class Align { left, centre, right };

// What endOfLine() found after the fixed values. A word that is absent leaves its optional field
// empty, so each kind chooses its own default: size 22 for a button, 18 for a prevnext, 16 for a
// table.
struct Options {
    std::optional<int> size;
    std::optional<Align> align;
    bool bold = false;
    bool bottom = false;
    bool hidden = false;
    bool cellMode = false;
    std::optional<Colour> colour;
    std::optional<Colour> hover;
    std::optional<int> leading;
};

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// Splits a line at blanks, tabs and carriage returns. A # ends the line only where a token would
// start, so a#b is one token. A closing quote ends its token even without a blank after it: "a"b
// gives two.
std::vector<std::string> tokenize(const std::string& line, const std::string& where)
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
            std::string text;
            std::size_t j = i + 1;
            for (; j < line.size() && line[j] != '"'; ++j) {
                // Only the pair \n is an escape. Any other backslash stays as it stands, so a
                // quote cannot be put inside a string: the one after a backslash still ends it.
                if (line[j] == '\\' && j + 1 < line.size() && line[j + 1] == 'n') {
                    text += '\n';
                    ++j;
                } else {
                    text += line[j];
                }
            }
            if (j >= line.size())
                throw LayoutError(where + ": unterminated string");
            // A quoted token keeps a mark so that "12" is never a number.
            out.push_back("\"" + text);
            i = j + 1;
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

// An empty string in the layout is still a token of one character, its mark, so callers may look
// at the first character of any token.
bool isQuoted(const std::string& token) { return !token.empty() && token[0] == '"'; }

class Builder {
public:
    Builder(const std::string& text, const std::string& source) : source(source)
    {
        for (const std::string_view line : textLines(text))
            lines.emplace_back(line);
    }

    std::vector<Page> run()
    {
        for (lineIndex = 0; lineIndex < lines.size(); ++lineIndex) {
            t = tokenize(lines[lineIndex], where());
            if (t.empty())
                continue;
            at = 1;
            item();
        }
        // A member is not moved by a plain return, so the move is spelled out. It takes the pages
        // out of the builder, so run() serves once.
        return std::move(pages);
    }

private:
    std::string where() const { return source + ":" + std::to_string(lineIndex + 1); }
    [[noreturn]] void fail(const std::string& what) const { throw LayoutError(where() + ": " + what); }

    void item()
    {
        const std::string kind = t[0];
        if (kind == "page") {
            const std::string file = name();
            // The caller joins the name to a folder, so a leading slash and two dots in a row are
            // refused, the latter even inside a name such as a..b.
            if (file.empty() || file.find("..") != std::string::npos || file[0] == '/')
                fail("page file \"" + file + "\" must be a relative name");
            endOfLine({});
            Page page;
            page.file = file;
            page.document.width = canvasWidth;
            page.document.height = canvasHeight;
            pages.push_back(std::move(page));
            pathIds = 2000;
            return;
        }
        // doc() takes the last page and needs one to exist; this check guards all the kinds below.
        if (pages.empty())
            fail("\"" + kind + "\" before the first \"page\"");
        if (kind == "picture")
            picture();
        else if (kind == "text")
            textItem();
        else if (kind == "button")
            buttonItem();
        else if (kind == "path")
            pathItem();
        else if (kind == "table")
            table();
        else if (kind == "bar")
            bar();
        else if (kind == "prevnext")
            prevNext();
        else if (kind == "textbox")
            textBox();
        else if (kind == "input")
            input();
        else if (kind == "shot" || kind == "map")
            scene(kind == "map");
        else
            fail("unknown kind \"" + kind + "\"");
    }

    // Values.
    const std::string& token(const char* what)
    {
        if (at >= t.size())
            fail("\"" + t[0] + "\" needs " + what);
        return t[at++];
    }
    // Reads a whole number from low to high, both included. The default bounds keep sums of a few
    // coordinates far inside an int, and the narrower ones for colours and alpha make the casts to
    // eight bits exact.
    long integer(const char* what, long low = -largest, long high = largest)
    {
        const std::string& s = token(what);
        if (isQuoted(s))
            fail(std::string(what) + " expected, found a string");
        long value = 0;
        std::size_t used = 0;
        // stol stops at the first character it cannot use and throws when there is no number or it
        // does not fit a long. Both end in the same message: 12px leaves used at 2 of 4
        // characters, and an exception sets it to 0.
        try {
            value = std::stol(s, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used == 0 || used != s.size())
            fail("\"" + s + "\" is not a whole number (" + what + ")");
        if (value < low || value > high)
            fail("\"" + s + "\" is not " + std::to_string(low) + ".." + std::to_string(high) + " (" + what + ")");
        return value;
    }
    std::string name()
    {
        const std::string& s = token("a name");
        if (isQuoted(s) || s.empty())
            fail("a name expected");
        return s;
    }
    std::string string(const char* what)
    {
        const std::string& s = token(what);
        if (!isQuoted(s))
            fail(std::string(what) + " expected in double quotes");
        return s.substr(1);
    }
    Rect rect()
    {
        // One statement for each value, because the order in which the arguments of a single call
        // are evaluated is not fixed.
        Rect r;
        r.x = int(integer("x"));
        r.y = int(integer("y"));
        r.w = int(integer("a width", 1));
        r.h = int(integer("a height", 1));
        return r;
    }
    Colour colour()
    {
        Colour c;
        c.r = std::uint8_t(integer("red", 0, 255));
        c.g = std::uint8_t(integer("green", 0, 255));
        c.b = std::uint8_t(integer("blue", 0, 255));
        return c;
    }
    // The options left on the line; allowed names those the kind takes.
    Options endOfLine(std::initializer_list<const char*> allowed)
    {
        Options o;
        // Each kind ends its reading here, even with nothing allowed, so that leftover tokens are
        // errors. A word given twice is accepted and the last one counts: size 10 size 20 gives
        // 20.
        while (at < t.size()) {
            const std::string word = t[at++];
            if (std::find_if(allowed.begin(), allowed.end(), [&](const char* a) { return word == a; }) ==
                allowed.end())
                fail("unexpected \"" + (isQuoted(word) ? word.substr(1) : word) + "\" after \"" + t[0] + "\"");
            if (word == "size")
                o.size = int(integer("a size", 4, 200));
            else if (word == "left")
                o.align = Align::left;
            else if (word == "centre")
                o.align = Align::centre;
            else if (word == "right")
                o.align = Align::right;
            else if (word == "bold")
                o.bold = true;
            else if (word == "bottom")
                o.bottom = true;
            else if (word == "hidden")
                o.hidden = true;
            else if (word == "cell")
                o.cellMode = true;
            else if (word == "colour")
                o.colour = colour();
            else if (word == "hover")
                o.hover = colour();
            else if (word == "leading")
                o.leading = int(integer("a leading", 1, 400));
        }
        return o;
    }

    Document& doc() { return pages.back().document; }

    // Layers and paths.
    void addFill(const std::string& layerName, const Rect& r, Colour c, std::optional<std::uint8_t> alpha = {},
                 bool hidden = false)
    {
        Layer layer = psdgen::solidLayer(layerName, r.y, r.x, r.y + r.h, r.x + r.w, c.r, c.g, c.b, alpha);
        if (hidden)
            layer.flags = 2;
        doc().layers.push_back(std::move(layer));
    }
    // Adds one text layer with a single face and style for all its lines. A leading of 0 means
    // none was given: it goes into the style as 0, and the base line is then reckoned with 1.17 of
    // the size.
    void addText(const std::string& layerName, const Rect& r, int size, const std::string& text, Align align,
                 Colour c, bool bold = false, int leading = 0, bool hidden = false, bool atBottom = false)
    {
        Layer layer;
        layer.name = layerName;
        layer.top = r.y;
        layer.left = r.x;
        layer.bottom = r.y + r.h;
        layer.right = r.x + r.w;
        if (hidden)
            layer.flags = 2;
        psdgen::Text body;
        body.faces.push_back(psdgen::Face{1, fontFamily, fontFamily, bold ? "Bold" : "Regular", {}});
        psdgen::Style style;
        style.mark = 1;
        style.faceMark = 1;
        style.size = size;
        style.leading = leading;
        body.styles.push_back(style);
        const std::uint16_t alignment = align == Align::left ? 0 : align == Align::centre ? 1 : 65535;
        std::size_t start = 0;
        int lineCount = 0;
        while (true) {
            // At the last piece end is npos, and the count end - start reaches past the text, so
            // substr takes the rest. A text of two lines gives two pieces, the first with its
            // carriage return; an empty text still gives one empty line.
            const std::size_t end = text.find('\n', start);
            // Every line but the last ends in a carriage return.
            const std::string piece = text.substr(start, end - start) + (end == std::string::npos ? "" : "\r");
            body.lines.push_back(psdgen::textLine(piece, 1, alignment));
            ++lineCount;
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        // The base line of the first line: the text block centred in the
        // box (or at its foot), glyphs about 0.72 of the size above it.
        const double step = leading > 0 ? leading : size * 1.17;
        // From the top of the first line's glyphs to the last base line. For size 22 in a box 40
        // high at y 0: step 25.74, block 15.84, top 12.08, and the base line rounds from 27.92 to
        // 28.
        const double block = size * 0.72 + step * (lineCount - 1);
        // A box taller than two lines holds a text that code may lengthen:
        // it starts at the top.
        double top = lineCount > 1 || r.h > 2 * step ? r.y + 2 : r.y + (r.h - block) / 2;
        if (atBottom)
            top = r.y + r.h - block - 8;
        body.ty = std::round(top + size * 0.72);
        body.tx = align == Align::left ? r.x : align == Align::centre ? r.x + r.w / 2.0 : r.x + r.w;
        body.colourSpace = 0;
        // Times 257 spreads 0..255 over the full 16 bits: 255 becomes 65535, 225 becomes 57825.
        body.colour[0] = std::uint16_t(c.r * 257);
        body.colour[1] = std::uint16_t(c.g * 257);
        body.colour[2] = std::uint16_t(c.b * 257);
        body.colour[3] = 0;
        layer.text = body;
        doc().layers.push_back(std::move(layer));
    }
    void addPath(const std::string& pathName, const Rect& r)
    {
        // Ids run from 2000 to 2999, the range namesOf() reads back as paths. The thousandth path
        // takes 2999; the next one fails here.
        if (pathIds > 2999)
            fail("more than 1000 paths in one page");
        psdgen::Subpath box;
        box.knots = {{double(r.x), double(r.y)},
                     {double(r.x + r.w), double(r.y)},
                     {double(r.x + r.w), double(r.y + r.h)},
                     {double(r.x), double(r.y + r.h)}};
        doc().resources.push_back(
            psdgen::pathResource(std::uint16_t(pathIds++), pathName, {box}, doc().width, doc().height));
    }
    void addButton(const std::string& n, const Rect& r, const std::string& label, int size, bool atBottom = false,
                   std::optional<Colour> hover = {})
    {
        // One path and four layers. The hidden bar and the hidden bright label share the name
        // ending in _over_r, so that name stands for both layers, and the bar is added ahead of
        // its text.
        addPath(n, r);
        addText(n, r, size, label, Align::centre, labelColour, false, 0, false, atBottom);
        addFill(n + "_over_r", r, hover.value_or(hoverBarColour), {}, true);
        addText(n + "_over_r", r, size, label, Align::centre, hoverLabelColour, false, 0, true, atBottom);
        addText(n + "_disabled_r", r, size, label, Align::centre, greyColour, false, 0, true, atBottom);
    }
    // Up and down buttons and a thumb on its track, in a column right of r.
    void addScrollParts(const std::string& n, const Rect& r)
    {
        const int x = r.x + r.w + scrollGap;
        const int arrow = scrollWidth;
        // The track keeps 2 pixels clear of each arrow: beside a box 300 high at y 100 the arrows
        // take 100..120 and 380..400, the track 122..378. A box under 52 high would leave less
        // than 8, so the track stays 8.
        const Rect track{x, r.y + arrow + 2, scrollWidth, std::max(r.h - 2 * arrow - 4, 8)};
        const Rect thumb{x, track.y, scrollWidth, std::min(30, track.h)};
        addFill(n + "_scroll_line", track, trackColour);
        addPath(n + "_scroll_line", track);
        addFill(n + "_scroll", thumb, thumbColour);
        addPath(n + "_scroll", thumb);
        addButton(n + "_up", Rect{x, r.y, arrow, arrow}, "^", 14);
        addButton(n + "_down", Rect{x, r.y + r.h - arrow, arrow, arrow}, "v", 14);
    }

    // Kinds.
    void picture()
    {
        const std::string n = name();
        const Rect r = rect();
        const Colour c = colour();
        std::optional<std::uint8_t> alpha;
        // A number here is the alpha, and a word is left to the options. The cast is needed
        // because isdigit() is undefined for a negative char. Without a number alpha stays empty,
        // which is not the same argument as 255.
        if (at < t.size() && !isQuoted(t[at]) && std::isdigit(static_cast<unsigned char>(t[at][0])))
            alpha = std::uint8_t(integer("alpha", 0, 255));
        const Options o = endOfLine({"hidden"});
        addFill(n, r, c, alpha, o.hidden);
    }
    void pathItem()
    {
        const std::string n = name();
        const Rect r = rect();
        endOfLine({});
        addPath(n, r);
    }
    void textItem()
    {
        const std::string n = name();
        const Rect r = rect();
        const int size = int(integer("a size", 4, 200));
        const std::string text = string("the text");
        const Options o = endOfLine({"left", "centre", "right", "bold", "colour", "leading", "hidden"});
        addText(n, r, size, text, o.align.value_or(Align::left), o.colour.value_or(labelColour), o.bold,
                o.leading.value_or(0), o.hidden);
    }
    void buttonItem()
    {
        const std::string n = name();
        const Rect r = rect();
        const std::string label = string("a label");
        const Options o = endOfLine({"size", "bottom", "hover"});
        addButton(n, r, label, o.size.value_or(22), o.bottom, o.hover);
    }
    void table()
    {
        const std::string n = name();
        const int x = int(integer("x"));
        const int y = int(integer("y"));
        const int w = int(integer("a width", 1));
        // At least two, because sample texts for rows 0 and 1 are always made. The number of rows
        // otherwise only sets how far down the scroll parts reach.
        const int rows = int(integer("visible rows", 2, 1024));
        const int rowHeight = int(integer("a row height", 1));
        struct Column {
            int first = 0;
            int dx = 0, dy = 0, w = 0;
        };
        std::vector<Column> columns;
        int next = 0;
        int left = 0;
        bool groups = false;
        // Columns go on while a number or the word group follows; cell and size end them. Widths
        // 100 60 give first 0 at dx 0 and first 1 at dx 100. Groups of 3 and 2 cells give first 0
        // and 3.
        while (at < t.size() && (t[at] == "group" || (!isQuoted(t[at]) && std::isdigit(static_cast<unsigned char>(t[at][0]))))) {
            Column c;
            c.first = next;
            if (t[at] == "group") {
                ++at;
                groups = true;
                const int count = int(integer("a group's cell count", 1, 1024));
                c.dx = int(integer("a group's x"));
                c.dy = int(integer("a group's y"));
                c.w = int(integer("a group's width", 1));
                next += count;
            } else {
                // Groups carry their own place and leave left unmoved, so a plain column after one
                // would have no place to follow from. The other order is accepted.
                if (groups)
                    fail("plain columns after column groups");
                c.dx = left;
                c.w = int(integer("a column width", 1));
                left += c.w;
                next += 1;
            }
            if (next > 1024)
                fail("more than 1024 columns");
            columns.push_back(c);
        }
        if (columns.empty())
            fail("a table needs at least one column");
        const Options o = endOfLine({"cell", "size"});
        if (o.cellMode && groups)
            fail("a table of column groups has one click area per row, not \"cell\"");
        const int size = o.size.value_or(16);
        const Rect whole{x, y, w, rows * rowHeight};
        // With cell each column of row 0 gets its own path; otherwise one path and one hidden bar
        // span the row. Only row 0 is marked out in either case.
        if (o.cellMode) {
            for (const Column& c : columns)
                addPath(n + "_cell_0_" + std::to_string(c.first), Rect{x + c.dx, y + c.dy, c.w, rowHeight});
        } else {
            const Rect line{x, y, w, rowHeight};
            addFill(n + "_line_0_over", line, rowBarColour, {}, true);
            addPath(n + "_line_0", line);
        }
        const int cellHeight = groups ? std::max(size + 6, 8) : rowHeight;
        // Two sample rows are written, the first in the plain and the second in the selected
        // colour, named by row and first cell, as in list_1_3 for a table named list.
        for (int row = 0; row < 2; ++row)
            for (const Column& c : columns)
                addText(n + "_" + std::to_string(row) + "_" + std::to_string(c.first),
                        Rect{x + c.dx + 4, y + c.dy + row * rowHeight, std::max(c.w - 4, 1), cellHeight}, size,
                        "Row", Align::left, row == 0 ? cellColour : selectedCellColour);
        addScrollParts(n, whole);
    }
    void bar()
    {
        const std::string n = name();
        const int x = int(integer("x"));
        const int y = int(integer("y"));
        const int positions = int(integer("positions", 1, 1024));
        const int step = int(integer("a step", 1, 400));
        std::vector<std::string> labels;
        while (at < t.size() && isQuoted(t[at]))
            labels.push_back(t[at++].substr(1));
        if (labels.size() > std::size_t(positions))
            fail("more labels than positions");
        endOfLine({});
        // The notch aims to be 4 narrower than the step but stays within 4..14: step 10 gives 6,
        // step 20 gives 14.
        const int notch = std::clamp(step - 4, 4, 14);
        const int height = 22;
        // The track ends flush with the last notch: 11 positions at step 20 give 10 * 20 + 14 =
        // 214.
        const int length = (positions - 1) * step + notch;
        addFill(n + "_track", Rect{x, y + height / 2 - 2, length, 4}, barTrackColour);
        addFill(n, Rect{x, y, notch, height}, notchColour);
        addPath(n, Rect{x, y, notch, height});
        addFill(n + "_light", Rect{x, y, notch, height}, lightColour);
        for (std::size_t k = 0; k < labels.size(); ++k) {
            // Spreads the labels evenly, rounding down, with the first on position 0 and the last
            // on the final one: 4 labels on 11 positions stand at 0, 3, 6 and 10. A single label
            // takes 0, which also avoids dividing by zero.
            const int position = labels.size() == 1 ? 0 : int(k * std::size_t(positions - 1) / (labels.size() - 1));
            const int centre = x + position * step + notch / 2;
            addText(n + "_value_" + std::to_string(k), Rect{centre - 50, y + height + 2, 100, 18}, 12, labels[k],
                    Align::centre, greyColour);
        }
    }
    void prevNext()
    {
        const std::string n = name();
        const Rect r = rect();
        const std::string text = string("the text");
        const Options o = endOfLine({"size"});
        const int size = o.size.value_or(18);
        // The buttons are squares as wide as the row is high, cut from both ends: 200 by 30 leaves
        // the text 30..170. A row narrower than two squares still gets a text box 1 wide.
        addText(n, Rect{r.x + r.h, r.y, std::max(r.w - 2 * r.h, 1), r.h}, size, text, Align::centre, labelColour);
        addButton(n + "_prev", Rect{r.x, r.y, r.h, r.h}, "<", size);
        addButton(n + "_next", Rect{r.x + r.w - r.h, r.y, r.h, r.h}, ">", size);
    }
    void textBox()
    {
        const std::string n = name();
        const Rect r = rect();
        const int size = int(integer("a size", 4, 200));
        const int leading = int(integer("a leading", 1, 400));
        endOfLine({});
        addText(n, Rect{r.x + 4, r.y + 2, std::max(r.w - 8, 1), leading}, size, "Text", Align::left, labelColour,
                false, leading);
        addPath(n + "_area", r);
        addScrollParts(n, r);
    }
    void input()
    {
        const std::string n = name();
        const Rect r = rect();
        const int size = int(integer("a size", 4, 200));
        const std::string text = string("the text");
        endOfLine({});
        addText(n, Rect{r.x + 6, r.y, std::max(r.w - 12, 1), r.h}, size, text, Align::left, hoverLabelColour);
    }
    void scene(bool isMap)
    {
        const std::string n = name();
        const Rect r = rect();
        bool dusk = false;
        if (!isMap) {
            const std::string light = name();
            if (light != "day" && light != "dusk")
                fail("a shot is \"day\" or \"dusk\", not \"" + light + "\"");
            dusk = light == "dusk";
        }
        endOfLine({});
        if (r.w > int(canvasWidth) || r.h > int(canvasHeight))
            fail("a picture larger than the page");
        Layer layer;
        layer.name = n;
        layer.top = r.y;
        layer.left = r.x;
        layer.bottom = r.y + r.h;
        layer.right = r.x + r.w;
        std::array<Bytes, 3> planes;
        for (Bytes& plane : planes)
            plane.resize(std::size_t(r.w) * std::size_t(r.h));
        if (isMap)
            drawMap(planes, r.w, r.h);
        else
            drawSeascape(planes, r.w, r.h, dusk);
        // Channels 0, 1 and 2 are red, green and blue, as put() fills them. The planes are moved
        // out, so the drawing must be finished by now.
        for (int c = 0; c < 3; ++c)
            layer.channels.push_back(psdgen::planeChannel(std::int16_t(c), std::move(planes[std::size_t(c)])));
        doc().layers.push_back(std::move(layer));
    }

    // Writes one pixel into planes stored row by row. The colours are clamped because converting a
    // double outside the byte's range is undefined. x and y are not checked, so callers clip
    // first.
    static void put(std::array<Bytes, 3>& planes, int w, int x, int y, double r, double g, double b)
    {
        const std::size_t i = std::size_t(y) * std::size_t(w) + std::size_t(x);
        planes[0][i] = std::uint8_t(std::clamp(r, 0.0, 255.0));
        planes[1][i] = std::uint8_t(std::clamp(g, 0.0, 255.0));
        planes[2][i] = std::uint8_t(std::clamp(b, 0.0, 255.0));
    }

    // Sky fading to a haze at the horizon, a sun with its glitter on the
    // sea, swells darkening towards the viewer and an island.
    static void drawSeascape(std::array<Bytes, 3>& planes, int w, int h, bool dusk)
    {
        const double horizon = h * 0.58;
        const double sunX = w * (dusk ? 0.72 : 0.3);
        const double sunY = h * (dusk ? 0.5 : 0.22);
        const double sunRadius = std::max(3.0, h * 0.06);
        const std::array<double, 3> zenith = dusk ? std::array<double, 3>{40, 34, 90} : std::array<double, 3>{40, 90, 170};
        const std::array<double, 3> haze = dusk ? std::array<double, 3>{240, 140, 70} : std::array<double, 3>{190, 215, 235};
        const std::array<double, 3> sea = dusk ? std::array<double, 3>{40, 30, 60} : std::array<double, 3>{20, 70, 110};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double c[3];
                if (y < horizon) {
                    const double k = std::pow(y / horizon, 1.6);
                    for (int i = 0; i < 3; ++i)
                        c[i] = zenith[std::size_t(i)] + (haze[std::size_t(i)] - zenith[std::size_t(i)]) * k;
                    const double d = std::hypot(x - sunX, y - sunY);
                    const double glow = std::exp(-d / (sunRadius * 3));
                    for (int i = 0; i < 3; ++i)
                        c[i] += glow * 60;
                    if (d < sunRadius) {
                        c[0] = 255;
                        c[1] = dusk ? 200 : 250;
                        c[2] = dusk ? 120 : 220;
                    }
                    // An island on the horizon.
                    const double hill = horizon - h * 0.07 * std::max(0.0, 1 - std::pow((x - w * 0.8) / (w * 0.12), 2));
                    // The hill is a parabola 7% of the height tall at 0.8 of the width, down to
                    // the horizon at 0.68 and 0.92. Further out hill equals the horizon and no sky
                    // pixel lies below it.
                    if (y > hill) {
                        c[0] = c[2] = dusk ? 30 : 60;
                        c[1] = dusk ? 30 : 80;
                    }
                } else {
                    const double depth = (y - horizon) / (h - horizon);
                    // A wave between 0 and 1. Dividing by 0.3 + depth makes it about four times as
                    // long at the foot as at the horizon, which gives the sea its perspective.
                    const double swell = 0.5 + 0.5 * std::sin(x * 0.05 / (0.3 + depth) + y * 0.9);
                    for (int i = 0; i < 3; ++i)
                        c[i] = sea[std::size_t(i)] * (1.15 - 0.45 * depth) + haze[std::size_t(i)] * 0.18 * (1 - depth) +
                               swell * 14 * (1 - depth);
                    // The glitter widens towards the viewer, from 0.04 to nearly 0.12 of the
                    // width, and shows only where swell exceeds 0.7, so it breaks into streaks.
                    const double glitter = std::exp(-std::fabs(x - sunX) / (w * 0.04 + depth * w * 0.08));
                    if (swell > 0.7)
                        for (int i = 0; i < 3; ++i)
                            c[i] += glitter * 90;
                }
                put(planes, w, x, y, c[0], c[1], c[2]);
            }
    }

    // The demo mission's ground, north up (an arrow in the corner): paper
    // land with a grid line every 2 km, the lake with the gunboat, the railway from its bridge in
    // a loop north of the home field to the depot, the runway, and the
    // route (dashes, waypoint squares) from the field to the depot, to the
    // bridge and home. Places in terrain map samples (column, row; rows
    // grow southwards), as the map's bases and roads stand.
    static void drawMap(std::array<Bytes, 3>& planes, int w, int h)
    {
        using Point = std::array<double, 2>;
        // The sample shown at the image's top left. The width always spans 48 samples and rows use
        // the same scale, so the height decides how far south the map goes. At 480 pixels wide the
        // scale is 10 and the field falls on (242.5, 325).
        constexpr double left = 488.0, top = 480.0;
        const double scale = w / 48.0; // pixels a sample
        const auto pixel = [&](const Point& p) { return Point{(p[0] - left) * scale, (p[1] - top) * scale}; };
        const Point field{512.25, 512.5}, depot{524.25, 516.5}, bridge{500.25, 508.5}, boat{512.25, 488.5};
        const std::array<Point, 5> rail{{{490.25, 506.5}, bridge, {512.25, 502.5}, {522.25, 510.5}, depot}};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double column = left + x / scale, row = top + y / scale;
                // Land lightly shaded by the hills; the lake darker away
                // from its shore.
                const double relief = 0.94 + 0.06 * std::sin(x * 0.05) * std::cos(y * 0.04);
                double r = 214 * relief, g = 204 * relief, b = 160 * relief;
                // Thin lines where the wave product passes a multiple of 0.5, much like contours.
                // Adding 2 keeps the value positive, since fmod() keeps the sign of its first
                // argument.
                if (std::fmod(std::sin(x * 0.09) * std::cos(y * 0.07) + 2, 0.5) < 0.04)
                    r -= 30, g -= 26, b -= 30;
                if (column >= 504 && column < 521 && row >= 484 && row < 493) {
                    // The distance to the nearest shore in samples. The colour deepens over the
                    // first 4 samples and then stays: red goes from 130 to 100.
                    const double shore = std::min({column - 504, 521 - column, row - 484, 493 - row});
                    const double deep = std::min(shore / 4.0, 1.0);
                    r = 130 - 30 * deep, g = 165 - 25 * deep, b = 200 - 15 * deep;
                }
                if (std::fmod(column, 4.0) < 1.0 / scale || std::fmod(row, 4.0) < 1.0 / scale)
                    r *= 0.85, g *= 0.85, b *= 0.85;
                put(planes, w, x, y, r, g, b);
            }
        const auto dot = [&](double px, double py, int radius, double r, double g, double b) {
            for (int dy = -radius; dy <= radius; ++dy)
                for (int dx = -radius; dx <= radius; ++dx) {
                    const int qx = int(px) + dx, qy = int(py) + dy;
                    if (qx >= 0 && qy >= 0 && qx < w && qy < h)
                        put(planes, w, qx, qy, r, g, b);
                }
        };
        // A line from a to b: every step along it a dot, skipped where the
        // pattern (period, drawn part, in pixels) leaves a gap.
        const auto line = [&](const Point& a, const Point& b, double period, double drawn, int radius,
                              std::array<double, 3> colour) {
            const Point p0 = pixel(a), p1 = pixel(b);
            const double length = std::hypot(p1[0] - p0[0], p1[1] - p0[1]);
            // Half-pixel steps leave no holes. Period 1 with 1 drawn passes every step, a solid
            // line; 16 with 10 gives dashes. When a and b coincide the length is 0 and the loop
            // does not run, so nothing is divided by it.
            for (double t = 0; t < length; t += 0.5)
                if (std::fmod(t, period) < drawn)
                    dot(p0[0] + (p1[0] - p0[0]) * t / length, p0[1] + (p1[1] - p0[1]) * t / length, radius,
                        colour[0], colour[1], colour[2]);
        };
        for (std::size_t i = 0; i + 1 < rail.size(); ++i) {
            line(rail[i], rail[i + 1], 1.0, 1.0, 1, {40, 36, 30});
            line(rail[i], rail[i + 1], 12.0, 1.0, 3, {40, 36, 30});
        }
        // The runway, east-south-east to west-north-west.
        const double turn = 30.0 * std::numbers::pi / 180.0;
        const Point half{1.6 * std::cos(turn), 1.6 * std::sin(turn)};
        line({field[0] - half[0], field[1] - half[1]}, {field[0] + half[0], field[1] + half[1]}, 1.0, 1.0, 2,
             {70, 70, 76});
        // The gunboat: a short hull.
        line({boat[0] - 0.6, boat[1]}, {boat[0] + 0.6, boat[1]}, 1.0, 1.0, 2, {50, 50, 56});
        // North up: an arrow in the top right corner (clipped on a small map).
        for (int y = 8; y <= 50; ++y) {
            // The head widens from one pixel at y 8 to 15 at y 22, then a shaft 3 wide runs to 50.
            // The right side ends at w - 17, so only the left and lower edges need a test.
            const int half = y <= 22 ? (y - 8) / 2 : 1;
            for (int dx = -half; dx <= half; ++dx)
                if (w - 24 + dx >= 0 && y < h)
                    put(planes, w, w - 24 + dx, y, 40, 36, 30);
        }
        const std::array<Point, 4> route{field, depot, bridge, field};
        for (std::size_t i = 0; i + 1 < route.size(); ++i)
            line(route[i], route[i + 1], 16.0, 10.0, 1, {190, 30, 30});
        for (const Point& place : {depot, bridge}) {
            const Point p = pixel(place);
            // A square 13 pixels across with a border 2 thick and a small diamond in the middle.
            // The field, start and end of the route, gets none.
            for (int dy = -6; dy <= 6; ++dy)
                for (int dx = -6; dx <= 6; ++dx) {
                    const int qx = int(p[0]) + dx, qy = int(p[1]) + dy;
                    if (qx >= 0 && qy >= 0 && qx < w && qy < h &&
                        (std::abs(dx) >= 5 || std::abs(dy) >= 5 || std::abs(dx) + std::abs(dy) < 3))
                        put(planes, w, qx, qy, 150, 20, 20);
                }
        }
    }

    std::string source;
    std::vector<std::string> lines;
    std::size_t lineIndex = 0;
    std::vector<std::string> t;
    std::size_t at = 1;
    int pathIds = 2000;
    std::vector<Page> pages;
};

} // namespace

std::vector<Page> parseLayout(const std::string& text, const std::string& source)
{
    return Builder(text, source).run();
}

// Lists the layer names in order, then the paths with the prefix path:. Names are not made unique,
// so a button's _over_r name comes twice, once for its bar and once for its text.
std::vector<std::string> namesOf(const psdgen::Document& document)
{
    std::vector<std::string> out;
    for (const psdgen::Layer& layer : document.layers)
        out.push_back(layer.name);
    for (const psdgen::Resource& resource : document.resources)
        if (resource.id >= 2000 && resource.id <= 2999)
            out.push_back("path:" + resource.name);
    return out;
}

} // namespace menugen
