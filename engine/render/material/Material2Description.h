// Material descriptions: the text form of an effect material, read by
// JMaterial2::readDescription.
//
//   <effect file>
//   [GouraudLighting { <colour description> } | GouraudLighting <file>]
//   { <type> { <name> <value> ... } | <type> <name> <value> } ...
//
// Types (any case): "texture" (an image file name), "float" (one number),
// "float3" (three numbers, bare or braced), "float4" (four numbers, bare or
// braced). A colour-description file is read once per opened file and its
// colour component shared by every material that names it, until
// clearResourceCaches.
#pragma once

#include "engine/core/scenefile/SceneFileTypes.h"

#include <string>

namespace Brak {

// Where a description finds its effect and its images: name and folder in,
// the value out (or an error thrown).
struct CMaterialDescriptionLoaders {
    CRefPtr<EffectValue> (*loadShader)(const std::string& name, const char* folder) = nullptr;
    CRefPtr<TextureValue> (*loadImage)(const std::string& name, const char* folder) = nullptr;
};

// Installs other loaders (tests, fuzzing); null restores the resource
// caches' loadShader and loadImage. The loaders are copied.
void setMaterialDescriptionLoaders(const CMaterialDescriptionLoaders* loaders);

// Empties the cache of colour-description files (clearResourceCaches does
// it too).
void clearMaterialDescriptionCache();

} // namespace Brak
