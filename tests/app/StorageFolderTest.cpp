// Where "Storage" lives: the game folder's when it is writable, else the
// user's data folder, which then serves that game folder for good; a
// read-only game folder no longer stops the start.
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
        probe.existingIsFolder = !probe.existing.empty();
        probe.existingReadable = true;
        probe.existingWritable = c.existingWritable;
        probe.dataHomeWritable = true;
        probe.gameFolderWritable = c.gameFolderWritable;
        probe.xdgDataHome = c.xdg;
        probe.home = c.home;
        const CStorageChoice choice = chooseStorageFolder(probe);
        EXPECT_EQ(choice.folder, c.folder) << c.existing << " " << (c.xdg ? c.xdg : "(unset)");
        EXPECT_EQ(choice.inGameFolder, c.inGameFolder) << c.folder;
    }
}


// Only the pilot list and a pilot's statistics tell which folder's progress
// is the later: not the settings, the key files, the log, the quick-flight
// file, temporaries or a folder of such a name.
TEST(StorageFolder, ProgressFilesWrittenCountsOnlyThePilotListAndTheStatistics)
{
    testsupport::TempDir dir;
    const auto at = [&](const std::string& name, std::int64_t seconds) {
        const std::string path = (dir.path() / name).string();
        if (!std::filesystem::exists(path))
            dir.write(name, "x");
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << name;
    };
    EXPECT_EQ(Brak::progressFilesWritten(dir.path().string()), -1);
    EXPECT_EQ(Brak::progressFilesWritten((dir.path() / "none").string()), -1);
    for (const char* name : {"errorlog.txt", "global.txt", "fly_Settings.txt", "stats1.txt.4242.tmp", "stats.txt",
                             "pilotx.txt", "pilot0.txt", "CONTROL3.txt", "gamefolders.txt", "stats0.txt.old"})
        at(name, 9000);
    std::filesystem::create_directory(dir.path() / "stats7.txt");
    at("stats7.txt", 9000);
    EXPECT_EQ(Brak::progressFilesWritten(dir.path().string()), -1);
    at("Pilots.TXT", 100);
    EXPECT_EQ(Brak::progressFilesWritten(dir.path().string()), 100 * 1000000000LL);
    at("stats12.txt", 300);
    EXPECT_EQ(Brak::progressFilesWritten(dir.path().string()), 300 * 1000000000LL);
    // A time before 1970 counts as 0, never as none.
    testsupport::TempDir old;
    const std::string early = old.write("stats0.txt", "x");
    const timespec times[2] = {{-5, 0}, {-5, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, early.c_str(), times, 0), 0);
    EXPECT_EQ(Brak::progressFilesWritten(old.path().string()), 0);
}

// The record of the moved game folders: a line each, found whole, added once.
TEST(StorageFolder, MovedFoldersRecordNamesWholeLines)
{
    const std::string record = "/games/a\n/games/b\r\n/games/c";
    for (const char* folder : {"/games/a", "/games/b", "/games/c"})
        EXPECT_TRUE(Brak::recordNamesFolder(record, folder)) << folder;
    for (const char* folder : {"/games", "/games/", "/games/ab", "games/a", ""})
        EXPECT_FALSE(Brak::recordNamesFolder(record, folder)) << folder;
    EXPECT_EQ(Brak::recordWithFolder(record, "/games/b"), record);
    EXPECT_EQ(Brak::recordWithFolder(record, "/games/d"), record + "\n/games/d\n");
    EXPECT_EQ(Brak::recordWithFolder("", "/games/d"), "/games/d\n");
    // A name that can not be one line is never recorded.
    EXPECT_EQ(Brak::recordWithFolder(record, "/games/x\ny"), record);
    EXPECT_FALSE(Brak::recordNamesFolder(Brak::recordWithFolder("", "/games/x\ny"), "/games/x\ny"));
}

// The folder states of a game folder's "Storage" and of the data home's,
// each met by two starts: the first, then, after a win saved in the folder
// it chose, the second. What the player sees (the folder chosen, the notes
// in the log) and what is kept in each folder afterwards.
enum class GameState { writable, readOnly, none, noneReadOnly, file, danglingLink };
enum class DataState { writable, readOnly, absent };

struct CGivenFile {
    const char* name;
    const char* bytes;
    int hoursAgo; // negative: in the future
};
using CFiles = std::vector<CGivenFile>;
using CContents = std::vector<std::pair<std::string, std::string>>;

constexpr int kOld = 3;
constexpr int kNew = 1;
constexpr int kFuture = -240;

struct CStateRow {
    const char* what;
    GameState game;
    CFiles gameFiles;
    DataState data;
    CFiles dataFiles;
    bool movedBefore;
    // Expected.
    bool usesDataHome;
    std::vector<const char*> notes;  // a piece of each note of the first start
    std::vector<const char*> notes2; // of the second
    CContents gameAfter;             // every file of the game folder's "Storage" at the end
    CContents dataAfter;             // of the data home's, without the record
    bool recorded;
};

// Names and bytes that stand for more than a file: a folder as the record;
// a sparse file of 33 MiB (its bytes read back as "<34603008 bytes>").
const char* const kRecordAFolder = "\x01record";
const char* const kLarge = "\x01large";
const char* const kLargeRead = "<34603008 bytes>";

std::vector<CStateRow> stateRows()
{
    const CFiles gameProgress = {{"pilots.txt", "g pilots", kOld}, {"stats0.txt", "g stats", kOld}};
    const CFiles dataProgress = {{"pilots.txt", "d pilots", kNew}, {"stats0.txt", "d stats", kNew}};
    return {
        {"a writable copy of the game beside a data home with progress", GameState::writable,
         {{"global.txt", "g global", kOld}}, DataState::writable, dataProgress, false,
         false, {}, {}, {{"global.txt", "g global"}, {"stats0.txt", "won"}},
         {{"pilots.txt", "d pilots"}, {"stats0.txt", "d stats"}}, false},
        {"a writable copy beside a data home holding a key file alone", GameState::writable, gameProgress,
         DataState::writable, {{"control0.txt", "d keys", kNew}}, false,
         false, {}, {}, {{"pilots.txt", "g pilots"}, {"stats0.txt", "won"}}, {{"control0.txt", "d keys"}}, false},
        {"a writable game folder with no Storage beside a data home with progress", GameState::none, {},
         DataState::writable, dataProgress, false,
         false, {}, {}, {{"stats0.txt", "won"}}, {{"pilots.txt", "d pilots"}, {"stats0.txt", "d stats"}}, false},
        {"moved before, writable again, the data home's progress newer", GameState::writable, gameProgress,
         DataState::writable, dataProgress, true,
         true, {}, {}, {{"pilots.txt", "g pilots"}, {"stats0.txt", "g stats"}},
         {{"pilots.txt", "d pilots"}, {"stats0.txt", "won"}}, true},
        {"moved before, writable again, its own files newer", GameState::writable,
         {{"pilots.txt", "g pilots", kNew}, {"stats0.txt", "g stats", kNew}}, DataState::writable,
         {{"pilots.txt", "d pilots", kOld}, {"stats0.txt", "d stats", kOld}}, true,
         true, {}, {}, {{"pilots.txt", "g pilots"}, {"stats0.txt", "g stats"}},
         {{"pilots.txt", "d pilots"}, {"stats0.txt", "won"}}, true},
        {"moved before, read-only, its files re-copied and newer", GameState::readOnly,
         {{"pilots.txt", "g pilots", kNew}, {"stats0.txt", "g stats", kFuture}}, DataState::writable,
         {{"pilots.txt", "d pilots", kOld}, {"stats0.txt", "d stats", kOld}}, true,
         true, {}, {}, {{"pilots.txt", "g pilots"}, {"stats0.txt", "g stats"}},
         {{"pilots.txt", "d pilots"}, {"stats0.txt", "won"}}, true},
        {"read-only, the first move into an empty data home", GameState::readOnly,
         {{"pilots.txt", "g pilots", kOld}, {"Stats0.TXT", "g stats", kOld}, {"pilot0.txt", "g settings", kOld},
          {"errorlog.txt", "g log", kOld}, {"global.txt", "g global", kOld}},
         DataState::absent, {}, false,
         true, {"can not be written; the game keeps the player's files in \"@DATA@\" and copied pilot0.txt, pilots.txt, "
                "Stats0.TXT there"}, {},
         {{"errorlog.txt", "g log"}, {"global.txt", "g global"}, {"pilot0.txt", "g settings"},
          {"pilots.txt", "g pilots"}, {"Stats0.TXT", "g stats"}},
         {{"pilot0.txt", "g settings"}, {"pilots.txt", "g pilots"}, {"Stats0.TXT", "won"}}, true},
        {"read-only, its progress newer than the data home's", GameState::readOnly,
         {{"pilots.txt", "g pilots", kNew}, {"stats0.txt", "g stats", kNew}, {"fly_settings.txt", "g quick", kNew}},
         DataState::writable,
         {{"pilots.txt", "d pilots", kOld}, {"stats0.txt", "d stats", kOld}, {"control0.txt", "d keys", kOld},
          {"fly_settings.txt", "d quick", kOld}, {"pilots.txt.old", "d older pilots", kOld}},
         false,
         true, {"; replaced the copies there of pilots.txt, stats0.txt, keeping them as pilots.txt.old2, "
                "stats0.txt.old; kept the copies already there of fly_settings.txt"}, {},
         {{"fly_settings.txt", "g quick"}, {"pilots.txt", "g pilots"}, {"stats0.txt", "g stats"}},
         {{"control0.txt", "d keys"}, {"fly_settings.txt", "d quick"}, {"pilots.txt", "g pilots"},
          {"pilots.txt.old", "d older pilots"}, {"pilots.txt.old2", "d pilots"}, {"stats0.txt", "won"},
          {"stats0.txt.old", "d stats"}},
         true},
        {"read-only, its progress older than the data home's", GameState::readOnly,
         {{"pilots.txt", "g pilots", kOld}, {"stats0.txt", "g stats", kOld}, {"stats1.txt", "g stats1", kOld},
          {"fly_settings.txt", "g quick", kOld}},
         DataState::writable, dataProgress, false,
         true, {"and copied fly_settings.txt there; the progress there was written last; kept the copies already "
                "there of pilots.txt, stats0.txt; did not copy stats1.txt"}, {},
         {{"fly_settings.txt", "g quick"}, {"pilots.txt", "g pilots"}, {"stats0.txt", "g stats"},
          {"stats1.txt", "g stats1"}},
         {{"fly_settings.txt", "g quick"}, {"pilots.txt", "d pilots"}, {"stats0.txt", "won"}}, true},
        {"read-only, its progress written at the same time as the data home's", GameState::readOnly,
         {{"pilots.txt", "g pilots", kNew}, {"stats0.txt", "g stats", kNew}}, DataState::writable, dataProgress,
         false,
         true, {"; the progress there was written at the same time as this folder's; kept the copies already there of "
                "pilots.txt, stats0.txt"}, {},
         {{"pilots.txt", "g pilots"}, {"stats0.txt", "g stats"}},
         {{"pilots.txt", "d pilots"}, {"stats0.txt", "won"}}, true},
        {"read-only, the data home holding its copies and later play", GameState::readOnly, gameProgress,
         DataState::writable, {{"pilots.txt", "g pilots", kNew}, {"stats0.txt", "d stats", kNew}}, false,
         true, {"; the progress there was written last; kept the copies already there of stats0.txt"}, {},
         {{"pilots.txt", "g pilots"}, {"stats0.txt", "g stats"}},
         {{"pilots.txt", "g pilots"}, {"stats0.txt", "won"}}, true},
        {"read-only, files dated in the future: the second start keeps the first one's win", GameState::readOnly,
         {{"pilots.txt", "g pilots", kFuture}, {"stats0.txt", "g stats", kFuture}}, DataState::absent, {}, false,
         true, {"copied pilots.txt, stats0.txt there"}, {},
         {{"pilots.txt", "g pilots"}, {"stats0.txt", "g stats"}},
         {{"pilots.txt", "g pilots"}, {"stats0.txt", "won"}}, true},
        {"read-only beside a data home holding a key file alone", GameState::readOnly,
         {{"control0.txt", "g keys", kOld}, {"pilots.txt", "g pilots", kOld}, {"stats0.txt", "g stats", kOld}},
         DataState::writable, {{"control0.txt", "d keys", kNew}}, false,
         true, {"and copied pilots.txt, stats0.txt there; replaced the copies there of control0.txt, keeping them as "
                "control0.txt.old"}, {},
         {{"control0.txt", "g keys"}, {"pilots.txt", "g pilots"}, {"stats0.txt", "g stats"}},
         {{"control0.txt", "g keys"}, {"control0.txt.old", "d keys"}, {"pilots.txt", "g pilots"},
          {"stats0.txt", "won"}}, true},
        {"read-only with a key file edited after the data home's progress", GameState::readOnly,
         {{"control0.txt", "g keys", 0}, {"pilots.txt", "g pilots", kOld}, {"stats0.txt", "g stats", kOld}},
         DataState::writable, dataProgress, false,
         true, {"; the progress there was written last; kept the copies already there of pilots.txt, stats0.txt; "
                "did not copy control0.txt"}, {},
         {{"control0.txt", "g keys"}, {"pilots.txt", "g pilots"}, {"stats0.txt", "g stats"}},
         {{"pilots.txt", "d pilots"}, {"stats0.txt", "won"}}, true},
        {"read-only holding no player files beside a data home with progress", GameState::readOnly,
         {{"global.txt", "g global", kOld}}, DataState::writable, dataProgress, false,
         true, {}, {}, {{"global.txt", "g global"}}, {{"pilots.txt", "d pilots"}, {"stats0.txt", "won"}}, true},
        {"no Storage in a read-only game folder", GameState::noneReadOnly, {}, DataState::absent, {}, false,
         true, {}, {}, {}, {{"stats0.txt", "won"}}, true},
        {"moved before, the data home read-only with the newer progress", GameState::writable, gameProgress,
         DataState::readOnly, dataProgress, true,
         false, {"\"@DATA@\" can not be written, so the game uses \"@GAME@\"; the progress written last is in "
                 "\"@DATA@\""}, {},
         {{"pilots.txt", "g pilots"}, {"stats0.txt", "won"}},
         {{"pilots.txt", "d pilots"}, {"stats0.txt", "d stats"}}, true},
        {"not moved, the data home read-only with progress", GameState::writable, {}, DataState::readOnly,
         dataProgress, false,
         false, {}, {}, {{"stats0.txt", "won"}}, {{"pilots.txt", "d pilots"}, {"stats0.txt", "d stats"}}, false},
        {"a file as Storage", GameState::file, {}, DataState::absent, {}, false,
         true, {}, {}, {}, {{"stats0.txt", "won"}}, false},
        {"a link that leads nowhere as Storage", GameState::danglingLink, {}, DataState::writable, dataProgress,
         false,
         true, {}, {}, {}, {{"pilots.txt", "d pilots"}, {"stats0.txt", "won"}}, false},
        {"read-only, player files past the bytes a move reads", GameState::readOnly,
         {{"pilots.txt", "g pilots", kOld}, {"stats0.txt", kLarge, kOld}, {"stats1.txt", kLarge, kOld}},
         DataState::writable, dataProgress, false,
         true, {"; the progress there was written last; kept the copies already there of pilots.txt, stats0.txt",
                "can not read \"@GAME@/stats1.txt\" (the player files would pass 64 MiB together); it is not copied"},
         {"; kept the copies already there of pilots.txt, stats0.txt", "can not read \"@GAME@/stats1.txt\""},
         {{"pilots.txt", "g pilots"}, {"stats0.txt", kLargeRead}, {"stats1.txt", kLargeRead}},
         {{"pilots.txt", "d pilots"}, {"stats0.txt", "won"}}, false},
        {"a record that can not be read", GameState::readOnly, gameProgress, DataState::writable,
         {{kRecordAFolder, "", kOld}}, false,
         true, {"can not read \"@DATA@/gamefolders.txt\" (not a regular file); the game folders that moved there are "
                "not known", "and copied pilots.txt, stats0.txt there"},
         {"can not read \"@DATA@/gamefolders.txt\" (not a regular file)",
          "; the progress there was written last; kept the copies already there of stats0.txt"},
         {{"pilots.txt", "g pilots"}, {"stats0.txt", "g stats"}},
         {{"pilots.txt", "g pilots"}, {"stats0.txt", "won"}}, false},
    };
}

std::string replaced(std::string text, const std::string& game, const std::string& data)
{
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"@GAME@", game}, {"@DATA@", data}})
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    return text;
}

std::filesystem::path rowGame(const std::filesystem::path& root, std::size_t row)
{
    return root / std::to_string(row) / "game";
}
std::filesystem::path rowData(const std::filesystem::path& root, std::size_t row)
{
    return root / std::to_string(row) / "data";
}

// Every file of folder but the record, with its bytes; empty when it is no
// folder.
CContents contentsOf(const std::filesystem::path& folder)
{
    CContents files;
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename() == "gamefolders.txt")
            continue;
        if (entry.file_size() > (1u << 20)) {
            files.emplace_back(entry.path().filename().string(), "<" + std::to_string(entry.file_size()) + " bytes>");
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        files.emplace_back(entry.path().filename().string(),
                           std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Run by the test below: both starts of every row.
TEST(StorageFolder, FolderStatesChild)
{
    const char* rootText = std::getenv("BRAK_STORAGE_TEST_STATES");
    if (!rootText)
        GTEST_SKIP() << "run by FolderStatesTable";
    const std::filesystem::path root = rootText;
    std::vector<std::string> reported;
    Brak::setStorageReporter([&](const std::string& message) { reported.push_back(message); });
    const std::vector<CStateRow> rows = stateRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const CStateRow& row = rows[i];
        SCOPED_TRACE(row.what);
        const std::string game = rowGame(root, i).string();
        const std::string data = (rowData(root, i) / "quovan2" / "Storage").string();
        const std::string expected = row.usesDataHome ? data : "./Storage";
        ::setenv("XDG_DATA_HOME", rowData(root, i).c_str(), 1);
        ASSERT_EQ(::chdir(game.c_str()), 0);
        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            Brak::diskNames::forget();
            std::vector<std::string> notes;
            EXPECT_EQ(prepareStorage(&notes), expected);
            const auto& pieces = start == 1 ? row.notes : row.notes2;
            EXPECT_EQ(notes.size(), pieces.size()) << ::testing::PrintToString(notes);
            for (std::size_t n = 0; n < std::min(notes.size(), pieces.size()); ++n) {
                EXPECT_EQ(notes[n].rfind("Storage: ", 0), 0u) << notes[n];
                EXPECT_NE(notes[n].find(replaced(pieces[n], game + "/Storage", data)), std::string::npos)
                    << notes[n];
            }
            // The player wins a mission: it is saved where the game chose.
            if (start == 1) {
                EXPECT_TRUE(Brak::writeStorageFile("stats0.txt", "won"));
            }
        }
        EXPECT_EQ(reported, std::vector<std::string>{});
        const auto sorted = [](CContents files) {
            std::sort(files.begin(), files.end());
            return files;
        };
        EXPECT_EQ(contentsOf(rowGame(root, i) / "Storage"), sorted(row.gameAfter));
        EXPECT_EQ(contentsOf(data), sorted(row.dataAfter));
        std::string record, problem;
        Brak::readMovedFoldersRecord(data, record, problem);
        EXPECT_EQ(Brak::recordNamesFolder(record, std::filesystem::canonical(game).string()), row.recorded);
        Brak::setStorageFolder("Storage");
    }
    Brak::setStorageReporter(nullptr);
}

TEST(StorageFolder, FolderStatesTable)
{
    const bool root = ::geteuid() == 0;
    const char* setpriv = "/usr/bin/setpriv";
    if (root && ::access(setpriv, X_OK) != 0)
        GTEST_SKIP() << "root without setpriv";
    testsupport::TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const auto now = std::chrono::system_clock::now();
    // The user's own parts belong to the user the child runs as; read-only
    // parts are root's (or, run as a user, that user's without write bits).
    const auto own = [&](const std::filesystem::path& path) {
        if (root) {
            ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0) << path;
        }
    };
    const auto write = [&](const std::filesystem::path& folder, const CGivenFile& file, bool owned) {
        const std::filesystem::path path = folder / file.name;
        if (std::string_view(file.name) == kRecordAFolder) {
            std::filesystem::create_directory(folder / "gamefolders.txt");
            return;
        }
        std::ofstream(path, std::ios::binary) << (std::string_view(file.bytes) == kLarge ? "" : file.bytes);
        if (std::string_view(file.bytes) == kLarge)
            std::filesystem::resize_file(path, 33u << 20);
        const auto when = now - std::chrono::hours(file.hoursAgo);
        const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
        const timespec times[2] = {{since / 1000000000, since % 1000000000}, {since / 1000000000, since % 1000000000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
        if (owned)
            own(path);
    };
    std::vector<std::filesystem::path> readOnly;
    const std::vector<CStateRow> rows = stateRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const CStateRow& row = rows[i];
        const std::filesystem::path game = rowGame(dir.path(), i);
        const std::filesystem::path data = rowData(dir.path(), i);
        const std::filesystem::path storage = game / "Storage";
        std::filesystem::create_directories(game);
        std::filesystem::create_directories(data);
        ::chmod((dir.path() / std::to_string(i)).c_str(), 0755);
        own(data);
        const bool gameWritable = row.game != GameState::readOnly && row.game != GameState::noneReadOnly;
        if (gameWritable)
            own(game);
        else
            readOnly.push_back(game);
        if (row.game == GameState::writable || row.game == GameState::readOnly) {
            std::filesystem::create_directory(storage);
            for (const CGivenFile& file : row.gameFiles)
                ASSERT_NO_FATAL_FAILURE(write(storage, file, gameWritable));
            if (gameWritable)
                own(storage);
            else
                readOnly.push_back(storage);
        } else if (row.game == GameState::file) {
            std::ofstream(storage) << "not a folder";
        } else if (row.game == GameState::danglingLink) {
            std::filesystem::create_symlink(dir.path() / "nowhere", storage);
        }
        if (row.data == DataState::absent)
            continue;
        const std::filesystem::path moved = data / "quovan2" / "Storage";
        std::filesystem::create_directories(moved);
        for (const CGivenFile& file : row.dataFiles)
            ASSERT_NO_FATAL_FAILURE(write(moved, file, row.data == DataState::writable));
        if (row.movedBefore)
            std::ofstream(moved / "gamefolders.txt") << "/elsewhere\n" << std::filesystem::canonical(game).string() << "\n";
        if (row.data == DataState::writable) {
            own(data / "quovan2");
            own(moved);
            if (row.movedBefore)
                own(moved / "gamefolders.txt");
        } else {
            readOnly.push_back(moved);
        }
    }
    for (const auto& path : readOnly)
        ::chmod(path.c_str(), 0555);

    ASSERT_NO_FATAL_FAILURE(runChild("BRAK_STORAGE_TEST_STATES", dir.path().string(), (dir.path() / "unused").string(),
                                     "FolderStatesChild", root ? setpriv : nullptr));
    for (const auto& path : readOnly)
        ::chmod(path.c_str(), 0755);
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

} // namespace
