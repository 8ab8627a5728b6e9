// Where "Storage" lives: the game folder's when it is writable, else the
// user's data folder, which then serves that game folder for good; a
// read-only game folder no longer stops the start.
#include "app/ApplicationMain.h"
#include "platform/win32/System.h"

#include "engine/core/files/DiskNames.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/files/StorageFiles.h"
#include "engine/core/files/StorageFolder.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/shell/LocaleStrings.h"
#include "game/frontend/menu/PilotRecords.h"
#include "game/frontend/menu/PlayerFiles.h"
#include "game/mission/settings/GameSettings.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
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
// the game folder and the record's problem on the next; else none. What is
// written reads back, never past what the reader takes.
TEST(StorageFolder, StartCountReadsWhatItWrites)
{
    const struct {
        const char* bytes;
        bool known;
        std::uint64_t count;
        const char* gameFolder;
        const char* problem;
    } cases[] = {
        {"7\n", true, 7, "", ""},
        {"7", true, 7, "", ""},
        {"12\r\n/games/a\r\n", true, 12, "/games/a", ""},
        {"12\n/games/a\nno record\nmore\n", true, 12, "/games/a", "no record"},
        {"12\n/games/a\n\n?\n", true, 12, "/games/a", ""},
        {"12\n/games/a\nno record\n7\n", true, 12, "/games/a", "no record"},
        {"0\n", true, 0, "", ""},
        {"9999999999999999999\n", true, 9999999999999999999ull, "", ""},
        {"", false, 0, "", ""},
        {"\n/games/a\n", false, 0, "", ""},
        {"x\n", false, 0, "", ""},
        {"7x\n", false, 0, "", ""},
        {"-3\n", false, 0, "", ""},
        {" 7\n", false, 0, "", ""},
        {"18446744073709551615\n", false, 0, "", ""},
        {"00000000000000000001\n", false, 0, "", ""},
    };
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        dir.write("starts.txt", c.bytes);
        const Brak::CStartCount count = Brak::readStartCount(dir.path().string());
        EXPECT_EQ(count.known, c.known) << c.bytes;
        EXPECT_EQ(count.count, c.count) << c.bytes;
        EXPECT_EQ(count.gameFolder, c.gameFolder) << c.bytes;
        EXPECT_EQ(count.recordProblem, c.problem) << c.bytes;
    }
    // The order: "?" or the number seen; anything else is none.
    EXPECT_TRUE(Brak::startCountOf("12\n/games/a\n\n?\n").unordered);
    EXPECT_EQ(Brak::startCountOf("12\n/games/a\nno record\n7\n").seenUnordered, std::uint64_t(7));
    EXPECT_FALSE(Brak::startCountOf("12\n/games/a\nno record\nmore\n").seenUnordered);
    EXPECT_FALSE(Brak::startCountOf("12\n/games/a\nno record\nmore\n").unordered);
    EXPECT_FALSE(Brak::startCountOf("12\n/games/a\n?\n").unordered);
    testsupport::TempDir dir;
    EXPECT_FALSE(Brak::readStartCount(dir.path().string()).known);
    EXPECT_FALSE(Brak::readStartCount((dir.path() / "none").string()).known);
    dir.write("starts.txt", std::string(Brak::kMaxStartCountBytes + 1, '1'));
    EXPECT_FALSE(Brak::readStartCount(dir.path().string()).known);
    std::filesystem::remove(dir.path() / "starts.txt");
    std::filesystem::create_directory(dir.path() / "starts.txt");
    EXPECT_FALSE(Brak::readStartCount(dir.path().string()).known);

    // Written: a name with line breaks on one line, the largest count kept,
    // what would pass the limit left out.
    const struct {
        std::uint64_t count;
        std::string gameFolder;
        std::string problem;
        std::string text;
        bool unordered = false;
        std::optional<std::uint64_t> seen = std::nullopt;
    } written[] = {
        {3, "/games/a", "", "3\n/games/a\n\n?\n", true},
        {3, "/games/a", "no record", "3\n/games/a\nno record\n8\n", false, 8},
        {3, "", "", "3\n", true},
        {3, "/g", std::string(Brak::kMaxStartCountBytes - 6, 'p'), "3\n/g\n\n?\n", true},
        {3, "/games/a", "", "3\n/games/a\n"},
        {3, "/games/a", "no record", "3\n/games/a\nno record\n"},
        {3, "", "no record", "3\n"},
        {3, "/ga\nme%0A\r", "", "3\n/ga%0Ame%250A%0D\n"},
        {9999999999999999999ull, "/g", "", "9999999999999999999\n/g\n"},
        {std::uint64_t(-1), "/g", "", "9999999999999999999\n/g\n"},
        {3, "/g", std::string(Brak::kMaxStartCountBytes, 'p'), "3\n/g\n"},
        {3, std::string(Brak::kMaxStartCountBytes, 'g'), "p", "3\n"},
    };
    for (const auto& w : written) {
        Brak::CStartCount count;
        count.count = w.count;
        count.gameFolder = w.gameFolder;
        count.recordProblem = w.problem;
        count.unordered = w.unordered;
        count.seenUnordered = w.seen;
        const std::string text = Brak::startCountText(count);
        EXPECT_EQ(text, w.text);
        const Brak::CStartCount again = Brak::startCountOf(text);
        EXPECT_TRUE(again.known) << text;
        EXPECT_EQ(again.count, std::min(w.count, Brak::kMaxStartCount)) << text;
        if (!w.gameFolder.empty() && w.text.size() < 100) {
            EXPECT_EQ(again.unordered, w.unordered) << text;
            EXPECT_EQ(again.seenUnordered, w.seen) << text;
        }
    }
}

// What two folders' counts tell of a game folder's starts, for every kind
// of count on either side: none, one that does not read, one of an older
// version (no game folder), one of this game folder, one of another (copied
// with its folder, or another install's); each side the data home shared by
// the moved game folders, or not.
TEST(StorageFolder, CountsTellWhichFolderAGameFolderUsedLater)
{
    using Use = Brak::OtherFolderUse;
    enum Kind { none, nameless, mine, others };
    const auto count = [](Kind kind, std::uint64_t n) {
        Brak::CStartCount c;
        c.known = kind != none;
        c.count = n;
        c.gameFolder = kind == mine ? "/games/a" : kind == others ? "/games/b" : "";
        return c;
    };
    const struct {
        Kind inUse;
        std::uint64_t inUseCount;
        bool inUseShared;
        Kind other;
        std::uint64_t otherCount;
        bool otherShared;
        Use use;
    } cases[] = {
        // A folder that never served the game folder is compared with nothing.
        {mine, 1, false, none, 0, false, Use::notLater},
        {mine, 1, false, nameless, 9, false, Use::notLater},
        {mine, 1, false, others, 9, false, Use::notLater},
        {none, 0, false, others, 9, false, Use::notLater},
        {others, 50, false, others, 20, false, Use::notLater},
        // One that did: the counts decide, or can not.
        {mine, 1, false, mine, 2, false, Use::later},
        {mine, 2, false, mine, 2, false, Use::notLater},
        {mine, 3, false, mine, 2, false, Use::notLater},
        {others, 50, false, mine, 2, false, Use::later},
        {none, 0, false, mine, 2, false, Use::unknown},
        {nameless, 9, false, mine, 2, false, Use::unknown},
        // The moved game folders' data home: any count there is theirs.
        {mine, 1, false, nameless, 5, true, Use::later},
        {mine, 6, false, nameless, 5, true, Use::notLater},
        {mine, 1, false, others, 5, true, Use::later},
        {mine, 1, false, none, 0, true, Use::notLater},
        {none, 0, false, none, 0, true, Use::unknown},
        {nameless, 1, false, nameless, 5, true, Use::unknown},
        {nameless, 2, true, mine, 5, false, Use::later},
        {others, 9, true, mine, 5, false, Use::notLater},
        {none, 0, true, mine, 5, false, Use::unknown},
        {mine, 9999999999999999999ull, true, mine, 9999999999999999999ull, false, Use::notLater},
    };
    for (const auto& c : cases) {
        const Use use = Brak::otherFolderUse(count(c.inUse, c.inUseCount), c.inUseShared, count(c.other, c.otherCount),
                                             c.otherShared, "/games/a");
        EXPECT_EQ(int(use), int(c.use)) << c.inUse << " " << c.inUseCount << " " << c.inUseShared << " / " << c.other
                                        << " " << c.otherCount << " " << c.otherShared;
    }
    // A count taken while the in-use folder's could not be read: ordered
    // only by a later count that saw it.
    const auto unorderedCount = [&](Kind kind, std::uint64_t n) {
        Brak::CStartCount c = count(kind, n);
        c.unordered = true;
        return c;
    };
    const auto sawCount = [&](std::uint64_t n, std::uint64_t seen) {
        Brak::CStartCount c = count(mine, n);
        c.seenUnordered = seen;
        return c;
    };
    EXPECT_EQ(Brak::otherFolderUse(count(mine, 5), false, unorderedCount(mine, 2), false, "/games/a"), Use::unknown);
    EXPECT_EQ(Brak::otherFolderUse(count(none, 0), false, unorderedCount(mine, 2), false, "/games/a"), Use::unknown);
    EXPECT_EQ(Brak::otherFolderUse(sawCount(6, 2), false, unorderedCount(mine, 2), false, "/games/a"), Use::notLater);
    EXPECT_EQ(Brak::otherFolderUse(sawCount(6, 1), false, unorderedCount(mine, 2), false, "/games/a"), Use::later);
    EXPECT_EQ(Brak::otherFolderUse(sawCount(6, 2), false, unorderedCount(nameless, 2), true, "/games/a"),
              Use::notLater);
    EXPECT_EQ(Brak::otherFolderUse(count(mine, 5), false, unorderedCount(others, 9), false, "/games/a"),
              Use::notLater);
    // A repeated move: the data home served the game folder last.
    EXPECT_TRUE(Brak::servedLast(count(mine, 2), count(none, 0), "/games/a"));
    EXPECT_TRUE(Brak::servedLast(count(mine, 2), count(mine, 1), "/games/a"));
    EXPECT_TRUE(Brak::servedLast(count(mine, 2), count(others, 50), "/games/a"));
    EXPECT_FALSE(Brak::servedLast(count(mine, 2), count(mine, 3), "/games/a"));
    EXPECT_FALSE(Brak::servedLast(count(others, 2), count(none, 0), "/games/a"));
    EXPECT_FALSE(Brak::servedLast(count(nameless, 2), count(none, 0), "/games/a"));
    EXPECT_FALSE(Brak::servedLast(count(none, 0), count(none, 0), "/games/a"));
}

// Only the pilot list and a pilot's statistics are progress: not the
// settings, the key files, the log, the quick-flight file, temporaries or
// a folder of such a name.
TEST(StorageFolder, ProgressIsThePilotListAndTheStatistics)
{
    testsupport::TempDir dir;
    testsupport::TempDir other;
    const std::string folder = dir.path().string();
    const std::string none = (dir.path() / "none").string();
    EXPECT_FALSE(Brak::progressDiffers(folder, none, 1 << 20));
    EXPECT_FALSE(Brak::progressDiffers(none, folder, 1 << 20));
    for (const char* name : {"errorlog.txt", "global.txt", "fly_Settings.txt", "stats1.txt.4242.tmp", "stats.txt",
                             "pilotx.txt", "pilot0.txt", "CONTROL3.txt", "gamefolders.txt", "stats0.txt.old",
                             "starts.txt"})
        dir.write(name, "x");
    std::filesystem::create_directory(dir.path() / "stats7.txt");
    EXPECT_FALSE(Brak::progressDiffers(folder, none, 1 << 20));
    EXPECT_FALSE(Brak::progressDiffers(folder, other.path().string(), 1 << 20));
    dir.write("Pilots.TXT", "pilots");
    EXPECT_TRUE(Brak::progressDiffers(folder, none, 1 << 20));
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
    // Past the bytes read in all: they differ, as far as is known; or, asked
    // for what could not be read, nothing seen differs and that file is
    // named.
    EXPECT_TRUE(Brak::progressDiffers(folder, other.path().string(), 10));
    Brak::CUnreadPlayerFile unread;
    EXPECT_FALSE(Brak::progressDiffers(folder, other.path().string(), 10, &unread));
    EXPECT_EQ(unread.path, (other.path() / "pilots.txt").string());
    EXPECT_EQ(unread.reason, "longer than 4 bytes");
    other.write("stats12.txt", "lost");
    EXPECT_TRUE(Brak::progressDiffers(folder, other.path().string(), 10, &unread));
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
// What the player sees (the folder chosen, the notes in the log, what he is
// told) and what is kept in each folder afterwards. A row may change the
// disk between two starts, as the player or the system does; a row's first
// start may be killed at one of its writes, or find the disk full.
//
// "Owned" read-only parts belong to the user the starts run as, without
// write bits, so that a change between the starts can give them back.
enum class GameState { writable, readOnly, readOnlyOwned, none, noneReadOnly, file, danglingLink };
// storageFile: a file where its "quovan2/Storage" would be.
enum class DataState { writable, readOnly, readOnlyOwned, absent, storageFile };
// The record of the moved folders: as the rows' movedBefore says, or one
// that can not be read in one of these ways, or one too full to name one
// more folder, or one that names another game folder only.
enum class RecordState { asMoved, folder, noAccess, danglingLink, loop, tooLong, nearlyFull, pipe, otherFolder };

// A file a row starts with. In its bytes "@FOLDER@" stands for the game
// folder as a start count names it.
struct CGivenFile {
    const char* name;
    std::string bytes;
    int hoursAgo; // negative: in the future
    // Its mode when given; the user the starts run as owns it when mine
    // (so that a change can mend it in a read-only folder).
    int mode = -1;
    bool mine = false;
};
using CFiles = std::vector<CGivenFile>;
// Files expected at the end. In their bytes "@FOLDER@" stands for the game
// folder as a start count names it (renamed or not), "@OLDFOLDER@" for its
// first name, "@DATA@" for the data home's "Storage".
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
    // start (in "@GAME@" stands for the game folder's "Storage", "@DATA@"
    // for the data home's), every file of the game folder's "Storage" and
    // of the data home's at the end (without the record), whether the
    // record names the game folder at the end.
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
    // The starts a win follows: "won", then "won again".
    std::vector<int> winsAfter = {1, 2};
    // The first start killed at its N-th write of a player file (after the
    // temporary file is flushed, before it replaces the file): its notes
    // are not read, no win follows it.
    int killedAtWrite = 0;
    // From the first start's N-th write until the given start (0: to the
    // end) every write fails, as on a full disk; a win then too.
    int fullFromWrite = 0;
    int fullUntilStart = 0;
    // The room comes back once the given start has started, before the
    // win after it (the player frees space with the game open).
    int roomAfterStart = 0;
    // The starts whose win is not saved although there is room: the move
    // into the data home is not complete.
    std::vector<int> unsavedWinsAfter = {};
    // The notes go to the error log of the folder in use, as the game
    // writes them (the log itself is not among the files compared), and the
    // data home's log holds each of these pieces of a note once.
    std::vector<const char*> loggedOnce = {};
    // A piece of each thing the player is told (a box), in order.
    std::vector<const char*> told = {};
    // What the pilot list's reader shows at each start, when given: each
    // pilot's name and count of saves, and the selected pilot's difficulty
    // ("Ace:1 Rookie:0 difficulty 2"); "" for a start not looked at.
    std::vector<std::string> shown = {};
    // The data home a small file system of its own (tmpfs, these mount
    // options; as root only), filled to leave this many free pages (-1: not
    // filled).
    const char* tmpfs = nullptr;
    int freePages = -1;
};

// Names and bytes that stand for more than a file: a folder; a sparse
// file of 33 MiB (its bytes read back as "<34603008 bytes>"); a file nobody
// may read.
const char* const kAFolder = "\x01" "folder";
const char* const kLarge = "\x01large";
const char* const kLargeRead = "<34603008 bytes>";
const char* const kNoAccess = "\x01no access";
// A named pipe; a link to the row's "<name>" (a link that leads nowhere
// until that is made); a link to the row's "loop", a link to itself.
const char* const kAPipe = "\x01pipe";
const char* const kLinkTo = "\x01link ";
const char* const kALoop = "\x01loop";

const std::vector<bool> kData = {true, true, true};
const std::vector<bool> kGame = {false, false, false};
const std::vector<std::vector<const char*>> kNoNotes = {{}, {}, {}};

// A start count naming the game folder.
std::string counted(std::uint64_t count) { return std::to_string(count) + "\n@FOLDER@\n"; }
// One taken while the game folder's "Storage" could not be read.
std::string unordered(std::uint64_t count) { return counted(count) + "\n?\n"; }
// One taken by a start that saw such a count in the other folder.
std::string sawUnordered(std::uint64_t count, std::uint64_t seen)
{
    return counted(count) + "\n" + std::to_string(seen) + "\n";
}

void makeWritable(const std::filesystem::path& path)
{
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0) << path;
}

// The player files of a campaign of two pilots, and the order a move
// writes them in: the pilot list last, then the record and the count.
const CFiles kCampaign = {
    {"control0.txt", "g keys0", kOld},   {"control1.txt", "g keys1", kOld}, {"fly_settings.txt", "g quick", kOld},
    {"pilot0.txt", "g settings0", kOld}, {"pilot1.txt", "g settings1", kOld}, {"pilots.txt", "g pilots", kOld},
    {"stats0.txt", "g stats0", kOld},    {"stats1.txt", "g stats1", kOld}};
const std::vector<const char*> kCampaignWrites = {"control0.txt", "control1.txt", "fly_settings.txt",
                                                  "pilot0.txt",   "pilot1.txt",   "stats0.txt",
                                                  "stats1.txt",   "pilots.txt",   "gamefolders.txt",
                                                  "starts.txt"};

CContents contentsOfFiles(const CFiles& files)
{
    CContents contents;
    for (const CGivenFile& file : files)
        contents.emplace_back(file.name, file.bytes);
    return contents;
}

// The data home after a move of the campaign completed and two wins.
CContents campaignWon(std::uint64_t count)
{
    CContents contents = contentsOfFiles(kCampaign);
    for (auto& [name, bytes] : contents)
        if (name == "stats0.txt")
            bytes = "won again";
    contents.emplace_back("starts.txt", counted(count));
    return contents;
}

// A campaign in the game's own files: Ace, his own settings at difficulty
// 2 (the list says 1), and Rookie, each with one save.
std::string statsOf(const char* pilot)
{
    return std::string("SaveCount 1\r\n\r\n\"") + pilot +
           "\"\r\n{\r\n  lastMission 1\r\n\r\n  demo1\r\n  {\r\n  }\r\n}\r\n\r\nselectedSave 0\r\nselectedMission 0\r\n";
}
const std::string kRookieStats = statsOf("Rookie");
const std::string kNoSaves = "SaveCount 0\r\n\r\n\r\nselectedSave 0\r\nselectedMission 0\r\n";
const CFiles kPilots = {{"pilot0.txt", "GameSettings {\r\n  Difficulty 2\r\n}", kOld},
                        {"pilots.txt", "0\r\n0 \"Ace\" 1\r\n1 \"Rookie\" 1\r\n", kOld},
                        {"stats0.txt", statsOf("Ace"), kOld},
                        {"stats1.txt", kRookieStats, kOld}};
// What the pilot list shows of it: all of it, or Rookie without his save.
const char* const kAllShown = "Ace:1 Rookie:1 difficulty 2";
const char* const kRookieUnread = "Ace:1 Rookie:0 difficulty 2";

// The campaign with another Rookie's statistics.
CFiles pilotsWithStats1(CGivenFile stats1)
{
    CFiles files = kPilots;
    files.back() = std::move(stats1);
    return files;
}

// The campaign's files in the data home after a move that completed at the
// third start, and the win after it.
CContents pilotsMovedAndWon()
{
    CContents contents = contentsOfFiles(kPilots);
    contents[2].second = "won again";
    contents.emplace_back("starts.txt", counted(3));
    return contents;
}

std::vector<CStateRow> stateRows()
{
    const CFiles gameProgress = {{"pilots.txt", "g pilots", kOld}, {"stats0.txt", "g stats", kOld}};
    const CFiles gameLater = {{"pilots.txt", "g pilots", kFuture}, {"stats0.txt", "g stats", kFuture}};
    const CFiles dataProgress = {{"pilots.txt", "d pilots", kNew}, {"stats0.txt", "d stats", kNew}};
    const CContents gameKept = {{"pilots.txt", "g pilots"}, {"stats0.txt", "g stats"}};
    const CContents dataWon = {{"pilots.txt", "d pilots"}, {"stats0.txt", "won again"}, {"starts.txt", counted(3)}};
    const char* const stays = "; the progress there is kept; this folder's own files stay in \"@GAME@\": pilots.txt, "
                              "stats0.txt";
    // An unrecorded move of later files into a data home with progress:
    // said at the first start with the record's problem, then it changes
    // nothing and says nothing.
    const auto unrecorded = [&](const char* what, RecordState record, const char* problem) {
        CStateRow row{what, GameState::readOnly, gameLater, DataState::writable, dataProgress, false,
                      kData, {{problem, stays}, {}, {}}, gameKept,
                      {{"pilots.txt", "d pilots"}, {"stats0.txt", "won again"},
                       {"starts.txt", counted(3) + problem + ")\n"}},
                      false};
        row.record = record;
        return row;
    };
    // The first move into an empty data home, cut by a kill before its
    // N-th write: the next start goes on with it, copying what is missing
    // and replacing nothing; the win after it is kept with the campaign.
    const auto killed = [&](int write) {
        // Texts the row points to, kept for the program's run.
        static std::deque<std::string> texts;
        const std::string name = kCampaignWrites[std::size_t(write - 1)];
        texts.push_back("a move killed at its write of " + name);
        const char* what = texts.back().c_str();
        std::vector<std::string> rest(kCampaignWrites.begin() + std::min(write - 1, 8), kCampaignWrites.begin() + 8);
        std::sort(rest.begin(), rest.end());
        std::string copied;
        for (const std::string& file : rest)
            copied += (copied.empty() ? "" : ", ") + file;
        texts.push_back("removed \"" + name + ".");
        std::vector<const char*> second = {texts.back().c_str()};
        if (write <= 9) {
            texts.push_back("the game keeps the player's files in \"@DATA@\"" +
                            (copied.empty() ? std::string() : " and copied " + copied + " there"));
            second.insert(second.begin(), texts.back().c_str());
        }
        CStateRow row{what, GameState::readOnly, kCampaign, DataState::absent, {}, false,
                      kData, {{}, second, {}}, contentsOfFiles(kCampaign), campaignWon(2), true};
        row.killedAtWrite = write;
        row.winsAfter = {2, 3};
        return row;
    };
    // The first move into an empty data home, the disk full from its N-th
    // write (a file of the move, the record, the count) until that start
    // has started; its win then finds room. A start whose move is not
    // complete saves nothing, so the next one completes the move; the win
    // after the last is kept with the whole campaign.
    const auto fullThenRoom = [&](int write) {
        static std::deque<std::string> texts;
        const std::string name = kCampaignWrites[std::size_t(write - 1)];
        texts.push_back("a move full from its write of " + name + ", then room before the start's win");
        const char* what = texts.back().c_str();
        const auto listed = [](std::vector<std::string> files) {
            std::sort(files.begin(), files.end());
            std::string text;
            for (const std::string& file : files)
                text += (text.empty() ? "" : ", ") + file;
            return text;
        };
        const auto moved = kCampaignWrites.begin() + std::min(write - 1, 8);
        const std::string copied = listed({kCampaignWrites.begin(), moved});
        const std::string rest = listed({moved, kCampaignWrites.begin() + 8});
        std::vector<const char*> first, second;
        const auto add = [&](std::vector<const char*>& notes, const std::string& text) {
            texts.push_back(text);
            notes.push_back(texts.back().c_str());
        };
        const std::string failure = "interrupted: Input/output error";
        if (write <= 8) {
            add(first, (copied.empty() ? "the game keeps the player's files in \"@DATA@\"; could not copy "
                                       : " and copied " + copied + " there; could not copy ") +
                           rest + " there (\"" + name + "\": " + failure +
                           "); they come at a later start, and until then the game saves no player files");
            add(second, "the game keeps the player's files in \"@DATA@\" and copied " + rest + " there");
        } else {
            add(first, "the game keeps the player's files in \"@DATA@\" and copied " + copied + " there");
        }
        if (write == 9) {
            add(first, "\" in \"@DATA@/gamefolders.txt\" (" + failure + "); the move is made again at the next start");
            add(second, "; the progress there is kept; this folder's own files stay in \"@GAME@\": stats0.txt");
        }
        add(first, "can not count this start in \"@DATA@/starts.txt\" (" + failure + ")");
        CStateRow row{what, GameState::readOnly, kCampaign, DataState::absent, {}, false,
                      kData, {first, second, {}}, contentsOfFiles(kCampaign), campaignWon(2), true};
        row.fullFromWrite = write;
        row.roomAfterStart = 1;
        row.winsAfter = {1, 3};
        if (write <= 8) {
            row.unsavedWinsAfter = {1};
            add(row.told, "This start saves none of the player's progress: the game brings the player's files from "
                          "\"@GAME@\" into \"@DATA@\" and can not write into \"@DATA@\" (\"" + name + "\": " +
                              failure + "). The pilots, campaigns and settings are shown where they are. Once \"@DATA@\" "
                              "can be written, start the game again: that start brings them.");
        }
        return row;
    };
    // A game folder whose Storage can not be read at the first start; its
    // folder (the link's target, or in the file's place) back before the
    // second, with its files and a count from before the first.
    const auto mendedWithItsCount = [&](const char* what, GameState state) {
        CStateRow row{what, state, {}, DataState::absent, {}, false,
                      {true, false, false},
                      {{}, {"the game uses \"@GAME@\"; other progress is in \"@DATA@\""}, {}},
                      {{"pilots.txt", "g pilots"}, {"stats0.txt", "won again"}, {"starts.txt", sawUnordered(7, 1)}},
                      {{"stats0.txt", "won"}, {"starts.txt", unordered(1)}}, false};
        row.change = [](const std::filesystem::path& at) {
            const std::filesystem::path storage = at / "game" / "Storage";
            const std::filesystem::path folder =
                std::filesystem::is_symlink(storage) ? at / "nowhere" : storage;
            std::filesystem::remove(folder);
            ASSERT_TRUE(std::filesystem::create_directory(folder));
            std::ofstream(folder / "pilots.txt") << "g pilots";
            std::ofstream(folder / "stats0.txt") << "g stats";
            std::ofstream(folder / "starts.txt")
                << "5\n" << Brak::countedFolderName(std::filesystem::canonical(at / "game").string()) << "\n";
        };
        row.changeBefore = 2;
        return row;
    };
    std::vector<CStateRow> rows = {
        {"a writable copy of the game beside a data home with progress", GameState::writable,
         {{"global.txt", "g global", kOld}}, DataState::writable, dataProgress, false,
         kGame, kNoNotes, {{"global.txt", "g global"}, {"stats0.txt", "won again"}, {"starts.txt", counted(3)}},
         {{"pilots.txt", "d pilots"}, {"stats0.txt", "d stats"}}, false},
        {"a writable copy beside a data home holding a key file alone", GameState::writable, gameProgress,
         DataState::writable, {{"control0.txt", "d keys", kNew}}, false,
         kGame, kNoNotes, {{"pilots.txt", "g pilots"}, {"stats0.txt", "won again"}, {"starts.txt", counted(3)}},
         {{"control0.txt", "d keys"}}, false},
        {"a writable game folder with no Storage beside a data home with progress", GameState::none, {},
         DataState::writable, dataProgress, false,
         kGame, kNoNotes, {{"stats0.txt", "won again"}, {"starts.txt", counted(3)}},
         {{"pilots.txt", "d pilots"}, {"stats0.txt", "d stats"}}, false},
        // A copy of the game (as the README's "Writing a mission" makes one)
        // beside the data home of an install that moved there, with its
        // record and its count, of this version or the one before.
        {"a writable copy beside a moved campaign, its record and its count", GameState::writable,
         {{"global.txt", "g global", kOld}, {"starts.txt", "4\n/games/first/game\n", kOld}}, DataState::writable,
         {{"pilots.txt", "d pilots", kNew}, {"stats0.txt", "d stats", kNew},
          {"gamefolders.txt", "/games/first/game\n", kNew}, {"starts.txt", "20\n/games/first/game\n", kNew}},
         false,
         kGame, kNoNotes, {{"global.txt", "g global"}, {"stats0.txt", "won again"}, {"starts.txt", counted(23)}},
         {{"pilots.txt", "d pilots"}, {"stats0.txt", "d stats"}, {"starts.txt", "20\n/games/first/game\n"}}, false},
        {"a writable copy beside a moved campaign counted by the version before", GameState::writable,
         {{"global.txt", "g global", kOld}, {"starts.txt", "4\n", kOld}}, DataState::writable,
         {{"pilots.txt", "d pilots", kNew}, {"stats0.txt", "d stats", kNew},
          {"gamefolders.txt", "/games/first/game\n", kNew}, {"starts.txt", "20\n", kNew}},
         false,
         kGame, kNoNotes, {{"global.txt", "g global"}, {"stats0.txt", "won again"}, {"starts.txt", counted(23)}},
         {{"pilots.txt", "d pilots"}, {"stats0.txt", "d stats"}, {"starts.txt", "20\n"}}, false},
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
        {"moved before, writable again, both counts at the largest a count holds", GameState::writable,
         {{"pilots.txt", "g pilots", kOld}, {"stats0.txt", "g stats", kOld},
          {"starts.txt", "9999999999999999999\n@FOLDER@\n", kOld}},
         DataState::writable,
         {{"pilots.txt", "d pilots", kNew}, {"stats0.txt", "d stats", kNew},
          {"starts.txt", "9999999999999999999\n@FOLDER@\n", kNew}},
         true, kData, kNoNotes,
         {{"pilots.txt", "g pilots"}, {"stats0.txt", "g stats"}, {"starts.txt", "9999999999999999999\n@FOLDER@\n"}},
         {{"pilots.txt", "d pilots"}, {"stats0.txt", "won again"}, {"starts.txt", "9999999999999999999\n@FOLDER@\n"}},
         true},
        {"read-only, the first move into an empty data home", GameState::readOnly,
         {{"pilots.txt", "g pilots", kOld}, {"Stats0.TXT", "g stats", kOld}, {"pilot0.txt", "g settings", kOld},
          {"errorlog.txt", "g log", kOld}, {"global.txt", "g global", kOld}},
         DataState::absent, {}, false,
         kData, {{"can not be written; the game keeps the player's files in \"@DATA@\" and copied pilot0.txt, "
                  "pilots.txt, Stats0.TXT there"}, {}, {}},
         {{"errorlog.txt", "g log"}, {"global.txt", "g global"}, {"pilot0.txt", "g settings"},
          {"pilots.txt", "g pilots"}, {"Stats0.TXT", "g stats"}},
         {{"pilot0.txt", "g settings"}, {"pilots.txt", "g pilots"}, {"Stats0.TXT", "won again"},
          {"starts.txt", counted(3)}},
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
          {"pilots.txt.old", "d older pilots"}, {"stats0.txt", "won again"}, {"starts.txt", counted(3)}},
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
          {"starts.txt", counted(3)}}, true},
        {"read-only, its progress written at the same time as the data home's", GameState::readOnly,
         {{"pilots.txt", "g pilots", kNew}, {"stats0.txt", "g stats", kNew}}, DataState::writable, dataProgress,
         false, kData, {{stays}, {}, {}}, gameKept, dataWon, true},
        {"read-only, the data home holding its copies and later play", GameState::readOnly, gameProgress,
         DataState::writable, {{"pilots.txt", "g pilots", kNew}, {"stats0.txt", "d stats", kNew}}, false,
         kData, {{"; the progress there is kept; this folder's own files stay in \"@GAME@\": stats0.txt"}, {}, {}},
         gameKept, {{"pilots.txt", "g pilots"}, {"stats0.txt", "won again"}, {"starts.txt", counted(3)}}, true},
        {"read-only, the data home holding part of its files, as a move cut short leaves it", GameState::readOnly,
         {{"control0.txt", "g keys", kOld}, {"pilots.txt", "g pilots", kOld}, {"stats0.txt", "g stats", kOld},
          {"stats1.txt", "g stats1", kOld}},
         DataState::writable, {{"control0.txt", "g keys", kNew}, {"pilots.txt", "g pilots", kNew}}, false,
         kData, {{"and copied stats0.txt, stats1.txt there"}, {}, {}},
         {{"control0.txt", "g keys"}, {"pilots.txt", "g pilots"}, {"stats0.txt", "g stats"}, {"stats1.txt", "g stats1"}},
         {{"control0.txt", "g keys"}, {"pilots.txt", "g pilots"}, {"stats0.txt", "won again"},
          {"stats1.txt", "g stats1"}, {"starts.txt", counted(3)}},
         true},
        {"read-only, files dated in the future, into an empty data home", GameState::readOnly, gameLater,
         DataState::absent, {}, false,
         kData, {{"copied pilots.txt, stats0.txt there"}, {}, {}}, gameKept,
         {{"pilots.txt", "g pilots"}, {"stats0.txt", "won again"}, {"starts.txt", counted(3)}}, true},
        {"read-only beside a data home holding a key file alone", GameState::readOnly,
         {{"control0.txt", "g keys", kOld}, {"pilots.txt", "g pilots", kOld}, {"stats0.txt", "g stats", kOld}},
         DataState::writable, {{"control0.txt", "d keys", kNew}}, false,
         kData, {{"and copied pilots.txt, stats0.txt there; this folder's own files stay in \"@GAME@\": "
                  "control0.txt"}, {}, {}},
         {{"control0.txt", "g keys"}, {"pilots.txt", "g pilots"}, {"stats0.txt", "g stats"}},
         {{"control0.txt", "d keys"}, {"pilots.txt", "g pilots"}, {"stats0.txt", "won again"},
          {"starts.txt", counted(3)}},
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
        // An install its admin started (its count names it), first met by a
        // user whose data home the version before wrote, or whose count
        // was edited by hand, empty, or does not read: the counts can not
        // tell which came later; the move says where each folder's files are.
        {"read-only, started by its admin, beside a data home without a count", GameState::readOnly,
         {{"pilots.txt", "g pilots", kOld}, {"stats0.txt", "g stats", kOld}, {"starts.txt", counted(1), kOld}},
         DataState::writable, dataProgress, false, kData, {{stays}, {}, {}},
         {{"pilots.txt", "g pilots"}, {"stats0.txt", "g stats"}, {"starts.txt", counted(1)}},
         {{"pilots.txt", "d pilots"}, {"stats0.txt", "won again"}, {"starts.txt", counted(4)}}, true},
        {"read-only, started by its admin, beside a data home whose count was edited", GameState::readOnly,
         {{"pilots.txt", "g pilots", kOld}, {"stats0.txt", "g stats", kOld}, {"starts.txt", counted(7), kOld}},
         DataState::writable,
         {{"pilots.txt", "d pilots", kNew}, {"stats0.txt", "d stats", kNew}, {"starts.txt", "many\n", kNew}}, false,
         kData, {{stays}, {}, {}},
         {{"pilots.txt", "g pilots"}, {"stats0.txt", "g stats"}, {"starts.txt", counted(7)}},
         {{"pilots.txt", "d pilots"}, {"stats0.txt", "won again"}, {"starts.txt", counted(10)}}, true},
        {"read-only, started by its admin, beside a data home whose count is empty", GameState::readOnly,
         {{"pilots.txt", "g pilots", kOld}, {"stats0.txt", "g stats", kOld}, {"starts.txt", counted(2), kOld}},
         DataState::writable,
         {{"pilots.txt", "d pilots", kNew}, {"stats0.txt", "d stats", kNew}, {"starts.txt", "", kNew}}, false,
         kData, {{stays}, {}, {}},
         {{"pilots.txt", "g pilots"}, {"stats0.txt", "g stats"}, {"starts.txt", counted(2)}},
         {{"pilots.txt", "d pilots"}, {"stats0.txt", "won again"}, {"starts.txt", counted(5)}}, true},
        // A count that can not be read nor written: the first start says so
        // in the log, which remembers it; so is what the other folder holds,
        // said once; no box.
        [&] {
            CStateRow row{"read-only, started by its admin, beside a data home whose count is a folder",
                          GameState::readOnly,
                          {{"pilots.txt", "g pilots", kOld}, {"stats0.txt", "g stats", kOld},
                           {"starts.txt", counted(2), kOld}},
                          DataState::writable,
                          {{"pilots.txt", "d pilots", kNew}, {"stats0.txt", "d stats", kNew},
                           {"starts.txt", kAFolder, kNew}},
                          false, kData,
                          {{stays, "can not count this start in \"@DATA@/starts.txt\" (rename: Is a directory)"},
                           {"the game uses \"@DATA@\"; other progress is in \"@GAME@\""},
                           {}},
                          {{"pilots.txt", "g pilots"}, {"stats0.txt", "g stats"}, {"starts.txt", counted(2)}},
                          {{"pilots.txt", "d pilots"}, {"stats0.txt", "won again"}, {"starts.txt", "<folder>"}},
                          true};
            row.loggedOnce = {"can not count this start in \"@DATA@/starts.txt\" (rename: Is a directory)",
                              "the game uses \"@DATA@\"; other progress is in \"@GAME@\""};
            return row;
        }(),
        // A read-only install copied with its first user's count, past the
        // count of the data home it moved to.
        [&] {
            CStateRow row{"a read-only copy carrying its first user's count past the data home's", GameState::readOnly,
                          {{"pilots.txt", "g pilots", kFuture}, {"stats0.txt", "g stats", kFuture},
                           {"starts.txt", "50\n/games/first/game\n", kFuture}},
                          DataState::writable,
                          {{"pilots.txt", "d pilots", kOld}, {"stats0.txt", "d stats", kOld},
                           {"starts.txt", "20\n/games/first/game\n", kOld}},
                          false, kData, {{stays}, {}, {}},
                          {{"pilots.txt", "g pilots"}, {"stats0.txt", "g stats"},
                           {"starts.txt", "50\n/games/first/game\n"}},
                          {{"pilots.txt", "d pilots"}, {"stats0.txt", "won again"}, {"starts.txt", counted(53)}},
                          true};
            row.record = RecordState::otherFolder;
            return row;
        }(),
        {"no Storage in a read-only game folder", GameState::noneReadOnly, {}, DataState::absent, {}, false,
         kData, kNoNotes, {}, {{"stats0.txt", "won again"}, {"starts.txt", counted(3)}}, true},
        {"moved before, the data home read-only with progress a later start wrote", GameState::writable,
         {{"pilots.txt", "g pilots", kOld}, {"stats0.txt", "g stats", kOld}, {"starts.txt", counted(2), kOld}},
         DataState::readOnly, {{"pilots.txt", "d pilots", kOld}, {"stats0.txt", "d stats", kOld},
                               {"starts.txt", "5\n", kFuture}}, true,
         kGame, {{"\"@DATA@\" can not be written, so the game uses \"@GAME@\"; the progress written last is in "
                  "\"@DATA@\""}, {}, {}},
         {{"pilots.txt", "g pilots"}, {"stats0.txt", "won again"}, {"starts.txt", counted(8)}},
         {{"pilots.txt", "d pilots"}, {"stats0.txt", "d stats"}, {"starts.txt", "5\n"}}, true},
        {"moved before, the data home read-only, its own files used last", GameState::writable,
         {{"pilots.txt", "g pilots", kOld}, {"stats0.txt", "g stats", kOld}, {"starts.txt", counted(6), kOld}},
         DataState::readOnly, {{"pilots.txt", "d pilots", kNew}, {"stats0.txt", "d stats", kNew},
                               {"starts.txt", "5\n", kNew}}, true,
         kGame, kNoNotes, {{"pilots.txt", "g pilots"}, {"stats0.txt", "won again"}, {"starts.txt", counted(9)}},
         {{"pilots.txt", "d pilots"}, {"stats0.txt", "d stats"}, {"starts.txt", "5\n"}}, true},
        {"moved before, the data home read-only, neither counted", GameState::writable, gameProgress,
         DataState::readOnly, dataProgress, true,
         kGame, {{"\"@DATA@\" can not be written, so the game uses \"@GAME@\"; other progress is in \"@DATA@\""},
                 {}, {}},
         {{"pilots.txt", "g pilots"}, {"stats0.txt", "won again"}, {"starts.txt", counted(3)}},
         {{"pilots.txt", "d pilots"}, {"stats0.txt", "d stats"}}, true},
        {"not moved, the data home read-only with progress", GameState::writable, {}, DataState::readOnly,
         dataProgress, false,
         kGame, kNoNotes, {{"stats0.txt", "won again"}, {"starts.txt", counted(3)}},
         {{"pilots.txt", "d pilots"}, {"stats0.txt", "d stats"}}, false},
        {"a file as Storage", GameState::file, {}, DataState::absent, {}, false,
         kData, kNoNotes, {}, {{"stats0.txt", "won again"}, {"starts.txt", unordered(3)}}, false},
        {"a link that leads nowhere as Storage", GameState::danglingLink, {}, DataState::writable, dataProgress,
         false, kData, kNoNotes, {},
         {{"pilots.txt", "d pilots"}, {"stats0.txt", "won again"}, {"starts.txt", unordered(3)}}, false},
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
         DataState::writable, {{"gamefolders.txt", kAFolder, kOld}}, false,
         kData, {{"can not read \"@DATA@/gamefolders.txt\" (not a regular file); the game folders that moved there "
                  "are not known", "and copied pilots.txt, stats0.txt there"}, {}, {}},
         gameKept,
         {{"pilots.txt", "g pilots"}, {"stats0.txt", "won again"},
          {"starts.txt", counted(3) + "can not read \"@DATA@/gamefolders.txt\" (not a regular file)\n"}}, false},
        unrecorded("an unrecorded move: a folder as the record", RecordState::folder,
                   "can not read \"@DATA@/gamefolders.txt\" (not a regular file"),
        unrecorded("an unrecorded move: a record nobody may read", RecordState::noAccess,
                   "can not read \"@DATA@/gamefolders.txt\" (Permission denied"),
        unrecorded("an unrecorded move: a record that is a link to nowhere", RecordState::danglingLink,
                   "can not read \"@DATA@/gamefolders.txt\" (No such file or directory"),
        unrecorded("an unrecorded move: a record that is a loop of links", RecordState::loop,
                   "can not read \"@DATA@/gamefolders.txt\" (Too many levels of symbolic links"),
        unrecorded("an unrecorded move: a record past 1 MiB", RecordState::tooLong,
                   "can not read \"@DATA@/gamefolders.txt\" (longer than 1048576 bytes"),
        unrecorded("an unrecorded move: a named pipe as the record", RecordState::pipe,
                   "can not read \"@DATA@/gamefolders.txt\" (not a regular file"),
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
                           {"starts.txt", counted(12)}},
                          true};
            row.record = RecordState::otherFolder;
            return row;
        }(),
        // The choice changes back: the other folder holds the win.
        [&] {
            CStateRow row{"moved before, the data home read-only, then writable again", GameState::writable,
                          {{"pilots.txt", "g pilots", kOld}, {"stats0.txt", "g stats", kOld},
                           {"starts.txt", counted(1), kOld}},
                          DataState::readOnlyOwned,
                          {{"pilots.txt", "d pilots", kNew}, {"stats0.txt", "d stats", kNew},
                           {"starts.txt", counted(1), kNew}},
                          true,
                          {false, true, true},
                          {{}, {"the game uses \"@DATA@\"; the progress written last is in \"@GAME@\""}, {}},
                          {{"pilots.txt", "g pilots"}, {"stats0.txt", "won"}, {"starts.txt", counted(2)}},
                          {{"pilots.txt", "d pilots"}, {"stats0.txt", "won again"}, {"starts.txt", counted(4)}}, true};
            row.change = [](const std::filesystem::path& at) { makeWritable(at / "data" / "quovan2" / "Storage"); };
            row.changeBefore = 2;
            return row;
        }(),
        [&] {
            CStateRow row{"a file as Storage, then taken away", GameState::file, {}, DataState::absent, {}, false,
                          {true, false, false},
                          {{}, {"the game uses \"@GAME@\"; other progress is in \"@DATA@\""}, {}},
                          {{"stats0.txt", "won again"}, {"starts.txt", sawUnordered(3, 1)}},
                          {{"stats0.txt", "won"}, {"starts.txt", unordered(1)}}, false};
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
                          {{}, {}, {"the game uses \"@GAME@\"; other progress is in \"@DATA@\""}},
                          {{"starts.txt", sawUnordered(3, 2)}},
                          {{"pilots.txt", "d pilots"}, {"stats0.txt", "won again"}, {"starts.txt", unordered(2)}},
                          false};
            row.change = [](const std::filesystem::path& at) {
                ASSERT_TRUE(std::filesystem::create_directory(at / "nowhere"));
            };
            row.changeBefore = 3;
            return row;
        }(),
        // Its own Storage back (a drive mounted again, a folder put back)
        // with a count from before: the data home's count, taken while that
        // could not be read, can not be ordered against it. Said once.
        mendedWithItsCount("a link that leads nowhere as Storage, then its folder back with its count",
                           GameState::danglingLink),
        mendedWithItsCount("a file as Storage, then the folder back in its place with its count", GameState::file),
        // Renamed, it can not be told from a copy whose first folder was
        // removed: a copy is compared with nothing.
        [&] {
            CStateRow row{"moved before, then renamed and writable", GameState::readOnlyOwned, gameProgress,
                          DataState::writable, dataProgress, true,
                          {true, false, false}, kNoNotes,
                          {{"pilots.txt", "g pilots"}, {"stats0.txt", "won again"}, {"starts.txt", counted(3)}},
                          {{"pilots.txt", "d pilots"}, {"stats0.txt", "won"}, {"starts.txt", "1\n@OLDFOLDER@\n"}},
                          false};
            row.change = [](const std::filesystem::path& at) {
                makeWritable(at / "game" / "Storage");
                makeWritable(at / "game");
                std::filesystem::rename(at / "game", at / "renamed");
            };
            row.changeBefore = 2;
            row.gameNameAfter = "renamed";
            return row;
        }(),
        // A data home that fills during the first move: the move stops at
        // the write that fails, said in the log (no box), the win after it
        // is not saved; once there is room the next start goes on with it.
        [&] {
            CStateRow row{"a data home that fills during the first move", GameState::readOnly, kCampaign,
                          DataState::absent, {}, false, kData,
                          {{"and copied control0.txt, control1.txt, fly_settings.txt, pilot0.txt, pilot1.txt there; "
                            "could not copy pilots.txt, stats0.txt, stats1.txt there",
                            "can not count this start in \"@DATA@/starts.txt\" (interrupted: Input/output error)"},
                           {"and copied pilots.txt, stats0.txt, stats1.txt there"},
                           {}},
                          contentsOfFiles(kCampaign), campaignWon(2), true};
            row.fullFromWrite = 6;
            row.fullUntilStart = 2;
            row.winsAfter = {1, 2, 3};
            row.told = {"This start saves none of the player's progress: the game brings the player's files from "
                        "\"@GAME@\" into \"@DATA@\" and can not write into \"@DATA@\" (\"stats0.txt\": interrupted"};
            return row;
        }(),
        // A data home full for good: the count's failed write is a line in
        // the log at each start; the player is told of the wins' only.
        [&] {
            CStateRow row{"moved before, the data home full", GameState::readOnly, gameProgress, DataState::writable,
                          dataProgress, true, kData,
                          {{"can not count this start in \"@DATA@/starts.txt\" (interrupted: Input/output error)"},
                           {"can not count this start in \"@DATA@/starts.txt\" (interrupted: Input/output error)"},
                           {"can not count this start in \"@DATA@/starts.txt\" (interrupted: Input/output error)"}},
                          gameKept, {{"pilots.txt", "d pilots"}, {"stats0.txt", "d stats"}}, true};
            row.fullFromWrite = 1;
            row.told = {"Can not save \"@DATA@/stats0.txt\"", "Can not save \"@DATA@/stats0.txt\""};
            return row;
        }(),
    };
    // A move that can never complete: the data home full from its first
    // write, full after two files, without a free inode. Each start plays
    // with the game folder's campaign, saves nothing and says so once.
    const auto neverCompletes = [&](const char* what, const char* tmpfs, int freePages,
                                    std::vector<const char*> notes, const char* failure) {
        CStateRow row{what, GameState::readOnly, kPilots, DataState::absent, {}, false,
                      kData, {notes, notes, notes}, contentsOfFiles(kPilots), {}, false};
        static std::deque<std::string> texts;
        texts.push_back("This start saves none of the player's progress: the game brings the player's files from "
                        "\"@GAME@\" into \"@DATA@\" and " + std::string(failure) +
                        ". The pilots, campaigns and settings are shown where they are. Make room in \"@DATA@\", "
                        "then start the game again: that start brings them.");
        row.told = {texts.back().c_str(), texts.back().c_str(), texts.back().c_str()};
        row.shown = {kAllShown, kAllShown, kAllShown};
        row.tmpfs = tmpfs;
        row.freePages = freePages;
        row.winsAfter = row.unsavedWinsAfter = {1, 2, 3};
        return row;
    };
    const char* const noCount = "can not count this start in \"@DATA@/starts.txt\" (write: No space left on device)";
    rows.push_back(neverCompletes("the move never completes: the data home full at 0 pages", "size=128k", 0,
                                  {"the game keeps the player's files in \"@DATA@\"; could not copy pilot0.txt, "
                                   "pilots.txt, stats0.txt, stats1.txt there (\"pilot0.txt\": write: No space left on "
                                   "device); they come at a later start, and until then the game saves no player files",
                                   noCount},
                                  "can not write into \"@DATA@\" (\"pilot0.txt\": write: No space left on device)"));
    rows.push_back([&] {
        CStateRow row = neverCompletes(
            "the move never completes: the data home full at 2 pages", "size=128k", 2,
            {"the game keeps the player's files in \"@DATA@\"; could not copy pilots.txt, stats1.txt there "
             "(\"stats1.txt\": write: No space left on device)",
             noCount},
            "can not write into \"@DATA@\" (\"stats1.txt\": write: No space left on device)");
        row.notes[0][0] = "and copied pilot0.txt, stats0.txt there; could not copy pilots.txt, stats1.txt there "
                          "(\"stats1.txt\": write: No space left on device)";
        row.dataAfter = {{"pilot0.txt", kPilots[0].bytes}, {"stats0.txt", kPilots[2].bytes}};
        return row;
    }());
    rows.push_back(neverCompletes("the move never completes: no free inode in the data home", "size=128k,nr_inodes=1",
                                  -1,
                                  {"the game keeps the player's files in \"@DATA@\"; could not copy pilot0.txt, "
                                   "pilots.txt, stats0.txt, stats1.txt there (can not make \"@DATA@\" (No space left "
                                   "on device)); they come at a later start"},
                                  "can not make \"@DATA@\" (No space left on device)"));
    // A file the move is to bring that it can not read holds the move, and
    // each start until it can: nothing is copied, the start says why and
    // what mends it; Rookie shows without the save it can not read. Mended
    // before the third, which completes the move; the win after it is kept.
    const auto unreadUntilMended = [&](const char* what, CFiles files, const std::string& reason,
                                       void (*mend)(const std::filesystem::path& row), bool shown = true) {
        static std::deque<std::string> texts;
        std::string listed;
        for (const CGivenFile& file : files)
            listed += (listed.empty() ? "" : ", ") + std::string(file.name);
        texts.push_back("could not copy " + listed + " there (can not read \"@GAME@/stats1.txt\" (" + reason +
                        ")); they come at a later start, and until then the game saves no player files");
        const char* held = texts.back().c_str();
        texts.push_back("the game keeps the player's files in \"@DATA@\" and copied " + listed + " there");
        const char* copied = texts.back().c_str();
        texts.push_back("This start saves none of the player's progress: the game brings the player's files from "
                        "\"@GAME@\" into \"@DATA@\" and can not read \"@GAME@/stats1.txt\" (" + reason +
                        "). The pilots, campaigns and settings are shown where they are. Once it can be read, start "
                        "the game again: that start brings them.");
        const char* told = texts.back().c_str();
        CStateRow row{what, GameState::readOnly, files, DataState::absent, {}, false,
                      kData, {{held}, {held}, {copied}}, {}, {}, true};
        row.told = {told, told};
        row.change = mend;
        row.changeBefore = 3;
        row.winsAfter = {1, 2, 3};
        row.unsavedWinsAfter = {1, 2};
        if (shown)
            row.shown = {kRookieUnread, kRookieUnread, kAllShown};
        return row;
    };
    rows.push_back([&] {
        CStateRow row = unreadUntilMended(
            "a player file the move can not read, into an empty data home",
            pilotsWithStats1({"stats1.txt", kRookieStats, kOld, 0, true}), "Permission denied",
            [](const std::filesystem::path& at) { makeWritable(at / "game" / "Storage" / "stats1.txt"); });
        row.gameAfter = contentsOfFiles(kPilots);
        row.dataAfter = pilotsMovedAndWon();
        return row;
    }());
    rows.push_back([&] {
        CStateRow row = unreadUntilMended(
            "a player file that is a link that leads nowhere", pilotsWithStats1({"stats1.txt", "\x01link gone", kOld}),
            "No such file or directory",
            [](const std::filesystem::path& at) { std::ofstream(at / "gone", std::ios::binary) << kRookieStats; });
        row.gameAfter = contentsOfFiles(kPilots);
        row.dataAfter = pilotsMovedAndWon();
        return row;
    }());
    rows.push_back([&] {
        CStateRow row = unreadUntilMended(
            "a player file that is a loop of links", pilotsWithStats1({"stats1.txt", kALoop, kOld}),
            "Too many levels of symbolic links", [](const std::filesystem::path& at) {
                ASSERT_TRUE(std::filesystem::remove(at / "loop"));
                std::ofstream(at / "loop", std::ios::binary) << kRookieStats;
            });
        row.gameAfter = contentsOfFiles(kPilots);
        row.dataAfter = pilotsMovedAndWon();
        return row;
    }());
    rows.push_back([&] {
        CStateRow row = unreadUntilMended(
            "player files past the bytes a move reads, into an empty data home",
            {{"pilots.txt", "g pilots", kOld}, {"stats0.txt", kLarge, kOld}, {"stats1.txt", kLarge, kOld, 0644, true}},
            "the player files would pass 64 MiB together",
            [](const std::filesystem::path& at) {
                std::ofstream(at / "game" / "Storage" / "stats1.txt", std::ios::binary) << "g stats1";
            },
            false);
        row.gameAfter = {{"pilots.txt", "g pilots"}, {"stats0.txt", kLargeRead}, {"stats1.txt", "g stats1"}};
        row.dataAfter = {{"pilots.txt", "g pilots"}, {"stats0.txt", "won again"}, {"stats1.txt", "g stats1"},
                         {"starts.txt", counted(3)}};
        return row;
    }());
    // Whether the data home holds progress of its own can not be told while
    // a progress file of either folder that the move compares can not be
    // read: the move waits. Mended before the third start.
    const auto untold = [&](const char* what, CFiles game, CFiles data, const char* unread,
                            void (*mend)(const std::filesystem::path& row), std::vector<const char*> extraNote,
                            const char* shown, std::vector<const char*> told) {
        static std::deque<std::string> texts;
        texts.push_back(std::string("the game keeps the player's files in \"@DATA@\"; could not copy pilot0.txt, "
                                    "stats1.txt there (can not read \"") +
                        unread + "\" (Permission denied) to tell whether \"@DATA@\" holds progress of its own); they "
                                 "come at a later start, and until then the game saves no player files; this folder's "
                                 "own files stay in \"@GAME@\": stats0.txt");
        std::vector<const char*> held = {texts.back().c_str()};
        held.insert(held.end(), extraNote.begin(), extraNote.end());
        CStateRow row{what, GameState::readOnly, std::move(game), DataState::writable, std::move(data), false,
                      kData, {held, held, {"and copied pilot0.txt, stats1.txt there"}},
                      contentsOfFiles(kPilots), pilotsMovedAndWon(), true};
        row.change = mend;
        row.changeBefore = 3;
        row.winsAfter = {1, 2, 3};
        row.unsavedWinsAfter = {1, 2};
        row.shown = {shown, shown, kAllShown};
        row.told = std::move(told);
        return row;
    };
    const char* const untoldBox = "the game brings the player's files from \"@GAME@\" into \"@DATA@\" and can not "
                                  "read \"";
    rows.push_back(untold(
        "a progress file of the data home that can not be read, equal to the game folder's", kPilots,
        {{"pilots.txt", kPilots[1].bytes, kNew}, {"stats0.txt", kPilots[2].bytes, kNew, 0, true}}, "@DATA@/stats0.txt",
        [](const std::filesystem::path& at) { makeWritable(at / "data" / "quovan2" / "Storage" / "stats0.txt"); }, {},
        "Ace:0 Rookie:1 difficulty 2",
        {untoldBox, "Can not read the player file \"stats0.txt\" (Permission denied)", untoldBox,
         "Can not read the player file \"stats0.txt\" (Permission denied)"}));
    rows.push_back(untold(
        "a progress file of the game folder that can not be read, the data home holding its copy",
        {kPilots[0], kPilots[1], {"stats0.txt", kPilots[2].bytes, kOld, 0, true}, kPilots[3]},
        {{"pilots.txt", kPilots[1].bytes, kNew}, {"stats0.txt", kPilots[2].bytes, kNew}}, "@GAME@/stats0.txt",
        [](const std::filesystem::path& at) { makeWritable(at / "game" / "Storage" / "stats0.txt"); },
        {"can not read \"@GAME@/stats0.txt\" (Permission denied); it is not copied"}, kAllShown,
        {untoldBox, untoldBox}));
    // Of two names that differ only in case the game reads its own
    // spelling: that one comes, the other stays.
    rows.push_back([&] {
        CFiles files = kPilots;
        files.push_back({"STATS1.txt", kNoSaves, kOld});
        CContents dataAfter = contentsOfFiles(kPilots);
        dataAfter.emplace_back("starts.txt", counted(3));
        CStateRow row{"two player files whose names differ only in case", GameState::readOnly, files,
                      DataState::absent, {}, false,
                      kData, {{"and copied pilot0.txt, pilots.txt, stats0.txt, stats1.txt there"}, {}, {}},
                      contentsOfFiles(files), dataAfter, true};
        row.winsAfter = {};
        row.shown = {kAllShown, kAllShown, kAllShown};
        return row;
    }());
    // An entry of a player file's name that is no file (a folder, a pipe)
    // is none: the game reads none there, and the move completes without it.
    rows.push_back([&] {
        const CFiles files = {kPilots[1], kPilots[2], {"stats1.txt", kAFolder, kOld}, {"pilot0.txt", kAPipe, kOld}};
        CStateRow row{"player files' names that are no regular files", GameState::readOnly, files,
                      DataState::absent, {}, false,
                      kData, {{"and copied pilots.txt, stats0.txt there"}, {}, {}},
                      {{"pilot0.txt", "<not a file>"}, {"pilots.txt", kPilots[1].bytes},
                       {"stats0.txt", kPilots[2].bytes}, {"stats1.txt", "<folder>"}},
                      {{"pilots.txt", kPilots[1].bytes}, {"stats0.txt", kPilots[2].bytes}, {"starts.txt", counted(3)}},
                      true};
        row.winsAfter = {};
        const char* const shown = "Ace:1 Rookie:0 difficulty 1";
        row.shown = {shown, shown, shown};
        return row;
    }());
    // A data home that can not be made (a file in its place) holds the
    // start as a full one does, until it can.
    rows.push_back([&] {
        CStateRow row{"a file where the data home's Storage would be, then taken away", GameState::readOnly, kPilots,
                      DataState::storageFile, {}, false,
                      kData,
                      {{"could not copy pilot0.txt, pilots.txt, stats0.txt, stats1.txt there (can not make \"@DATA@\" "
                        "(not a folder)); they come at a later start"},
                       {"could not copy pilot0.txt, pilots.txt, stats0.txt, stats1.txt there (can not make \"@DATA@\" "
                        "(not a folder)); they come at a later start"},
                       {"and copied pilot0.txt, pilots.txt, stats0.txt, stats1.txt there"}},
                      contentsOfFiles(kPilots), {}, true};
        row.dataAfter = pilotsMovedAndWon();
        row.dataAfter.back().second = counted(1);
        const char* const told = "and can not make \"@DATA@\" (not a folder). The pilots, campaigns and settings are "
                                 "shown where they are. Once \"@DATA@\" can be written, start the game again";
        row.told = {told, told};
        row.shown = {kAllShown, kAllShown, kAllShown};
        row.change = [](const std::filesystem::path& at) {
            ASSERT_TRUE(std::filesystem::remove(at / "data" / "quovan2" / "Storage"));
        };
        row.changeBefore = 3;
        row.winsAfter = {1, 2, 3};
        row.unsavedWinsAfter = {1, 2};
        return row;
    }());
    for (int write = 1; write <= int(kCampaignWrites.size()); ++write)
        rows.push_back(killed(write));
    for (int write = 1; write <= int(kCampaignWrites.size()); ++write)
        rows.push_back(fullThenRoom(write));
    return rows;
}

std::string replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& pairs)
{
    for (const auto& [from, to] : pairs)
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

// Every file of folder but the record (and the error log, unless withLog),
// with its bytes ("" for one that can not be read, "<folder>" for a
// folder, "<not a file>" for anything else); empty when it is no folder.
CContents contentsOf(const std::filesystem::path& folder, bool withLog = true)
{
    CContents files;
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename() == "gamefolders.txt" || (!withLog && entry.path().filename() == "errorlog.txt"))
            continue;
        if (entry.is_directory()) {
            files.emplace_back(entry.path().filename().string(), "<folder>");
            continue;
        }
        if (!entry.is_regular_file()) {
            files.emplace_back(entry.path().filename().string(), "<not a file>");
            continue;
        }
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
    // The pilot texts the pilot list's reader asks for.
    CStructuredDataText strings;
    strings.initFromText("ranger \"Ranger\" defaultCampaign \"Campaign\"");
    getLocaleStrings().load(strings);
    const std::vector<CStateRow> rows = stateRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const CStateRow& row = rows[i];
        SCOPED_TRACE(row.what);
        if (row.tmpfs && !std::getenv("BRAK_STORAGE_TEST_TMPFS"))
            continue;
        std::vector<std::string> told;
        Brak::setStorageReporter([&](const std::string& message) { told.push_back(message); });
        const std::string data = (rowData(root, i) / "quovan2" / "Storage").string();
        const std::string firstName =
            Brak::countedFolderName(std::filesystem::canonical(rowGame(root, i, row.gameName)).string());
        ::setenv("XDG_DATA_HOME", rowData(root, i).c_str(), 1);
        ASSERT_EQ(::chdir(rowGame(root, i, row.gameName).c_str()), 0);
        int writes = 0;
        bool full = false;
        Brak::setStorageWriteFailpoint([&](const std::string&) { return !full || ++writes < row.fullFromWrite; });
        bool won = false;
        for (int start = 1; start <= 3; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            if (start == row.changeBefore) {
                ASSERT_NO_FATAL_FAILURE(row.change(rowRoot(root, i)));
            }
            // The game folder as it is named now (a change may rename it).
            const std::string game = std::filesystem::current_path().string();
            Brak::diskNames::forget();
            if (start == 1 && row.killedAtWrite) {
                const pid_t child = ::fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    int count = 0;
                    Brak::setStorageWriteFailpoint([&](const std::string&) {
                        if (++count == row.killedAtWrite)
                            ::raise(SIGKILL);
                        return true;
                    });
                    prepareStorage();
                    ::_exit(0);
                }
                int status = 0;
                ASSERT_EQ(::waitpid(child, &status, 0), child);
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
                continue;
            }
            if (start == 1 && row.fullFromWrite)
                full = true;
            if (start == row.fullUntilStart)
                full = false;
            std::vector<std::string> notes;
            const bool inData = row.usesDataHome[std::size_t(start - 1)];
            const std::string folder = prepareStorage(&notes);
            EXPECT_EQ(folder, inData ? data : "./Storage");
            if (!row.loggedOnce.empty()) {
                EXPECT_EQ(openErrorLog(folder), "");
                writeStorageNotes(notes);
                platform::closeErrorLog();
            }
            tellStorageHold(folder);
            // The pilot page's list, as the game reads it at its start.
            if (const std::size_t at = std::size_t(start - 1); at < row.shown.size() && !row.shown[at].empty()) {
                mountGameData(folder);
                getPilotRoster() = {};
                getGameSettings() = {};
                loadPilotList();
                std::string shown;
                for (const CPilotInfo& pilot : getPilotRoster().pilots)
                    shown += pilot.name + ":" + std::to_string(pilot.saves.size()) + " ";
                EXPECT_EQ(shown + "difficulty " + std::to_string(getGameSettings().Difficulty), row.shown[at]);
                Brak::shutdownResourceSystem();
            }
            if (start == row.roomAfterStart)
                full = false;
            const auto& pieces = row.notes[std::size_t(start - 1)];
            EXPECT_EQ(notes.size(), pieces.size()) << ::testing::PrintToString(notes);
            for (std::size_t n = 0; n < std::min(notes.size(), pieces.size()); ++n) {
                EXPECT_EQ(notes[n].rfind("Storage: ", 0), 0u) << notes[n];
                EXPECT_NE(notes[n].find(replaced(pieces[n], {{"@GAME@", game + "/Storage"}, {"@DATA@", data}})),
                          std::string::npos)
                    << notes[n];
            }
            // The player wins a mission: it is saved where the game chose.
            if (std::find(row.winsAfter.begin(), row.winsAfter.end(), start) != row.winsAfter.end()) {
                const bool unsaved = std::find(row.unsavedWinsAfter.begin(), row.unsavedWinsAfter.end(), start) !=
                                     row.unsavedWinsAfter.end();
                EXPECT_EQ(Brak::writeStorageFile("stats0.txt", won ? "won again" : "won"), !full && !unsaved);
                won = true;
            }
        }
        Brak::setStorageWriteFailpoint(nullptr);
        EXPECT_EQ(told.size(), row.told.size()) << ::testing::PrintToString(told);
        const std::string gameStorage = std::filesystem::current_path().string() + "/Storage";
        for (std::size_t n = 0; n < std::min(told.size(), row.told.size()); ++n)
            EXPECT_NE(told[n].find(replaced(row.told[n], {{"@GAME@", gameStorage}, {"@DATA@", data}})),
                      std::string::npos)
                << told[n];
        const std::filesystem::path game = rowGame(root, i, row.gameNameAfter ? row.gameNameAfter : row.gameName);
        const std::vector<std::pair<std::string, std::string>> names = {
            {"@OLDFOLDER@", firstName},
            {"@FOLDER@", Brak::countedFolderName(std::filesystem::canonical(game).string())},
            {"@DATA@", data}};
        const auto expected = [&](CContents files) {
            for (auto& file : files)
                file.second = replaced(file.second, names);
            std::sort(files.begin(), files.end());
            return files;
        };
        for (const char* once : row.loggedOnce) {
            std::ifstream in(std::filesystem::path(data) / "errorlog.txt", std::ios::binary);
            const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            const std::string piece = replaced(once, {{"@GAME@", gameStorage}, {"@DATA@", data}});
            const std::size_t at = log.find(piece);
            EXPECT_NE(at, std::string::npos) << log;
            EXPECT_EQ(log.find(piece, at + 1), std::string::npos) << log;
        }
        EXPECT_EQ(contentsOf(game / "Storage", row.loggedOnce.empty()), expected(row.gameAfter));
        EXPECT_EQ(contentsOf(data, row.loggedOnce.empty()), expected(row.dataAfter));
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
    const auto write = [&](const std::filesystem::path& folder, const CGivenFile& file, bool owned,
                           const std::string& gameFolder, const std::filesystem::path& row) {
        const std::filesystem::path path = folder / file.name;
        if (file.bytes == kAFolder || file.bytes == kAPipe) {
            if (file.bytes == kAFolder)
                std::filesystem::create_directory(path);
            else
                ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
            if (owned)
                own(path);
            return;
        }
        if (file.bytes == kALoop || file.bytes.rfind(kLinkTo, 0) == 0) {
            const bool loop = file.bytes == kALoop;
            std::filesystem::create_symlink(row / (loop ? "loop" : file.bytes.substr(std::strlen(kLinkTo))), path);
            if (loop)
                std::filesystem::create_symlink(row / "loop", row / "loop");
            return;
        }
        const std::string bytes = replaced(file.bytes, {{"@FOLDER@", Brak::countedFolderName(gameFolder)}});
        std::ofstream(path, std::ios::binary) << (bytes == kLarge || bytes == kNoAccess ? "" : bytes);
        if (bytes == kLarge)
            std::filesystem::resize_file(path, 33u << 20);
        const auto when = now - std::chrono::hours(file.hoursAgo);
        const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
        const timespec times[2] = {{since / 1000000000, since % 1000000000}, {since / 1000000000, since % 1000000000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
        if (owned || file.mine)
            own(path);
        if (bytes == kNoAccess)
            ::chmod(path.c_str(), 0);
        if (file.mode >= 0)
            ::chmod(path.c_str(), mode_t(file.mode));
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
    // The rows on a small file system of their own: as root, in a mount
    // namespace of this process, gone with it.
    const bool tmpfs = root && ::unshare(CLONE_NEWNS) == 0 &&
                       ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    std::vector<std::filesystem::path> mounted;
    const std::vector<CStateRow> rows = stateRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const CStateRow& row = rows[i];
        if (row.tmpfs && !tmpfs)
            continue;
        const std::filesystem::path game = rowGame(dir.path(), i, row.gameName);
        const std::filesystem::path data = rowData(dir.path(), i);
        const std::filesystem::path storage = game / "Storage";
        std::filesystem::create_directories(game);
        std::filesystem::create_directories(data);
        if (row.tmpfs) {
            ASSERT_EQ(::mount("tmpfs", data.c_str(), "tmpfs", 0, row.tmpfs), 0) << std::strerror(errno);
            mounted.push_back(data);
            if (row.freePages >= 0) {
                struct statvfs space {};
                ASSERT_EQ(::statvfs(data.c_str(), &space), 0);
                std::ofstream(data / "filler", std::ios::binary)
                    << std::string((space.f_bavail - std::uint64_t(row.freePages)) * space.f_frsize, 'f');
                ASSERT_EQ(::statvfs(data.c_str(), &space), 0);
                ASSERT_EQ(space.f_bavail, std::uint64_t(row.freePages));
            }
        }
        ::chmod(rowRoot(dir.path(), i).c_str(), 0755);
        own(rowRoot(dir.path(), i));
        own(data);
        const std::string gameFolder = std::filesystem::canonical(game).string();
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
                ASSERT_NO_FATAL_FAILURE(write(storage, file, gameOwned, gameFolder, rowRoot(dir.path(), i)));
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
        if (row.data == DataState::storageFile) {
            std::filesystem::create_directories(data / "quovan2");
            own(data / "quovan2");
            std::ofstream(data / "quovan2" / "Storage") << "not a folder";
            own(data / "quovan2" / "Storage");
            continue;
        }
        const std::filesystem::path moved = data / "quovan2" / "Storage";
        const bool dataOwned = row.data != DataState::readOnly;
        std::filesystem::create_directories(moved);
        for (const CGivenFile& file : row.dataFiles)
            ASSERT_NO_FATAL_FAILURE(write(moved, file, dataOwned, gameFolder, rowRoot(dir.path(), i)));
        if (row.movedBefore) {
            std::ofstream(moved / "gamefolders.txt") << "/elsewhere\n" << gameFolder << "\n";
            if (dataOwned)
                own(moved / "gamefolders.txt");
        }
        ASSERT_NO_FATAL_FAILURE(writeRecord(moved, row.record, gameFolder));
        if (dataOwned) {
            own(data / "quovan2");
            own(moved);
        }
        if (row.data != DataState::writable)
            readOnly.push_back(moved);
    }
    for (const auto& path : readOnly)
        ::chmod(path.c_str(), 0555);

    if (tmpfs)
        ::setenv("BRAK_STORAGE_TEST_TMPFS", "1", 1);
    ASSERT_NO_FATAL_FAILURE(runChild("BRAK_STORAGE_TEST_STATES", dir.path().string(), (dir.path() / "unused").string(),
                                     "FolderStatesChild", root ? setpriv : nullptr));
    ::unsetenv("BRAK_STORAGE_TEST_TMPFS");
    for (const auto& path : readOnly)
        ::chmod(path.c_str(), 0755);
    for (const auto& path : mounted)
        ::umount(path.c_str());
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
