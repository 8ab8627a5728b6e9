/*
 * Wraps a long string into lines and shows a window of them through cloned text sheets.
 * readDescription has to run first: it finds the template sheet and settles the width, line height
 * and visible line count that setText wraps and clones with. setText rebuilds the lines and the
 * sheets and goes back to the top. After that, update gathers the input of buttons, wheel and
 * scroller into one candidate first line, and showLines writes the texts again when that line
 * moved or needsLayout is set.
 */
#include "engine/ui/widgets/TextScrollBox.h"

#include "engine/core/math/Matrix.h"
#include "engine/core/scene/ProgramExit.h"
#include "engine/core/text/FormatString.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/core/values/Clock.h"
#include "engine/ui/image/SheetText.h"
#include "engine/ui/image/TextSheet.h"
#include "engine/ui/menu/Button.h"
#include "engine/ui/menu/Loader.h"
#include "engine/ui/menu/UIObject.h"
#include "engine/ui/menu/UIState.h"
#include "engine/ui/text/TextMeasurer.h"
#include "engine/ui/widgets/VScroller.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

namespace Brak::UI {

namespace {

constexpr std::uint32_t repeatPeriod = 300; // ms between repeated steps of a held button
constexpr std::int32_t maxVisibleLines = 1 << 20;

// Whole pixels, clamped to the int range (NaN gives 0).
std::int32_t roundToInt(double value)
{
    // NaN is the one value unequal to itself; clamp would hand it on to lround, which has no
    // defined result for it.
    if (!(value == value))
        return 0;
    // The clamp comes first because lround has no defined result outside the range of long. Halves
    // go away from zero: 2.5 gives 3.
    return std::int32_t(std::lround(std::clamp(value, double(INT_MIN), double(INT_MAX))));
}

std::int32_t measure(const CTextMeasurer& measurer, std::string_view text)
{
    // Starts at zero, so a call that fails without writing gives width 0.
    SIZE size{};
    GetTextExtentPoint32A(measurer.getDC(), text.data(), int(std::min<std::size_t>(text.size(), INT_MAX)), &size);
    return size.cx;
}

// A text's extent is the sum of its characters' advances, clamped to the
// int range as GetTextExtentPoint32A gives it.
std::int32_t clampWidth(std::int64_t sum) { return std::int32_t(std::clamp<std::int64_t>(sum, INT_MIN, INT_MAX)); }

using CAdvances = std::array<std::int64_t, 256>;

// The advance of every byte the text holds (and of the blank).
CAdvances measureAdvances(const CTextMeasurer& measurer, std::string_view text)
{
    std::array<bool, 256> present{};
    present[' '] = true;
    for (const char c : text)
        present[static_cast<unsigned char>(c)] = true;
    CAdvances advances{};
    for (std::size_t c = 0; c < advances.size(); ++c) {
        // Bytes that don't occur keep advance 0. However long the text is, there are at most 256
        // measuring calls.
        if (!present[c])
            continue;
        const char byte = char(c);
        advances[c] = measure(measurer, std::string_view(&byte, 1));
    }
    return advances;
}

// Wraps one line at width; a blank goes with the word before it, a word
// wider than the area stays whole. Each character is measured a bounded
// number of times, so the time is linear in the line's length; a quit from
// outside is taken between two output lines.
void wrapLine(const CAdvances& advances, std::string_view line, std::int32_t width, std::vector<std::string>& out)
{
    // The cast matters where char is signed: a byte above 127 would otherwise become a negative
    // index.
    const auto advance = [&](char c) { return advances[static_cast<unsigned char>(c)]; };
    std::int64_t total = 0;
    for (const char c : line)
        total += advance(c);
    std::size_t start = 0;  // the rest begins here
    std::int64_t before = 0; // the width of the text before the rest
    // With every advance 10 and width 50, "ab cd ef" (80) is too wide: "ab " sums to 30 and fits,
    // "cd " makes 60 and doesn't, so "ab" goes out. The rest, "cd ef", is exactly 50 and goes out
    // whole. The body runs before the test, so an empty line still gives one empty output line.
    do {
        checkTermination();
        if (clampWidth(total - before) <= width) {
            out.emplace_back(line.substr(start));
            return;
        }
        // The last blank whose word (with that blank) still fits.
        std::size_t p = std::string_view::npos;
        std::size_t firstBlank = std::string_view::npos;
        std::int64_t sum = 0;
        for (std::size_t from = start;;) {
            std::size_t q = from;
            std::int64_t word = 0;
            while (q < line.size() && line[q] != ' ')
                word += advance(line[q++]);
            if (q == line.size())
                break;
            // Kept for the case where even the first word is too wide: the line then breaks after
            // that word.
            if (firstBlank == std::string_view::npos)
                firstBlank = q;
            sum += clampWidth(word + advance(' '));
            if (sum > width)
                break;
            p = q;
            from = q + 1;
        }
        if (p == std::string_view::npos) {
            // No blank is left, so the rest is a single word and there is nowhere to break it.
            if (firstBlank == std::string_view::npos) {
                out.emplace_back(line.substr(start));
                return;
            }
            p = firstBlank;
        }
        out.emplace_back(line.substr(start, p - start));
        // Counts the blank at p as well: it is dropped from the output, and the next line starts
        // behind it.
        for (std::size_t i = start; i <= p; ++i)
            before += advance(line[i]);
        start = p + 1;
    } while (start < line.size());
}

} // namespace

JTextScrollBox::JTextScrollBox() = default;

JTextScrollBox::~JTextScrollBox() = default;

void JTextScrollBox::readDescription(JUIObject& owner, CStructuredDataText& reader)
{
    markChanged();
    const std::string& name = getName();
    owner.findButton((name + "_up").c_str(), upButton);
    owner.findButton((name + "_down").c_str(), downButton);
    owner.findButton((name + "_area").c_str(), areaButton);
    owner.getTextSheet(name.c_str(), templateSheet);
    templateSheet->setVisible(false);
    linesGroup = new JGroup();
    // The lines group goes under the template's own parent, so that the template's transform,
    // which update copies to the group, means the same place for both.
    JGroup* home = templateSheet->getParent() ? templateSheet->getParent() : this;
    home->addChild(linesGroup.get());
    home->attachChild(*linesGroup);

    JTextSheetImage fallback;
    const JTextSheetImage& image = templateSheet->getTextImage() ? *templateSheet->getTextImage() : fallback;
    lineHeight = Brak::UI::getLineHeight(image);

    // The area's box; a hit path without knots has none.
    CBoundingBox<float> area;
    if (areaButton) {
        CRefPtr<JNode> hit;
        areaButton->getLayerNode(hit);
        if (hit)
            hit->getBoundingBox(area);
    }
    const bool hasArea = !area.isEmpty();
    if (hasArea)
        width = roundToInt(double(area.max.x) - double(area.min.x));

    if (!reader.atSectionEnd() && reader.isToken("size")) {
        reader.nextToken();
        reader.readInt(sizeValue);
        reader.readInt(visibleLines);
        if (visibleLines < 1 || visibleLines > maxVisibleLines)
            reader.fail("Value of \"size\" out of range");
        // The area's width, when there is one, has priority over the measured template text.
        if (!hasArea) {
            CTextMeasurer measurer(image);
            width = std::max(measure(measurer, stripStyleMarks(image.text)), 1);
        }
    } else {
        if (!hasArea)
            throw Brak::UI::exception(
                formatString("Can't determine size of text area for  \"%s\" textscrollbox control", name.c_str()));
        // A divisor of at least 1 avoids a division by zero for tiny line heights. An area 100.7
        // high with line height 12.4 gives 100 / 12 = 8 lines.
        const std::int32_t divisor = std::max(roundToInt(lineHeight), 1);
        visibleLines = roundToInt(std::floor(double(area.max.y) - double(area.min.y))) / divisor;
    }

    // scroller stays null when the thumb or track is missing, and update tests for that.
    CRefPtr<JVScroller> bound = new JVScroller();
    if (JVScroller::bind(owner, *bound, name))
        scroller = bound;
}

void JTextScrollBox::setText(const std::string& text)
{
    // Without a template image there is no font to measure with, so the previous text stays.
    const JTextSheetImage* image = templateSheet ? templateSheet->getTextImage() : nullptr;
    if (!image)
        return;
    // The measurer lives only for the inner block; wrapping needs just this table of widths.
    CAdvances advances;
    {
        CTextMeasurer measurer(*image);
        advances = measureAdvances(measurer, text);
    }
    lines.clear();
    const std::string_view all(text);
    std::size_t start = 0;
    // "a\r\n\r\nb" gives "a", an empty line and "b". A text ending in "\r\n" gets an empty last
    // line from the call after the loop.
    for (std::size_t at; (at = all.find("\r\n", start)) != std::string_view::npos; start = at + 2)
        wrapLine(advances, all.substr(start, at - start), width, lines);
    wrapLine(advances, all.substr(start), width, lines);

    // One sheet per visible line at most; the lines group holds them in
    // order, so the surplus is its tail.
    const std::size_t wanted = std::min(lines.size(), std::size_t(std::max(visibleLines, 0)));
    // Going from 10 sheets to 3 drops the tail of both the group and lineSheets, so an index keeps
    // meaning the same sheet in both.
    if (lineSheets.size() > wanted) {
        linesGroup->removeChildrenFrom(wanted);
        lineSheets.resize(wanted);
    }
    lineSheets.reserve(wanted);
    while (lineSheets.size() < wanted) {
        CRefPtr<JTextSheet> sheet;
        cloneObject(templateSheet.get(), sheet, nullptr);
        linesGroup->addChild(sheet.get());
        linesGroup->attachChild(*sheet);
        // Each sheet gets an image of its own, because showLines writes a different text into
        // each.
        if (const JTextSheetImage* own = sheet->getTextImage()) {
            CRefPtr<JTextSheetImage> copy;
            cloneTextSheetImage(copy, *own, nullptr);
            sheet->setImage(copy.get());
        }
        // The size before push_back is the new sheet's index: with line height 12, sheet 3 sits at
        // 36.
        sheet->setTransform(CMatrix::createTranslation({0.0f, float(lineSheets.size()) * lineHeight, 0.0f}));
        lineSheets.push_back(sheet);
    }
    firstLine = 0;
    showLines();
    repeating = false;
    // Gets the next update past its early return, so the group is placed even though the first
    // line is still 0.
    needsLayout = true;
}

void JTextScrollBox::showLines()
{
    for (std::size_t i = 0; i < lineSheets.size(); ++i) {
        const std::size_t line = std::size_t(std::max(firstLine, 0)) + i;
        const bool shown = line < lines.size();
        setSheetText(lineSheets[i].get(), true, shown ? std::string_view(lines[line]) : std::string_view());
        lineSheets[i]->setVisible(shown);
    }
}

void JTextScrollBox::update()
{
    JGroup::update();
    std::int32_t f = firstLine;
    const auto n = std::int32_t(std::min<std::size_t>(lines.size(), INT_MAX));
    const std::uint32_t now = getClock().getTime();
    // A press at 1000 ms steps at once, then again in the first frame after 1300. If that frame
    // comes at 1310, the next step waits until after 1610. The unsigned difference stays right
    // when the clock wraps round.
    const auto step = [&](std::int32_t by) {
        if (!repeating) {
            repeating = true;
            repeatTime = now;
            f += by;
            if (Hook hook = getHooks().textBox)
                hook(this);
        } else if (now - repeatTime > repeatPeriod) {
            f += by;
            repeatTime = now;
        }
    };
    // Up has priority when both buttons are pressed. Releasing both ends the repeat, so the next
    // press steps at once.
    if (upButton && upButton->isShownPressed()) {
        step(-1);
    } else if (downButton && downButton->isShownPressed()) {
        needsLayout = true;
        step(1);
    } else {
        repeating = false;
    }
    if (upButton)
        upButton->setEnabled(n > visibleLines);
    if (downButton)
        downButton->setEnabled(n > visibleLines);
    const std::int32_t wheel = getInputState().wheel;
    if (areaButton && areaButton->isHovered() && wheel != 0)
        f -= wheel;
    // The order matters: 3 lines in a window of 10 give -7 here, which the next line lifts to 0.
    f = std::min(f, n - visibleLines);
    f = std::max(f, 0);

    // The scroller takes f already clamped and may change it through the reference, so it has to
    // run before f is compared with firstLine.
    if (scroller && scroller->update(f, visibleLines, n)) {
        if (Hook hook = getHooks().textBox)
            hook(this);
    } else if (f == firstLine && !needsLayout) {
        return;
    } else if (wheel != 0) {
        if (Hook hook = getHooks().textBox)
            hook(this);
    }
    firstLine = f;
    linesGroup->setTransform(templateSheet->getTransformSlot().getValueOr(CMatrix::identity()));
    showLines();
    needsLayout = false;
}

} // namespace Brak::UI
