// The menu-to-flight script as a process on a copy of the demo game folder:
// the real start menu walked by name to the aircraft page, the aircraft
// turned in its viewer, then "Start": the quick-flight file is written and
// the demo mission flies with its HUD.
#include "GameFolder.h"
#include "support/PngPicture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

using gameruntest::readFile;

struct Box {
    unsigned x0 = ~0u, y0 = ~0u, x1 = 0, y1 = 0; // inclusive
    unsigned count = 0;
};

Box differing(const testsupport::PngPicture& a, const testsupport::PngPicture& b, unsigned x0 = 0, unsigned y0 = 0,
              unsigned x1 = 1024, unsigned y1 = 768)
{
    Box box;
    for (unsigned y = y0; y < y1; ++y)
        for (unsigned x = x0; x < x1; ++x)
            if (!std::equal(a.at(x, y), a.at(x, y) + 3, b.at(x, y))) {
                box.x0 = std::min(box.x0, x);
                box.y0 = std::min(box.y0, y);
                box.x1 = std::max(box.x1, x);
                box.y1 = std::max(box.y1, y);
                ++box.count;
            }
    return box;
}

TEST(MenuToFlightScript, TheMenuStartsTheDemoFlightWithTheChosenAircraft)
{
    testsupport::TempDir dir;
    const fs::path game = dir.path() / "game";
    const fs::path out = dir.path() / "shots";
    gameruntest::linkDemoGame(game);
    // The capture tools give F10, which hides the HUD.
    std::ofstream(game / "Storage/global.txt") << "Program { CaptureTools true ShowIntro false }\n";
    const gameruntest::CRun run = gameruntest::runDemoScript("menu_to_flight.txt", game, out, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("scene root: flight \"demo1\", mission state 3"), std::string::npos) << run.out;
    EXPECT_EQ(readFile(game / "Storage/errorlog.txt"), "");

    EXPECT_EQ(readFile(game / "Storage/fly_Settings.txt"),
              readFile(std::string(BRAK_SOURCE_DIR) + "/tests/data/game/frontend/player_files/fly_Settings.txt"));

    // The drag turned the aircraft: only pixels of the "viewport" button
    // (420..989 x 170..669) changed, many of them.
    const testsupport::PngPicture craft = testsupport::readPng(out / "craft.png");
    const testsupport::PngPicture turned = testsupport::readPng(out / "craft_turned.png");
    ASSERT_EQ(craft.width, 1024u);
    ASSERT_EQ(turned.height, 768u);
    const Box model = differing(craft, turned);
    EXPECT_GT(model.count, 10000u);
    EXPECT_GE(model.x0, 420u);
    EXPECT_LE(model.x1, 989u);
    EXPECT_GE(model.y0, 170u);
    EXPECT_LE(model.y1, 669u);

    // F10 took the HUD away: its radar panel at the bottom right (800..999
    // x 541..740) and its score panel at the top left (20..199 x 21..50).
    const testsupport::PngPicture hud = testsupport::readPng(out / "flight_hud.png");
    const testsupport::PngPicture plain = testsupport::readPng(out / "flight_nohud.png");
    ASSERT_EQ(hud.width, 1024u);
    EXPECT_GT(differing(hud, plain, 800, 541, 1000, 741).count, 150u * 150u);
    EXPECT_GT(differing(hud, plain, 20, 21, 200, 51).count, 150u * 20u);
}

} // namespace
