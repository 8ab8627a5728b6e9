#include "engine/core/scenefile/SceneCache.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneFileTypes.h"
#include "engine/core/scenefile/SceneReader.h"

#include <cstring>
#include <map>
#include <set>
#include <stdexcept>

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

class CLoadMark {
public:
    explicit CLoadMark(const JMappedMemory* f) : file(f) { loadsInProgress().insert(file); }
    ~CLoadMark() { loadsInProgress().erase(file); }
    CLoadMark(const CLoadMark&) = delete;
    CLoadMark& operator=(const CLoadMark&) = delete;

private:
    const JMappedMemory* file;
};

} // namespace

CRefPtr<JScene> loadScene(const CRefPtr<JMappedMemory>& file)
{
    auto& cache = sceneCache();
    if (const auto it = cache.find(file.get()); it != cache.end())
        return it->second.scene;
    if (loadsInProgress().count(file.get()))
        throw std::runtime_error("Scene file \"" + file->getName() + "\" refers to itself");
    CLoadMark mark(file.get());

    std::uint32_t signature = 0;
    if (file->getSize() >= 4)
        std::memcpy(&signature, file->getData(), 4);
    CRefPtr<JScene> scene;
    if (signature == layeredImageSignature) {
        const LayeredImageLoader loader = getLayeredImageLoader();
        if (!loader)
            throw std::runtime_error("Layered image \"" + file->getName() + "\": no layered-image loader is installed");
        loader(scene, file);
        if (!scene)
            throw std::runtime_error("Layered image \"" + file->getName() + "\" gave no scene");
    } else {
        CSceneReader reader(file);
        scene = reader.scene;
    }
    cache.insert_or_assign(file.get(), CCachedScene{file, scene});
    return scene;
}

CRefPtr<JScene> loadScene(const std::string& name, const char* baseFolder)
{
    CRefPtr<JMappedMemory> file;
    openResourceFile(file, name, baseFolder);
    return loadScene(file);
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

void clearSceneCache() { sceneCache().clear(); }

void clearResourceCaches()
{
    clearSceneCache();
    clearImageAndEffectCaches();
    clearOpenResourceFiles();
}

} // namespace Brak
