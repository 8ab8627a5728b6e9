// The virtual file system: every data file is opened by name from an ordered
// list of mounted components, each a folder of loose files or a package.
//
// - The first mounted component that holds a name wins. The game mounts
//   "Media", then "data%04d.bpk" from the highest number down to 0000, then
//   "Storage"; so loose files replace packaged ones, a higher package a
//   lower one, and "Storage" answers last.
// - Names compare without regard to ASCII case, and '\' and '/' are the same
//   separator, on disk as well as in packages. A name is normalised before
//   use: '\' becomes '/', a leading '/' drops the base folder, otherwise the
//   base folder and "/" are put before it. Case is kept.
// - Every opened name is cached: a second open of it, in any spelling,
//   returns the same block until the cache is emptied. Loose files up to
//   1 MiB are read into memory when opened; larger ones are mapped, and a
//   cache hit looks them up afresh when the file changed on disk. No file
//   descriptor is kept open.
// - A package is mapped once; an opened entry is a window over it that
//   carries the entry's name. Components are only ever added.
// - Everything here runs on the main thread.
#pragma once

#include "engine/core/files/MappedMemory.h"
#include "engine/core/scene/JClass.h"
#include "engine/core/scene/RefPtr.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Brak {

// One mounted component: a folder or a package file.
class JRCItem : public JClass {
public:
    JRCItem(std::string fullPath, std::uint32_t package);

    std::string path;      // the full path as found on disk, used to open
    std::string key;       // its lower-cased form, used only as a key
    std::uint32_t isPackage; // 0 for a folder, 1 for a package
    // A folder that answers for these names only (lower-cased): player
    // files read where they are; none for every name.
    std::vector<std::string> only;
};

// Mounts the folder or the packages that the path pattern ('*' and '?' in
// its last part) matches; folder names match without regard to case.
// False when nothing matches. A package that fails to load throws and is
// neither registered nor mounted.
bool mountResourceComponent(const char* pathPattern);

// Mounts the folder for the player files names only (any case), after
// the components mounted before: a start whose storage folder lacks them
// reads them there. They count as files of the storage folder. False when
// the folder does not exist.
bool mountPlayerFiles(const std::string& folder, const std::vector<std::string>& names);

// The game's packages in folder, as the game mounts them: data0000.bpk,
// data0001.bpk, ... (any letter case on disk) up to the first number
// missing, the highest first. Names relative to folder.
std::vector<std::string> gamePackageNames(const std::string& folder);

// Opens name (normalised with baseFolder, which may be null) from the cache
// or the first component that holds it, and caches it. Throws
// std::runtime_error "Can not open resource file \"<normalised name>\"".
CRefPtr<JMappedMemory>& openResourceFile(CRefPtr<JMappedMemory>& out, const std::string& name,
                                         const char* baseFolder);

// True when the cache or a component holds the name; opens nothing and
// never throws. A package answers from its name table alone.
bool resourceFileExists(const std::string& name, const char* baseFolder);

std::string normalizeResourceName(const std::string& name, const char* baseFolder);

// Looks name up below folder without regard to case; with out, opens it.
bool findLooseFile(const char* folder, const std::string& name, CRefPtr<JMappedMemory>* out);

// True when name (normalised with baseFolder) is in the cache of open files.
bool isResourceFileOpen(const std::string& name, const char* baseFolder);

// The normalised name under which file is in the cache of open files; empty
// when it is not there.
std::string findOpenResourceName(const JMappedMemory* file);

// Empties the cache of open files, or drops one (normalised) name from it
// and answers how many entries went (0 or 1).
void clearOpenResourceFiles();
std::size_t uncacheOpenResourceFile(const std::string& normalisedName);

// Empties the cache of open files, the mount list and the package registry.
void shutdownResourceSystem();

// Loads. Every file the game may need is read at a load, the game's start
// or a flight's load, so that a bad one stops that start and nothing later.
// A scope marks a load while it lives; scopes nest. A reread scope marks
// a load that only reads again what an earlier one read (the return to the
// menu): a file first opened inside it counts as opened outside a load.
class CResourceLoadScope {
public:
    enum class EKind { load, reread };
    explicit CResourceLoadScope(EKind kind = EKind::load);
    ~CResourceLoadScope();
    CResourceLoadScope(const CResourceLoadScope&) = delete;
    CResourceLoadScope& operator=(const CResourceLoadScope&) = delete;
};

// True while a load scope that may open new files is the innermost.
bool isInsideResourceLoad();
// True while any load scope lives: a quit from outside is taken at the
// load's next file. Async-signal-safe.
bool resourceLoadUnderWay();

// Tests and tools: called with the normalised name of each file as it is
// opened, after the load has looked for a quit from outside (null: none).
void setResourceOpenListener(void (*listener)(const std::string& normalisedName));

// Off until switched on (tests, gamerun --late-files): the record of game
// files first opened outside a load. A file of the storage folder is no
// game file and is never recorded. Switching it on or off forgets what was
// opened and recorded.
void recordLateResourceFiles(bool on);
// The normalised names recorded, in the order they were first opened.
const std::vector<std::string>& getLateResourceFiles();

} // namespace Brak
