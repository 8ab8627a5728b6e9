// A signal during the game's start, up to the main menu: raised as the
// start opens the first file of each of its steps, in the start's order, so
// that the start crosses the rest of that step (and, after the ordnance
// caps, the window and device and the menu's open) with the request
// pending. The load gives way at its next file and the run ends as a quit
// from outside does: gamerun's "interrupted", status 1, the player files
// whole, no forced stop; also when the step outlasts gamerun's one-second
// stop limit, as on a loaded machine.
#include "GameFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

using gameruntest::readFile;


struct CStep {
    const char* name;
    const char* file; // the first the step opens
};

void PrintTo(const CStep& step, std::ostream* out) { *out << step.name; }

// The start's steps (startApplication, then the menu's set-up in its first
// frame), each by the first file it opens.
const CStep kBeforeTheWindow[] = {
    // The player files' move and the packages come before: a signal there
    // is taken at this file.
    {"the locale's settings", "locale/settings.txt"},
    {"the program's texts", "locale/strings.txt"},
    {"the loading screen", "ui/intro/splash.txt"},
    {"the loading pictures' sets", "ui/intro/splash_set.txt"},
    {"the global settings", "global.txt"},
    {"the scoring rules", "scenario/scoresDesc.txt"},
    {"the equipment and its models", "scenario/equipment.txt"},
    {"the aircraft", "scenario/aircrafts.txt"},
    {"the vehicles", "scenario/vehicles.txt"},
    {"the objects", "scenario/objdesc.txt"},
    // Then the loading picture, the window and device, the menu's open.
    {"the ordnance caps", "scenario/missions/weaponLimits.txt"},
};

const CStep kTheMenusSetUp[] = {
    {"the mission tree", "scenario/missions/missionTree.txt"},
    {"the models' names", "locale/Assets.txt"},
    {"the missions' texts", "locale/Missions2.txt"},
    {"the campaign's aircraft lists and their models", "scenario/campaign.txt"},
    {"the gallery's texts", "locale/Gallery.txt"},
    {"the gallery's further models", "scenario/gallery_objs.txt"},
    {"the control names", "locale/Controls.txt"},
    {"the groups' pictures", "ui/startmenu/s_shots/demo1.psd"},
    {"the menu's description", "ui/startmenu/startmenu.ui"},
    {"its pages' pictures", "ui/startmenu/page_main.psd"},
    // The last: the main page's show, in the menu's first update, reads
    // the pilot list as every later show does.
    {"the menu's music", "sounds/menu/music1.wav"},
};

class StartSignal : public ::testing::TestWithParam<CStep> {
protected:
    // What a quit from outside at the menu leaves: the run, its player files.
    static void SetUpTestSuite()
    {
        testsupport::TempDir dir;
        const fs::path game = dir.path() / "game";
        gameruntest::makeGame(game);
        std::ofstream(dir.path() / "script.txt") << "waitfor page_main\nsignal TERM at-once\nwait 900000\n";
        reference = gameruntest::runGamerun({game.string(), "--script", (dir.path() / "script.txt").string()}, dir.path());
        referenceFiles = gameruntest::playerFiles(game / "Storage");
    }
    static gameruntest::CRun reference;
    static std::map<std::string, std::string> referenceFiles;
};

gameruntest::CRun StartSignal::reference;
std::map<std::string, std::string> StartSignal::referenceFiles;

TEST_P(StartSignal, TheStartEndsAsAQuit)
{
    const CStep& step = GetParam();
    ASSERT_EQ(reference.status, 1) << reference.err;
    ASSERT_TRUE(referenceFiles.count("pilots.txt"));

    for (const bool loaded : {false, true}) {
        SCOPED_TRACE(loaded ? "the step outlasting the stop limit" : "at once");
        testsupport::TempDir dir;
        const fs::path game = dir.path() / "game";
        gameruntest::makeGame(game);
        std::ofstream script(dir.path() / "script.txt");
        script << "signal TERM opening " << step.file << "\n";
        if (loaded)
            script << "signal STOP opening " << step.file << "\n";
        script << "waitfor page_main\nwait 900000\n";
        script.close();
        const gameruntest::CRun run = gameruntest::runGamerunStopping(
            {game.string(), "--script", (dir.path() / "script.txt").string()}, dir.path(), loaded);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err, reference.err);
        EXPECT_EQ(run.out, "");
        // Before the menu opens nothing is saved; from there the pilot
        // list the menu makes: each file as the menu's quit leaves it.
        for (const auto& [name, bytes] : gameruntest::playerFiles(game / "Storage")) {
            const auto it = referenceFiles.find(name);
            EXPECT_TRUE(it != referenceFiles.end() && it->second == bytes) << name << ":\n" << bytes;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BeforeTheWindow, StartSignal, ::testing::ValuesIn(kBeforeTheWindow),
                         [](const ::testing::TestParamInfo<CStep>& info) { return std::to_string(info.index); });
INSTANTIATE_TEST_SUITE_P(TheMenusSetUp, StartSignal, ::testing::ValuesIn(kTheMenusSetUp),
                         [](const ::testing::TestParamInfo<CStep>& info) { return std::to_string(info.index); });

} // namespace
