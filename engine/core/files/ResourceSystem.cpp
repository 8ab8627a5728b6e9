/*
 * Finds resource files by name in a list of mounted folders and packages, and keeps what it opened
 * in a cache. A name is normalised first, then looked up among the open files, then asked of the
 * components in the order of mounting until one holds it; the result is cached under the
 * normalised name. These tables live in the one ResourceState behind state(), which has no lock,
 * so calls must not overlap between threads. Components have to be mounted before a file can be
 * found, and shutdownResourceSystem drops them together with the cache.
 */
#include "engine/core/files/ResourceSystem.h"

#include "engine/core/files/DiskNames.h"
#include "engine/core/files/Package.h"
#include "engine/core/files/PlainMappedFile.h"
#include "engine/core/files/ResourceName.h"
#include "engine/core/files/StorageFiles.h"
#include "engine/core/scene/ProgramExit.h"
#include "platform/win32/FileApi.h"
#include "platform/win32/PrintableText.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Brak {

namespace {

// An open file in the cache. A loose file too big to be read into memory
// is mapped, and checked against the disk on every cache hit.
struct OpenFile {
    CRefPtr<JMappedMemory> block;
    JPlainMappedFile* mapped = nullptr; // the block, when a mapped loose file

    // A block without mapped, such as a file read into memory, is never stale.
    bool stale() const { return mapped && mapped->changedOnDisk(); }
};

struct ResourceState {
    std::vector<CRefPtr<JRCItem>> components;
    std::unordered_map<std::string, CRefPtr<JPackage>> packages; // by lower-cased path
    std::unordered_map<std::string, OpenFile, ResourceNameHash, ResourceNameEqual> openFiles;
    std::string nameBuffer; // reused by lookups so a cached open allocates nothing
    // The load scopes open, innermost last.
    std::vector<CResourceLoadScope::EKind> loads;
    // The record of late first opens, when on: every name opened so far.
    bool recordLate = false;
    std::unordered_set<std::string, ResourceNameHash, ResourceNameEqual> everOpened;
    std::vector<std::string> late;
};

ResourceState& state()
{
    static ResourceState s;
    return s;
}

// The load scopes alive, for a signal handler.
std::atomic<int> loadScopes{0};
static_assert(std::atomic<int>::is_always_lock_free);
void (*openListener)(const std::string&) = nullptr;

// A leading separator makes the name count from the root and drops baseFolder: with base "sky",
// "\a.tga" gives "a.tga", while "a.tga" gives "sky/a.tga". An empty name stays empty whatever the
// base. Case is kept, as the cache compares without it. out is cleared first, so it must not be
// name itself.
void normalizeInto(std::string& out, const std::string& name, const char* baseFolder)
{
    out.clear();
    if (name.empty())
        return;
    std::size_t start = 0;
    if (name[0] == '/' || name[0] == '\\') {
        start = 1;
    } else if (baseFolder) {
        out += baseFolder;
        for (char& c : out)
            if (c == '\\')
                c = '/';
        out += '/';
    }
    const std::size_t at = out.size();
    out.append(name, start, std::string::npos);
    for (std::size_t i = at; i < out.size(); ++i)
        if (out[i] == '\\')
            out[i] = '/';
}

JPackage* registeredPackage(const JRCItem& item)
{
    auto& packages = state().packages;
    const auto it = packages.find(item.key);
    if (it != packages.end())
        return it->second.get();
    return getPackage(item.path.c_str()).get();
}

// Asks one component for the name; out may be null.
bool componentHolds(const JRCItem& item, const std::string& name, CRefPtr<JMappedMemory>* out)
{
    // An empty only list opens the whole folder; otherwise the full name must match an entry, so
    // "save.dat" admits "Save.DAT" but not "sub/save.dat".
    if (!item.isPackage)
        return (item.only.empty() || std::find(item.only.begin(), item.only.end(), lowerAscii(name)) != item.only.end()) &&
               findLooseFile(item.path.c_str(), name, out);
    JPackage* package = registeredPackage(item);
    return package && package->findFile(std::string_view(name), out);
}

// For a name no component holds: the packages that list it without data,
// or that are damaged in a way that may have hidden it.
std::string packageNotes(const std::string& name)
{
    std::string notes;
    for (const auto& item : state().components) {
        if (!item->isPackage)
            continue;
        // Looks only at packages already loaded: loading one here could throw while the error text
        // is being built.
        const auto it = state().packages.find(item->key);
        if (it == state().packages.end())
            continue;
        JPackage& package = *it->second;
        std::string note;
        if (package.findFile(std::string_view(name), nullptr))
            note = "the package \"" + package.getPath() + "\" lists it without data";
        else if (!package.getDamage().empty())
            note = "the package \"" + package.getPath() + "\" is damaged: " + package.getDamage();
        if (!note.empty())
            notes += (notes.empty() ? " (" : "; ") + note;
    }
    return notes.empty() ? notes : notes + ")";
}

bool hasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

bool isStorageComponent(const JRCItem& item)
{
    if (item.isPackage)
        return false;
    // A list of admitted names marks a folder of player files, as mountPlayerFiles sets it up.
    if (!item.only.empty())
        return true;
    std::error_code error;
    const std::string storage = std::filesystem::absolute(getStorageFolder(), error).lexically_normal().string();
    return !error && ResourceNameEqual{}(std::string_view(item.key), std::string_view(storage));
}

// Notes a game file opened for the first time while no load runs.
void noteOpened(const std::string& normalised, const JRCItem& holder)
{
    auto& s = state();
    // The insert comes before the test for a load, so a file first opened during one is remembered
    // and does not count as late when opened again in the same record.
    if (!s.recordLate || !s.everOpened.insert(normalised).second)
        return;
    if (!isInsideResourceLoad() && !isStorageComponent(holder))
        s.late.push_back(normalised);
}

} // namespace

JRCItem::JRCItem(std::string fullPath, std::uint32_t package)
    : path(std::move(fullPath)), key(lowerAscii(path)), isPackage(package)
{
}

CRefPtr<JPackage> loadPackage(const char* path)
{
    CRefPtr<JPackage> package = new JPackage(path ? path : "");
    // Reached only when the constructor did not throw, so a package that fails to load leaves an
    // earlier one in place. A replaced package lives on while others hold a reference to it.
    state().packages.insert_or_assign(lowerAscii(package->getPath()), package);
    return package;
}

CRefPtr<JPackage> getPackage(const char* path)
{
    auto& packages = state().packages;
    const auto it = packages.find(lowerAscii(path ? path : ""));
    if (it != packages.end())
        return it->second;
    return loadPackage(path);
}

bool mountResourceComponent(const char* pathPattern)
{
    if (!pathPattern || !*pathPattern)
        return false;
    std::string full = std::filesystem::absolute(std::filesystem::path(pathPattern)).lexically_normal().string();
    while (full.size() > 1 && full.back() == '/')
        full.pop_back();
    const std::size_t slash = full.rfind('/');
    const std::string folder = slash == 0 ? "/" : full.substr(0, slash);
    const std::string last = full.substr(slash + 1);

    std::vector<std::string> matches;
    if (hasWildcard(last)) {
        // Wildcards work only in the last part of the path. For the root folder the prefix is left
        // empty, so the result is "/name" and not "//name".
        if (const auto folderOnDisk = diskNames::resolve("/", folder, diskNames::Kind::folder))
            for (const auto& name : diskNames::match(*folderOnDisk, last))
                matches.push_back((*folderOnDisk == "/" ? "" : *folderOnDisk) + "/" + name);
    } else if (const auto onDisk = diskNames::resolve("/", full, diskNames::Kind::any)) {
        matches.push_back(*onDisk);
    }
    if (matches.empty())
        return false;

    auto& components = state().components;
    // The first match decides: when it is a folder, it alone is mounted; otherwise every match is
    // loaded as a package, in the order found. When one of them throws, those before it stay
    // mounted.
    if (diskNames::isFolder(matches.front())) {
        components.push_back(new JRCItem(matches.front(), 0));
        return true;
    }
    for (const auto& match : matches) {
        // Mounted only once it has loaded.
        loadPackage(match.c_str());
        components.push_back(new JRCItem(match, 1));
    }
    return true;
}

bool mountPlayerFiles(const std::string& folder, const std::vector<std::string>& names)
{
    const std::string full = std::filesystem::absolute(folder).lexically_normal().string();
    const auto onDisk = diskNames::resolve("/", full, diskNames::Kind::folder);
    // An empty list is refused because componentHolds would take it for no restriction at all.
    if (!onDisk || names.empty())
        return false;
    CRefPtr<JRCItem> item = new JRCItem(*onDisk, 0);
    for (const std::string& name : names)
        item->only.push_back(lowerAscii(name));
    state().components.push_back(item);
    return true;
}

// Counts up from data0000.bpk and stops at the first gap: with 0000, 0001 and 0003 present it
// gives data0001.bpk, then data0000.bpk. The highest number comes first, so when mounted in this
// order it is also the first to be asked.
std::vector<std::string> gamePackageNames(const std::string& folder)
{
    std::vector<std::string> packages;
    for (int n = 0; n <= 9999; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "data%04d.bpk", n);
        if (!diskNames::resolve(folder, name, diskNames::Kind::file))
            break;
        packages.push_back(name);
    }
    std::reverse(packages.begin(), packages.end());
    return packages;
}

std::string normalizeResourceName(const std::string& name, const char* baseFolder)
{
    std::string out;
    normalizeInto(out, name, baseFolder);
    return out;
}

CRefPtr<JMappedMemory>& openResourceFile(CRefPtr<JMappedMemory>& out, const std::string& name, const char* baseFolder)
{
    // Between two files a loader gives way to a quit from outside.
    checkTermination();
    auto& s = state();
    std::string& key = s.nameBuffer;
    normalizeInto(key, name, baseFolder);
    // Runs for cached names and for failing ones too. key is the shared buffer: a listener must
    // not open a resource itself, which would overwrite it, nor keep the reference.
    if (openListener)
        openListener(key);
    if (const auto cached = s.openFiles.find(std::string_view(key)); cached != s.openFiles.end()) {
        if (!cached->second.stale()) {
            out = cached->second.block;
            return out;
        }
        // Rewritten, shortened or deleted on disk: look it up afresh.
        s.openFiles.erase(cached);
    }
    const std::string normalised = key; // the buffer may be reused while opening
    CRefPtr<JMappedMemory> block;
    const JRCItem* holder = nullptr;
    // The first component that holds the name wins. One that reports the name but gives no block
    // ends the search as well, and the open then throws.
    for (const auto& item : s.components) {
        if (componentHolds(*item, normalised, &block)) {
            holder = item.get();
            break;
        }
        block = nullptr;
    }
    if (!block)
        throw std::runtime_error("Can not open resource file \"" + platform::printableText(normalised) + "\"" +
                                 packageNotes(normalised));
    // Cache hits return before this, so a name still cached when recording starts is not noted.
    noteOpened(normalised, *holder);
    auto* loose = dynamic_cast<JPlainMappedFile*>(block.get());
    s.openFiles.insert_or_assign(normalised, OpenFile{block, loose && !loose->isInMemory() ? loose : nullptr});
    out = block;
    return out;
}

// Asks without opening the file: no listener call, no new entry in the cache or the late record. A
// stale cached entry is passed over, not erased, and the components are asked instead. An
// exception on the way counts as not found.
bool resourceFileExists(const std::string& name, const char* baseFolder)
{
    try {
        auto& s = state();
        const std::string normalised = normalizeResourceName(name, baseFolder);
        if (const auto cached = s.openFiles.find(std::string_view(normalised));
            cached != s.openFiles.end() && !cached->second.stale())
            return true;
        for (const auto& item : s.components)
            if (componentHolds(*item, normalised, nullptr))
                return true;
    } catch (const std::exception&) {
    }
    return false;
}

bool findLooseFile(const char* folder, const std::string& name, CRefPtr<JMappedMemory>* out)
{
    const auto onDisk = diskNames::resolve(folder ? folder : "", name, diskNames::Kind::file);
    if (!onDisk)
        return false;
    // With out null this is a pure test for existence; otherwise an error from openLoose goes on
    // to the caller.
    if (out) {
        CRefPtr<JPlainMappedFile> file;
        JPlainMappedFile::openLoose(file, onDisk->c_str());
        *out = file;
    }
    return true;
}

void clearOpenResourceFiles() { state().openFiles.clear(); }

bool isResourceFileOpen(const std::string& name, const char* baseFolder)
{
    const auto& files = state().openFiles;
    return files.find(std::string_view(normalizeResourceName(name, baseFolder))) != files.end();
}

std::string findOpenResourceName(const JMappedMemory* file)
{
    for (const auto& [name, open] : state().openFiles)
        if (open.block.get() == file)
            return name;
    return {};
}

// The name must already be normalised: a leading separator is not dropped here, so "/a.tga" does
// not find "a.tga". Returns the number of entries removed, 0 or 1.
std::size_t uncacheOpenResourceFile(const std::string& normalisedName)
{
    auto& files = state().openFiles;
    const auto it = files.find(std::string_view(normalisedName));
    if (it == files.end())
        return 0;
    files.erase(it);
    return 1;
}

CResourceLoadScope::CResourceLoadScope(EKind kind)
{
    // Pushed before counting: if push_back throws, no destructor will run for this scope, so the
    // count must not have risen yet.
    state().loads.push_back(kind);
    ++loadScopes;
}

// Removes the last kind, whichever scope ends, so scopes have to end in reverse order, as local
// variables do.
CResourceLoadScope::~CResourceLoadScope()
{
    auto& loads = state().loads;
    if (!loads.empty())
        loads.pop_back();
    --loadScopes;
}

// Counts scopes of every kind and reads just the atomic, where isInsideResourceLoad goes through
// the vector in state().
bool resourceLoadUnderWay() { return loadScopes.load() > 0; }

void setResourceOpenListener(void (*listener)(const std::string& normalisedName)) { openListener = listener; }

bool isInsideResourceLoad()
{
    const auto& loads = state().loads;
    // Only the innermost scope counts: another kind opened inside a load makes this false until it
    // ends.
    return !loads.empty() && loads.back() == CResourceLoadScope::EKind::load;
}

void recordLateResourceFiles(bool on)
{
    auto& s = state();
    s.recordLate = on;
    s.everOpened.clear();
    s.late.clear();
}

const std::vector<std::string>& getLateResourceFiles() { return state().late; }

// Load scopes, the listener and the late record stay as they are, and blocks still held by callers
// survive.
void shutdownResourceSystem()
{
    auto& s = state();
    s.openFiles.clear();
    s.components.clear();
    s.packages.clear();
    diskNames::forget();
}

} // namespace Brak
