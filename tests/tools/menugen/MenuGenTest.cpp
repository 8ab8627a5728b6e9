// menugen: the names each layout kind makes, bad lines, and the demo start
// menu loaded over the images of its layout with every control the menu
// code binds.
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/render/core/Frame.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/ui/image/FatalFileError.h"
#include "engine/ui/image/TextSheet.h"
#include "engine/ui/menu/Button.h"
#include "engine/ui/menu/Loader.h"
#include "engine/ui/menu/SubMenu.h"
#include "engine/ui/menu/UIRoot.h"
#include "engine/ui/widgets/InputLine.h"
#include "engine/ui/widgets/PrevNextLine.h"
#include "engine/ui/widgets/ScrollBar.h"
#include "engine/ui/widgets/ScrollTable.h"
#include "engine/ui/widgets/TextScrollBox.h"
#include "engine/ui/widgets/Widgets.h"
#include "support/TempDir.h"
#include "tools/menugen/MenuGen.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace {

// Opens in binary mode so that line ends reach the caller unchanged; the line-end test depends on
// this when it looks for a CR in the layout. A file that can't be opened throws, so the test that
// asked for it fails with the path in the message instead of going on with empty text.
std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Builds the path from BRAK_SOURCE_DIR and reads the file again on each call, so the tests work on
// the layout in the source tree and share no cached copy.
std::string demoLayout() { return readText(std::string(BRAK_SOURCE_DIR) + "/tools/menugen/startmenu.layout"); }

// Turns a parse failure into text that can be compared. A layout that parses gives an empty
// string, which matches none of the expected messages, so a bad line that is wrongly accepted
// still fails its case. Exceptions of other types are not caught here and fail the test that
// called. The name "bad.layout" is the prefix the expected messages carry.
std::string layoutError(const std::string& text)
{
    try {
        menugen::parseLayout(text, "bad.layout");
    } catch (const menugen::LayoutError& e) {
        return e.what();
    }
    return "";
}

using Names = std::vector<std::string>;

// Compares whole vectors, so the order of the names and their repeats count as well as the names
// themselves: a button must give its "_over_r" name twice in a row. In each expected list the
// plain names come first and the "path:" names after them.
TEST(MenuGen, EachKindMakesTheNamesItsWidgetBinds)
{
    // For a table the numbers after the name are x, y, width, visible rows and row height, then
    // the columns. "pilots" shows 8 rows, yet cell names are expected for rows 0 and 1 alone. In
    // "s" the groups hold 1, 3 and 2 columns, so they start at columns 0, 1 and 4, which gives
    // s_0_0, s_0_1 and s_0_4. With "cell" the single "path:..._line_0" gives way to one path per
    // column, and the "_line_0_over" name goes. The bar has 3 positions but 2 labels, so two
    // "_value_" names.
    const struct {
        const char* line;
        Names names;
    } cases[] = {
        {"picture panel 0 0 10 10 1 2 3", {"panel"}},
        {"path place 0 0 10 10", {"path:place"}},
        {"text title 0 0 100 30 20 \"Quovan 2\" centre bold", {"title"}},
        {"button quit 10 10 100 40 \"Quit\"",
         {"quit", "quit_over_r", "quit_over_r", "quit_disabled_r", "path:quit"}},
        {"table pilots 10 10 200 8 20 120 80",
         {"pilots_line_0_over", "pilots_0_0", "pilots_0_1", "pilots_1_0", "pilots_1_1", "pilots_scroll_line",
          "pilots_scroll", "pilots_up", "pilots_up_over_r", "pilots_up_over_r", "pilots_up_disabled_r", "pilots_down",
          "pilots_down_over_r", "pilots_down_over_r", "pilots_down_disabled_r", "path:pilots_line_0",
          "path:pilots_scroll_line", "path:pilots_scroll", "path:pilots_up", "path:pilots_down"}},
        {"table control 10 10 300 4 20 100 100 100 cell",
         {"control_0_0", "control_0_1", "control_0_2", "control_1_0", "control_1_1", "control_1_2",
          "control_scroll_line", "control_scroll", "control_up", "control_up_over_r", "control_up_over_r",
          "control_up_disabled_r", "control_down", "control_down_over_r", "control_down_over_r",
          "control_down_disabled_r", "path:control_cell_0_0", "path:control_cell_0_1", "path:control_cell_0_2",
          "path:control_scroll_line", "path:control_scroll", "path:control_up", "path:control_down"}},
        // Column groups: the cells of each group's first column.
        {"table s 10 10 300 4 100 group 1 0 0 50 group 3 60 0 40 group 2 0 20 50",
         {"s_line_0_over", "s_0_0", "s_0_1", "s_0_4", "s_1_0", "s_1_1", "s_1_4", "s_scroll_line", "s_scroll", "s_up",
          "s_up_over_r", "s_up_over_r", "s_up_disabled_r", "s_down", "s_down_over_r", "s_down_over_r",
          "s_down_disabled_r", "path:s_line_0", "path:s_scroll_line", "path:s_scroll", "path:s_up", "path:s_down"}},
        {"bar vol 10 10 3 20 \"Low\" \"High\"",
         {"vol_track", "vol", "vol_light", "vol_value_0", "vol_value_1", "path:vol"}},
        {"prevnext mode 10 10 200 30 \"640 x 480\"",
         {"mode", "mode_prev", "mode_prev_over_r", "mode_prev_over_r", "mode_prev_disabled_r", "mode_next",
          "mode_next_over_r", "mode_next_over_r", "mode_next_disabled_r", "path:mode_prev", "path:mode_next"}},
        {"textbox brief 10 10 200 100 14 18",
         {"brief", "brief_scroll_line", "brief_scroll", "brief_up", "brief_up_over_r", "brief_up_over_r",
          "brief_up_disabled_r", "brief_down", "brief_down_over_r", "brief_down_over_r", "brief_down_disabled_r",
          "path:brief_area", "path:brief_scroll_line", "path:brief_scroll", "path:brief_up", "path:brief_down"}},
        {"input name 10 10 200 30 18 \"Pilot\"", {"name"}},
        {"shot shot 10 10 40 30 day", {"shot"}},
        {"map map 10 10 40 30", {"map"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::vector<menugen::Page> pages = menugen::parseLayout(std::string("page a.psd\n") + c.line, "t.layout");
        // Stops the test on a wrong count, since the checks below index pages[0].
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(menugen::namesOf(pages[0].document), c.names);
        // The page line gives no size, so these two checks pin the size a page gets by itself:
        // 1024 by 768.
        EXPECT_EQ(pages[0].document.width, 1024u);
        EXPECT_EQ(pages[0].document.height, 768u);
    }
}

TEST(MenuGen, ABadLineNamesTheFileAndTheLine)
{
    // The ranges in the messages include both ends: 300 is refused for a colour of 0..255, and 1
    // visible row is refused because a table needs at least 2. The bar case has 2 positions and 3
    // labels, one more than fits. An offending value is quoted as it was written, as with "-4".
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"button b 0 0 10 10 \"B\"", "bad.layout:1: \"button\" before the first \"page\""},
        {"page a.psd\n\nbutton b 0 0 10\n", "bad.layout:3: \"button\" needs a height"},
        {"page a.psd\nwidget w 0 0 1 1\n", "bad.layout:2: unknown kind \"widget\""},
        {"page a.psd\npicture p 0 0 -4 4 1 2 3\n", "bad.layout:2: \"-4\" is not 1..4096 (a width)"},
        {"page a.psd\npicture p 0 0 4 4 1 2 300\n", "bad.layout:2: \"300\" is not 0..255 (blue)"},
        {"page a.psd\ntext t 0 0 4 4 12 Quovan\n", "bad.layout:2: the text expected in double quotes"},
        {"page a.psd\ntext t 0 0 4 4 12 \"Quovan\n", "bad.layout:2: unterminated string"},
        {"page a.psd\nbutton b 0 0 4 4 \"B\" loud\n", "bad.layout:2: unexpected \"loud\" after \"button\""},
        {"page a.psd\ntable t 0 0 100 1 20 50\n", "bad.layout:2: \"1\" is not 2..1024 (visible rows)"},
        {"page a.psd\ntable t 0 0 100 4 20 group 2 0 0 50 cell\n",
         "bad.layout:2: a table of column groups has one click area per row, not \"cell\""},
        {"page a.psd\nbar b 0 0 2 20 \"a\" \"b\" \"c\"\n", "bad.layout:2: more labels than positions"},
        {"page a.psd\nshot s 0 0 10 10 night\n", "bad.layout:2: a shot is \"day\" or \"dusk\", not \"night\""},
        {"page ../a.psd\n", "bad.layout:1: page file \"../a.psd\" must be a relative name"},
    };
    // The check inside doesn't stop the loop, so one run reports each case that differs, with its
    // text as the trace.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(layoutError(c.text), c.message);
    }
}

// LF, CR LF and a CR alone each end one line: the demo layout reads the
// same with each (a comment ends at any of them), and a bad line is named
// by its number.
TEST(MenuGen, EachLineEndEndsOneLine)
{
    // Swaps each LF for the given line end and copies the other characters as they are: "a\nb"
    // with CR LF becomes "a\r\nb". The input must hold no CR of its own, or a CR LF in it would
    // turn into CR CR LF and count as two line ends.
    const auto withLineEnds = [](const std::string& text, const std::string& end) {
        std::string out;
        for (char c : text)
            out += c == '\n' ? end : std::string(1, c);
        return out;
    };
    const std::string layout = demoLayout();
    // Guards the replacement below. As the file is read in binary, a copy of the layout stored
    // with CR LF is noticed here and stops the test, instead of showing up later as confusing
    // differences in pages or line numbers.
    ASSERT_EQ(layout.find('\r'), std::string::npos) << "the layout ends its lines with LF";
    const std::vector<menugen::Page> lf = menugen::parseLayout(layout, "startmenu.layout");
    // With no pages at all, the comparisons below would have nothing to compare and would pass.
    ASSERT_FALSE(lf.empty());
    // The loop variable is a std::string, so the comparison with "\r" in the trace looks at the
    // characters and not at the address of a literal.
    for (const std::string end : {"\r\n", "\r"}) {
        SCOPED_TRACE(end == "\r" ? "CR" : "CR LF");
        const std::vector<menugen::Page> pages = menugen::parseLayout(withLineEnds(layout, end), "startmenu.layout");
        // Must hold before the loop, which uses one index for both vectors.
        ASSERT_EQ(pages.size(), lf.size());
        for (std::size_t i = 0; i < pages.size(); ++i) {
            EXPECT_EQ(pages[i].file, lf[i].file);
            // Comparing the written bytes covers whatever psdgen::write() puts out for a page,
            // with no need to list fields here. The file name is shown on failure because the
            // trace names just the line end.
            EXPECT_EQ(psdgen::write(pages[i].document), psdgen::write(lf[i].document)) << pages[i].file;
        }
        EXPECT_EQ(layoutError(withLineEnds("# c\npage a.psd\n\nbutton b 0 0 10\n", end)),
                  "bad.layout:4: \"button\" needs a height");
    }
    EXPECT_EQ(layoutError("page a.psd\r\n\r\n\rbutton b 0 0 10\r"), "bad.layout:4: \"button\" needs a height");
}

// Returns the first layer of that name on a page of that file; names can repeat, as a button's
// "_over_r" does, and later ones are not reached. The result refers into the caller's pages, so
// that vector must outlive it and must not be changed meanwhile; don't pass a temporary. A missing
// page or layer throws, which fails the test with both names.
const psdgen::Layer& layerOf(const std::vector<menugen::Page>& pages, const std::string& file, const std::string& name)
{
    for (const menugen::Page& page : pages)
        if (page.file == file)
            for (const psdgen::Layer& layer : page.document.layers)
                if (layer.name == name)
                    return layer;
    throw std::runtime_error(file + " has no layer " + name);
}

// The menu puts a mission's picture beside the designed one without moving
// it: each generated picture must cover the designed picture exactly.
TEST(MenuGen, DemoPicturesStandWhereTheDesignedPicturesStand)
{
    // Kept in a local for the whole test, because the layer references taken below point into it.
    const std::vector<menugen::Page> pages = menugen::parseLayout(demoLayout(), "startmenu.layout");
    // Each row pairs the file of a generated picture with the page and layer of the designed
    // picture it has to cover.
    const struct {
        const char* picture;
        const char* page;
        const char* designed;
    } cases[] = {
        {"s_shots/demo1.psd", "page_campaign.psd", "diary_0_1"},
        {"s_shots/demo1b.psd", "page_missions.psd", "diary_0_1"},
        {"maps/demo1.psd", "page_brief.psd", "map"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        const psdgen::Layer& designed = layerOf(pages, c.page, c.designed);
        bool found = false;
        for (const menugen::Page& page : pages)
            if (page.file == c.picture) {
                // One layer is required before layers[0] is read, and it also means that nothing
                // else is drawn on the picture's page.
                ASSERT_EQ(page.document.layers.size(), 1u);
                const psdgen::Layer& drawn = page.document.layers[0];
                // All four edges are compared, not just the size, so a picture of the right size
                // that stands a pixel off still fails.
                EXPECT_EQ(drawn.top, designed.top);
                EXPECT_EQ(drawn.left, designed.left);
                EXPECT_EQ(drawn.bottom, designed.bottom);
                EXPECT_EQ(drawn.right, designed.right);
                // A picture, not a flat fill: its planes hold many values.
                ASSERT_EQ(drawn.channels.size(), 3u);
                const psdgen::Bytes& red = drawn.channels[0].plane;
                // The set keeps one entry per distinct value, so its size is the number of shades
                // in the first plane. A flat fill would give 1; more than 20 are asked for.
                EXPECT_GT(std::set<std::uint8_t>(red.begin(), red.end()).size(), 20u);
                found = true;
            }
        // Without this, a picture whose page is absent from the layout would pass, since the loop
        // above would simply match nothing.
        EXPECT_TRUE(found);
    }
}

// Builds a real resource tree in a temporary directory, from pages generated out of the demo
// layout plus the demo's own menu description, and mounts it. The engine state it touches is
// global, so SetUp() saves what it replaces and TearDown() puts it back; a new global changed here
// needs the same care.
class DemoMenu : public ::testing::Test {
protected:
    // The files are written before the directory is mounted, and the types are registered before a
    // test loads a description. Loading itself is left to the test.
    void SetUp() override
    {
        // Clears what an earlier test in the same process may have left in the engine's globals,
        // before anything is saved or registered.
        resetAll();
        // Taken by value ahead of registerWidgets(), so that TearDown() can restore the table as
        // it was before this test.
        saved = Brak::UI::getWidgetTypes();
        for (const menugen::Page& page : menugen::parseLayout(demoLayout(), "startmenu.layout")) {
            const psdgen::Bytes bytes = psdgen::write(page.document);
            // The view is given its length explicitly because the image bytes may contain zeros,
            // where a plain C string would end. The page's file name may carry a subdirectory, as
            // "s_shots/demo1.psd" does.
            dir.write("ui/startmenu/" + page.file,
                      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
        dir.write("ui/startmenu/startmenu.ui",
                  readText(std::string(BRAK_SOURCE_DIR) + "/data/demo/ui/startmenu/startmenu.ui"));
        // Puts a minimal effect file, with one empty technique, at this path in the mounted tree.
        dir.write("Shaders/ui.fx", "technique t {}");
        Brak::registerRenderSceneTypes();
        Brak::UI::registerWidgets();
        ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
        // Makes a fatal file error throw, so that it reaches the test's ASSERT_NO_THROW checks
        // with its text. The call hands back the handler it replaces, which is kept for
        // TearDown().
        previousFatal = Brak::UI::setFatalFileErrorHandler([](const std::string& text) {
            throw std::runtime_error(text);
        });
    }
    // The reset comes first, while the handler and the widget types of this test are still in
    // place; after that both go back to what they were before SetUp().
    void TearDown() override
    {
        resetAll();
        Brak::UI::setFatalFileErrorHandler(previousFatal);
        Brak::UI::getWidgetTypes() = saved;
    }
    // Called at both ends of a test, so it has to work when nothing has been loaded or mounted
    // yet. It lets go of the scene root and the UI before it empties the resource caches, and
    // empties those before it shuts the resource system down; keep that order when adding a step.
    static void resetAll()
    {
        Brak::setSceneRoot(nullptr);
        Brak::UI::reset(true);
        Brak::UI::clearHooks();
        Brak::UI::getLocalisation().clear();
        Brak::resetFrameState();
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
        Brak::setSceneFileTypes(nullptr);
    }

    // As a member it lives until the fixture is destroyed, which is after TearDown(), so the files
    // are still there while the engine is being reset.
    testsupport::TempDir dir;
    Brak::UI::FatalFileErrorHandler previousFatal = nullptr;
    // The type has to match the engine's own table, because the table is copied here and back by
    // plain assignment.
    std::array<Brak::UI::CWidgetType, 5> saved;
};

// The control types that the page table below can ask for; a new one needs its own case in
// isKind().
enum class Kind { button, text, picture, table, bar, prevNext, textBox, input };

// Tests with dynamic_cast, so an object of a derived class counts as its base kind too. A null
// node is of no kind: the cast of a null pointer gives null, and the answer is false.
bool isKind(Brak::JNode* node, Kind kind)
{
    switch (kind) {
    case Kind::button: return dynamic_cast<Brak::UI::JButton*>(node) != nullptr;
    case Kind::text: return dynamic_cast<Brak::JTextSheet*>(node) != nullptr;
    case Kind::picture:
        // A text sheet can pass the cast to a picture sheet as well, so it is ruled out here.
        // Otherwise a label standing where a picture is expected would go unnoticed.
        return dynamic_cast<Brak::JPictureSheet*>(node) != nullptr && dynamic_cast<Brak::JTextSheet*>(node) == nullptr;
    case Kind::table: return dynamic_cast<Brak::UI::JScrollTable*>(node) != nullptr;
    case Kind::bar: return dynamic_cast<Brak::UI::JScrollBar*>(node) != nullptr;
    case Kind::prevNext: return dynamic_cast<Brak::UI::JPrevNextLine*>(node) != nullptr;
    case Kind::textBox: return dynamic_cast<Brak::UI::JTextScrollBox*>(node) != nullptr;
    case Kind::input: return dynamic_cast<Brak::UI::JInputLine*>(node) != nullptr;
    }
    // Reached just for a value outside the enumerators, as each of those returns in the switch.
    return false;
}

// Loads the description once and then looks at the live objects: the controls of each page, the
// state of the pop-ups, the submenus, and the details of one button and two tables.
TEST_F(DemoMenu, EveryPageHasTheControlsTheMenuBinds)
{
    // Nothing below makes sense without a loaded menu, so a throw here, including one from the
    // fixture's fatal file handler, ends the test.
    ASSERT_NO_THROW(Brak::UI::loadDescription("startmenu.ui", "ui/startmenu"));
    using K = Kind;
    // Lists what must be there, not all that may be: a further control on a page causes no
    // failure. The same name can ask for different kinds on different pages, as "campaign" is a
    // button on page_main and a table on page_campaign.
    const struct {
        const char* object;
        std::vector<std::pair<const char*, Kind>> controls;
    } pages[] = {
        {"page_main", {{"pilot_name", K::text}, {"pilot_name_shadow", K::text}, {"version", K::text},
                       {"pilot", K::button}, {"campaign", K::button}, {"missions", K::button}, {"options", K::button},
                       {"gallery", K::button}, {"credits", K::button}, {"quit", K::button}}},
        {"page_pilot", {{"pilot_name", K::text}, {"pilot_name_shadow", K::text}, {"stat_vals", K::text},
                        {"pilots", K::table}, {"hiscore", K::table}, {"new", K::button}, {"delete", K::button},
                        {"play", K::button}, {"back", K::button}}},
        {"page_campaign", {{"campaign", K::table}, {"diary_0_0", K::text}, {"diarytext", K::textBox},
                           {"diary_0_1", K::picture}, {"prev_pg", K::button}, {"next_pg", K::button},
                           {"new", K::button}, {"delete", K::button}, {"next", K::button}, {"back", K::button}}},
        {"page_missions", {{"missions", K::table}, {"diary_0_0", K::text}, {"diarytext", K::textBox},
                           {"diary_0_1", K::picture}, {"next", K::button}, {"back", K::button}}},
        {"page_brief", {{"brieftext", K::textBox}, {"campaign_name", K::text}, {"mission_name", K::text},
                        {"map", K::picture}, {"back", K::button}, {"next", K::button}}},
        {"page_craft", {{"plane", K::table}, {"plane_value", K::text}, {"plane_name", K::text},
                        {"plane_name_shadow", K::text}, {"viewport", K::button}, {"start", K::button},
                        {"back", K::button}}},
        {"page_debrief", {{"debrief_name", K::text}, {"debrief_name_shadow", K::text}, {"score_0_1", K::text},
                          {"bonuses_0_1", K::text}, {"completed", K::picture}, {"failed", K::picture},
                          {"scores", K::table}, {"restart", K::button}, {"menu", K::button}}},
        {"page_gallery", {{"plane_name", K::text}, {"plane_name_shadow", K::text}, {"gallery_desc", K::textBox},
                          {"gallery", K::table}, {"viewport", K::button}, {"back", K::button}}},
        {"credits", {{"version", K::text}, {"text1", K::text}, {"viewport", K::button}, {"back", K::button}}},
        {"options", {{"game", K::button}, {"video", K::button}, {"audio", K::button}, {"controls", K::button},
                     {"apply", K::button}, {"back", K::button}}},
        {"page_options_game", {{"difficulty", K::bar}, {"console", K::bar}, {"aim", K::bar}, {"autoaim", K::bar},
                               {"radar", K::bar}}},
        {"page_options_video", {{"videoMode", K::prevNext}, {"antialias", K::prevNext}, {"texDetail", K::bar},
                                {"texComp", K::bar}, {"geomDetail", K::bar}, {"terraDetail", K::bar},
                                {"terraDTex", K::bar}}},
        {"page_options_audio", {{"hwAccel", K::bar}, {"quality", K::bar}, {"voiceNum", K::bar},
                                {"masterVolume", K::bar}, {"speechVolume", K::bar}, {"musicVolume", K::bar},
                                {"engineVolume", K::bar}, {"effectsVolume", K::bar}}},
        {"page_options_controls", {{"mouse", K::bar}, {"inverse", K::bar}, {"mousesens", K::bar},
                                   {"keyboardsens", K::bar}, {"control", K::table}, {"default", K::button}}},
        {"popup_quit", {{"title", K::text}, {"yes", K::button}, {"no", K::button}}},
        {"popup_pilot_del_query", {{"title", K::text}, {"yes", K::button}, {"no", K::button}}},
        {"popup_campaign_del_query", {{"title", K::text}, {"yes", K::button}, {"no", K::button}}},
        {"popup_pilot_edit", {{"title", K::text}, {"name", K::input}, {"level", K::table}, {"ok", K::button},
                              {"cancel", K::button}}},
        {"popup_campaign_edit", {{"title", K::text}, {"name", K::input}, {"ok", K::button}, {"cancel", K::button}}},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.object);
        // Declared inside the loop so that each page starts with an empty reference, which
        // findUIObject() then fills.
        Brak::CRefPtr<Brak::UI::JUIObject> object;
        ASSERT_NO_THROW(Brak::UI::findUIObject(object, page.object));
        for (const auto& [name, kind] : page.controls) {
            SCOPED_TRACE(name);
            // A reference to the object's own container, valid as long as "object" holds the page.
            const auto& controls = object->getControls();
            const auto it = controls.find(name);
            // Has to stop the test, because the next line reads through the iterator. A missing
            // control thus ends the run at once, while one of the wrong kind is reported and the
            // loop goes on.
            ASSERT_NE(it, controls.end());
            EXPECT_TRUE(isKind(it->second, kind));
        }
    }

    // The pop-ups start hidden; "pages" and "optionPages" switch pages.
    for (const char* popup : {"popup_quit", "popup_pilot_del_query", "popup_campaign_del_query", "popup_pilot_edit",
                              "popup_campaign_edit"}) {
        Brak::CRefPtr<Brak::UI::JUIObject> object;
        EXPECT_FALSE(Brak::UI::findUIObject(object, popup)->isVisible()) << popup;
    }
    for (const char* submenu : {"pages", "optionPages"}) {
        Brak::CRefPtr<Brak::UI::JUIObject> object;
        // Being found by name is not enough: the object must also be a JSubMenu, and an object of
        // another type gives null here.
        EXPECT_NE(dynamic_cast<Brak::UI::JSubMenu*>(Brak::UI::findUIObject(object, submenu).get()), nullptr)
            << submenu;
    }

    // The debriefing's "menu" button: a text label as its base, and a
    // hover group of the bar and then the label.
    Brak::CRefPtr<Brak::UI::JButton> menu;
    Brak::UI::findButton("page_debrief", "menu", menu);
    Brak::CRefPtr<Brak::JNode> base, over;
    EXPECT_NE(dynamic_cast<Brak::JTextSheet*>(menu->getBaseLayer(base).get()), nullptr);
    // The plain pointer "hover" owns nothing itself. It is null if the hover layer is not a group,
    // hence the check that follows before any use.
    auto* hover = dynamic_cast<Brak::JGroup*>(menu->getOverLayer(over).get());
    ASSERT_NE(hover, nullptr);
    ASSERT_GE(hover->getChildCount(), 1u);
    // The owner copies may wrap the layers; look for the label as child 1.
    const auto textBelow = [](Brak::JNode* node) {
        for (Brak::JNode* n = node; n;) {
            if (dynamic_cast<Brak::JTextSheet*>(n))
                return true;
            auto* group = dynamic_cast<Brak::JGroup*>(n);
            n = group && group->getChildCount() > 0 ? group->getChild(0) : nullptr;
        }
        return false;
    };
    // Exactly two children are needed before both are read, and the two checks after it fix their
    // order: child 0 leads to no text, child 1 does.
    ASSERT_EQ(hover->getChildCount(), 2u);
    EXPECT_FALSE(textBelow(hover->getChild(0)));
    EXPECT_TRUE(textBelow(hover->getChild(1)));

    // The debriefing's statistics table: 21 cells in a row, 4 rows shown.
    Brak::CRefPtr<Brak::UI::JScrollTable> scores;
    Brak::UI::findScrollTable("page_debrief", "scores", scores);
    EXPECT_EQ(scores->getColumns(), 21);
    EXPECT_EQ(scores->getVisibleRows(), 4);
    EXPECT_TRUE(scores->isLineMode());
    // This table must not be in line mode, while the one above must, so the pair checks both
    // answers of isLineMode() on loaded tables.
    Brak::CRefPtr<Brak::UI::JScrollTable> control;
    Brak::UI::findScrollTable("page_options_controls", "control", control);
    EXPECT_EQ(control->getColumns(), 3);
    EXPECT_EQ(control->getVisibleRows(), 12);
    EXPECT_FALSE(control->isLineMode());
}

} // namespace
