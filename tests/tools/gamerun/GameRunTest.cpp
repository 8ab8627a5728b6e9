// gamerun as a process on copies of the demo game folder: the shell after
// three frames, the quick flight "demo1" after sixty with its world on the
// shot, and the answers to a shot that cannot be written.
#include "support/PngPicture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct CRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string quote(const std::string& word) { return "'" + word + "'"; }

// Runs gamerun in work with args; standard output and error captured.
CRun runGamerun(const std::vector<std::string>& args, const fs::path& work)
{
    std::string command = "cd " + quote(work.string()) + " && ALSOFT_DRIVERS=null " + quote(BRAK_GAMERUN);
    for (const std::string& a : args)
        command += " " + quote(a);
    command += " >" + quote((work / "out.txt").string()) + " 2>" + quote((work / "err.txt").string());
    CRun r;
    const int raw = std::system(command.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = readFile(work / "out.txt");
    r.err = readFile(work / "err.txt");
    return r;
}

// A game folder of its own: the demo package and Media linked, Storage
// empty unless the test writes to it.
class GameRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        game = dir.path() / "game";
        work = dir.path() / "work";
        fs::create_directories(game / "Storage");
        fs::create_directories(work);
        for (const auto& entry : fs::directory_iterator(BRAK_GAME_DIR)) {
            const std::string name = entry.path().filename().string();
            if (name == "Media" || (name.rfind("data", 0) == 0 && entry.path().extension() == ".bpk"))
                fs::create_symlink(entry.path(), game / name);
        }
    }

    void writeFlySettings()
    {
        std::ofstream(game / "Storage/global.txt") << "Program { ShowIntro false SkipMenu true }\n";
        std::ofstream(game / "Storage/fly_Settings.txt", std::ios::binary)
            << "difficulty 1\r\nname demo1\r\nuserAircraft demo_fighter\r\nuserWeapon 1";
    }

    std::string errorLog() const { return readFile(game / "Storage/errorlog.txt"); }

    testsupport::TempDir dir;
    fs::path game;
    fs::path work;
};

TEST_F(GameRun, ThreeFramesEndOnTheShell)
{
    const CRun r = runGamerun({game.string(), "--frames", "3"}, work);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "gamerun: 3 frames of 20 ms, scene root: shell\n");
    EXPECT_EQ(errorLog(), "");
}

TEST_F(GameRun, TheQuickFlightShowsTheDemoWorld)
{
    writeFlySettings();
    const CRun r = runGamerun({game.string(), "--frames", "60", "--shot", "flight.png"}, work);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "gamerun: 60 frames of 20 ms, scene root: flight \"demo1\"\n");
    EXPECT_EQ(errorLog(), "");

    // Relative to where gamerun started; sky above, ground below.
    const testsupport::PngPicture shot = testsupport::readPng(work / "flight.png");
    ASSERT_EQ(shot.width, 1024u);
    ASSERT_EQ(shot.height, 768u);
    double top[3] = {}, bottom[3] = {};
    for (unsigned x = 0; x < shot.width; ++x)
        for (int c = 0; c < 3; ++c) {
            top[c] += shot.at(x, 0)[c];
            bottom[c] += shot.at(x, shot.height - 1)[c];
        }
    EXPECT_GT(top[2], top[0]) << "the top row is the sky";
    EXPECT_GT(top[2], top[1]);
    EXPECT_GT(bottom[1], bottom[2]) << "the bottom row is grass";
    EXPECT_GT(bottom[1], bottom[0]);
}

TEST_F(GameRun, AShotThatCannotBeWrittenFailsNamingIt)
{
    const CRun r = runGamerun({game.string(), "--frames", "1", "--shot", "missing/folder/shot.png"}, work);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find((work / "missing/folder/shot.png").string()), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "gamerun: 1 frames of 20 ms, scene root: shell\n");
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

} // namespace
