// The text scroll box (wrapping, lines, scrolling) and the input line.
#include "WidgetFixture.h"

#include "engine/core/math/Matrix.h"
#include "engine/core/scene/ProgramExit.h"
#include "engine/core/values/Clock.h"
#include "engine/ui/text/TextMeasurer.h"
#include "engine/ui/widgets/InputLine.h"
#include "engine/ui/widgets/TextScrollBox.h"

namespace widgettest {
namespace {

using Brak::UI::JInputLine;
using Brak::UI::JTextScrollBox;

float translationY(const JNode& node) { return node.getTransformSlot().getValueOr(Brak::CMatrix::identity())._42; }

std::string shownText(const Brak::JTextSheet& sheet)
{
    const auto* image = dynamic_cast<const Brak::JTextSheetImage*>(sheet.getImage().get());
    return image ? image->text : std::string("<none>");
}

std::string numberedLines(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i ? "\r\n" : "") + std::string("Line ") + std::to_string(i);
    return text;
}

// "brief": area 200 x 80 at (300, 120), leading 20; up, down and a thumb.
constexpr float areaX = 400, areaY = 160;
constexpr float downX = 520, downY = 190;

class TextEntryTest : public WidgetTest {
protected:
    CRefPtr<JTextScrollBox> box(const char* name = "brief")
    {
        loadWidgets();
        return widget<JTextScrollBox>(name);
    }
    long width(JTextScrollBox& b, const std::string& text)
    {
        Brak::UI::CTextMeasurer measurer(*b.getTemplate()->getTextImage());
        SIZE size{};
        GetTextExtentPoint32A(measurer.getDC(), text.data(), int(text.size()), &size);
        return size.cx;
    }
};

TEST_F(TextEntryTest, TheAreaGivesWidthAndVisibleLines)
{
    CRefPtr<JTextScrollBox> brief = box();
    EXPECT_EQ(brief->getWidth(), 200);
    EXPECT_FLOAT_EQ(brief->getLineHeight(), 20.0f);
    EXPECT_EQ(brief->getVisibleLines(), 4);
    EXPECT_FALSE(brief->getTemplate()->isVisible());
    EXPECT_NE(brief->getScroller(), nullptr);
    EXPECT_EQ(brief->getLinesGroup()->getParent(), brief->getTemplate()->getParent());

    // With "size" and no area: the template's text measured, the given lines.
    CRefPtr<JTextScrollBox> note = widget<JTextScrollBox>("note");
    EXPECT_EQ(note->getVisibleLines(), 3);
    EXPECT_EQ(note->getWidth(), width(*note, "Twenty px of note text"));
    EXPECT_GT(note->getWidth(), 1);
    EXPECT_FLOAT_EQ(note->getLineHeight(), 18.0f);

    // With "size" and an area button: the area's width, the given lines.
    loadText("psd \"widgets.psd\" textScrollBox brief { size 99 2 }");
    CRefPtr<JTextScrollBox> sized = widget<JTextScrollBox>("brief");
    EXPECT_EQ(sized->getWidth(), 200);
    EXPECT_EQ(sized->getVisibleLines(), 2);
}

TEST_F(TextEntryTest, SplitsAtCarriageReturnLineFeed)
{
    CRefPtr<JTextScrollBox> brief = box();
    const struct {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"A\r\n\r\nB", {"A", "", "B"}},
        {"A\r\n", {"A", ""}},
        {"", {""}},
        {"A\nB\rC", {"A\nB\rC"}},
    };
    for (const auto& c : cases) {
        brief->setText(c.text);
        EXPECT_EQ(brief->getLines(), c.lines);
    }
}

TEST_F(TextEntryTest, WrapsWordsWithTheirTrailingBlank)
{
    CRefPtr<JTextScrollBox> brief = box();
    // A word that fits only without its trailing blank moves on: find one
    // in this font, "a " + word <= 200 < "a " + word + " ".
    std::string word;
    for (int xs = 0; xs < 40 && word.empty(); ++xs)
        for (int is = 0; is < 8 && word.empty(); ++is) {
            const std::string candidate = std::string(std::size_t(xs), 'x') + std::string(std::size_t(is), 'i');
            if (width(*brief, "a " + candidate) <= 200 && width(*brief, "a " + candidate + " ") > 200)
                word = candidate;
        }
    ASSERT_FALSE(word.empty());
    brief->setText("a " + word + " z");
    EXPECT_EQ(brief->getLines(), (std::vector<std::string>{"a", word + " z"}));

    // Words that fit stay together; a word wider than the area stays whole.
    const std::string wide(60, 'W');
    brief->setText("one two " + wide + " three");
    ASSERT_EQ(brief->getLines().size(), 3u);
    EXPECT_EQ(brief->getLines()[0], "one two");
    EXPECT_EQ(brief->getLines()[1], wide);
    EXPECT_EQ(brief->getLines()[2], "three");
    brief->setText(wide);
    EXPECT_EQ(brief->getLines(), std::vector<std::string>{wide});

    // Every wrapped line of a long text fits, and its next word would not.
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "word" + std::to_string(i) + " ";
    brief->setText(text);
    const auto& lines = brief->getLines();
    ASSERT_GT(lines.size(), 3u);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_LE(width(*brief, lines[i]), 200) << lines[i];
        const std::string next = lines[i + 1].substr(0, lines[i + 1].find(' ') + 1);
        EXPECT_GT(width(*brief, lines[i] + " " + next), 200) << lines[i];
    }
}

// The wrap as first written: the whole rest measured for every line, the
// words from the front; the layout must give the same lines.
std::vector<std::string> referenceWrap(const Brak::UI::CTextMeasurer& measurer, const std::string& text, long width)
{
    const auto measure = [&](const std::string& t) {
        SIZE size{};
        GetTextExtentPoint32A(measurer.getDC(), t.data(), int(t.size()), &size);
        return long(size.cx);
    };
    std::vector<std::string> pieces, out;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
        pieces.push_back(text.substr(start, at - start));
    pieces.push_back(text.substr(start));
    for (std::string rest : pieces) {
        do {
            if (measure(rest) <= width) {
                out.push_back(rest);
                break;
            }
            std::size_t p = std::string::npos;
            long sum = 0;
            for (;;) {
                const std::size_t from = p == std::string::npos ? 0 : p + 1;
                const std::size_t q = rest.find(' ', from);
                if (q == std::string::npos)
                    break;
                sum += measure(rest.substr(from, q + 1 - from));
                if (sum > width)
                    break;
                p = q;
            }
            if (p == std::string::npos) {
                p = rest.find(' ');
                if (p == std::string::npos) {
                    out.push_back(rest);
                    break;
                }
            }
            out.push_back(rest.substr(0, p));
            rest.erase(0, p + 1);
        } while (!rest.empty());
    }
    return out;
}

TEST_F(TextEntryTest, TheLayoutMatchesTheWrapAsFirstWritten)
{
    CRefPtr<JTextScrollBox> brief = box();
    CRefPtr<JTextScrollBox> note = widget<JTextScrollBox>("note");
    std::vector<std::string> texts = {
        "", " ", "   ", "a", "a ", " a", "a  b", "one two three four five six seven eight nine ten eleven twelve",
        std::string(80, 'W') + " x " + std::string(80, 'i'), "\r\n\r\n", "end with a blank ",
        std::string("bytes \x80\xe9\xff and \0 nul \t tab \n lone line ends \r"),
    };
    // Seeded texts: words of 0 to 30 letters, runs of blanks, line breaks.
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int t = 0; t < 60; ++t) {
        std::string text;
        const std::uint32_t words = next(120);
        for (std::uint32_t w = 0; w < words; ++w) {
            const std::uint32_t kind = next(20);
            if (kind == 0)
                text += "\r\n";
            else if (kind == 1)
                text += std::string(next(4), ' ');
            else
                text += std::string(next(30), char('a' + next(26))) + (kind == 2 ? "" : " ");
        }
        texts.push_back(text);
    }
    for (JTextScrollBox* b : {brief.get(), note.get()}) {
        Brak::UI::CTextMeasurer measurer(*b->getTemplate()->getTextImage());
        for (const std::string& text : texts) {
            b->setText(text);
            EXPECT_EQ(b->getLines(), referenceWrap(measurer, text, b->getWidth())) << text;
        }
    }
}

TEST_F(TextEntryTest, LineSheetsAreReusedAndReleased)
{
    CRefPtr<JTextScrollBox> brief = box();
    brief->setText(numberedLines(6));
    input.frame();
    // Sheets for the four visible lines only, one line height apart.
    const auto& sheets = brief->getLineSheets();
    ASSERT_EQ(sheets.size(), 4u);
    EXPECT_EQ(brief->getLinesGroup()->getChildCount(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(shownText(*sheets[i]), "Line " + std::to_string(i));
        EXPECT_FLOAT_EQ(translationY(*sheets[i]), 20.0f * float(i));
        EXPECT_TRUE(sheets[i]->isVisible());
    }
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = i + 1; j < 4; ++j)
            EXPECT_NE(sheets[i]->getImage().get(), sheets[j]->getImage().get());
    const CRefPtr<Brak::JTextSheet> first = sheets[0];
    const CRefPtr<Brak::JTextSheet> last = sheets[3];

    // Scrolled by two: the same sheets, in place, show lines 2 to 5.
    at(areaX, areaY);
    input.frame();
    input.wheel(-5).frame();
    EXPECT_EQ(brief->getFirstLine(), 2);
    ASSERT_EQ(sheets.size(), 4u);
    EXPECT_EQ(sheets[0], first);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(shownText(*sheets[i]), "Line " + std::to_string(i + 2));
        EXPECT_FLOAT_EQ(translationY(*sheets[i]), 20.0f * float(i));
        EXPECT_TRUE(sheets[i]->isVisible());
    }

    brief->setText("Short\r\ntext");
    input.frame();
    EXPECT_EQ(brief->getLineSheets().size(), 2u);
    EXPECT_EQ(brief->getLinesGroup()->getChildCount(), 2u);
    EXPECT_EQ(brief->getLineSheets()[0], first);
    EXPECT_EQ(shownText(*first), "Short");
    EXPECT_EQ(shownText(*brief->getLineSheets()[1]), "text");
    EXPECT_EQ(last->getParent(), nullptr);
    EXPECT_EQ(brief->getFirstLine(), 0);
    EXPECT_TRUE(first->isVisible());
    // Fewer lines than fit: the buttons are off and nothing scrolls.
    EXPECT_FALSE(pageButton("brief_down")->isEnabled());
    EXPECT_FALSE(pageButton("brief_up")->isEnabled());
    input.wheel(-3).frame();
    EXPECT_EQ(brief->getFirstLine(), 0);
    EXPECT_EQ(shownText(*first), "Short");
}

TEST_F(TextEntryTest, ALongTextHoldsSheetsForTheWindowOnly)
{
    // Line breaks only, numbered lines, and a paragraph that wraps: the
    // sheets stay those of the window, and each shows the line it stands for.
    std::string breaks, words;
    for (int i = 0; i < 20000; ++i)
        breaks += "\r\n";
    for (int i = 0; i < 400; ++i)
        words += "word" + std::to_string(i) + " ";
    const std::string texts[] = {breaks, numberedLines(3000), words};
    CRefPtr<JTextScrollBox> brief = box();
    for (const std::string& text : texts) {
        brief->setText(text);
        input.frame();
        const std::size_t lines = brief->getLines().size();
        ASSERT_GT(lines, 40u);
        EXPECT_EQ(brief->getLineSheets().size(), 4u);
        EXPECT_EQ(brief->getLinesGroup()->getChildCount(), 4u);
        // To the last page with the wheel.
        at(areaX, areaY);
        input.frame();
        input.wheel(-1000000).frame();
        EXPECT_EQ(brief->getFirstLine(), std::int32_t(lines) - 4);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(shownText(*brief->getLineSheets()[i]), brief->getLines()[lines - 4 + i]);
        EXPECT_EQ(brief->getLinesGroup()->getChildCount(), 4u);
    }
}

TEST_F(TextEntryTest, AQuitFromOutsideStopsTheWrapping)
{
    CRefPtr<JTextScrollBox> brief = box();
    std::string words;
    for (int i = 0; i < 100000; ++i)
        words += "word ";
    Brak::setTerminationThread();
    Brak::requestTermination();
    EXPECT_THROW(brief->setText(words), Brak::CTerminationRequested);
    // Taken once: the next text wraps whole.
    EXPECT_TRUE(Brak::takeTerminationRequest());
    brief->setText("one\r\ntwo");
    EXPECT_EQ(brief->getLines(), (std::vector<std::string>{"one", "two"}));
}

TEST_F(TextEntryTest, AHeldButtonRepeatsEveryThreeHundredMilliseconds)
{
    CRefPtr<JTextScrollBox> brief = box();
    Brak::UI::getHooks().textBox = &countHook;
    brief->setText(numberedLines(20));
    input.frame();
    at(downX, downY);
    input.frame();
    // One second at 60 frames per second: steps at 0, 300+, 600+ and 900+ ms.
    input.press();
    for (int i = 0; i < 60; ++i)
        input.frame(i % 3 == 0 ? 16 : 17);
    EXPECT_EQ(brief->getFirstLine(), 4);
    EXPECT_EQ(hookCount(), 1);
    // The window's sheets show lines 4 to 7 where the template stands.
    EXPECT_FLOAT_EQ(translationY(*brief->getLinesGroup()), translationY(*brief->getTemplate()));
    ASSERT_EQ(brief->getLineSheets().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(shownText(*brief->getLineSheets()[i]), "Line " + std::to_string(i + 4));
        EXPECT_TRUE(brief->getLineSheets()[i]->isVisible()) << i;
    }
    input.release().frame();

    // At the last page a held button stops.
    brief->setText(numberedLines(6));
    input.frame();
    input.press();
    for (int i = 0; i < 60; ++i)
        input.frame(17);
    EXPECT_EQ(brief->getFirstLine(), 2);
    input.release().frame();
}

TEST_F(TextEntryTest, TheWheelAndTheThumbScroll)
{
    CRefPtr<JTextScrollBox> brief = box();
    Brak::UI::getHooks().textBox = &countHook;
    brief->setText(numberedLines(12));
    at(areaX, areaY);
    input.frames(2);
    input.wheel(-3).frame();
    EXPECT_EQ(brief->getFirstLine(), 3);
    EXPECT_EQ(hookCount(), 1);
    input.wheel(-30).frame();
    EXPECT_EQ(brief->getFirstLine(), 8);
    // Outside the area the wheel does nothing.
    at(100, 400);
    input.frame();
    input.wheel(5).frame();
    EXPECT_EQ(brief->getFirstLine(), 8);
    // A page click above the thumb (track x 540..560, y 120..200).
    at(550, 122);
    input.press().frame();
    input.release().frame();
    EXPECT_EQ(brief->getFirstLine(), 4);
}

TEST_F(TextEntryTest, AutomaticAndFractionalLeadingLayOutAndScroll)
{
    loadWidgets();
    // Leading 0: the font's line spacing in whole pixels.
    CRefPtr<JTextScrollBox> automatic = widget<JTextScrollBox>("auto");
    EXPECT_GE(automatic->getLineHeight(), 14.0f);
    EXPECT_EQ(automatic->getLineHeight(), std::floor(automatic->getLineHeight()));
    automatic->setText(numberedLines(5));
    input.frame();
    const auto& sheets = automatic->getLineSheets();
    for (std::size_t i = 1; i < sheets.size(); ++i)
        EXPECT_FLOAT_EQ(translationY(*sheets[i]) - translationY(*sheets[i - 1]), automatic->getLineHeight());

    // Leading 0.3 stays fractional; the visible-lines division uses 1.
    CRefPtr<JTextScrollBox> tight = widget<JTextScrollBox>("tight");
    EXPECT_NEAR(tight->getLineHeight(), 0.3f, 1e-4); // stored in 16.16 fixed point
    EXPECT_EQ(tight->getVisibleLines(), 10);
    tight->setText(numberedLines(30));
    at(400, 335);
    input.frame();
    input.wheel(-4).frame();
    EXPECT_EQ(tight->getFirstLine(), 4);
    const float height = tight->getLineHeight();
    EXPECT_FLOAT_EQ(translationY(*tight->getLinesGroup()), translationY(*tight->getTemplate()));
    ASSERT_EQ(tight->getLineSheets().size(), 10u);
    EXPECT_FLOAT_EQ(translationY(*tight->getLineSheets()[9]), 9.0f * height);
    EXPECT_EQ(shownText(*tight->getLineSheets()[0]), "Line 4");
    EXPECT_EQ(shownText(*tight->getLineSheets()[9]), "Line 13");
}

// Input line "name": max length 8, buttons "ok" and "cancel".
class InputLineTest : public WidgetTest {
protected:
    CRefPtr<JInputLine> line()
    {
        loadWidgets();
        CRefPtr<JInputLine> out = widget<JInputLine>("name");
        pageButton("ok")->OnClick.subscribe([this] { ++okClicks; });
        pageButton("cancel")->OnClick.subscribe([this] { ++cancelClicks; });
        return out;
    }
    std::string text(JInputLine& l) { return l.getText()->getValue(); }
    // Runs frames until the engine time is t.
    void advanceTo(std::uint32_t t)
    {
        const std::uint32_t now = Brak::getClock().getTime();
        ASSERT_GT(t, now);
        input.frame(t - now);
        ASSERT_EQ(Brak::getClock().getTime(), t);
    }
    int okClicks = 0;
    int cancelClicks = 0;
};

TEST_F(InputLineTest, TypedBytesEditTheText)
{
    CRefPtr<JInputLine> name = line();
    const struct {
        const char* typed;
        const char* expected;
    } steps[] = {
        {" ", ""},                 // no leading blank
        {"A", "A"},
        {" ", "A "},               // a blank after a character
        {"b\bc", "A c"},           // in order: the backspace takes the b
        {"\t\x01", "A c"},         // control codes are dropped
        {"\xE9\xFF", "A c\xE9\xFF"}, // code-page bytes 128..255 are kept
        {"xyzw", "A c\xE9\xFFxyz"}, // the ninth character is dropped
        {"\b", "A c\xE9\xFFxy"},
        {"q", "A c\xE9\xFFxyq"},
        {"\b\b\b\b\b\b\b\b\b\b", ""}, // backspace on an empty text does nothing
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.typed);
        input.type(step.typed).frame();
        EXPECT_EQ(text(*name), step.expected);
    }
}

TEST_F(InputLineTest, OkFollowsTheTextAndEnterAndEscapeClick)
{
    CRefPtr<JInputLine> name = line();
    input.frame();
    EXPECT_FALSE(pageButton("ok")->isEnabled());
    input.type("\r").frame();
    EXPECT_EQ(okClicks, 0);

    // Blanks stored by the owner keep ok disabled.
    name->getText()->setValue("   ");
    input.frame();
    EXPECT_FALSE(pageButton("ok")->isEnabled());
    input.type("\r").frame();
    EXPECT_EQ(okClicks, 0);

    name->getText()->setValue("Bob");
    input.frame();
    EXPECT_TRUE(pageButton("ok")->isEnabled());
    input.type("\r").frame();
    EXPECT_EQ(okClicks, 1);
    input.type("\x1b").frame();
    EXPECT_EQ(cancelClicks, 1);

    // The state is refreshed before each byte: Enter after the last
    // character is erased does nothing.
    input.type("\b\b\b\r").frame();
    EXPECT_EQ(okClicks, 1);
    EXPECT_FALSE(pageButton("ok")->isEnabled());
    input.type("Z\r").frame();
    EXPECT_EQ(okClicks, 2);

    // A disabled cancel button ignores Escape.
    pageButton("cancel")->setEnabled(false);
    input.type("\x1b").frame();
    EXPECT_EQ(cancelClicks, 1);
}

TEST_F(InputLineTest, TheCursorShowsInTheSecondHalfOfEachPeriod)
{
    CRefPtr<JInputLine> name = line();
    name->getText()->setValue("Ann");
    // Times within whole seconds of engine time, from the next second on.
    const std::uint32_t second = (Brak::getClock().getTime() / 1000 + 1) * 1000;
    const struct {
        std::uint32_t time;
        bool cursor;
    } times[] = {{1000, false}, {1500, false}, {1501, true}, {1999, true}, {2000, false}, {2400, false}, {2501, true}};
    ASSERT_LT(Brak::getClock().getTime(), second);
    for (const auto& t : times) {
        SCOPED_TRACE(t.time);
        advanceTo(second - 1000 + t.time);
        EXPECT_EQ(shownText(*name->textSheet), t.cursor ? "Ann|" : "Ann");
    }
}

TEST_F(InputLineTest, EveryTypedByteReachesTheLineAndTheShortcuts)
{
    loadText("psd \"widgets.psd\" inputLine name { maxLength 8 } shortcut cancel char \"q\"");
    CRefPtr<JInputLine> name = widget<JInputLine>("name");
    int cancels = 0;
    pageButton("cancel")->OnClick.subscribe([&] { ++cancels; });
    name->setVisible(false);
    input.frame();
    input.type("aq").frame();
    EXPECT_EQ(name->getText()->getValue(), "aq");
    EXPECT_EQ(cancels, 1);
}

TEST_F(InputLineTest, TheLineFollowsItsValueUntilInvalidated)
{
    CRefPtr<JInputLine> name = line();
    input.frame();
    Brak::CRefPtr<Brak::JValue<std::string>> value = name->getText();
    EXPECT_EQ(value->getValueDependents().size(), 1u);
    name->setInvalid(true);
    EXPECT_EQ(value->getValueDependents().size(), 0u);
    // Revalidated, it recomputes the ok state at once.
    value->setValue("Kim");
    input.frame();
    EXPECT_EQ(value->getValueDependents().size(), 1u);
    EXPECT_TRUE(pageButton("ok")->isEnabled());
}

} // namespace
} // namespace widgettest
