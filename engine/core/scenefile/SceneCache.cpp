#include "engine/core/scenefile/SceneCache.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneFileTypes.h"
#include "engine/core/scenefile/SceneReader.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace Brak {

namespace {

struct CCachedScene {
    CRefPtr<JMappedMemory> file;
    CRefPtr<JScene> scene;
};

std::map<const JMappedMemory*, CCachedScene>& sceneCache()
{
    static std::map<const JMappedMemory*, CCachedScene> cache;
    return cache;
}

// Files whose read is running: a reference back to one of them is a cycle.
std::set<const JMappedMemory*>& loadsInProgress()
{
    static std::set<const JMappedMemory*> loading;
    return loading;
}

// The budget of the top-level load that is running, and the files it
// cached: a load that fails takes them out again.
struct CTopLoad {
    CSceneLoadBudget budget;
    std::vector<const JMappedMemory*> cached;
};
CTopLoad*& currentLoad()
{
    static CTopLoad* load = nullptr;
    return load;
}

// An error already named by the file it arose in.
class CSceneLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CLoadMark {
public:
    explicit CLoadMark(const JMappedMemory* f) : file(f) { loadsInProgress().insert(file); }
    ~CLoadMark() { loadsInProgress().erase(file); }
    CLoadMark(const CLoadMark&) = delete;
    CLoadMark& operator=(const CLoadMark&) = delete;

private:
    const JMappedMemory* file;
};

// A layered image by its signature, or by its name: a ".psd" file without
// the signature (empty, garbled) is a picture that does not read, refused by
// the layered-image reader as any other bad picture is.
bool isLayeredImage(JMappedMemory& file)
{
    std::uint32_t signature = 0;
    if (file.getSize() >= 4)
        std::memcpy(&signature, file.getData(), 4);
    if (signature == layeredImageSignature)
        return true;
    const std::string name = file.getName();
    constexpr std::string_view extension = ".psd";
    return name.size() >= extension.size() &&
           std::equal(extension.begin(), extension.end(), name.end() - std::ptrdiff_t(extension.size()),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// Reads file into a scene and caches it.
CRefPtr<JScene> readScene(const CRefPtr<JMappedMemory>& file, CTopLoad& load)
{
    CLoadMark mark(file.get());
    CRefPtr<JScene> scene;
    if (isLayeredImage(*file)) {
        const LayeredImageLoader loader = getLayeredImageLoader();
        if (!loader)
            throw std::runtime_error("Layered image \"" + file->getName() + "\": no layered-image loader is installed");
        loader(scene, file);
        if (!scene)
            throw std::runtime_error("Layered image \"" + file->getName() + "\" gave no scene");
    } else {
        CSceneReader reader(file, &load.budget);
        scene = reader.scene;
    }
    sceneCache().insert_or_assign(file.get(), CCachedScene{file, scene});
    load.cached.push_back(file.get());
    return scene;
}

// The cache step; errors that leave it start with name. An error from a
// file read through an external reference names that file, and the top
// file's name goes in front of it.
CRefPtr<JScene> loadNamed(const CRefPtr<JMappedMemory>& file, const std::string& name)
{
    auto& cache = sceneCache();
    if (const auto it = cache.find(file.get()); it != cache.end())
        return it->second.scene;
    if (loadsInProgress().count(file.get()))
        throw std::runtime_error("Scene file \"" + name + "\" refers to itself");

    if (CTopLoad* running = currentLoad()) {
        struct CLevel {
            int& level;
            ~CLevel() { --level; }
        } nested{++running->budget.level};
        try {
            return readScene(file, *running);
        } catch (const CSceneLoadError&) {
            throw;
        } catch (const std::exception& e) {
            throw CSceneLoadError(name + ": " + e.what());
        }
    }

    CTopLoad load;
    struct CRunning {
        explicit CRunning(CTopLoad& l) { currentLoad() = &l; }
        ~CRunning() { currentLoad() = nullptr; }
    } running(load);
    try {
        return readScene(file, load);
    } catch (const std::exception& e) {
        for (const JMappedMemory* cached : load.cached) {
            // Nobody outside has seen these scenes.
            if (const auto it = cache.find(cached); it != cache.end()) {
                dropSceneSelfReferences(*it->second.scene);
                cache.erase(it);
            }
        }
        throw CSceneLoadError(name + ": " + e.what());
    }
}

} // namespace

CRefPtr<JScene> loadScene(const CRefPtr<JMappedMemory>& file) { return loadNamed(file, file->getName()); }

CRefPtr<JScene> loadScene(const std::string& name, const char* baseFolder)
{
    CRefPtr<JMappedMemory> file;
    openResourceFile(file, name, baseFolder);
    return loadNamed(file, baseFolder ? normalizeResourceName(name, baseFolder) : name);
}

void uncacheScene(const std::string& name)
{
    // Only a name already in the open-file cache names a cached scene; the
    // check opens nothing new.
    if (!isResourceFileOpen(name, nullptr))
        return;
    CRefPtr<JMappedMemory> file;
    openResourceFile(file, name, nullptr);
    sceneCache().erase(file.get());
}

std::size_t uncacheResourceFile(const std::string& name)
{
    return uncacheOpenResourceFile(normalizeResourceName(name, nullptr));
}

void clearSceneCache()
{
    // A scene that names itself and that nobody else holds is let go with
    // the copies in its tree.
    std::vector<JNode*> unheld;
    for (const auto& [file, entry] : sceneCache()) {
        std::uint32_t selfCount = 0;
        for (const auto& [name, node] : entry.scene->namedNodes)
            selfCount += node.get() == entry.scene.get();
        if (selfCount && entry.scene->getRefCount() == 1 + selfCount)
            unheld.push_back(entry.scene.get());
    }
    dropSceneSelfReferences(unheld);
    sceneCache().clear();
}

std::size_t getCachedSceneCount() { return sceneCache().size(); }

namespace {

std::vector<ResourceCacheClearHook>& clearHooks()
{
    static std::vector<ResourceCacheClearHook> hooks;
    return hooks;
}

} // namespace

void addResourceCacheClearHook(ResourceCacheClearHook hook)
{
    auto& hooks = clearHooks();
    if (hook && std::find(hooks.begin(), hooks.end(), hook) == hooks.end())
        hooks.push_back(hook);
}

void clearResourceCaches()
{
    // The caches above hold scenes, images, effects and files of the caches
    // here: they go first.
    for (const ResourceCacheClearHook hook : clearHooks())
        hook();
    clearSceneCache();
    clearImageAndEffectCaches();
    clearOpenResourceFiles();
}

} // namespace Brak
