// Player files in the "Storage" folder, written atomically: the new bytes go
// to "<name>.tmp" beside the file, are flushed to the disk, and the
// temporary file is renamed over the old one (whose spelling on disk is
// found without regard to case), so a reader sees the old file or the new
// one, never a short one. Then the name leaves the cache of open files, so
// the next open reads the new bytes.
//
// Writers never throw: a failure logs one debug line naming the file,
// removes the temporary file, keeps the old file and the cache, and answers
// false. The player hears of it too, through the storage reporter: once per
// file until a write of that file succeeds again. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Brak {

// The folder on disk; "Storage" until the start-up names it.
const std::string& getStorageFolder();
void setStorageFolder(const std::string& folder);

// Replaces (or creates) the file name in the storage folder with bytes.
bool writeStorageFile(const std::string& name, std::string_view bytes);
// Removes the file (any spelling on disk); true when it is gone.
bool removeStorageFile(const std::string& name);

// Removes the "*.txt.tmp" files that a write cut short (a kill, a power
// loss) left in the storage folder; answers their names.
std::vector<std::string> removeStaleStorageTemporaries();

// Renames the file name of the storage folder beside itself, to the first
// of "<name>.bad", "<name>.bad2", ... that does not exist (never over
// another file), and forgets it in the cache of open files. Answers the new
// name, or "" when there is no such file or it could not be renamed.
std::string setStorageFileAside(const std::string& name);

// Tells the player of a problem with a player file: by default one line in
// the error log and a warning box. setStorageReporter answers the previous
// reporter; null restores the default.
using StorageReporter = std::function<void(const std::string& message)>;
StorageReporter setStorageReporter(StorageReporter reporter);
void reportStorageProblem(const std::string& message);

// Tests: called with the temporary file's path after it was flushed and
// before the rename; false fails the write there. Null removes it.
void setStorageWriteFailpoint(std::function<bool(const std::string& temporaryPath)> failpoint);

} // namespace Brak
