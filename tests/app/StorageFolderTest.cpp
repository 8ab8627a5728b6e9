// Where "Storage" lives: the game folder's when it is writable, else the
// user's data folder; a read-only game folder no longer stops the start.
#include "app/ApplicationMain.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
