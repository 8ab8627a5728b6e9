// Player files in the "Storage" folder, written atomically: the new bytes go
// to "<name>.<process id>.tmp" beside the file (made afresh, never through
// a link), are flushed to the disk, and the temporary file is renamed over
// the old one (whose spelling on disk is
// found without regard to case), so a reader sees the old file or the new
// one, never a short one. Then the name leaves the cache of open files, so
// the next open reads the new bytes.
//
// Writers never throw: a failure logs one debug line naming the file,
// removes the temporary file, keeps the old file and the cache, and answers
// false. The player hears of it too, through the storage reporter: once per
// file until a write of that file succeeds again. Main thread only.
#pragma once

#include "engine/core/files/MappedMemory.h"
#include "engine/core/scene/RefPtr.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CStructuredDataText;

namespace Brak {

// The folder on disk; "Storage" until the start-up names it. Naming
// another folder lets go of the lock below.
const std::string& getStorageFolder();
void setStorageFolder(const std::string& folder);

// Takes the storage folder for this process: an advisory lock on the
// folder, held until another folder is named or the process ends. False
// when another process holds it; the folder is then read-only for this
// one (writes, removals, set-asides and the removal of stale temporaries
// are refused) so that two instances never save over each other. Where
// the file system has no locks the folder stays writable.
bool lockStorageFolder();
// Whether writes are refused: another process holds the folder, or the
// start held it (below).
bool isStorageReadOnly();
// Whether another process holds the folder (lockStorageFolder refused).
bool isStorageLockedElsewhere();
// A start held by a move into the folder that is not complete: it saves
// nothing, reads the player files the move has still to bring where they
// are, and tells the player so once.
struct CStorageHold {
    std::string why;  // ends the failure of a refused write ("write: <why>")
    std::string told; // what the start tells the player
    // The folder of the files read where they are, and their names.
    std::string from;
    std::vector<std::string> files;
};
// Makes the folder read-only for this process as when another process
// holds it, until another folder is named.
void holdStorageFolder(CStorageHold hold);
// The start's hold; null when the start did not hold the folder.
const CStorageHold* getStorageHold();

// Replaces (or creates) the file name in the storage folder with bytes.
// A kept file (see readStorageFile) is not written: false.
bool writeStorageFile(const std::string& name, std::string_view bytes);
// The same without telling the player: a failure answers false with
// failure set to the step and the system's reason ("write: No space left
// on device").
bool writeStorageFileUnreported(const std::string& name, std::string_view bytes, std::string& failure);
// Removes the file (any spelling on disk); true when it is gone. A kept
// file stays: false.
bool removeStorageFile(const std::string& name);

// Removes the "*.txt.tmp" and "*.txt.<id>.tmp" files that a write cut short
// (a kill, a power loss) left in the storage folder; answers their names.
// Call it only while the folder is locked.
std::vector<std::string> removeStaleStorageTemporaries();

// Renames the file name of the storage folder beside itself, to the first
// of "<name>.bad", "<name>.bad2", ... that does not exist (never over
// another file), and forgets it in the cache of open files. Answers the new
// name, or "" when there is no such file or it could not be renamed.
std::string setStorageFileAside(const std::string& name);

// Reads the player file name through the file system with read, which
// gets a reader over its text. A file whose text does not read whole (the
// reader's error) is set aside; one that cannot be opened or read, or
// cannot be set aside, is kept where it is and no write or removal touches
// it until another folder is named. The player is told once per file: the
// error (a file the system refused with the system's reason), where the
// file is kept and what the game does instead (instead's text). False then;
// nothing is thrown for the file itself.
bool readStorageFile(const std::string& name, const std::function<void(CStructuredDataText&)>& read,
                     const std::function<std::string()>& instead);

// A player file the system would not open or read: its absolute path and
// the system's reason.
struct CUnreadStorageFile {
    std::string path;
    std::string reason;
};

// The opening step of readStorageFile, for a reader whose errors are its
// caller's: the file, or null when the system will not open or read it
// (told and kept as above; unread, when given, then says which and why).
// A name no file system holds throws the resource system's error.
CRefPtr<JMappedMemory> openStorageFile(const std::string& name, const std::function<std::string()>& instead,
                                       CUnreadStorageFile* unread = nullptr);

// Tells the player of a problem with a player file: by default one line in
// the error log and a warning box. setStorageReporter answers the previous
// reporter; null restores the default.
using StorageReporter = std::function<void(const std::string& message)>;
StorageReporter setStorageReporter(StorageReporter reporter);
void reportStorageProblem(const std::string& message);
// The same for what the player's folders are, no fault of the game: the
// log's line is of the type below, and one the log can not take (a full
// disk) is on the terminal only, counted as no fault.
void reportStorageNote(const std::string& message);
// The type of the error log's lines that tell the player where his files
// are.
inline constexpr const char* kStorageNoteType = "storage";

// Tests: called with the temporary file's path after it was flushed and
// before the rename; false fails the write there. Null removes it.
void setStorageWriteFailpoint(std::function<bool(const std::string& temporaryPath)> failpoint);

} // namespace Brak
