// The renderer's side of the scene writer: model groups, skinned models,
// sounds, texture maps, effect materials and model-group data. The program
// (and every test that writes such scenes) installs it with
// registerRenderSceneWriter.
#pragma once

#include "engine/core/scenefile/SceneWriter.h"
#include "engine/render/material/Material2.h"
#include "engine/render/model/ModelGroupData.h"

namespace Brak {

// Installs the renderer's classes into the scene writer.
void registerRenderSceneWriter();

// An effect-material reference and, at first sight, its version-15 record.
void saveMaterial(CSceneWriter& writer, JMaterial2* material);
// A model-group data reference and, at first sight, its record.
void saveModelGroupData(CSceneWriter& writer, JModelGroupData* data);

// One named list of an effect material: count, then {name; slot}.
template <class T>
void saveNamedValues(CSceneWriter& writer, const JMaterial2::CParameterTable<T>& table)
{
    writer.writeI32(static_cast<std::int32_t>(table.size()));
    for (const auto& [name, parameter] : table) {
        writer.writeName(name);
        writer.writeSlot<T>(parameter.value.get(), parameter.connected);
    }
}
// The named textures of an effect material.
void saveNamedTextures(CSceneWriter& writer, const JMaterial2& material);

} // namespace Brak
