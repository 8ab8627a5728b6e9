// Shared setup of the widget tests: the test menu's folder with the
// widgets page ("widgets.ui" over the generated "widgets.psd", 640 x 480)
// and the negative descriptions with their image "broken.psd", the widget table filled (and emptied
// again afterwards), and the scripted input on a back buffer of the
// page's size.
#pragma once

#include "../menu/MenuFixture.h"

#include "engine/ui/menu/UIObject.h"
#include "engine/ui/widgets/Widgets.h"

#include <array>

namespace widgettest {

using Brak::CRefPtr;
using Brak::JNode;

constexpr float pageWidth = 640;
constexpr float pageHeight = 480;

// Counts the calls of one hook.
inline int& hookCount()
{
    static int count = 0;
    return count;
}
inline void countHook(JNode*) { ++hookCount(); }

class WidgetTest : public menutest::MenuTest {
protected:
    void SetUp() override
    {
        saved = Brak::UI::getWidgetTypes();
        MenuTest::SetUp();
        Brak::UI::registerWidgets();
        hookCount() = 0;
        input.backBuffer(std::uint32_t(pageWidth), std::uint32_t(pageHeight));
    }
    void TearDown() override
    {
        MenuTest::TearDown();
        Brak::UI::getWidgetTypes() = saved;
    }
    void writeFiles() override
    {
        const psdgen::Document document =
            psdgen::parseDescription(menutest::demoFile("widgets.psdgen"), "widgets.psdgen");
        const psdgen::Bytes bytes = psdgen::write(document);
        dir.write("ui/test/widgets.psd", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        dir.write("ui/test/widgets.ui", menutest::demoFile("widgets.ui"));
        for (const char* name : negativeFiles())
            dir.write(std::string("ui/test/") + name, widgetFile(name));
        const psdgen::Bytes broken =
            psdgen::write(psdgen::parseDescription(widgetFile("broken.psdgen"), "broken.psdgen"));
        dir.write("ui/test/broken.psd", std::string_view(reinterpret_cast<const char*>(broken.data()), broken.size()));
    }

    static std::string widgetFile(const std::string& name)
    {
        return menutest::readText(std::string(BRAK_TEST_DATA_DIR) + "/ui/widgets/" + name);
    }
    static std::vector<const char*> negativeFiles()
    {
        return {"table_columns.ui",   "table_column.ui",     "table_rows.ui", "table_count.ui",
                "bar_positions.ui",   "line_blink.ui",       "box_size.ui",   "box_no_area.ui",
                "box_empty_area.ui",  "bar_no_body.ui"};
    }

    void loadWidgets() { Brak::UI::loadDescription("widgets.ui", "ui/test"); }
    // Loads a description given as text, with the test menu's folder.
    static void loadText(const std::string& text)
    {
        CStructuredDataText reader;
        reader.initFromText(text.c_str());
        Brak::UI::loadRoot(reader, "ui/test");
    }

    template <class T>
    static CRefPtr<T> widget(const std::string& name)
    {
        CRefPtr<T> out;
        return root()->getControl<T>(name.c_str(), out);
    }
    static CRefPtr<Brak::UI::JButton> pageButton(const std::string& name) { return button(name); }

    // The pointer on pixel (x, y) of the page.
    void at(float x, float y) { input.moveToPixel(x, y, pageWidth, pageHeight); }
    // Press on (x, y) and release there, one frame each.
    void clickAt(float x, float y)
    {
        at(x, y);
        input.press().frame();
        input.release().frame();
    }

    std::array<Brak::UI::CWidgetType, 5> saved{};
};


} // namespace widgettest
