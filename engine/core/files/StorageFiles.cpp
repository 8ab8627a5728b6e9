/*
 * Reads, replaces, removes and sets aside the player's files in one folder, and decides when it
 * must leave them alone. Shared state in the unnamed namespace steers this: a folder-wide refusal
 * (readOnly) and a per-file one (keptFiles) are checked before a change, and setStorageFolder
 * resets both. Reading goes through the resource system's cache, while changes go straight to the
 * disk, so a successful write, removal or move then calls diskNames::forget and drops the name
 * from that cache. A failed read puts the name in keptFiles or moves the file aside, which decides
 * whether a later write may use the name.
 */
#include "engine/core/files/StorageFiles.h"

#include "engine/core/files/DiskNames.h"
#include "engine/core/files/PlainMappedFile.h"
#include "engine/core/files/ResourceName.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/ErrorLogLine.h"
#include "engine/core/text/StructuredDataText.h"
#include "platform/win32/System.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>

namespace Brak {

namespace {

std::string storageFolder = "Storage";
// The locked folder's descriptor (-1 none), and whether another process
// holds the lock.
int lockDescriptor = -1;
// Set by a refused lock or by a hold, so it can be true while lockedElsewhere is false.
bool readOnly = false;
bool lockedElsewhere = false;
// Why writes are refused while readOnly.
std::string readOnlyWhy;
// The start's hold, when held.
std::optional<CStorageHold> startHold;
std::function<bool(const std::string&)> writeFailpoint;
StorageReporter reporter;
// Lower-case names whose failed write was reported and not yet mended.
std::set<std::string> reportedWrites;
// Lower-case names of files that could not be read or set aside: the
// player was told, and nothing writes or removes them.
std::set<std::string> keptFiles;

void logFailure(const std::string& path, const char* step, int error)
{
    const std::string line = "Can not write \"" + path + "\" (" + step + ": " + std::strerror(error) + ")\n";
    OutputDebugStringA(line.c_str());
}

// The player hears of the first failure of each file.
void reportFailedWrite(const std::string& name, const std::string& path, const char* step, int error)
{
    // The key is lower-cased, so "Options.txt" and "options.txt" share one report. writeFile
    // erases it after a success, which lets a later failure be told again.
    if (!reportedWrites.insert(lowerAscii(name)).second)
        return;
    reportStorageProblem("Can not save \"" + path + "\" (" + step + ": " + std::strerror(error) +
                         "); the file keeps what it held before");
}

void showReport(const std::string& message)
{
    MessageBoxA(nullptr, message.c_str(), "Player files", MB_OK | MB_ICONWARNING);
}

// The path on disk of name in the storage folder: its existing spelling,
// else the name as given.
std::string targetPath(const std::string& name)
{
    // Keeping the spelling on disk matters where the file system tells case apart: writing
    // "options.txt" beside an existing "Options.txt" would leave two files that answer to one
    // name.
    if (const auto existing = diskNames::resolve(storageFolder, name, diskNames::Kind::file))
        return *existing;
    return storageFolder + "/" + name;
}

// A write may take fewer bytes than offered: of 10 bytes it may accept 4, and the loop goes on
// with the other 6. On false errno still holds the reason, which the caller must read before its
// next system call. Empty input succeeds without a write.
bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Refuses a change while another process holds the folder.
bool refusedReadOnly(const std::string& path, const char* step)
{
    if (!readOnly)
        return false;
    // No system call has failed here; EROFS only supplies the reason text for the log line.
    logFailure(path, step, EROFS);
    return true;
}

// Refuses a change of a file kept where it is.
bool refusedKept(const std::string& name, const std::string& path, const char* step)
{
    if (!keptFiles.count(lowerAscii(name)))
        return false;
    const std::string line = "Can not " + std::string(step) + " \"" + path +
                             "\": it could not be read and stays as it is\n";
    OutputDebugStringA(line.c_str());
    return true;
}

// A fresh temporary file of this process beside name; -1 with errno set.
int createTemporary(const std::string& temporary)
{
    // O_EXCL makes the open fail when the name exists, even as a symbolic link, so the bytes can
    // only go into a file made by this call.
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
    int fd = ::open(temporary.c_str(), flags, 0666);
    // The retry happens once and is exclusive again. When the unlink fails, errno is put back to
    // EEXIST, so the caller reports why the create failed and not why the clean-up did.
    if (fd < 0 && errno == EEXIST) {
        // Left by a process of the same id that was killed: never written
        // through, replaced.
        if (::unlink(temporary.c_str()) == 0)
            fd = ::open(temporary.c_str(), flags, 0666);
        else
            errno = EEXIST;
    }
    return fd;
}

// A rename lives in the folder, not in the file, so the folder needs its own flush to outlast a
// power loss. Nothing is answered because the file has already been replaced by then.
void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

const std::string& getStorageFolder() { return storageFolder; }
// The new folder starts writable and without a lock, so lockStorageFolder has to be called again
// after this. The reporter and the write failpoint carry over.
void setStorageFolder(const std::string& folder)
{
    storageFolder = folder;
    reportedWrites.clear();
    keptFiles.clear();
    // Closing (never unlocking): a forked child shares the parent's lock.
    if (lockDescriptor >= 0)
        ::close(lockDescriptor);
    // Without this reset the next lockStorageFolder would return early and never lock the new
    // folder.
    lockDescriptor = -1;
    readOnly = false;
    lockedElsewhere = false;
    readOnlyWhy.clear();
    startHold.reset();
}

// May be called again: with the lock held it does nothing, and after a refusal it tries once more.
bool lockStorageFolder()
{
    if (lockDescriptor >= 0)
        return true;
    const int fd = ::open(storageFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that can not be opened, for instance because it does not exist yet, changes
    // nothing; the answer repeats what the last attempt found.
    if (fd < 0)
        return !lockedElsewhere;
    // LOCK_NB returns at once instead of waiting for the other process. The lock lasts as long as
    // the open descriptor, which is why fd is stored on success and not closed.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, since close may overwrite errno.
        const int error = errno;
        ::close(fd);
        // Only EWOULDBLOCK means that somebody holds the lock. Any other error counts as a file
        // system without locks, and the call answers true with no lock held.
        lockedElsewhere = error == EWOULDBLOCK;
        if (lockedElsewhere) {
            readOnly = true;
            readOnlyWhy = "another instance of the game uses the folder";
        }
        return !lockedElsewhere;
    }
    lockDescriptor = fd;
    // The other process let go.
    if (lockedElsewhere) {
        lockedElsewhere = false;
        readOnly = false;
        readOnlyWhy.clear();
    }
    return true;
}

bool isStorageReadOnly() { return readOnly; }
bool isStorageLockedElsewhere() { return lockedElsewhere; }

void holdStorageFolder(CStorageHold hold)
{
    readOnly = true;
    // Copied before hold is moved from on the next line.
    readOnlyWhy = hold.why;
    startHold = std::move(hold);
}

// Points into startHold, so the pointer must not be kept across a call of setStorageFolder, which
// destroys the hold.
const CStorageHold* getStorageHold() { return startHold ? &*startHold : nullptr; }

StorageReporter setStorageReporter(StorageReporter next)
{
    StorageReporter previous = std::move(reporter);
    reporter = std::move(next);
    return previous;
}

void reportStorageProblem(const std::string& message)
{
    // A set reporter replaces both the log line and the message box.
    if (reporter)
        return reporter(message);
    writeErrorLogNote("player files", message);
    showReport(message);
}

void reportStorageNote(const std::string& message)
{
    // The reporter gets notes and problems through the same call and can tell them apart only by
    // their text.
    if (reporter)
        return reporter(message);
    platform::writeErrorLog(formatErrorLogLine(kStorageNoteType, message), false);
    showReport(message);
}

std::vector<std::string> removeStaleStorageTemporaries()
{
    std::vector<std::string> removed;
    if (readOnly)
        return removed;
    // "options.txt.tmp" matches the first pattern, "options.txt.4321.tmp" the second. The process
    // id is not compared with running processes, so without the lock this could delete a temporary
    // file that another instance is still writing.
    for (const char* pattern : {"*.txt.tmp", "*.txt.*.tmp"})
        for (const std::string& name : diskNames::match(storageFolder, pattern)) {
            const std::string path = storageFolder + "/" + name;
            // Only names really removed are answered; a folder that matches the pattern is
            // skipped.
            if (!diskNames::isFolder(path) && ::unlink(path.c_str()) == 0)
                removed.push_back(name);
        }
    if (!removed.empty())
        diskNames::forget();
    return removed;
}

namespace {

// Links the file name of the storage folder to the first free name of
// "<name><suffix>", "<name><suffix>2", ... beside it (never over another
// file). The original goes when move is set; then, where links are
// refused, a rename to the name found free.
std::string placeBeside(const std::string& name, const std::string& suffix, bool move)
{
    const auto existing = diskNames::resolve(storageFolder, name, diskNames::Kind::file);
    if (!existing || refusedReadOnly(*existing, move ? "set aside" : "keep a copy of"))
        return {};
    const auto slash = existing->find_last_of('/');
    const std::string folder = existing->substr(0, slash);
    const std::string onDisk = existing->substr(slash + 1);
    for (int n = 1; n < 1000; ++n) {
        // For "Options.txt" and ".bad" the names tried are "Options.txt.bad", "Options.txt.bad2"
        // and so on up to "Options.txt.bad999"; after that the answer is empty.
        const std::string aside = onDisk + (n == 1 ? suffix : suffix + std::to_string(n));
        if (diskNames::resolve(folder, aside, diskNames::Kind::any))
            continue;
        const std::string target = folder + "/" + aside;
        // A hard link never replaces a file.
        bool placed = false;
        // Linking first and unlinking second means the contents have a name at every moment.
        // EEXIST means the name was taken after the check above, so the next number is tried.
        // Rename would replace an existing file, hence the access test before it.
        if (::link(existing->c_str(), target.c_str()) == 0)
            placed = !move || ::unlink(existing->c_str()) == 0;
        else if (errno == EEXIST)
            continue;
        else if (move)
            placed = ::access(target.c_str(), F_OK) != 0 && ::rename(existing->c_str(), target.c_str()) == 0;
        diskNames::forget();
        // A copy leaves the original in place, so its cache entry stays valid.
        if (move)
            uncacheOpenResourceFile(normalizeResourceName(name, nullptr));
        if (!placed) {
            logFailure(*existing, move ? "set aside" : "keep a copy", errno);
            return {};
        }
        return aside;
    }
    return {};
}

} // namespace

std::string setStorageFileAside(const std::string& name) { return placeBeside(name, ".bad", true); }


CRefPtr<JMappedMemory> openStorageFile(const std::string& name, const std::function<std::string()>& instead,
                                       CUnreadStorageFile* unread)
{
    CRefPtr<JMappedMemory> file;
    try {
        openResourceFile(file, name, nullptr);
    } catch (const JPlainMappedFile::CFileError& e) {
        if (unread) {
            // The error_code overload keeps a missing working directory from throwing inside this
            // handler; the path is then given as targetPath has it. unread is filled on every
            // failure, even when the player was told before.
            std::error_code noCwd;
            const std::filesystem::path path = std::filesystem::absolute(targetPath(name), noCwd);
            *unread = {noCwd ? targetPath(name) : path.lexically_normal().string(), std::strerror(e.systemError())};
        }
        // What it holds is unknown: it stays, and nothing is saved over it.
        if (keptFiles.insert(lowerAscii(name)).second)
            reportStorageProblem("Can not read the player file \"" + name + "\" (" +
                                 std::strerror(e.systemError()) + "): " + e.what() +
                                 ". The file stays as it is and is not saved while the game runs; " + instead() +
                                 ".");
        return nullptr;
    }
    return file;
}

bool readStorageFile(const std::string& name, const std::function<void(CStructuredDataText&)>& read,
                     const std::function<std::string()>& instead)
{
    CRefPtr<JMappedMemory> file = openStorageFile(name, instead);
    if (!file)
        return false;
    try {
        // read may have run part of the way before it throws, so a false answer does not mean that
        // it changed nothing.
        CStructuredDataText reader(file.get());
        read(reader);
        return true;
    } catch (const CStructuredDataText::exception& e) {
        // Releases this function's reference before the file is moved; the cache's entry goes in
        // placeBeside.
        file = nullptr;
        // Read again by a later load: the player was told.
        if (keptFiles.count(lowerAscii(name)))
            return false;
        const std::string aside = setStorageFileAside(name);
        std::string kept;
        if (aside.empty()) {
            // Reached, for example, when the folder is read-only and placeBeside refuses. From
            // here on writeFile and removeStorageFile refuse the name, so the contents can not be
            // lost to a save.
            keptFiles.insert(lowerAscii(name));
            kept = "The file could not be set aside: it stays as it is and is not saved while the game runs";
        } else {
            kept = "The file is kept as \"" + aside + "\"";
        }
        reportStorageProblem(std::string(e.what()) + ". " + kept + "; " + instead() + ".");
        return false;
    }
}

void setStorageWriteFailpoint(std::function<bool(const std::string&)> failpoint)
{
    writeFailpoint = std::move(failpoint);
}

namespace {

// Writes name; a failure is reported to the player, or, given failure, set
// there ("<step>: <reason>") instead.
bool writeFile(const std::string& name, std::string_view bytes, std::string* failure)
{
    const std::string target = targetPath(name);
    // Both refusals leave a debug line only and do not pass through reportFailedWrite, so the
    // player gets no message for each save.
    if (refusedReadOnly(target, "read-only") || refusedKept(name, target, "write")) {
        if (failure)
            *failure = readOnly ? "write: " + readOnlyWhy : "write: the file could not be read and stays as it is";
        return false;
    }
    // For "options.txt" in "Storage" and process 4321 this is "Storage/options.txt.4321.tmp". It
    // lies in the storage folder because a rename can not cross file systems, and its form is one
    // that removeStaleStorageTemporaries finds after a kill.
    const std::string temporary = storageFolder + "/" + name + "." + std::to_string(::getpid()) + ".tmp";
    const int fd = createTemporary(temporary);
    if (fd < 0) {
        const int error = errno;
        logFailure(target, "create", error);
        if (failure)
            *failure = std::string("create: ") + std::strerror(error);
        else
            reportFailedWrite(name, target, "create", error);
        return false;
    }
    // Null while all has gone well. Each later stage runs or counts only while it is null, so the
    // first failure's name and errno are the ones reported.
    const char* step = nullptr;
    int error = 0;
    // The flush must come before the rename; otherwise a power loss could leave the final name on
    // a file whose bytes never reached the disk.
    if (!writeAll(fd, bytes))
        step = "write";
    else if (::fsync(fd) != 0)
        step = "flush";
    if (step)
        error = errno;
    // Runs after a failure too, so the descriptor is not leaked, but its own error counts only
    // when nothing failed earlier.
    if (::close(fd) != 0 && !step) {
        step = "close";
        error = errno;
    }
    if (!step && writeFailpoint && !writeFailpoint(temporary)) {
        step = "interrupted";
        error = EIO;
    }
    if (!step && ::rename(temporary.c_str(), target.c_str()) != 0) {
        step = "rename";
        error = errno;
    }
    if (step) {
        ::unlink(temporary.c_str());
        logFailure(target, step, error);
        if (failure)
            *failure = std::string(step) + ": " + std::strerror(error);
        else
            reportFailedWrite(name, target, step, error);
        return false;
    }
    reportedWrites.erase(lowerAscii(name));
    const auto slash = target.find_last_of('/');
    // "Storage/options.txt" gives "Storage"; a target without a slash lies in the working
    // directory.
    syncFolder(slash == std::string::npos ? "." : target.substr(0, slash));
    diskNames::forget();
    // Normalised with a null base folder, as openStorageFile opens it, so both arrive at the same
    // cache key.
    uncacheOpenResourceFile(normalizeResourceName(name, nullptr));
    return true;
}

} // namespace

bool writeStorageFile(const std::string& name, std::string_view bytes) { return writeFile(name, bytes, nullptr); }

bool writeStorageFileUnreported(const std::string& name, std::string_view bytes, std::string& failure)
{
    // Cleared first, so a reused string is empty after a success.
    failure.clear();
    return writeFile(name, bytes, &failure);
}

bool removeStorageFile(const std::string& name)
{
    const auto existing = diskNames::resolve(storageFolder, name, diskNames::Kind::file);
    // A file that is not there counts as removed, even in a read-only folder, because this test
    // comes before the refusals.
    if (!existing)
        return true;
    if (refusedReadOnly(*existing, "remove") || refusedKept(name, *existing, "remove"))
        return false;
    if (::unlink(existing->c_str()) != 0) {
        // A failed removal is logged but not told to the player.
        logFailure(*existing, "remove", errno);
        return false;
    }
    diskNames::forget();
    uncacheOpenResourceFile(normalizeResourceName(name, nullptr));
    return true;
}

} // namespace Brak
