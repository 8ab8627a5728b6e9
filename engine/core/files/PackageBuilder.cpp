#include "engine/core/files/PackageBuilder.h"

#include "engine/core/text/FormatString.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace Brak {

namespace {

constexpr std::uint64_t fileTimeOf1970 = 116444736000000000ull;
constexpr std::uint64_t fiveSeconds = 50000000ull;

void putU32(std::ostream& out, std::uint32_t v)
{
    const char bytes[4] = {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
    out.write(bytes, 4);
}

[[noreturn]] void writeFailed(const CPackageIndex& index, const char* what)
{
    throw std::runtime_error("Can not write package file \"" + index.fileName + "\": " + what);
}

// A failed write or close of the stream: the system's reason when it left one.
[[noreturn]] void writeFailed(const CPackageIndex& index)
{
    writeFailed(index, errno ? std::strerror(errno) : "write error");
}

std::uint32_t position(CPackageIndex& index)
{
    const auto at = static_cast<std::int64_t>(index.stream.tellp());
    if (!index.stream || at < 0)
        writeFailed(index);
    if (at > 0xFFFFFFFFll)
        writeFailed(index, "larger than 4 GB");
    return static_cast<std::uint32_t>(at);
}

void padTo4(CPackageIndex& index)
{
    static const char zeros[4] = {};
    const std::uint32_t at = position(index);
    if (at % 4)
        index.stream.write(zeros, 4 - at % 4);
}

CPackageIndex::Record& record(CPackageIndex& index, std::uint32_t id)
{
    if (id >= index.entries.size())
        throw std::invalid_argument(formatString("Package entry %u is not registered", id));
    return index.entries[id];
}

std::string backslashName(const std::string& name)
{
    std::string out = name;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

} // namespace

CPackageIndex::~CPackageIndex()
{
    if (!finished && !tempName.empty()) {
        stream.close();
        std::remove(tempName.c_str());
    }
}

std::string choosePackageFileName(const std::string& pattern)
{
    const std::size_t slash = pattern.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
    const std::string file = pattern.substr(folder.size());
    const std::size_t dot = file.rfind('.');
    const std::string stem = dot == std::string::npos ? file : file.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : file.substr(dot);
    const std::size_t mark = stem.find('?');
    if (mark == std::string::npos)
        return pattern;
    const std::string prefix = stem.substr(0, mark);

    std::vector<std::string> matches;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, error)) {
        const std::string name = entry.path().filename().string();
        if (::fnmatch(file.c_str(), name.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) == 0)
            matches.push_back(name);
    }
    if (matches.empty())
        return folder + formatString("%s%04d", prefix.c_str(), 0) + extension;

    const std::string& greatest = *std::max_element(
        matches.begin(), matches.end(), [](const std::string& a, const std::string& b) { return lessNoCase(a, b); });
    const std::string greatestStem = greatest.substr(0, greatest.size() - extension.size());
    const std::string digits = greatestStem.size() >= 4 ? greatestStem.substr(greatestStem.size() - 4) : greatestStem;
    int number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            break;
        number = number * 10 + (c - '0');
    }
    for (int n = number + 1;; ++n) {
        const std::string name = formatString("%s%04d", prefix.c_str(), n) + extension;
        const bool taken = std::any_of(matches.begin(), matches.end(),
                                       [&](const std::string& m) { return sameResourceName(m, name); });
        if (!taken)
            return folder + name;
    }
}

void beginPackage(CPackageIndex& index, const std::string& pattern)
{
    index.fileName = choosePackageFileName(pattern);
    index.tempName = index.fileName + ".tmp";
    index.names.clear();
    index.entries.clear();
    index.current = CPackageIndex::noEntry;
    index.finished = false;
    errno = 0;
    index.stream.open(index.tempName, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!index.stream)
        throw std::runtime_error("Can not create package file \"" + index.tempName +
                                 "\": " + (errno ? std::strerror(errno) : "can not open"));
    errno = 0; // a later write error's reason is then its own
    putU32(index.stream, 0);
    putU32(index.stream, 0xFFFFFFFFu);
    index.stream.write("Brakmoral 2.1 Prebuild  ", 24);
    index.entries.emplace_back(); // entry 0: the name table
}

std::uint32_t getPackageEntryId(CPackageIndex& index, const std::string& name)
{
    const std::string key = backslashName(name);
    const auto it = index.names.find(key);
    if (it != index.names.end())
        return it->second;
    const std::uint32_t id = newPackageEntry(index);
    index.names.emplace(key, id);
    return id;
}

std::uint32_t newPackageEntry(CPackageIndex& index)
{
    index.entries.emplace_back();
    return static_cast<std::uint32_t>(index.entries.size() - 1);
}

void startPackageEntry(CPackageIndex& index, std::uint32_t id)
{
    record(index, id).offset = position(index);
    index.current = id;
}

void finishPackageEntry(CPackageIndex& index)
{
    if (index.current == CPackageIndex::noEntry)
        throw std::logic_error("finishPackageEntry: no entry is being written");
    CPackageIndex::Record& entry = record(index, index.current);
    entry.length = position(index) - entry.offset;
    padTo4(index);
    index.current = CPackageIndex::noEntry;
}

void setPackageAlias(CPackageIndex& index, std::uint32_t id, std::uint32_t target)
{
    CPackageIndex::Record& entry = record(index, id);
    entry.offset = target;
    entry.length = 0xFFFFFFFEu;
}

void setPackageEntryTime(CPackageIndex& index, std::uint32_t id, std::uint64_t time)
{
    CPackageIndex::Record& entry = record(index, id);
    entry.timeLow = static_cast<std::uint32_t>(time);
    entry.timeHigh = static_cast<std::uint32_t>(time >> 32);
}

bool isPackageEntryTimeEqual(const CPackageIndex& index, std::uint32_t id, std::uint64_t time)
{
    if (id >= index.entries.size())
        return false;
    const auto& entry = index.entries[id];
    const std::uint64_t stored = std::uint64_t(entry.timeHigh) << 32 | entry.timeLow;
    return (stored > time ? stored - time : time - stored) < fiveSeconds;
}

std::uint64_t getFileCreationTime(const std::string& path)
{
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0)
        return 0;
    const statx_timestamp& t = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
    return fileTimeOf1970 + std::uint64_t(t.tv_sec) * 10000000ull + t.tv_nsec / 100;
}

void endPackage(CPackageIndex& index)
{
    static const char zeros[4] = {};
    if (index.current != CPackageIndex::noEntry)
        throw std::logic_error("endPackage: an entry is still being written");
    startPackageEntry(index, 0);
    for (const auto& [name, id] : index.names) {
        if (id == 0 || index.entries[id].length == 0xFFFFFFFFu)
            continue;
        putU32(index.stream, id);
        index.stream.write(name.c_str(), static_cast<std::streamsize>(name.size() + 1));
        const std::size_t used = name.size() + 1;
        if (used % 4)
            index.stream.write(zeros, static_cast<std::streamsize>(4 - used % 4));
    }
    putU32(index.stream, 0);
    finishPackageEntry(index);

    const std::uint32_t directoryOffset = position(index);
    std::uint32_t count = 0;
    for (std::uint32_t id = 0; id < index.entries.size(); ++id) {
        const auto& entry = index.entries[id];
        if (entry.length == 0xFFFFFFFFu)
            continue;
        putU32(index.stream, id);
        putU32(index.stream, entry.offset);
        putU32(index.stream, entry.length);
        putU32(index.stream, entry.timeLow);
        putU32(index.stream, entry.timeHigh);
        ++count;
    }
    position(index);
    index.stream.seekp(0);
    putU32(index.stream, count);
    putU32(index.stream, directoryOffset);
    index.stream.write("Brakmoral 2.1 Package   ", 24);
    index.stream.flush();
    if (!index.stream)
        writeFailed(index);
    index.stream.close();
    if (index.stream.fail())
        writeFailed(index);

    const int fd = ::open(index.tempName.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    if (!synced)
        writeFailed(index, ("can not put the finished file in place: " + std::string(std::strerror(error))).c_str());
    if (std::rename(index.tempName.c_str(), index.fileName.c_str()) != 0)
        writeFailed(index, ("can not put the finished file in place: " + std::string(std::strerror(errno))).c_str());
    index.finished = true;
}

} // namespace Brak
