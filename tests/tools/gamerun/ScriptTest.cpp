// gamerun's scripts without the game: the lines read, the events and
// frames each command gives a host, and the commands by UI name on a page
// of the widget tests' menu run by the scripted input.
#include "ui/widgets/WidgetFixture.h"

#include "engine/ui/widgets/ScrollTable.h"
#include "tools/gamerun/Script.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Brak::CRefPtr;
using gamerun::CCommand;
using gamerun::CReading;
using gamerun::EQuantity;
using gamerun::CScript;
using gamerun::CScriptError;
using gamerun::CScriptRunner;
using gamerun::ECommand;
using gamerun::ELoad;
using gamerun::ESignalPoint;
using gamerun::IScriptHost;
using gamerun::parseScript;

// Gives the message of the CScriptError that parseScript throws for the text, or "" when the whole
// text is read. Nothing is run here, so a message from this helper is the parser's own. Another
// type of exception is not caught and fails the test that called it.
std::string errorOf(const std::string& text)
{
    try {
        parseScript(text, "s.txt");
    } catch (const CScriptError& e) {
        return e.what();
    }
    return "";
}

// One script holds the forms, and the commands are then checked by index. The fields are shared
// between commands: count is a row for "select", a frame bound for "waitfor", a number of frames
// for "wait" and the signal's number for "signal", so a field has a meaning only together with its
// kind.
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
                                       "close\n"
                                       "signal HUP menu-load\n"
                                       "signal STOP flight-end\n"
                                       "signal INT mission-end\n"
                                       "move popup_quit no\n"
                                       "hide\n"
                                       "show\n"
                                       "during menu-load\n"
                                       "during flight-load\n"
                                       "signal TERM opening \"Locale/Strings.txt\"\n",
                                       "s.txt");
    // The 27 lines of the text less the comment line and the empty one leave 25 commands. It has
    // to be an ASSERT: the checks below index up to c[24], which would read past the end of a
    // shorter vector.
    ASSERT_EQ(script.commands.size(), 25u);
    const std::vector<CCommand>& c = script.commands;
    EXPECT_EQ(c[0].kind, ECommand::key);
    EXPECT_EQ(c[0].line, 3);
    // The source is the line as the error messages quote it, without the comment behind it and
    // without the CR of its CR LF end.
    EXPECT_EQ(c[0].source, "key F10");
    EXPECT_EQ(c[0].keycode, SDLK_F10);
    EXPECT_EQ(c[0].scancode, SDL_SCANCODE_F10);
    EXPECT_EQ(c[1].kind, ECommand::down);
    EXPECT_EQ(c[1].keycode, SDLK_LSHIFT);
    EXPECT_EQ(c[1].scancode, SDL_SCANCODE_LSHIFT);
    EXPECT_EQ(c[2].kind, ECommand::up);
    EXPECT_EQ(c[2].keycode, SDLK_a);
    EXPECT_EQ(c[2].scancode, SDL_SCANCODE_A);
    // Inside quotes "//" is text and starts no comment, and \" gives a plain quote. The same two
    // slashes outside quotes cut the line off, as for the first command.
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
    // The arguments choose the kind: two numbers make a click at a pixel, two names a click on a
    // control. "move" splits in the same way into move and moveControl, as c[4] and c[19] show.
    EXPECT_EQ(c[8].kind, ECommand::clickControl);
    EXPECT_EQ(c[8].object, "page_main");
    EXPECT_EQ(c[8].control, "campaign");
    EXPECT_EQ(c[9].kind, ECommand::select);
    EXPECT_EQ(c[9].control, "level");
    EXPECT_EQ(c[9].count, 2);
    EXPECT_EQ(c[10].kind, ECommand::waitfor);
    EXPECT_EQ(c[10].count, 500) << "the default";
    // A quoted empty word counts as an argument, so this line has its object. The bare "waitfor"
    // of the next test has none and gets the usage message.
    EXPECT_EQ(c[11].object, "") << "the root by its quoted empty name";
    EXPECT_EQ(c[11].count, 7);
    EXPECT_EQ(c[12].kind, ECommand::expect);
    EXPECT_EQ(c[12].text, "Ranger");
    EXPECT_EQ(c[13].count, 400);
    EXPECT_EQ(c[14].text, "hud_on.png");
    EXPECT_EQ(c[15].kind, ECommand::close);
    EXPECT_EQ(c[16].kind, ECommand::signal);
    EXPECT_EQ(c[16].count, SIGHUP);
    EXPECT_EQ(c[16].point, ESignalPoint::menuLoad);
    EXPECT_EQ(c[17].count, SIGSTOP);
    EXPECT_EQ(c[17].point, ESignalPoint::flightEnd);
    EXPECT_EQ(c[18].count, SIGINT);
    EXPECT_EQ(c[18].point, ESignalPoint::missionEnd);
    EXPECT_EQ(c[19].kind, ECommand::moveControl);
    EXPECT_EQ(c[19].object, "popup_quit");
    EXPECT_EQ(c[19].control, "no");
    EXPECT_EQ(c[20].kind, ECommand::hide);
    EXPECT_EQ(c[21].kind, ECommand::show);
    EXPECT_EQ(c[22].kind, ECommand::during);
    EXPECT_EQ(c[22].load, ELoad::menu);
    EXPECT_EQ(c[23].load, ELoad::flight);
    EXPECT_EQ(c[24].count, SIGTERM);
    EXPECT_EQ(c[24].point, ESignalPoint::opening);
    // The file name of the "opening" point travels in text, next to the signal in count and the
    // point itself. The other points take no further word: "signal TERM at-once x.txt" is refused
    // below.
    EXPECT_EQ(c[24].text, "Locale/Strings.txt");
}

TEST(ScriptParse, AWrongLineNamesFileAndLine)
{
    // Each row is compared with the whole message, so a change of wording, of a range or of a
    // usage line in the parser must be made here too. The ranges differ by quantity: speed takes 0
    // to 1000000 and refuses -3, while pitch and bank go down to -1000000. A number out of range
    // is reported as such and not taken for a name: "move 70000 2" says bad x, though "move" also
    // has a form with names.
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
        {"move 1", "s.txt:1: usage: move X Y | move OBJECT CONTROL"},
        {"move 70000 2", "s.txt:1: bad x \"70000\" (0 to 65535)"},
        {"move 1 70000", "s.txt:1: bad y \"70000\" (0 to 65535)"},
        {"press middle", "s.txt:1: unknown button \"middle\" (left or right)"},
        {"click 1 2 3", "s.txt:1: usage: click X Y | click OBJECT CONTROL"},
        {"select page list x", "s.txt:1: bad row \"x\" (0 to 1000000)"},
        {"waitfor", "s.txt:1: usage: waitfor OBJECT [N]"},
        {"expect page title",
         "s.txt:1: usage: expect OBJECT CONTROL \"TEXT\" | expect OBJECT TABLE ROW COLUMN \"TEXT\""},
        {"wait 1000001", "s.txt:1: bad frame count \"1000001\" (0 to 1000000)"},
        {"shot a.bmp", "s.txt:1: the shot needs a file name ending in .png, without a folder: \"a.bmp\""},
        {"shot ../a.png", "s.txt:1: the shot needs a file name ending in .png, without a folder: \"../a.png\""},
        {"close now", "s.txt:1: usage: close"},
        {"hide now", "s.txt:1: usage: hide"},
        {"show now", "s.txt:1: usage: show"},
        {"during", "s.txt:1: usage: during menu-load|flight-load"},
        {"during flight-end", "s.txt:1: usage: during menu-load|flight-load"},
        {"until prompt quit", "s.txt:1: bad prompt \"quit\" (0 to 1000000)"},
        {"signal TERM", "s.txt:1: usage: signal TERM|INT|HUP|STOP menu-load|flight-end|mission-end|at-once|quit-save|tear-down|exit|opening FILE"},
        {"signal KILL menu-load", "s.txt:1: usage: signal TERM|INT|HUP|STOP menu-load|flight-end|mission-end|at-once|quit-save|tear-down|exit|opening FILE"},
        {"signal TERM soon", "s.txt:1: usage: signal TERM|INT|HUP|STOP menu-load|flight-end|mission-end|at-once|quit-save|tear-down|exit|opening FILE"},
        {"signal TERM opening", "s.txt:1: usage: signal TERM|INT|HUP|STOP menu-load|flight-end|mission-end|at-once|quit-save|tear-down|exit|opening FILE"},
        {"signal TERM at-once x.txt", "s.txt:1: usage: signal TERM|INT|HUP|STOP menu-load|flight-end|mission-end|at-once|quit-save|tear-down|exit|opening FILE"},
        {"until", "s.txt:1: usage: until speed|height|pitch|bank >|< VALUE [N] | until "
                  "heading-to|distance-to|elevation-to|height-to|sight-to OBJECT >|< VALUE [N] | until mission-state|prompt S [N] | "
                  "until destroyed OBJECT [N]"},
        {"until altitude > 3", "s.txt:1: unknown quantity \"altitude\" (speed, height, pitch, bank, heading-to, "
                               "distance-to, elevation-to, height-to, sight-to, mission-state, prompt, destroyed)"},
        {"until elevation-to < 5", "s.txt:1: usage: until speed|height|pitch|bank >|< VALUE [N] | until "
                                   "heading-to|distance-to|elevation-to|height-to|sight-to OBJECT >|< VALUE [N] | until "
                                   "mission-state|prompt S [N] | until destroyed OBJECT [N]"},
        {"aim", "s.txt:1: usage: aim OBJECT | aim off"},
        {"aim \"\"", "s.txt:1: no object named"},
        {"until speed = 3", "s.txt:1: compare with < or >, not \"=\""},
        {"until speed >= 3", "s.txt:1: compare with < or >, not \">=\""},
        {"until speed > -3", "s.txt:1: bad value \"-3\" (0 to 1000000)"},
        {"until speed > 3.", "s.txt:1: bad value \"3.\" (0 to 1000000)"},
        {"until pitch < --3", "s.txt:1: bad value \"--3\" (-1000000 to 1000000)"},
        {"until bank > -", "s.txt:1: bad value \"-\" (-1000000 to 1000000)"},
        {"until speed > 2000000", "s.txt:1: bad value \"2000000\" (0 to 1000000)"},
        {"until speed > 3 x", "s.txt:1: bad frame count \"x\" (0 to 1000000)"},
        {"until height < 3 5 6",
         "s.txt:1: usage: until speed|height|pitch|bank >|< VALUE [N] | until "
         "heading-to|distance-to|elevation-to|height-to|sight-to OBJECT >|< VALUE [N] | until mission-state|prompt S [N] | "
         "until destroyed OBJECT [N]"},
        {"until heading-to < 5",
         "s.txt:1: usage: until speed|height|pitch|bank >|< VALUE [N] | until "
         "heading-to|distance-to|elevation-to|height-to|sight-to OBJECT >|< VALUE [N] | until mission-state|prompt S [N] | "
         "until destroyed OBJECT [N]"},
        {"until distance-to \"\" < 5", "s.txt:1: no object named"},
        {"until mission-state won", "s.txt:1: bad mission state \"won\" (0 to 1000000)"},
        {"until destroyed",
         "s.txt:1: usage: until speed|height|pitch|bank >|< VALUE [N] | until "
         "heading-to|distance-to|elevation-to|height-to|sight-to OBJECT >|< VALUE [N] | until mission-state|prompt S [N] | "
         "until destroyed OBJECT [N]"},
        {"hold", "s.txt:1: usage: hold pitch DEGREES | hold off"},
        {"hold height 3", "s.txt:1: usage: hold pitch DEGREES | hold off"},
        {"hold pitch x", "s.txt:1: bad value \"x\" (-1000000 to 1000000)"},
        {"steer", "s.txt:1: usage: steer OBJECT | steer off"},
        {"steer \"\"", "s.txt:1: no object named"},
        {"expect page table 1 \"x\"",
         "s.txt:1: usage: expect OBJECT CONTROL \"TEXT\" | expect OBJECT TABLE ROW COLUMN \"TEXT\""},
        {"expect page table 1 x \"x\"", "s.txt:1: bad column \"x\" (0 to 1024)"},
    };
    // EXPECT and the row's text as its message let the loop go on after a mismatch, so one run
    // shows each row that differs.
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(c.text), c.error) << c.text;
}

// LF, CR LF and a CR alone each end one line: every script of the tool
// reads the same with each (a comment ends at any of them), and a wrong
// line is named by its number.
TEST(ScriptParse, EachLineEndEndsOneLine)
{
    // Only LF is replaced, the other characters are copied. The text given in must therefore hold
    // no CR of its own: a CR LF in it would become CR CR LF, which is two line ends, and the line
    // numbers would no longer match.
    const auto withLineEnds = [](const std::string& text, const std::string& end) {
        std::string out;
        for (char c : text)
            out += c == '\n' ? end : std::string(1, c);
        return out;
    };
    std::vector<std::filesystem::path> scripts;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(BRAK_SOURCE_DIR) + "/tools/gamerun/scripts"))
        if (entry.path().extension() == ".txt")
            scripts.push_back(entry.path());
    // A directory is listed in no fixed order. Sorting makes the scripts run, and fail, in the
    // same order on each machine.
    std::sort(scripts.begin(), scripts.end());
    // With no script found the loop below would pass without checking anything, so an empty folder
    // or a wrong path has to fail here.
    ASSERT_FALSE(scripts.empty());
    for (const auto& path : scripts) {
        SCOPED_TRACE(path.string());
        // Binary keeps the bytes as they are in the file. Text mode may turn CR LF into LF on
        // Windows, and the check for a CR two lines on would then miss it.
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        ASSERT_EQ(text.str().find('\r'), std::string::npos) << "the scripts end their lines with LF";
        // The LF reading is the measure for the other two: the same number of commands, and each
        // with the same line number and source. A CR left at the end of a line would show up in
        // source.
        const CScript lf = parseScript(text.str(), "s.txt");
        ASSERT_FALSE(lf.commands.empty());
        for (const std::string end : {"\r\n", "\r"}) {
            SCOPED_TRACE(end == "\r" ? "CR" : "CR LF");
            const CScript script = parseScript(withLineEnds(text.str(), end), "s.txt");
            ASSERT_EQ(script.commands.size(), lf.commands.size());
            for (std::size_t i = 0; i < script.commands.size(); ++i) {
                EXPECT_EQ(script.commands[i].line, lf.commands[i].line);
                EXPECT_EQ(script.commands[i].source, lf.commands[i].source);
            }
        }
    }
    for (const std::string end : {"\n", "\r\n", "\r"})
        EXPECT_EQ(errorOf(withLineEnds("// c\nwait 1 // d\n\njump 3\n", end)), "s.txt:4: unknown command \"jump\"");
    EXPECT_EQ(errorOf("wait 1\r\n\rwait 2\n\rjump 3\r"), "s.txt:5: unknown command \"jump\"");
}

TEST(ScriptParse, UntilReadsEachForm)
{
    // The forms without a comparison sign are stored as one with '=': the state or prompt number
    // becomes the value, and "destroyed" compares with 1. Quantities of the aircraft itself leave
    // object empty. Where the row gives no frame count, 500 is expected, the same default as for
    // "waitfor".
    const struct {
        const char* line;
        EQuantity quantity;
        const char* object;
        char compare;
        double value;
        int count;
    } cases[] = {
        {"until speed > 150 600", EQuantity::speed, "", '>', 150.0, 600},
        {"until speed < 2.5", EQuantity::speed, "", '<', 2.5, 500},
        {"until height > 300 1000", EQuantity::height, "", '>', 300.0, 1000},
        {"until height < 0.5 9", EQuantity::height, "", '<', 0.5, 9},
        {"until pitch > 12.5 80", EQuantity::pitch, "", '>', 12.5, 80},
        {"until pitch < -20", EQuantity::pitch, "", '<', -20.0, 500},
        {"until bank > -3 7", EQuantity::bank, "", '>', -3.0, 7},
        {"until heading-to depot < 5 400", EQuantity::headingTo, "depot", '<', 5.0, 400},
        {"until distance-to \"bridge\" > 800", EQuantity::distanceTo, "bridge", '>', 800.0, 500},
        {"until elevation-to e1 > -2.5 90", EQuantity::elevationTo, "e1", '>', -2.5, 90},
        {"until height-to e1 < -40", EQuantity::heightTo, "e1", '<', -40.0, 500},
        {"until mission-state 0 3000", EQuantity::missionState, "", '=', 0.0, 3000},
        {"until mission-state 5", EQuantity::missionState, "", '=', 5.0, 500},
        {"until prompt 2 10", EQuantity::prompt, "", '=', 2.0, 10},
        {"until destroyed depot 900", EQuantity::destroyed, "depot", '=', 1.0, 900},
    };
    for (const auto& c : cases) {
        const CScript script = parseScript(c.line, "s.txt");
        ASSERT_EQ(script.commands.size(), 1u) << c.line;
        const CCommand& u = script.commands[0];
        EXPECT_EQ(u.kind, ECommand::until) << c.line;
        EXPECT_EQ(u.quantity, c.quantity) << c.line;
        EXPECT_EQ(u.object, c.object) << c.line;
        EXPECT_EQ(u.compare, c.compare) << c.line;
        // Comparing doubles exactly is fine here because the values in the table, such as 2.5, 0.5
        // and 12.5, have an exact binary form. A new row with 0.1 would depend on how the parser
        // rounds it.
        EXPECT_EQ(u.value, c.value) << c.line;
        EXPECT_EQ(u.count, c.count) << c.line;
    }
}

// Writes each call as a word; frames end as the test says.
class CRecordingHost : public IScriptHost {
public:
    // Down is written as "v" and up as "^" after the keycode, and each word ends in a space, so
    // the expected logs in the tests need that space too, also at their end. The scancode is left
    // out of the log.
    void key(int keycode, int, bool down) override { log += "key " + std::to_string(keycode) + (down ? "v " : "^ "); }
    void text(const std::string& utf8) override { log += "text " + utf8 + " "; }
    void move(int x, int y) override { log += "move " + std::to_string(x) + "," + std::to_string(y) + " "; }
    void button(bool right, bool down) override { log += std::string(right ? "R" : "L") + (down ? "v " : "^ "); }
    void close() override { log += "close "; }
    EFrame frame(bool isDrawn) override
    {
        // Counted first, so frames are numbered from 1 and a read after the frame sees the new
        // number. The bar in the log marks the frame: events written before it are those the frame
        // was given.
        ++frames;
        log += "| ";
        if (isDrawn)
            drawn.push_back(frames);
        // The count here has already gone up even when the result is quit, which stands for a
        // frame that did not run. The runner leaves that one out: with quitAt 3 this host counts 3
        // while runner.frames() gives 2.
        if (frames == quitAt)
            return quitResult;
        return EFrame::ran;
    }
    void shot(const std::string& path) override { log += "shot " + path + " "; }
    void backBufferSize(unsigned& width, unsigned& height) override { width = 640, height = 480; }
    // Speed and heights 10 a frame; the mission state 0 from frame 4, the
    // object destroyed from frame 2;
    // "depot" 100 m ahead; "nowhere" throws. Nothing known before frame
    // knownFrom.
    CReading read(EQuantity quantity, const std::string& object) override
    {
        // A plain runtime_error, not a CScriptError. The test of "until" expects it back with
        // file, line and command in front, so the runner has to catch and convert it; runScript
        // would let it through otherwise.
        if (object == "nowhere")
            throw std::runtime_error("the mission has no object \"nowhere\"");
        CReading r;
        // An unknown reading is no error in itself: the reason in why becomes the end of the
        // message only if the wait runs out. With knownFrom at 0 readings are known before the
        // first frame.
        if (frames < knownFrom) {
            r.why = "no flight";
            return r;
        }
        r.known = true;
        // The last branch serves speed, height and whatever else is asked, headings included: 10 a
        // frame, so 50 after frame 5. The mission state is 3 until frame 4 makes it 0.
        r.value = quantity == EQuantity::missionState ? (frames >= 4 ? 0 : 3)
                  : quantity == EQuantity::destroyed   ? (frames >= 2 ? 1 : 0)
                  : quantity == EQuantity::distanceTo  ? 100.0
                                                       : 10.0 * frames;
        return r;
    }

    std::string log;
    std::vector<int> drawn;
    int knownFrom = 0;
    int frames = 0;
    // No frame has the number -1, so by default the host never quits.
    int quitAt = -1;
    EFrame quitResult = EFrame::quit;
};

// What is left of a run, whether it failed or not. The log and the drawn frames are the host's,
// but frames is the runner's count, which can be one lower than the host's when the game quits.
struct CRunResult {
    std::string log;
    std::string out;
    std::string error;
    int frames = 0;
    std::vector<int> drawn;
};

// The tests fill this by position, as in {false, false, 20}, so the order of the fields must stay,
// and a new one belongs at the end.
struct CRunOptions {
    bool drawAll = false;
    bool pictureAtEnd = false;
    int knownFrom = 0;
};

// Runs the text on a new CRecordingHost and a new runner, so frame counts start at 0 in each call.
// The default cap of 100 frames is also what ends a script whose own bound is higher, such as
// "until speed > 5000 200".
CRunResult runScript(const std::string& text, int cap = 100, int quitAt = -1,
                     IScriptHost::EFrame quitResult = IScriptHost::EFrame::quit, const CRunOptions& options = {})
{
    CRecordingHost host;
    host.quitAt = quitAt;
    host.quitResult = quitResult;
    host.knownFrom = options.knownFrom;
    std::ostringstream out;
    CScriptRunner runner(host, cap, "/out", out);
    runner.setDrawEveryFrame(options.drawAll);
    runner.setPictureAtEnd(options.pictureAtEnd);
    CRunResult r;
    // Parsing stands inside the try as well, so a line that cannot be read lands in error like one
    // that fails while running. The results are copied after the catch: the tests also look at the
    // frames and output of failed runs.
    try {
        runner.run(parseScript(text, "s.txt"));
    } catch (const CScriptError& e) {
        r.error = e.what();
    }
    r.log = host.log;
    r.drawn = host.drawn;
    r.out = out.str();
    r.frames = runner.frames();
    return r;
}

TEST(ScriptRun, EventsGoWithTheNextFrame)
{
    // The log holds the key as a decimal number, so the expected text is built from the SDL
    // constant.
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
        // The log is checked together with the frame count because they show different things: the
        // log says which events came before which frame, the count that the runner agrees with the
        // host on how many there were.
        const CRunResult r = runScript(c.script);
        EXPECT_EQ(r.error, "") << c.script;
        EXPECT_EQ(r.log, c.log) << c.script;
        EXPECT_EQ(r.frames, c.frames) << c.script;
    }
}

TEST(ScriptRun, ShotsGoIntoTheOutFolderAndArePrinted)
{
    // "wait 3" ends on frame 3, where the first shot is taken. The key needs two frames, down in 4
    // and up in 5, so the second shot is at 5; a shot takes no frame itself.
    const CRunResult r = runScript("wait 3\nshot a.png\nkey Return\nshot b.png");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.out, "shot a.png at frame 3\nshot b.png at frame 5\n");
    // The printed line has the bare file name, while the host gets the path with the out folder.
    // The bar directly before "shot" shows that the picture is taken after the frame with no event
    // in between.
    EXPECT_NE(r.log.find("| shot /out/a.png "), std::string::npos) << r.log;
}

TEST(ScriptRun, TheCapAndAnEarlyQuitFailNamingTheLine)
{
    // The first wait uses 5 frames, the second gets 5 more of its 100 and then meets the cap of
    // 10. The line named is the one that wanted the next frame, 3, with the comment line counted.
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
    // The click takes frames 3 (down) and 4 (up), and the quit comes with frame 4, when nothing is
    // left to do. One frame earlier, below, the click still lacks its release and fails under its
    // own line.
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.frames, 4);
    r = runScript("wait 2\nclick 1 1", 100, 3, IScriptHost::EFrame::ranAndQuit);
    EXPECT_EQ(r.error, "s.txt:2: click 1 1: the game quit at frame 3");
}

TEST(ScriptRun, UntilRunsFramesUntilTheQuantityHolds)
{
    // The host's speed and height are 10 a frame; the mission is won from
    // frame 4; the depot lies 100 m away.
    const struct {
        // A negative count marks the row that must fail. For the others the count follows from 10
        // a frame: "speed > 45" first holds at 50, after frame 5. The quantity is read before a
        // frame is run, so a condition that already holds takes none.
        const char* script;
        int frames;
    } reached[] = {
        {"until speed > 45 10", 5},
        {"until height > 45 5", 5}, // the bound exactly
        {"wait 3\nuntil height < 45", 3}, // holds at once: no frame
        {"wait 6\nuntil speed < 45 10", -1},
        {"until mission-state 0 10", 4},
        {"until distance-to depot < 150", 0},
        {"until heading-to depot > 25", 3},
        {"until destroyed depot", 2},
    };
    for (const auto& c : reached) {
        const CRunResult r = runScript(c.script);
        if (c.frames < 0) {
            // The wait starts at 60 after frame 6 and the speed only rises, so 10 more frames end
            // at frame 16 with 160. The message is written for this one row; another failing row
            // here would need its own.
            EXPECT_EQ(r.error, "s.txt:2: until speed < 45 10: not reached after 10 frames: speed 160.0 km/h");
            continue;
        }
        EXPECT_EQ(r.error, "") << c.script;
        EXPECT_EQ(r.frames, c.frames) << c.script;
    }

    // Bounds that pass name the line and the value last read.
    const struct {
        const char* script;
        const char* error;
    } failed[] = {
        {"wait 1\n// up\nuntil speed > 1000 10",
         "s.txt:3: until speed > 1000 10: not reached after 10 frames: speed 110.0 km/h"},
        {"until height > 20 0", "s.txt:1: until height > 20 0: not reached after 0 frames: height 0.0 m"},
        {"until mission-state 5 6", "s.txt:1: until mission-state 5 6: not reached after 6 frames: mission state 0"},
        {"until distance-to depot > 800 2",
         "s.txt:1: until distance-to depot > 800 2: not reached after 2 frames: distance to depot 100.0 m"},
        {"until heading-to depot > 25 2",
         "s.txt:1: until heading-to depot > 25 2: not reached after 2 frames: heading to depot 20.0 degrees"},
        {"until destroyed depot 1", "s.txt:1: until destroyed depot 1: not reached after 1 frames: depot not destroyed"},
        // An object the mission lacks fails at once.
        {"wait 2\nuntil distance-to nowhere < 5 100",
         "s.txt:2: until distance-to nowhere < 5 100: the mission has no object \"nowhere\""},
        {"until speed > 5000 200", "s.txt:1: until speed > 5000 200: the cap of 100 frames is reached"},
    };
    for (const auto& c : failed)
        EXPECT_EQ(runScript(c.script).error, c.error) << c.script;

    // Unknown until frame 20 (no flight yet): waited through, or named.
    CRunResult r = runScript("until speed > 5 30", 100, -1, IScriptHost::EFrame::quit, {false, false, 20});
    // The first known reading comes after frame 20, is 200 and meets the condition at once. Frames
    // with unknown readings count towards the bound: with 10 instead of 30, next, the wait ends
    // before anything is known and gives the host's reason.
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.frames, 20);
    r = runScript("until speed > 5 10", 100, -1, IScriptHost::EFrame::quit, {false, false, 20});
    EXPECT_EQ(r.error, "s.txt:1: until speed > 5 10: not reached after 10 frames: no flight");

    // The game quits while it waits.
    r = runScript("until speed > 100 50", 100, 4, IScriptHost::EFrame::ranAndQuit);
    // At frame 4 the speed is 40, so the wait still needs frames that can no longer come. That
    // frame ran before the quit and is counted in the message.
    EXPECT_EQ(r.error, "s.txt:1: until speed > 100 50: the game quit at frame 4");
}

// An aircraft whose pitch and bearing to "depot" turn on held keys with
// momentum: a key speeds the turn up, and the turn goes on after it is
// let go, dying away.
class CFlyingHost : public IScriptHost {
public:
    void key(int keycode, int, bool down) override
    {
        // Keeps the last state of each key, and counts ups as well as downs, so one press and
        // release is two events.
        held[keycode] = down;
        ++keyEvents;
    }
    void text(const std::string&) override {}
    void move(int, int) override {}
    void button(bool, bool) override {}
    void close() override {}
    EFrame frame(bool) override
    {
        // The rate keeps 95 % each frame and a held key adds 0.05: from rest 0.05, then 0.0975,
        // rising towards 1 a frame. Once let go, the value still moves on by 19 times the rate in
        // all, so at a rate of 0.5 another 9.5. A control that lets go only on reaching its aim
        // would therefore overshoot far.
        const auto axis = [this](double& value, double& rate, SDL_Keycode raise, SDL_Keycode lower) {
            rate = rate * 0.95 + (held[raise] ? 0.05 : 0.0) - (held[lower] ? 0.05 : 0.0);
            value += rate;
        };
        // Down raises the pitch and Up lowers it; "a" raises the bearing and "d" lowers it. The
        // tests below depend on these directions, as the runner has to choose the key that brings
        // the value back to its aim.
        axis(pitch, pitchRate, SDLK_DOWN, SDLK_UP);
        axis(bearing, bearingRate, SDLK_a, SDLK_d);
        return EFrame::ran;
    }
    void shot(const std::string&) override {}
    void backBufferSize(unsigned& width, unsigned& height) override { width = 640, height = 480; }
    CReading read(EQuantity quantity, const std::string&) override
    {
        CReading r;
        r.known = true;
        // Anything but the pitch and the bearing reads as a known 0, and the object's name is not
        // looked at. The hosts derived from this one add their own quantities in front of this.
        r.value = quantity == EQuantity::pitch ? pitch : quantity == EQuantity::bearingTo ? bearing : 0.0;
        return r;
    }

    std::map<int, bool> held;
    int keyEvents = 0;
    double pitch = 20.0;
    double pitchRate = 0.0;
    double bearing = -30.0;
    double bearingRate = 0.0;
};

TEST(ScriptRun, HoldAndSteerKeepTheAircraftOnItsAimWithItsKeys)
{
    CFlyingHost host;
    std::ostringstream out;
    CScriptRunner runner(host, 1000, "/out", out);
    // "hold" and "steer" take no frame themselves; they work during the frames of the lines after
    // them. Here the pitch has 22.5 to fall and the bearing 30 to rise, within 400 frames.
    runner.run(parseScript("hold pitch -2.5\nsteer depot\nwait 400", "s.txt"));
    // Settled on the aim, not swinging across it.
    EXPECT_NEAR(host.pitch, -2.5, 1.0);
    // A value near its aim could still be a swing passing through it. The small rate shows that it
    // has come to rest there.
    EXPECT_NEAR(host.pitchRate, 0.0, 0.1);
    EXPECT_NEAR(host.bearing, 0.0, 1.0);
    EXPECT_NEAR(host.bearingRate, 0.0, 0.1);
    // Switching a key each frame would make about 400 events. The limit asks for keys that are
    // held or left alone over many frames.
    EXPECT_LT(host.keyEvents, 100);

    // Off lets every key go; nothing is pressed after.
    host.pitch = 10.0;
    // Pushed off both aims again, so that there is something to correct, and keys to let go, when
    // the two are switched off a frame later.
    host.bearing = 10.0;
    runner.run(parseScript("wait 1\nhold off\nsteer off\nwait 20", "s.txt"));
    const int events = host.keyEvents;
    // The pitch is still far from the old aim of -2.5, so a hold that was not really off would
    // press a key in these 20 frames and change the count.
    runner.run(parseScript("wait 20", "s.txt"));
    EXPECT_EQ(host.keyEvents, events);
    // The map also holds keys that frame() merely asked about, since operator[] adds a missing key
    // as false. Those pass this check like the released ones.
    for (const auto& [code, down] : host.held)
        EXPECT_FALSE(down) << code;
}

// "watch speed-drop": every frame after the line the speed must stay within
// the percentage of the highest read since; a fall beyond it fails the run
// at that frame, naming the watch's line, wherever the script then is.
TEST(ScriptRun, WatchFailsWhenTheSpeedFallsTooFarBelowItsHighest)
{
    // Speeds by frame (1 from the first frame run): unknown before frame 2.
    struct CSpeedHost : CFlyingHost {
        EFrame frame(bool drawn) override
        {
            ++frames;
            return CFlyingHost::frame(drawn);
        }
        CReading read(EQuantity quantity, const std::string& object) override
        {
            if (quantity != EQuantity::speed)
                return CFlyingHost::read(quantity, object);
            CReading r;
            // speeds[0] belongs to frame 2, so five speeds cover frames 2 to 6 and later frames
            // are unknown again. Both bounds are needed: known guards the index in the next line,
            // where a negative number turned into size_t would be huge.
            r.known = frames >= 2 && frames - 2 < int(speeds.size());
            r.value = r.known ? speeds[std::size_t(frames - 2)] : 0.0;
            r.why = "no flight";
            return r;
        }
        std::vector<double> speeds;
        int frames = 0;
    };
    // In the first row the six frames read up to 270.3, which is 29.7 or 9.9 % below 300; the last
    // 280 is never reached. In the second, 270 at frame 5 is 10 % below the 300 of frame 3 and
    // fails, so the limit itself is already too much. In the third, 280 would be 30 % below the
    // earlier 400, and passes since that reading came before the watch.
    const struct {
        const char* script;
        std::vector<double> speeds;
        const char* error;
    } cases[] = {
        // Rising, then 9.9 % below the highest: it holds.
        {"watch speed-drop < 10\nwait 6", {100, 200, 300, 290, 270.3, 280}, ""},
        // 10 % below the highest exactly fails, at its frame.
        {"wait 1\nwatch speed-drop < 10\nwait 6", {100, 300, 280, 270, 300},
         "s.txt:2: watch speed-drop < 10: at frame 5: speed 270.0 km/h, 10.0 % below the 300.0 km/h of frame 3"},
        // The highest is counted from the line on, not before it.
        {"wait 3\nwatch speed-drop < 10\nwait 3", {400, 300, 280, 300}, ""},
        // Off ends it; a later fall passes.
        {"watch speed-drop < 5\nwait 2\nwatch off\nwait 3", {300, 300, 100, 50}, ""},
        // Unknown readings are passed over.
        {"watch speed-drop < 10\nwait 2", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // A new host and runner for each row, as the watch and its highest speed would otherwise
        // reach into the next one. runScript cannot serve here because it makes a CRecordingHost.
        CSpeedHost host;
        host.speeds = c.speeds;
        std::ostringstream out;
        CScriptRunner runner(host, 100, "/out", out);
        std::string error;
        try {
            runner.run(parseScript(c.script, "s.txt"));
        } catch (const CScriptError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error);
    }
    // These are parser errors: the watch takes speed-drop with "<" alone, and a percentage from 0
    // to 100.
    EXPECT_EQ(errorOf("watch speed-drop > 10"), "s.txt:1: usage: watch speed-drop < PERCENT | watch off");
    EXPECT_EQ(errorOf("watch speed < 10"), "s.txt:1: usage: watch speed-drop < PERCENT | watch off");
    EXPECT_EQ(errorOf("watch speed-drop < 101"), "s.txt:1: bad percent \"101\" (0 to 100)");
    EXPECT_EQ(errorOf("watch"), "s.txt:1: usage: watch speed-drop < PERCENT | watch off");
}

// "aim": an object far off the nose is reached by a bank and a pull (the
// roll keys, then Down), one near it by the stick and the rudder with the
// bank following it; "hold" after it takes the stick back alone.
TEST(ScriptRun, AimBanksAndPullsOntoAFarObjectAndAimsWithStickAndRudderNearIt)
{
    // The position of the object is set by the test and does not answer to the keys, unlike the
    // pitch of the base class. So each stage shows which keys the runner picks for one fixed
    // picture, not whether the aircraft gets there.
    struct CAimHost : CFlyingHost {
        CReading read(EQuantity quantity, const std::string& object) override
        {
            CReading r;
            r.known = true;
            r.value = quantity == EQuantity::aimRight ? right
                      : quantity == EQuantity::aimUp  ? up
                      : quantity == EQuantity::aimRoll ? roll
                      : quantity == EQuantity::bank    ? bank
                                                       : CFlyingHost::read(quantity, object).value;
            return r;
        }
        double right = 0.0, up = 0.0, roll = 0.0, bank = 0.0;
    };
    CAimHost host;
    std::ostringstream out;
    CScriptRunner runner(host, 1000, "/out", out);
    // Behind on the right, at the same height: a bank to the right first.
    host.right = 120.0;
    // The object lies 90 degrees of roll to the right of straight up from the nose. A pull now
    // would not lead towards it, which is why Down must stay up until the roll angle is small.
    host.roll = 90.0;
    runner.run(parseScript("aim e1\nwait 2", "s.txt"));
    EXPECT_TRUE(host.held[SDLK_RIGHT]);
    EXPECT_FALSE(host.held[SDLK_LEFT]);
    EXPECT_FALSE(host.held[SDLK_DOWN]) << "no pull before the bank";
    // Banked onto it: the pull.
    host.roll = 10.0;
    // The same runner goes on: the aim set in the first script still works in this one, which
    // names no aim. The keys held at the end of a stage are carried along too, so the EXPECT_FALSE
    // checks of later stages also prove that a key was let go.
    runner.run(parseScript("wait 2", "s.txt"));
    EXPECT_TRUE(host.held[SDLK_DOWN]);
    // Near, a little left of and below the nose: the stick forward, the
    // left rudder, and a roll to the right that brings it straight below
    // the nose (onto the stick's line).
    host.right = -3.0;
    host.up = -2.0;
    // The angle from straight up to the object is atan2(-3, -2), about -123.7 degrees. Turning its
    // way would be a long roll to the left; the line straight below the nose is only 180 - 123.7 =
    // 56.3 degrees away by a roll to the right, and the stick can then push onto it.
    host.roll = std::atan2(-3.0, -2.0) * 180.0 / 3.14159265358979;
    runner.run(parseScript("wait 2", "s.txt"));
    EXPECT_TRUE(host.held[SDLK_UP]);
    EXPECT_FALSE(host.held[SDLK_DOWN]);
    EXPECT_TRUE(host.held[SDLK_a]);
    EXPECT_FALSE(host.held[SDLK_d]);
    EXPECT_TRUE(host.held[SDLK_RIGHT]);
    EXPECT_FALSE(host.held[SDLK_LEFT]);
    // On the nose, the bank is left as it is.
    host.right = 0.3;
    host.up = 0.2;
    // The object is less than half a degree off, yet its roll angle is 56 degrees, because so
    // close to the nose a tiny offset turns the angle widely. Following it would roll the aircraft
    // back and forth, so Right, held since the last stage, must be let go.
    host.roll = 56.0;
    runner.run(parseScript("wait 2", "s.txt"));
    EXPECT_FALSE(host.held[SDLK_RIGHT]);
    EXPECT_FALSE(host.held[SDLK_LEFT]);
    // "hold" ends the aim: the roll and the rudder are let go.
    runner.run(parseScript("hold pitch 0\nwait 2\naim off", "s.txt"));
    // Up and Down are left out of this list because the hold on the pitch may still be using them.
    // The "aim off" after the hold is accepted though the aim is already over.
    for (SDL_Keycode code : {SDLK_LEFT, SDLK_RIGHT, SDLK_a, SDLK_d})
        EXPECT_FALSE(host.held[code]) << code;
    runner.run(parseScript("hold off\nwait 1", "s.txt"));
    for (const auto& [code, down] : host.held)
        EXPECT_FALSE(down) << code;
}

TEST(ScriptRun, OnlyFramesAShotMayTakeAreDrawn)
{
    // The runner looks ahead in the script to see whether a shot can follow a frame. "wait 3"
    // before a shot draws frame 3 alone, and lines that take no frame do not break the link. With
    // "until speed > 45" after "wait 2", frame 2 may already be the last, and so may 3, 4 and 5; a
    // "wait 1" before the shot makes it certain again, and only 6 is drawn.
    const struct {
        const char* script;
        std::vector<int> drawn;
        CRunOptions options;
    } cases[] = {
        {"wait 3\nwait 2", {}, {}},
        {"wait 3\nshot a.png\nwait 2", {3}, {}},
        // Lines without frames between: still the picture of frame 2.
        {"wait 2\ndown w\n// c\nshot a.png\nup w\nwait 1", {2}, {}},
        {"key F10\nshot a.png", {2}, {}},
        {"click 3 3\nshot a.png\nshot b.png", {2}, {}},
        // The frame an "until" ends on is not known ahead: each is drawn,
        // and the frame before it, should it end at once.
        {"wait 2\nuntil speed > 45 10\nshot a.png", {2, 3, 4, 5}, {}},
        {"wait 2\nuntil speed > 45 10\nwait 1\nshot a.png", {6}, {}},
        {"wait 3\nshot a.png\nwait 2\nshot b.png", {3, 5}, {}},
        {"wait 3", {1, 2, 3}, {true, false, 0}},
        {"wait 3", {3}, {false, true, 0}},
        // The frame that carries the last lines' events.
        {"wait 2\ndown w", {2, 3}, {false, true, 0}},
    };
    for (const auto& c : cases) {
        // The rows with options switch on the drawing of each frame, or a picture at the end, in
        // that order of the fields. The quit settings are passed as their defaults just to reach
        // the options behind them.
        const CRunResult r = runScript(c.script, 100, -1, IScriptHost::EFrame::quit, c.options);
        EXPECT_EQ(r.error, "") << c.script;
        EXPECT_EQ(r.drawn, c.drawn) << c.script;
    }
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
        // The pixel is scaled by the same page size that backBufferSize reports. If the two
        // differed, the runner would work out a control's place for one screen and the pointer
        // would land on another.
        input.moveToPixel(float(x), float(y), widgettest::pageWidth, widgettest::pageHeight);
        pointer = {x, y};
    }
    void button(bool right, bool down) override
    {
        // The scripted input is given only the left button; a right press is dropped without an
        // error.
        if (right)
            return;
        if (down)
            input.press();
        else
            input.release();
    }
    void close() override {}
    EFrame frame(bool) override
    {
        input.frame(20);
        return EFrame::ran;
    }
    void shot(const std::string&) override {}
    // An empty reading is enough, as none of the scripts on this page asks for a quantity.
    CReading read(EQuantity, const std::string&) override { return {}; }
    void backBufferSize(unsigned& width, unsigned& height) override
    {
        width = unsigned(widgettest::pageWidth);
        height = unsigned(widgettest::pageHeight);
    }

    // Starts outside the page, so a test that compares it cannot pass without a move having been
    // made.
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
        // The table has two columns and shows five rows at a time. The dialog is hidden until ok
        // shows it as a modal one, and "yes" returns from it, which gives the tests a full round
        // of opening and closing by clicks.
        loadText("uiobject page {\n"
                 "    psd \"widgets.psd\"\n"
                 "    scrollTable list { columns 2 column 0 width 100 rowOffset 20 visibleRows 5 }\n"
                 "    onClick ok showModal dlg\n"
                 "}\n"
                 "uiobject dlg { hidden psd \"dlg.psd\" onClick yes modalReturn }\n");
        CRefPtr<Brak::UI::JScrollTable> table;
        object("page")->getControl<Brak::UI::JScrollTable>("list", table);
        // Eight rows in a table that shows five leave three to scroll, which the tests of "select"
        // and "expect" use. Column 1 gets no text, so that its cells read as "".
        for (int r = 0; r < 8; ++r)
            table->setCellText(r, 0, "Row " + std::to_string(r));
        // Laid out again after the cells are filled, so that the rows are in place before a script
        // looks for them.
        table->layout();
        list = table;
    }

    // The error of the script, "" when it runs through.
    std::string run(const std::string& text, int cap = 1000)
    {
        std::ostringstream out;
        // A new runner for each call, so the line numbers and the cap start over, but the host,
        // the pointer and the state of the menu carry on. A test can open a dialog in one call and
        // look at it in the next.
        CScriptRunner runner(host, cap, ".", out);
        try {
            runner.run(parseScript(text, "menu.txt"));
        } catch (const CScriptError& e) {
            return e.what();
        }
        return "";
    }
    // True only if the object was drawn in the latest frame. An object drawn earlier and hidden
    // since gives false, which is how the tests see that a dialog has closed.
    bool drawn(const std::string& name) { return object(name)->getLastRenderFrame() == Brak::UI::currentFrame(); }

    // Bound to the fixture's own input, which belongs to the base class and so exists before this
    // member and outlives it.
    CMenuHost host{input};
    CRefPtr<Brak::UI::JScrollTable> list;
};

TEST_F(ScriptByName, ClickWaitForAndExpect)
{
    // The "wait 1" at the end gives a frame after "yes" in which the dialog is no longer drawn;
    // the check on dlg below looks at that latest frame.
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
    // Half way between 400 and 460 is 430, and between 440 and 470 is 455. The click leaves the
    // dialog open, and the next script needs it so.
    EXPECT_EQ(host.pointer, (std::pair<int, int>(430, 455)));
    EXPECT_EQ(run("click dlg yes"), "");
    // The middle of "yes" in its image is 160, 180, and the image is shown at twice its size,
    // which gives 320, 360. The runner must scale by the object's image and not assume screen
    // pixels.
    EXPECT_EQ(host.pointer, (std::pair<int, int>(320, 360)));
}

TEST_F(ScriptByName, SelectClicksAVisibleRow)
{
    EXPECT_EQ(run("wait 1\nselect page list 3\nwait 1"), "");
    EXPECT_EQ(list->selectedRow, 3);
    EXPECT_EQ(run("select page list 0\nwait 1"), "");
    EXPECT_EQ(list->selectedRow, 0);
    // Rows are numbered from 0, so 4 is the last of the five visible ones; 5 is refused, as the
    // test of the failed commands shows.
    EXPECT_EQ(run("select page list 4\nwait 1"), "");
    EXPECT_EQ(list->selectedRow, 4);
    // Rows count from the first one shown: scrolled to row 7, the table
    // shows its last five rows, 3 to 7.
    list->setSelected(7);
    list->scrollToSelected();
    list->layout();
    // Visible row 1 must now be row 3 + 1 = 4. Row 4 was also the choice before the table was
    // scrolled, but setSelected moved it to 7 in between, so the 4 expected below can only come
    // from the new click.
    ASSERT_EQ(list->getFirstRow(), 3);
    EXPECT_EQ(run("wait 1\nselect page list 1\nwait 1"), "");
    EXPECT_EQ(list->selectedRow, 4);
}

TEST_F(ScriptByName, AClickOnADisabledButtonChangesNothing)
{
    CRefPtr<Brak::UI::JButton> ok;
    object("page")->getButton("ok", ok);
    ok->setEnabled(false);
    // The script reports no error: "click" presses at the place of the control and does not ask
    // whether it is enabled. Whether something happened has to be checked from the menu's state.
    EXPECT_EQ(run("wait 1\nclick page ok\nwait 2"), "");
    EXPECT_FALSE(drawn("dlg"));
    // drawn() speaks of the latest frame only. The empty stack shows as well that no modal dialog
    // is open.
    EXPECT_TRUE(Brak::UI::getModalStack().empty());

    ok->setEnabled(true);
    // The same click on the enabled button opens the dialog, which proves that the first one was
    // stopped by the button's state and did not simply miss it.
    EXPECT_EQ(run("click page ok\nwait 1"), "");
    EXPECT_TRUE(drawn("dlg"));
}

TEST_F(ScriptByName, AFailedCommandNamesTheLineAndWhatWasFound)
{
    // These lines read well and fail while running; the UI's own message is put behind file, line
    // and command. A click on a missing object fails at once, but "waitfor gone 2" waits out its
    // two frames first, since the object might still be loaded. The waits leave the page as it
    // was, so the rows can share one menu.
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

TEST_F(ScriptByName, ExpectReadsATableCell)
{
    // Here rows count from the top of the table, so row 7 can be read though only rows 0 to 4 are
    // in view. "select" counts from the first visible row instead, and the two numbers differ once
    // the table is scrolled.
    EXPECT_EQ(run("wait 1\nexpect page list 3 0 \"Row 3\"\nexpect page list 7 0 \"Row 7\"\nexpect page list 2 1 \"\""),
              "");
    // With rows 0 to 7 and columns 0 and 1, row 8 and column 2 are the first ones outside. They
    // are reported as such and not read as an empty text.
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"expect page list 3 0 \"Row 4\"", "menu.txt:1: expect page list 3 0 \"Row 4\": the text is \"Row 3\""},
        {"expect page list 8 0 \"x\"", "menu.txt:1: expect page list 8 0 \"x\": cell 8, 0 is outside the 8 x 2 cells of "
                                       "\"list\""},
        {"expect page list 0 2 \"x\"", "menu.txt:1: expect page list 0 2 \"x\": cell 0, 2 is outside the 8 x 2 cells of "
                                       "\"list\""},
        {"expect page ok 0 0 \"x\"",
         "menu.txt:1: expect page ok 0 0 \"x\": Can't cast control \"ok\" to \"Brak::UI::JScrollTable\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.script), c.error) << c.script;
}

TEST_F(ScriptByName, WaitForCountsFramesUntilTheObjectIsDrawn)
{
    std::ostringstream out;
    // Used directly and not through run(), because the test needs frames() and one runner for both
    // scripts.
    CScriptRunner runner(host, 100, ".", out);
    runner.run(parseScript("waitfor page 10\nwaitfor page 10", "menu.txt"));
    EXPECT_EQ(runner.frames(), 1) << "drawn in the first frame; the second wait takes none";
    runner.run(parseScript("click page ok\nwaitfor dlg 0", "menu.txt"));
    // The count goes on from 1, and the click adds two frames. "waitfor dlg 0" adds none and still
    // succeeds, so the dialog is drawn in the very frame that releases the button.
    EXPECT_EQ(runner.frames(), 3);
}

} // namespace
