// The options script as a process on a copy of the demo game folder: the
// options pages applied write the pilot's full settings file and key
// bindings, and the briefing shows the map of the campaign's mission.
#include "GameFolder.h"
#include "support/PngPicture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace {

namespace fs = std::filesystem;

using gameruntest::readFile;

TEST(OptionsScript, ApplyWritesThePilotFilesAndTheBriefingShowsItsMap)
{
    testsupport::TempDir dir;
    const fs::path game = dir.path() / "game";
    const fs::path out = dir.path() / "shots";
    gameruntest::linkDemoGame(game);
    std::ofstream(game / "Storage/global.txt") << "Program { ShowIntro false }\n";
    const gameruntest::CRun run = gameruntest::runDemoScript("options.txt", game, out, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;

    const std::string pilot = readFile(game / "Storage/pilot0.txt");
    int lines = 0;
    for (std::size_t at = pilot.find("\r\n"); at != std::string::npos; at = pilot.find("\r\n", at + 2))
        ++lines;
    EXPECT_EQ(lines, 42) << pilot;
    for (const char* line : {"\r\nMaxVoices ", "    SamplesPerSec 48000\r\n", "  RadarDist 2000\r\n",
                             "    FullScreenMode 1024 768 32\r\n"})
        EXPECT_NE(pilot.find(line), std::string::npos) << line;
    EXPECT_TRUE(fs::exists(game / "Storage/control0.txt"));

    for (const char* shot : {"options_game.png", "options_video.png", "options_audio.png", "campaign.png"})
        EXPECT_TRUE(fs::exists(out / shot)) << shot;
    // The map stands where the page's designed picture stood and shows the
    // mission's ground: land at its left edge (west of the field, by the
    // bridge), the lake in the north, the depot's waypoint mark east-south-
    // east of the runway; the page's background beside it.
    const testsupport::PngPicture brief = testsupport::readPng(out / "brief.png");
    ASSERT_EQ(brief.width, 1024u);
    for (const auto& [x, y] : {std::pair{540u, 150u}, std::pair{540u, 600u}, std::pair{980u, 150u}}) {
        const auto land = brief.at(x, y);
        EXPECT_GT(land[0], 150) << x << " " << y;
        EXPECT_GT(land[0], land[2] + 20) << x << " " << y;
    }
    const auto lake = brief.at(720, 190);
    EXPECT_GT(lake[2], lake[0] + 40) << int(lake[0]) << " " << int(lake[1]) << " " << int(lake[2]);
    const auto depot = brief.at(877, 459);
    EXPECT_GT(depot[0], 130) << int(depot[0]) << " " << int(depot[1]) << " " << int(depot[2]);
    EXPECT_LT(depot[1], 40);
    const auto beside = brief.at(1010, 400);
    EXPECT_LT(beside[0], 60);
}

} // namespace
