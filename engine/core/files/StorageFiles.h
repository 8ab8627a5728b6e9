// Player files in the "Storage" folder, written atomically: the new bytes go
// to "<name>.tmp" beside the file, are flushed to the disk, and the
// temporary file is renamed over the old one (whose spelling on disk is
// found without regard to case), so a reader sees the old file or the new
// one, never a short one. Then the name leaves the cache of open files, so
// the next open reads the new bytes.
//
// Writers never throw: a failure logs one debug line naming the file,
// removes the temporary file, keeps the old file and the cache, and answers
// false. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace Brak {

// The folder on disk; "Storage" until the start-up names it.
const std::string& getStorageFolder();
void setStorageFolder(const std::string& folder);

// Replaces (or creates) the file name in the storage folder with bytes.
bool writeStorageFile(const std::string& name, std::string_view bytes);
// Removes the file (any spelling on disk); true when it is gone.
bool removeStorageFile(const std::string& name);

// Tests: called with the temporary file's path after it was flushed and
// before the rename; false fails the write there. Null removes it.
void setStorageWriteFailpoint(std::function<bool(const std::string& temporaryPath)> failpoint);

} // namespace Brak
