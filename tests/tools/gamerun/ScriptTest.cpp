// gamerun's scripts without the game: the lines read, the events and
// frames each command gives a host, and the commands by UI name on a page
// of the widget tests' menu run by the scripted input.
#include "ui/widgets/WidgetFixture.h"

#include "engine/ui/widgets/ScrollTable.h"
#include "tools/gamerun/Script.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using Brak::CRefPtr;
using gamerun::CCommand;
using gamerun::CScript;
using gamerun::CScriptError;
using gamerun::CScriptRunner;
using gamerun::ECommand;
using gamerun::IScriptHost;
using gamerun::parseScript;

std::string errorOf(const std::string& text)
{
    try {
        parseScript(text, "s.txt");
    } catch (const CScriptError& e) {
        return e.what();
    }
    return "";
}

TEST(ScriptParse, EachCommandReadsItsArguments)
{
    const CScript script = parseScript("// a comment line\n"
                                       "\n"
                                       "key F10 // comment after a command\r\n"
                                       "down \"Left Shift\"\n"
                                       "  up a\n"
                                       "type \"say \\\"hi\\\" // not a comment\"\n"
                                       "move 12 34\n"
                                       "press\n"
                                       "release right\n"
                                       "click 5 6\n"
                                       "click page_main campaign\n"
                                       "select page_pilot level 2\n"
                                       "waitfor popup_quit\n"
                                       "waitfor \"\" 7\n"
                                       "expect page_main pilot_name \"Ranger\"\n"
                                       "wait 400\n"
                                       "shot hud_on.png\n"
                                       "close\n",
                                       "s.txt");
    ASSERT_EQ(script.commands.size(), 16u);
    const std::vector<CCommand>& c = script.commands;
    EXPECT_EQ(c[0].kind, ECommand::key);
    EXPECT_EQ(c[0].line, 3);
    EXPECT_EQ(c[0].source, "key F10");
    EXPECT_EQ(c[0].keycode, SDLK_F10);
    EXPECT_EQ(c[0].scancode, SDL_SCANCODE_F10);
    EXPECT_EQ(c[1].kind, ECommand::down);
    EXPECT_EQ(c[1].keycode, SDLK_LSHIFT);
    EXPECT_EQ(c[1].scancode, SDL_SCANCODE_LSHIFT);
    EXPECT_EQ(c[2].kind, ECommand::up);
    EXPECT_EQ(c[2].keycode, SDLK_a);
    EXPECT_EQ(c[2].scancode, SDL_SCANCODE_A);
    EXPECT_EQ(c[3].text, "say \"hi\" // not a comment");
    EXPECT_EQ(c[4].kind, ECommand::move);
    EXPECT_EQ(c[4].x, 12);
    EXPECT_EQ(c[4].y, 34);
    EXPECT_EQ(c[5].kind, ECommand::press);
    EXPECT_FALSE(c[5].right);
    EXPECT_EQ(c[6].kind, ECommand::release);
    EXPECT_TRUE(c[6].right);
    EXPECT_EQ(c[7].kind, ECommand::click);
    EXPECT_EQ(c[7].x, 5);
    EXPECT_EQ(c[8].kind, ECommand::clickControl);
    EXPECT_EQ(c[8].object, "page_main");
    EXPECT_EQ(c[8].control, "campaign");
    EXPECT_EQ(c[9].kind, ECommand::select);
    EXPECT_EQ(c[9].control, "level");
    EXPECT_EQ(c[9].count, 2);
    EXPECT_EQ(c[10].kind, ECommand::waitfor);
    EXPECT_EQ(c[10].count, 500) << "the default";
    EXPECT_EQ(c[11].object, "") << "the root by its quoted empty name";
    EXPECT_EQ(c[11].count, 7);
    EXPECT_EQ(c[12].kind, ECommand::expect);
    EXPECT_EQ(c[12].text, "Ranger");
    EXPECT_EQ(c[13].count, 400);
    EXPECT_EQ(c[14].text, "hud_on.png");
    EXPECT_EQ(c[15].kind, ECommand::close);
}

TEST(ScriptParse, AWrongLineNamesFileAndLine)
{
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"wait 1\n\njump 3\n", "s.txt:3: unknown command \"jump\""},
        {"\"wait\" 1", "s.txt:1: unknown command \"wait\""},
        {"key NoSuchKey", "s.txt:1: unknown key \"NoSuchKey\""},
        {"key", "s.txt:1: usage: key|down|up NAME"},
        {"type \"\"", "s.txt:1: nothing to type"},
        {"type \"open", "s.txt:1: the quote is not closed"},
        {"type \"a\\b\"", "s.txt:1: only \\\" and \\\\ may follow a backslash"},
        {"move 1", "s.txt:1: usage: move X Y"},
        {"move -1 2", "s.txt:1: bad x \"-1\" (0 to 65535)"},
        {"move 1 70000", "s.txt:1: bad y \"70000\" (0 to 65535)"},
        {"press middle", "s.txt:1: unknown button \"middle\" (left or right)"},
        {"click 1 2 3", "s.txt:1: usage: click X Y | click OBJECT CONTROL"},
        {"select page list x", "s.txt:1: bad row \"x\" (0 to 1000000)"},
        {"waitfor", "s.txt:1: usage: waitfor OBJECT [N]"},
        {"expect page title", "s.txt:1: usage: expect OBJECT CONTROL \"TEXT\""},
        {"wait 1000001", "s.txt:1: bad frame count \"1000001\" (0 to 1000000)"},
        {"shot a.bmp", "s.txt:1: the shot needs a file name ending in .png, without a folder: \"a.bmp\""},
        {"shot ../a.png", "s.txt:1: the shot needs a file name ending in .png, without a folder: \"../a.png\""},
        {"close now", "s.txt:1: usage: close"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(c.text), c.error) << c.text;
}

// Writes each call as a word; frames end as the test says.
class CRecordingHost : public IScriptHost {
public:
    void key(int keycode, int, bool down) override { log += "key " + std::to_string(keycode) + (down ? "v " : "^ "); }
    void text(const std::string& utf8) override { log += "text " + utf8 + " "; }
    void move(int x, int y) override { log += "move " + std::to_string(x) + "," + std::to_string(y) + " "; }
    void button(bool right, bool down) override { log += std::string(right ? "R" : "L") + (down ? "v " : "^ "); }
    void close() override { log += "close "; }
    EFrame frame() override
    {
        ++frames;
        log += "| ";
        if (frames == quitAt)
            return quitResult;
        return EFrame::ran;
    }
    void shot(const std::string& path) override { log += "shot " + path + " "; }
    void backBufferSize(unsigned& width, unsigned& height) override { width = 640, height = 480; }

    std::string log;
    int frames = 0;
    int quitAt = -1;
    EFrame quitResult = EFrame::quit;
};

struct CRunResult {
    std::string log;
    std::string out;
    std::string error;
    int frames = 0;
};

CRunResult runScript(const std::string& text, int cap = 100, int quitAt = -1,
                     IScriptHost::EFrame quitResult = IScriptHost::EFrame::quit)
{
    CRecordingHost host;
    host.quitAt = quitAt;
    host.quitResult = quitResult;
    std::ostringstream out;
    CScriptRunner runner(host, cap, "/out", out);
    CRunResult r;
    try {
        runner.run(parseScript(text, "s.txt"));
    } catch (const CScriptError& e) {
        r.error = e.what();
    }
    r.log = host.log;
    r.out = out.str();
    r.frames = runner.frames();
    return r;
}

TEST(ScriptRun, EventsGoWithTheNextFrame)
{
    const std::string f10 = std::to_string(SDLK_F10);
    const struct {
        const char* script;
        std::string log;
        int frames;
    } cases[] = {
        // A key: down, a frame, up, a frame.
        {"key F10", "key " + f10 + "v | key " + f10 + "^ | ", 2},
        {"click 3 4", "move 3,4 Lv | L^ | ", 2},
        {"wait 2", "| | ", 2},
        {"wait 0", "", 0},
        // Lines without a frame queue for the next one ...
        {"move 1 2\npress right\nwait 1\nrelease right\ntype \"ab\"\nwait 1", "move 1,2 Rv | R^ text ab | ", 2},
        // ... and the last ones still get theirs.
        {"wait 1\ndown F10", "| key " + f10 + "v | ", 2},
        {"close", "close | ", 1},
    };
    for (const auto& c : cases) {
        const CRunResult r = runScript(c.script);
        EXPECT_EQ(r.error, "") << c.script;
        EXPECT_EQ(r.log, c.log) << c.script;
        EXPECT_EQ(r.frames, c.frames) << c.script;
    }
}

TEST(ScriptRun, ShotsGoIntoTheOutFolderAndArePrinted)
{
    const CRunResult r = runScript("wait 3\nshot a.png\nkey Return\nshot b.png");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.out, "shot a.png at frame 3\nshot b.png at frame 5\n");
    EXPECT_NE(r.log.find("| shot /out/a.png "), std::string::npos) << r.log;
}

TEST(ScriptRun, TheCapAndAnEarlyQuitFailNamingTheLine)
{
    CRunResult r = runScript("wait 5\n// the cap\nwait 100", 10);
    EXPECT_EQ(r.error, "s.txt:3: wait 100: the cap of 10 frames is reached");
    EXPECT_EQ(r.frames, 10);

    // The cap exactly is fine.
    r = runScript("wait 10", 10);
    EXPECT_EQ(r.error, "");

    // The program quits on the events of frame 3: no frame ran then, and
    // the rest of the script cannot run.
    r = runScript("wait 2\nclose\nwait 1\nshot a.png", 100, 3);
    EXPECT_EQ(r.error, "s.txt:4: shot a.png: the game quit at frame 2");
    EXPECT_EQ(r.frames, 2);

    // Quitting inside the last frame of the script ends it cleanly.
    r = runScript("wait 2\nclick 1 1", 100, 4, IScriptHost::EFrame::ranAndQuit);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.frames, 4);
    r = runScript("wait 2\nclick 1 1", 100, 3, IScriptHost::EFrame::ranAndQuit);
    EXPECT_EQ(r.error, "s.txt:2: click 1 1: the game quit at frame 3");
}

// The scripted input of the menu tests as the host: pointer and left
// button into the UI's input record, frames of 20 ms.
class CMenuHost : public IScriptHost {
public:
    explicit CMenuHost(testsupport::ScriptedInput& input) : input(input) {}
    void key(int, int, bool) override {}
    void text(const std::string& utf8) override { input.type(utf8); }
    void move(int x, int y) override
    {
        input.moveToPixel(float(x), float(y), widgettest::pageWidth, widgettest::pageHeight);
        pointer = {x, y};
    }
    void button(bool right, bool down) override
    {
        if (right)
            return;
        if (down)
            input.press();
        else
            input.release();
    }
    void close() override {}
    EFrame frame() override
    {
        input.frame(20);
        return EFrame::ran;
    }
    void shot(const std::string&) override {}
    void backBufferSize(unsigned& width, unsigned& height) override
    {
        width = unsigned(widgettest::pageWidth);
        height = unsigned(widgettest::pageHeight);
    }

    std::pair<int, int> pointer{-1, -1};

private:
    testsupport::ScriptedInput& input;
};

// A page over the widgets image with its table and the buttons ok (opens
// the dialog) and cancel, and the menu tests' dialog with "yes".
class ScriptByName : public widgettest::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        loadText("uiobject page {\n"
                 "    psd \"widgets.psd\"\n"
                 "    scrollTable list { columns 2 column 0 width 100 rowOffset 20 visibleRows 5 }\n"
                 "    onClick ok showModal dlg\n"
                 "}\n"
                 "uiobject dlg { hidden psd \"dlg.psd\" onClick yes modalReturn }\n");
        CRefPtr<Brak::UI::JScrollTable> table;
        object("page")->getControl<Brak::UI::JScrollTable>("list", table);
        for (int r = 0; r < 8; ++r)
            table->setCellText(r, 0, "Row " + std::to_string(r));
        table->layout();
        list = table;
    }

    // The error of the script, "" when it runs through.
    std::string run(const std::string& text, int cap = 1000)
    {
        std::ostringstream out;
        CScriptRunner runner(host, cap, ".", out);
        try {
            runner.run(parseScript(text, "menu.txt"));
        } catch (const CScriptError& e) {
            return e.what();
        }
        return "";
    }
    bool drawn(const std::string& name) { return object(name)->getLastRenderFrame() == Brak::UI::currentFrame(); }

    CMenuHost host{input};
    CRefPtr<Brak::UI::JScrollTable> list;
};

TEST_F(ScriptByName, ClickWaitForAndExpect)
{
    EXPECT_EQ(run("waitfor page 1\n"
                  "expect page title \"Quovan two\"\n"
                  "click page ok\n"
                  "waitfor dlg 3\n"
                  "click dlg yes\n"
                  "wait 1"),
              "");
    EXPECT_TRUE(drawn("page"));
    EXPECT_FALSE(drawn("dlg")) << "yes closed the dialog";

    // The centres: ok's hit path is x 400..460, y 440..470 of the page,
    // "yes" x 120..200, y 160..200 of the 320 x 240 dialog image, which
    // fills the 640 x 480 screen as well.
    EXPECT_EQ(run("click page ok"), "");
    EXPECT_EQ(host.pointer, (std::pair<int, int>(430, 455)));
    EXPECT_EQ(run("click dlg yes"), "");
    EXPECT_EQ(host.pointer, (std::pair<int, int>(320, 360)));
}

TEST_F(ScriptByName, SelectClicksAVisibleRow)
{
    EXPECT_EQ(run("wait 1\nselect page list 3\nwait 1"), "");
    EXPECT_EQ(list->selectedRow, 3);
    EXPECT_EQ(run("select page list 0\nwait 1"), "");
    EXPECT_EQ(list->selectedRow, 0);
    EXPECT_EQ(run("select page list 4\nwait 1"), "");
    EXPECT_EQ(list->selectedRow, 4);
    // Rows count from the first one shown: scrolled to row 7, the table
    // shows its last five rows, 3 to 7.
    list->setSelected(7);
    list->scrollToSelected();
    list->layout();
    ASSERT_EQ(list->getFirstRow(), 3);
    EXPECT_EQ(run("wait 1\nselect page list 1\nwait 1"), "");
    EXPECT_EQ(list->selectedRow, 4);
}

TEST_F(ScriptByName, AClickOnADisabledButtonChangesNothing)
{
    CRefPtr<Brak::UI::JButton> ok;
    object("page")->getButton("ok", ok);
    ok->setEnabled(false);
    EXPECT_EQ(run("wait 1\nclick page ok\nwait 2"), "");
    EXPECT_FALSE(drawn("dlg"));
    EXPECT_TRUE(Brak::UI::getModalStack().empty());

    ok->setEnabled(true);
    EXPECT_EQ(run("click page ok\nwait 1"), "");
    EXPECT_TRUE(drawn("dlg"));
}

TEST_F(ScriptByName, AFailedCommandNamesTheLineAndWhatWasFound)
{
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"wait 1\nclick nowhere ok", "menu.txt:2: click nowhere ok: No such uiobject - \"nowhere\""},
        {"click page nothing", "menu.txt:1: click page nothing: No such control - \"nothing\""},
        {"click page title", "menu.txt:1: click page title: control \"title\" has no hit path"},
        {"select page list 5", "menu.txt:1: select page list 5: row 5 is beyond the 5 visible rows of \"list\""},
        {"select page ok 0",
         "menu.txt:1: select page ok 0: Can't cast control \"ok\" to \"Brak::UI::JScrollTable\""},
        {"expect page title \"Quovan 2\"", "menu.txt:1: expect page title \"Quovan 2\": the text is \"Quovan two\""},
        {"expect page ok \"OK\"", "menu.txt:1: expect page ok \"OK\": control \"ok\" shows no text"},
        {"expect gone title \"x\"", "menu.txt:1: expect gone title \"x\": No such uiobject - \"gone\""},
        {"waitfor dlg 3", "menu.txt:1: waitfor dlg 3: not drawn after 3 frames: it was not drawn"},
        {"waitfor gone 2", "menu.txt:1: waitfor gone 2: not drawn after 2 frames: No such uiobject - \"gone\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.script), c.error) << c.script;
}

TEST_F(ScriptByName, WaitForCountsFramesUntilTheObjectIsDrawn)
{
    std::ostringstream out;
    CScriptRunner runner(host, 100, ".", out);
    runner.run(parseScript("waitfor page 10\nwaitfor page 10", "menu.txt"));
    EXPECT_EQ(runner.frames(), 1) << "drawn in the first frame; the second wait takes none";
    runner.run(parseScript("click page ok\nwaitfor dlg 0", "menu.txt"));
    EXPECT_EQ(runner.frames(), 3);
}

} // namespace
