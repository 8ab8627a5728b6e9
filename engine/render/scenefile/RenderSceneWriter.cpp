/*
 * Writes render objects as scene-file records, in the field order that RenderSceneTypes.cpp reads
 * for version 15. The registered static object selects a save function by the node's exact class,
 * and that function writes a tag, then fields and nested objects. For materials, model-group data
 * and collision data, the result of writeReference decides whether the full record follows. There
 * are no version tests here, so a change of layout has to be made on the reading side too.
 */
#include "engine/render/scenefile/RenderSceneWriter.h"

#include "engine/render/model/ModelGroup.h"
#include "engine/render/model/SkinnedModel.h"
#include "engine/render/sound/Sound3D.h"

#include <typeinfo>

namespace Brak {

namespace {

// The count comes first because the reader sizes its list from it, and the order is kept because
// materials are restored by position.
void saveMaterials(CSceneWriter& writer, const std::vector<CRefPtr<JMaterial2>>& materials)
{
    writer.writeI32(static_cast<std::int32_t>(materials.size()));
    for (const auto& material : materials)
        saveMaterial(writer, material.get());
}

void saveModelGroup(CSceneWriter& writer, JModelGroup& group)
{
    writer.writeTag("MGRO");
    saveModelGroupData(writer, group.getData());
    JCollisionObject::JData* collision = group.getCollisionData();
    // A true result means the reference is enough. The collision object is dereferenced only after
    // false, when its source block has to follow.
    if (!writer.writeReference(collision, 0))
        writer.writeDataBlock(collision->getSource());
    saveMaterials(writer, group.getMaterials());
    writer.writeI32(static_cast<std::int32_t>(group.getChildCount()));
    // The children come last and go back through saveNode, so a whole subtree is written before
    // the next sibling.
    for (const auto& child : group.getChildren())
        saveNode(writer, child.get());
}

void saveSkinnedModel(CSceneWriter& writer, JSkinnedModel& model)
{
    writer.writeTag("SKIN");
    saveMaterials(writer, model.getMaterials());
    writer.writeI32(static_cast<std::int32_t>(model.getBones().size()));
    for (const auto& bone : model.getBones())
        saveNode(writer, bone.get());
    // A model without a mesh still makes the call, with a null block, because the reader takes a
    // block at this place without any test.
    JSkinnedMesh* mesh = model.getMesh();
    writer.writeDataBlock(mesh ? mesh->getSource().get() : nullptr);
}

void saveSound(CSceneWriter& writer, JSound3D& sound)
{
    writer.writeTag("SND3");
    writer.writeReference(sound.getSoundDataSlot().get(), 1);
    writer.writeByte(sound.isLooping() ? 1 : 0);
    writer.writeSlot(sound.getVolumeSlot());
    // The inside cone angle follows directly: the obsolete slot between the two is expected only
    // in files up to version 13.
    writer.writeSlot(sound.getMinDistanceSlot());
    writer.writeSlot(sound.getInsideConeAngleSlot());
    writer.writeSlot(sound.getOutsideConeAngleSlot());
    writer.writeSlot(sound.getOutsideConeVolumeSlot());
}

class CRenderSceneWriter final : public ISceneWriterTypes {
public:
    bool saveNodeChunk(CSceneWriter& writer, JNode& node) override
    {
        // typeid compares the exact dynamic class, so a node of a class derived from one of these
        // three is refused with false rather than written as its base. The same test makes the
        // static casts valid.
        const std::type_info& type = typeid(node);
        if (type == typeid(JModelGroup))
            saveModelGroup(writer, static_cast<JModelGroup&>(node));
        else if (type == typeid(JSkinnedModel))
            saveSkinnedModel(writer, static_cast<JSkinnedModel&>(node));
        else if (type == typeid(JSound3D))
            saveSound(writer, static_cast<JSound3D&>(node));
        else
            return false;
        return true;
    }

    void saveTextureMapFields(CSceneWriter& writer, JNodeComponent& component) override
    {
        // Unlike the node test, the cast also accepts derived classes. The check comes before the
        // first write, so a refused component leaves no partial fields behind.
        auto* map = dynamic_cast<JModelTextureMap*>(&component);
        if (!map)
            throw std::runtime_error("Brak::saveTextureMap: Unsupported class '" + getTypeName(typeid(component)) + "'");
        writer.writeU32(map->getMagFilter());
        writer.writeU32(map->getMinFilter());
        writer.writeU32(map->getMipFilter());
        writer.writeU32(map->getWrapModeU());
        writer.writeU32(map->getWrapModeV());
        writer.writeU32(map->getCoordTransformFlags());
        writer.writeSlot(map->getTransformSlot());
        writer.writeU32(map->getCoordSource());
        writer.writeReference(map->getTextureSlot().get(), 1);
    }
};

} // namespace

void registerRenderSceneWriter()
{
    static CRenderSceneWriter types;
    setSceneWriterTypes(&types);
}

void saveMaterial(CSceneWriter& writer, JMaterial2* material)
{
    // On false the record must follow at once, since the reader takes a new number as the start of
    // a material.
    if (writer.writeReference(material, 0))
        return;
    const auto& maps = material->getTextureMaps();
    writer.writeI32(static_cast<std::int32_t>(maps.size()));
    for (const auto& [name, map] : maps) {
        writer.writeName(name);
        saveTextureMap(writer, map.get());
    }
    writer.writeSlot(material->getGouraudLightingSlot());
    writer.writeSlot(material->getLightingFactorSlot());
    // The fourth word is written to keep the layout, although getMaterial puts 3 in its place on
    // reading.
    for (std::size_t i = 0; i < 4; ++i)
        writer.writeU32(material->getModeWord(i));
    // Vectors, 3-vectors, matrices, floats, textures, effect: the order of getMaterial from
    // version 13 on. Empty lists still write their zero count.
    saveNamedValues(writer, material->getVectorParameters());
    saveNamedValues(writer, material->getVector3Parameters());
    saveNamedValues(writer, material->getMatrixParameters());
    saveNamedValues(writer, material->getFloatParameters());
    saveNamedTextures(writer, *material);
    writer.writeReference(material->getEffect(), 1);
}

void saveNamedTextures(CSceneWriter& writer, const JMaterial2& material)
{
    const auto& textures = material.getTextureParameters();
    writer.writeI32(static_cast<std::int32_t>(textures.size()));
    for (const auto& [name, texture] : textures) {
        writer.writeName(name);
        writer.writeReference(texture.get(), 1);
    }
}

void saveModelGroupData(CSceneWriter& writer, JModelGroupData* data)
{
    if (writer.writeReference(data, 0))
        return;
    // The format number is not written, as the reader sets it from the file version.
    writer.writeDataBlock(data->getSource().get());
    const auto& meshes = data->getMeshes();
    writer.writeI32(static_cast<std::int32_t>(meshes.size()));
    for (const auto& mesh : meshes) {
        writer.writeDataBlock(mesh.block.get());
        writer.writeInline<CMatrix>(mesh.transform);
        // The count is in words and the bytes are four times that: 3 entries write a 3 and then 12
        // bytes, an empty table just a 0.
        writer.writeU32(static_cast<std::uint32_t>(mesh.remapping.size()));
        if (!mesh.remapping.empty())
            writer.writeBytes(mesh.remapping.data(), mesh.remapping.size() * 4);
    }
}

} // namespace Brak
