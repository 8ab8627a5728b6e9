#include "engine/core/files/StorageFolder.h"

#include "engine/core/files/DiskNames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <regex>

namespace Brak {

std::string dataHomeStorageFolder(const char* xdgDataHome, const char* home)
{
    std::string dataHome;
    if (xdgDataHome && xdgDataHome[0] == '/')
        dataHome = xdgDataHome;
    else if (home && home[0] != '\0')
        dataHome = std::string(home) + "/.local/share";
    else
        return {};
    while (dataHome.size() > 1 && dataHome.back() == '/')
        dataHome.pop_back();
    return dataHome + "/quovan2/Storage";
}

bool isPlayerProgressFile(std::string_view name)
{
    std::string lower(name);
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    static const std::regex progressFile("(pilots|(stats|pilot|control)[0-9]+)\\.txt");
    return std::regex_match(lower, progressFile);
}

std::int64_t playerFilesWritten(const std::string& folder)
{
    std::int64_t last = -1;
    if (!diskNames::isFolder(folder))
        return last;
    for (const std::string& name : diskNames::match(folder, "*.txt")) {
        struct stat status {};
        if (!isPlayerProgressFile(name) || ::stat((folder + "/" + name).c_str(), &status) != 0 ||
            !S_ISREG(status.st_mode))
            continue;
        // A time before 1970 counts as 0, never as none.
        const std::int64_t written = std::int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
        last = std::max(last, std::max<std::int64_t>(written, 0));
    }
    return last;
}

CStorageProbe probeStorage(const std::string& gameFolder)
{
    CStorageProbe probe;
    probe.gameFolder = gameFolder;
    if (const auto existing = diskNames::resolve(gameFolder, "Storage", diskNames::Kind::folder)) {
        probe.existing = *existing;
        probe.existingWritable = ::access(existing->c_str(), W_OK | X_OK) == 0;
        probe.gameFilesWritten = playerFilesWritten(*existing);
    }
    probe.gameFolderWritable = ::access(gameFolder.c_str(), W_OK | X_OK) == 0;
    probe.xdgDataHome = std::getenv("XDG_DATA_HOME");
    probe.home = std::getenv("HOME");
    const std::string dataHome = dataHomeStorageFolder(probe.xdgDataHome, probe.home);
    if (!dataHome.empty())
        probe.dataHomeFilesWritten = playerFilesWritten(dataHome);
    return probe;
}

CStorageChoice chooseStorageFolder(const CStorageProbe& probe)
{
    const std::string gameStorage = probe.existing.empty() ? probe.gameFolder + "/Storage" : probe.existing;
    const bool gameWritable = !probe.existing.empty() ? probe.existingWritable : probe.gameFolderWritable;
    const std::string dataHome = dataHomeStorageFolder(probe.xdgDataHome, probe.home);
    const bool dataHomeHasFiles = !dataHome.empty() && probe.dataHomeFilesWritten >= 0;
    const bool gameHasFiles = !probe.existing.empty() && probe.gameFilesWritten >= 0;
    CStorageChoice choice;
    // A tie keeps the game folder.
    if (gameWritable && !(dataHomeHasFiles && probe.dataHomeFilesWritten > probe.gameFilesWritten)) {
        choice.folder = gameStorage;
        choice.inGameFolder = true;
        if (dataHomeHasFiles)
            choice.other = dataHome;
        return choice;
    }
    if (dataHome.empty())
        return choice;
    choice.folder = dataHome;
    choice.overGameFolder = gameWritable;
    if (gameHasFiles) {
        choice.other = gameStorage;
        choice.otherNewer = probe.gameFilesWritten > probe.dataHomeFilesWritten;
    }
    return choice;
}

std::string findStorageFolder(const std::string& gameFolder)
{
    return chooseStorageFolder(probeStorage(gameFolder)).folder;
}

} // namespace Brak
