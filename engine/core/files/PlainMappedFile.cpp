/*
 * Gives access to a file on disk as one block of memory, and to windows within it. Opening checks
 * the file, records its size and identity, then either maps it or reads it whole into a block of
 * its own. File and windows share the bytes through a counted CView, so a mapping ends with its
 * last holder. After an unmap the next access opens the file by name again and maps it only when
 * the identity still matches. Windows are checked against their parent before they are made, and
 * take hold of the bytes on first access.
 */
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

// A shared writable mapping needs a descriptor open for reading and writing, or mmap refuses it.
// FILE_MAP_COPY is private: its writes stay in this process, so read access to the file is enough.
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

// Closes a descriptor when it leaves scope.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd; }

private:
    int fd;
};

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

} // namespace

// The bytes a file and its windows share; released with its last holder.
struct JPlainMappedFile::CView {
    CView(std::uint8_t* start, std::size_t mapped) : bytes(start), mappedLength(mapped) {}
    // bytes is declared before copy and so is set first, while memory still owns the block. With
    // the two members swapped it would be read after the move and be null.
    explicit CView(std::unique_ptr<std::uint8_t[]> memory) : bytes(memory.get()), copy(std::move(memory)) {}
    ~CView()
    {
        // Zero marks bytes that did not come from mmap: the static emptyBlock, or a heap block
        // that copy frees.
        if (mappedLength)
            munmap(bytes, mappedLength);
    }
    CView(const CView&) = delete;
    CView& operator=(const CView&) = delete;

    std::uint8_t* bytes;
    std::size_t mappedLength = 0; // 0 when not a mapping
    std::unique_ptr<std::uint8_t[]> copy;
};

JPlainMappedFile::JPlainMappedFile(const char* fileName, std::uint32_t accessCode, std::uint32_t /*shareMode*/,
                                   std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes,
                                   std::uint32_t maximumSize)
    : access(accessCode), name(fileName ? fileName : "")
{
    openFile(creationDisposition, flagsAndAttributes, maximumSize, Load::map);
}

JPlainMappedFile::JPlainMappedFile(const char* fileName, Load load)
    : access(FILE_MAP_READ), name(fileName ? fileName : "")
{
    openFile(OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, 0, load);
}

void JPlainMappedFile::openFile(std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes,
                                std::uint32_t maximumSize, Load load)
{
    // Comes before the open, so an invalid access code throws before a file can be created or
    // truncated.
    const Protection protection = protectionFor(access);
    // Not blocking: a named pipe in the place of a file would hold the
    // caller forever; it is refused below as no regular file.
    const Descriptor fd(::open(name.c_str(),
                               protection.openFlags | creationFlags(creationDisposition) | O_CLOEXEC | O_NONBLOCK,
                               0644));
    if (fd.get() < 0) {
        const int systemError = errno;
        throw COpenError("JPlainMappedFile::JPlainMappedFile: can't open file '" + name + lastErrorSuffix(),
                         systemError);
    }

    struct stat info {};
    // Asks the open descriptor, not the path, so the checks below hold for the very file that gets
    // mapped.
    const bool stated = fstat(fd.get(), &info) == 0;
    if (!stated || !S_ISREG(info.st_mode)) {
        // Directories and devices are not files the engine can map.
        const int systemError = !stated ? errno : S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        const DWORD error = S_ISDIR(info.st_mode) ? ERROR_ACCESS_DENIED : setLastErrorFromErrno();
        SetLastError(error);
        throw COpenError("JPlainMappedFile::JPlainMappedFile: can't open file '" + name + errorSuffix(error),
                         systemError);
    }
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    const bool writable = (protection.prot & PROT_WRITE) && protection.share == MAP_SHARED;
    // Sizes are kept in 32 bits, so a file of 4 GiB or more is refused. So is a view longer than a
    // file that cannot be grown: 8192 bytes of a 4096-byte file need a shared writable mapping.
    if (fileSize > std::numeric_limits<std::uint32_t>::max() || (maximumSize > fileSize && !writable))
        throw std::runtime_error("JPlainMappedFile::JPlainMappedFile: can't create mapping for file '" + name +
                                 errorSuffix(ERROR_NOT_ENOUGH_MEMORY));
    // Stats again after growing, because identity must hold the new size; with the old one, a
    // later currentView would take the file for a changed one.
    if (maximumSize > fileSize && (ftruncate(fd.get(), maximumSize) != 0 || fstat(fd.get(), &info) != 0))
        throw std::runtime_error("JPlainMappedFile::JPlainMappedFile: can't create mapping for file '" + name +
                                 lastErrorSuffix());
    size = maximumSize != 0 ? maximumSize : static_cast<std::uint32_t>(fileSize);
    identity = {info.st_dev, info.st_ino, static_cast<std::uint64_t>(info.st_size), info.st_mtim};

    if (load == Load::copy && size <= copyLimit) {
        auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(size ? size : 1);
        // pread may deliver less than asked, so the loop goes on from done until size bytes are
        // in. A result of 0 means the file ended early; errno says nothing then, so EIO is
        // reported.
        for (std::uint32_t done = 0; done < size;) {
            const ssize_t got = ::pread(fd.get(), bytes.get() + done, size - done, off_t(done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                const int systemError = got < 0 ? errno : EIO;
                throw CFileError("JPlainMappedFile: can't read file '" + name +
                                     (got < 0 ? lastErrorSuffix() : "' (it became shorter while read)"),
                                 systemError);
            }
            done += static_cast<std::uint32_t>(got);
        }
        view = std::make_shared<CView>(std::move(bytes));
        inMemory = true;
        return;
    }
    if (flagsAndAttributes & FILE_FLAG_SEQUENTIAL_SCAN)
        posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    view = mapDescriptor(fd.get(), nullptr);
}

JPlainMappedFile::~JPlainMappedFile() = default;

Brak::CRefPtr<JPlainMappedFile>& JPlainMappedFile::open(Brak::CRefPtr<JPlainMappedFile>& out, const char* fileName,
                                                        std::uint32_t flagsAndAttributes, std::uint32_t shareMode)
{
    out = new JPlainMappedFile(fileName, FILE_MAP_READ, shareMode, OPEN_EXISTING, flagsAndAttributes, 0);
    return out;
}

Brak::CRefPtr<JPlainMappedFile>& JPlainMappedFile::openLoose(Brak::CRefPtr<JPlainMappedFile>& out,
                                                             const char* fileName)
{
    out = new JPlainMappedFile(fileName, Load::copy);
    return out;
}

std::shared_ptr<JPlainMappedFile::CView> JPlainMappedFile::mapDescriptor(int descriptor, void* hint) const
{
    // mmap rejects a length of 0, so an empty file gets emptyBlock, with nothing to unmap.
    if (size == 0)
        return std::make_shared<CView>(emptyBlock, 0);
    const Protection protection = protectionFor(access);
    // Without MAP_FIXED the address is only a hint: the kernel may place the view elsewhere.
    void* mapped = mmap(hint, size, protection.prot, protection.share, descriptor, 0);
    if (mapped == MAP_FAILED)
        throw std::runtime_error("JPlainMappedFile: can't map view of file '" + name + lastErrorSuffix());
    return std::make_shared<CView>(static_cast<std::uint8_t*>(mapped), size);
}

// A file replaced by renaming another over it has a different inode, so the change shows even when
// the size is the same.
bool JPlainMappedFile::sameFile(const Identity& other) const
{
    // Writing through a shared view moves the modification time.
    const bool writable = access == FILE_MAP_WRITE || access == FILE_MAP_ALL_ACCESS;
    return other.device == identity.device && other.inode == identity.inode && other.size == identity.size &&
           (writable || sameTime(other.modified, identity.modified));
}

bool JPlainMappedFile::changedOnDisk() const
{
    struct stat info {};
    // Looks the name up again instead of relying on what was opened; a stat that fails for
    // whatever reason counts as a change.
    if (::stat(name.c_str(), &info) != 0)
        return true;
    return !sameFile({info.st_dev, info.st_ino, static_cast<std::uint64_t>(info.st_size), info.st_mtim});
}

// A view still held is returned without a look at the disk; the identity check runs only when
// mapping anew. The reopening passes no creation flags, so it can neither create nor truncate the
// file.
const std::shared_ptr<JPlainMappedFile::CView>& JPlainMappedFile::currentView(void* hint)
{
    if (view)
        return view;
    const Descriptor fd(::open(name.c_str(), protectionFor(access).openFlags | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        throw std::runtime_error("JPlainMappedFile: can't map view of file '" + name + lastErrorSuffix());
    struct stat info {};
    if (fstat(fd.get(), &info) != 0 ||
        !sameFile({info.st_dev, info.st_ino, static_cast<std::uint64_t>(info.st_size), info.st_mtim}))
        throw std::runtime_error("JPlainMappedFile: can't map view of file '" + name +
                                 "' (it changed on disk since it was opened)");
    view = mapDescriptor(fd.get(), hint);
    return view;
}

const std::uint8_t* JPlainMappedFile::getData() { return currentView(nullptr)->bytes; }

// The same pointer as getData. Writing needs an access code that maps for writing: under
// FILE_MAP_READ a store into the mapping faults.
std::uint8_t* JPlainMappedFile::getWritableData() { return currentView(nullptr)->bytes; }

// The address matters only while no view is held. The constructor already maps, so unmap has to
// come first.
void JPlainMappedFile::mapAt(void* address) { currentView(address); }

void JPlainMappedFile::unmap()
{
    // Bytes read into memory are the file: there is nothing to map again.
    if (!inMemory)
        view.reset();
}

// length is both input and result: toEnd becomes the rest of the parent, so offset 60 of 100 gives
// 40, and offset 100 gives an empty window. The sum is taken in 64 bits, since 0xFFFFFFF0 + 0x20
// would wrap to 0x10 in 32 and seem to fit.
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

// Takes only a resolved length: createChild replaces toEnd through checkWindow first, and a direct
// caller has to do the same.
JPlainMappedFile::JChild::JChild(JPlainMappedFile* parentFile, std::uint32_t windowOffset, std::uint32_t windowLength)
    : parent(parentFile), offset(windowOffset), length(windowLength)
{
    if (windowLength == toEnd || std::uint64_t(windowOffset) + windowLength > parentFile->size)
        throw std::runtime_error("JPlainMappedFile::JChild: window outside of file '" + parentFile->name + "'");
}

JPlainMappedFile::JChild::~JChild() = default;

std::string JPlainMappedFile::JChild::getName() { return name.empty() ? parent->name : name; }

Brak::CRefPtr<JMappedMemory>& JPlainMappedFile::JChild::createChild(Brak::CRefPtr<JMappedMemory>& out,
                                                                    std::uint32_t childOffset,
                                                                    std::uint32_t childLength)
{
    parent->checkWindow(offset, length, childOffset, childLength, getName());
    // Offsets add up to one in the root file: 20 within a window at 1000 gives 1020. The sum
    // cannot wrap, as the child lies inside this window and this window inside the file.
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
    // The window keeps the parent's view alive while it is mapped, even
    // when the parent itself releases it.
    view = parent->currentView(nullptr);
    data = view->bytes + offset;
    return data;
}

const std::uint8_t* JPlainMappedFile::JChild::getData() { return map(); }

std::uint8_t* JPlainMappedFile::JChild::getWritableData() { return map(); }

// Both members are cleared together: with data left set, map would go on returning a pointer into
// bytes that may be gone.
void JPlainMappedFile::JChild::unmap()
{
    view.reset();
    data = nullptr;
}
