/*
 * Picks the folder that serves as "Storage" for a game folder, and compares what two such folders
 * hold. probeStorage gathers the state of the disk and the environment into a CStorageProbe;
 * chooseStorageFolder then decides from that probe alone, without touching the disk.
 * readPlayerFile does the reading for progress files, the record of moved folders and the start
 * counts, so its limit and refusals apply to them alike. Nothing here writes to disk:
 * recordWithFolder and startCountText only return the text to store.
 */
#include "engine/core/files/StorageFolder.h"

#include "engine/core/files/DiskNames.h"
#include "engine/core/files/ResourceName.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <vector>

namespace Brak {

namespace {

// Whether path can be written and entered, or made with its missing
// parents: its nearest existing part is a folder the user may write.
bool canWriteOrMake(std::string path)
{
    // Goes up from the full path to the nearest part that exists: with only "/home/u" on disk,
    // "/home/u/.local/share" is cut twice and "/home/u" is tested.
    for (;;) {
        struct stat status {};
        // lstat sees a link itself, so a link that leads nowhere ends the walk here and fails at
        // stat. With stat alone it would look missing, and its parent would be tested instead.
        if (::lstat(path.c_str(), &status) == 0)
            return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
                   ::access(path.c_str(), W_OK | X_OK) == 0;
        // Only a missing part is climbed over; with a file in the middle of the path (ENOTDIR)
        // nothing can be made below it.
        if (errno != ENOENT)
            return false;
        const auto slash = path.find_last_of('/');
        if (slash == std::string::npos)
            return false;
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

} // namespace

std::string dataHomeStorageFolder(const char* xdgDataHome, const char* home)
{
    std::string dataHome;
    if (xdgDataHome && xdgDataHome[0] == '/')
        dataHome = xdgDataHome;
    else if (home && home[0] != '\0')
        dataHome = std::string(home) + "/.local/share";
    else
        return {};
    // Trailing slashes go, so that "/data//" and "/data" both give "/data/quovan2/Storage"; the
    // size test keeps a lone "/".
    while (dataHome.size() > 1 && dataHome.back() == '/')
        dataHome.pop_back();
    return dataHome + "/quovan2/Storage";
}

bool isPlayerFile(std::string_view name)
{
    // Compiled once, at the first call. regex_match needs the whole name to fit, so
    // "stats1.txt.bak" and "stats.txt" (no digits) are refused.
    static const std::regex playerFile("(pilots|(stats|pilot|control)[0-9]+|fly_settings)\\.txt");
    return std::regex_match(lowerAscii(name), playerFile);
}

bool isPlayerProgressFile(std::string_view name)
{
    static const std::regex progressFile("(pilots|stats[0-9]+)\\.txt");
    return std::regex_match(lowerAscii(name), progressFile);
}

// The comparison goes one way: a progress file that only other holds is not noticed.
bool progressDiffers(const std::string& folder, const std::string& other, std::uint64_t limit,
                     CUnreadPlayerFile* unread)
{
    // One budget for all the files read.
    if (!diskNames::isFolder(folder))
        return false;
    for (const std::string& name : diskNames::match(folder, "*.txt")) {
        if (!isPlayerProgressFile(name) || !diskNames::resolve(folder, name, diskNames::Kind::file))
            continue;
        const auto there = diskNames::isFolder(other) ? diskNames::resolve(other, name, diskNames::Kind::file)
                                                     : std::nullopt;
        if (!there)
            return true;
        std::string mine, theirs, reason;
        const std::string path = folder + "/" + name;
        const bool read = readPlayerFile(path, limit, mine, reason);
        // The first read has kept mine within limit, so the subtraction can not wrap: with a limit
        // of 100 and 40 bytes in mine, theirs may have 60. reason is still empty at the second
        // call, as readPlayerFile needs.
        if (!read || !readPlayerFile(*there, limit - mine.size(), theirs, reason)) {
            if (!unread)
                return true;
            // read tells which of the two failed, as the second is not tried once the first has
            // failed.
            if (unread->path.empty())
                *unread = {read ? *there : path, reason};
            continue;
        }
        if (mine != theirs)
            return true;
        // Only a compared pair is charged: two equal files of 40 bytes leave 20 of a limit of 100.
        limit -= mine.size() + theirs.size();
    }
    return false;
}

bool recordNamesFolder(std::string_view record, std::string_view folder)
{
    // An empty name, which recordedFolderName gives on failure, would else match a blank line.
    if (folder.empty())
        return false;
    while (!record.empty()) {
        // The last line may lack its line break: find then gives npos, and both min calls stop at
        // the end of the text. "/a\r\n/b" gives "/a", then "/b".
        const auto end = std::min(record.find('\n'), record.size());
        std::string_view line = record.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line == folder)
            return true;
        record.remove_prefix(std::min(end + 1, record.size()));
    }
    return false;
}

std::string recordWithFolder(std::string_view record, std::string_view folder)
{
    std::string text(record);
    // A line break inside the name would split it into two lines that name other folders.
    if (folder.empty() || folder.find_first_of("\r\n") != std::string_view::npos || recordNamesFolder(record, folder))
        return text;
    // A last line without a break is closed first: "/a" and "/b" must become "/a\n/b\n", not
    // "/a/b\n".
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    text.append(folder);
    text += '\n';
    return text;
}

// reason must come in empty: it is the failure flag below and is not cleared here. On failure
// bytes is left empty; an empty file succeeds with no bytes.
bool readPlayerFile(const std::string& path, std::uint64_t limit, std::string& bytes, std::string& reason)
{
    bytes.clear();
    // Not blocking: a pipe in the folder would hold the start forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        // Taken before close, which may set errno anew.
        reason = std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // Type and size come from the open descriptor, so they belong to the file that is read even
    // when the path is replaced meanwhile. The size is checked before resize, so limit also bounds
    // the memory taken.
    if (!S_ISREG(status.st_mode))
        reason = "not a regular file";
    else if (std::uint64_t(status.st_size) > limit)
        reason = "longer than " + std::to_string(limit) + " bytes";
    else
        bytes.resize(std::size_t(status.st_size));
    std::size_t done = 0;
    // read may return less than was asked for, so the loop goes on from done up to the size fstat
    // gave. Bytes added to the file later are not read; a file that shrank gives 0 and fails.
    while (reason.empty() && done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            reason = std::strerror(errno);
        else if (got == 0)
            reason = "it ended early";
        else
            done += std::size_t(got);
    }
    ::close(fd);
    if (!reason.empty())
        bytes.clear();
    return reason.empty();
}

bool readMovedFoldersRecord(const std::string& storageFolder, std::string& text, std::string& problem)
{
    text.clear();
    problem.clear();
    if (!diskNames::isFolder(storageFolder))
        return true;
    // Looked up as any kind, so that a folder or pipe under the record's name reaches
    // readPlayerFile and is told as a problem, not taken for a missing record.
    const auto found = diskNames::resolve(storageFolder, kMovedFoldersRecord, diskNames::Kind::any);
    const std::string path = found ? *found : storageFolder + "/" + kMovedFoldersRecord;
    struct stat status {};
    // When resolve gives nothing, lstat still looks for the exact name without following it, so a
    // link that leads nowhere is not taken for a missing record.
    if (!found && ::lstat(path.c_str(), &status) != 0)
        return true;
    std::string reason;
    if (readPlayerFile(path, kMaxMovedFoldersRecordBytes, text, reason))
        return true;
    problem = "can not read \"" + path + "\" (" + reason + ")";
    return false;
}

CStartCount readStartCount(const std::string& storageFolder)
{
    if (!diskNames::isFolder(storageFolder))
        return {};
    const auto found = diskNames::resolve(storageFolder, kStartCountFile, diskNames::Kind::file);
    std::string text, reason;
    if (!found || !readPlayerFile(*found, kMaxStartCountBytes, text, reason))
        return {};
    return startCountOf(text);
}

// Lines are told apart by position, so blank ones are kept: "12\n/g\n\n5" gives the count 12, the
// folder "/g", no problem and seenUnordered 5. The folder and the problem stay escaped.
CStartCount startCountOf(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty() && lines.size() < 4) {
        const auto end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    CStartCount count;
    // Nineteen digits give at most 9999999999999999999, which fits in 64 bits; a twentieth could
    // overflow the sum below.
    if (lines.empty() || lines[0].empty() || lines[0].size() > 19 ||
        lines[0].find_first_not_of("0123456789") != std::string_view::npos)
        return count;
    for (const char digit : lines[0])
        count.count = count.count * 10 + std::uint64_t(digit - '0');
    count.known = true;
    if (lines.size() > 1)
        count.gameFolder = lines[1];
    if (lines.size() > 2)
        count.recordProblem = lines[2];
    // A fourth line that is neither "?" nor a number leaves both order fields unset; the rest of
    // the count stands.
    if (lines.size() > 3 && lines[3] == "?") {
        count.unordered = true;
    } else if (lines.size() > 3 && !lines[3].empty() && lines[3].size() <= 19 &&
               lines[3].find_first_not_of("0123456789") == std::string_view::npos) {
        std::uint64_t seen = 0;
        for (const char digit : lines[3])
            seen = seen * 10 + std::uint64_t(digit - '0');
        count.seenUnordered = seen;
    }
    return count;
}

std::string countedFolderName(std::string_view gameFolder)
{
    std::string name;
    for (const char c : gameFolder) {
        // "%" is escaped too, so that two names can not become one: a line break gives "%0A", a
        // name with the text "%0A" in it gives "%250A".
        if (c == '%')
            name += "%25";
        else if (c == '\n')
            name += "%0A";
        else if (c == '\r')
            name += "%0D";
        else
            name += c;
    }
    return name;
}

// Takes the folder and the problem unescaped, unlike those startCountOf returns: a "%25" passed in
// is written as "%2525".
std::string startCountText(const CStartCount& count)
{
    const std::string number = std::to_string(std::min(count.count, kMaxStartCount)) + "\n";
    const std::string folder = countedFolderName(count.gameFolder) + "\n";
    const std::string problem = countedFolderName(count.recordProblem) + "\n";
    const std::string order = count.unordered      ? std::string("?\n")
                              : count.seenUnordered ? std::to_string(*count.seenUnordered) + "\n"
                                                    : std::string();
    if (count.gameFolder.empty() || number.size() + folder.size() > kMaxStartCountBytes)
        return number;
    // The order's line comes after the problem's, empty when it is left out.
    const std::size_t orderSize = order.empty() ? 0 : order.size() + 1;
    // Space for the order is set aside before the problem's, so a long problem is dropped first.
    // The extra 1 in orderSize is the blank line that keeps the order fourth: count 5, folder "/g"
    // and a seen count of 3 give "5\n/g\n\n3\n".
    const bool withOrder = number.size() + folder.size() + orderSize <= kMaxStartCountBytes;
    const std::string after = withOrder && !order.empty() ? order : std::string();
    // Can not wrap below zero: the tests above made sure that these parts fit.
    const std::size_t room = kMaxStartCountBytes - number.size() - folder.size() - after.size();
    if (count.recordProblem.empty() || problem.size() > room)
        return number + folder + (after.empty() ? "" : "\n" + after);
    return number + folder + problem + after;
}

namespace {

// The starts of the game folder a count tells: its count when it speaks for
// the game folder, 0 when it names another, none when it tells nothing.
std::optional<std::uint64_t> startsOf(const CStartCount& count, bool shared, std::string_view gameFolder)
{
    if (!count.known)
        return std::nullopt;
    if (shared || count.gameFolder == countedFolderName(gameFolder))
        return count.count;
    if (count.gameFolder.empty())
        return std::nullopt;
    // Zero ranks below a count of 1 or more, so a single counted start on the other side outweighs
    // it.
    return 0;
}

} // namespace

OtherFolderUse otherFolderUse(const CStartCount& inUse, bool inUseShared, const CStartCount& other, bool otherShared,
                              std::string_view gameFolder)
{
    // An empty name would match a count that names no folder.
    if (gameFolder.empty())
        return OtherFolderUse::notLater;
    const bool served = otherShared || (other.known && other.gameFolder == countedFolderName(gameFolder));
    if (!served)
        return OtherFolderUse::notLater;
    const auto here = startsOf(inUse, inUseShared, gameFolder);
    const auto there = startsOf(other, otherShared, gameFolder);
    // An unordered count is not ranked by size but matched against the one the folder in use has
    // seen: seen 4 and now 4 is not later, seen 4 and now 6 is.
    if (there && other.unordered) {
        if (!inUse.seenUnordered)
            return OtherFolderUse::unknown;
        return *inUse.seenUnordered == other.count ? OtherFolderUse::notLater : OtherFolderUse::later;
    }
    // Tested before there, so that two counts that tell nothing give unknown, not notLater.
    if (!here)
        return OtherFolderUse::unknown;
    if (!there)
        return OtherFolderUse::notLater;
    return *there > *here ? OtherFolderUse::later : OtherFolderUse::notLater;
}

bool servedLast(const CStartCount& folder, const CStartCount& other, std::string_view gameFolder)
{
    if (gameFolder.empty() || !folder.known || folder.gameFolder != countedFolderName(gameFolder))
        return false;
    const auto there = startsOf(other, false, gameFolder);
    // Strictly larger, as 8 against 7; a count of the other folder that tells nothing does not
    // stand in the way.
    return !there || *there < folder.count;
}

std::string recordedFolderName(const std::string& gameFolder)
{
    // With a null buffer realpath allocates the result, which has to be freed once copied.
    char* resolved = ::realpath(gameFolder.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string name = resolved;
    std::free(resolved);
    return name;
}

CStorageProbe probeStorage(const std::string& gameFolder)
{
    CStorageProbe probe;
    probe.gameFolder = gameFolder;
    struct stat status {};
    // The order sets which entry wins: a folder, then an entry of the exact name whatever it is,
    // then the first other match. lstat does not follow links, so one that leads nowhere still
    // counts as existing.
    if (const auto folder = diskNames::resolve(gameFolder, "Storage", diskNames::Kind::folder)) {
        probe.existing = *folder;
        probe.existingIsFolder = true;
    } else if (::lstat((gameFolder + "/Storage").c_str(), &status) == 0) {
        probe.existing = gameFolder + "/Storage";
    } else if (const auto names = diskNames::match(gameFolder, "Storage"); !names.empty()) {
        probe.existing = gameFolder + "/" + names.front();
    }
    if (probe.existingIsFolder) {
        probe.existingReadable = ::access(probe.existing.c_str(), R_OK | X_OK) == 0;
        probe.existingWritable = ::access(probe.existing.c_str(), W_OK | X_OK) == 0;
    }
    probe.gameFolderWritable = ::access(gameFolder.c_str(), W_OK | X_OK) == 0;
    // getenv's pointers are kept, not copied, so the probe has to be used before the environment
    // changes.
    probe.xdgDataHome = std::getenv("XDG_DATA_HOME");
    probe.home = std::getenv("HOME");
    const std::string dataHome = dataHomeStorageFolder(probe.xdgDataHome, probe.home);
    if (!dataHome.empty()) {
        probe.dataHomeWritable = canWriteOrMake(dataHome);
        std::string record;
        // An unreadable record sets recordProblem and leaves moved false, so the choice goes on as
        // for a game folder that has not moved.
        if (readMovedFoldersRecord(dataHome, record, probe.recordProblem))
            probe.moved = recordNamesFolder(record, recordedFolderName(gameFolder));
    }
    return probe;
}

CStorageChoice chooseStorageFolder(const CStorageProbe& probe)
{
    const std::string gameStorage = probe.existing.empty() ? probe.gameFolder + "/Storage" : probe.existing;
    // An existing entry decides alone: a "Storage" that is a file rules the game folder out even
    // when the folder around it can be written.
    const bool gameWritable =
        probe.existing.empty() ? probe.gameFolderWritable : probe.existingIsFolder && probe.existingWritable;
    const std::string dataHome = dataHomeStorageFolder(probe.xdgDataHome, probe.home);
    const bool dataHomeWritable = !dataHome.empty() && probe.dataHomeWritable;
    CStorageChoice choice;
    if (gameWritable && (!probe.moved || !dataHomeWritable)) {
        choice.folder = gameStorage;
        choice.inGameFolder = true;
        choice.other = dataHome;
        return choice;
    }
    // Reached only when the game folder's "Storage" can not be written, as an empty dataHome makes
    // dataHomeWritable false; the choice stays empty.
    if (dataHome.empty())
        return choice;
    // Chosen even when it can not be written, since the game folder's can not be either in that
    // case; move then stays false.
    choice.folder = dataHome;
    // A "Storage" that can not be read, or is no folder, may hold the
    // player's files out of reach (a link to a drive not mounted): the
    // data folder serves this start only.
    const bool readable = probe.existing.empty() || (probe.existingIsFolder && probe.existingReadable);
    choice.move = !probe.moved && dataHomeWritable && readable;
    if (probe.existingIsFolder && probe.existingReadable)
        choice.other = probe.existing;
    return choice;
}

std::string findStorageFolder(const std::string& gameFolder)
{
    return chooseStorageFolder(probeStorage(gameFolder)).folder;
}

} // namespace Brak
