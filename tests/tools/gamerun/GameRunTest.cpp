// gamerun as a process on copies of the demo game folder: the shell after
// three frames, the quick flight "demo1" after sixty with its world on the
// shot, the answers to a shot that cannot be written, and input scripts.
#include "GameFolder.h"
#include "support/PngPicture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using gameruntest::CRun;
using gameruntest::readFile;
using gameruntest::runGamerun;

// A game folder of its own: the demo package and Media linked, Storage
// empty unless the test writes to it.
class GameRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        game = dir.path() / "game";
        work = dir.path() / "work";
        fs::create_directories(work);
        gameruntest::linkDemoGame(game);
    }

    void writeFlySettings() { writeFlySettings(game); }
    static void writeFlySettings(const fs::path& folder)
    {
        // The capture tools give F10, which hides and shows the HUD.
        std::ofstream(folder / "Storage/global.txt") << "Program { CaptureTools true ShowIntro false SkipMenu true }\n";
        std::ofstream(folder / "Storage/fly_Settings.txt", std::ios::binary)
            << "difficulty 1\r\nname demo1\r\nuserAircraft demo_fighter\r\nuserWeapon 1";
    }
    // A second game folder like the first.
    fs::path copyGame(const std::string& name)
    {
        const fs::path copy = dir.path() / name;
        fs::create_directories(copy / "Storage");
        for (const auto& entry : fs::directory_iterator(game))
            if (entry.path().filename() != "Storage")
                fs::create_symlink(fs::read_symlink(entry.path()), copy / entry.path().filename());
        for (const auto& entry : fs::directory_iterator(game / "Storage"))
            fs::copy_file(entry.path(), copy / "Storage" / entry.path().filename());
        return copy;
    }
    void writeScript(const std::string& text) { std::ofstream(work / "script.txt") << text; }

    std::string errorLog() const { return readFile(game / "Storage/errorlog.txt"); }

    testsupport::TempDir dir;
    fs::path game;
    fs::path work;
};

TEST_F(GameRun, ThreeFramesEndOnTheStartMenu)
{
    const CRun r = runGamerun({game.string(), "--frames", "3"}, work);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "gamerun: 3 frames of 20 ms, scene root: StartMenu::JStartMenu2\n");
    EXPECT_EQ(errorLog(), "");
}

TEST_F(GameRun, TheQuickFlightShowsTheDemoWorld)
{
    writeFlySettings();
    const CRun r = runGamerun({game.string(), "--frames", "60", "--shot", "flight.png"}, work);
    EXPECT_EQ(r.status, 0) << r.err;
    // The flight line, then the game instance's state and objects.
    EXPECT_EQ(r.out.rfind("gamerun: 60 frames of 20 ms, scene root: flight \"demo1\", mission state 3, objects ", 0), 0u)
        << r.out;
    EXPECT_EQ(errorLog(), "");

    // Relative to where gamerun started. From 1 s the mission's camera looks
    // down at the depot, the HUD's letterbox over the top and bottom rows:
    // ground in the rows inside the bars.
    const testsupport::PngPicture shot = testsupport::readPng(work / "flight.png");
    ASSERT_EQ(shot.width, 1024u);
    ASSERT_EQ(shot.height, 768u);
    const auto rowSums = [&shot](unsigned y) {
        std::array<double, 3> sum{};
        for (unsigned x = 0; x < shot.width; ++x)
            for (int c = 0; c < 3; ++c)
                sum[std::size_t(c)] += shot.at(x, y)[c];
        return sum;
    };
    for (unsigned y : {100u, 668u}) {
        const std::array<double, 3> row = rowSums(y);
        EXPECT_GT(row[1], row[2]) << "row " << y << " is grass";
        EXPECT_GT(row[1], row[0]) << "row " << y;
    }
    for (unsigned y : {0u, 767u})
        EXPECT_EQ(rowSums(y), (std::array<double, 3>{})) << "row " << y << " is under a bar";
}

// One row of the draw-pass table: the pass's name and its six figures
// (NaN for "-").
struct CPassRow {
    std::string name;
    std::array<double, 6> figures{};
};

std::vector<CPassRow> passRows(const std::string& out)
{
    std::vector<CPassRow> rows;
    std::istringstream lines(out);
    std::string line;
    bool inTable = false;
    while (std::getline(lines, line)) {
        if (line.rfind("pass ", 0) == 0) {
            inTable = true;
            std::getline(lines, line); // the heading's second line
            continue;
        }
        if (inTable && line.rfind("(", 0) == 0)
            break;
        if (!inTable || line.rfind("frame ", 0) == 0)
            continue;
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.size() < 7)
            continue;
        CPassRow row;
        for (std::size_t i = 0; i + 6 < w.size(); ++i)
            row.name += (i ? " " : "") + w[i];
        for (std::size_t i = 0; i < 6; ++i) {
            const std::string& f = w[w.size() - 6 + i];
            row.figures[i] = f == "-" ? std::nan("") : std::stod(f);
        }
        rows.push_back(row);
    }
    return rows;
}

// A profile of the flight: a row for each pass the flight draws, times
// that add up to the frame, pixels within the screen and at least one
// sample for each pixel a pass writes.
TEST_F(GameRun, AProfileTablesTheFlightsDrawPasses)
{
    writeFlySettings();
    const CRun r = runGamerun({game.string(), "--frames", "12", "--profile"}, work);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("gamerun: draw passes of frames 2-12 at 1024x768\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(6 timed and 5 counted frames;"), std::string::npos) << r.out;
    const std::vector<CPassRow> rows = passRows(r.out);
    double frameMs = 0;
    {
        const std::size_t at = r.out.find("\nframe ");
        ASSERT_NE(at, std::string::npos) << r.out;
        std::istringstream(r.out.substr(at + 7)) >> frameMs;
    }
    EXPECT_GT(frameMs, 0.0);
    const double screen = 1024.0 * 768.0;
    double sumMs = 0;
    std::vector<std::string> names;
    for (const CPassRow& row : rows) {
        names.push_back(row.name);
        const auto& [ms, share, covered, coveredShare, perScreen, perCovered] = row.figures;
        sumMs += ms;
        EXPECT_GE(ms, 0.0) << row.name;
        EXPECT_NEAR(share, 100.0 * ms / frameMs, 0.11) << row.name;
        EXPECT_GE(covered, 0.0) << row.name;
        EXPECT_LE(covered, screen) << row.name;
        EXPECT_NEAR(coveredShare, 100.0 * covered / screen, 0.06) << row.name;
        EXPECT_GE(perScreen, 0.0) << row.name;
        if (covered > 0) {
            EXPECT_GE(perCovered, 0.99) << row.name << ": a written pixel passed a sample";
            EXPECT_NEAR(perScreen, perCovered * covered / screen, 0.01 + 0.01 * perScreen) << row.name;
        }
    }
    // Every millisecond of the frame is some pass's or unmarked.
    EXPECT_NEAR(sumMs, frameMs, 0.005 * rows.size() + 0.01 * frameMs) << r.out;
    for (const char* pass : {"game update", "clear", "sky and clouds", "terrain ground", "terrain overlays", "objects",
                             "particles and trails", "HUD", "back-buffer scaling", "unmarked"})
        EXPECT_NE(std::find(names.begin(), names.end(), pass), names.end()) << pass << " in\n" << r.out;
    ASSERT_EQ(names.back(), "unmarked");
    // The sky and the ground fill the screen between them; the HUD's black
    // fade covers it at the start.
    const auto row = [&rows](const std::string& name) {
        return *std::find_if(rows.begin(), rows.end(), [&name](const CPassRow& x) { return x.name == name; });
    };
    EXPECT_GT(row("sky and clouds").figures[2] + row("terrain ground").figures[2], 0.9 * screen);
    // The ground covers most of the view: the sky, drawn behind it, shades
    // only the rest.
    EXPECT_GT(row("terrain ground").figures[2], 0.8 * screen);
    EXPECT_LT(row("sky and clouds").figures[4], 0.3) << "samples of the sky per screen pixel";
    EXPECT_EQ(row("back-buffer scaling").figures[2], 0.0) << "the window is no back-buffer pixel";
    EXPECT_EQ(row("unmarked").figures[4], 0.0) << "nothing drawn outside the passes";
    EXPECT_EQ(errorLog(), "");
}

TEST_F(GameRun, AShotThatCannotBeWrittenFailsNamingIt)
{
    const CRun r = runGamerun({game.string(), "--frames", "1", "--shot", "missing/folder/shot.png"}, work);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find((work / "missing/folder/shot.png").string()), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "gamerun: 1 frames of 20 ms, scene root: StartMenu::JStartMenu2\n");
    EXPECT_FALSE(fs::exists(work / "missing"));
}

TEST_F(GameRun, AStartUpErrorIsLoggedAndPrinted)
{
    // SkipMenu without "fly_settings.txt": the flight cannot start.
    std::ofstream(game / "Storage/global.txt") << "Program { ShowIntro false SkipMenu true }\n";
    const CRun r = runGamerun({game.string(), "--frames", "3"}, work);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Can not open resource file \"fly_settings.txt\""), std::string::npos) << r.err;
    EXPECT_NE(errorLog().find("fly_settings.txt"), std::string::npos);
}

TEST_F(GameRun, AWrongScriptLineRunsNothing)
{
    writeScript("// the HUD\nwait 1\njump 3\n");
    const CRun r = runGamerun({game.string(), "--script", "script.txt"}, work);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "gamerun: script.txt:3: unknown command \"jump\"\n");
    EXPECT_EQ(r.out, "") << "the game did not start";
    EXPECT_EQ(errorLog(), "");

    const CRun missing = runGamerun({game.string(), "--script", "none.txt"}, work);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "gamerun: cannot read the script \"none.txt\"\n");
}

TEST_F(GameRun, TheFrameCapEndsAScript)
{
    writeScript("wait 100\n");
    const CRun r = runGamerun({game.string(), "--script", "script.txt", "--frames", "10"}, work);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "gamerun: script.txt:1: wait 100: the cap of 10 frames is reached\n");
    EXPECT_EQ(r.out, "gamerun: 10 frames of 20 ms, scene root: StartMenu::JStartMenu2\n");
}

TEST_F(GameRun, AScriptedCloseReachesTheWindow)
{
    // The start menu asks on a close request: the event went through the
    // window's queue. "yes" quits at the next update, and the line after it
    // cannot run.
    std::ofstream(game / "Storage/global.txt") << "Program { ShowIntro false }\n";
    writeScript("wait 2\nclose\nwaitfor popup_quit 5\nclick popup_quit yes\nwait 1\nwait 5\n");
    const CRun r = runGamerun({game.string(), "--script", "script.txt"}, work);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("gamerun: script.txt:6: wait 5: the game quit at frame ", 0), 0u) << r.err;

    // Ending on it is a clean end.
    writeScript("wait 2\nclose\nwaitfor popup_quit 5\nclick popup_quit yes\nwait 1\n");
    const CRun end = runGamerun({game.string(), "--script", "script.txt"}, work);
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_EQ(errorLog(), "");
}

TEST_F(GameRun, TheHudScriptSavesTheSameShotsOnTwoCopies)
{
    writeFlySettings();
    const fs::path second = copyGame("second");
    const std::string script = std::string(BRAK_SOURCE_DIR) + "/tools/gamerun/scripts/hud.txt";
    std::string shots[2][2];
    int i = 0;
    for (const fs::path& folder : {game, second}) {
        const fs::path out = work / ("shots" + std::to_string(i));
        const CRun r = runGamerun({folder.string(), "--script", script, "--out-dir", out.string()}, work);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "shot hud_on.png at frame 400\n"
                         "shot hud_off.png at frame 407\n"
                         "gamerun: 407 frames of 20 ms, scene root: flight \"demo1\", mission state 3, objects 12\n");
        EXPECT_EQ(readFile(folder / "Storage/errorlog.txt"), "");
        shots[i][0] = readFile(out / "hud_on.png");
        shots[i][1] = readFile(out / "hud_off.png");
        ++i;
    }
    const testsupport::PngPicture on = testsupport::readPng(work / "shots0/hud_on.png");
    const testsupport::PngPicture off = testsupport::readPng(work / "shots0/hud_off.png");
    EXPECT_EQ(on.width, 1024u);
    EXPECT_EQ(on.height, 768u);
    // The radar's "zero" mark (a white lubber line) and the dial's "disk"
    // (50, 55, 60), corners of each and a middle pixel; gone with the HUD.
    struct Mark {
        unsigned x, y;
        std::uint8_t r, g, b;
    } const marks[] = {{898, 533, 255, 255, 255}, {900, 545, 255, 255, 255}, {899, 538, 255, 255, 255},
                       {84, 675, 50, 55, 60},     {95, 686, 50, 55, 60},     {90, 680, 50, 55, 60}};
    for (const Mark& m : marks) {
        const std::uint8_t* p = on.at(m.x, m.y);
        EXPECT_TRUE(p[0] == m.r && p[1] == m.g && p[2] == m.b)
            << "hud_on.png at (" << m.x << ", " << m.y << "): " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
        const std::uint8_t* q = off.at(m.x, m.y);
        EXPECT_FALSE(q[0] == m.r && q[1] == m.g && q[2] == m.b) << "hud_off.png at (" << m.x << ", " << m.y << ")";
    }
    EXPECT_TRUE(shots[0][0] == shots[1][0]) << "hud_on.png differs between the copies";
    EXPECT_TRUE(shots[0][1] == shots[1][1]) << "hud_off.png differs between the copies";
}

// The pixel (x, y) of a bottom-up 24- or 32-bit BMP as the capture keys save
// it: red, green, blue; (-1, -1, -1) when the file is too short for it.
std::array<int, 3> bmpPixel(const std::string& bmp, unsigned x, unsigned y)
{
    const auto u32 = [&bmp](std::size_t at) {
        return at + 4 <= bmp.size() ? std::uint32_t(std::uint8_t(bmp[at])) | std::uint32_t(std::uint8_t(bmp[at + 1])) << 8 |
                                          std::uint32_t(std::uint8_t(bmp[at + 2])) << 16 |
                                          std::uint32_t(std::uint8_t(bmp[at + 3])) << 24
                                    : 0u;
    };
    const std::uint32_t offset = u32(10), width = u32(18), height = u32(22);
    const std::uint32_t bytes = bmp.size() > 28 ? std::uint8_t(bmp[28]) / 8u : 0u;
    const std::size_t at = offset + std::size_t(height - 1 - y) * ((width * bytes + 3) & ~3u) + std::size_t(x) * bytes;
    if (x >= width || y >= height || bytes < 3 || at + 3 > bmp.size())
        return {-1, -1, -1};
    return {std::uint8_t(bmp[at + 2]), std::uint8_t(bmp[at + 1]), std::uint8_t(bmp[at])};
}

// F11 saves the frame ring, F12 records every frame with the HUD hidden,
// each capture the frame it names although gamerun draws only the frames
// a picture is taken of: the files differ from each other; the ring's
// show the HUD (the radar's lubber line and the dial's disk, as in
// TheHudScriptSavesTheSameShotsOnTwoCopies), the recorded ones do not.
TEST_F(GameRun, CaptureKeysSaveTheFramesTheyTake)
{
    std::ofstream(game / "Storage/global.txt")
        << "Program { CaptureTools true ShowIntro false SkipMenu true "
           "VCapture { BufferDuration 2000 BufferFramesPerSecond 10 } }\n";
    std::ofstream(game / "Storage/fly_Settings.txt", std::ios::binary)
        << "difficulty 1\r\nname demo1\r\nuserAircraft demo_fighter\r\nuserWeapon 1";
    writeScript("wait 400\nkey F11\nwait 5\nkey F12\nwait 10\nkey F12\nwait 5\n");
    const CRun r = runGamerun({game.string(), "--script", "script.txt"}, work);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(errorLog(), "");

    // In the game folder: the ring's 19 frames (2 s at 10 a second, the
    // newest slot kept for the next), then one a frame from F12's press
    // to the frame before its second.
    std::vector<std::string> files;
    for (int i = 0;; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "capt%04d.bmp", i);
        if (!fs::exists(game / name))
            break;
        files.push_back(readFile(game / name));
    }
    constexpr std::size_t ringFiles = 19, recordedFiles = 12;
    ASSERT_EQ(files.size(), ringFiles + recordedFiles);
    std::vector<std::string> sorted = files;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "two captures are the same picture";

    struct Mark {
        unsigned x, y;
        int r, g, b;
    } const marks[] = {{898, 533, 255, 255, 255}, {900, 545, 255, 255, 255}, {899, 538, 255, 255, 255},
                       {84, 675, 50, 55, 60},     {95, 686, 50, 55, 60},     {90, 680, 50, 55, 60}};
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE("capt" + std::to_string(i));
        ASSERT_NE(bmpPixel(files[i], 1023, 767)[0], -1) << "not a 1024x768 picture";
        for (const Mark& m : marks) {
            const bool shown = bmpPixel(files[i], m.x, m.y) == std::array<int, 3>{m.r, m.g, m.b};
            EXPECT_EQ(shown, i < ringFiles) << "the HUD at (" << m.x << ", " << m.y << ")";
        }
    }
}

// The light panel (I) shown for the first time long after the start: the
// life flash the start gave both panels faded with the full panel's, so
// its console (rows 690-749, columns 20-419) shows no red, and again after
// switching back and forth; its texts show on it.
TEST_F(GameRun, TheLightPanelShownLateCarriesNoFlashFromTheStart)
{
    writeFlySettings();
    writeScript("wait 400\nkey I\nwait 3\nshot light.png\nkey I\nwait 3\nkey I\nwait 3\nshot light2.png\n");
    const CRun r = runGamerun({game.string(), "--script", "script.txt", "--out-dir", work.string()}, work);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(errorLog(), "");
    for (const char* name : {"light.png", "light2.png"}) {
        const testsupport::PngPicture p = testsupport::readPng(work / name);
        ASSERT_EQ(p.width, 1024u) << name;
        int red = 0, text = 0;
        for (unsigned y = 690; y <= 749; ++y)
            for (unsigned x = 20; x <= 419; ++x) {
                const std::uint8_t* c = p.at(x, y);
                red += c[0] > c[1] + 40 ? 1 : 0;
                text += std::min({c[0], c[1], c[2]}) > 200 ? 1 : 0;
            }
        EXPECT_EQ(red, 0) << name;
        EXPECT_GT(text, 100) << name << ": the status and life texts";
    }
}

// The same flight with keys held and fired, once drawing every frame and
// once only the shot's: the traces agree frame by frame (the player's
// aircraft, the mission state, every object) and so do the shots.
TEST_F(GameRun, AFrameNotDrawnAdvancesTheGameAsADrawnOne)
{
    writeFlySettings();
    // Presents without waiting for the display's retrace (the engine's
    // section stands first).
    const std::string program = gameruntest::readFile(game / "Storage/global.txt");
    std::ofstream(game / "Storage/global.txt") << "Brak { Video { VSyncType 1 } }\n" << program;
    const fs::path second = copyGame("second");
    writeScript("wait 20\ndown w\ndown Left\nwait 60\nshot mid.png\nup Left\ndown Up\nkey F1\nwait 60\n"
                "down space\nwait 80\nup space\nup Up\nkey F3\nwait 40\nkey c\nwait 40\nshot end.png\n");
    std::string traces[2];
    int i = 0;
    for (const fs::path& folder : {game, second}) {
        SCOPED_TRACE(i);
        std::vector<std::string> args = {folder.string(), "--script", "script.txt", "--out-dir",
                                         "shots" + std::to_string(i), "--trace", "trace" + std::to_string(i) + ".txt"};
        if (i == 0)
            args.push_back("--draw-all");
        const CRun r = runGamerun(args, work);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readFile(folder / "Storage/errorlog.txt"), "");
        traces[i] = readFile(work / ("trace" + std::to_string(i) + ".txt"));
        ++i;
    }
    // A line a frame, each of the flight with the player's aircraft.
    std::istringstream lines(traces[1]);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        EXPECT_EQ(line.rfind("frame " + std::to_string(count) + ": time ", 0), 0u) << line;
        EXPECT_NE(line.find(", player "), std::string::npos) << line;
    }
    EXPECT_EQ(count, 306);
    EXPECT_TRUE(traces[0] == traces[1]) << "the traces part";
    for (const char* shot : {"mid.png", "end.png"})
        EXPECT_TRUE(readFile(work / "shots0" / shot) == readFile(work / "shots1" / shot)) << shot << " differs";
}

// "until" reads the running game: outside a flight it waits, in the flight
// it names what it read.
TEST_F(GameRun, UntilReadsTheFlight)
{
    std::ofstream(game / "Storage/global.txt") << "Program { ShowIntro false }\n";
    writeScript("wait 2\nuntil speed > 10 3\n");
    CRun r = runGamerun({game.string(), "--script", "script.txt"}, work);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "gamerun: script.txt:2: until speed > 10 3: not reached after 3 frames: no flight (scene root: "
                     "StartMenu::JStartMenu2)\n");

    writeFlySettings();
    const struct {
        const char* line;
        const char* error; // the start; "" for none
    } cases[] = {
        {"until mission-state 3 5", ""},
        {"until mission-state 0 5", "until mission-state 0 5: not reached after 5 frames: mission state 3\n"},
        {"until speed > 100000 2", "until speed > 100000 2: not reached after 2 frames: speed "},
        {"until height > 100000 2", "until height > 100000 2: not reached after 2 frames: height "},
        {"until distance-to depot < 1 2", "until distance-to depot < 1 2: not reached after 2 frames: distance to "
                                          "depot "},
        {"until heading-to bridge > 180 2", "until heading-to bridge > 180 2: not reached after 2 frames: heading to "
                                            "bridge "},
        {"until heading-to nowhere < 5 200", "until heading-to nowhere < 5 200: the mission has no object "
                                             "\"nowhere\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        writeScript(std::string("wait 30\n") + c.line + "\n");
        r = runGamerun({game.string(), "--script", "script.txt"}, work);
        if (*c.error == 0) {
            EXPECT_EQ(r.status, 0) << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind(std::string("gamerun: script.txt:2: ") + c.error, 0), 0u) << r.err;
    }
}

// The run's error log is the one of the storage folder the game chooses:
// here the data home's, which the game folder moved to before (its record
// names it) and whose statistics do not read, though the game folder's
// files are the newer; the lines it held before are not the run's.
TEST_F(GameRun, WatchesTheLogOfTheChosenStorageFolder)
{
    std::ofstream(game / "Storage/global.txt") << "Program { ShowIntro false }\n";
    std::ofstream(game / "Storage/pilots.txt", std::ios::binary) << "0\r\n0 \"Ann\" 1\r\n";
    const fs::path moved = dir.path() / "data" / "quovan2" / "Storage";
    fs::create_directories(moved);
    std::ofstream(moved / "global.txt") << "Program { ShowIntro false }\n";
    std::ofstream(moved / "pilots.txt", std::ios::binary) << "0\r\n0 \"Bea\" 1\r\n";
    std::ofstream(moved / "stats0.txt", std::ios::binary) << "x";
    std::ofstream(moved / "errorlog.txt") << "a line of an earlier run\n";
    std::ofstream(moved / "gamefolders.txt") << fs::canonical(game).string() << "\n";
    for (const char* name : {"pilots.txt", "stats0.txt"})
        fs::last_write_time(moved / name, fs::last_write_time(game / "Storage/pilots.txt") - std::chrono::hours(1));
    const CRun r = runGamerun({game.string(), "--frames", "3"}, work,
                              {"env", "XDG_DATA_HOME=" + (dir.path() / "data").string()});
    // The note on the statistics is the run's one new line.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("gamerun: the error log \"" + (moved / "errorlog.txt").string() + "\" has new lines:\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("File \"" + (moved / "stats0.txt").string() + "\", line 1"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("an earlier run"), std::string::npos) << r.err;
    EXPECT_EQ(errorLog(), "");
}

// Notes on the player's folders are no fault of the run: gamerun prints
// them and ends 0. Here a data home whose record of the moved game folders
// does not read (told at the first start only), holding another install's
// campaign and count; the copy of the game keeps its own "Storage".
TEST_F(GameRun, NotesOnThePlayersFoldersAreNoFault)
{
    std::ofstream(game / "Storage/global.txt") << "Program { ShowIntro false }\n";
    const fs::path data = dir.path() / "data" / "quovan2" / "Storage";
    fs::create_directories(data / "gamefolders.txt");
    std::ofstream(data / "pilots.txt", std::ios::binary) << "0\r\n0 \"Bea\" 1\r\n";
    std::ofstream(data / "starts.txt") << "20\n/games/first/game\n";
    const std::vector<std::string> home = {"env", "XDG_DATA_HOME=" + (dir.path() / "data").string()};
    const CRun first = runGamerun({game.string(), "--frames", "3"}, work, home);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.err.find("gamerun: notes of the error log \""), std::string::npos) << first.err;
    EXPECT_NE(first.err.find("\" on the player's folders:\n"), std::string::npos) << first.err;
    EXPECT_NE(first.err.find("the game folders that moved there are not known"), std::string::npos) << first.err;
    EXPECT_EQ(first.err.find("has new lines"), std::string::npos) << first.err;
    EXPECT_NE(errorLog().find("## storage # Storage: can not read \"" + data.string() + "/gamefolders.txt\""),
              std::string::npos)
        << errorLog();
    const CRun second = runGamerun({game.string(), "--frames", "3"}, work, home);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err.find("notes of the error log"), std::string::npos) << second.err;
    EXPECT_EQ(readFile(data / "starts.txt"), "20\n/games/first/game\n");
}

// gamerun judges only the lines its own run wrote to the error log: a
// note on the player's folders whose path holds a line break (written as
// one line) and a second instance's line in the shared log (written while
// this run is stopped on its way from a flight to the menu) fail nothing;
// a fault of the run, a pilot's settings that do not read, still fails it
// beside either.
TEST_F(GameRun, JudgesOnlyTheLinesOfItsOwnRun)
{
    enum class EOther { noteWithALineBreak, secondInstance };
    const struct {
        const char* name;
        EOther other;
        bool fault;
    } cases[] = {
        {"a note whose path holds a line break", EOther::noteWithALineBreak, false},
        {"the same and a fault of the run", EOther::noteWithALineBreak, true},
        {"a second instance's line", EOther::secondInstance, false},
        {"the same and a fault of the run", EOther::secondInstance, true},
    };
    const std::string faultText = "pilot0.txt\", line 1";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir own;
        const fs::path folder = own.path() / "game";
        gameruntest::linkDemoGame(folder);
        const fs::path log = folder / "Storage/errorlog.txt";
        if (c.fault) {
            std::ofstream(folder / "Storage/pilot0.txt", std::ios::binary) << "{{{ x";
        }
        CRun r;
        std::string foreign; // the other line, as the log holds it
        if (c.other == EOther::noteWithALineBreak) {
            std::ofstream(folder / "Storage/global.txt") << "Program { ShowIntro false }\n";
            // A data home whose record of the moved game folders does not read.
            const fs::path data = own.path() / "da\nta";
            fs::create_directories(data / "quovan2/Storage/gamefolders.txt");
            std::ofstream(data / "quovan2/Storage/pilots.txt", std::ios::binary) << "0\r\n0 \"Bea\" 1\r\n";
            std::ofstream(data / "quovan2/Storage/starts.txt") << "20\n/games/first/game\n";
            r = runGamerun({folder.string(), "--frames", "3"}, work, {"env", "XDG_DATA_HOME=" + data.string()});
            foreign = "## storage # Storage: can not read \"" + own.path().string() + "/da\\x0Ata/quovan2/Storage/gamefolders.txt\"";
            EXPECT_NE(r.err.find("gamerun: notes of the error log"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(foreign.substr(foreign.find("Storage: "))), std::string::npos) << r.err;
        } else {
            // The campaign's flight broken off: stopped as the menu begins
            // to load, while the other instance starts on the same folder.
            std::ofstream(folder / "Storage/global.txt") << "Program { ShowIntro false }\n";
            std::ofstream(work / "script.txt")
                << "signal STOP menu-load\nwaitfor page_main\nclick page_main campaign\nwaitfor page_campaign\n"
                   "click page_campaign next\nwaitfor page_brief\nclick page_brief next\nwaitfor page_craft\n"
                   "click page_craft start\nwait 300\nkey Escape\nwait 60\nkey Left\nkey Left\nwait 2\n"
                   "key Return\nwaitfor page_debrief\n";
            struct CChild {
                pid_t pid = ::fork();
                ~CChild()
                {
                    if (pid > 0 && ::kill(pid, SIGKILL) == 0)
                        ::waitpid(pid, nullptr, 0);
                }
            } child;
            const pid_t pid = child.pid;
            if (pid == 0) {
                if (::chdir(work.c_str()) != 0 || !std::freopen("out.txt", "w", stdout) ||
                    !std::freopen("err.txt", "w", stderr))
                    ::_exit(126);
                ::setenv("ALSOFT_DRIVERS", "null", 1);
                ::execl(BRAK_GAMERUN, BRAK_GAMERUN, folder.c_str(), "--script", "script.txt", nullptr);
                ::_exit(127);
            }
            ASSERT_GT(pid, 0);
            int raw = 0;
            ASSERT_EQ(::waitpid(pid, &raw, WUNTRACED), pid);
            ASSERT_TRUE(WIFSTOPPED(raw)) << readFile(work / "err.txt");
            const fs::path second = dir.path() / "second";
            fs::create_directories(second);
            runGamerun({folder.string(), "--frames", "3"}, second);
            foreign = "## player files # Another instance of the game is using \"";
            EXPECT_NE(readFile(log).find(foreign), std::string::npos) << readFile(log);
            ::kill(pid, SIGCONT);
            ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
            child.pid = -1;
            r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            r.out = readFile(work / "out.txt");
            r.err = readFile(work / "err.txt");
        }
        // The other line is one line of the log, and none of the run's faults.
        const std::string text = readFile(log);
        if (const std::size_t at = text.find(foreign); at == std::string::npos) {
            ADD_FAILURE() << "not in the log: " << foreign << "\n" << text;
        } else {
            const std::size_t start = text.rfind('\n', at);
            EXPECT_EQ(text.compare(start == std::string::npos ? 0 : start + 1, 3, "## "), 0) << text;
            EXPECT_EQ(text.find('\n', at), text.find("\r\n", at) + 1) << text;
        }
        const std::size_t faults = r.err.find("\" has new lines:\n");
        if (c.fault) {
            EXPECT_EQ(r.status, 1) << r.err;
            ASSERT_NE(faults, std::string::npos) << r.err;
            EXPECT_NE(r.err.find(faultText, faults), std::string::npos) << r.err;
            const std::string other = c.other == EOther::secondInstance ? "Another instance" : "gamefolders.txt";
            EXPECT_EQ(r.err.find(other, faults), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(faults, std::string::npos) << r.err;
        }
    }
}

// The start menu by name: the pilot made, the shots read back.
TEST_F(GameRun, TheStartMenuScriptMakesAPilotAndQuits)
{
    std::ofstream(game / "Storage/global.txt") << "Program { ShowIntro false }\n";
    const std::string script = std::string(BRAK_SOURCE_DIR) + "/tools/gamerun/scripts/start_menu.txt";
    const fs::path out = work / "menu";
    const CRun r = runGamerun({game.string(), "--script", script, "--out-dir", out.string()}, work);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(game / "Storage/errorlog.txt"), "");
    // "back" returned to Ranger; the settings file holds Ranger1's level.
    const std::string list = readFile(game / "Storage/pilots.txt");
    EXPECT_EQ(list.rfind("0\r\n0 \"Ranger\" 1\r\n1 \"Ranger1\" ", 0), 0u) << list;
    EXPECT_TRUE(fs::exists(game / "Storage/stats1.txt"));
    EXPECT_EQ(readFile(game / "Storage/pilot1.txt"), "GameSettings {\r\n  Difficulty 2\r\n}");

    const testsupport::PngPicture main = testsupport::readPng(out / "menu_main.png");
    const testsupport::PngPicture hover = testsupport::readPng(out / "menu_hover.png");
    const testsupport::PngPicture quit = testsupport::readPng(out / "menu_quit.png");
    ASSERT_EQ(main.width, 1024u);
    ASSERT_EQ(main.height, 768u);
    // The background at a corner, the same in every shot but the dimmed one.
    const auto same = [](const std::uint8_t* a, const std::uint8_t* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; };
    EXPECT_TRUE(same(main.at(1023, 767), hover.at(1023, 767)));
    EXPECT_TRUE(same(main.at(0, 767), hover.at(0, 767)));
    // "Campaign" (label around (512, 283) in a bar from x 352 to 672): light
    // label pixels inside; the bar's highlight only under the pointer.
    int light = 0;
    for (unsigned x = 440; x < 580; ++x)
        for (unsigned y = 270; y < 296; ++y)
            light += main.at(x, y)[0] > 180 ? 1 : 0;
    EXPECT_GT(light, 50);
    EXPECT_TRUE(same(main.at(360, 265), main.at(360, 340))) << "no highlight without the pointer";
    EXPECT_FALSE(same(hover.at(360, 265), main.at(360, 265))) << "the highlight under the pointer";
    EXPECT_TRUE(same(hover.at(360, 340), main.at(360, 340)));
    // "popup_quit": its frame and panel in the middle, the page dimmed.
    EXPECT_FALSE(same(quit.at(512, 380), main.at(512, 380)));
    EXPECT_FALSE(same(quit.at(1023, 767), main.at(1023, 767)));
}

TEST_F(GameRun, AFailedCommandByNameOnTheMenuEndsWithStatus1NamingTheLine)
{
    std::ofstream(game / "Storage/global.txt") << "Program { ShowIntro false }\n";
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"waitfor page_main\nclick page_main pilot\nwaitfor page_pilot\nselect page_pilot pilots 8\n",
         "gamerun: script.txt:4: select page_pilot pilots 8: row 8 is beyond the 8 visible rows of \"pilots\"\n"},
        {"waitfor page_main\nclick page_nowhere pilot\n",
         "gamerun: script.txt:2: click page_nowhere pilot: No such uiobject - \"page_nowhere\"\n"},
        {"waitfor page_main\nexpect page_main pilot_name \"Kim\"\nwait 1\n",
         "gamerun: script.txt:2: expect page_main pilot_name \"Kim\": the text is \"Ranger\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        writeScript(c.script);
        const CRun r = runGamerun({game.string(), "--script", "script.txt"}, work);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.error);
    }
}

// A read-only game folder with a won campaign, whose data home takes
// nothing: a small file system of its own, full (no free page) or without a
// free inode. Its start plays that campaign and saves nothing: the pilot
// page lists its pilots with the pilot's own settings, the campaign page its
// save; a box says once, at the start, that nothing is saved, why and what
// brings it back; a new pilot and the quit save nothing and say nothing
// more; the notes that the full log can not take are no fault of the run.
// As root only: the file system is mounted in a mount namespace of the
// test's own, and the game runs as nobody.
std::string crlfLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// The game folder's player files: Ace (his settings at Hard, the list says
// Normal) with a campaign whose first mission is won, and Rookie.
const std::vector<std::pair<std::string, std::string>> kHeldCampaign = {
    {"pilots.txt", crlfLines({"0", "0 \"Ace\" 1", "1 \"Rookie\" 1"})},
    {"pilot0.txt", crlfLines({"GameSettings {", "  Difficulty 2", "}"})},
    {"stats0.txt", crlfLines({"SaveCount 1", "", "\"Ace war\"", "{", "  lastMission 1", "", "  demo1", "  {", "  }", "}", "",
                         "selectedSave 0", "selectedMission 0"})},
    {"stats1.txt", crlfLines({"SaveCount 0", "", "", "selectedSave 0", "selectedMission 0"})},
};

// The pilots, the pilot's settings and the campaign shown; a new pilot,
// then the quit.
const char* const kHeldScript = "waitfor page_main\n"
                            "expect page_main pilot_name \"Ace\"\n"
                            "click page_main pilot\n"
                            "waitfor page_pilot\n"
                            "expect page_pilot pilots 0 0 \"Ace\"\n"
                            "expect page_pilot pilots 1 0 \"Rookie\"\n"
                            "shot pilots.png\n"
                            "click page_pilot back\n"
                            "waitfor page_main\n"
                            "click page_main campaign\n"
                            "waitfor page_campaign\n"
                            "expect page_campaign campaign 0 0 \"Ace war\"\n"
                            "shot campaign.png\n"
                            "click page_campaign back\n"
                            "waitfor page_main\n"
                            "click page_main pilot\n"
                            "waitfor page_pilot\n"
                            "click page_pilot new\n"
                            "waitfor popup_pilot_edit\n"
                            "click popup_pilot_edit ok\n"
                            "wait 2\n"
                            "expect page_pilot pilots 2 0 \"Ranger2\"\n"
                            "close\n"
                            "waitfor popup_quit\n"
                            "click popup_quit yes\n"
                            "wait 1\n";

// A tmpfs mounted at a folder while it lives.
struct CMountedTmpfs {
    fs::path at;
    ~CMountedTmpfs()
    {
        if (!at.empty())
            ::umount(at.c_str());
    }
};

TEST(HeldStart, AFullDataHomeShowsTheGameFoldersCampaignSavesNothingAndSaysSoOnce)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounts a file system: root only";
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no mount namespace: " << std::strerror(errno);
    const struct {
        const char* what;
        const char* options;
        bool filled;
        const char* failure;
    } cases[] = {
        {"no free page", "size=128k", true, "and can not write into \"@DATA@\" (\"pilot0.txt\": write: "},
        {"no free inode", "size=128k,nr_inodes=1", false, "and can not make \"@DATA@\" ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
        const fs::path game = dir.path() / "game";
        gameruntest::makeGame(game);
        for (const auto& [name, bytes] : kHeldCampaign)
            std::ofstream(game / "Storage" / name, std::ios::binary) << bytes;
        fs::permissions(game / "Storage", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                              fs::perms::group_exec | fs::perms::others_read |
                                              fs::perms::others_exec);
        fs::permissions(game, fs::status(game / "Storage").permissions());
        const fs::path work = dir.path() / "work";
        const fs::path data = dir.path() / "data";
        for (const fs::path& folder : {work, data, dir.path() / "cache"}) {
            fs::create_directories(folder);
            ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        }
        std::ofstream(work / "script.txt") << kHeldScript;
        CMountedTmpfs mounted;
        ASSERT_EQ(::mount("tmpfs", data.c_str(), "tmpfs", 0, c.options), 0) << std::strerror(errno);
        mounted.at = data;
        ASSERT_EQ(::chown(data.c_str(), 65534, 65534), 0);
        if (c.filled) {
            struct statvfs space {};
            ASSERT_EQ(::statvfs(data.c_str(), &space), 0);
            std::ofstream(data / "filler", std::ios::binary) << std::string(space.f_bavail * space.f_frsize, 'f');
            ASSERT_EQ(::statvfs(data.c_str(), &space), 0);
            ASSERT_EQ(space.f_bavail, 0u);
        }

        const gameruntest::CRun r = gameruntest::runGamerun(
            {game.string(), "--script", "script.txt", "--out-dir", (work / "shots").string()}, work,
            {"env", "XDG_DATA_HOME=" + data.string(), "XDG_CACHE_HOME=" + (dir.path() / "cache").string(), "setpriv",
             "--reuid=65534", "--regid=65534", "--clear-groups"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("could not be written to its error log"), std::string::npos) << r.err;
        // One box, at the start, before the first frame's shot.
        const std::string storage = (data / "quovan2" / "Storage").string();
        std::string box = std::string("Player files: This start saves none of the player's progress: the game brings "
                                      "the player's files from \"") +
                          (game / "Storage").string() + "\" into \"" + storage + "\" " + c.failure;
        box.replace(box.find("@DATA@"), 6, storage);
        const std::size_t at = r.err.find(box);
        EXPECT_NE(at, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Player files: "), at) << r.err;
        EXPECT_EQ(r.err.find("Player files: ", at + 1), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("No space left on device). The pilots, campaigns and settings are shown where they are. "
                             "Make room in \"" + storage + "\", then start the game again: that start brings them.\n",
                             at),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.out.find("shot pilots.png"), std::string::npos) << r.out;
        // Nothing changed: the game folder's files, nor the data home, where
        // at most the log's file is, empty.
        for (const auto& [name, bytes] : kHeldCampaign)
            EXPECT_EQ(readFile(game / "Storage" / name), bytes) << name;
        std::vector<std::string> left;
        if (fs::is_directory(storage))
            for (const auto& entry : fs::directory_iterator(storage))
                left.push_back(entry.path().filename().string() + " " + std::to_string(fs::file_size(entry.path())));
        EXPECT_TRUE(left.empty() || left == std::vector<std::string>{"errorlog.txt 0"})
            << ::testing::PrintToString(left);
        std::error_code ignored;
        fs::permissions(game, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::permissions(game / "Storage", fs::perms::owner_all, fs::perm_options::add, ignored);
    }
}

} // namespace
