/*
 * Builds render objects from the records of a scene file: materials, texture maps, model groups,
 * skinned models and sounds. One static type object is registered with the reader. For a node
 * chunk it picks a read function by tag, and that function creates the object, enters it in the
 * reader's table and then takes its fields in file order. Materials and model-group data start
 * with a number that names an earlier table entry or announces a new record in place. Fields carry
 * no names, so the order of the calls is the format, and it has to agree with
 * RenderSceneWriter.cpp.
 */
#include "engine/render/scenefile/RenderSceneTypes.h"

#include "engine/render/material/MappedImage.h"
#include "engine/render/material/MappedShader.h"
#include "engine/render/model/ModelGroup.h"
#include "engine/render/model/SkinnedModel.h"
#include "engine/render/sound/MappedSoundData.h"
#include "engine/render/sound/Sound3D.h"

namespace Brak {

namespace {

// A named list: count, then {name; slot reference}. A constant goes to
// set, -1 to remove, a value to connect.
template <class T, class Set, class Connect, class Remove>
void readNamedValues(CSceneReader& reader, Set set, Connect connect, Remove remove)
{
    // Entries are applied in file order, so a name that occurs twice is handed on twice and the
    // later entry acts last.
    for (std::uint32_t n = reader.readCount(8); n > 0; --n) {
        const std::string name = reader.readName();
        CSceneReader::CSlotRef<T> ref = reader.readSlot<T>();
        if (ref.isConstant)
            set(name, ref.constant);
        else if (ref.value)
            connect(name, ref.value.get());
        else
            remove(name);
    }
}

// The field order mirrors saveTextureMapFields: three filters, two wrap modes, the transform
// flags, the transform slot, the coordinate source and the texture. Moving one call shifts the
// meaning of each field after it.
CRefPtr<JNodeComponent> readTextureMapDefinition(CSceneReader& reader)
{
    CRefPtr<JModelTextureMap> map(new JModelTextureMap());
    reader.enterOpen(map.get());
    JModelTextureMap* m = map.get();
    m->setMagFilter(reader.readU32());
    m->setMinFilter(reader.readU32());
    m->setMipFilter(reader.readU32());
    m->setWrapModeU(reader.readU32());
    m->setWrapModeV(reader.readU32());
    m->setCoordTransformFlags(reader.readU32());
    // The first lambda takes a constant written in the file, the second a shared value that the
    // map then follows.
    reader.applySlot<CMatrix>([m](const CMatrix& t) { m->setTransform(t); },
                              [m](JAbstractValue<CMatrix>* v) { m->connectTransform(v); });
    m->setCoordSource(reader.readU32());
    CRefPtr<TextureValue> texture = reader.getTexture();
    m->connectTexture(texture.get());
    return map;
}

// Materials: count, then that many material records.
void readMaterials(CSceneReader& reader, std::vector<CRefPtr<JMaterial2>>& materials)
{
    const std::uint32_t n = reader.readCount(4);
    // Sized once, then filled by position. A negative reference gives a null material that still
    // occupies its place, so the materials after it keep their indices.
    materials.resize(n);
    for (auto& material : materials)
        material = getMaterial(reader);
}

CRefPtr<JNode> readModelGroup(CSceneReader& reader)
{
    CRefPtr<JModelGroup> group(new JModelGroup());
    // Entered before anything nested is read: getMaterial and getModelGroupData compare their
    // numbers with the table size, which must already count this group.
    reader.enterOpen(group.get());
    CRefPtr<JModelGroupData> data = getModelGroupData(reader);
    group->setData(data.get());
    // Collision data stands in the file only from version 15 on. In an older file the material
    // count follows the group data directly, so reading a reference here would swallow that count.
    if (reader.getVersion() >= 15) {
        CRefPtr<JCollisionObject::JData> collision = reader.getCollisionData();
        group->setCollisionData(collision.get());
    }
    readMaterials(reader, group->changeMaterials());
    reader.readChildren(*group);
    return group;
}

CRefPtr<JNode> readSkinnedModel(CSceneReader& reader)
{
    CRefPtr<JSkinnedModel> model(new JSkinnedModel());
    reader.enterOpen(model.get());
    readMaterials(reader, model->changeMaterials());
    const std::uint32_t m = reader.readCount(4);
    auto& bones = model->changeBones();
    // Bone j is the j-th node in the file, the order in which saveSkinnedModel writes them.
    bones.resize(m);
    for (std::uint32_t j = 0; j < m; ++j) {
        bones[j] = reader.getNode();
    }
    CRefPtr<JMappedMemory> block = reader.getDataBlock();
    model->setMesh(new JSkinnedMesh(block.get()));
    return model;
}

CRefPtr<JNode> readSound(CSceneReader& reader)
{
    CRefPtr<JSound3D> sound(new JSound3D(nullptr, true));
    reader.enterOpen(sound.get());
    JSound3D* s = sound.get();
    CRefPtr<SoundBufferValue> buffer = reader.getSoundData();
    s->connectSoundData(buffer.get());
    s->setLooping(reader.readByte() != 0);
    reader.applySlot<float>([s](float v) { s->setVolume(v); }, [s](JAbstractValue<float>* v) { s->connectVolume(v); });
    reader.applySlot<float>([s](float v) { s->setMinDistance(v); },
                            [s](JAbstractValue<float>* v) { s->connectMinDistance(v); });
    if (reader.getVersion() <= 13) {
        // An obsolete slot: -1, or -2 with a float.
        const std::int32_t obsolete = reader.readI32();
        // The float after -2 is read as a raw word and dropped, because the cone slots start only
        // behind it. Any other number means the position is already wrong.
        if (obsolete == -2)
            reader.readU32();
        else if (obsolete != -1)
            reader.fail("obsolete sound slot holds " + std::to_string(obsolete) + "; only -2 or -1 may stand there");
    }
    reader.applySlot<float>([s](float v) { s->setInsideConeAngle(v); },
                            [s](JAbstractValue<float>* v) { s->connectInsideConeAngle(v); });
    reader.applySlot<float>([s](float v) { s->setOutsideConeAngle(v); },
                            [s](JAbstractValue<float>* v) { s->connectOutsideConeAngle(v); });
    reader.applySlot<float>([s](float v) { s->setOutsideConeVolume(v); },
                            [s](JAbstractValue<float>* v) { s->connectOutsideConeVolume(v); });
    return sound;
}

// Holds no state of its own, so one instance can serve any number of reads.
class CRenderSceneTypes final : public ISceneFileTypes {
public:
    CRefPtr<TextureValue> createImage(JMappedMemory& file) override { return new JMappedImage(&file); }
    CRefPtr<EffectValue> createShader(JMappedMemory& file) override { return new JMappedShader(&file, std::string()); }
    CRefPtr<SoundBufferValue> createSoundData(JMappedMemory& file) override { return new JMappedSoundData(&file); }
    CRefPtr<JNodeComponent> readTextureMap(CSceneReader& reader) override { return readTextureMapDefinition(reader); }
    // The cast gives null for an object of another class, which lets the caller tell a wrong table
    // entry from a texture map.
    JNodeComponent* asTextureMap(JClass* object) override { return dynamic_cast<JModelTextureMap*>(object); }
    CRefPtr<JNode> readNodeChunk(CSceneReader& reader, std::uint32_t tag) override
    {
        if (tag == makeTag("MGRO"))
            return readModelGroup(reader);
        if (tag == makeTag("SKIN"))
            return readSkinnedModel(reader);
        if (tag == makeTag("SND3"))
            return readSound(reader);
        // Null reports a tag other than the three above, with nothing read from the chunk here.
        return nullptr;
    }
};

} // namespace

void registerRenderSceneTypes()
{
    // Static, so the address handed over stays valid until the program ends, and a repeated call
    // installs the same object again.
    static CRenderSceneTypes types;
    setSceneFileTypes(&types);
}

CRefPtr<JMaterial2> getMaterial(CSceneReader& reader)
{
    const std::int32_t r = reader.readI32();
    if (r < 0)
        return nullptr;
    // A number equal to the table size is the index the next new object will get, so its record
    // follows here. With 5 entries in the table, 3 returns entry 3 and 5 starts a new material; a
    // negative number has already returned null.
    if (r != reader.getTableSize())
        return reader.getEntry<JMaterial2>(r);
    // Lives until the function returns, so it spans the nested maps, values and effect as well.
    CSceneReader::CDepth guard(reader);
    // The default effect stays in place unless the file is of version 12 or later and names an
    // effect of its own.
    CRefPtr<JMaterial2> material(new JMaterial2(reader.getDefaultEffect().get()));
    reader.enterOpen(material.get());
    JMaterial2* m = material.get();
    for (std::uint32_t n = reader.readCount(8); n > 0; --n) {
        std::string name = reader.readName();
        CRefPtr<JNodeComponent> map = reader.getTextureMap();
        // A component that is not a JModelTextureMap is stored as null under its name, and a
        // repeated name replaces the earlier map.
        m->changeTextureMaps().insert_or_assign(std::move(name), CRefPtr<JModelTextureMap>(dynamic_cast<JModelTextureMap*>(map.get())));
    }
    reader.applySlot<D3DMATERIAL9>([m](const D3DMATERIAL9& v) { m->setGouraudLighting(v); },
                                   [m](JAbstractValue<D3DMATERIAL9>* v) { m->connectGouraudLighting(v); });
    reader.applySlot<float>([m](float v) { m->setLightingFactor(v); },
                            [m](JAbstractValue<float>* v) { m->connectLightingFactor(v); });
    // All four words are read although the fourth is replaced below, since the parameter lists
    // begin only after them.
    for (std::size_t i = 0; i < 4; ++i)
        m->setModeWord(i, reader.readU32());
    // The fourth mode word is not taken from the file.
    m->setModeWord(JMaterial2::FourthMode, 3);
    // Version 12 brought the vector and matrix lists and the effect; version 13 put floats and
    // textures between the matrices and the effect. A version 12 file therefore goes straight from
    // matrices to effect, and an older one ends at the mode words.
    if (reader.getVersion() >= 12) {
        getNamedVector4Values(reader, *m);
        getNamedVector3Values(reader, *m);
        getNamedMatrixValues(reader, *m);
        if (reader.getVersion() >= 13) {
            getNamedFloatValues(reader, *m);
            getNamedTextures(reader, *m);
        }
        if (CRefPtr<EffectValue> effect = reader.getEffect())
            m->connectEffect(effect.get());
    }
    return material;
}

CRefPtr<JModelGroupData> getModelGroupData(CSceneReader& reader)
{
    const std::int32_t r = reader.readI32();
    if (r < 0)
        return nullptr;
    // Same numbering as in getMaterial: an index below the table size shares data already read, so
    // several groups can use one mesh set.
    if (r != reader.getTableSize())
        return reader.getEntry<JModelGroupData>(r);
    CRefPtr<JModelGroupData> data(new JModelGroupData());
    reader.enter(data.get());
    // The format is the version of the file, not a field of the record.
    data->setFormat(static_cast<std::uint32_t>(reader.getVersion()));
    CRefPtr<JMappedMemory> source = reader.getDataBlock();
    data->setSource(source.get());
    // Each mesh: block reference, 64-byte transform, remapping count.
    const std::uint32_t n = reader.readCount(72);
    // The 72 bytes asked for per mesh are its fixed part: 4 for the block reference, 64 for the
    // transform and 4 for the remapping count.
    auto& meshes = data->changeMeshes();
    meshes.resize(n);
    for (auto& mesh : meshes) {
        mesh.block = reader.getDataBlock();
        reader.readBytes(&mesh.transform, sizeof(CMatrix));
        // Checked by dividing the remaining bytes, because multiplying could wrap: 0x40000001
        // words x 4 is 4 in 32 bits and would pass. The check comes before the resize, so a
        // damaged count does not cause a huge allocation.
        const std::uint32_t k = reader.readU32();
        if (k > reader.getRemaining() / 4)
            reader.fail("remapping table of " + std::to_string(k) + " words runs past the end");
        mesh.remapping.resize(k);
        if (k)
            reader.readBytes(mesh.remapping.data(), std::size_t(k) * 4);
    }
    return data;
}

// Hands readNamedValues the material's set, connect and remove calls for one parameter type; the
// three functions below do the same for theirs.
void getNamedFloatValues(CSceneReader& reader, JMaterial2& material)
{
    readNamedValues<float>(
        reader, [&](const std::string& name, float v) { material.setFloatParameter(name, v); },
        [&](const std::string& name, JAbstractValue<float>* v) { material.connectFloatParameter(name, v); },
        [&](const std::string& name) { material.removeFloatParameter(name); });
}

void getNamedMatrixValues(CSceneReader& reader, JMaterial2& material)
{
    readNamedValues<CMatrix>(
        reader, [&](const std::string& name, const CMatrix& v) { material.setMatrixParameter(name, v); },
        [&](const std::string& name, JAbstractValue<CMatrix>* v) { material.connectMatrixParameter(name, v); },
        [&](const std::string& name) { material.removeMatrixParameter(name); });
}

void getNamedVector3Values(CSceneReader& reader, JMaterial2& material)
{
    using V = CVector3<float>;
    readNamedValues<V>(
        reader, [&](const std::string& name, const V& v) { material.setVector3ParameterValue(name, v); },
        [&](const std::string& name, JAbstractValue<V>* v) { material.connectVector3Parameter(name, v); },
        [&](const std::string& name) { material.removeVector3Parameter(name); });
}

void getNamedVector4Values(CSceneReader& reader, JMaterial2& material)
{
    using V = CVector4<float>;
    readNamedValues<V>(
        reader, [&](const std::string& name, const V& v) { material.setVectorParameter(name, v); },
        [&](const std::string& name, JAbstractValue<V>* v) { material.connectVectorParameter(name, v); },
        [&](const std::string& name) { material.removeVectorParameter(name); });
}

// Textures have no constant form, so a texture reference follows each name where the other lists
// have a slot, and there is no remove case.
void getNamedTextures(CSceneReader& reader, JMaterial2& material)
{
    for (std::uint32_t n = reader.readCount(8); n > 0; --n) {
        const std::string name = reader.readName();
        CRefPtr<TextureValue> texture = reader.getTexture();
        material.setTextureParameter(name, texture.get());
    }
}

} // namespace Brak
