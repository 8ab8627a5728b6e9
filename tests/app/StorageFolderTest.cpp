// Where "Storage" lives: the game folder's when it is writable, else the
// user's data folder; a read-only game folder no longer stops the start,
// and the folder holding the player's latest files is the one used.
#include "app/ApplicationMain.h"

#include "engine/core/files/DiskNames.h"
#include "engine/core/files/StorageFiles.h"
#include "engine/core/files/StorageFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Runs the child test named test in a new process of this binary, with the
// game folder in variable and data as the data home; as nobody when setpriv
// is given. The child must pass.
void runChild(const char* variable, const std::string& game, const std::string& data, const char* test,
              const char* setpriv)
{
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string filter = std::string("--gtest_filter=StorageFolder.") + test;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv(variable, game.c_str(), 1);
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        if (setpriv)
            ::execl(setpriv, setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", self, filter.c_str(),
                    static_cast<char*>(nullptr));
        else
            ::execl(self, self, filter.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(StorageFolder, ChoiceTable)
{
    const struct {
        const char* existing;
        bool existingWritable;
        bool gameFolderWritable;
        const char* xdg;
        const char* home;
        const char* folder;
        bool inGameFolder;
    } cases[] = {
        {"", false, true, "/x", "/h", "./Storage", true},
        {"./STORAGE", true, false, "/x", "/h", "./STORAGE", true},
        // A read-only game folder or Storage: the data home.
        {"", false, false, "/x", "/h", "/x/quovan2/Storage", false},
        {"./storage", false, true, "/x/", "/h", "/x/quovan2/Storage", false},
        // XDG_DATA_HOME unset, empty or relative: HOME's.
        {"", false, false, nullptr, "/h", "/h/.local/share/quovan2/Storage", false},
        {"", false, false, "", "/h", "/h/.local/share/quovan2/Storage", false},
        {"", false, false, "data", "/h", "/h/.local/share/quovan2/Storage", false},
        // Nowhere to go.
        {"", false, false, nullptr, nullptr, "", false},
        {"", false, false, "rel", "", "", false},
    };
    for (const auto& c : cases) {
        CStorageProbe probe;
        probe.existing = c.existing;
        probe.existingWritable = c.existingWritable;
        probe.gameFolderWritable = c.gameFolderWritable;
        probe.xdgDataHome = c.xdg;
        probe.home = c.home;
        const CStorageChoice choice = chooseStorageFolder(probe);
        EXPECT_EQ(choice.folder, c.folder) << c.existing << " " << (c.xdg ? c.xdg : "(unset)");
        EXPECT_EQ(choice.inGameFolder, c.inGameFolder) << c.folder;
    }
}

// The player files written last decide between a usable game folder and
// the data home; a read-only game folder leaves only the data home, whose
// copies its newer files replace.
TEST(StorageFolder, LatestPlayerFilesChoiceTable)
{
    const struct {
        bool writable;
        std::int64_t game; // player files last written; -1 none
        std::int64_t data;
        const char* folder;
        bool overGameFolder;
        const char* other;
        bool otherNewer;
    } cases[] = {
        // Neither holds player files, or only the game folder.
        {true, -1, -1, "./Storage", false, "", false},
        {true, 5, -1, "./Storage", false, "", false},
        // Only the data home: its files are the latest.
        {true, -1, 5, "/x/quovan2/Storage", true, "", false},
        // Both: the later wins; a tie keeps the game folder.
        {true, 7, 5, "./Storage", false, "/x/quovan2/Storage", false},
        {true, 5, 7, "/x/quovan2/Storage", true, "./Storage", false},
        {true, 5, 5, "./Storage", false, "/x/quovan2/Storage", false},
        // A file dated 1970 (or before: 0) counts.
        {true, -1, 0, "/x/quovan2/Storage", true, "", false},
        // Read-only: the data home, newer or not.
        {false, -1, -1, "/x/quovan2/Storage", false, "", false},
        {false, -1, 5, "/x/quovan2/Storage", false, "", false},
        {false, 5, -1, "/x/quovan2/Storage", false, "./Storage", true},
        {false, 7, 5, "/x/quovan2/Storage", false, "./Storage", true},
        {false, 5, 7, "/x/quovan2/Storage", false, "./Storage", false},
        {false, 5, 5, "/x/quovan2/Storage", false, "./Storage", false},
    };
    for (const auto& c : cases) {
        CStorageProbe probe;
        probe.existing = "./Storage";
        probe.existingWritable = c.writable;
        probe.gameFolderWritable = true;
        probe.xdgDataHome = "/x";
        probe.gameFilesWritten = c.game;
        probe.dataHomeFilesWritten = c.data;
        const CStorageChoice choice = chooseStorageFolder(probe);
        const std::string where = std::string(c.writable ? "writable" : "read-only") + " game " +
                                  std::to_string(c.game) + " data " + std::to_string(c.data);
        EXPECT_EQ(choice.folder, c.folder) << where;
        EXPECT_EQ(choice.inGameFolder, std::string(c.folder) == "./Storage") << where;
        EXPECT_EQ(choice.overGameFolder, c.overGameFolder) << where;
        EXPECT_EQ(choice.other, c.other) << where;
        EXPECT_EQ(choice.otherNewer, c.otherNewer) << where;
    }
    // No Storage in a writable game folder: it is made there unless the
    // data home holds player files; one made elsewhere is named with it.
    CStorageProbe probe;
    probe.gameFolder = "/games/q2";
    probe.gameFolderWritable = true;
    probe.xdgDataHome = "/x";
    EXPECT_EQ(chooseStorageFolder(probe).folder, "/games/q2/Storage");
    probe.dataHomeFilesWritten = 1;
    EXPECT_EQ(chooseStorageFolder(probe).folder, "/x/quovan2/Storage");
    EXPECT_TRUE(chooseStorageFolder(probe).overGameFolder);
    // No data home to compare with: the game folder.
    probe.xdgDataHome = nullptr;
    EXPECT_EQ(chooseStorageFolder(probe).folder, "/games/q2/Storage");
}

// Only the pilot list and a pilot's statistics, settings and controls tell
// when the player last played: not the log, the settings, the quick-flight
// file, temporaries or a folder of such a name.
TEST(StorageFolder, PlayerFilesWrittenCountsOnlyTheProgressFiles)
{
    testsupport::TempDir dir;
    const auto at = [&](const std::string& name, std::int64_t seconds) {
        const std::string path = (dir.path() / name).string();
        if (!std::filesystem::exists(path))
            dir.write(name, "x");
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << name;
    };
    EXPECT_EQ(Brak::playerFilesWritten(dir.path().string()), -1);
    EXPECT_EQ(Brak::playerFilesWritten((dir.path() / "none").string()), -1);
    at("errorlog.txt", 9000);
    at("global.txt", 9000);
    at("fly_Settings.txt", 9000);
    at("stats1.txt.4242.tmp", 9000);
    at("stats.txt", 9000);
    at("pilotx.txt", 9000);
    std::filesystem::create_directory(dir.path() / "stats7.txt");
    at("stats7.txt", 9000);
    EXPECT_EQ(Brak::playerFilesWritten(dir.path().string()), -1);
    const struct {
        const char* name;
        std::int64_t seconds;
    } files[] = {{"Pilots.TXT", 100}, {"stats12.txt", 300}, {"PILOT0.txt", 200}, {"control3.txt", 250}};
    std::int64_t latest = -1;
    for (const auto& f : files) {
        at(f.name, f.seconds);
        latest = std::max(latest, f.seconds);
        EXPECT_EQ(Brak::playerFilesWritten(dir.path().string()), latest * 1000000000) << f.name;
    }
}

// Run by the test below: prepareStorage with the game folder's read-only
// "Storage" written after the data home's copies.
TEST(StorageFolder, ReadOnlyNewerStorageChild)
{
    const char* game = std::getenv("BRAK_STORAGE_TEST_NEWER");
    if (!game)
        GTEST_SKIP() << "run by ReadOnlyNewerStorageReplacesTheOlderCopies";
    ASSERT_EQ(::chdir(game), 0);
    std::vector<std::string> notes;
    EXPECT_EQ(prepareStorage(&notes), std::string(std::getenv("XDG_DATA_HOME")) + "/quovan2/Storage");
    ASSERT_FALSE(notes.empty());
    EXPECT_NE(notes[0].find("copied control0.txt there; pilots.txt, stats0.txt, written last, replaced the older "
                            "copies there; kept the copies already there of fly_settings.txt"),
              std::string::npos)
        << notes[0];
}

TEST(StorageFolder, ReadOnlyNewerStorageReplacesTheOlderCopies)
{
    const bool root = ::geteuid() == 0;
    const char* setpriv = "/usr/bin/setpriv";
    if (root && ::access(setpriv, X_OK) != 0)
        GTEST_SKIP() << "root without setpriv";
    testsupport::TempDir dir;
    const std::filesystem::path game = dir.path() / "game";
    const std::filesystem::path data = dir.path() / "data";
    const std::filesystem::path moved = data / "quovan2" / "Storage";
    std::filesystem::create_directories(game / "Storage");
    std::filesystem::create_directories(moved);
    const auto write = [](const std::filesystem::path& path, const char* bytes, bool old) {
        std::ofstream(path, std::ios::binary) << bytes;
        if (old)
            std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::hours(1));
    };
    write(moved / "pilots.txt", "0\r\n0 \"Old\" 1\r\n", true);
    write(moved / "stats0.txt", "old stats", true);
    write(moved / "fly_settings.txt", "old quick flight", true);
    write(game / "Storage" / "pilots.txt", "0\r\n0 \"Ann\" 1\r\n", false);
    write(game / "Storage" / "stats0.txt", "new stats", false);
    write(game / "Storage" / "control0.txt", "new controls", false);
    write(game / "Storage" / "fly_settings.txt", "new quick flight", false);
    ::chmod((game / "Storage").c_str(), 0555);
    ::chmod(dir.path().c_str(), 0755);
    if (root) {
        for (const auto& path : {data, data / "quovan2", moved, moved / "pilots.txt", moved / "stats0.txt",
                                 moved / "fly_settings.txt"})
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }

    ASSERT_NO_FATAL_FAILURE(runChild("BRAK_STORAGE_TEST_NEWER", game.string(), data.string(), "ReadOnlyNewerStorageChild",
                                     root ? setpriv : nullptr));
    const auto read = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(read(moved / "pilots.txt"), "0\r\n0 \"Ann\" 1\r\n");
    EXPECT_EQ(read(moved / "stats0.txt"), "new stats");
    EXPECT_EQ(read(moved / "control0.txt"), "new controls");
    // Not a progress file: the copy there stays.
    EXPECT_EQ(read(moved / "fly_settings.txt"), "old quick flight");
    ::chmod((game / "Storage").c_str(), 0755);
}

// With both folders usable, the one whose player files were written last
// is used and the other is named; the real disk and environment.
TEST(StorageFolder, BothFoldersTheLatestIsUsedAndTheOtherNamed)
{
    const char* previous = std::getenv("XDG_DATA_HOME");
    const std::string saved = previous ? previous : "";
    char cwd[4096] = {};
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    for (const bool gameNewer : {true, false}) {
        testsupport::TempDir dir;
        const std::filesystem::path game = dir.path() / "game";
        const std::filesystem::path moved = dir.path() / "data" / "quovan2" / "Storage";
        dir.write("game/Storage/stats0.txt", "game folder");
        dir.write("data/quovan2/Storage/stats0.txt", "data home");
        const std::filesystem::path older = gameNewer ? moved / "stats0.txt" : game / "Storage" / "stats0.txt";
        std::filesystem::last_write_time(older, std::filesystem::last_write_time(older) - std::chrono::hours(1));
        ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
        ASSERT_EQ(::chdir(game.c_str()), 0);
        Brak::diskNames::forget();
        std::vector<std::string> notes;
        const std::string folder = prepareStorage(&notes);
        const std::string used = gameNewer ? (game / "Storage").string() : moved.string();
        const std::string other = gameNewer ? moved.string() : (game / "Storage").string();
        EXPECT_EQ(folder, gameNewer ? "./Storage" : moved.string());
        EXPECT_EQ(notes, std::vector<std::string>{"Storage: the game uses \"" + used +
                                                  "\", whose player files were written last; \"" + other +
                                                  "\" holds older ones"});
        // Neither folder's files were touched.
        std::ifstream in(game / "Storage" / "stats0.txt");
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "game folder");
        ASSERT_EQ(::chdir(cwd), 0);
        Brak::setStorageFolder("Storage");
    }
    if (previous)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    Brak::diskNames::forget();
}

// Run by the test below in a process of its own (as an unprivileged user
// when the tests run as root): prepareStorage in the read-only game folder.
TEST(StorageFolder, ReadOnlyGameFolderChild)
{
    const char* game = std::getenv("BRAK_STORAGE_TEST_GAME");
    if (!game)
        GTEST_SKIP() << "run by ReadOnlyGameFolderUsesTheDataHome";
    ASSERT_EQ(::chdir(game), 0);
    const std::string folder = prepareStorage();
    EXPECT_EQ(folder, std::string(std::getenv("XDG_DATA_HOME")) + "/quovan2/Storage");
    struct stat status {};
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(::access(folder.c_str(), W_OK), 0);
}

TEST(StorageFolder, ReadOnlyGameFolderUsesTheDataHome)
{
    const bool root = ::geteuid() == 0;
    const char* setpriv = "/usr/bin/setpriv";
    if (root && ::access(setpriv, X_OK) != 0)
        GTEST_SKIP() << "root without setpriv";
    testsupport::TempDir dir;
    const std::string game = (dir.path() / "game").string();
    const std::string data = (dir.path() / "data").string();
    ASSERT_EQ(::mkdir(game.c_str(), 0555), 0);
    ASSERT_EQ(::mkdir(data.c_str(), 0700), 0);
    ::chmod(dir.path().c_str(), 0755);
    if (root) {
        ASSERT_EQ(::chown(data.c_str(), 65534, 65534), 0);
    }

    ASSERT_NO_FATAL_FAILURE(
        runChild("BRAK_STORAGE_TEST_GAME", game, data, "ReadOnlyGameFolderChild", root ? setpriv : nullptr));
    EXPECT_TRUE(std::filesystem::is_directory(data + "/quovan2/Storage"));
    EXPECT_FALSE(std::filesystem::exists(game + "/Storage"));
    ::chmod(game.c_str(), 0755);
}

// Run by the test below: prepareStorage with the game folder's "Storage"
// read-only and a copy of one file already in the data home.
TEST(StorageFolder, ReadOnlyStorageChild)
{
    const char* game = std::getenv("BRAK_STORAGE_TEST_STORAGE");
    if (!game)
        GTEST_SKIP() << "run by ReadOnlyStorageCopiesThePlayerFilesWhenTheGameMoves";
    ASSERT_EQ(::chdir(game), 0);
    std::vector<std::string> notes;
    const std::string folder = prepareStorage(&notes);
    EXPECT_EQ(folder, std::string(std::getenv("XDG_DATA_HOME")) + "/quovan2/Storage");
    ASSERT_FALSE(notes.empty());
    EXPECT_NE(notes[0].find("can not be written"), std::string::npos) << notes[0];
    EXPECT_NE(notes[0].find("copied pilots.txt, Stats0.TXT there"), std::string::npos) << notes[0];
    EXPECT_NE(notes[0].find("kept the copies already there of pilot0.txt"), std::string::npos) << notes[0];
}

TEST(StorageFolder, ReadOnlyStorageCopiesThePlayerFilesWhenTheGameMoves)
{
    const bool root = ::geteuid() == 0;
    const char* setpriv = "/usr/bin/setpriv";
    if (root && ::access(setpriv, X_OK) != 0)
        GTEST_SKIP() << "root without setpriv";
    testsupport::TempDir dir;
    const std::filesystem::path game = dir.path() / "game";
    const std::filesystem::path data = dir.path() / "data";
    const std::filesystem::path moved = data / "quovan2" / "Storage";
    std::filesystem::create_directories(game / "Storage");
    std::filesystem::create_directories(moved);
    auto write = [](const std::filesystem::path& path, const char* bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    };
    write(game / "Storage" / "pilots.txt", "0\r\n0 \"Ann\" 1\r\n");
    write(game / "Storage" / "Stats0.TXT", "SaveCount 0");
    write(game / "Storage" / "pilot0.txt", "old settings");
    write(game / "Storage" / "errorlog.txt", "old log");
    write(game / "Storage" / "global.txt", "Program { ShowIntro false }");
    write(moved / "pilot0.txt", "settings saved since");
    ::chmod((game / "Storage").c_str(), 0555);
    ::chmod(game.c_str(), 0555);
    ::chmod(dir.path().c_str(), 0755);
    if (root) {
        for (const auto& path : {data, data / "quovan2", moved, moved / "pilot0.txt"})
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }

    ASSERT_NO_FATAL_FAILURE(runChild("BRAK_STORAGE_TEST_STORAGE", game.string(), data.string(), "ReadOnlyStorageChild",
                                     root ? setpriv : nullptr));
    auto read = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(read(moved / "pilots.txt"), "0\r\n0 \"Ann\" 1\r\n");
    EXPECT_EQ(read(moved / "Stats0.TXT"), "SaveCount 0");
    EXPECT_EQ(read(moved / "pilot0.txt"), "settings saved since");
    EXPECT_FALSE(std::filesystem::exists(moved / "errorlog.txt"));
    EXPECT_FALSE(std::filesystem::exists(moved / "global.txt"));
    // The game folder's files stay as they were.
    EXPECT_EQ(read(game / "Storage" / "pilot0.txt"), "old settings");
    ::chmod(game.c_str(), 0755);
    ::chmod((game / "Storage").c_str(), 0755);
}

} // namespace
