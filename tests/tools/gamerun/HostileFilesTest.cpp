// The game as a process over broken files. The campaign and briefing
// pages opened by a script over broken campaign files: the mission tree,
// the missions' texts and the aircraft lists, each replaced by a loose copy
// in "Media"; the game either reaches the briefing or stops with an error
// naming the broken file, never dies of a signal and never waits for a
// page that does not come. A control file that does not read is set aside:
// the flight and the options pages go on with the default bindings. A
// flight over a particle effect, a texture, a message's sound or a bonus
// model that does not read stops as it loads, naming it (an effect that
// starts with a byte-order mark flies, and so do waves whose sizes a
// writer that could not seek back left unfilled); a HUD or start-menu picture cut
// short, empty or garbled ends the game in order, naming it; a menu track
// that does not read is noted and skipped.
#include "GameFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using gameruntest::makeGame;
using gameruntest::readFile;
using gameruntest::unlinkFolder;

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The demo game in dir: linked as built when relative is empty, else with
// the file at relative path written with text.
fs::path gameWith(const testsupport::TempDir& dir, const std::string& relative, const std::string& text)
{
    const fs::path game = dir.path() / "game";
    if (relative.empty())
        gameruntest::linkDemoGame(game);
    else
        makeGame(game, relative, text);
    return game;
}

std::string demoFile(const std::string& relative)
{
    return readFile(fs::path(BRAK_DEMO_DATA_DIR) / relative);
}

// text with the first from replaced by to; from must be there.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The line (from 1) at which needle starts in text, skipping lead
// characters of it first.
std::string lineOf(const std::string& text, const std::string& needle, std::size_t lead = 0)
{
    const auto at = text.find(needle);
    EXPECT_NE(at, std::string::npos) << needle;
    if (at == std::string::npos)
        return "?";
    return std::to_string(std::count(text.begin(), text.begin() + std::ptrdiff_t(at + lead), '\n') + 1);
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

// A table whose rows each start the game (long under the sanitizers) runs
// in kParts tests: row I in the test I modulo kParts.
constexpr std::size_t kParts = 4;

class HostileRows : public ::testing::TestWithParam<std::size_t> {
protected:
    // Whether the next row of the table is this test's.
    bool mine() { return row++ % kParts == GetParam(); }

private:
    std::size_t row = 0;
};

class HostileFlightFileErrors : public HostileRows {};
class HostilePictures : public HostileRows {};
class HostileTextures : public HostileRows {};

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

// Every mission of the tree can be picked: one that the aircraft lists lack
// stops the start, before the main page, naming the tree's line and the
// lists; so does a block in other letters, which the pick would take and
// then find no texts for. An empty list and an aircraft that the table
// lacks reach the aircraft page.
TEST(HostileCampaign, AMissionWithoutItsAircraftListStopsTheStart)
{
    const std::string lists = demoFile(craftsFile);
    const std::string table = demoFile("scenario/aircrafts.txt");
    const std::string jet = table.substr(table.find("demo_jet\n"), table.find("setScoreOType bomber") -
                                                                      table.find("demo_jet\n"));
    ASSERT_NE(jet.find("flags { jet }"), std::string::npos);
    const struct {
        const char* what;
        std::string file;
        std::string text;
        std::vector<std::string> errors; // none: the aircraft page is reached
    } cases[] = {
        {"the tree's mission missing", craftsFile, replaced(lists, "\ndemo1\n", "\ndemo2\n"),
         {"missionTree.txt\", line 1 - Mission \"demo1\" has no aircraft list in \"", "Media/scenario/campaign.txt\""}},
        {"no mission at all", craftsFile, "// none\n",
         {"missionTree.txt\", line 1 - Mission \"demo1\" has no aircraft list in \"", "Media/scenario/campaign.txt\""}},
        {"the mission in other letters", craftsFile, replaced(lists, "\ndemo1\n", "\nDEMO1\n"),
         {"Media/scenario/campaign.txt\", line " + lineOf(lists, "\ndemo1\n", 1) + " - Mission \"DEMO1\" has no texts in \"",
          "Missions2.txt\""}},
        {"an empty list", craftsFile, replaced(lists, "demo_fighter demo_jet", ""), {}},
        {"an aircraft the table lacks", "scenario/aircrafts.txt", replaced(table, jet, ""), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const fs::path game = dir.path() / "game";
        makeGame(game, c.file, c.text);
        std::ofstream(dir.path() / "script.txt")
            << (c.errors.empty() ? "waitfor page_main\nclick page_main campaign\nwaitfor page_campaign\n"
                                   "click page_campaign next\nwaitfor page_brief\nclick page_brief next\n"
                                   "waitfor page_craft\n"
                                 : "waitfor page_main\n");
        const gameruntest::CRun run = gameruntest::runGamerun(
            {game.string(), "--script", (dir.path() / "script.txt").string(), "--out-dir", dir.path().string()},
            dir.path());
        EXPECT_EQ(run.status, c.errors.empty() ? 0 : 1) << run.err;
        const std::string log = readFile(game / "Storage/errorlog.txt");
        for (const std::string& error : c.errors) {
            EXPECT_NE(run.err.find(error), std::string::npos) << error << "\n" << run.err;
            EXPECT_NE(log.find(error), std::string::npos) << error << "\n" << log;
        }
    }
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
        std::ofstream(dir.path() / "script.txt") << gameruntest::kToFlight;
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
        const fs::path game =
            gameWith(dir, c.missionText.empty() ? "" : "scenario/missions/demo1.txt", c.missionText);
        std::ofstream(game / "Storage/global.txt") << "Program { ShowIntro false SkipMenu true }\n";
        std::ofstream(game / "Storage/fly_Settings.txt", std::ios::binary) << c.fly;
        const gameruntest::CRun run = gameruntest::runGamerun({game.string(), "--frames", "5"}, dir.path());
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
}

// A flight started at once over fly settings the system will not read goes
// on with the defaults; a default mission the game lacks then stops it
// naming the settings file and why it went unread, not the mission alone.
// As root the game runs as the user nobody, so the file stays unread.
TEST(HostileFlightFiles, UnreadFlySettingsAreNamedWithTheirReasonWhenADefaultIsMissing)
{
    testsupport::TempDir dir;
    const fs::path game = gameWith(dir, "", "");
    std::ofstream(game / "Storage/global.txt") << "Program { ShowIntro false SkipMenu true }\n";
    const fs::path settings = game / "Storage/fly_Settings.txt";
    std::ofstream(settings, std::ios::binary) << "difficulty 1\r\nname demo1\r\nuserAircraft demo_fighter";
    fs::permissions(settings, fs::perms::none);
    std::vector<std::string> launcher;
    if (::geteuid() == 0) {
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
        fs::permissions(game / "Storage", fs::perms::all);
        launcher = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    const gameruntest::CRun run = gameruntest::runGamerun({game.string(), "--frames", "5"}, dir.path(), launcher);
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string error = "File \"" + (game / "Storage/fly_Settings.txt").string() + "\" (not read: " +
                              std::strerror(EACCES) + "; Name: the default) - No mission \"mission2\": Can not open "
                              "resource file \"Scenario/Missions/mission2.txt\"";
    EXPECT_NE(run.err.find(error), std::string::npos) << run.err;
    EXPECT_NE(readFile(game / "Storage/errorlog.txt").find(error), std::string::npos);
    fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write);
}

// Errors about a name or a file that another file gives name the file and
// line that give it and, where the name was looked up, the file it was
// looked up in; a file that cannot be read names itself and why.
TEST_P(HostileFlightFileErrors, EachErrorNamesTheFileAndLineThatGiveItAndWhereItWasLookedUp)
{
    const std::string fly = "difficulty 1\r\nname demo1\r\nuserAircraft demo_fighter\r\nuserWeapon 1";
    const std::string mission = demoFile("scenario/missions/demo1.txt");
    std::string wide = "\xFF\xFE";
    for (char c : mission)
        wide += std::string{c, '\0'};
    const std::string menuScript = "waitfor page_main\nclick page_main campaign\nwaitfor page_campaign\n"
                                   "click page_campaign next\nwaitfor page_brief\n";
    const struct {
        const char* what;
        std::string file; // in "Media", "" for none
        std::string text;
        std::string flySettings; // "" for a menu run with menuScript
        std::vector<std::string> errors;
    } cases[] = {
        {"an aircraft in the fly settings", "", "", replaced(fly, "demo_fighter", "zeppelin"),
         {"fly_Settings.txt\", line 3 - Unknown aircraft type \"zeppelin\" (the types of \"", "aircrafts.txt\")"}},
        {"no aircraft in the fly settings", "", "", replaced(fly, "\r\nuserAircraft demo_fighter", ""),
         {"fly_Settings.txt\" (no UserAircraft: the default) - Unknown aircraft type \"", "(the types of \""}},
        {"no mission in the fly settings", "", "", replaced(fly, "\r\nname demo1", ""),
         {"fly_Settings.txt\" (no Name: the default) - No mission \""}},
        {"an aircraft in the mission", "scenario/missions/demo1.txt",
         replaced(mission, "pilot e1 { demo_enemy", "pilot e1 { zeppelin"), fly,
         {"demo1.txt\", line 14 - Unknown aircraft type \"zeppelin\" (the types of \"", "aircrafts.txt\")"}},
        {"a road texture", "terra/Roads/roads_map1.txt",
         replaced(demoFile("terra/Roads/roads_map1.txt"), "road.tga", "none.tga"), fly,
         {"roads_map1.txt\", line 5, column 37 - Can not open resource file \"textures/terra/none.tga\""}},
        {"a road's name in the road descriptions", "scenario/Roads/roadsdesc_map1.txt",
         replaced(demoFile("scenario/Roads/roadsdesc_map1.txt"), "rail", "raik"), fly,
         {"demo1.txt\", line 20, column 55 - No such road - \"rail\" (the roads of \"", "roads_map1.txt\" and \"",
          "roadsdesc_map1.txt\")"}},
        {"a road of one point in the road descriptions", "scenario/Roads/roadsdesc_map1.txt",
         "// one point\nrail\n{\n    width 6\n    490.25 506.5\n}\n", fly,
         {"demo1.txt\", line 20, column 55 - Road \"rail\" is too short (the road of \"", "roadsdesc_map1.txt\", line 2)"}},
        {"a building in the region's objects", "terra/Objects/obj_map1.txt",
         replaced(demoFile("terra/Objects/obj_map1.txt"), "runway\n", "\n"), fly,
         {"demo1.txt\", line 11, column 27 - No building with name runway! (the buildings of \"", "obj_map1.txt\")"}},
        {"an anchor in the region's objects", "terra/Objects/obj_map1.txt",
         replaced(demoFile("terra/Objects/obj_map1.txt"), "depot\n", "depoX\n"), fly,
         {"roadsdesc_map1.txt\", line ", "No such anchor - \"depot\"/\"tank01\" (the anchors of \"", "obj_map1.txt\")"}},
        {"the weather", "scenario/missions/demo1.txt", replaced(mission, "weather clear", "weather tornado"), fly,
         {"demo1.txt\", line 1 - No such weather - \"tornado\" to set (the weathers of \"sky/weather.txt\")"}},
        {"an equipment type", "scenario/equipment.txt",
         replaced(demoFile("scenario/equipment.txt"), "GunItem M4", "GunItm M4"), fly,
         {"equipment.txt\", line 4, column 7 - unknown equipment type: at line 6 (\"GunItm\")"}},
        {"a sound that is no wave file", "Sounds/engine_fighter.wav", "garbage", fly,
         {"Brak::dsound::CWaveError # ", "engine_fighter.wav"}},
        {"a mission in UTF-16", "scenario/missions/demo1.txt", wide, fly,
         {"demo1.txt\", line 1, column 1 - Text is UTF-16, little-endian: only 8-bit text is read"}},
        {"a byte-order mark inside the mission", "scenario/missions/demo1.txt",
         replaced(mission, "\ntracks", "\n\xEF\xBB\xBFtracks"), fly,
         {"demo1.txt\", line 2, column 1 - Byte-order mark where the text does not start"}},
        {"a page of the start menu", "ui/startmenu/startmenu.ui",
         replaced(demoFile("ui/startmenu/startmenu.ui"), "submenu pages", "submenx pages"), "",
         {"startmenu.ui\", line 6 - Unknown word \"submenx\" skipped uiobject \"options\" in its block"}},
        {"a table of the start menu", "ui/startmenu/startmenu.ui",
         replaced(demoFile("ui/startmenu/startmenu.ui"), "scrollTable pilots", "scrollTabel pilots"), "",
         {"startmenu.ui\", line 20 - Unknown word \"scrollTabel\" skipped \"pilots\" and its block"}},
        {"a button's action in the start menu", "ui/startmenu/startmenu.ui",
         replaced(demoFile("ui/startmenu/startmenu.ui"), "onClick new showModal popup_pilot_edit",
                  "onClik new showModal popup_pilot_edit"),
         "", {"startmenu.ui\", line 22, column 15 - Unknown word \"onClik\" without a block"}},
        // What the mission names and nothing else gives, and numbers past
        // what an integer or the tables hold.
        {"the airfield node of the user's start", "scenario/missions/demo1.txt",
         replaced(mission, "airdromepos field runway_start", "airdromepos field nonode"), fly,
         {"demo1.txt\", line 6 - No node \"nonode\" in the model of \"field\""}},
        {"the airfield of the user's start", "scenario/missions/demo1.txt",
         replaced(mission, "airdromepos field runway_start", "airdromepos nofield runway_start"), fly,
         {"demo1.txt\", line 6 - No object with name \"nofield\""}},
        {"an objective's object", "scenario/missions/demo1.txt",
         replaced(mission, "{ is-destroyed \"bridge\" } }", "{ is-destroyed \"nothere\" } }"), fly,
         {"demo1.txt\", line 24 - No object with name \"nothere\""}},
        {"a bomber's target", "scenario/missions/demo1.txt",
         replaced(mission, "task { destroy depot 1.0 }", "task { destroy nothere 1.0 }"), fly,
         {"demo1.txt\", line 8 - No object with name \"nothere\""}},
        {"an escort's aircraft", "scenario/missions/demo1.txt",
         replaced(mission, "taskGuard { guard b1 1.0 }", "taskGuard { guard nothere 1.0 }"), fly,
         {"demo1.txt\", line 10 - No object with name \"nothere\""}},
        {"the object that must not leave the area", "scenario/missions/demo1.txt",
         replaced(mission, "or { out-of-zone \"user\" }", "or { out-of-zone \"nothere\" }"), fly,
         {"demo1.txt\", line 25 - No object with name \"nothere\""}},
        {"a camera's object", "scenario/missions/demo1.txt",
         replaced(mission, "point-camera \"depot\"", "point-camera \"nothere\""), fly,
         {"demo1.txt\", line 28 - No object with name \"nothere\""}},
        {"the object of the progress", "scenario/missions/demo1.txt",
         replaced(mission, "set-track-progress-obj \"depot\"", "set-track-progress-obj \"nothere\""), fly,
         {"demo1.txt\", line 29 - No object with name \"nothere\""}},
        {"the mission a formula switches to", "scenario/missions/demo1.txt",
         replaced(mission, "{ set-camera 3 }", "{ switch-mission \"demo2\" }"), fly,
         {"demo1.txt\", line 30 - No mission \"demo2\": no file \"Scenario/Missions/demo2.txt\""}},
        {"the home field", "scenario/missions/demo1.txt", replaced(mission, "home field", "home fieldx"), fly,
         {"demo1.txt\", line 4 - No object with name \"fieldx\""}},
        {"a score type", "scenario/missions/demo1.txt",
         replaced(mission, "setScoreOType battleship", "setScoreOType battleshipx"), fly,
         {"demo1.txt\", line 21, column 28 - No score type \"battleshipx\" (the types of \"", "scoresDesc.txt\")"}},
        // The other readers of "setScoreOType": each table at both its levels.
        {"a score type of the vehicle table", "scenario/vehicles.txt",
         replaced(demoFile("scenario/vehicles.txt"), "\ntrain\n", "\nsetScoreOType objectx train\n"), fly,
         {"vehicles.txt\", line " + lineOf(demoFile("scenario/vehicles.txt"), "\ntrain\n", 1),
          "No score type \"objectx\" (the types of \"", "scoresDesc.txt\")"}},
        {"a score type of a vehicle's units", "scenario/vehicles.txt",
         replaced(demoFile("scenario/vehicles.txt"), "setScoreOType object", "setScoreOType objectx"), fly,
         {"vehicles.txt\", line " + lineOf(demoFile("scenario/vehicles.txt"), "setScoreOType object"),
          "No score type \"objectx\""}},
        {"a score type of a building group", "scenario/objdesc.txt",
         replaced(demoFile("scenario/objdesc.txt"), "\"Models/Buildings/bridge.scn\"",
                  "setScoreOType objectx \"Models/Buildings/bridge.scn\""),
         fly,
         {"objdesc.txt\", line " + lineOf(demoFile("scenario/objdesc.txt"), "\"Models/Buildings/bridge.scn\""),
          "No score type \"objectx\""}},
        {"a score type of a building part", "scenario/objdesc.txt",
         replaced(demoFile("scenario/objdesc.txt"), "setScoreOType base { hangar", "setScoreOType basex { hangar"), fly,
         {"objdesc.txt\", line " + lineOf(demoFile("scenario/objdesc.txt"), "setScoreOType base { hangar"),
          "No score type \"basex\""}},
        {"a score type of the aircraft table", "scenario/aircrafts.txt",
         replaced(demoFile("scenario/aircrafts.txt"), "setScoreOType fighter", "setScoreOType fighterx"), fly,
         {"aircrafts.txt\", line " + lineOf(demoFile("scenario/aircrafts.txt"), "setScoreOType fighter"),
          "No score type \"fighterx\""}},
        {"the user's pilot", "scenario/missions/demo1.txt", replaced(mission, "pilot user {", "pilot usr {"), fly,
         {"demo1.txt\" - No user pilot in mission \"demo1\""}},
        {"a vessel's type", "scenario/missions/demo1.txt",
         replaced(mission, "vessel boat1 { gunboat", "vessel boat1 { noboat"), fly,
         {"demo1.txt\", line 22 - Ship type \"noboat\": Can not open resource file \"Models/Ships/noboat.scn\""}},
        {"an enemy's life", "scenario/missions/demo1.txt",
         replaced(mission, "pilot e1 { demo_enemy life 5.0", "pilot e1 { demo_enemy life 3.4e38"), fly,
         {"demo1.txt\", line 14, column 36 - Value of \"life\" out of range"}},
        {"an integer in exponent form", "scenario/equipment.txt",
         replaced(demoFile("scenario/equipment.txt"), "ammunition 600", "ammunition 3.4e38"), fly,
         {"equipment.txt\", line 6, column 51 - Integer expected"}},
        // A clone of a pilot further down or of none, at the name it gives.
        {"a clone of a pilot declared further down", "scenario/missions/demo1.txt",
         replaced(mission, "pilot e1 { demo_enemy", "pilot e1 { clone e2"), fly,
         {"demo1.txt\", line 14 - No name specified! (no pilot \"e2\" before this one to clone)"}},
        {"a clone of a pilot the mission lacks", "scenario/missions/demo1.txt",
         replaced(mission, "pilot w1 { demo_fighter", "pilot w1 {\n    clone nobody"), fly,
         {"demo1.txt\", line 10 - No name specified! (no pilot \"nobody\" before this one to clone)"}},
        // What the text leaves open, where it began.
        {"a quote left open", "scenario/missions/demo1.txt", replaced(mission, "\"demo_down\"", "\"demo_down"), fly,
         {"demo1.txt\", line 36, column 100 - File terminated unexpectedly while parsing a quoted string"}},
        {"a comment left open", "scenario/missions/demo1.txt", replaced(mission, "  shot_down", "  /* shot_down"), fly,
         {"demo1.txt\", line 36, column 3 - File unexpectedly ended while parsing comment"}},
        {"a section's closing brace missing", "scenario/missions/demo1.txt", mission.substr(0, mission.rfind('}')), fly,
         {"demo1.txt\", line 26, column 8 - Unmatched {"}},
        {"a table's closing brace missing", "scenario/aircrafts.txt",
         demoFile("scenario/aircrafts.txt").substr(0, demoFile("scenario/aircrafts.txt").rfind('}')), fly,
         {"aircrafts.txt\", line " + lineOf(demoFile("scenario/aircrafts.txt"), "demo_bomber\n{", 12) +
          ", column 1 - Unmatched {"}},
        {"a campaign's aircraft without a name", craftsFile,
         replaced(demoFile(craftsFile), "demo_jet", "demo_jEt"), "",
         {"campaign.txt\", line 4, column 44 - Key \"models/aircrafts/demo_jEt.scn\" is not found (the names of \"",
          "Assets.txt\")"}},
        // A mission of the tree lacking a text that a page reads, or its
        // aircraft list, stops the start.
        {"a mission's texts without the weather", textsFile,
         replaced(demoFile(textsFile), "    Weather \"Clear", "    Wether \"Clear"), "",
         {"Missions2.txt\", line " + lineOf(demoFile(textsFile), "\ndemo1\n", 1) +
          " - Key \"Weather\" is not found in section \"demo1\""}},
        {"a mission the aircraft lists lack", craftsFile, replaced(demoFile(craftsFile), "\ndemo1\n", "\ndemo2\n"), "",
         {"missionTree.txt\", line " + lineOf(demoFile(treeFile), "demo1") +
              " - Mission \"demo1\" has no aircraft list in \"",
          "Media/scenario/campaign.txt\""}},
    };
    for (const auto& c : cases) {
        if (!mine())
            continue;
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const fs::path game = gameWith(dir, c.file, c.text);
        std::vector<std::string> args{game.string()};
        if (c.flySettings.empty()) {
            std::ofstream(game / "Storage/global.txt") << "Program { ShowIntro false }\n";
            std::ofstream(dir.path() / "script.txt") << menuScript;
            args.insert(args.end(), {"--script", (dir.path() / "script.txt").string(), "--out-dir", dir.path().string()});
        } else {
            std::ofstream(game / "Storage/global.txt") << "Program { ShowIntro false SkipMenu true }\n";
            std::ofstream(game / "Storage/fly_Settings.txt", std::ios::binary) << c.flySettings;
            args.insert(args.end(), {"--frames", "5"});
        }
        const gameruntest::CRun run = gameruntest::runGamerun(args, dir.path());
        EXPECT_EQ(run.status, 1) << run.err;
        const std::string log = readFile(game / "Storage/errorlog.txt");
        for (const std::string& error : c.errors) {
            EXPECT_NE(run.err.find(error), std::string::npos) << error << "\n" << run.err;
            EXPECT_NE(log.find(error), std::string::npos) << error << "\n" << log;
        }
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

// An effect saved with a UTF-8 byte-order mark before its text reads as
// the same text: the flight over it starts.
TEST(HostileFlightFiles, AParticleEffectWithAByteOrderMarkStartsTheFlight)
{
    testsupport::TempDir dir;
    const fs::path game = dir.path() / "game";
    makeGame(game, "particles/fire.fx", "\xEF\xBB\xBF" + demoFile("particles/fire.fx"));
    std::ofstream(game / "Storage/global.txt") << "Program { ShowIntro false SkipMenu true }\n";
    std::ofstream(game / "Storage/fly_Settings.txt", std::ios::binary)
        << "difficulty 1\r\nname demo1\r\nuserAircraft demo_fighter\r\nuserWeapon 1";
    const gameruntest::CRun run = gameruntest::runGamerun({game.string(), "--frames", "10"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("scene root: flight \"demo1\""), std::string::npos) << run.out;
}

// The built game's file at relative path under "Media", its first bytes.
std::string builtMediaStart(const std::string& relative, std::size_t bytes)
{
    return readFile(fs::path(BRAK_GAME_DIR) / "Media" / relative).substr(0, bytes);
}

// A flight started at once over the game in dir; its run.
gameruntest::CRun flyAtOnce(const testsupport::TempDir& dir, const fs::path& game, int frames)
{
    std::ofstream(game / "Storage/global.txt") << "Program { ShowIntro false SkipMenu true }\n";
    std::ofstream(game / "Storage/fly_Settings.txt", std::ios::binary)
        << "difficulty 1\r\nname demo1\r\nuserAircraft demo_fighter\r\nuserWeapon 1";
    return gameruntest::runGamerun({game.string(), "--frames", std::to_string(frames)}, dir.path());
}

// Five frames of a flight started at once, or the start menu's main page.
gameruntest::CRun flyOrOpenTheMenu(const testsupport::TempDir& dir, const fs::path& game, bool flight)
{
    if (flight)
        return flyAtOnce(dir, game, 5);
    std::ofstream(dir.path() / "script.txt") << "waitfor page_main\n";
    return gameruntest::runGamerun(
        {game.string(), "--script", (dir.path() / "script.txt").string(), "--out-dir", dir.path().string()}, dir.path());
}

// Bytes of no picture: the same for every run.
std::string garbledBytes(std::size_t count)
{
    std::mt19937 random(20261215);
    std::string bytes(count, '\0');
    for (char& byte : bytes)
        byte = char(random() & 0xFF);
    return bytes;
}

// A HUD or start-menu picture cut short, empty or garbled ends the game in
// order: its box, then the picture named in the error log and on the
// standard error stream, no abort and no crash.
TEST_P(HostilePictures, ACutEmptyOrGarbledPictureEndsTheGameNamingIt)
{
    const struct {
        const char* picture;
        bool hud; // else read by the start menu
    } pictures[] = {
        {"ui/game/target.psd", true},
        {"ui/game/gunaim.psd", true},
        {"ui/game/planes.psd", true},
        {"ui/game/recovering.psd", true},
        {"ui/game/black.psd", true},
        {"ui/game/gameinterface.psd", true},
        {"ui/game/cur_target.psd", true},
        {"ui/game/widescreen.psd", true},
        {"ui/game/popup_break.psd", true},
        {"ui/startmenu/background.psd", false},
        {"ui/startmenu/page_main.psd", false},
        {"ui/startmenu/page_pilot.psd", false},
        {"ui/startmenu/page_campaign.psd", false},
        {"ui/startmenu/page_brief.psd", false},
        {"ui/startmenu/page_craft.psd", false},
        {"ui/startmenu/popup_pilot_edit.psd", false},
        {"ui/startmenu/popup_quit.psd", false},
        {"ui/startmenu/options.psd", false},
    };
    const std::string garbled = garbledBytes(4096);
    ASSERT_NE(garbled.substr(0, 4), "8BPS");
    for (const auto& p : pictures) {
        const struct {
            const char* what;
            std::string bytes;
            const char* error;
        } cases[] = {
            {"cut", builtMediaStart(p.picture, 26), ": unexpected end of data at offset 26"},
            {"empty", "", ": unexpected end of data at offset 0"},
            {"garbled", garbled, ": invalid PSD signature "},
        };
        for (const auto& c : cases) {
            if (!mine())
                continue;
            SCOPED_TRACE(std::string(p.picture) + ", " + c.what);
            testsupport::TempDir dir;
            const fs::path game = dir.path() / "game";
            makeGame(game, p.picture, c.bytes);
            const gameruntest::CRun run = flyOrOpenTheMenu(dir, game, p.hud);
            EXPECT_EQ(run.status, 1) << run.out << run.err;
            // The box's text, then the report; the reader names the file.
            const std::string message = "Media/" + std::string(p.picture) + c.error;
            EXPECT_NE(run.err.find("Fatal application error!: File "), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
            const std::string log = readFile(game / "Storage/errorlog.txt");
            EXPECT_NE(log.find("CFatalFileError # File "), std::string::npos) << log;
            EXPECT_NE(log.find(message), std::string::npos) << log;
            EXPECT_EQ(run.err.find("script.txt"), std::string::npos) << run.err;
        }
    }
}

// A file whose bytes stand in the error that stops the game (a picture's
// signature, a word of a mission, a name it gives, a word of an effect)
// sends none of its control characters to the terminal or the error log:
// they show escaped.
TEST(HostileMessages, NoControlCharacterOfABrokenFileReachesTheTerminalOrTheLog)
{
    const std::string hostile = "\x1b]0;owned\x07\x1b[2J";
    const std::string shown = "\\x1B]0;owned\\x07\\x1B[2J";
    const std::string signature = "\\x1B]0;"; // the four bytes a picture's message quotes
    const std::string mission = demoFile("scenario/missions/demo1.txt");
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const struct {
        const char* what;
        std::string file; // in "Media"
        std::string text;
        bool flight; // else the menu
        std::string quoted;
    } cases[] = {
        {"a picture's signature", "ui/startmenu/page_main.psd",
         hostile + builtMediaStart("ui/startmenu/page_main.psd", 4096).substr(hostile.size()), false, signature},
        {"an aircraft type in the mission", "scenario/missions/demo1.txt",
         replaced(mission, "pilot e1 { demo_enemy", "pilot e1 { \"" + hostile + "\""), true, shown},
        {"a vessel type, a model's name", "scenario/missions/demo1.txt",
         replaced(mission, "vessel boat1 { gunboat", "vessel boat1 { \"" + hostile + "\""), true, shown},
        {"a word where a formula wants an action", "scenario/missions/demo1.txt",
         replaced(mission, "{ send-message 4 \"demo_depot\" false }", "\"" + hostile + "\""), true, shown},
        {"a string of an effect", "Shaders/ui.fx", "technique t { pass p { \"" + hostile + "\" } }\n", false,
         shown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const fs::path game = dir.path() / "game";
        makeGame(game, c.file, c.text);
        const gameruntest::CRun run = flyOrOpenTheMenu(dir, game, c.flight);
        EXPECT_EQ(run.status, 1) << run.err;
        const std::string log = readFile(game / "Storage/errorlog.txt");
        for (const auto& [where, text] : {std::pair<const char*, const std::string&>{"terminal", run.err},
                 std::pair<const char*, const std::string&>{"log", log}}) {
            SCOPED_TRACE(where);
            EXPECT_NE(text.find(c.quoted), std::string::npos) << text;
            std::string controls;
            for (const char byte : text)
                if ((static_cast<unsigned char>(byte) < 0x20 && byte != '\n' && byte != '\r' && byte != '\t') ||
                    byte == 0x7F)
                    controls += std::to_string(static_cast<unsigned char>(byte)) + " ";
            EXPECT_EQ(controls, "") << text;
        }
    }
}

// A texture that does not read, empty or cut to half, stops the flight as
// it loads, naming it, not where it is first drawn (the first burst,
// explosion or splash); none is drawn with the pixels it lacks.
TEST_P(HostileTextures, AnEmptyOrCutTextureStopsTheStartNamingIt)
{
    for (const char* texture : {"fx/GunTrail.bmp", "fx/FlakTrail.bmp", "fx/FLAMPUFF.TGA", "fx/SMOKPUFFBLACK.TGA",
             "fx/SMOKPUFFWHITE.TGA", "fx/kom.TGA", "fx/shockwave.TGA", "fx/swirl.tga", "fx/water.TGA",
             "fx/watercircle.TGA", "terra/waterNMap.dds", "Sky/clouds_above.tga", "Sky/clouds_below.tga",
             "Sky/metaballs.tga", "Sky/raindrop.tga", "textures/airplaneshadow2.tga"}) {
        const std::size_t size = readFile(fs::path(BRAK_GAME_DIR) / "Media" / texture).size();
        for (const auto& [how, bytes] : {std::pair<const char*, std::string>{"empty", ""},
                 std::pair<const char*, std::string>{"cut to half", builtMediaStart(texture, size / 2)}}) {
            if (!mine())
                continue;
            SCOPED_TRACE(std::string(texture) + ", " + how);
            testsupport::TempDir dir;
            const fs::path game = dir.path() / "game";
            makeGame(game, texture, bytes);
            const gameruntest::CRun run = flyAtOnce(dir, game, 2);
            EXPECT_EQ(run.status, 1) << run.out << run.err;
            const std::string message = "Media/" + std::string(texture) + "\": ";
            const std::string log = readFile(game / "Storage/errorlog.txt");
            EXPECT_NE(run.err.find("Cannot create texture from"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
            EXPECT_NE(log.find(message), std::string::npos) << log;
            EXPECT_EQ(log.find("left empty"), std::string::npos) << log;
            EXPECT_EQ(run.out.find("frames of"), std::string::npos) << "the flight ran:\n" << run.out;
        }
    }
}

// A file the flight first reads on an event stops the flight as it loads,
// naming it, not when the event comes: the sound of a message of the
// mission (the depot's, when it falls) and the model of every bonus kind
// an enemy's kill can scatter.
TEST(HostileEventFiles, AnEmptyOneStopsTheStartNamingIt)
{
    const struct {
        const char* file; // in "Media"
        std::string error;
    } cases[] = {
        {"Sounds/messages/demo_depot.wav", "Media/Sounds/messages/demo_depot.wav': not a RIFF WAVE file"},
        {"Models/bonuses/as.scn", "models\\bonuses\\as.scn: unexpected end of data at offset 0"},
        {"Models/bonuses/naved.scn", "models\\bonuses\\naved.scn: unexpected end of data at offset 0"},
        {"Models/bonuses/bomb.scn", "models\\bonuses\\bomb.scn: unexpected end of data at offset 0"},
        {"Models/bonuses/gun.scn", "models\\bonuses\\gun.scn: unexpected end of data at offset 0"},
        {"Models/bonuses/cross.scn", "models\\bonuses\\cross.scn: unexpected end of data at offset 0"},
        {"Models/bonuses/cher.scn", "models\\bonuses\\cher.scn: unexpected end of data at offset 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        testsupport::TempDir dir;
        const fs::path game = dir.path() / "game";
        makeGame(game, c.file, "");
        const gameruntest::CRun run = flyAtOnce(dir, game, 5);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        const std::string log = readFile(game / "Storage/errorlog.txt");
        EXPECT_NE(log.find(c.error), std::string::npos) << log;
        EXPECT_EQ(run.out.find("frames of"), std::string::npos) << "the flight ran:\n" << run.out;
    }
}

// A message that is no key of the mission strings is shown as its own
// text; it has no sound file, so it is shown without a voice, and neither
// the flight's start nor the message stops anything.
TEST(HostileEventFiles, AMessageOfPlainTextHasNoVoiceAndStopsNothing)
{
    testsupport::TempDir dir;
    const fs::path game = dir.path() / "game";
    std::string mission = demoFile("scenario/missions/demo1.txt");
    const std::string intro = "{ time-elapsed 3 } { send-message 0 \"demo_intro\" true }";
    const auto at = mission.find(intro);
    ASSERT_NE(at, std::string::npos);
    mission.replace(at, intro.size(), "{ true } { send-message 0 \"Plain words, no key: go!\" true }");
    makeGame(game, "scenario/missions/demo1.txt", mission);
    const gameruntest::CRun run = flyAtOnce(dir, game, 5);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("frames of"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("Plain words"), std::string::npos) << run.err;
}

// Waves as a writer that cannot seek back leaves them, the RIFF and data
// sizes at 0 or 0xFFFFFFFF, a chunk written after the samples: the
// fighter's engine, the flight music and a message's voice read as far as
// their files go, and the flight flies.
TEST(HostileEventFiles, WavesWithTheirSizesLeftUnfilledFly)
{
    // The built wave with its RIFF and data sizes replaced and tail after it.
    const auto unfilled = [](const std::string& relative, std::uint32_t riff, std::uint32_t data,
                             const std::string& tail) {
        std::string wave = readFile(fs::path(BRAK_GAME_DIR) / "Media" / relative);
        const auto at = wave.find("data", 12);
        EXPECT_NE(at, std::string::npos) << relative;
        const auto put = [&wave](std::size_t where, std::uint32_t value) {
            for (std::size_t i = 0; i < 4 && where + i < wave.size(); ++i)
                wave[where + i] = char((value >> (8 * i)) & 0xFF);
        };
        put(4, riff);
        if (at != std::string::npos)
            put(at + 4, data);
        return wave + tail;
    };
    const std::string list("LIST\x08\0\0\0INFOabcd", 16);
    testsupport::TempDir dir;
    const fs::path game = dir.path() / "game";
    makeGame(game, "Sounds/music/track201.wav", unfilled("Sounds/music/track201.wav", 0xFFFFFFFF, 0, list));
    unlinkFolder(game / "Media/Sounds/messages", fs::path(BRAK_GAME_DIR) / "Media/Sounds/messages");
    const std::pair<std::string, std::string> more[] = {
        {"Sounds/engine_fighter.wav", unfilled("Sounds/engine_fighter.wav", 0, 0, "")},
        {"Sounds/messages/demo_depot.wav", unfilled("Sounds/messages/demo_depot.wav", 0xFFFFFFFF, 0xFFFFFFFF, list)},
    };
    for (const auto& [relative, text] : more) {
        fs::remove(game / "Media" / relative);
        std::ofstream(game / "Media" / relative, std::ios::binary) << text;
    }
    const gameruntest::CRun run = flyAtOnce(dir, game, 5);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("scene root: flight \"demo1\""), std::string::npos) << run.out;
}

// An animation that replaces a unit of the demo's train names the unit:
// every unit of the train's type in the vehicle table loads, a misspelt
// one is refused at its line when the flight loads.
TEST(HostileEventFiles, AnAnimationNamesAUnitOfTheVehiclesModel)
{
    const std::string table = demoFile("scenario/vehicles.txt");
    const std::string::size_type train = table.find("\ntrain");
    ASSERT_NE(train, std::string::npos);
    const std::string block = table.substr(train, table.find('}', table.find("\n}", train)) - train);
    std::vector<std::string> units;
    const std::regex unit(R"(\bunit\s+(\w+))");
    for (auto it = std::sregex_iterator(block.begin(), block.end(), unit); it != std::sregex_iterator(); ++it)
        units.push_back((*it)[1]);
    ASSERT_GE(units.size(), 2u);

    const std::string action = "{ set-camera 3 }";
    const auto withActions = [&](const std::vector<std::string>& names) {
        std::string actions;
        for (const std::string& name : names)
            actions += " { set-animation \"train1\" \"" + name + "\" \"flyby\" 0 }";
        return replaced(demoFile("scenario/missions/demo1.txt"), action, actions.substr(1));
    };
    struct Case {
        std::vector<std::string> names;
        std::string error; // empty: the flight runs
    };
    const Case cases[] = {
        {units, ""},
        {{units[0], units[0] + "x"}, "demo1.txt\", line 30 - No unit \"" + units[0] + "x\" in the model of \"train1\""},
        {{"wheel1"}, "demo1.txt\", line 30 - No unit \"wheel1\" in the model of \"train1\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.back());
        testsupport::TempDir dir;
        const fs::path game = dir.path() / "game";
        makeGame(game, "scenario/missions/demo1.txt", withActions(c.names));
        const gameruntest::CRun run = flyAtOnce(dir, game, 5);
        if (c.error.empty()) {
            EXPECT_EQ(run.status, 0) << run.out << run.err;
        } else {
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        }
    }
}

// A ship placed at a port ("portpos") names a building and a node of its
// model: the demo's gunboat at the depot's fire node flies; a port the
// ship could not be placed at is refused at the vessel's line when the
// flight loads.
TEST(HostileFlightFiles, AShipsPortIsABuildingWithThatNode)
{
    const std::string place = "gunboat 0 0 512.25 488.5 orient 90";
    const struct {
        const char* port;
        const char* error; // empty: the flight runs
    } cases[] = {
        {"portpos depot fire_tank01", ""},
        {"portpos depotx fire_tank01", "No object with name \"depotx\""},
        {"portpos boat1 fire_tank01", "The port \"boat1\" is not a building"},
        // The home field is the home base, no longer a building.
        {"portpos field runway_start", "The port \"field\" is not a building"},
        {"portpos depot nonode", "No node \"nonode\" in the model of \"depot\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        testsupport::TempDir dir;
        const fs::path game = dir.path() / "game";
        makeGame(game, "scenario/missions/demo1.txt",
                 replaced(demoFile("scenario/missions/demo1.txt"), place, std::string("gunboat ") + c.port));
        const gameruntest::CRun run = flyAtOnce(dir, game, 5);
        if (*c.error == '\0') {
            EXPECT_EQ(run.status, 0) << run.out << run.err;
        } else {
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_NE(run.err.find("demo1.txt\", line 22"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        }
    }
}

// A model a name selects (the type of a ship, a vehicle or an aircraft, an
// equipment item's name) that is not there stops the start naming the
// line that gave the name, not only the file the name led to. The type is
// in its table each time; only its model is missing.
TEST(HostileFlightFiles, AMissingModelNamesTheLineThatSelectedIt)
{
    const std::string mission = demoFile("scenario/missions/demo1.txt");
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::string error;
    } cases[] = {
        {"a ship", {{"scenario/missions/demo1.txt", replaced(mission, "{ gunboat 0", "{ gunboatx 0")}},
         "demo1.txt\", line 22 - Ship type \"gunboatx\": Can not open resource file \"Models/Ships/gunboatx.scn\""},
        {"a vehicle",
         {{"scenario/missions/demo1.txt", replaced(mission, "{ train velocity", "{ trainx velocity")},
          {"scenario/vehicles.txt", replaced(demoFile("scenario/vehicles.txt"), "\ntrain\n", "\ntrainx\n")}},
         "demo1.txt\", line 20 - Vehicle type \"trainx\": Can not open resource file \"Models/Machinery/trainx.scn\""},
        {"an aircraft",
         {{"scenario/missions/demo1.txt",
           replaced(replaced(mission, "{ demo_enemy life", "{ demo_enemyx life"), "{ demo_enemy life", "{ demo_enemyx life")},
          {"scenario/aircrafts.txt", replaced(demoFile("scenario/aircrafts.txt"), "\ndemo_enemy\n", "\ndemo_enemyx\n")}},
         "demo1.txt\", line 14 - Aircraft type \"demo_enemyx\": Can not open resource file "
         "\"Models/Aircrafts/demo_enemyx.scn\""},
        {"an equipment item",
         {{"scenario/equipment.txt", replaced(demoFile("scenario/equipment.txt"), "TankItem tank1\n", "TankItem tank9\n")}},
         "equipment.txt\", line 29 - Equipment \"tank9\": Can not open resource file \"Models/Equipment/tank9.scn\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const fs::path game = dir.path() / "game";
        makeGame(game, c.files[0].first, c.files[0].second);
        // The second file's folder is a real one by now.
        for (std::size_t i = 1; i < c.files.size(); ++i) {
            fs::remove(game / "Media" / c.files[i].first);
            std::ofstream(game / "Media" / c.files[i].first, std::ios::binary) << c.files[i].second;
        }
        const gameruntest::CRun run = flyAtOnce(dir, game, 5);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        EXPECT_NE(readFile(game / "Storage/errorlog.txt").find(c.error), std::string::npos);
    }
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

// A menu track or interface sound that does not read is noted in the
// error log once, in a line with the date, time and type every error's
// line has, and skipped as the menu loads, whichever track the menu draws:
// the menu opens.
TEST(HostileMenuMusic, ABadTrackOrSoundIsNotedAndTheMenuOpens)
{
    const struct {
        const char* file;
        const char* without;
    } cases[] = {
        {"music1.wav", "the menu music skips this track"},
        {"music2.wav", "the menu music skips this track"},
        {"music3.wav", "the menu music skips this track"},
        {"music4.wav", "the menu music skips this track"},
        {"music5.wav", "the menu music skips this track"},
        {"mouseHover.wav", "the menu plays no sound in its place"},
        {"click.wav", "the menu plays no sound in its place"},
        {"changeSelected.wav", "the menu plays no sound in its place"},
        {"scrollchanged.wav", "the menu plays no sound in its place"},
        {"switch.wav", "the menu plays no sound in its place"},
    };
    for (const auto& c : cases) {
        const std::string sound = std::string("Sounds/menu/") + c.file;
        SCOPED_TRACE(sound);
        testsupport::TempDir dir;
        const fs::path game = dir.path() / "game";
        makeGame(game, sound, "");
        std::ofstream(dir.path() / "script.txt") << "waitfor page_main\n";
        const gameruntest::CRun run = gameruntest::runGamerun(
            {game.string(), "--script", (dir.path() / "script.txt").string(), "--out-dir", dir.path().string()},
            dir.path());
        expectOnlyTheLogFailed(run);
        const std::string log = readFile(game / "Storage/errorlog.txt");
        const std::string note = "'" + (game / "Media" / sound).string() + "': not a RIFF WAVE file; " + c.without;
        const std::string header = "## 12/16/26 # 03:30:00 ## Brak::dsound::CWaveError # ";
        EXPECT_TRUE(std::regex_match(log.substr(0, header.size()),
                                     std::regex(R"(## \d\d/\d\d/\d\d # \d\d:\d\d:\d\d ## Brak::dsound::CWaveError # )")))
            << log;
        EXPECT_EQ(log.substr(std::min(log.size(), header.size())), note + "\r\n");
    }
}

// On a full disk the log takes nothing more: a note the game could not log
// (a bad interface sound here; the saves' notes alike) was on the terminal
// only, and gamerun must fail for it. The full disk is a log at the file
// size limit, with SIGXFSZ ignored so that a write past it fails.
TEST(HostileMenuMusic, ANoteTheFullLogCannotTakeFailsTheRun)
{
    testsupport::TempDir dir;
    const fs::path game = dir.path() / "game";
    const std::string sound = "Sounds/menu/click.wav";
    makeGame(game, sound, "");
    const std::string old(8 * 512, '#');
    std::ofstream(game / "Storage/errorlog.txt", std::ios::binary) << old;
    std::ofstream(dir.path() / "script.txt") << "waitfor page_main\n";
    const gameruntest::CRun run = gameruntest::runGamerun(
        {game.string(), "--script", (dir.path() / "script.txt").string(), "--out-dir", dir.path().string()},
        dir.path(), {"sh", "-c", "trap \"\" XFSZ; ulimit -f 8; exec \"$0\" \"$@\""});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("Can not write the error log"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("click.wav': not a RIFF WAVE file"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("gamerun: 1 error of the game could not be written to its error log"), std::string::npos)
        << run.err;
    EXPECT_EQ(readFile(game / "Storage/errorlog.txt"), old);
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

namespace {

// The quoted names of a demo data file, in order.
std::vector<std::string> quotedNames(const std::string& relative)
{
    std::vector<std::string> names;
    const std::string text = demoFile(relative);
    for (std::size_t at = text.find('"'); at != std::string::npos; at = text.find('"', at)) {
        const std::size_t end = text.find('"', at + 1);
        if (end == std::string::npos)
            break;
        names.push_back(text.substr(at + 1, end - at - 1));
        at = end + 1;
    }
    return names;
}

// Runs the script's lines on game in dir, with every file first opened
// outside a load failing the run too.
gameruntest::CRun runLines(const testsupport::TempDir& dir, const fs::path& game, const std::string& lines)
{
    std::ofstream(dir.path() / "script.txt") << lines;
    return gameruntest::runGamerun({game.string(), "--script", (dir.path() / "script.txt").string(), "--out-dir",
                                    dir.path().string(), "--late-files"},
                                   dir.path());
}

INSTANTIATE_TEST_SUITE_P(Part, HostileFlightFileErrors, ::testing::Range(std::size_t(0), kParts));
INSTANTIATE_TEST_SUITE_P(Part, HostilePictures, ::testing::Range(std::size_t(0), kParts));
INSTANTIATE_TEST_SUITE_P(Part, HostileTextures, ::testing::Range(std::size_t(0), kParts));

} // namespace

// What the menu shows is read when the game starts. A loading picture (of
// every set the splash table names) and a gallery object's model are
// decoration: one that does not read is noted and left out, and the menu,
// a flight and the way back to the menu go on. An aircraft's model flies
// too: one that does not read stops the start, naming it, not the page
// that shows it.
TEST(HostileMenuFiles, ADecorationIsNotedAndLeftOutAnAircraftStopsTheStart)
{
    const std::vector<std::string> pictures = quotedNames("ui/intro/splash_set.txt");
    const std::vector<std::string> objects = quotedNames("scenario/gallery_objs.txt");
    std::vector<std::string> aircraft;
    for (const auto& entry : fs::directory_iterator(fs::path(BRAK_GAME_DIR) / "Media/Models/Aircrafts"))
        if (entry.path().extension() == ".scn")
            aircraft.push_back("Models/Aircrafts/" + entry.path().filename().string());
    ASSERT_GE(pictures.size(), 2u);
    ASSERT_GE(objects.size(), 2u);
    ASSERT_GE(aircraft.size(), 2u);
    const std::string galleryWalk = "waitfor page_main\nclick page_main gallery\nwaitfor page_gallery\n"
                                    "select page_gallery gallery 1\nwait 2\nselect page_gallery gallery 2\nwait 2\n"
                                    "click page_gallery back\nwaitfor page_main\n";
    // The way to a flight and back: the debriefing script.
    const std::string flightAndBack =
        readFile(fs::path(BRAK_SOURCE_DIR) / "tools/gamerun/scripts/debrief.txt");
    std::set<std::string> done;
    for (const std::string& picture : pictures) {
        if (!done.insert(lower(picture)).second)
            continue;
        SCOPED_TRACE(picture);
        testsupport::TempDir dir;
        const fs::path game = dir.path() / "game";
        makeGame(game, "ui/intro/" + picture, "");
        const gameruntest::CRun run = runLines(dir, game, flightAndBack);
        expectOnlyTheLogFailed(run);
        const std::string log = readFile(game / "Storage/errorlog.txt");
        EXPECT_NE(log.find(picture + "': image file is empty; the loading screen skips this picture\r\n"),
                  std::string::npos)
            << log;
    }
    for (const std::string& object : objects) {
        SCOPED_TRACE(object);
        testsupport::TempDir dir;
        const fs::path game = dir.path() / "game";
        // Spelt as on disk: the folder names start upper-case.
        std::string onDisk = object;
        onDisk[0] = char(std::toupper(static_cast<unsigned char>(onDisk[0])));
        onDisk[onDisk.find('/') + 1] = char(std::toupper(static_cast<unsigned char>(onDisk[onDisk.find('/') + 1])));
        makeGame(game, onDisk, "");
        const gameruntest::CRun run = runLines(dir, game, galleryWalk);
        expectOnlyTheLogFailed(run);
        const std::string log = readFile(game / "Storage/errorlog.txt");
        EXPECT_NE(lower(log).find(lower(fs::path(object).filename().string())), std::string::npos) << log;
        EXPECT_NE(log.find(": unexpected end of data at offset 0; the gallery leaves this model out\r\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(" ## Brak::CSceneLoadError # "), std::string::npos) << log;
    }
    for (const std::string& model : aircraft) {
        SCOPED_TRACE(model);
        testsupport::TempDir dir;
        const fs::path game = dir.path() / "game";
        makeGame(game, model, "");
        const gameruntest::CRun run = runLines(dir, game, galleryWalk);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        const std::string name = lower(fs::path(model).filename().string());
        EXPECT_NE(lower(run.err).find(name + ": unexpected end of data at offset 0"), std::string::npos) << run.err;
        EXPECT_NE(lower(readFile(game / "Storage/errorlog.txt")).find(name), std::string::npos);
        EXPECT_EQ(run.err.find("script.txt"), std::string::npos) << "the menu opened:\n" << run.err;
    }
}
