// The game as a process over broken files. The campaign and briefing
// pages opened by a script over broken campaign files: the mission tree,
// the missions' texts and the aircraft lists, each replaced by a loose copy
// in "Media"; the game either reaches the briefing or stops with an error
// naming the broken file, never dies of a signal and never waits for a
// page that does not come. A control file that does not read is set aside:
// the flight and the options pages go on with the default bindings. A
// flight over a particle effect that does not compile stops as it loads,
// naming it.
#include "GameFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using gameruntest::readFile;

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The folder own with a link to each entry of the built folder.
void linkEntries(const fs::path& built, const fs::path& own)
{
    fs::create_directories(own);
    for (const auto& entry : fs::directory_iterator(built))
        fs::create_symlink(entry.path(), own / entry.path().filename());
}

// The demo game with a Media folder of its own: links to the built one's
// entries, and the file at relative path written with text. A linked
// folder on the way becomes one of its own, so that the built game stays
// as it is.
void makeGame(const fs::path& game, const std::string& relative, const std::string& text)
{
    fs::create_directories(game / "Storage");
    for (const auto& entry : fs::directory_iterator(BRAK_GAME_DIR)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("data", 0) == 0 && entry.path().extension() == ".bpk")
            fs::create_symlink(entry.path(), game / name);
    }
    fs::path built = fs::path(BRAK_GAME_DIR) / "Media";
    fs::path own = game / "Media";
    linkEntries(built, own);
    for (const fs::path& folder : fs::path(relative).parent_path()) {
        built /= folder;
        own /= folder;
        if (fs::is_symlink(own)) {
            fs::remove(own);
            linkEntries(built, own);
        }
    }
    fs::create_directories((game / "Media" / relative).parent_path());
    std::ofstream(game / "Media" / relative, std::ios::binary) << text;
    std::ofstream(game / "Storage/global.txt") << "Program { ShowIntro false }\n";
}

std::string demoFile(const std::string& relative)
{
    return readFile(fs::path(BRAK_DEMO_DATA_DIR) / relative);
}

struct CBrokenFile {
    const char* what;
    std::string file;
    std::string text;
};

const std::string treeFile = "scenario/missions/missionTree.txt";
const std::string textsFile = "locale/Missions2.txt";
const std::string craftsFile = "scenario/campaign.txt";

// Opens the campaign page and the briefing over each broken file.
void openBriefingOver(const std::vector<CBrokenFile>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const fs::path game = dir.path() / "game";
        makeGame(game, c.file, c.text);
        std::ofstream(dir.path() / "script.txt") << "waitfor page_main\n"
                                                    "click page_main campaign\n"
                                                    "waitfor page_campaign\n"
                                                    "click page_campaign next\n"
                                                    "waitfor page_brief\n";
        const gameruntest::CRun run = gameruntest::runGamerun(
            {game.string(), "--script", (dir.path() / "script.txt").string(), "--out-dir", dir.path().string()},
            dir.path());
        ASSERT_TRUE(run.status == 0 || run.status == 1) << run.status << "\n" << run.err;
        if (run.status == 1) {
            const std::string name = lower(fs::path(c.file).filename().string());
            EXPECT_NE(lower(run.err).find(name), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find("script.txt"), std::string::npos) << "the script waited in vain:\n" << run.err;
        }
    }
}

TEST(HostileCampaign, TheBriefingIsReachedOrTheErrorNamesTheBrokenFile)
{
    const std::string demoTexts = demoFile(textsFile);
    ASSERT_FALSE(demoTexts.empty());
    openBriefingOver({
        {"a tree cut inside a group", treeFile, "demo1 { 0 de"},
        {"a score that is no number", treeFile, "demo1 { many demo1 }\n"},
        {"texts cut in half", textsFile, demoTexts.substr(0, demoTexts.size() / 2)},
        {"texts with a stray brace", textsFile, "}\n" + demoTexts},
        {"aircraft lists cut short", craftsFile, "demo1 { availableCrafts { demo_fighter"},
    });
}

// A tree with no mission, a mission the tree names without texts, and a
// mission without some of its texts: each stops the game naming the file.
TEST(HostileCampaign, MissionsWithoutTextsOrAnEmptyTreeNameTheFile)
{
    openBriefingOver({
        {"an empty tree", treeFile, ""},
        {"a tree whose mission has no texts", treeFile, "demo9 { 0 demo9 }\n"},
        {"a mission without its briefing", textsFile, "demo1 { ShortTitle \"a\" Title \"b\" Weather \"c\" }\n"},
    });
}

// A pilot whose video mode is not the menu's: the flight starts in it,
// making the device anew during a frame.
TEST(HostilePilotFile, AFlightInThePilotsOwnVideoModeStarts)
{
    for (const char* video : {"AntiAliasing 2", "FullScreenMode 800 600 16"}) {
        SCOPED_TRACE(video);
        testsupport::TempDir dir;
        const fs::path game = dir.path() / "game";
        gameruntest::linkDemoGame(game);
        std::ofstream(game / "Storage/global.txt") << "Program { ShowIntro false }\n";
        std::ofstream(game / "Storage/pilot0.txt") << "Brak {\r\n  Video {\r\n    " << video << "\r\n  }\r\n}\r\n";
        std::ofstream(dir.path() / "script.txt") << "waitfor page_main\n"
                                                    "click page_main campaign\n"
                                                    "waitfor page_campaign\n"
                                                    "click page_campaign next\n"
                                                    "waitfor page_brief\n"
                                                    "click page_brief next\n"
                                                    "waitfor page_craft\n"
                                                    "click page_craft start\n"
                                                    "wait 10\n";
        const gameruntest::CRun run = gameruntest::runGamerun(
            {game.string(), "--script", (dir.path() / "script.txt").string(), "--out-dir", dir.path().string()},
            dir.path());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("scene root: flight \"demo1\""), std::string::npos) << run.out;
    }
}

// A listed pilot whose statistics file is missing has no saves: the
// campaign page shows none and "next" waits for one. "new" makes it and
// the briefing comes, with nothing reported and the other pilot's file
// untouched.
TEST(HostilePilotFile, APilotWithoutStatisticsMakesACampaignAndFlies)
{
    testsupport::TempDir dir;
    const fs::path game = dir.path() / "game";
    gameruntest::linkDemoGame(game);
    std::ofstream(game / "Storage/global.txt") << "Program { ShowIntro false }\n";
    std::ofstream(game / "Storage/pilots.txt", std::ios::binary) << "0\r\n0 \"Ranger\" 1\r\n3 \"Lost\" 1\r\n";
    const std::string stats = readFile(fs::path(BRAK_SOURCE_DIR) / "tests/data/game/frontend/player_files/stats0.txt");
    ASSERT_FALSE(stats.empty());
    std::ofstream(game / "Storage/stats0.txt", std::ios::binary) << stats;
    std::ofstream(dir.path() / "script.txt") << "waitfor page_main\n"
                                                "click page_main pilot\n"
                                                "waitfor page_pilot\n"
                                                "select page_pilot pilots 1\n"
                                                "click page_pilot play\n"
                                                "waitfor page_main\n"
                                                "click page_main campaign\n"
                                                "waitfor page_campaign\n"
                                                "click page_campaign next\n"
                                                "wait 5\n"
                                                "waitfor page_campaign\n"
                                                "click page_campaign new\n"
                                                "waitfor popup_campaign_edit\n"
                                                "click popup_campaign_edit ok\n"
                                                "wait 2\n"
                                                "expect page_campaign campaign 0 0 \"Campaign0\"\n"
                                                "click page_campaign next\n"
                                                "waitfor page_brief\n";
    const gameruntest::CRun run = gameruntest::runGamerun(
        {game.string(), "--script", (dir.path() / "script.txt").string(), "--out-dir", dir.path().string()},
        dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(game / "Storage/errorlog.txt"), "");
    EXPECT_EQ(readFile(game / "Storage/stats0.txt"), stats);
    EXPECT_NE(readFile(game / "Storage/stats3.txt").find("\"Campaign0\""), std::string::npos);
}

// Names the game lacks stop the flight naming the file and line that
// gave them: a mission in the fly settings, an area in the mission.
TEST(HostileFlightFiles, AMissionOrAreaTheGameLacksNamesTheFileThatGivesIt)
{
    const std::string mission = readFile(fs::path(BRAK_DEMO_DATA_DIR) / "scenario/missions/demo1.txt");
    ASSERT_NE(mission.find("area map1"), std::string::npos);
    const struct {
        const char* what;
        std::string fly;
        std::string missionText;
        std::string error;
    } cases[] = {
        {"a mission", "difficulty 1\r\nname demonan\r\nuserAircraft demo_fighter", "",
         "fly_Settings.txt\", line 2 - No mission \"demonan\""},
        {"an area", "difficulty 1\r\nname demo1\r\nuserAircraft demo_fighter",
         std::string(mission).replace(mission.find("area map1"), 9, "area map2147483648"),
         "demo1.txt\", line 1, column 47 - Area \"map2147483648\" has no file \"terra/Roads/roads_map2147483648.txt\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const fs::path game = dir.path() / "game";
        if (c.missionText.empty())
            gameruntest::linkDemoGame(game);
        else
            makeGame(game, "scenario/missions/demo1.txt", c.missionText);
        std::ofstream(game / "Storage/global.txt") << "Program { ShowIntro false SkipMenu true }\n";
        std::ofstream(game / "Storage/fly_Settings.txt", std::ios::binary) << c.fly;
        const gameruntest::CRun run = gameruntest::runGamerun({game.string(), "--frames", "5"}, dir.path());
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
}

// A particle material whose effect does not compile stops the flight as it
// loads, naming the effect file and the line, not at the first explosion.
TEST(HostileFlightFiles, ABrokenParticleEffectStopsTheStartNamingItsFileAndLine)
{
    testsupport::TempDir dir;
    const fs::path game = dir.path() / "game";
    makeGame(game, "particles/fire.fx", "\x01\x02 not an effect\n");
    ASSERT_FALSE(fs::exists(fs::path(BRAK_GAME_DIR) / "Media/particles/fire.fx")) << "the built game is left alone";
    std::ofstream(game / "Storage/global.txt") << "Program { ShowIntro false SkipMenu true }\n";
    std::ofstream(game / "Storage/fly_Settings.txt", std::ios::binary)
        << "difficulty 1\r\nname demo1\r\nuserAircraft demo_fighter\r\nuserWeapon 1";
    const gameruntest::CRun run = gameruntest::runGamerun({game.string(), "--frames", "10"}, dir.path());
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("particles/fire.fx\" (1,1)"), std::string::npos) << run.err;
    EXPECT_NE(readFile(game / "Storage/errorlog.txt").find("particles/fire.fx"), std::string::npos);
}

// A run whose only fault is what the game wrote to the error log: gamerun
// fails it for those lines alone, naming no error and no script line.
void expectOnlyTheLogFailed(const gameruntest::CRun& run)
{
    EXPECT_EQ(run.status, 1) << run.err;
    const auto first = run.err.find("gamerun: ");
    EXPECT_NE(run.err.find("gamerun: the error log"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("gamerun: ", first + 1), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("script.txt"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
}

// A control file that does not read is set aside, named in the error log,
// and the flight starts with the default bindings (under the sanitizer
// build too).
TEST(HostileControlFile, ADamagedOneIsSetAsideAndTheFlightStarts)
{
    std::string good;
    for (int action = 0; action < 35; ++action)
        good += "-1 -1 -1 -1\r\n";
    std::string utf16 = "\xFF\xFE";
    for (const char c : good)
        utf16 += std::string(1, c) + '\0';
    const struct {
        const char* what;
        std::string text;
        const char* error;
    } cases[] = {
        {"UTF-16", utf16, "line 1, column "},
        {"a number of 1000 digits", std::string(1000, '9') + " " + good,
         "line 1, column 1004 - Unsigned long expected"},
        {"braces", "{ " + good + "}", "line 1, column 2 - Opening section while data is expected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const fs::path game = dir.path() / "game";
        gameruntest::linkDemoGame(game);
        std::ofstream(game / "Storage/global.txt") << "Program { ShowIntro false SkipMenu true }\n";
        std::ofstream(game / "Storage/fly_Settings.txt", std::ios::binary)
            << "difficulty 1\r\nname demo1\r\nuserAircraft demo_fighter\r\nuserWeapon 1";
        std::ofstream(game / "Storage/control0.txt", std::ios::binary) << c.text;
        const gameruntest::CRun run = gameruntest::runGamerun({game.string(), "--frames", "5"}, dir.path());
        expectOnlyTheLogFailed(run);
        EXPECT_NE(run.out.find("scene root: flight \"demo1\""), std::string::npos) << run.out;
        const std::string log = readFile(game / "Storage/errorlog.txt");
        EXPECT_NE(log.find(std::string("control0.txt\", ") + c.error), std::string::npos) << log;
        EXPECT_NE(log.find("kept as \"control0.txt.bad\""), std::string::npos) << log;
        EXPECT_EQ(readFile(game / "Storage/control0.txt.bad"), c.text);
        EXPECT_FALSE(fs::exists(game / "Storage/control0.txt"));
    }
}

// The options pages open over a damaged control file: the controls page
// shows the default bindings, and "apply" writes them beside the file set
// aside.
TEST(HostileControlFile, TheOptionsPagesOpenOverADamagedOneWithTheDefaults)
{
    testsupport::TempDir dir;
    const fs::path game = dir.path() / "game";
    gameruntest::linkDemoGame(game);
    std::ofstream(game / "Storage/global.txt") << "Program { ShowIntro false }\n";
    const std::string damaged = "17 -1 -1 -1\r\nfire -1 -1 -1\r\n";
    std::ofstream(game / "Storage/control0.txt", std::ios::binary) << damaged;
    std::ofstream(dir.path() / "script.txt") << "waitfor page_main\n"
                                                "click page_main options\n"
                                                "waitfor page_options_game\n"
                                                "click options controls\n"
                                                "waitfor page_options_controls\n"
                                                "expect page_options_controls control 0 1 \"Up\"\n"
                                                "click options apply\n"
                                                "waitfor page_main\n";
    const gameruntest::CRun run = gameruntest::runGamerun(
        {game.string(), "--script", (dir.path() / "script.txt").string(), "--out-dir", dir.path().string()},
        dir.path());
    expectOnlyTheLogFailed(run);
    const std::string log = readFile(game / "Storage/errorlog.txt");
    EXPECT_NE(log.find("control0.txt\", line 2, column 8 - Unsigned long expected"), std::string::npos) << log;
    EXPECT_EQ(readFile(game / "Storage/control0.txt.bad"), damaged);
    EXPECT_EQ(readFile(game / "Storage/control0.txt").substr(0, 38), "200 4294967295 4294967295 4294967295\r\n");
}

// A broken cut-scene table stops the flight when the mission that plays
// it loads, naming the table, with the line where it is text; a scene the
// table lacks is refused at the mission's line.
TEST(HostileFlightFiles, ABrokenCutSceneTableNamesItself)
{
    std::string mission = demoFile("scenario/missions/demo1.txt");
    const std::string flyby = "{ and { is-destroyed \"depot\" } { is-destroyed \"bridge\" } } { run-animation";
    ASSERT_NE(mission.find(flyby), std::string::npos);
    mission.replace(mission.find(flyby), flyby.size(), "{ time-elapsed 0 } { run-animation");
    const std::string table = demoFile("scenario/preanimated.txt");
    const auto last = table.rfind('}');
    ASSERT_NE(last, std::string::npos);
    const struct {
        const char* what;
        std::string text;
        std::string error;
    } cases[] = {
        {"cut before its last brace", table.substr(0, last), "preanimated.txt\", line "},
        // The mission's line that names the missing scene.
        {"empty", "", "demo1.txt\", line 33, column "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const fs::path game = dir.path() / "game";
        makeGame(game, "scenario/preanimated.txt", c.text);
        fs::create_directories(game / "Media/scenario/missions");
        std::ofstream(game / "Media/scenario/missions/demo1.txt", std::ios::binary) << mission;
        std::ofstream(game / "Storage/global.txt") << "Program { ShowIntro false SkipMenu true }\n";
        std::ofstream(game / "Storage/fly_Settings.txt", std::ios::binary)
            << "difficulty 1\r\nname demo1\r\nuserAircraft demo_fighter\r\nuserWeapon 1";
        const gameruntest::CRun run = gameruntest::runGamerun({game.string(), "--frames", "10"}, dir.path());
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        EXPECT_NE(readFile(game / "Storage/errorlog.txt").find("preanimated.txt"), std::string::npos);
    }
}

} // namespace
