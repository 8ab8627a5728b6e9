// Brak::CSceneWriter and Brak::saveScene: write a scene as the body of a
// scene file, in the layout that CSceneReader reads (same tags, same field
// order, same reference encoding).
//
// The writer writes the body only, from the version on. The caller writes
// the file's first word (the body offset) and the area of resource names,
// and hands in the external map: outside objects (textures, effects, sound
// buffers, copies of other scene files) with the offset of their name from
// the file start as the first word. Alignment counts the stream position,
// so the body must start at a stream position that equals its file offset
// modulo 4.
//
// Indices follow the reader's table: every object the reader enters takes
// the next index. A stored matrix (VALU) and an outside object missing from
// the map are not entered by the reader, so the writer does not count them
// either: a stored matrix met twice is written twice, and a missing outside
// object is written as the next index followed by -1.
//
// Failures throw std::runtime_error: unsupported classes with the reader's
// prefixes, a failed stream with the stream's name; the stream then holds a
// partial body.
#pragma once

#include "engine/core/files/MappedMemory.h"
#include "engine/core/math/Quaternion.h"
#include "engine/core/math/Vector4.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/core/values/Path.h"
#include "engine/core/values/ValueSlot.h"

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace Brak {

class CSceneWriter;

// Outside objects: object -> {offset of its name from the file start, free word}.
using SceneExternalMap = std::map<const JClass*, std::pair<std::uint32_t, std::uint32_t>>;

// The renderer's classes as the writer meets them (model groups, skinned
// models, sounds, texture maps). The renderer installs its side; without
// one, these classes are refused like any unknown class.
class ISceneWriterTypes {
public:
    // Writes the tag and type fields of node when its exact class is one of
    // the renderer's node classes; false otherwise (nothing written).
    virtual bool saveNodeChunk(CSceneWriter& writer, JNode& node) = 0;
    // Writes the fields of a texture map (its reference already written).
    virtual void saveTextureMapFields(CSceneWriter& writer, JNodeComponent& map) = 0;

protected:
    ~ISceneWriterTypes() = default;
};

void setSceneWriterTypes(ISceneWriterTypes* types);
ISceneWriterTypes* getSceneWriterTypes();

class CSceneWriter {
public:
    static constexpr std::int32_t version = 15;

    // Writes to out; externals may be null (no outside object is known).
    // streamName names the output in errors.
    CSceneWriter(std::ostream& out, const SceneExternalMap* externals, std::string streamName);

    // Raw fields, little-endian.
    void writeI32(std::int32_t v) { writeU32(static_cast<std::uint32_t>(v)); }
    void writeU32(std::uint32_t v);
    void writeFloat(float v);
    void writeByte(std::uint8_t v) { writeBytes(&v, 1); }
    void writeBytes(const void* data, std::size_t count);
    void writeTag(const char (&tag)[5]) { writeBytes(tag, 4); }
    // The characters, a zero byte, then zero bytes to the next multiple of 4.
    // A name that holds a zero byte would not read back: std::invalid_argument
    // naming it (what says which name: "node name", "name").
    void writeName(const std::string& name, const char* what = "name");
    // Zero bytes up to the next multiple of step of the stream position.
    void alignStream(std::size_t step);

    // One reference. Mode 0: false when the caller must write the object's
    // definition now. Mode 1 (outside objects): the name offset from the
    // external map; an object missing from it is written as the next index
    // and -1, is not counted, and false tells the caller to write nothing more.
    bool writeReference(const JClass* object, int mode);
    // A data-block reference and, at first sight, its size, bytes and padding.
    void writeDataBlock(JMappedMemory* block);

    // A slot: -2 and the own constant when not connected, else the value's
    // definition or reference (-1 for none).
    template <class T>
    void writeSlot(const CValueSlot<T>& slot)
    {
        writeSlot<T>(slot.get(), slot.isConnected());
    }
    template <class T>
    void writeSlot(JAbstractValue<T>* value, bool connected);
    // The inline layout of a constant (a bool is one byte).
    template <class T>
    void writeInline(const T& v);

    // Index of an object written before; -1 when not written.
    std::int32_t indexOf(const JClass* object) const;
    // The next index (the number of objects counted so far).
    std::int32_t nextIndex() const { return static_cast<std::int32_t>(indices.size()); }
    // Counts object without writing anything (the scene root).
    void enter(const JClass* object);
    const SceneExternalMap* getExternals() const { return externals; }
    bool isExternal(const JClass* object) const { return externals && externals->count(object); }

    // Copies of other scene files written so far (XREF chunks).
    const std::vector<const JScene*>& getExternalScenes() const { return externalScenes; }
    void noteExternalScene(const JScene* scene) { externalScenes.push_back(scene); }

private:
    void check();

    std::ostream& out;
    const SceneExternalMap* externals;
    std::string streamName;
    std::uint64_t position = 0;
    std::map<const JClass*, std::int32_t> indices;
    std::vector<const JScene*> externalScenes;
};

// Writes the body of scene (version 15) into out.
void saveScene(JScene& scene, std::ostream& out, const SceneExternalMap* externals,
               const std::string& streamName = "scene stream");

// An outside object with the resource name the reader loads it by.
struct CSceneExternal {
    const JClass* object = nullptr;
    std::string name;
};
// Writes a whole scene file: the body offset, the outside objects' names
// (NUL-terminated, the area padded with zeros to 4), then the body. The
// stream should be at a position that is a multiple of 4 (a new file).
void saveSceneFile(JScene& scene, std::ostream& out, const std::vector<CSceneExternal>& externals,
                   const std::string& streamName = "scene stream");

// A node reference and, at first sight, its chunk.
void saveNode(CSceneWriter& writer, JNode* node);
// A value reference and, at first sight, its definition (never an inline
// constant). T: float, DWORD, bool, CVector3<float>, CQuaternion<float>,
// CVector4<float>, CMatrix, D3DMATERIAL9.
template <class T>
void saveValue(CSceneWriter& writer, JAbstractValue<T>* value);
template <>
void saveValue<float>(CSceneWriter& writer, JAbstractValue<float>* value);
template <>
void saveValue<std::uint32_t>(CSceneWriter& writer, JAbstractValue<std::uint32_t>* value);
template <>
void saveValue<bool>(CSceneWriter& writer, JAbstractValue<bool>* value);
template <>
void saveValue<CVector3<float>>(CSceneWriter& writer, JAbstractValue<CVector3<float>>* value);
template <>
void saveValue<CQuaternion<float>>(CSceneWriter& writer, JAbstractValue<CQuaternion<float>>* value);
template <>
void saveValue<CVector4<float>>(CSceneWriter& writer, JAbstractValue<CVector4<float>>* value);
template <>
void saveValue<CMatrix>(CSceneWriter& writer, JAbstractValue<CMatrix>* value);
template <>
void saveValue<D3DMATERIAL9>(CSceneWriter& writer, JAbstractValue<D3DMATERIAL9>* value);
// A key-path reference and, at first sight, its keys.
template <class T>
void savePath(CSceneWriter& writer, JPath<T>* path);
// A texture-map reference and, at first sight, its fields.
void saveTextureMap(CSceneWriter& writer, JNodeComponent* map);

template <class T>
void CSceneWriter::writeInline(const T& v)
{
    if constexpr (std::is_same_v<T, bool>) {
        writeByte(v ? 1 : 0);
    } else if constexpr (std::is_same_v<T, float>) {
        writeFloat(v);
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        writeU32(v);
    } else {
        static_assert(std::is_trivially_copyable_v<T>);
        writeBytes(&v, sizeof(T));
    }
}

template <class T>
void CSceneWriter::writeSlot(JAbstractValue<T>* value, bool connected)
{
    if (!connected && value) {
        writeI32(-2);
        writeInline<T>(value->getValue());
        return;
    }
    saveValue<T>(*this, value);
}

template <class T>
void savePath(CSceneWriter& writer, JPath<T>* path)
{
    if (writer.writeReference(path, 0))
        return;
    const auto& keys = path->getKeys();
    writer.writeU32(static_cast<std::uint32_t>(keys.size()));
    for (const auto& key : keys) {
        writer.writeFloat(key.time);
        if constexpr (std::is_same_v<T, bool>) {
            const std::uint8_t record[4] = {static_cast<std::uint8_t>(key.value ? 1 : 0), 0, 0, 0};
            writer.writeBytes(record, 4);
        } else {
            writer.writeInline<T>(key.value);
        }
    }
}

} // namespace Brak
