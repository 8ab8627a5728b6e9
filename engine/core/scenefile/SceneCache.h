// Loading scenes by name, and emptying the resource caches.
//
// Scenes are cached by the file object that the virtual file system opens
// for a name, so every spelling of one name gives one shared scene. Users
// that need an instance of their own copy it (cloneTemplate). A file that
// starts with "8BPS" is a layered image and goes to the installed
// layered-image loader, and so does a ".psd" file without that start
// (empty or garbled), for the loader to refuse it. A failed load caches
// nothing. Main thread only.
#pragma once

#include "engine/core/files/MappedMemory.h"
#include "engine/core/scenefile/Scene.h"

#include <cstddef>
#include <string>

namespace Brak {

// The signature of a layered image file, read as a little-endian u32.
constexpr std::uint32_t layeredImageSignature = 0x53504238u;

// The shared scene of name (normalised with baseFolder, may be null). Throws
// the errors of opening the file and of reading it. A file that refers to
// itself, directly or through other files, is refused.
CRefPtr<JScene> loadScene(const std::string& name, const char* baseFolder);
// The cache step for an opened file.
CRefPtr<JScene> loadScene(const CRefPtr<JMappedMemory>& file);

// Drops the scene of the file that is cached under name, if any.
void uncacheScene(const std::string& name);
// Drops name from the cache of open files; the number of entries removed
// (0 or 1). The next open reads the file afresh.
std::size_t uncacheResourceFile(const std::string& name);
// Empties the caches that the layers above registered, the scene, image
// and effect caches and the cache of open files. The X-file cache stays.
void clearResourceCaches();
// Registers a cache of a layer above for clearResourceCaches to empty, in
// the order of registration; registering the same hook again does nothing.
using ResourceCacheClearHook = void (*)();
void addResourceCacheClearHook(ResourceCacheClearHook hook);
// Empties the scene cache only. A cached scene that lists itself among its
// named nodes, and that nobody else holds, loses those entries so that it
// can be freed.
void clearSceneCache();
// The number of scenes in the cache.
std::size_t getCachedSceneCount();

} // namespace Brak
