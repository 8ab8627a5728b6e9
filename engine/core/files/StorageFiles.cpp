#include "engine/core/files/StorageFiles.h"

#include "engine/core/files/DiskNames.h"
#include "engine/core/files/ResourceSystem.h"
#include "platform/win32/System.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Brak {

namespace {

std::string storageFolder = "Storage";
std::function<bool(const std::string&)> writeFailpoint;

void logFailure(const std::string& path, const char* step, int error)
{
    const std::string line = "Can not write \"" + path + "\" (" + step + ": " + std::strerror(error) + ")\n";
    OutputDebugStringA(line.c_str());
}

// The path on disk of name in the storage folder: its existing spelling,
// else the name as given.
std::string targetPath(const std::string& name)
{
    if (const auto existing = diskNames::resolve(storageFolder, name, diskNames::Kind::file))
        return *existing;
    return storageFolder + "/" + name;
}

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
void setStorageFolder(const std::string& folder) { storageFolder = folder; }

void setStorageWriteFailpoint(std::function<bool(const std::string&)> failpoint)
{
    writeFailpoint = std::move(failpoint);
}

bool writeStorageFile(const std::string& name, std::string_view bytes)
{
    const std::string target = targetPath(name);
    const std::string temporary = storageFolder + "/" + name + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        logFailure(target, "create", errno);
        return false;
    }
    const char* step = nullptr;
    int error = 0;
    if (!writeAll(fd, bytes))
        step = "write";
    else if (::fsync(fd) != 0)
        step = "flush";
    if (step)
        error = errno;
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
        return false;
    }
    const auto slash = target.find_last_of('/');
    syncFolder(slash == std::string::npos ? "." : target.substr(0, slash));
    diskNames::forget();
    uncacheOpenResourceFile(normalizeResourceName(name, nullptr));
    return true;
}

bool removeStorageFile(const std::string& name)
{
    const auto existing = diskNames::resolve(storageFolder, name, diskNames::Kind::file);
    if (!existing)
        return true;
    if (::unlink(existing->c_str()) != 0) {
        logFailure(*existing, "remove", errno);
        return false;
    }
    diskNames::forget();
    uncacheOpenResourceFile(normalizeResourceName(name, nullptr));
    return true;
}

} // namespace Brak
