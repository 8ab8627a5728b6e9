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


// The count of the starts that used a folder: a number on its first line,
// else none.
TEST(StorageFolder, StartCountReadsOneNumber)
{
    const struct {
        const char* bytes;
        std::uint64_t count;
    } cases[] = {
        {"7\n", 7}, {"7", 7}, {"12\r\n", 12}, {"0\n", 0}, {"", 0}, {"x\n", 0}, {"7x\n", 0}, {"-3\n", 0},
        {"18446744073709551615\n", 0}, {"1234567890123456789\n", 1234567890123456789ull},
    };
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        dir.write("starts.txt", c.bytes);
        EXPECT_EQ(Brak::readStartCount(dir.path().string()), c.count) << c.bytes;
    }
    testsupport::TempDir dir;
    EXPECT_EQ(Brak::readStartCount(dir.path().string()), 0u);
    EXPECT_EQ(Brak::readStartCount((dir.path() / "none").string()), 0u);
    std::filesystem::create_directory(dir.path() / "starts.txt");
    EXPECT_EQ(Brak::readStartCount(dir.path().string()), 0u);
}

// Only the pilot list and a pilot's statistics are progress: not the
// settings, the key files, the log, the quick-flight file, temporaries or
// a folder of such a name.
TEST(StorageFolder, ProgressIsThePilotListAndTheStatistics)
{
    testsupport::TempDir dir;
    testsupport::TempDir other;
    const std::string folder = dir.path().string();
    EXPECT_FALSE(Brak::holdsProgress(folder));
    EXPECT_FALSE(Brak::holdsProgress((dir.path() / "none").string()));
    for (const char* name : {"errorlog.txt", "global.txt", "fly_Settings.txt", "stats1.txt.4242.tmp", "stats.txt",
                             "pilotx.txt", "pilot0.txt", "CONTROL3.txt", "gamefolders.txt", "stats0.txt.old",
                             "starts.txt"})
        dir.write(name, "x");
    std::filesystem::create_directory(dir.path() / "stats7.txt");
    EXPECT_FALSE(Brak::holdsProgress(folder));
    EXPECT_FALSE(Brak::progressDiffers(folder, other.path().string(), 1 << 20));
    dir.write("Pilots.TXT", "pilots");
    EXPECT_TRUE(Brak::holdsProgress(folder));
    EXPECT_TRUE(Brak::progressDiffers(folder, other.path().string(), 1 << 20));
    other.write("pilots.txt", "pilots");
    EXPECT_FALSE(Brak::progressDiffers(folder, other.path().string(), 1 << 20));
    EXPECT_TRUE(Brak::progressDiffers(other.path().string(), (dir.path() / "none").string(), 1 << 20));
    dir.write("stats12.txt", "won");
    EXPECT_TRUE(Brak::progressDiffers(folder, other.path().string(), 1 << 20));
    EXPECT_FALSE(Brak::progressDiffers(other.path().string(), folder, 1 << 20));
    other.write("stats12.txt", "lost");
    EXPECT_TRUE(Brak::progressDiffers(folder, other.path().string(), 1 << 20));
    other.write("stats12.txt", "won");
    EXPECT_FALSE(Brak::progressDiffers(folder, other.path().string(), 1 << 20));
    // Past the bytes read in all: they differ, as far as is known.
    EXPECT_TRUE(Brak::progressDiffers(folder, other.path().string(), 10));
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
// each met by three starts with a win between them: the first start, a
// win saved in the folder it chose, the second, another win, the third.
// What the player sees (the folder chosen, the notes in the log) and what
// is kept in each folder afterwards. A row may change the disk between two
// starts, as the player or the system does.
//
// "Owned" read-only parts belong to the user the starts run as, without
// write bits, so that a change between the starts can give them back.
enum class GameState { writable, readOnly, readOnlyOwned, none, noneReadOnly, file, danglingLink };
enum class DataState { writable, readOnly, readOnlyOwned, absent };
// The record of the moved folders: as the rows' movedBefore says, or one
// that can not be read in one of these ways, or one too full to name one
// more folder, or one that names another game folder only.
enum class RecordState { asMoved, folder, noAccess, danglingLink, loop, tooLong, nearlyFull, pipe, otherFolder };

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
    // Expected: the folder each start uses, a piece of each note of each
    // start, every file of the game folder's "Storage" and of the data
    // home's at the end (without the record), whether the record names the
    // game folder at the end.
    std::vector<bool> usesDataHome;
    std::vector<std::vector<const char*>> notes;
    CContents gameAfter;
    CContents dataAfter;
    bool recorded;
    // The change before the given start (2 or 3), in the row's folder.
    void (*change)(const std::filesystem::path& row) = nullptr;
    int changeBefore = 0;
    RecordState record = RecordState::asMoved;
    const char* gameName = "game";
    const char* gameNameAfter = nullptr; // when the change renames it
};

// Names and bytes that stand for more than a file: a folder as the record;
// a sparse file of 33 MiB (its bytes read back as "<34603008 bytes>"); a
// file nobody may read.
const char* const kRecordAFolder = "\x01record";
const char* const kLarge = "\x01large";
const char* const kLargeRead = "<34603008 bytes>";
const char* const kNoAccess = "\x01no access";

const std::vector<bool> kData = {true, true, true};
const std::vector<bool> kGame = {false, false, false};
const std::vector<std::vector<const char*>> kNoNotes = {{}, {}, {}};

void makeWritable(const std::filesystem::path& path)
{
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0) << path;
}

std::vector<CStateRow> stateRows()
{
    const CFiles gameProgress = {{"pilots.txt", "g pilots", kOld}, {"stats0.txt", "g stats", kOld}};
    const CFiles gameLater = {{"pilots.txt", "g pilots", kFuture}, {"stats0.txt", "g stats", kFuture}};
    const CFiles dataProgress = {{"pilots.txt", "d pilots", kNew}, {"stats0.txt", "d stats", kNew}};
    const CContents gameKept = {{"pilots.txt", "g pilots"}, {"stats0.txt", "g stats"}};
    const CContents dataWon = {{"pilots.txt", "d pilots"}, {"stats0.txt", "won again"}, {"starts.txt", "3\n"}};
    const char* const stays = "; the progress there is kept; this folder's own files stay in \"@GAME@\": pilots.txt, "
                              "stats0.txt";
    // An unrecorded move of later files into a data home with progress:
    // said at the first start, then it changes nothing and says nothing.
    const auto unrecorded = [&](const char* what, RecordState record, const char* problem) {
        CStateRow row{what, GameState::readOnly, gameLater, DataState::writable, dataProgress, false,
                      kData, {{problem, stays}, {problem}, {problem}}, gameKept, dataWon, false};
        row.record = record;
        return row;
    };
    std::vector<CStateRow> rows = {
        {"a writable copy of the game beside a data home with progress", GameState::writable,
         {{"global.txt", "g global", kOld}}, DataState::writable, dataProgress, false,
         kGame, kNoNotes, {{"global.txt", "g global"}, {"stats0.txt", "won again"}, {"starts.txt", "3\n"}},
         {{"pilots.txt", "d pilots"}, {"stats0.txt", "d stats"}}, false},
        {"a writable copy beside a data home holding a key file alone", GameState::writable, gameProgress,
         DataState::writable, {{"control0.txt", "d keys", kNew}}, false,
         kGame, kNoNotes, {{"pilots.txt", "g pilots"}, {"stats0.txt", "won again"}, {"starts.txt", "3\n"}},
         {{"control0.txt", "d keys"}}, false},
        {"a writable game folder with no Storage beside a data home with progress", GameState::none, {},
         DataState::writable, dataProgress, false,
         kGame, kNoNotes, {{"stats0.txt", "won again"}, {"starts.txt", "3\n"}},
         {{"pilots.txt", "d pilots"}, {"stats0.txt", "d stats"}}, false},
        {"moved before, writable again, the data home's progress newer", GameState::writable, gameProgress,
         DataState::writable, dataProgress, true, kData, kNoNotes, gameKept, dataWon, true},
        {"moved before, writable again, its own files newer", GameState::writable,
         {{"pilots.txt", "g pilots", kNew}, {"stats0.txt", "g stats", kNew}}, DataState::writable,
         {{"pilots.txt", "d pilots", kOld}, {"stats0.txt", "d stats", kOld}}, true, kData, kNoNotes, gameKept,
         dataWon, true},
        {"moved before, read-only, its files re-copied and newer", GameState::readOnly,
         {{"pilots.txt", "g pilots", kNew}, {"stats0.txt", "g stats", kFuture}}, DataState::writable,
         {{"pilots.txt", "d pilots", kOld}, {"stats0.txt", "d stats", kOld}}, true, kData, kNoNotes, gameKept,
         dataWon, true},
        {"read-only, the first move into an empty data home", GameState::readOnly,
         {{"pilots.txt", "g pilots", kOld}, {"Stats0.TXT", "g stats", kOld}, {"pilot0.txt", "g settings", kOld},
          {"errorlog.txt", "g log", kOld}, {"global.txt", "g global", kOld}},
         DataState::absent, {}, false,
         kData, {{"can not be written; the game keeps the player's files in \"@DATA@\" and copied pilot0.txt, "
                  "pilots.txt, Stats0.TXT there"}, {}, {}},
         {{"errorlog.txt", "g log"}, {"global.txt", "g global"}, {"pilot0.txt", "g settings"},
          {"pilots.txt", "g pilots"}, {"Stats0.TXT", "g stats"}},
         {{"pilot0.txt", "g settings"}, {"pilots.txt", "g pilots"}, {"Stats0.TXT", "won again"}, {"starts.txt", "3\n"}},
         true},
        {"read-only, its progress newer than the data home's", GameState::readOnly,
         {{"pilots.txt", "g pilots", kNew}, {"stats0.txt", "g stats", kNew}, {"fly_settings.txt", "g quick", kNew}},
         DataState::writable,
         {{"pilots.txt", "d pilots", kOld}, {"stats0.txt", "d stats", kOld}, {"control0.txt", "d keys", kOld},
          {"fly_settings.txt", "d quick", kOld}, {"pilots.txt.old", "d older pilots", kOld}},
         false,
         kData, {{"can not be written; the game keeps the player's files in \"@DATA@\"; the progress there is kept; "
                  "this folder's own files stay in \"@GAME@\": fly_settings.txt, pilots.txt, stats0.txt"}, {}, {}},
         {{"fly_settings.txt", "g quick"}, {"pilots.txt", "g pilots"}, {"stats0.txt", "g stats"}},
         {{"control0.txt", "d keys"}, {"fly_settings.txt", "d quick"}, {"pilots.txt", "d pilots"},
          {"pilots.txt.old", "d older pilots"}, {"stats0.txt", "won again"}, {"starts.txt", "3\n"}},
         true},
        {"read-only, its progress older than the data home's", GameState::readOnly,
         {{"pilots.txt", "g pilots", kOld}, {"stats0.txt", "g stats", kOld}, {"stats1.txt", "g stats1", kOld},
          {"fly_settings.txt", "g quick", kOld}},
         DataState::writable, dataProgress, false,
         kData, {{"and copied fly_settings.txt there; the progress there is kept; this folder's own files stay in "
                  "\"@GAME@\": pilots.txt, stats0.txt, stats1.txt"}, {}, {}},
         {{"fly_settings.txt", "g quick"}, {"pilots.txt", "g pilots"}, {"stats0.txt", "g stats"},
          {"stats1.txt", "g stats1"}},
         {{"fly_settings.txt", "g quick"}, {"pilots.txt", "d pilots"}, {"stats0.txt", "won again"},
          {"starts.txt", "3\n"}}, true},
        {"read-only, its progress written at the same time as the data home's", GameState::readOnly,
         {{"pilots.txt", "g pilots", kNew}, {"stats0.txt", "g stats", kNew}}, DataState::writable, dataProgress,
         false, kData, {{stays}, {}, {}}, gameKept, dataWon, true},
        {"read-only, the data home holding its copies and later play", GameState::readOnly, gameProgress,
         DataState::writable, {{"pilots.txt", "g pilots", kNew}, {"stats0.txt", "d stats", kNew}}, false,
         kData, {{"; the progress there is kept; this folder's own files stay in \"@GAME@\": stats0.txt"}, {}, {}},
         gameKept, {{"pilots.txt", "g pilots"}, {"stats0.txt", "won again"}, {"starts.txt", "3\n"}}, true},
        {"read-only, files dated in the future, into an empty data home", GameState::readOnly, gameLater,
         DataState::absent, {}, false,
         kData, {{"copied pilots.txt, stats0.txt there"}, {}, {}}, gameKept,
         {{"pilots.txt", "g pilots"}, {"stats0.txt", "won again"}, {"starts.txt", "3\n"}}, true},
        {"read-only beside a data home holding a key file alone", GameState::readOnly,
         {{"control0.txt", "g keys", kOld}, {"pilots.txt", "g pilots", kOld}, {"stats0.txt", "g stats", kOld}},
         DataState::writable, {{"control0.txt", "d keys", kNew}}, false,
         kData, {{"and copied pilots.txt, stats0.txt there; this folder's own files stay in \"@GAME@\": "
                  "control0.txt"}, {}, {}},
         {{"control0.txt", "g keys"}, {"pilots.txt", "g pilots"}, {"stats0.txt", "g stats"}},
         {{"control0.txt", "d keys"}, {"pilots.txt", "g pilots"}, {"stats0.txt", "won again"}, {"starts.txt", "3\n"}},
         true},
        {"read-only with a key file edited after the data home's progress", GameState::readOnly,
         {{"control0.txt", "g keys", 0}, {"pilots.txt", "g pilots", kOld}, {"stats0.txt", "g stats", kOld}},
         DataState::writable, dataProgress, false,
         kData, {{"; the progress there is kept; this folder's own files stay in \"@GAME@\": control0.txt, "
                  "pilots.txt, stats0.txt"}, {}, {}},
         {{"control0.txt", "g keys"}, {"pilots.txt", "g pilots"}, {"stats0.txt", "g stats"}}, dataWon, true},
        {"read-only holding no player files beside a data home with progress", GameState::readOnly,
         {{"global.txt", "g global", kOld}}, DataState::writable, dataProgress, false,
         kData, kNoNotes, {{"global.txt", "g global"}}, dataWon, true},
        {"no Storage in a read-only game folder", GameState::noneReadOnly, {}, DataState::absent, {}, false,
         kData, kNoNotes, {}, {{"stats0.txt", "won again"}, {"starts.txt", "3\n"}}, true},
        {"moved before, the data home read-only with progress a later start wrote", GameState::writable,
         gameProgress, DataState::readOnly, {{"pilots.txt", "d pilots", kOld}, {"stats0.txt", "d stats", kOld},
                                             {"starts.txt", "5\n", kFuture}}, true,
         kGame, {{"\"@DATA@\" can not be written, so the game uses \"@GAME@\"; the progress written last is in "
                  "\"@DATA@\""}, {}, {}},
         {{"pilots.txt", "g pilots"}, {"stats0.txt", "won again"}, {"starts.txt", "8\n"}},
         {{"pilots.txt", "d pilots"}, {"stats0.txt", "d stats"}, {"starts.txt", "5\n"}}, true},
        {"moved before, the data home read-only, its own files used last", GameState::writable,
         {{"pilots.txt", "g pilots", kOld}, {"stats0.txt", "g stats", kOld}, {"starts.txt", "6\n", kOld}},
         DataState::readOnly, {{"pilots.txt", "d pilots", kNew}, {"stats0.txt", "d stats", kNew},
                               {"starts.txt", "5\n", kNew}}, true,
         kGame, kNoNotes, {{"pilots.txt", "g pilots"}, {"stats0.txt", "won again"}, {"starts.txt", "9\n"}},
         {{"pilots.txt", "d pilots"}, {"stats0.txt", "d stats"}, {"starts.txt", "5\n"}}, true},
        {"not moved, the data home read-only with progress", GameState::writable, {}, DataState::readOnly,
         dataProgress, false,
         kGame, kNoNotes, {{"stats0.txt", "won again"}, {"starts.txt", "3\n"}},
         {{"pilots.txt", "d pilots"}, {"stats0.txt", "d stats"}}, false},
        {"a file as Storage", GameState::file, {}, DataState::absent, {}, false,
         kData, kNoNotes, {}, {{"stats0.txt", "won again"}, {"starts.txt", "3\n"}}, false},
        {"a link that leads nowhere as Storage", GameState::danglingLink, {}, DataState::writable, dataProgress,
         false, kData, kNoNotes, {}, dataWon, false},
        {"read-only, player files past the bytes a move reads", GameState::readOnly,
         {{"pilots.txt", "g pilots", kOld}, {"stats0.txt", kLarge, kOld}, {"stats1.txt", kLarge, kOld}},
         DataState::writable, dataProgress, false,
         kData, {{stays, "can not read \"@GAME@/stats1.txt\" (the player files would pass 64 MiB together); it is "
                         "not copied"}, {}, {}},
         {{"pilots.txt", "g pilots"}, {"stats0.txt", kLargeRead}, {"stats1.txt", kLargeRead}}, dataWon, true},
        {"read-only, a player file nobody may read", GameState::readOnly,
         {{"pilots.txt", "g pilots", kFuture}, {"stats0.txt", "g stats", kFuture}, {"stats1.txt", kNoAccess, kFuture}},
         DataState::writable, dataProgress, false,
         kData, {{stays, "can not read \"@GAME@/stats1.txt\" (Permission denied); it is not copied"}, {}, {}},
         {{"pilots.txt", "g pilots"}, {"stats0.txt", "g stats"}, {"stats1.txt", ""}}, dataWon, true},
        {"a record that can not be read, into a data home without progress", GameState::readOnly, gameProgress,
         DataState::writable, {{kRecordAFolder, "", kOld}}, false,
         kData, {{"can not read \"@DATA@/gamefolders.txt\" (not a regular file); the game folders that moved there "
                  "are not known", "and copied pilots.txt, stats0.txt there"},
                 {"can not read \"@DATA@/gamefolders.txt\" (not a regular file)"},
                 {"can not read \"@DATA@/gamefolders.txt\" (not a regular file)"}},
         gameKept, {{"pilots.txt", "g pilots"}, {"stats0.txt", "won again"}, {"starts.txt", "3\n"}}, false},
        unrecorded("an unrecorded move: a folder as the record", RecordState::folder,
                   "can not read \"@DATA@/gamefolders.txt\" (not a regular file)"),
        unrecorded("an unrecorded move: a record nobody may read", RecordState::noAccess,
                   "can not read \"@DATA@/gamefolders.txt\" (Permission denied)"),
        unrecorded("an unrecorded move: a record that is a link to nowhere", RecordState::danglingLink,
                   "can not read \"@DATA@/gamefolders.txt\" (No such file or directory)"),
        unrecorded("an unrecorded move: a record that is a loop of links", RecordState::loop,
                   "can not read \"@DATA@/gamefolders.txt\" (Too many levels of symbolic links)"),
        unrecorded("an unrecorded move: a record past 1 MiB", RecordState::tooLong,
                   "can not read \"@DATA@/gamefolders.txt\" (longer than 1048576 bytes)"),
        unrecorded("an unrecorded move: a named pipe as the record", RecordState::pipe,
                   "can not read \"@DATA@/gamefolders.txt\" (not a regular file)"),
        [&] {
            CStateRow row{"an unrecorded move: a record too full to name one more folder", GameState::readOnly,
                          gameLater, DataState::writable, dataProgress, false,
                          kData, {{stays, "in \"@DATA@/gamefolders.txt\" (it would pass 1 MiB)"}, {}, {}},
                          gameKept, dataWon, false};
            row.record = RecordState::nearlyFull;
            return row;
        }(),
        [&] {
            CStateRow row{"an unrecorded move: a game folder whose path holds a line break", GameState::readOnly,
                          gameLater, DataState::writable, dataProgress, false,
                          kData, {{stays}, {}, {}}, gameKept, dataWon, false};
            row.gameName = "ga\nme";
            return row;
        }(),
        [&] {
            CStateRow row{"a second install at a new path, copied from a moved one with new dates", GameState::readOnly,
                          {{"pilots.txt", "g pilots", kFuture}, {"stats0.txt", "g stats", kFuture},
                           {"fly_settings.txt", "g quick", kFuture}},
                          DataState::writable,
                          {{"pilots.txt", "d pilots", kOld}, {"stats0.txt", "d stats", kOld},
                           {"starts.txt", "9\n", kOld}},
                          false,
                          kData, {{"and copied fly_settings.txt there; the progress there is kept; this folder's own "
                                   "files stay in \"@GAME@\": pilots.txt, stats0.txt"}, {}, {}},
                          {{"fly_settings.txt", "g quick"}, {"pilots.txt", "g pilots"}, {"stats0.txt", "g stats"}},
                          {{"fly_settings.txt", "g quick"}, {"pilots.txt", "d pilots"}, {"stats0.txt", "won again"},
                           {"starts.txt", "12\n"}},
                          true};
            row.record = RecordState::otherFolder;
            return row;
        }(),
        // The choice changes back: the other folder holds the win.
        [&] {
            CStateRow row{"moved before, the data home read-only, then writable again", GameState::writable,
                          gameProgress, DataState::readOnlyOwned, dataProgress, true,
                          {false, true, true},
                          {{}, {"the game uses \"@DATA@\"; the progress written last is in \"@GAME@\""}, {}},
                          {{"pilots.txt", "g pilots"}, {"stats0.txt", "won"}, {"starts.txt", "1\n"}},
                          dataWon, true};
            row.change = [](const std::filesystem::path& at) { makeWritable(at / "data" / "quovan2" / "Storage"); };
            row.changeBefore = 2;
            return row;
        }(),
        [&] {
            CStateRow row{"a file as Storage, then taken away", GameState::file, {}, DataState::absent, {}, false,
                          {true, false, false},
                          {{}, {"the game uses \"@GAME@\"; the progress written last is in \"@DATA@\""}, {}},
                          {{"stats0.txt", "won again"}, {"starts.txt", "3\n"}},
                          {{"stats0.txt", "won"}, {"starts.txt", "1\n"}}, false};
            row.change = [](const std::filesystem::path& at) {
                ASSERT_TRUE(std::filesystem::remove(at / "game" / "Storage"));
            };
            row.changeBefore = 2;
            return row;
        }(),
        [&] {
            CStateRow row{"a link that leads nowhere as Storage, then its folder made", GameState::danglingLink, {},
                          DataState::writable, dataProgress, false,
                          {true, true, false},
                          {{}, {}, {"the game uses \"@GAME@\"; the progress written last is in \"@DATA@\""}},
                          {{"starts.txt", "3\n"}},
                          {{"pilots.txt", "d pilots"}, {"stats0.txt", "won again"}, {"starts.txt", "2\n"}}, false};
            row.change = [](const std::filesystem::path& at) {
                ASSERT_TRUE(std::filesystem::create_directory(at / "nowhere"));
            };
            row.changeBefore = 3;
            return row;
        }(),
        [&] {
            CStateRow row{"moved before, then renamed and writable", GameState::readOnlyOwned, gameProgress,
                          DataState::writable, dataProgress, true,
                          {true, false, false},
                          {{}, {"the game uses \"@GAME@\"; the progress written last is in \"@DATA@\""}, {}},
                          {{"pilots.txt", "g pilots"}, {"stats0.txt", "won again"}, {"starts.txt", "3\n"}},
                          {{"pilots.txt", "d pilots"}, {"stats0.txt", "won"}, {"starts.txt", "1\n"}}, false};
            row.change = [](const std::filesystem::path& at) {
                makeWritable(at / "game" / "Storage");
                makeWritable(at / "game");
                std::filesystem::rename(at / "game", at / "renamed");
            };
            row.changeBefore = 2;
            row.gameNameAfter = "renamed";
            return row;
        }(),
    };
    return rows;
}

std::string replaced(std::string text, const std::string& game, const std::string& data)
{
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"@GAME@", game}, {"@DATA@", data}})
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    return text;
}

std::filesystem::path rowRoot(const std::filesystem::path& root, std::size_t row)
{
    return root / std::to_string(row);
}
std::filesystem::path rowGame(const std::filesystem::path& root, std::size_t row, const char* name = "game")
{
    return rowRoot(root, row) / name;
}
std::filesystem::path rowData(const std::filesystem::path& root, std::size_t row)
{
    return rowRoot(root, row) / "data";
}

// Every file of folder but the record, with its bytes ("" for one that
// can not be read); empty when it is no folder.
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

// Run by the test below: the three starts of every row.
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
        const std::string data = (rowData(root, i) / "quovan2" / "Storage").string();
        ::setenv("XDG_DATA_HOME", rowData(root, i).c_str(), 1);
        ASSERT_EQ(::chdir(rowGame(root, i, row.gameName).c_str()), 0);
        for (int start = 1; start <= 3; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            if (start == row.changeBefore) {
                ASSERT_NO_FATAL_FAILURE(row.change(rowRoot(root, i)));
            }
            // The game folder as it is named now (a change may rename it).
            const std::string game = std::filesystem::current_path().string();
            Brak::diskNames::forget();
            std::vector<std::string> notes;
            const bool inData = row.usesDataHome[std::size_t(start - 1)];
            EXPECT_EQ(prepareStorage(&notes), inData ? data : "./Storage");
            const auto& pieces = row.notes[std::size_t(start - 1)];
            EXPECT_EQ(notes.size(), pieces.size()) << ::testing::PrintToString(notes);
            for (std::size_t n = 0; n < std::min(notes.size(), pieces.size()); ++n) {
                EXPECT_EQ(notes[n].rfind("Storage: ", 0), 0u) << notes[n];
                EXPECT_NE(notes[n].find(replaced(pieces[n], game + "/Storage", data)), std::string::npos)
                    << notes[n];
            }
            // The player wins a mission: it is saved where the game chose.
            if (start < 3) {
                EXPECT_TRUE(Brak::writeStorageFile("stats0.txt", start == 1 ? "won" : "won again"));
            }
        }
        EXPECT_EQ(reported, std::vector<std::string>{});
        const auto sorted = [](CContents files) {
            std::sort(files.begin(), files.end());
            return files;
        };
        const std::filesystem::path game = rowGame(root, i, row.gameNameAfter ? row.gameNameAfter : row.gameName);
        EXPECT_EQ(contentsOf(game / "Storage"), sorted(row.gameAfter));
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
    std::vector<std::filesystem::path> readOnly;
    const auto write = [&](const std::filesystem::path& folder, const CGivenFile& file, bool owned) {
        const std::filesystem::path path = folder / file.name;
        if (std::string_view(file.name) == kRecordAFolder) {
            std::filesystem::create_directory(folder / "gamefolders.txt");
            return;
        }
        const std::string_view bytes = file.bytes;
        std::ofstream(path, std::ios::binary) << (bytes == kLarge || bytes == kNoAccess ? "" : file.bytes);
        if (bytes == kLarge)
            std::filesystem::resize_file(path, 33u << 20);
        const auto when = now - std::chrono::hours(file.hoursAgo);
        const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
        const timespec times[2] = {{since / 1000000000, since % 1000000000}, {since / 1000000000, since % 1000000000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
        if (owned)
            own(path);
        if (bytes == kNoAccess)
            ::chmod(path.c_str(), 0);
    };
    const auto writeRecord = [&](const std::filesystem::path& moved, RecordState state, const std::string& game) {
        const std::filesystem::path path = moved / "gamefolders.txt";
        switch (state) {
        case RecordState::asMoved:
            return;
        case RecordState::folder:
            std::filesystem::create_directory(path);
            break;
        case RecordState::noAccess:
            std::ofstream(path) << game << "\n";
            ::chmod(path.c_str(), 0);
            break;
        case RecordState::danglingLink:
            std::filesystem::create_symlink(moved / "nowhere", path);
            break;
        case RecordState::loop:
            std::filesystem::create_symlink(path, path);
            break;
        case RecordState::tooLong:
            std::ofstream(path) << std::string(1 << 20, '\n') << game << "\n";
            break;
        case RecordState::nearlyFull:
            std::ofstream(path) << std::string((1 << 20) - 8, '\n');
            own(path);
            break;
        case RecordState::pipe:
            ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
            own(path);
            break;
        case RecordState::otherFolder:
            std::ofstream(path) << "/games/first/game\n";
            own(path);
            break;
        }
    };
    const std::vector<CStateRow> rows = stateRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const CStateRow& row = rows[i];
        const std::filesystem::path game = rowGame(dir.path(), i, row.gameName);
        const std::filesystem::path data = rowData(dir.path(), i);
        const std::filesystem::path storage = game / "Storage";
        std::filesystem::create_directories(game);
        std::filesystem::create_directories(data);
        ::chmod(rowRoot(dir.path(), i).c_str(), 0755);
        own(rowRoot(dir.path(), i));
        own(data);
        const bool gameReadOnly = row.game == GameState::readOnly || row.game == GameState::noneReadOnly;
        const bool gameOwned = !gameReadOnly;
        if (gameOwned)
            own(game);
        if (row.game != GameState::writable && row.game != GameState::none && row.game != GameState::file &&
            row.game != GameState::danglingLink)
            readOnly.push_back(game);
        if (row.game == GameState::writable || row.game == GameState::readOnly ||
            row.game == GameState::readOnlyOwned) {
            std::filesystem::create_directory(storage);
            for (const CGivenFile& file : row.gameFiles)
                ASSERT_NO_FATAL_FAILURE(write(storage, file, gameOwned));
            if (gameOwned)
                own(storage);
            if (row.game != GameState::writable)
                readOnly.push_back(storage);
        } else if (row.game == GameState::file) {
            std::ofstream(storage) << "not a folder";
            own(storage);
        } else if (row.game == GameState::danglingLink) {
            std::filesystem::create_symlink(rowRoot(dir.path(), i) / "nowhere", storage);
            own(storage);
        }
        if (row.data == DataState::absent)
            continue;
        const std::filesystem::path moved = data / "quovan2" / "Storage";
        const bool dataOwned = row.data != DataState::readOnly;
        std::filesystem::create_directories(moved);
        for (const CGivenFile& file : row.dataFiles)
            ASSERT_NO_FATAL_FAILURE(write(moved, file, dataOwned));
        if (row.movedBefore) {
            std::ofstream(moved / "gamefolders.txt") << "/elsewhere\n" << std::filesystem::canonical(game).string() << "\n";
            if (dataOwned)
                own(moved / "gamefolders.txt");
        }
        ASSERT_NO_FATAL_FAILURE(writeRecord(moved, row.record, std::filesystem::canonical(game).string()));
        if (dataOwned) {
            own(data / "quovan2");
            own(moved);
        }
        if (row.data != DataState::writable)
            readOnly.push_back(moved);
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
