// Where the player's "Storage" folder is: the game folder's, or
// "quovan2/Storage" in the user's data folder when the game folder's can
// not be written or the player's latest files are there. The game, gamerun
// and the tools that mount a game folder all choose it here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Brak {

// Where "Storage" can live, as seen on disk and in the environment.
struct CStorageProbe {
    std::string gameFolder = ".";
    std::string existing;            // the game folder's "Storage" in any case; "" when there is none
    bool existingWritable = false;   // the user may write and enter it
    bool gameFolderWritable = false; // a "Storage" may be made in the game folder
    const char* xdgDataHome = nullptr;
    const char* home = nullptr;
    // When the player files of the game folder's "Storage" and of the data
    // folder's were last written (nanoseconds since the epoch); -1 when it
    // holds none.
    std::int64_t gameFilesWritten = -1;
    std::int64_t dataHomeFilesWritten = -1;
};

// The chosen folder; empty when there is none.
struct CStorageChoice {
    std::string folder;
    bool inGameFolder = false; // else in the user's data folder, made with its parents
    // The game folder's "Storage" could be used, but the player's files in
    // the data folder were written later or it holds none.
    bool overGameFolder = false;
    // The folder not chosen, when it holds player files too; else "".
    std::string other;
    // Those were written last: only when the game folder can not be written.
    bool otherNewer = false;
};

// "<data home>/quovan2/Storage": "$XDG_DATA_HOME" when absolute, else
// "$HOME/.local/share"; "" when neither is set.
std::string dataHomeStorageFolder(const char* xdgDataHome, const char* home);

// Whether name is a file that holds the player's progress: the pilot list
// "pilots.txt", a pilot's "stats<N>.txt", "pilot<N>.txt" or
// "control<N>.txt" (any case).
bool isPlayerProgressFile(std::string_view name);

// When the player files in folder were last written; -1 when it holds none.
std::int64_t playerFilesWritten(const std::string& folder);

// The disk and the environment for the game folder (a path, "." for the
// current folder).
CStorageProbe probeStorage(const std::string& gameFolder);

// The game folder's "Storage" (made as "<gameFolder>/Storage" when there
// is none) when it is writable or can be made there,
// unless the data folder's holds player files written after the game
// folder's (or it alone holds any); else the data folder's; else none.
CStorageChoice chooseStorageFolder(const CStorageProbe& probe);

// The folder the game would use for the game folder, without making or
// locking anything ("" when there is none).
std::string findStorageFolder(const std::string& gameFolder);

} // namespace Brak
