// Widget description errors: the new range checks name file, line and
// column like every reader error; lookups and the text box's area report
// their own messages.
#include "WidgetFixture.h"

namespace widgettest {
namespace {

class WidgetErrorTest : public WidgetTest {
protected:
    static std::string readerName(const std::string& file)
    {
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
    const Case cases[] = {
        {"table_columns.ui", "Value of \"columns\" out of range", 3, 41},
        {"table_column.ui", "Value of \"column\" out of range", 3, 44},
        {"table_rows.ui", "Value of \"visibleRows\" out of range", 3, 58},
        {"table_count.ui", "Value of \"count\" out of range", 5, 50},
        {"bar_positions.ui", "Value of \"valueSize\" out of range", 3, 47},
        {"line_blink.ui", "Value of \"cursorBlinkPeriod\" out of range", 3, 47},
        {"box_size.ui", "Value of \"size\" out of range", 3, 32},
        {"box_no_area.ui", "Can't determine size of text area for  \"note\" textscrollbox control", 0, 0},
        {"box_empty_area.ui", "Can't determine size of text area for  \"broken\" textscrollbox control", 0, 0},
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
        ASSERT_GE(error.size(), message.size()) << error;
        EXPECT_EQ(error.substr(error.size() - message.size()), message) << error;
    }
}

TEST_F(WidgetErrorTest, EveryKeywordHasItsEntry)
{
    for (const auto& type : Brak::UI::getWidgetTypes()) {
        SCOPED_TRACE(type.keyword);
        EXPECT_NE(type.create, nullptr);
        EXPECT_NE(type.readBody, nullptr);
    }
    loadWidgets();
    for (const char* name : {"list", "grid", "tabs", "vol", "diff", "brief", "note", "auto", "tight", "name"})
        EXPECT_NE(root()->getControls().count(name), 0u) << name;
    input.frames(3);
}

} // namespace
} // namespace widgettest
