// The image, effect and X-file caches. Each is keyed by the file object that
// the virtual file system opens for a name, so one name (in any spelling)
// gives one shared texture value, effect value or X-file enumeration until
// the caches are emptied. Creating an image or effect value reads nothing:
// the renderer creates the device object when a device exists. Main thread
// only.
#pragma once

#include "engine/core/scenefile/SceneFileTypes.h"
#include "platform/dxfile/DXFile.h"

#include <string>

namespace Brak {

// The shared texture value of the image file name (normalised with
// baseFolder, may be null). Throws when no mounted component holds it or
// when no renderer types are installed; nothing is cached then.
CRefPtr<TextureValue> loadImage(const std::string& name, const char* baseFolder);
// The shared effect value of the effect file name, likewise.
CRefPtr<EffectValue> loadShader(const std::string& name, const char* baseFolder);

// The X-file enumeration over the file's bytes, created once per file (the
// enumeration keeps a copy of the bytes, and the file is unmapped). Throws
// _com_error: E_POINTER without an IDirectXFile, the enumeration's error
// when the data is refused (nothing is cached then).
_com_ptr_t<IDirectXFileEnumObject> openXFile(const CRefPtr<JMappedMemory>& file);

// Creates the texture of every cached image that has none yet, in the
// order of the file names, when a device exists: a broken image fails
// now, naming its file, and not where it is first drawn. A flight calls it
// once it has named every image it draws. Each file is read once, as a
// first draw would.
void createCachedImages();

// Empties the image and effect caches (clearResourceCaches does it too).
void clearImageAndEffectCaches();
// Empties the X-file cache and releases the IDirectXFile object (program
// exit, tests).
void clearXFileCache();

} // namespace Brak
