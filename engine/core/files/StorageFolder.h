// Where the player's "Storage" folder is, for one game folder:
//
// - A game folder keeps the player's files in its own "Storage" while that
//   can be written (or made). One that can not (a read-only folder, a
//   "Storage" that is a file or a link that leads nowhere) is served by
//   "quovan2/Storage" in the user's data folder.
// - A game folder whose "Storage" is a folder (or absent) moves there once:
//   its player files come along, and the move is recorded in the data
//   folder ("gamefolders.txt", one game folder a line). A recorded game
//   folder stays there, also once its own folder can be written again.
// - The data folder serves no other game folder: a writable copy of the
//   game uses its own "Storage", whatever the data folder holds.
// - A folder that can not be written is never chosen over one that can.
//
// The game, gamerun and the tools that mount a game folder all choose here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Brak {

// Where "Storage" can live, as seen on disk and in the environment.
struct CStorageProbe {
    std::string gameFolder = ".";
    // The game folder's "Storage" in any case and of any kind (a file, a
    // link that leads nowhere); "" when there is none.
    std::string existing;
    bool existingIsFolder = false;   // it is a folder, or a link to one
    bool existingReadable = false;   // its listing and files can be read
    bool existingWritable = false;   // the user may write and enter it
    bool gameFolderWritable = false; // a "Storage" may be made in the game folder
    const char* xdgDataHome = nullptr;
    const char* home = nullptr;
    // The data folder's "Storage" may be written, or made with its parents.
    bool dataHomeWritable = false;
    // The data folder's record names the game folder: it moved there before.
    bool moved = false;
    // Why the record could not be read; "" when it was or there is none.
    std::string recordProblem;
};

// The chosen folder; empty when there is none.
struct CStorageChoice {
    std::string folder;
    bool inGameFolder = false; // else in the user's data folder, made with its parents
    // The game folder moves into the data folder now: its player files come
    // along and the move is recorded.
    bool move = false;
    // The folder the game folder would use else, to compare with: the data
    // folder when the game folder's is chosen, the game folder's readable
    // "Storage" when the data folder is; "" when there is none.
    std::string other;
};

// "<data home>/quovan2/Storage": "$XDG_DATA_HOME" when absolute, else
// "$HOME/.local/share"; "" when neither is set.
std::string dataHomeStorageFolder(const char* xdgDataHome, const char* home);

// Whether name is a player file that comes along at a move: the pilot list
// "pilots.txt", a pilot's "stats<N>.txt", "pilot<N>.txt" or
// "control<N>.txt", the quick-flight settings "fly_settings.txt" (any case).
bool isPlayerFile(std::string_view name);
// Whether name is one of the files that hold the player's progress: the
// pilot list and a pilot's statistics.
bool isPlayerProgressFile(std::string_view name);

// A player file that could not be read: its path and why.
struct CUnreadPlayerFile {
    std::string path;
    std::string reason;
};
// Whether folder holds a progress file that other lacks or holds with other
// bytes; past limit bytes read in all, the files count as differing. With
// unread, a pair that can not be compared (either file can not be read, or
// would pass limit) is passed over instead, the first such file set there;
// the answer then tells only a difference that was seen.
bool progressDiffers(const std::string& folder, const std::string& other, std::uint64_t limit,
                     CUnreadPlayerFile* unread = nullptr);

// Reads the regular file path whole into bytes when it holds at most limit
// bytes; false with reason (the system's, or which limit) set. Anything but
// a regular file (a pipe, a device) is refused without waiting on it.
bool readPlayerFile(const std::string& path, std::uint64_t limit, std::string& bytes, std::string& reason);

// The record of the game folders that moved into a data folder's
// "Storage": this file there, one absolute path a line.
inline constexpr const char* kMovedFoldersRecord = "gamefolders.txt";
// The longest record that is read, and written.
inline constexpr std::size_t kMaxMovedFoldersRecordBytes = 1 << 20;
// Whether the record's text names folder (an absolute path).
bool recordNamesFolder(std::string_view record, std::string_view folder);
// The record's text with folder added at its end; the text as it was when
// it names it already, or when folder can not be a line of it.
std::string recordWithFolder(std::string_view record, std::string_view folder);
// Reads the record of storageFolder into text ("" when there is none);
// false with problem (the file's path and the reason) when it can not be
// read.
bool readMovedFoldersRecord(const std::string& storageFolder, std::string& text, std::string& problem);

// The count of the starts that used a "Storage" folder: this file there.
// Each start writes into the folder it uses one more than the larger count
// of that folder and of the other it could have used, with the game folder
// it served, so that the folder with the larger count is the one a later
// start of that game folder used: decided by what the files hold, never by
// their dates, which a copy renews. Its lines: the count (digits, at most
// 19), the game folder (as the record names it, line breaks and "%"
// written as "%0A", "%0D", "%25"), the record's problem when the start
// told it (so that it is told once), and, where it applies, the order: "?"
// from a start that could not read the other folder's count, the number of
// such a count of the other folder that the start saw.
inline constexpr const char* kStartCountFile = "starts.txt";
// The largest count that is read, and written; a count there stays.
inline constexpr std::uint64_t kMaxStartCount = 9999999999999999999ull;
// The longest start count that is read, and written.
inline constexpr std::size_t kMaxStartCountBytes = 64 << 10;

struct CStartCount {
    bool known = false; // the file read, its first line a count
    std::uint64_t count = 0;
    std::string gameFolder;    // as written ("" for a count of an older version)
    std::string recordProblem; // as written
    // Taken while the other folder's count could not be read (the game
    // folder's "Storage" a file, or a link that leads nowhere): it says
    // nothing of the order against that folder's count.
    bool unordered = false;
    // The other folder's unordered count that this start saw.
    std::optional<std::uint64_t> seenUnordered;
};
// The count in storageFolder; not known when there is none or it does not
// read (a folder, a pipe, too long, no count on its first line).
CStartCount readStartCount(const std::string& storageFolder);
// The count a start-count file's text holds.
CStartCount startCountOf(std::string_view text);
// The text of a count: the count capped at kMaxStartCount; the order, the
// record's problem, then the game folder, left out while the text would
// pass kMaxStartCountBytes.
std::string startCountText(const CStartCount& count);
// A game folder's name as a count file writes it, on one line.
std::string countedFolderName(std::string_view gameFolder);

// Whether a start of the game folder used the other folder after the last
// one that used the folder in use, as their counts tell. A folder's count
// speaks for the game folder when it names it, or when the folder is the
// data home of a moved game folder (shared: every moved game folder's starts
// count there). A count that names another game folder (copied with its
// folder, or another install's) tells that the game folder's starts have
// not used that folder since; a missing or unreadable one, or one without a
// game folder, tells nothing. The other folder is compared only when its
// count speaks for the game folder or it is the shared data home: a folder
// that never served the game folder is compared with nothing. The other's
// unordered count was taken later than the in-use one when that one saw an
// earlier one, not later when it saw this one, and may have been when it
// saw none (the Storage mended: the counts can not tell).
enum class OtherFolderUse {
    notLater, // not used later, or nothing to compare
    later,    // used later
    unknown,  // the other may hold later progress: the counts can not tell
};
OtherFolderUse otherFolderUse(const CStartCount& inUse, bool inUseShared, const CStartCount& other, bool otherShared,
                              std::string_view gameFolder);
// Whether the last start that used a folder served the game folder, after
// every counted start of the game folder that used the other folder: a
// repeated move says nothing new.
bool servedLast(const CStartCount& folder, const CStartCount& other, std::string_view gameFolder);

// The game folder's absolute path without links, as the record names it;
// "" when it can not be found.
std::string recordedFolderName(const std::string& gameFolder);

// The disk and the environment for the game folder (a path, "." for the
// current folder).
CStorageProbe probeStorage(const std::string& gameFolder);

// The game folder's "Storage" (made as "<gameFolder>/Storage" when there is
// none) when it can be written, unless the game folder moved into the data
// folder before and that can be written; else the data folder's (a move
// when the game folder has not moved yet and its "Storage" is a folder or
// absent); else none.
CStorageChoice chooseStorageFolder(const CStorageProbe& probe);

// The folder the game would use for the game folder, without making or
// locking anything ("" when there is none).
std::string findStorageFolder(const std::string& gameFolder);

} // namespace Brak
