// gamerun as a process under each set of fonts none of which draws: the
// start menu and a flight run their drawn frames to the end without text,
// and the error log, which fails a run, holds only the notes of the fonts
// no installed font draws.
#include "GameFolder.h"
#include "fonts/UnusableFonts.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

using gameruntest::CRun;
using gameruntest::readFile;
using gameruntest::runGamerun;

TEST(NoUsableFont, TheMenuAndAFlightDrawTheirFramesWithoutText)
{
    for (const fonttest::CUnusableFontSet& set : fonttest::unusableFontSets()) {
        for (const bool flight : {false, true}) {
            SCOPED_TRACE(std::string(set.name) + (flight ? ", flight" : ", menu"));
            testsupport::TempDir dir;
            const fs::path game = dir.path() / "game";
            const fs::path work = dir.path() / "work";
            fs::create_directories(work);
            gameruntest::linkDemoGame(game);
            if (flight) {
                std::ofstream(game / "Storage/global.txt") << "Program { ShowIntro false SkipMenu true }\n";
                std::ofstream(game / "Storage/fly_Settings.txt", std::ios::binary)
                    << "difficulty 1\r\nname demo1\r\nuserAircraft demo_fighter\r\nuserWeapon 1";
            } else {
                std::ofstream(game / "Storage/global.txt") << "Program { ShowIntro false }\n";
            }
            const std::string config = fonttest::writeFontSet(dir.path() / "fontset", set);
            const CRun r = runGamerun({game.string(), "--frames", "20", "--draw-all"}, work,
                                      {"env", "FONTCONFIG_FILE=" + config});
            const std::string ran = flight ? "gamerun: 20 frames of 20 ms, scene root: flight \"demo1\""
                                           : "gamerun: 20 frames of 20 ms, scene root: StartMenu::JStartMenu2\n";
            EXPECT_EQ(r.out.rfind(ran, 0), 0u) << r.out << r.err;
            const std::string log = readFile(game / "Storage/errorlog.txt");
            EXPECT_NE(log, "");
            const auto isNote = [](const std::string& line) {
                return line.find("No installed font can draw the font \"") != std::string::npos;
            };
            std::istringstream lines(log);
            for (std::string line; std::getline(lines, line);)
                EXPECT_TRUE(isNote(line)) << line;
            // Failed by its log only: the notes on the terminal, then again
            // where gamerun quotes the log.
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("gamerun: the error log "), std::string::npos) << r.err;
            std::istringstream terminal(r.err);
            for (std::string line; std::getline(terminal, line);)
                EXPECT_TRUE(isNote(line) || line.rfind("gamerun: the error log ", 0) == 0) << line;
        }
    }
}

} // namespace
