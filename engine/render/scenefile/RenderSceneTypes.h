// The renderer's side of the scene-file reader: the chunks of effect
// materials, texture maps, model groups, skinned models and sounds, and the
// image, effect and sound-buffer values the caches build. The program (and
// every test that loads such scenes) installs it once with
// registerRenderSceneTypes.
#pragma once

#include "engine/core/scenefile/SceneReader.h"
#include "engine/render/material/Material2.h"
#include "engine/render/model/ModelGroupData.h"

namespace Brak {

// Installs the renderer's scene types into the reader and the caches.
void registerRenderSceneTypes();

// The chunk readers, operating on the reader's position.
CRefPtr<JMaterial2> getMaterial(CSceneReader& reader);
CRefPtr<JModelGroupData> getModelGroupData(CSceneReader& reader);
void getNamedFloatValues(CSceneReader& reader, JMaterial2& material);
void getNamedMatrixValues(CSceneReader& reader, JMaterial2& material);
void getNamedVector3Values(CSceneReader& reader, JMaterial2& material);
void getNamedVector4Values(CSceneReader& reader, JMaterial2& material);
void getNamedTextures(CSceneReader& reader, JMaterial2& material);

} // namespace Brak
