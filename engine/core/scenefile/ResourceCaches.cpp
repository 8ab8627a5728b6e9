#include "engine/core/scenefile/ResourceCaches.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/values/DeviceNotify.h"
#include "platform/com/ComSupport.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace Brak {

namespace {

template <class V>
struct CCacheEntry {
    CRefPtr<JMappedMemory> file;
    V object;
};

template <class V>
using CFileCache = std::unordered_map<const JMappedMemory*, CCacheEntry<V>>;

CFileCache<CRefPtr<TextureValue>>& imageCache()
{
    static CFileCache<CRefPtr<TextureValue>> cache;
    return cache;
}

CFileCache<CRefPtr<EffectValue>>& effectCache()
{
    static CFileCache<CRefPtr<EffectValue>> cache;
    return cache;
}

CFileCache<_com_ptr_t<IDirectXFileEnumObject>>& xFileCache()
{
    static CFileCache<_com_ptr_t<IDirectXFileEnumObject>> cache;
    return cache;
}

_com_ptr_t<IDirectXFile>& xFileObject()
{
    static _com_ptr_t<IDirectXFile> object;
    return object;
}

ISceneFileTypes& requireTypes(const char* what, const std::string& name)
{
    ISceneFileTypes* types = getSceneFileTypes();
    if (!types)
        throw std::runtime_error(std::string(what) + " \"" + name + "\": no renderer types are installed");
    return *types;
}

} // namespace

CRefPtr<TextureValue> loadImage(const std::string& name, const char* baseFolder)
{
    CRefPtr<JMappedMemory> file;
    openResourceFile(file, name, baseFolder);
    auto& cache = imageCache();
    if (const auto it = cache.find(file.get()); it != cache.end())
        return it->second.object;
    CRefPtr<TextureValue> image = requireTypes("Image", file->getName()).createImage(*file);
    cache.insert_or_assign(file.get(), CCacheEntry<CRefPtr<TextureValue>>{file, image});
    return image;
}

CRefPtr<EffectValue> loadShader(const std::string& name, const char* baseFolder)
{
    CRefPtr<JMappedMemory> file;
    openResourceFile(file, name, baseFolder);
    auto& cache = effectCache();
    if (const auto it = cache.find(file.get()); it != cache.end())
        return it->second.object;
    CRefPtr<EffectValue> effect = requireTypes("Effect", file->getName()).createShader(*file);
    cache.insert_or_assign(file.get(), CCacheEntry<CRefPtr<EffectValue>>{file, effect});
    return effect;
}

_com_ptr_t<IDirectXFileEnumObject> openXFile(const CRefPtr<JMappedMemory>& file)
{
    auto& cache = xFileCache();
    if (const auto it = cache.find(file.get()); it != cache.end())
        return it->second.object;
    _com_ptr_t<IDirectXFile>& creator = xFileObject();
    if (!creator) {
        IDirectXFile* created = nullptr;
        if (SUCCEEDED(DirectXFileCreate(&created)))
            creator.Attach(created);
    }
    if (!creator)
        _com_issue_error(E_POINTER);
    DXFILELOADMEMORY source{const_cast<std::uint8_t*>(file->getData()), file->getSize()};
    IDirectXFileEnumObject* enumeration = nullptr;
    const HRESULT hr = creator->CreateEnumObject(&source, DXFILELOAD_FROMMEMORY, &enumeration);
    file->unmap();
    if (FAILED(hr) || !enumeration)
        _com_issue_error(FAILED(hr) ? hr : E_FAIL);
    _com_ptr_t<IDirectXFileEnumObject> result(enumeration, false);
    cache.insert_or_assign(file.get(), CCacheEntry<_com_ptr_t<IDirectXFileEnumObject>>{file, result});
    return result;
}

void createCachedImages()
{
    IDeviceNotifyRegistry* registry = getDeviceNotifyRegistry();
    if (!registry || !registry->getDevice())
        return;
    std::vector<const CCacheEntry<CRefPtr<TextureValue>>*> entries;
    for (const auto& [file, entry] : imageCache())
        entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(),
              [](const auto* a, const auto* b) { return a->file->getName() < b->file->getName(); });
    for (const auto* entry : entries)
        entry->object->getValue();
}

void clearImageAndEffectCaches()
{
    imageCache().clear();
    effectCache().clear();
}

void clearXFileCache()
{
    xFileCache().clear();
    xFileObject() = nullptr;
}

} // namespace Brak
