#include "app/ApplicationMain.h"

#include "app/Charset.h"
#include "app/ShellRoot.h"
#include "app/StartupHooks.h"
#include "game/frontend/hud/IngameUI.h"
#include "game/objects/effects/SharedEffects.h"
#include "game/objects/aircraft/AircraftParameters.h"
#include "game/objects/ground/ObjectDescriptions.h"
#include "game/objects/ground/VehicleItems.h"
#include "game/objects/weapons/EquipmentTable.h"
#include "engine/core/files/DiskNames.h"
#include "engine/core/files/ResourceName.h"
#include "engine/core/files/StorageFiles.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/math/Random.h"
#include "engine/core/scene/ProgramExit.h"
#include "engine/core/scene/ReleaseSteps.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/ErrorLogLine.h"
#include "engine/core/text/FormatString.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/core/values/FontCharset.h"
#include "engine/render/framework/Framework.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/render/shell/LoadingScreen.h"
#include "engine/render/shell/LocaleStrings.h"
#include "engine/render/shell/VersionText.h"
#include "engine/ui/LayeredImageLoader.h"
#include "engine/ui/image/FatalFileError.h"
#include "engine/ui/widgets/Widgets.h"
#include "engine/world/terra/Terra.h"
#include "game/frontend/menu/PilotSettings.h"
#include "game/frontend/menu/StartMenu.h"
#include "game/mission/settings/QuickFlight.h"
#include "game/mission/formula/Formula.h"
#include "game/mission/runtime/QVGame.h"
#include "game/mission/runtime/FormulaActions.h"
#include "game/frontend/loading/SplashSets.h"
#include "game/frontend/menu/MissionFiles.h"
#include "game/mission/tasks/Task.h"
#include "game/mission/scenes/Preanimated.h"
#include "game/mission/clock/SubClock.h"
#include "game/mission/flight/FlightSettings.h"
#include "game/mission/flight/SimManager.h"
#include "game/mission/scores/ScoresDescription.h"
#include "game/mission/scores/WeaponLimits.h"
#include "platform/com/ComSupport.h"
#include "platform/d3d9/DxErr.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/PrintableText.h"
#include "platform/win32/System.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <set>
#include <stdexcept>
#include <system_error>
#include <typeinfo>
#include <utility>

namespace {

UINT fontCodePage()
{
    CHARSETINFO info{};
    return TranslateCharsetInfo(DWORD(Brak::getFontCharset()), &info, TCI_SRCCHARSET) ? info.ciACP : CP_LATIN1;
}

// The intro named by "Locale/video.txt" (or the default), when it is on disk.
std::string findIntroVideo()
{
    const std::string name = readIntroVideoName();
    const auto onDisk = Brak::diskNames::resolve(".", name, Brak::diskNames::Kind::file);
    if (!onDisk)
        return {};
    // Opened for reading as the check; closed at once.
    std::FILE* file = std::fopen(onDisk->c_str(), "rb");
    if (!file)
        return {};
    std::fclose(file);
    return *onDisk;
}

void copyQuickFlight(const Brak::CGlobalSettings& settings)
{
    CQuickFlightSettings& q = getQuickFlightSettings();
    q.missionName = settings.name;
    q.weather = settings.weather;
    q.sunAngle = settings.sunAngle;
    q.sunAngleSpare = 0;
    q.userAircraft = settings.userAircraft;
    q.userWeapon = settings.userWeapon;
    q.debugInfo = settings.debugInfo;
    q.fps = settings.fps;
    q.startFromAirdrom = settings.startFromAirdrom;
    q.sensitivity = settings.sensitivity;
}

void openStartMenu()
{
    if (getStartupHooks().openStartMenu) {
        getStartupHooks().openStartMenu();
        return;
    }
    CSplashSets::showRandom("menu");
    installShellRoot();
}

void startDirectFlight()
{
    if (getStartupHooks().startDirectFlight)
        getStartupHooks().startDirectFlight();
    else
        installShellRoot();
}

// The main window goes only when a device exists in full screen.
void destroyFullscreenWindow()
{
    if (Brak::getFrameworkDevice() && !Brak::isWindowed())
        Brak::destroyMainWindow();
}

} // namespace

CStartupHooks& getStartupHooks()
{
    static CStartupHooks hooks;
    return hooks;
}

// path made absolute against the current folder, for messages.
static std::string absolutePath(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        return path;
    std::string text = absolute.lexically_normal().string();
    if (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

namespace {

// Makes path and its missing parents, the new ones with mode.
bool makeFolders(const std::string& path, mode_t mode)
{
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

namespace {

// The bytes a move reads from both folders together, at most.
constexpr std::uint64_t kMoveReadBudget = 64u << 20;

// Reads the regular file path whole into bytes, within what is left of
// budget; false with reason set.
bool readWithin(const std::string& path, std::string& bytes, std::uint64_t& budget, std::string& reason)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && std::uint64_t(status.st_size) > budget) {
        reason = formatString("the player files would pass %u MiB together", unsigned(kMoveReadBudget >> 20));
        return false;
    }
    if (!Brak::readPlayerFile(path, budget, bytes, reason))
        return false;
    budget -= bytes.size();
    return true;
}

// Whether the error log of folder holds note as a line of the storage
// kind; only its last MiB is read.
bool errorLogHolds(const std::string& folder, const std::string& note)
{
    const auto path = Brak::diskNames::resolve(folder, "errorlog.txt", Brak::diskNames::Kind::file);
    if (!path)
        return false;
    // Not blocking: a pipe in its place would hold the start.
    const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat status {};
    if (fd < 0)
        return false;
    constexpr off_t kTail = 1 << 20;
    std::string text;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        const off_t from = std::max<off_t>(0, status.st_size - kTail);
        text.resize(std::size_t(status.st_size - from));
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t got = ::pread(fd, text.data() + done, text.size() - done, from + off_t(done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += std::size_t(got);
        }
        text.resize(done);
    }
    ::close(fd);
    // The line as the log holds it, from its type on (the date and the
    // time before it differ).
    const std::string line = platform::printableLines(formatErrorLogLine(kStorageNoteType, note));
    const std::size_t type = line.find(" ## ");
    return type != std::string::npos && text.find(line.substr(type + 1)) != std::string::npos;
}

std::string listNames(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

// What stopped a move at this start, for the start's hold: what failed,
// and what brings the rest.
struct CMoveStop {
    std::string failure;
    std::string remedy;
};

// What lets the folder take files again after failure ("<step>: <reason>").
std::string remedyForWrites(const std::string& folder, const std::string& failure)
{
    const auto endsWith = [&](int error) {
        const std::string reason = std::strerror(error);
        return failure.size() >= reason.size() && failure.compare(failure.size() - reason.size(), reason.size(), reason) == 0;
    };
    const std::string path = absolutePath(folder);
    return endsWith(ENOSPC) || endsWith(EDQUOT)
               ? formatString("Make room in \"%s\", then start the game again", path.c_str())
               : formatString("Once \"%s\" can be written, start the game again", path.c_str());
}

// The move of a game folder whose "Storage" (from; "" when it has none)
// can not be written into the data folder, the storage folder now. Its
// player files come along only while the data folder holds no progress of
// its own (a pilot list or statistics that the game folder lacks or holds
// with other bytes: files equal to the game folder's came with a move cut
// short), and only those the data folder lacks: a move never replaces a
// file there. Into one with progress of its own none comes but a
// quick-flight file it lacks; the game folder's own stay where they are.
// Of two names that differ only in case the one the game reads comes (its
// own spelling, else the first in byte order). The pilot list comes last,
// so that a move cut short never lists pilots without their statistics,
// and the first write that fails (a full disk) ends the move. Nothing is
// written when the move can not bring every file: the data folder can not
// be made (unmade says why), the game folder can not be listed, a file to
// bring can not be read (a link that leads nowhere too, or past the bytes a
// move reads), or whether the data folder holds progress of its own can not
// be told for a file it can not read. Each leaves the move not complete,
// stopped says why and waiting names the files read that it has still to
// bring: a later start goes on with it. An entry of a player file's name
// that is no regular file (a folder, a pipe) is no player file; one gone
// since the listing is none either. The move is recorded in the data folder
// once every file was written. A move that can not be recorded happens at
// every start: it is noted only when it copies a file, fails, or firstHere
// (no start of the game folder used the data folder after its own). What
// failed is told in the notes; the start's hold shows it. Answers the
// notes for the log; none when the game folder holds no player files.
std::vector<std::string> movePlayerFiles(const std::string& from, const CStorageProbe& probe, bool firstHere,
                                         const CMoveStop& unmade, CMoveStop& stopped,
                                         std::vector<std::string>& waiting)
{
    const std::string to = Brak::getStorageFolder();
    struct CFile {
        std::string name;
        std::string path;
        std::string bytes;
        std::string unread; // why it could not be read
        bool there = false; // the data folder holds one of this name
        bool same = false;  // with the same bytes
    };
    std::vector<std::string> notes;
    std::vector<CFile> files;
    std::uint64_t budget = kMoveReadBudget;
    std::vector<std::string> names;
    int listError = 0;
    const bool listed = from.empty() || Brak::diskNames::match(from, "*.txt", names, listError);
    for (const std::string& listedName : names) {
        if (!Brak::isPlayerFile(listedName))
            continue;
        CFile file;
        file.name = listedName;
        struct stat status {};
        if (const std::string own = Brak::lowerAscii(listedName);
            own != listedName && ::lstat((from + "/" + own).c_str(), &status) == 0)
            file.name = own;
        file.path = from + "/" + file.name;
        if (::stat(file.path.c_str(), &status) != 0) {
            const int error = errno;
            if (error == ENOENT && ::lstat(file.path.c_str(), &status) != 0)
                continue;
            file.unread = std::strerror(error);
        } else if (!S_ISREG(status.st_mode)) {
            continue;
        } else {
            readWithin(file.path, file.bytes, budget, file.unread);
        }
        if (const auto there = Brak::diskNames::resolve(to, file.name, Brak::diskNames::Kind::any)) {
            file.there = true;
            std::string bytes, reason;
            file.same = file.unread.empty() && readWithin(*there, bytes, budget, reason) && bytes == file.bytes;
        }
        files.push_back(std::move(file));
    }
    // The data folder's own progress: a progress file the game folder lacks
    // or holds with other bytes, read within what is left of the budget.
    Brak::CUnreadPlayerFile unreadProgress;
    const bool dataHasProgress = Brak::progressDiffers(to, from, budget, &unreadProgress);
    // What becomes of each file, the pilot list written last.
    enum class Fate { same, stays, copied, notCopied };
    std::vector<Fate> fates(files.size(), Fate::same);
    std::vector<std::size_t> order(files.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_partition(order.begin(), order.end(),
                          [&](std::size_t i) { return Brak::lowerAscii(files[i].name) != "pilots.txt"; });
    const auto isQuickFlight = [](const CFile& file) { return Brak::lowerAscii(file.name) == "fly_settings.txt"; };
    std::vector<std::size_t> toBring;
    for (const std::size_t i : order) {
        const CFile& file = files[i];
        if (file.same)
            fates[i] = Fate::same;
        else if (file.there || (dataHasProgress && !isQuickFlight(file)))
            fates[i] = Fate::stays;
        else
            toBring.push_back(i);
    }
    // What stops the move before it writes.
    std::string unreadToBring;
    for (const std::size_t i : toBring)
        if (!files[i].unread.empty())
            unreadToBring += (unreadToBring.empty() ? "" : ", ") +
                             formatString("\"%s\" (%s)", absolutePath(files[i].path).c_str(), files[i].unread.c_str());
    const bool progressUntold =
        !unreadProgress.path.empty() &&
        std::any_of(toBring.begin(), toBring.end(), [&](std::size_t i) { return !isQuickFlight(files[i]); });
    const std::string onceRead = "Once it can be read, start the game again";
    stopped = {};
    if (!listed)
        stopped = {formatString("can not list \"%s\" (%s)", absolutePath(from).c_str(), std::strerror(listError)),
                   onceRead};
    else if (!unmade.failure.empty())
        stopped = unmade;
    else if (!unreadToBring.empty())
        stopped = {"can not read " + unreadToBring, onceRead};
    else if (progressUntold)
        stopped = {formatString("can not read \"%s\" (%s) to tell whether \"%s\" holds progress of its own",
                                absolutePath(unreadProgress.path).c_str(), unreadProgress.reason.c_str(),
                                absolutePath(to).c_str()),
                   onceRead};
    bool complete = stopped.failure.empty();
    // The write that ended the move: its file and why.
    std::string failed = stopped.failure;
    for (const std::size_t i : toBring) {
        const CFile& file = files[i];
        std::string failure;
        if (complete && Brak::writeStorageFileUnreported(file.name, file.bytes, failure)) {
            fates[i] = Fate::copied;
            continue;
        }
        if (complete) {
            failed = "\"" + file.name + "\": " + failure;
            stopped = {formatString("can not write into \"%s\" (%s)", absolutePath(to).c_str(), failed.c_str()),
                       remedyForWrites(to, failure)};
        }
        fates[i] = Fate::notCopied;
        complete = false;
        if (file.unread.empty())
            waiting.push_back(file.name);
    }
    for (std::size_t i = 0; i < files.size(); ++i)
        if (!files[i].unread.empty() && fates[i] != Fate::notCopied)
            notes.push_back(formatString("Storage: can not read \"%s\" (%s); it is not copied",
                                         absolutePath(files[i].path).c_str(), files[i].unread.c_str()));
    const auto named = [&](Fate fate) {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < files.size(); ++i)
            if (fates[i] == fate)
                names.push_back(files[i].name);
        return names;
    };
    const std::vector<std::string> copied = named(Fate::copied), stay = named(Fate::stays),
                                   notCopied = named(Fate::notCopied);
    bool recorded = false;
    bool recordFailed = false;
    if (complete && probe.recordProblem.empty()) {
        std::string record, problem;
        const std::string folder = Brak::recordedFolderName(probe.gameFolder);
        if (Brak::readMovedFoldersRecord(to, record, problem)) {
            const std::string text = Brak::recordWithFolder(record, folder);
            if (text.size() > Brak::kMaxMovedFoldersRecordBytes)
                notes.push_back(formatString("Storage: can not record \"%s\" in \"%s/%s\" (it would pass %u MiB)",
                                             folder.c_str(), absolutePath(to).c_str(), Brak::kMovedFoldersRecord,
                                             unsigned(Brak::kMaxMovedFoldersRecordBytes >> 20)));
            else if (std::string failure; text != record) {
                recorded = Brak::writeStorageFileUnreported(Brak::kMovedFoldersRecord, text, failure);
                recordFailed = !recorded;
                if (recordFailed)
                    notes.push_back(formatString("Storage: can not record \"%s\" in \"%s/%s\" (%s); the move is "
                                                 "made again at the next start",
                                                 folder.c_str(), absolutePath(to).c_str(),
                                                 Brak::kMovedFoldersRecord, failure.c_str()));
            }
        }
    }
    // Nothing to say of a folder that holds no player files, nor again of
    // a move that repeats, changing nothing.
    if (files.empty() && notes.empty() && complete)
        return notes;
    if (!recorded && !recordFailed && copied.empty() && complete && !firstHere)
        return {};
    std::string line = formatString("Storage: \"%s\" can not be written; the game keeps the player's files in \"%s\"",
                                    absolutePath(from).c_str(), absolutePath(to).c_str());
    if (!copied.empty())
        line += " and copied " + listNames(copied) + " there";
    if (!notCopied.empty())
        line += "; could not copy " + listNames(notCopied) + " there (" + failed +
                "); they come at a later start, and until then the game saves no player files";
    else if (!complete)
        line += "; " + failed + "; the move goes on at a later start, and until then the game saves no player files";
    if (dataHasProgress)
        line += "; the progress there is kept";
    if (!stay.empty())
        line += "; this folder's own files stay in \"" + absolutePath(from) + "\": " + listNames(stay);
    notes.insert(notes.begin(), line);
    return notes;
}

} // namespace

std::string prepareStorage(std::vector<std::string>* notesOut)
{
    std::vector<std::string> scratch;
    std::vector<std::string>& notes = notesOut ? *notesOut : scratch;
    const CStorageProbe probe = Brak::probeStorage(".");
    const CStorageChoice choice = chooseStorageFolder(probe);
    if (choice.folder.empty())
        throw std::runtime_error(formatString("Cannot create \"Storage\" directory (\"%s\": the game folder is "
                                              "read-only and HOME is not set)",
                                              absolutePath("Storage").c_str()));
    // An existing "Storage" counts only as a folder.
    const bool made = choice.inGameFolder
                          ? ::mkdir(choice.folder.c_str(), 0777) == 0 ||
                                (errno == EEXIST && Brak::diskNames::isFolder(choice.folder))
                          : makeFolders(choice.folder, 0700);
    // A data folder that can not be made (a full disk, no inodes left)
    // holds the start: it plays, shows the game folder's files and saves
    // nothing.
    CMoveStop unmade;
    if (!made) {
        const std::string reason = errno == EEXIST ? std::string("not a folder") : std::strerror(errno);
        const std::string path = choice.inGameFolder ? choice.folder.substr(2) : choice.folder; // without "./"
        if (choice.inGameFolder)
            throw std::runtime_error(formatString("Cannot create \"Storage\" directory (\"%s\": %s)",
                                                  absolutePath(path).c_str(), reason.c_str()));
        unmade = {formatString("can not make \"%s\" (%s)", absolutePath(path).c_str(), reason.c_str()),
                  remedyForWrites(path, reason)};
    }
    Brak::diskNames::forget();
    OutputDebugStringA(formatString("Storage: \"%s\"\n", absolutePath(choice.folder).c_str()).c_str());
    Brak::setStorageFolder(choice.folder);
    // Another instance on the folder: this one saves nothing (the start-up
    // tells the player).
    if (!Brak::lockStorageFolder())
        return choice.folder;
    // What the two folders' counts tell, read before the move.
    const std::string gameFolder = Brak::recordedFolderName(probe.gameFolder);
    const std::string counted = Brak::countedFolderName(gameFolder);
    const Brak::CStartCount inUse = Brak::readStartCount(choice.folder);
    const Brak::CStartCount other = choice.other.empty() ? Brak::CStartCount() : Brak::readStartCount(choice.other);
    // The data folder is shared by every moved game folder.
    const bool inUseShared = !choice.inGameFolder && probe.moved;
    const bool otherShared = choice.inGameFolder && probe.moved;
    // The record's problem is told once to a game folder on a folder.
    const bool problemTold = inUse.known && !gameFolder.empty() && inUse.gameFolder == counted &&
                             inUse.recordProblem == Brak::countedFolderName(probe.recordProblem);
    if (!probe.recordProblem.empty() && !problemTold)
        notes.push_back(formatString("Storage: %s; the game folders that moved there are not known",
                                     probe.recordProblem.c_str()));
    bool moveNoted = false;
    // The game folder's files a held start shows where they are: those of
    // the move, or, when the data folder can not be made, all it can read.
    const std::string from = choice.move || (probe.existingIsFolder && probe.existingReadable) ? probe.existing : "";
    CMoveStop stopped;
    std::vector<std::string> waiting;
    if (choice.move || !unmade.failure.empty()) {
        const std::vector<std::string> moved = movePlayerFiles(
            from, probe, !Brak::servedLast(inUse, other, gameFolder), unmade, stopped, waiting);
        moveNoted = !moved.empty();
        notes.insert(notes.end(), moved.begin(), moved.end());
    }
    // The other folder a later start used, or may have: said unless the
    // move's note said where the game folder's files are.
    const Brak::OtherFolderUse use = Brak::otherFolderUse(inUse, inUseShared, other, otherShared, gameFolder);
    std::string otherNote;
    if (!moveNoted && use != Brak::OtherFolderUse::notLater &&
        Brak::progressDiffers(choice.other, choice.folder, kMoveReadBudget)) {
        const std::string in = absolutePath(choice.folder);
        const std::string there = absolutePath(choice.other);
        const std::string where = use == Brak::OtherFolderUse::later
                                      ? formatString("the progress written last is in \"%s\"", there.c_str())
                                      : formatString("other progress is in \"%s\"", there.c_str());
        otherNote = otherShared ? formatString("Storage: \"%s\" can not be written, so the game uses \"%s\"; %s",
                                               there.c_str(), in.c_str(), where.c_str())
                                : formatString("Storage: the game uses \"%s\"; %s", in.c_str(), where.c_str());
    }
    std::string countNote;
    // This start counted in the folder it uses; a count that can not be
    // written is said, never shown.
    if (::access(choice.folder.c_str(), W_OK | X_OK) == 0) {
        Brak::CStartCount next;
        next.count = std::max(inUse.known ? inUse.count : 0, other.known ? other.count : 0);
        if (next.count < Brak::kMaxStartCount)
            ++next.count;
        next.gameFolder = gameFolder;
        next.recordProblem = probe.recordProblem;
        // The game folder's "Storage" is there but can not be read: its
        // count is not seen, and this one can not be ordered against it.
        next.unordered = !choice.inGameFolder && choice.other.empty() && !probe.existing.empty();
        if (other.known && other.unordered)
            next.seenUnordered = other.count;
        std::string failure;
        if (!Brak::writeStorageFileUnreported(Brak::kStartCountFile, Brak::startCountText(next), failure)) {
            countNote = formatString("Storage: can not count this start in \"%s/%s\" (%s)",
                                     absolutePath(choice.folder).c_str(), Brak::kStartCountFile, failure.c_str());
            // Said once: the folder's log remembers it where the count can
            // not (a folder in its place). So is what the other folder
            // holds, which the count would have settled.
            for (std::string* note : {&otherNote, &countNote})
                if (!note->empty() && errorLogHolds(choice.folder, *note))
                    note->clear();
        }
    }
    for (const std::string* note : {&otherNote, &countNote})
        if (!note->empty())
            notes.push_back(*note);
    // Writes that a kill cut short.
    for (const std::string& name : Brak::removeStaleStorageTemporaries())
        notes.push_back(formatString("Storage: removed \"%s\", left by a save that never ended", name.c_str()));
    // The rest of the move comes at a later start: a save of this one (the
    // menu's new pilot, a win) would be progress of the data folder's own,
    // which no move brings files into. So it saves nothing, as a second
    // instance, and reads the files still to come where they are.
    if (!stopped.failure.empty()) {
        const std::string told =
            from.empty()
                ? "This start saves none of the player's progress: the game " + stopped.failure + ". " +
                      stopped.remedy + "."
                : formatString("This start saves none of the player's progress: the game brings the player's files "
                               "from \"%s\" into \"%s\" and %s. The pilots, campaigns and settings are shown "
                               "where they are. %s: that start brings them.",
                               absolutePath(from).c_str(), absolutePath(choice.folder).c_str(),
                               stopped.failure.c_str(), stopped.remedy.c_str());
        Brak::holdStorageFolder(
            {"the move of the player files into the folder is not complete", told, from, std::move(waiting)});
    }
    return choice.folder;
}

void tellStorageHold(const std::string& storageFolder)
{
    if (Brak::isStorageLockedElsewhere())
        Brak::reportStorageProblem(
            formatString("Another instance of the game is using \"%s\": this one saves no player files",
                         absolutePath(storageFolder).c_str()));
    else if (const Brak::CStorageHold* hold = Brak::getStorageHold())
        Brak::reportStorageNote(hold->told);
}

void writeStorageNotes(const std::vector<std::string>& notes)
{
    for (const std::string& note : notes)
        platform::writeErrorLog(formatErrorLogLine(kStorageNoteType, note), false);
}

namespace {

// Whether path lies inside folder (both without links).
bool isInside(const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// The log's descriptor opened for appending, or -1 with reason set.
int openLogFile(const std::string& storageFolder, const std::string& path, std::string& reason)
{
    constexpr int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
        reason = "not a regular file";
        return -1;
    }
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0 && errno == ELOOP) {
        // A link: followed only when it ends inside the storage folder.
        char* target = ::realpath(path.c_str(), nullptr);
        char* folder = ::realpath(storageFolder.c_str(), nullptr);
        const bool inside = target && folder && isInside(target, folder);
        const std::string resolved = target ? target : "";
        std::free(target);
        std::free(folder);
        if (!inside) {
            reason = "a symbolic link that leads out of the storage folder";
            return -1;
        }
        fd = ::open(resolved.c_str(), flags, 0666);
    }
    if (fd < 0) {
        reason = std::strerror(errno);
        return -1;
    }
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        reason = "not a regular file";
        return -1;
    }
    ::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
    return fd;
}

} // namespace

std::string openErrorLog(const std::string& storageFolder)
{
    const auto existing = Brak::diskNames::resolve(storageFolder, "errorlog.txt", Brak::diskNames::Kind::file);
    const std::string path = existing ? *existing : storageFolder + "/errorlog.txt";
    std::string reason;
    const int fd = openLogFile(storageFolder, path, reason);
    if (fd >= 0 && platform::openErrorLog(fd, path))
        return {};
    if (fd >= 0)
        reason = std::strerror(errno);
    return formatString("Can not open error log \"%s\": %s; the game runs without its log file",
                        absolutePath(path).c_str(), reason.c_str());
}

std::vector<std::string> mountGameData(const std::string& storageFolder)
{
    std::vector<std::string> mounted;
    auto mount = [&](const std::string& path) {
        Brak::mountResourceComponent(path.c_str());
        mounted.push_back(path);
    };
    mount("Media");
    for (const std::string& package : Brak::gamePackageNames("."))
        mount(package);
    // A file where the folder would be (a held start) is no package.
    struct stat status {};
    if (::stat(storageFolder.c_str(), &status) != 0 || S_ISDIR(status.st_mode))
        mount(storageFolder);
    // A held start's files still to come, where they are.
    if (const Brak::CStorageHold* hold = Brak::getStorageHold();
        hold && Brak::mountPlayerFiles(hold->from, hold->files))
        mounted.push_back(hold->from);
    return mounted;
}

namespace {

// The type and the description of the exception being handled, whatever
// its type: a COM error's description or its HRESULT, the text of a thrown
// string.
std::pair<std::string, std::string> describeCurrentException()
{
    const std::type_info* type = abi::__cxa_current_exception_type();
    std::string name = type ? readableTypeName(*type) : "unknown exception";
    try {
        throw;
    } catch (const std::exception& e) {
        return {exceptionTypeName(e), e.what()};
    } catch (const Brak::UI::CFatalFileError& e) {
        return {name, e.what()};
    } catch (const _com_error& e) {
        name = readableTypeName(typeid(e));
        if (std::string text = e.Description(); !text.empty())
            return {name, text};
        const char* code = DXGetErrorString9(e.Error());
        return {name, formatString("%s (0x%08X)", code && *code ? code : "error", unsigned(e.Error()))};
    } catch (const std::string& text) {
        return {name, text};
    } catch (const char* text) {
        return {name, text ? text : ""};
    } catch (...) {
        return {name, "no description"};
    }
}

// Logs, shows (when nobody debugs) and reports one fatal error.
void reportFatalError(const std::string& type, const std::string& fullMessage)
{
    // A quoted piece of a broken file may be megabytes long.
    const std::string message = capQuotedRuns(fullMessage);
    platform::writeErrorLog(formatErrorLogLine(type, message));
    destroyFullscreenWindow();
    if (!IsDebuggerPresent()) {
        // The terminal gets the error; where someone can see one, a box too.
        platform::writeOriginalStandardError(multiByteToUtf8(fontCodePage(), message) + "\n");
        if (platform::canShowMessageBox()) {
            const std::string text = multiByteToUtf8(fontCodePage(), formatString("%s\r\n%s\r\n\r\nDo you wish to debug?", type.c_str(), message.c_str()));
            // A debugger may have been attached while the box was up;
            // without one, Yes is No: a breakpoint would only kill the game.
            if (MessageBoxA(nullptr, text.c_str(), "Unhandled Exception!", MB_YESNO | MB_ICONERROR) == IDYES &&
                IsDebuggerPresent())
                std::raise(SIGTRAP);
        }
    }
    OutputDebugStringA((type + "\r\n" + message + "\r\n").c_str());
}

// A bad file that has had its box: logged and named on the terminal, no
// second box.
void reportFatalFileError(const Brak::UI::CFatalFileError& e)
{
    const std::string message = capQuotedRuns(e.what());
    platform::writeErrorLog(formatErrorLogLine(readableTypeName(typeid(e)), message));
    // A box nobody could see has written its text there already.
    if (platform::canShowMessageBox())
        platform::writeOriginalStandardError(multiByteToUtf8(fontCodePage(), message) + "\n");
}

// The display went while the game ran, or refused a request of the game
// (another program destroyed its window, say): one line in the log and on
// the terminal, the player's files saved as a confirmed quit from here
// saves them; the program then ends at once (see endProgramOnLostDisplay).
void endOnDisplayTrouble(const char* type, const std::string& message)
{
    platform::writeErrorLog(formatErrorLogLine(type, message));
    platform::writeOriginalStandardError(message + "\n");
    Brak::saveBeforeUnconfirmedQuit();
}

void reportLostDisplay(const char* display)
{
    endOnDisplayTrouble("lost display", formatString("the display \"%s\" is gone; the game ends", display));
}

void reportDisplayError(const char* display, const char* error)
{
    endOnDisplayTrouble("X error", formatString("X error on the display \"%s\": %s; the game ends", display, error));
}

} // namespace

std::string exceptionTypeName(const std::exception& e) { return readableTypeName(typeid(e)); }

std::string formatExceptionLogLine(const std::exception& e) { return formatErrorLogLine(exceptionTypeName(e), e.what()); }

std::string formatCurrentExceptionLogLine()
{
    const auto [type, message] = describeCurrentException();
    return formatErrorLogLine(type, message);
}

void reportFatalException(const std::exception& e) { reportFatalError(exceptionTypeName(e), e.what()); }

bool startApplication(const CApplicationOptions& options, Brak::CGlobalSettings& settings)
{
    // The game folder is the current directory.
    const std::string folder = options.folder.empty() ? platform::programFolder() : options.folder;
    if (::chdir(folder.c_str()) != 0)
        throw std::runtime_error(formatString("Cannot change to the folder \"%s\"", folder.c_str()));
    // The game's start: what the menu needs is read here and in its set-up.
    const Brak::CResourceLoadScope load;
    // A signal during the loading below ends the program between two files.
    Brak::installTerminateHandlers();
    Brak::diskNames::forget();
    Brak::setVersionText(formatString("Version %d.%d", 1, 0));

    // Storage, error log, data.
    std::vector<std::string> storageNotes;
    const std::string storage = prepareStorage(&storageNotes);
    if (const std::string note = openErrorLog(storage); !note.empty())
        platform::writeOriginalStandardError(note + "\n");
    writeStorageNotes(storageNotes);
    // The window's display, once it has one.
    platform::endProgramOnLostDisplay(&reportLostDisplay);
    platform::endProgramOnDisplayError(&reportDisplayError);
    tellStorageHold(storage);
    mountGameData(storage);
    Brak::registerRenderSceneTypes();
    Brak::UI::installLayeredImageLoader();
    Brak::UI::registerWidgets();

    // Character set, strings, loading screen, loading text; splash sets,
    // global settings.
    const CProgramFiles program = readProgramFiles(".", [](const std::string& charset) {
        if (int code = 0; lookupCharset(charset, code))
            Brak::setFontCharset(code);
    });
    Brak::setLoadingText(program.loadingText);
    CSplashSets::load();
    Brak::JTerra::registerSettingReader();
    Brak::readGlobalSettings(settings);
    // A pilot without a video section flies in the start-up mode.
    resetPilotVideoSettings();

    // Random seed, game clock step, tables.
    Brak::srand(std::uint32_t(std::time(nullptr)));
    setClockBaseStep(10);
    CStartupHooks& hooks = getStartupHooks();
    if (!hooks.loadEquipment)
        hooks.loadEquipment = &loadEquipment;
    if (!hooks.loadAircraftParameters)
        hooks.loadAircraftParameters = &loadAircraftParameters;
    if (!hooks.loadVehicleItems)
        hooks.loadVehicleItems = &loadVehicleItems;
    if (!hooks.loadObjectDescriptions)
        hooks.loadObjectDescriptions = &loadObjectDescriptions;
    // The scoring rules and the missions' ordnance caps.
    if (!hooks.loadScoresDescription)
        hooks.loadScoresDescription = &Scores::loadScoresDescription;
    if (!hooks.loadWeaponLimits)
        hooks.loadWeaponLimits = &Scores::loadWeaponLimits;
    if (!hooks.clearMissionScoreTable)
        hooks.clearMissionScoreTable = &Scores::clearMissionScoreTable;
    // Flights: started at once or from the menu, left to the menu.
    if (!hooks.startDirectFlight)
        hooks.startDirectFlight = &StartMenu::startDirectFlight;
    if (!hooks.openStartMenu)
        hooks.openStartMenu = &StartMenu::openStartMenu;
    if (!hooks.releaseCurrentFlight)
        hooks.releaseCurrentFlight = &releaseCurrentFlight;
    // The program-wide services, installed here once:
    // a flight that ends opens the menu itself;
    setOpenStartMenuHook(hooks.openStartMenu);
    // a quit by a signal or a lost display saves what the menu's quit saves;
    Brak::setUnconfirmedQuitHook(&StartMenu::saveOnUnconfirmedQuit);
    // objects read their conditions as mission formulas, and their tasks
    // as mission tasks;
    setConditionReader(readFormulaCondition);
    JTask::registerSeams();
    // formulas act on the game and start the cut-scenes;
    registerFormulaActions();
    registerPreanimatedScenes();
    // score categories are the scoring table's;
    Scores::registerScoreTypes();
    // flights fly missions and show the in-game HUD.
    registerGameInstance();
    registerIngameHud();
    loadStartTables({hooks.loadScoresDescription, hooks.loadEquipment, hooks.loadAircraftParameters,
                     hooks.loadVehicleItems, hooks.loadObjectDescriptions, hooks.loadWeaponLimits});

    // Splash picture, intro, quick flight.
    CSplashSets::showRandom("menu");
    if (settings.showIntro) {
        const std::string intro = findIntroVideo();
        if (!intro.empty())
            Brak::setPendingVideo(intro);
    }
    copyQuickFlight(settings);
    seedFlightSettings();

    // Window and device.
    Brak::setAllowClose(false);
    Brak::setWindowTitle(program.appTitle);
    if (Brak::createFramework() != 0) {
        Brak::shutdownFramework();
        return false;
    }

    // 20 (the icon) has no counterpart here; 21: the first scene root.
    if (settings.skipMenu)
        startDirectFlight();
    else
        openStartMenu();
    return true;
}

namespace {

// What follows the message loop: the scene, the flight, the mission's
// score table.
void releaseAfterRun()
{
    Brak::setSceneRoot(nullptr);
    const CStartupHooks& hooks = getStartupHooks();
    if (hooks.releaseCurrentFlight)
        hooks.releaseCurrentFlight();
    if (hooks.clearMissionScoreTable)
        hooks.clearMissionScoreTable();
}

} // namespace

int runApplication()
{
    const int code = Brak::Run();
    releaseAfterRun();
    return code;
}

int applicationMain(const CApplicationOptions& options)
{
    // Lives for the whole run.
    Brak::CGlobalSettings settings;
    try {
        if (!startApplication(options, settings))
            return 1;
        return runApplication();
    } catch (const Brak::CTerminationRequested&) {
        // A terminate signal while something loaded: the loader stopped
        // between two files, and the program ends as a quit does.
        Brak::takeTerminationRequest();
        Brak::beginProgramEnd();
        Brak::shutdownFramework();
        releaseAfterRun();
        return 0;
    } catch (const Brak::UI::CFatalFileError& e) {
        reportFatalFileError(e);
        throw;
    } catch (...) {
        // Every exception, a COM error or one of no known type too.
        const auto [type, message] = describeCurrentException();
        reportFatalError(type, message);
        throw;
    }
}

void endProgram()
{
    Brak::beginProgramEnd();
    // The flights' shared effects go while the engine still runs.
    releaseAllSharedEffects();
    clearEquipmentTable();
    Brak::clearResourceCaches();
    Brak::clearXFileCache();
    Brak::shutdownResourceSystem();
    // From here on, static objects may go in any order.
    Brak::setProgramExiting(true);
}

int runProgram(const CApplicationOptions& options)
{
    platform::saveOriginalStandardError();
    // An exit() from a library, anywhere in the run, ends the program at
    // once: nothing the game holds is released by a static destructor.
    const Brak::CProgramExitGuard exitGuard;
    int code = 1;
    // Logged and shown already; end without a core dump, releasing in the
    // order of a normal end: the framework, the scene, the flight. Each step
    // runs however the one before failed; a failure is noted, not raised.
    const auto releaseAfterFatalError = [] {
        Brak::CReleaseSteps steps;
        steps.run(Brak::shutdownFramework);
        steps.run([] { Brak::setSceneRoot(nullptr); });
        if (const auto release = getStartupHooks().releaseCurrentFlight)
            steps.run(release);
        steps.run(endProgram);
        if (steps.failed())
            OutputDebugStringA("The game could not release everything after a fatal error\n");
    };
    try {
        code = applicationMain(options);
    } catch (const Brak::UI::CFatalFileError&) {
        releaseAfterFatalError();
        return Brak::UI::kFatalFileExitCode;
    } catch (...) {
        releaseAfterFatalError();
        return 1;
    }
    endProgram();
    return code;
}
