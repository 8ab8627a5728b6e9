// Widget description errors: the new range checks name file, line and
// column like every reader error; lookups and the text box's area report
// their own messages.
#include "WidgetFixture.h"

#include "engine/ui/widgets/InputLine.h"
#include "engine/ui/widgets/PrevNextLine.h"
#include "engine/ui/widgets/ScrollBar.h"
#include "engine/ui/widgets/ScrollTable.h"
#include "engine/ui/widgets/TextScrollBox.h"

#include <functional>

namespace widgettest {
namespace {

// The helpers turn a failed load into its message, so that the tests can compare plain strings. A
// load that raises nothing gives an empty string, which the cell bound test uses to check for
// success.
class WidgetErrorTest : public WidgetTest {
protected:
    static std::string readerName(const std::string& file)
    {
        // The name is taken from the opened file itself, so the expected messages do not depend on
        // where the test data lies.
        CRefPtr<JMappedMemory> memory;
        Brak::openResourceFile(memory, file, "ui/test");
        return memory->getName();
    }
    static std::string loadError(const std::string& file)
    {
        return errorOf([&] { Brak::UI::loadDescription(file, "ui/test"); });
    }
    static std::string textError(const std::string& text)
    {
        return errorOf([&] { loadText(text); });
    }
};

TEST_F(WidgetErrorTest, NegativeFilesNameFileLineAndColumn)
{
    struct Case {
        const char* file;
        const char* message;
        int line; // the reader's place (after the token it stands on); 0: none
        int column;
    };
    // The places belong to the exact layout of the data files: a line or a space added ahead of
    // the reported token in a .ui file shifts the numbers here.
    const Case cases[] = {
        {"table_columns.ui", "Value of \"columns\" out of range", 3, 41},
        {"table_column.ui", "Value of \"column\" out of range", 3, 44},
        {"table_rows.ui", "Value of \"visibleRows\" out of range", 3, 58},
        {"table_count.ui", "Value of \"count\" out of range", 5, 50},
        {"bar_positions.ui", "Value of \"valueSize\" out of range", 3, 47},
        {"line_blink.ui", "Value of \"cursorBlinkPeriod\" out of range", 3, 47},
        {"box_size.ui", "Value of \"size\" out of range", 3, 32},
        {"bar_no_body.ui", "Expected \"barStep\", got \"\"", 4, 1},
        // Not the reader's errors: at the widget's keyword.
        {"box_no_area.ui", "Can't determine size of text area for  \"note\" textscrollbox control", 3, 14},
        {"box_empty_area.ui", "Can't determine size of text area for  \"broken\" textscrollbox control", 3, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string expected =
            c.line == 0 ? std::string(c.message)
                        : "File \"" + readerName(c.file) + "\", line " + std::to_string(c.line) + ", column " +
                              std::to_string(c.column) + " - " + c.message;
        EXPECT_EQ(loadError(c.file), expected);
    }
}

TEST_F(WidgetErrorTest, MissingKeysAndLookups)
{
    // The names in the messages show how far a load got. Cells are numbered row first from 0, so
    // list_0_2 is the third column of the first row: 2 columns load and 3 do not. In the pair with
    // 32 columns, 64 rows make 2048 cells, pass the bound and fail later at the missing cell,
    // while 65 rows make 2080 and fail the bound first. For tabs the count enters as well, as 1
    // column by 1024 rows alone would stay below 2048.
    const struct {
        const char* text;
        const char* message; // the end of the message
    } cases[] = {
        {"psd \"widgets.psd\" scrollbar vol { baseValue 5 }", "Expected \"barStep\", got \"baseValue\""},
        {"psd \"widgets.psd\" scrollbar vol { barStep 1 }", "Attempt to read element past the end of text"},
        {"psd \"widgets.psd\" scrollbar nothing { barStep 1 0 }", "No such control - \"nothing\""},
        {"psd \"widgets.psd\" scrollbar vol { barStep 1 0 light nothing }", "No such control - \"nothing\""},
        {"psd \"widgets.psd\" prevNextLine nothing", "No such control - \"layers\\nothing\""},
        {"psd \"widgets.psd\" scrollTable list { visibleRows 5 }", "Expected \"columns\", got \"visibleRows\""},
        {"psd \"widgets.psd\" scrollTable list { columns 2 }", "Expected \"visibleRows\", got \"}\""},
        {"psd \"widgets.psd\" scrollTable list { columns x visibleRows 5 }", "Integer expected"},
        {"psd \"widgets.psd\" scrollTable list { columns 3 visibleRows 5 }", "No such control - \"Layers\\list_0_2\""},
        {"psd \"widgets.psd\" scrollTable grid { columns 3 visibleRows 3 }", "No such control - \"grid_cell_0_2\""},
        {"psd \"widgets.psd\" scrollTable tabs { columns 1 { count 2 shift 1 0 extra } visibleRows 2 }",
         "Expected \"count\", got \"extra\""},
        {"psd \"widgets.psd\" scrollTable tabs { columns 1 { } visibleRows 2 }", "Value of \"columns\" out of range"},
        // Visible cells are bounded as a whole, not only each side.
        {"psd \"widgets.psd\" scrollTable list { columns 32 visibleRows 64 }", "No such control - \"Layers\\list_0_2\""},
        {"psd \"widgets.psd\" scrollTable list { columns 32 visibleRows 65 }", "Value of \"visibleRows\" out of range"},
        {"psd \"widgets.psd\" scrollTable tabs { columns 1 { count 1024 shift 1 0 } visibleRows 1024 }",
         "Value of \"visibleRows\" out of range"},
        {"psd \"widgets.psd\" textScrollBox nothing { size 0 3 }", "No such control - \"nothing\""},
        {"psd \"widgets.psd\" inputLine name { }", "Expected \"maxLength\", got \"}\""},
        {"psd \"widgets.psd\" inputLine name { maxLength 8 textSheet nothing }", "No such control - \"nothing\""},
        {"psd \"widgets.psd\" scrollbar x { barStep 1 0 baseButton name light vol_light }",
         "Can't cast control \"name\" to \"Brak::UI::JButton\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string error = textError(c.text);
        const std::string message = c.message;
        // Without this check the subtraction below would wrap for an error shorter than the
        // message, and substr would throw. It also catches an empty error, when a load went
        // through that should have failed. An ASSERT ends the test, so the cases after it do not
        // run.
        ASSERT_GE(error.size(), message.size()) << error;
        EXPECT_EQ(error.substr(error.size() - message.size()), message) << error;
    }
}

// The visible cells of all scroll tables one description loads are
// bounded together; each load counts its own.
TEST_F(WidgetErrorTest, TheCellBoundHoldsForAllTablesOfOneLoad)
{
    // 2 * 1024 is exactly 2048 cells, the largest number still accepted.
    const std::string full = "psd \"widgets.psd\" scrollTable list { columns 2 visibleRows 1024 }";
    EXPECT_EQ(textError(full), "");
    // The same load again: if the count carried over, this would make 4096 cells and be rejected.
    EXPECT_EQ(textError(full), "");
    // One load with both tables makes 2048 + 2 * 2 = 2052 cells. The second table is small by
    // itself and fails because of the sum.
    const std::string more = textError(full + " scrollTable list { columns 2 visibleRows 2 }");
    EXPECT_NE(more.find("The scroll tables show more than 2048 cells in all"), std::string::npos) << more;
}

// Each typed lookup finds its own widget type and raises the three lookup
// messages; the lookups by object name first find the object.
TEST_F(WidgetErrorTest, TypedLookupsFindTheirWidgetsAndReportWhatIsWrong)
{
    loadWidgets();
    CRefPtr<Brak::UI::JUIObject> page = object("");
    // A name that is present but holds null, for the "is NULL" case. The lookups by object name
    // are expected to meet this entry too, so it has to go into the page they find.
    page->getControls()["empty"] = nullptr;
    using Lookup = std::function<bool(const char*)>;
    // The control in other must exist with a different type, since a missing one would raise the
    // "No such control" message instead of the cast message. The type is spelled in full, as the
    // cast message prints it.
    const struct {
        const char* lookup;
        // The reference type differs from lookup to lookup, so each lambda declares its own and
        // returns whether the lookup gave something back; that lets one loop run them all. Those
        // that use page capture it by reference, so it has to stay in scope as long as the table.
        Lookup find;
        const char* found;  // a control of the right type
        const char* other;  // one of another type
        const char* type;
    } cases[] = {
        {"getScrollTable", [&](const char* n) { CRefPtr<Brak::UI::JScrollTable> o; return page->getScrollTable(n, o) != nullptr; },
         "list", "vol", "Brak::UI::JScrollTable"},
        {"getInputLine", [&](const char* n) { CRefPtr<Brak::UI::JInputLine> o; return page->getInputLine(n, o) != nullptr; },
         "name", "list", "Brak::UI::JInputLine"},
        {"getTextScrollBox", [&](const char* n) { CRefPtr<Brak::UI::JTextScrollBox> o; return page->getTextScrollBox(n, o) != nullptr; },
         "brief", "diff", "Brak::UI::JTextScrollBox"},
        {"getScrollBar", [&](const char* n) { CRefPtr<Brak::UI::JScrollBar> o; return page->getScrollBar(n, o) != nullptr; },
         "vol", "brief", "Brak::UI::JScrollBar"},
        {"getPrevNextLine", [&](const char* n) { CRefPtr<Brak::UI::JPrevNextLine> o; return page->getPrevNextLine(n, o) != nullptr; },
         "diff", "vol", "Brak::UI::JPrevNextLine"},
        {"findTextSheet", [](const char* n) { CRefPtr<Brak::JTextSheet> o; return Brak::UI::findTextSheet("", n, o) != nullptr; },
         "title", "ok", "Brak::JTextSheet"},
        {"findTextScrollBox", [](const char* n) { CRefPtr<Brak::UI::JTextScrollBox> o; return Brak::UI::findTextScrollBox("", n, o) != nullptr; },
         "note", "list", "Brak::UI::JTextScrollBox"},
        {"findButton", [](const char* n) { CRefPtr<Brak::UI::JButton> o; return Brak::UI::findButton("", n, o) != nullptr; },
         "ok", "title", "Brak::UI::JButton"},
        {"findScrollTable", [](const char* n) { CRefPtr<Brak::UI::JScrollTable> o; return Brak::UI::findScrollTable("", n, o) != nullptr; },
         "grid", "brief", "Brak::UI::JScrollTable"},
    };
    // Once read, the description's lookups name its file and picture.
    const auto located = [](const std::string& error, const std::string& message) {
        // The two ends are checked and the path between them is left open, so the directory the
        // description was read from does not matter.
        return error.starts_with("File \"") &&
               error.ends_with("widgets.ui\" - " + message + " (the description, picture \"ui/test/widgets.psd\")");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lookup);
        EXPECT_TRUE(c.find(c.found));
        // The three failures differ in what the controls hold: no entry for "nothing", a null
        // entry for "empty", and a live control of the wrong type for c.other.
        const std::string absent = errorOf([&] { c.find("nothing"); });
        EXPECT_TRUE(located(absent, "No such control - \"nothing\"")) << absent;
        const std::string null = errorOf([&] { c.find("empty"); });
        EXPECT_TRUE(located(null, "Control \"empty\" is NULL")) << null;
        const std::string cast = errorOf([&] { c.find(c.other); });
        EXPECT_TRUE(located(cast, "Can't cast control \"" + std::string(c.other) + "\" to \"" + c.type + "\"")) << cast;
    }
    CRefPtr<Brak::UI::JScrollTable> table;
    // The loaded page does have a "list", but the object is looked up first, so the message names
    // page9 and not the control. It is compared whole: no file or picture is added to this one.
    EXPECT_EQ(errorOf([&] { Brak::UI::findScrollTable("page9", "list", table); }), "No such uiobject - \"page9\"");
}

TEST_F(WidgetErrorTest, EveryKeywordHasItsEntry)
{
    // A keyword with a null function is caught here for the whole table, whether or not a test
    // page happens to use that keyword.
    for (const auto& type : Brak::UI::getWidgetTypes()) {
        SCOPED_TRACE(type.keyword);
        EXPECT_NE(type.create, nullptr);
        EXPECT_NE(type.readBody, nullptr);
    }
    loadWidgets();
    // count leaves the map as it is, where operator[] would add a null control for a missing name.
    for (const char* name : {"list", "grid", "tabs", "vol", "diff", "brief", "note", "auto", "tight", "name"})
        EXPECT_NE(root()->getControls().count(name), 0u) << name;
    // Nothing is compared after this: the frames run the loaded widgets together, and the test
    // passes if they neither throw nor crash.
    input.frames(3);
}

} // namespace
} // namespace widgettest
