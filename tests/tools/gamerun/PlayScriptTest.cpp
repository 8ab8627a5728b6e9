// The scripted players: the demo mission flown from the start menu by the
// scripts of tools/gamerun/scripts/play_*.txt, pressing only the keys of the
// control file and steering by "until" lines. Each script asserts its own
// way through the flight and the debriefing; the tests add what the files
// and shots show. A test whose flight the game cannot fly yet is disabled
// (the DISABLED_ prefix: CTest lists it with the DISABLED property); its
// comment names what it waits for.
#include "GameFolder.h"
#include "support/PngPicture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using gameruntest::CRun;
using gameruntest::readFile;

// What gamerun --late-files prints before the files it found.
constexpr const char* kLateFiles = "files first opened outside a load";

// A rectangle of pixels, its edge rows and columns included; empty by
// default.
struct CArea {
    unsigned x0 = 1, y0 = 1, x1 = 0, y1 = 0;
    bool holds(unsigned x, unsigned y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

class PlayScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        game = dir.path() / "game";
        out = dir.path() / "shots";
        gameruntest::linkDemoGame(game);
        // No intro, and frames presented without waiting for the display.
        std::ofstream(game / "Storage/global.txt")
            << "Brak { Video { VSyncType 1 } }\nProgram { ShowIntro false }\n";
    }

    // Runs the script; its trace goes to trace.txt. A file the game first
    // opens outside a load (the game's start, a flight's load) fails it.
    CRun play(const std::string& script)
    {
        const CRun r = gameruntest::runGamerun(
            {game.string(), "--script", std::string(BRAK_SOURCE_DIR) + "/tools/gamerun/scripts/" + script,
             "--out-dir", out.string(), "--trace", (dir.path() / "trace.txt").string(), "--frames", "50000",
             "--late-files"},
            dir.path());
        EXPECT_EQ(readFile(game / "Storage/errorlog.txt"), "");
        EXPECT_EQ(r.err.find(kLateFiles), std::string::npos) << r.err;
        return r;
    }

    // Runs the script with Brak::rand seeded with seed, on a game folder of
    // its own; its shots go to shots-<seed>.
    CRun playSeeded(const std::string& script, int seed)
    {
        const fs::path work = dir.path() / ("seed" + std::to_string(seed));
        const fs::path own = work / "game";
        gameruntest::linkDemoGame(own);
        fs::copy_file(game / "Storage/global.txt", own / "Storage/global.txt");
        const CRun r = gameruntest::runGamerun(
            {own.string(), "--script", std::string(BRAK_SOURCE_DIR) + "/tools/gamerun/scripts/" + script, "--out-dir",
             (dir.path() / ("shots-" + std::to_string(seed))).string(), "--frames", "50000", "--seed",
             std::to_string(seed), "--late-files"},
            work);
        EXPECT_EQ(readFile(own / "Storage/errorlog.txt"), "");
        EXPECT_EQ(r.err.find(kLateFiles), std::string::npos) << r.err;
        return r;
    }

    testsupport::PngPicture shot(const std::string& name) const { return testsupport::readPng(out / name); }

    // The value of key in mission's record of the pilot's statistics file,
    // -1 when there is none.
    int statistic(const std::string& mission, const std::string& key) const
    {
        const std::string text = readFile(game / "Storage/stats0.txt");
        const std::size_t block = text.find("\n  " + mission + "\r\n");
        if (block == std::string::npos)
            return -1;
        std::smatch match;
        const std::string rest = text.substr(block);
        if (!std::regex_search(rest, match, std::regex("\n  " + key + " (-?[0-9]+)\r")))
            return -1;
        return std::stoi(match[1].str());
    }

    // The fraction of pixels that differ between two shots, outside skip.
    static double differing(const testsupport::PngPicture& a, const testsupport::PngPicture& b, const CArea& skip = {})
    {
        if (a.width != b.width || a.height != b.height)
            return 1.0;
        std::size_t count = 0, total = 0;
        for (unsigned y = 0; y < a.height; ++y)
            for (unsigned x = 0; x < a.width; ++x) {
                if (skip.holds(x, y))
                    continue;
                ++total;
                if (!std::equal(a.at(x, y), a.at(x, y) + 3, b.at(x, y)))
                    ++count;
            }
        return total ? double(count) / double(total) : 0.0;
    }

    // The red pixels just below the middle of a 1024 x 768 shot (columns
    // 462-561, rows 440-559): the chase view's red tail and tailplane fill
    // more than a thousand, a rocket or bomb ridden from behind a few dozen.
    static int redBelowMiddle(const testsupport::PngPicture& p)
    {
        int n = 0;
        for (unsigned y = 440; y < 560; ++y)
            for (unsigned x = 462; x < 562; ++x) {
                const std::uint8_t* c = p.at(x, y);
                n += c[0] > 150 && c[1] < 90 && c[2] < 90 ? 1 : 0;
            }
        return n;
    }

    // The fraction of the 32 x 32 blocks clear of skip whose mean colour
    // moves by more than 12 (the three channels' changes added up) between
    // two shots: a new camera moves many, a textured ground sliding by
    // under the same camera hardly any.
    static double blocksMoved(const testsupport::PngPicture& a, const testsupport::PngPicture& b, const CArea& skip)
    {
        if (a.width != b.width || a.height != b.height)
            return 1.0;
        const auto meanOf = [](const testsupport::PngPicture& p, unsigned bx, unsigned by, int c) {
            int sum = 0;
            for (unsigned y = by; y < by + 32; ++y)
                for (unsigned x = bx; x < bx + 32; ++x)
                    sum += p.at(x, y)[c];
            return double(sum) / (32.0 * 32.0);
        };
        int moved = 0, total = 0;
        for (unsigned by = 0; by + 32 <= a.height; by += 32)
            for (unsigned bx = 0; bx + 32 <= a.width; bx += 32) {
                if (bx + 31 >= skip.x0 && bx <= skip.x1 && by + 31 >= skip.y0 && by <= skip.y1)
                    continue;
                double change = 0.0;
                for (int c = 0; c < 3; ++c)
                    change += std::abs(meanOf(a, bx, by, c) - meanOf(b, bx, by, c));
                ++total;
                moved += change > 12.0 ? 1 : 0;
            }
        return total ? double(moved) / total : 0.0;
    }

    // The cut-scene's letterbox: black bands over the top and the bottom
    // eighth of the picture (rows 0..95 and 672..767 of 768), each from the
    // first column to the last, the scene between them.
    static ::testing::AssertionResult letterboxed(const testsupport::PngPicture& p)
    {
        const auto black = [&](unsigned x, unsigned y) {
            return std::max({p.at(x, y)[0], p.at(x, y)[1], p.at(x, y)[2]}) < 16;
        };
        const auto dark = [&](unsigned y) {
            std::size_t count = 0;
            for (unsigned x = 0; x < p.width; ++x)
                count += black(x, y) ? 1 : 0;
            return count > p.width * 9 / 10;
        };
        const unsigned band = p.height / 8;
        for (unsigned y : {0u, band - 1, p.height - band, p.height - 1})
            if (!dark(y) || !black(0, y) || !black(p.width - 1, y))
                return ::testing::AssertionFailure() << "row " << y << " is not the letterbox's";
        for (unsigned y : {band, p.height - band - 1})
            if (dark(y))
                return ::testing::AssertionFailure() << "row " << y << " is dark: the letterbox reaches past its band";
        for (unsigned y = 0; y < p.height; ++y)
            if ((y < band || y >= p.height - band) && (!black(0, y) || !black(p.width - 1, y)))
                return ::testing::AssertionFailure() << "row " << y << " leaves an edge column open";
        return ::testing::AssertionSuccess();
    }

    // The rows in [top, bottom] at which the message lines' plate shows: it
    // darkens what lies under it, so both its edge columns (300 and 723) are
    // darker than the columns just outside them.
    static int plateRows(const testsupport::PngPicture& p, unsigned top, unsigned bottom)
    {
        const auto light = [&](unsigned x, unsigned y) { return int(p.at(x, y)[0]) + p.at(x, y)[1] + p.at(x, y)[2]; };
        int rows = 0;
        for (unsigned y = top; y <= bottom; ++y)
            if (light(299, y) - light(300, y) > 60 && light(724, y) - light(723, y) > 60)
                ++rows;
        return rows;
    }

    // Lines of the trace that hold text.
    std::vector<std::string> traceLines(const std::string& text) const
    {
        std::vector<std::string> found;
        std::istringstream in(readFile(dir.path() / "trace.txt"));
        std::string line;
        while (std::getline(in, line))
            if (line.find(text) != std::string::npos)
                found.push_back(line);
        return found;
    }

    // The trace line of the frame a shot was taken at, as the run's output
    // names it ("shot NAME at frame N"); empty when there is none.
    std::string traceAtShot(const CRun& r, const std::string& name) const
    {
        std::smatch match;
        if (!std::regex_search(r.out, match, std::regex("shot " + name + " at frame ([0-9]+)")))
            return {};
        const std::vector<std::string> lines = traceLines("frame " + match[1].str() + ": ");
        return lines.empty() ? std::string() : lines.front();
    }

    // The columns of the HUD's progress bar (the tracked object's life, in
    // the top left panel: columns 22-197, rows 64-74) filled green, counted
    // along its top, middle and bottom rows; -1 when the rows disagree.
    static int progressColumns(const testsupport::PngPicture& p)
    {
        int first = -1;
        for (unsigned y : {64u, 69u, 74u}) {
            int n = 0;
            for (unsigned x = 22; x <= 197; ++x)
                n += p.at(x, y)[1] > 150 && p.at(x, y)[0] < 150 ? 1 : 0;
            if (first >= 0 && n != first)
                return -1;
            first = n;
        }
        return first;
    }

    // The player's life in a trace line, -1 without one.
    static double lifeIn(const std::string& line)
    {
        std::smatch match;
        if (!std::regex_search(line, match, std::regex(", life ([-0-9.e+]+),")))
            return -1.0;
        return std::stod(match[1].str());
    }

    testsupport::TempDir dir;
    fs::path game;
    fs::path out;
};

// Take-off, the depot bombed, the bridge's span cut by rockets fired in a
// shallow dive with the nose on it: the mission won from the start menu.
TEST_F(PlayScript, AWinFromTheStartMenu)
{
    const CRun r = play("play_win.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    // The script saw "Mission completed"; the campaign recorded the flight.
    EXPECT_GT(statistic("demo1", "scores"), 0);
    EXPECT_GT(statistic("demo1", "bombsHit"), 0);
    EXPECT_GT(statistic("demo1", "bombsFired"), 0);
    // The fly-by waits for the last target: the flight is the player's
    // until then, the cut-scene follows the win.
    for (const char* name : {"takeoff.png", "depot_ahead.png", "bridge_ahead.png"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(letterboxed(shot(name)));
    }
    EXPECT_TRUE(letterboxed(shot("flyby.png")));
}

// Nose onto "e1" and the guns held from the cockpit until it goes down;
// the debriefing counts the kill (the script asserts it).
TEST_F(PlayScript, ADogfightCountsAKill)
{
    const CRun r = play("play_dogfight.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    // Warm pixels (the tracers' yellow, the fire's orange) in the middle of
    // the picture, clear of the HUD's gauges and bonus boxes.
    const auto warm = [](const testsupport::PngPicture& p) {
        int n = 0;
        for (unsigned y = p.height / 3; y < p.height * 2 / 3; ++y)
            for (unsigned x = p.width * 3 / 10; x < p.width * 7 / 10; ++x) {
                const std::uint8_t* c = p.at(x, y);
                n += c[0] > 180 && c[1] > 100 && c[1] < 235 && c[2] < 110 ? 1 : 0;
            }
        return n;
    };
    const testsupport::PngPicture approach = shot("approach.png");
    const testsupport::PngPicture firing = shot("firing.png");
    const testsupport::PngPicture kill = shot("kill.png");
    // Before the guns, green fields and the two enemies; then the tracers
    // from the wings onto e1; then its fireball.
    EXPECT_LT(warm(approach), 20);
    EXPECT_GT(warm(firing), 200);
    EXPECT_GT(warm(kill), 200);
}

// Straight at the train at full throttle while both fighters come for
// him, the player arrives with at least half his life (4.0); then both
// fighters go down to his guns and the train to his guns and rockets (the
// script asserts the debriefing's counts).
TEST_F(PlayScript, BothFightersThenTheTrain)
{
    const CRun r = play("play_train.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string arrival = traceAtShot(r, "arrive.png");
    ASSERT_FALSE(arrival.empty()) << r.out;
    EXPECT_GE(lifeIn(arrival), 2.0) << arrival;
}

// Rockets on the gunboat: it is hit, rolls over and sinks; the script
// asserts that the debriefing counts it among the enemy ships.
TEST_F(PlayScript, TheGunboatSinks)
{
    const CRun r = play("play_boat.txt");
    ASSERT_EQ(r.status, 0) << r.err;
}

// A pass of the jet's guns over the depot strikes it and leaves it
// standing: the script asserts that the debriefing counts no base
// destroyed.
TEST_F(PlayScript, TheJetsGunsLeaveTheDepotStanding)
{
    const CRun r = play("play_strafe.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    // The depot's progress bar: whole as the guns open up, then shorter
    // (the rounds took its flak position) but not empty.
    EXPECT_EQ(progressColumns(shot("strafe.png")), 176);
    const int after = progressColumns(shot("after.png"));
    EXPECT_GT(after, 0);
    EXPECT_LT(after, 176);
}

// One pass of the guns leaves the depot standing on other seeds too.
TEST_F(PlayScript, TheJetsGunsLeaveTheDepotStandingOnOtherSeeds)
{
    for (const int seed : {2, 3, 4}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const CRun r = playSeeded("play_strafe.txt", seed);
        EXPECT_EQ(r.status, 0) << r.err;
        const int after = progressColumns(testsupport::readPng(dir.path() / ("shots-" + std::to_string(seed)) / "after.png"));
        EXPECT_GT(after, 0);
        EXPECT_LT(after, 176);
    }
}

// A dive into the ground: the restart prompt declined, the debriefing.
TEST_F(PlayScript, ACrashFailsTheMission)
{
    const CRun r = play("play_crash.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    // The climb is the flight's own view, not a cut-scene's.
    EXPECT_FALSE(letterboxed(shot("climb.png")));
    EXPECT_FALSE(letterboxed(shot("dive.png")));
    // The player's aircraft was destroyed, and the mission failed with it.
    const std::vector<std::string> failed = traceLines("mission state 5");
    ASSERT_FALSE(failed.empty());
    EXPECT_NE(failed.front().find(", state 3"), std::string::npos) << failed.front();
}

// Down on the field, re-arming shows over the view until it is done.
TEST_F(PlayScript, ALandingOnTheHomeField)
{
    const CRun r = play("play_land.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    // The indicator's panel stands in the middle of the picture while the
    // bomb is replaced, and is gone once the aircraft is ready; the parked
    // aircraft around it does not move.
    const testsupport::PngPicture recovering = shot("recovering.png");
    const testsupport::PngPicture ready = shot("ready.png");
    ASSERT_EQ(recovering.width, ready.width);
    ASSERT_EQ(recovering.height, ready.height);
    const auto changed = [&](unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
        std::size_t count = 0;
        for (unsigned y = y0; y < y1; ++y)
            for (unsigned x = x0; x < x1; ++x)
                if (!std::equal(recovering.at(x, y), recovering.at(x, y) + 3, ready.at(x, y)))
                    ++count;
        return double(count) / (double(x1 - x0) * (y1 - y0));
    };
    const unsigned w = recovering.width;
    const unsigned h = recovering.height;
    EXPECT_GT(changed(w * 2 / 5, h * 9 / 20, w * 3 / 5, h * 21 / 40), 0.3);
    EXPECT_LT(changed(w / 5, h * 7 / 10, w * 3 / 10, h * 19 / 20), 0.05);
}

// Every camera key, on the runway and in the air.
TEST_F(PlayScript, EveryCameraKeyChangesTheView)
{
    const CRun r = play("play_cameras.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    // The opening look at the depot holds the view a moment.
    EXPECT_TRUE(letterboxed(shot("look.png")));
    const char* const shots[] = {"look.png", "cam1.png", "cam2.png", "cam3.png", "cam5.png",
                                 "cam6.png", "cam7.png", "cam8.png", "next.png"};
    for (std::size_t i = 1; i < std::size(shots); ++i) {
        SCOPED_TRACE(shots[i]);
        // Much of the picture changes with the camera, not only a few
        // pixels of a moving scene.
        EXPECT_GT(differing(shot(shots[i - 1]), shot(shots[i])), 0.2);
    }

    // F8 rides the rocket: just below the middle of the picture the chase
    // view's red tail gives way to the rocket's red nose and fins, still
    // there 70 frames on (a camera left behind would see it shrink to a
    // dot). Before it, the bomb's camera has ended in the chase view.
    const struct {
        const char* shot;
        bool rocket;
    } rides[] = {{"cam8.png", true}, {"bomb_over.png", false}, {"rocket_ride.png", true},
                 {"rocket_ride_on.png", true}};
    for (const auto& ride : rides) {
        SCOPED_TRACE(ride.shot);
        const testsupport::PngPicture p = shot(ride.shot);
        ASSERT_EQ(p.width, 1024u);
        ASSERT_EQ(p.height, 768u);
        const int red = redBelowMiddle(p);
        if (ride.rocket) {
            EXPECT_GE(red, 15);
            EXPECT_LT(red, 1000);
        } else {
            EXPECT_GT(red, 1000);
        }
    }
}

// F8 on a rocket fired in a dive, which bursts on the ground within two
// seconds, and on a bomb released at 100 m: the weapon's camera rides each,
// then gives the chase view back instead of staying on the crater. On
// several seeds.
TEST_F(PlayScript, TheWeaponCameraGivesTheViewBackAfterTheBurst)
{
    for (const int seed : {1, 2, 3}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const CRun r = playSeeded("play_weaponcam.txt", seed);
        ASSERT_EQ(r.status, 0) << r.err;
        const fs::path shots = dir.path() / ("shots-" + std::to_string(seed));
        // The rocket's red nose and fins, the grey bomb with none, then the
        // aircraft's red tail.
        const struct {
            const char* shot;
            int minRed, maxRed;
        } rows[] = {{"rocket_ride.png", 15, 999},  {"rocket_4s.png", 1001, 12000}, {"rocket_8s.png", 1001, 12000},
                    {"bomb_ride.png", 0, 999}, {"bomb_8s.png", 1001, 12000}};
        for (const auto& row : rows) {
            SCOPED_TRACE(row.shot);
            const testsupport::PngPicture p = testsupport::readPng(shots / row.shot);
            ASSERT_EQ(p.width, 1024u);
            ASSERT_EQ(p.height, 768u);
            const int red = redBelowMiddle(p);
            EXPECT_GE(red, row.minRed);
            EXPECT_LE(red, row.maxRed);
        }
    }
}

// Escape while the opening look's letterbox is still sliding in ends the
// look at once: no break prompt, the letterbox gone, and the controls back
// (the script's "until speed" fails while the look holds the fighter).
TEST_F(PlayScript, EscapeEndsTheOpeningLookWhileItsLetterboxSlidesIn)
{
    const CRun r = play("play_skiplook.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto darkRow = [](const testsupport::PngPicture& p, unsigned y) {
        std::size_t n = 0;
        for (unsigned x = 0; x < p.width; ++x)
            n += std::max({p.at(x, y)[0], p.at(x, y)[1], p.at(x, y)[2]}) < 16 ? 1 : 0;
        return n > p.width * 9 / 10;
    };
    // The prompt's dark blue plate (columns 192-831, rows 257-512).
    const auto plate = [](const testsupport::PngPicture& p) {
        int n = 0;
        for (unsigned y = 257; y <= 512; ++y)
            for (unsigned x = 192; x <= 831; ++x) {
                const std::uint8_t* c = p.at(x, y);
                n += c[0] == 40 && c[1] == 52 && c[2] == 80 ? 1 : 0;
            }
        return double(n) / (640.0 * 256.0);
    };
    // Escape came while the bars were on their way in.
    const testsupport::PngPicture arriving = shot("arriving.png");
    EXPECT_TRUE(darkRow(arriving, 0));
    EXPECT_FALSE(darkRow(arriving, arriving.height / 8 - 1));
    for (const char* name : {"skipped.png", "rolling.png"}) {
        SCOPED_TRACE(name);
        const testsupport::PngPicture p = shot(name);
        EXPECT_FALSE(darkRow(p, 0));
        EXPECT_FALSE(darkRow(p, p.height - 1));
        EXPECT_LT(plate(p), 0.01);
    }
}

// W held from the first frame of the flight: the opening look gives the
// controls back within two seconds, and from lift-off on the climb-out
// keeps its speed (the script's watch) in the flight's own view.
TEST_F(PlayScript, ATakeOffAtOnceKeepsItsSpeedInTheClimbOut)
{
    const CRun r = play("play_flyby.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"look_over.png", "climb.png", "climbing.png", "climbed.png"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(letterboxed(shot(name)));
    }
    // The flight opens black from the first row to the last.
    const testsupport::PngPicture start = shot("start.png");
    for (unsigned y : {0u, 1u, start.height / 2, start.height - 1})
        for (unsigned x : {0u, start.width / 2, start.width - 1})
            EXPECT_LT(std::max({start.at(x, y)[0], start.at(x, y)[1], start.at(x, y)[2]}), 16) << x << ", " << y;
    // The opening message's one line stands on its plate (rows 45..65);
    // no plate above it or below it. Once the message has gone, none.
    const testsupport::PngPicture look = shot("look_over.png");
    EXPECT_EQ(plateRows(look, 45, 65), 21);
    EXPECT_EQ(plateRows(look, 20, 44), 0);
    EXPECT_EQ(plateRows(look, 66, 120), 0);
    for (const char* name : {"climb.png", "climbing.png", "climbed.png"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(plateRows(shot(name), 20, 120), 0);
    }
}

// Nothing pressed: the failure formula ends the mission at 900 s.
TEST_F(PlayScript, NothingPressedEndsAsTheFormulasSay)
{
    const CRun r = play("play_idle.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> failed = traceLines("mission state 5");
    ASSERT_FALSE(failed.empty());
    // The failure formula: 900 s without the depot destroyed.
    EXPECT_NE(failed.front().find("time 900"), std::string::npos) << failed.front();
}

// At 800 m with bombs and the bomb view (B): released when the depot lies
// under the view's mark, the two bombs fall onto it (the script asserts the
// depot destroyed and the debriefing's two bombs fired and hit).
TEST_F(PlayScript, TheBombViewAimsABombOntoTheDepot)
{
    const CRun r = play("play_bombsight.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    // The view's square in the HUD's 1024 x 768 frame: columns 312-711,
    // rows 189-583 below its frame's bar, the mark a dash across rows
    // 382-386 in the middle.
    const testsupport::PngPicture open = shot("sight_open.png");
    const testsupport::PngPicture on = shot("sight_on.png");
    ASSERT_EQ(open.width, 1024u);
    ASSERT_EQ(open.height, 768u);
    const auto grass = [](const testsupport::PngPicture& p, unsigned x, unsigned y) {
        const std::uint8_t* c = p.at(x, y);
        return c[1] > c[0] && c[1] > c[2];
    };
    // Opened far short of the depot it looks straight down on fields:
    // grass along its edges and down its middle, where the chase view
    // behind it shows the aircraft.
    int other = 0;
    for (unsigned i = 0; i < 395; ++i) {
        const unsigned y = 189 + i;
        other += !grass(open, 313, y) + !grass(open, 710, y);
        if (y < 380 || y > 388)
            other += !grass(open, 512, y);
    }
    for (unsigned x = 313; x <= 710; ++x)
        other += !grass(open, x, 190) + !grass(open, x, 582);
    EXPECT_EQ(other, 0) << "pixels of the bomb view's edges and middle that are not grass";
    // At the release the depot stands at the mark.
    int depot = 0;
    for (unsigned y = 368; y <= 400; ++y)
        for (unsigned x = 496; x <= 528; ++x)
            depot += !grass(on, x, y);
    EXPECT_GE(depot, 40) << "pixels at the mark that are not grass";
}

// The same flight on other seeds (the game seeds its random numbers from
// the clock): the two bombs still bring the depot down.
TEST_F(PlayScript, TheTwoBombsBringTheDepotDownOnOtherSeeds)
{
    for (const int seed : {2, 3, 4}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const CRun r = playSeeded("play_bombsight.txt", seed);
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

// The bomb view (B) toggled over a flight that goes on, at 300 m: opened,
// closed and opened again; every camera key with it open, then closed; a
// bomb followed down from its own camera (F8); the break prompt opened over
// it and answered "No". The script asserts the flight runs on at the end.
TEST_F(PlayScript, TheBombViewTogglesOverAFlightThatGoesOn)
{
    const CRun r = play("play_bombview.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    // In the HUD's 1024 x 768 frame: the view's grey bar over columns
    // 308-715, rows 181-188, its picture under it in columns 312-711, rows
    // 189-583. The main view is everything else.
    const CArea bar{308, 181, 715, 188};
    const CArea view{308, 181, 715, 583};
    const testsupport::PngPicture first = shot("closed.png");
    ASSERT_EQ(first.width, 1024u);
    ASSERT_EQ(first.height, 768u);
    const auto isBar = [](const testsupport::PngPicture& p, unsigned x, unsigned y) {
        const std::uint8_t* c = p.at(x, y);
        return c[0] == 150 && c[1] == 160 && c[2] == 170;
    };
    const auto barPixels = [&](const testsupport::PngPicture& p) {
        int n = 0;
        for (unsigned y = bar.y0; y <= bar.y1; ++y)
            for (unsigned x = bar.x0; x <= bar.x1; ++x)
                n += isBar(p, x, y) ? 1 : 0;
        return n;
    };
    const int barSize = int((bar.x1 - bar.x0 + 1) * (bar.y1 - bar.y0 + 1));

    // B opens and closes the square each time, whatever the camera.
    const struct {
        const char* shot;
        bool open;
    } states[] = {{"closed.png", false}, {"open.png", true}, {"closed_again.png", false}, {"open_again.png", true},
        {"open_cam1.png", true}, {"open_cam5.png", true}, {"open_next_cam.png", true}, {"closed_start.png", false},
        {"closed_cam1.png", false}, {"closed_cam7.png", false}, {"closed_next_cam.png", false},
        {"bomb_before.png", true}, {"bomb_cam8.png", true}, {"paused.png", true}, {"resumed.png", true},
        {"flown_on.png", true}, {"end_closed.png", false}};
    for (const auto& state : states) {
        SCOPED_TRACE(state.shot);
        const testsupport::PngPicture p = shot(state.shot);
        if (state.open) {
            EXPECT_EQ(barPixels(p), barSize);
            // The bar ends at its edge columns.
            EXPECT_FALSE(isBar(p, bar.x0 - 1, 184));
            EXPECT_FALSE(isBar(p, bar.x1 + 1, 184));
        } else {
            EXPECT_LT(barPixels(p), barSize / 100);
        }
    }
    // Open, it looks straight down on the fields: grass along its edge rows
    // and columns.
    const testsupport::PngPicture open = shot("open.png");
    const auto grass = [](const testsupport::PngPicture& p, unsigned x, unsigned y) {
        const std::uint8_t* c = p.at(x, y);
        return c[1] > c[0] && c[1] > c[2];
    };
    int other = 0;
    for (unsigned x = 312; x <= 711; ++x)
        other += !grass(open, x, 189) + !grass(open, x, 583);
    for (unsigned y = 189; y <= 583; ++y)
        other += !grass(open, 312, y) + !grass(open, 711, y);
    EXPECT_EQ(other, 0) << "pixels of the bomb view's edges that are not grass";

    // Each camera key changes the main view, with the view open and closed;
    // under one camera the flight alone hardly moves a block.
    EXPECT_LT(blocksMoved(first, shot("closed_again.png"), view), 0.1);
    const std::vector<std::vector<const char*>> runs = {
        {"open_next.png", "open_cam1.png", "open_cam2.png", "open_cam3.png", "open_cam5.png", "open_cam6.png",
            "open_cam7.png", "open_next_cam.png"},
        {"closed_start.png", "closed_cam2.png", "closed_cam1.png", "closed_cam3.png", "closed_cam5.png",
            "closed_cam6.png", "closed_cam7.png", "closed_next_cam.png"}};
    for (const std::vector<const char*>& run : runs)
        for (std::size_t i = 1; i < run.size(); ++i) {
            SCOPED_TRACE(run[i]);
            EXPECT_GT(blocksMoved(shot(run[i - 1]), shot(run[i]), view), 0.3);
        }

    // With the view open the main view is drawn anew each frame: behind
    // the aircraft, from the falling bomb, and after the prompt.
    for (const auto& [before, after] : {std::pair{"open_again.png", "open_next.png"},
             std::pair{"bomb_cam8.png", "bomb_cam8_next.png"}, std::pair{"resumed.png", "resumed_next.png"}}) {
        SCOPED_TRACE(after);
        EXPECT_GT(differing(shot(before), shot(after), view), 0.2);
    }

    // The prompt's dark blue plate (columns 192-831, rows 257-512) shows
    // beside the view while the flight waits, and is gone once "No" is
    // chosen.
    const auto plate = [](const testsupport::PngPicture& p) {
        int n = 0, total = 0;
        for (unsigned y = 257; y <= 512; ++y)
            for (unsigned x = 192; x <= 831; ++x) {
                if (x >= 308 && x <= 715)
                    continue;
                ++total;
                const std::uint8_t* c = p.at(x, y);
                n += c[0] == 40 && c[1] == 52 && c[2] == 80 ? 1 : 0;
            }
        return double(n) / total;
    };
    EXPECT_GT(plate(shot("paused.png")), 0.8);
    for (const char* name : {"resumed.png", "resumed_next.png", "flown_on.png"}) {
        SCOPED_TRACE(name);
        EXPECT_LT(plate(shot(name)), 0.01);
    }
}

// Every page and pop-up of the start menu, and every row of its aircraft
// and gallery tables in the viewer, reads nothing that the game's start
// did not read (the single missions page needs the restriction off).
TEST_F(PlayScript, EveryMenuPageShowsOnlyWhatTheStartRead)
{
    std::ofstream(game / "Storage/global.txt")
        << "Brak { Video { VSyncType 1 } }\nProgram { MissionRestrictions false ShowIntro false }\n";
    const CRun r = play("menu_walk.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("scene root: StartMenu::JStartMenu2"), std::string::npos) << r.out;
}

// Each play script of the folder, one added later too, is flown by a test
// here through play() or playSeeded(), which fail on a late first open.
TEST(PlayScripts, EachIsFlownUnderTheLateFilesGuard)
{
    const fs::path folder = fs::path(BRAK_SOURCE_DIR) / "tools/gamerun/scripts";
    const std::string tests = readFile(fs::path(BRAK_SOURCE_DIR) / "tests/tools/gamerun/PlayScriptTest.cpp");
    int scripts = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("play_", 0) != 0 || entry.path().extension() != ".txt")
            continue;
        ++scripts;
        const bool flown = tests.find("play(\"" + name + "\")") != std::string::npos ||
                           tests.find("playSeeded(\"" + name + "\"") != std::string::npos;
        EXPECT_TRUE(flown) << name << " is flown by no test";
    }
    EXPECT_GE(scripts, 14);
}

} // namespace

