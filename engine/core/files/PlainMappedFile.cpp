#include "engine/core/files/PlainMappedFile.h"

#include "platform/win32/FileApi.h"
#include "platform/win32/WinError.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>

namespace {

// What empty files and empty windows point at: stable and never null.
alignas(16) std::uint8_t emptyBlock[16] = {};

std::string errorSuffix(DWORD error) { return "' (error " + std::to_string(error) + ")"; }

std::string lastErrorSuffix() { return errorSuffix(setLastErrorFromErrno()); }

struct Protection {
    int openFlags;
    int prot;
    int share;
};

Protection protectionFor(std::uint32_t access)
{
    switch (access) {
    case FILE_MAP_READ: return {O_RDONLY, PROT_READ, MAP_SHARED};
    case FILE_MAP_COPY: return {O_RDONLY, PROT_READ | PROT_WRITE, MAP_PRIVATE};
    case FILE_MAP_WRITE:
    case FILE_MAP_ALL_ACCESS: return {O_RDWR, PROT_READ | PROT_WRITE, MAP_SHARED};
    default: throw std::invalid_argument("JPlainMappedFile::JPlainMappedFile: invalid <access>");
    }
}

int creationFlags(std::uint32_t disposition)
{
    switch (disposition) {
    case CREATE_NEW: return O_CREAT | O_EXCL;
    case CREATE_ALWAYS: return O_CREAT | O_TRUNC;
    case OPEN_ALWAYS: return O_CREAT;
    case TRUNCATE_EXISTING: return O_TRUNC;
    default: return 0;
    }
}

} // namespace

JPlainMappedFile::JPlainMappedFile(const char* fileName, std::uint32_t accessCode, std::uint32_t /*shareMode*/,
                                   std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes,
                                   std::uint32_t maximumSize)
    : access(accessCode), name(fileName ? fileName : "")
{
    const Protection protection = protectionFor(access);
    granularity = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

    fd = ::open(name.c_str(), protection.openFlags | creationFlags(creationDisposition) | O_CLOEXEC, 0644);
    if (fd < 0)
        throw COpenError("JPlainMappedFile::JPlainMappedFile: can't open file '" + name + lastErrorSuffix());

    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // Directories and devices are not files the engine can map.
        const DWORD error = S_ISDIR(info.st_mode) ? ERROR_ACCESS_DENIED : setLastErrorFromErrno();
        SetLastError(error);
        ::close(fd);
        throw COpenError("JPlainMappedFile::JPlainMappedFile: can't open file '" + name + errorSuffix(error));
    }
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    const bool writable = (protection.prot & PROT_WRITE) && protection.share == MAP_SHARED;
    if (fileSize > std::numeric_limits<std::uint32_t>::max() ||
        (maximumSize > fileSize && !writable)) {
        ::close(fd);
        throw std::runtime_error("JPlainMappedFile::JPlainMappedFile: can't create mapping for file '" + name +
                                 errorSuffix(ERROR_NOT_ENOUGH_MEMORY));
    }
    if (maximumSize > fileSize && ftruncate(fd, maximumSize) != 0) {
        const std::string suffix = lastErrorSuffix();
        ::close(fd);
        throw std::runtime_error("JPlainMappedFile::JPlainMappedFile: can't create mapping for file '" + name +
                                 suffix);
    }
    size = maximumSize != 0 ? maximumSize : static_cast<std::uint32_t>(fileSize);
    if (flagsAndAttributes & FILE_FLAG_SEQUENTIAL_SCAN)
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

JPlainMappedFile::~JPlainMappedFile()
{
    if (view && view != emptyBlock)
        munmap(view, size);
    if (fd >= 0)
        ::close(fd);
}

Brak::CRefPtr<JPlainMappedFile>& JPlainMappedFile::open(Brak::CRefPtr<JPlainMappedFile>& out, const char* fileName,
                                                        std::uint32_t flagsAndAttributes, std::uint32_t shareMode)
{
    out = new JPlainMappedFile(fileName, FILE_MAP_READ, shareMode, OPEN_EXISTING, flagsAndAttributes, 0);
    return out;
}

std::uint8_t* JPlainMappedFile::mapWhole(void* hint)
{
    if (view)
        return static_cast<std::uint8_t*>(view);
    if (size == 0) {
        view = emptyBlock;
        return emptyBlock;
    }
    const Protection protection = protectionFor(access);
    void* mapped = mmap(hint, size, protection.prot, protection.share, fd, 0);
    if (mapped == MAP_FAILED)
        throw std::runtime_error("JPlainMappedFile: can't map view of file '" + name + lastErrorSuffix());
    view = mapped;
    return static_cast<std::uint8_t*>(view);
}

const std::uint8_t* JPlainMappedFile::getData() { return mapWhole(nullptr); }

std::uint8_t* JPlainMappedFile::getWritableData() { return mapWhole(nullptr); }

void JPlainMappedFile::mapAt(void* address) { mapWhole(address); }

void JPlainMappedFile::unmap()
{
    if (!view)
        return;
    if (view != emptyBlock && munmap(view, size) != 0)
        throw std::runtime_error("JPlainMappedFile: can't unmap view of file '" + name + lastErrorSuffix());
    view = nullptr;
}

void JPlainMappedFile::checkWindow(std::uint64_t parentOffset, std::uint64_t parentSize, std::uint32_t offset,
                                   std::uint32_t& length, const std::string& who) const
{
    (void)parentOffset;
    const bool fits = length == toEnd ? offset <= parentSize : std::uint64_t(offset) + length <= parentSize;
    if (!fits) {
        char text[96];
        std::snprintf(text, sizeof text, "' (offset %u, length %u, size %llu)", offset, length,
                      static_cast<unsigned long long>(parentSize));
        throw std::runtime_error("JPlainMappedFile::JChild: window outside of file '" + who + text);
    }
    if (length == toEnd)
        length = static_cast<std::uint32_t>(parentSize - offset);
}

Brak::CRefPtr<JMappedMemory>& JPlainMappedFile::createChild(Brak::CRefPtr<JMappedMemory>& out, std::uint32_t offset,
                                                            std::uint32_t length)
{
    checkWindow(0, size, offset, length, name);
    out = new JChild(this, offset, length);
    return out;
}

JPlainMappedFile::JChild::JChild(JPlainMappedFile* parentFile, std::uint32_t windowOffset, std::uint32_t windowLength)
    : parent(parentFile), offset(windowOffset), length(windowLength)
{
    if (windowLength == toEnd || std::uint64_t(windowOffset) + windowLength > parentFile->size)
        throw std::runtime_error("JPlainMappedFile::JChild: window outside of file '" + parentFile->name + "'");
}

JPlainMappedFile::JChild::~JChild()
{
    if (data && data != emptyBlock)
        munmap(base, baseLength);
}

std::string JPlainMappedFile::JChild::getName() { return name.empty() ? parent->name : name; }

Brak::CRefPtr<JMappedMemory>& JPlainMappedFile::JChild::createChild(Brak::CRefPtr<JMappedMemory>& out,
                                                                    std::uint32_t childOffset,
                                                                    std::uint32_t childLength)
{
    parent->checkWindow(offset, length, childOffset, childLength, getName());
    auto* child = new JChild(parent.get(), offset + childOffset, childLength);
    out = child;
    child->name = name;
    return out;
}

std::uint8_t* JPlainMappedFile::JChild::map()
{
    if (data)
        return data;
    if (length == 0) {
        data = emptyBlock;
        return data;
    }
    const std::uint32_t remainder = static_cast<std::uint32_t>(offset % parent->granularity);
    const Protection protection = protectionFor(parent->access);
    const std::size_t mapLength = std::size_t(length) + remainder;
    void* mapped = mmap(nullptr, mapLength, protection.prot, protection.share, parent->fd, off_t(offset - remainder));
    if (mapped == MAP_FAILED)
        throw std::runtime_error("JPlainMappedFile::JChild: can't map view of file '" + getName() + lastErrorSuffix());
    base = mapped;
    baseLength = mapLength;
    data = static_cast<std::uint8_t*>(base) + remainder;
    return data;
}

const std::uint8_t* JPlainMappedFile::JChild::getData() { return map(); }

std::uint8_t* JPlainMappedFile::JChild::getWritableData() { return map(); }

void JPlainMappedFile::JChild::unmap()
{
    if (!data)
        return;
    if (data != emptyBlock && munmap(base, baseLength) != 0)
        throw std::runtime_error("JPlainMappedFile::JChild: can't unmap view of file '" + getName() +
                                 lastErrorSuffix());
    base = nullptr;
    baseLength = 0;
    data = nullptr;
}
