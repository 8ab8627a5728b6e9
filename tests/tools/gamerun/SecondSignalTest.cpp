// More signals while the end of a quit from outside is under way, at each
// place where the game takes that quit (a menu page, a flight, a lost
// flight's restart prompt, the debriefing a won flight's held signal waits
// for): gamerun raises the next one inside the quit's save, as the flight
// (or none) is released in the tear-down, and inside exit(); or the end
// outlasts gamerun's one-second stop limit. The end runs as with one
// signal: the same status, the same player files, no crash, the tear-down
// whole. A tear-down that an error cuts short ends without a crash.
#include "GameFolder.h"
#include "engine/core/files/PlainMappedFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <list>
#include <string>

namespace {

namespace fs = std::filesystem;

using gameruntest::EMission;
using gameruntest::kToFlight;
using gameruntest::readFile;

struct CPlace {
    const char* name;
    EMission mission;
    std::string way;      // the script to the place
    std::string first;    // the script line of the first signal
    std::string expected; // a text the player files hold
};

void PrintTo(const CPlace& place, std::ostream* out) { *out << place.name; }

const CPlace kPlaces[] = {
    // The pilot page with a pilot just made: the menu's quit saves it.
    {"menu_page", EMission::demo,
     "waitfor page_main\nclick page_main pilot\nwaitfor page_pilot\nclick page_pilot new\n"
     "waitfor popup_pilot_edit\nclick popup_pilot_edit ok\nwait 2\n",
     "signal TERM at-once\n", "Ranger1"},
    // A flight under way: it is torn down.
    {"flight", EMission::demo, kToFlight, "signal TERM at-once\n", "pilots"},
    // A lost flight's restart prompt: the result credited, the flight
    // torn down.
    {"restart_prompt", EMission::lost, std::string(kToFlight) + "until mission-state 5 500\nwait 230\n",
     "signal TERM at-once\n", "lastMission 0"},
    // A signal held from a won flight's result, taken once its debriefing
    // is up.
    {"won_debriefing", EMission::won, kToFlight, "signal TERM mission-end\n", "lastMission 1"},
};

// The signals after the first: where gamerun raises them; or the end
// stopped until the stop limit is due.
struct CMore {
    const char* name;
    const char* lines;
    bool stopped = false;
};

const CMore kMore[] = {
    {"a second inside the quit's save, a third in its tear-down", "signal TERM quit-save\nsignal INT tear-down\n"},
    {"a second in the tear-down, a third inside exit", "signal HUP tear-down\nsignal TERM exit\n"},
    // Twice: after a held signal the limit gives one second more.
    {"the end held past the one-second stop limit in its save and its tear-down",
     "signal STOP quit-save\nsignal STOP tear-down\n", true},
};

class SecondSignal : public ::testing::TestWithParam<CPlace> {
protected:
    // gamerun's run to the place, ended there by the first signal and the
    // more: its status, output and player files.
    gameruntest::CRun endAt(const CPlace& place, const CMore& more, std::string& files)
    {
        dirs.emplace_back();
        const fs::path dir = dirs.back().path();
        const fs::path game = dir / "game";
        gameruntest::makeGame(game, place.mission);
        // A frame drawn first, as the game draws them: the flight's HUD is
        // built, and its tear-down opens files.
        std::ofstream(dir / "script.txt") << place.way << "shot here.png\n" << more.lines << place.first << "wait 900000\n";
        const std::vector<std::string> args = {game.string(), "--script", (dir / "script.txt").string(), "--out-dir",
                                               (dir / "shots").string(), "--frames", "1000000"};
        const gameruntest::CRun run = more.stopped ? gameruntest::runGamerunStopping(args, dir, true)
                                                   : gameruntest::runGamerun(args, dir);
        files = gameruntest::playerFilesText(game / "Storage");
        return run;
    }

private:
    std::list<testsupport::TempDir> dirs;
};

void expectNoCrash(const gameruntest::CRun& run)
{
    const std::string output = run.out + run.err;
    for (const char* crash : {"Sanitizer", "runtime error:", "terminate called", "Segmentation", "double free",
                              "corruption", "releasing the game failed", "stopped after"})
        EXPECT_EQ(output.find(crash), std::string::npos) << output;
}

TEST_P(SecondSignal, ChangesNothingOfTheEnd)
{
    const CPlace& place = GetParam();
    std::string reference;
    const gameruntest::CRun one = endAt(place, {"one signal", ""}, reference);
    ASSERT_EQ(one.status, 1) << one.out << one.err;
    expectNoCrash(one);
    EXPECT_EQ(one.err.find("tear-down was cut short"), std::string::npos) << one.err;
    EXPECT_NE(reference.find(place.expected), std::string::npos) << reference;

    for (const CMore& more : kMore) {
        SCOPED_TRACE(more.name);
        std::string files;
        const gameruntest::CRun run = endAt(place, more, files);
        EXPECT_EQ(run.status, one.status) << run.out << run.err;
        expectNoCrash(run);
        EXPECT_EQ(run.err, one.err);
        EXPECT_EQ(files, reference);
    }
}

INSTANTIATE_TEST_SUITE_P(Places, SecondSignal, ::testing::ValuesIn(kPlaces),
                         [](const ::testing::TestParamInfo<CPlace>& info) { return std::string(info.param.name); });

// A flight's tear-down that an error cuts short, with no signal: the HUD's
// picture, too big to be read whole (the game maps it), gone from the disk
// while the flight runs; the tear-down opens it again to drop its scene.
// The end names the error and the world the tear-down left held; nothing
// releases that world at exit, so nothing crashes there.
TEST(TearDownCutShort, TheEndSaysSoAndNothingCrashesAtExit)
{
    const struct {
        const char* name;
        const char* end;
    } ends[] = {
        {"the script's end", "wait 2\n"},
        {"a signal", "signal TERM at-once\nwait 900000\n"},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        testsupport::TempDir dir;
        const fs::path game = dir.path() / "game";
        gameruntest::makeGame(game);
        const fs::path built = fs::path(BRAK_GAME_DIR) / "Media/ui/game/gameinterface.psd";
        const fs::path picture = gameruntest::ownMediaFile(game, "ui/game/gameinterface.psd");
        std::ofstream(picture, std::ios::binary)
            << readFile(built) << std::string(JPlainMappedFile::copyLimit + 1 - fs::file_size(built), '\0');
        std::ofstream(dir.path() / "script.txt") << kToFlight << "shot here.png\nsignal STOP at-once\n" << end.end;
        const gameruntest::CRun run = gameruntest::runGamerunStopping(
            {game.string(), "--script", (dir.path() / "script.txt").string(), "--out-dir", (dir.path() / "shots").string(),
             "--frames", "1000000"},
            dir.path(), false, [&] { fs::remove(picture); });
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("Can not open resource file \"ui/game/gameinterface.psd\""), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("gamerun: the flight's tear-down was cut short: its world is still held\n"),
                  std::string::npos)
            << run.err;
        expectNoCrash(run);
    }
}

} // namespace
