/*
 * Writes a scene graph as a stream of little-endian records in which a shared object is defined
 * once and named by its index afterwards. saveSceneFile puts a table of external names in front
 * and hands over to saveScene, which drives one CSceneWriter through the root, its children and
 * the named tables. The save functions call each other recursively and begin with a reference:
 * null and known objects end there, while new ones go on to a tag and fields. Indices come from
 * the order of writing, so moving a step changes the numbers of later objects and the reader must
 * follow the same order. Failures throw and leave what was already written in the stream.
 */
#include "engine/core/scenefile/SceneWriter.h"

#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Light.h"
#include "engine/core/values/AlphaController.h"
#include "engine/core/values/MaterialController.h"
#include "engine/core/values/MulValue.h"
#include "engine/core/values/TransformControllers.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <typeinfo>

namespace Brak {

// The reader copies these types out of the file as sizeof(T) raw bytes, so their sizes belong to
// the format: padding or an added member would shift every field behind them.
static_assert(sizeof(CVector3<float>) == 12 && sizeof(CQuaternion<float>) == 16 && sizeof(CVector4<float>) == 16);
static_assert(sizeof(CMatrix) == 64 && sizeof(D3DMATERIAL9) == 68);

namespace {

// Shared by all writers and null until set. saveTextureMap needs it for any map not yet written,
// saveNode only for classes without a branch of their own.
ISceneWriterTypes* writerTypes = nullptr;

// Compares the dynamic type, so a class derived from C does not match. A dynamic_cast would accept
// it and silently drop whatever the derived class adds.
template <class C, class T>
bool isExactly(const T& object)
{
    return typeid(object) == typeid(C);
}

// The prefix must end with the opening quote; the closing one is added here.
[[noreturn]] void unsupportedValue(const char* prefix, const JClass& object)
{
    throw std::runtime_error(std::string(prefix) + getTypeName(typeid(object)) + "'");
}

// Path interpolators are the only values of the plain types.
template <class T>
void saveInterpolator(CSceneWriter& writer, JAbstractValue<T>* value, const char* prefix)
{
    // Null or already written: the reference alone is the whole record.
    if (writer.writeReference(value, 0))
        return;
    if (!isExactly<JPathInterpolator<T>>(*value))
        unsupportedValue(prefix, *value);
    auto* interpolator = static_cast<JPathInterpolator<T>*>(value);
    // Order fixed by CSceneReader::getValue: tag, alpha slot, path reference.
    writer.writeTag("PATH");
    writer.writeSlot<float>(interpolator->getAlpha(), interpolator->isAlphaConnected());
    savePath<T>(writer, interpolator->getPath());
}

// The count includes null children, which are written as -1, so it matches the number of
// references that follow. A child listed twice is defined at the first place and is an index at
// the second.
void saveChildren(CSceneWriter& writer, const JGroup& group)
{
    writer.writeI32(static_cast<std::int32_t>(group.getChildCount()));
    for (const auto& child : group.getChildren())
        saveNode(writer, child.get());
}

// Lit nodes in a fixed order: nodes written before by index, the others by
// name (the set itself has no stable order).
void saveLitNodes(CSceneWriter& writer, const JLight& light)
{
    std::vector<JNode*> nodes(light.getLitNodes().begin(), light.getLitNodes().end());
    // Unwritten nodes get the largest key and so sort last. Indices 7 and 3 with unwritten "b" and
    // "a" come out as 3, 7, "a", "b". Sorting must finish before the loop below, since saveNode
    // gives out new indices and would change the keys.
    auto key = [&writer](JNode* n) {
        const std::int32_t index = writer.indexOf(n);
        return index >= 0 ? index : INT32_MAX;
    };
    std::stable_sort(nodes.begin(), nodes.end(), [&](JNode* a, JNode* b) {
        const std::int32_t ka = key(a), kb = key(b);
        if (ka != kb)
            return ka < kb;
        // A null entry counts as an unwritten node with an empty name.
        const std::string na = a ? a->getName() : std::string();
        const std::string nb = b ? b->getName() : std::string();
        return na < nb;
    });
    writer.writeI32(static_cast<std::int32_t>(nodes.size()));
    for (JNode* node : nodes)
        saveNode(writer, node);
}

// Writes the fields after the tag that saveNode has put down. The two casts are separate tests, so
// a light that is both a point and a spot light writes the point slots first, then the spot slots.
void saveLight(CSceneWriter& writer, JLight& light)
{
    writer.writeSlot(light.getAmbientSlot());
    writer.writeSlot(light.getDiffuseSlot());
    writer.writeSlot(light.getSpecularSlot());
    if (auto* point = dynamic_cast<JPointLight*>(&light)) {
        writer.writeSlot(point->getPositionSlot());
        writer.writeSlot(point->getAttenuationSlot());
    }
    if (auto* spot = dynamic_cast<JSpotLight*>(&light)) {
        writer.writeSlot(spot->getThetaSlot());
        writer.writeSlot(spot->getPhiSlot());
        writer.writeSlot(spot->getFalloffSlot());
    }
    // A lit node may be a group still being written around this light. It already has its index,
    // so it becomes a back-reference and the recursion ends.
    saveLitNodes(writer, light);
}

// True when the named entry comes from a copy of another scene file written
// before: reading that copy again registers it under the same name.
bool comesFromExternalScene(const CSceneWriter& writer, const std::string& name, const JNode* node)
{
    // A null entry belongs to no copy, so its name is kept with a -1 reference.
    if (!node)
        return false;
    // saveNode notes these scenes while it writes, so the answer is complete only after the
    // children are saved. Name and node must both match: the same name on another node still has
    // to be written.
    for (const JScene* external : writer.getExternalScenes()) {
        const auto it = external->namedNodes.find(name);
        if (it != external->namedNodes.end() && it->second.get() == node)
            return true;
    }
    return false;
}

} // namespace

// Only the pointer is kept, so the object must outlive every save that uses it; null removes it.
void setSceneWriterTypes(ISceneWriterTypes* types) { writerTypes = types; }
ISceneWriterTypes* getSceneWriterTypes() { return writerTypes; }

CSceneWriter::CSceneWriter(std::ostream& output, const SceneExternalMap* externalMap, std::string name)
    : out(output), externals(externalMap), streamName(std::move(name))
{
    // tellp gives -1 when the stream can't tell its position; counting then starts at 0. Alignment
    // is measured from this position.
    const std::streamoff start = out.tellp();
    position = start > 0 ? static_cast<std::uint64_t>(start) : 0;
    check();
}

void CSceneWriter::check()
{
    if (!out)
        throw std::runtime_error("Brak::saveScene: can't write to \"" + streamName + "\"");
}

void CSceneWriter::writeU32(std::uint32_t v)
{
    // Shifts make the byte order independent of the host: 0x12345678 goes out as 78 56 34 12.
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                   static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    writeBytes(bytes, 4);
}

void CSceneWriter::writeFloat(float v)
{
    // Copies the bit pattern instead of converting the number, so NaNs and negative zero survive.
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    writeU32(bits);
}

void CSceneWriter::writeBytes(const void* data, std::size_t count)
{
    // Empty blocks may come with a null pointer.
    if (count == 0)
        return;
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(count));
    check();
    // Advanced only after the write has succeeded, since alignStream relies on it.
    position += count;
}

void CSceneWriter::writeName(const std::string& name, const char* what)
{
    // The reader ends a name at its first zero byte, so the rest would be taken for padding or for
    // the next field. The message shows such bytes as \0, because a real one would cut off what().
    if (name.find('\0') != std::string::npos) {
        std::string shown;
        for (char c : name)
            shown += c ? std::string(1, c) : std::string("\\0");
        throw std::invalid_argument("Brak::saveScene: " + std::string(what) + " \"" + shown +
                                    "\" holds a zero byte and would not read back");
    }
    writeBytes(name.data(), name.size());
    writeByte(0);
    // Padding depends on the stream position, not on the name's length. At position 8, "abc" with
    // its terminator ends at 12 and needs none, while "abcd" ends at 13 and gets three zeros.
    alignStream(4);
}

// step must not be 0. The loop repeats only when the gap exceeds the zero buffer; writeBytes moves
// position, which ends it.
void CSceneWriter::alignStream(std::size_t step)
{
    static const char zeros[16] = {};
    while (position % step)
        writeBytes(zeros, std::min<std::size_t>(step - position % step, sizeof(zeros)));
}

// The -1 for an unknown object equals the file's "no value" mark, so test the result before
// writing it.
std::int32_t CSceneWriter::indexOf(const JClass* object) const
{
    const auto it = indices.find(object);
    return it == indices.end() ? -1 : it->second;
}

// An object entered twice keeps its first index, as emplace does not overwrite.
void CSceneWriter::enter(const JClass* object) { indices.emplace(object, nextIndex()); }

// Returns true when the reference is complete and false when the caller must write the definition
// next. Mode 1 adds a field after the marker of a new object: the offset of its external name, or
// -1 when the definition follows.
bool CSceneWriter::writeReference(const JClass* object, int mode)
{
    if (!object) {
        writeI32(-1);
        return true;
    }
    if (const std::int32_t index = indexOf(object); index >= 0) {
        writeI32(index);
        return true;
    }
    if (mode == 1) {
        writeI32(nextIndex());
        const auto it = externals ? externals->find(object) : SceneExternalMap::const_iterator();
        if (!externals || it == externals->end()) {
            // The object has no index yet on this path, unlike the false return at the end; the
            // caller has to enter it.
            writeI32(-1);
            return false;
        }
        enter(object);
        writeU32(it->second.first);
        return true;
    }
    // The marker goes out before the object is entered, because the reader recognises a definition
    // by a value equal to its table size. Entering before the contents lets anything inside refer
    // back to the object.
    writeI32(nextIndex());
    enter(object);
    return false;
}

void CSceneWriter::writeDataBlock(JMappedMemory* block)
{
    if (writeReference(block, 0))
        return;
    // The stored size leaves out the padding that follows the bytes.
    const std::uint32_t size = block->getSize();
    writeU32(size);
    writeBytes(block->getData(), size);
    alignStream(4);
}

template <>
void saveValue<float>(CSceneWriter& writer, JAbstractValue<float>* value)
{
    if (writer.writeReference(value, 0))
        return;
    if (isExactly<JAlpha>(*value)) {
        writer.writeTag("ALPH");
        writer.writeU32(static_cast<std::uint32_t>(static_cast<JAlpha*>(value)->getIncreasingAlphaDuration()));
        return;
    }
    // The same record as saveInterpolator writes. Calling that here would fail: the object is
    // already entered, so its writeReference would emit a back-reference in place of the
    // definition.
    if (isExactly<JPathInterpolator<float>>(*value)) {
        auto* interpolator = static_cast<JPathInterpolator<float>*>(value);
        writer.writeTag("PATH");
        writer.writeSlot<float>(interpolator->getAlpha(), interpolator->isAlphaConnected());
        savePath<float>(writer, interpolator->getPath());
        return;
    }
    unsupportedValue("Brak::saveValue<float>: Unsupported class '", *value);
}

template <>
void saveValue<std::uint32_t>(CSceneWriter& writer, JAbstractValue<std::uint32_t>* value)
{
    saveInterpolator(writer, value, "Brak::saveValue<T>: Unsupported class '");
}

template <>
void saveValue<bool>(CSceneWriter& writer, JAbstractValue<bool>* value)
{
    saveInterpolator(writer, value, "Brak::saveValue<T>: Unsupported class '");
}

template <>
void saveValue<CVector3<float>>(CSceneWriter& writer, JAbstractValue<CVector3<float>>* value)
{
    saveInterpolator(writer, value, "Brak::saveValue<T>: Unsupported class '");
}

template <>
void saveValue<CQuaternion<float>>(CSceneWriter& writer, JAbstractValue<CQuaternion<float>>* value)
{
    saveInterpolator(writer, value, "Brak::saveValue<T>: Unsupported class '");
}

template <>
void saveValue<CVector4<float>>(CSceneWriter& writer, JAbstractValue<CVector4<float>>* value)
{
    saveInterpolator(writer, value, "Brak::saveValue<T>: Unsupported class '");
}

template <>
void saveValue<CMatrix>(CSceneWriter& writer, JAbstractValue<CMatrix>* value)
{
    // A stored matrix takes no index: it is written in full at every use.
    if (value && writer.indexOf(value) < 0 && (isExactly<JValue<CMatrix>>(*value) || isExactly<JValue_1<CMatrix>>(*value))) {
        // The marker is written without enter, so the number is used again: if it is 5 here, the
        // next new object is also 5. This holds only while the reader enters nothing for a VALU
        // record.
        writer.writeI32(writer.nextIndex());
        writer.writeTag("VALU");
        writer.writeInline<CMatrix>(value->getValue());
        return;
    }
    if (writer.writeReference(value, 0))
        return;
    if (isExactly<JPRSTransform>(*value)) {
        auto* prst = static_cast<JPRSTransform*>(value);
        writer.writeTag("PRST");
        writer.writeSlot(prst->getPositionSlot());
        writer.writeSlot(prst->getRotationSlot());
        writer.writeSlot(prst->getScaleSlot());
        writer.writeSlot(prst->getShearSlot());
        return;
    }
    using Product = JMulValue<CMatrix, CMatrix, CMatrix>;
    if (isExactly<Product>(*value)) {
        auto* product = static_cast<Product*>(value);
        writer.writeTag("MULV");
        // Matrix products depend on order, so the first factor must stay first. Either may be a
        // constant or a nested definition.
        writer.writeSlot<CMatrix>(product->getFirst(), product->isFirstConnected());
        writer.writeSlot<CMatrix>(product->getSecond(), product->isSecondConnected());
        return;
    }
    if (isExactly<JConvertTransform3D2D>(*value)) {
        writer.writeTag("CT32");
        writer.writeSlot(static_cast<JConvertTransform3D2D*>(value)->getSourceSlot());
        return;
    }
    unsupportedValue("Brak::saveValue<CMatrix>: Unsupported class '", *value);
}

template <>
void saveValue<D3DMATERIAL9>(CSceneWriter& writer, JAbstractValue<D3DMATERIAL9>* value)
{
    if (writer.writeReference(value, 0))
        return;
    if (!isExactly<JMaterial>(*value))
        unsupportedValue("Brak::saveValue<D3DMATERIAL9>: Unsupported class '", *value);
    auto* material = static_cast<JMaterial*>(value);
    writer.writeTag("MATE");
    // The slots carry no names; only their order tells them apart.
    writer.writeSlot(material->getAmbientSlot());
    writer.writeSlot(material->getDiffuseSlot());
    writer.writeSlot(material->getSpecularSlot());
    writer.writeSlot(material->getEmissiveSlot());
    writer.writeSlot(material->getGlossinessSlot());
    writer.writeSlot(material->getOpacitySlot());
}

void saveTextureMap(CSceneWriter& writer, JNodeComponent* map)
{
    if (writer.writeReference(map, 0))
        return;
    // A null or already written map has returned above and needs no hook. For a new one, the hook
    // writes everything after the reference.
    if (!writerTypes)
        throw std::runtime_error("Brak::saveTextureMap: Unsupported class '" + getTypeName(typeid(*map)) + "'");
    writerTypes->saveTextureMapFields(writer, *map);
}

// Writes reference, name, tag with the class's own fields, then a tail common to all classes. The
// node is entered before its fields, so lights and groups below can refer back to it.
void saveNode(CSceneWriter& writer, JNode* node)
{
    if (writer.writeReference(node, 0))
        return;
    writer.writeName(node->getName(), "node name");
    const SceneExternalMap* externals = writer.getExternals();
    // The default iterator is never compared: the test below checks externals first.
    const auto external = externals ? externals->find(node) : SceneExternalMap::const_iterator();
    if (externals && external != externals->end()) {
        writer.writeTag("XREF");
        // Only the name's offset stands for the contents of the external object. The tail below is
        // still written, so the transform, flags and visibility of this copy are kept.
        writer.writeU32(external->second.first);
        if (auto* scene = dynamic_cast<JScene*>(node))
            writer.noteExternalScene(scene);
    } else if (isExactly<JNode>(*node)) {
        writer.writeTag("NODE");
    } else if (isExactly<JGroup>(*node)) {
        writer.writeTag("GROU");
        saveChildren(writer, static_cast<JGroup&>(*node));
    } else if (isExactly<JDirectionalLight>(*node)) {
        writer.writeTag("DLIG");
        saveLight(writer, static_cast<JLight&>(*node));
    } else if (isExactly<JPointLight>(*node)) {
        writer.writeTag("PLIG");
        saveLight(writer, static_cast<JLight&>(*node));
    } else if (isExactly<JSpotLight>(*node)) {
        writer.writeTag("SLIG");
        saveLight(writer, static_cast<JLight&>(*node));
    } else if (isExactly<JCamera>(*node)) {
        auto& camera = static_cast<JCamera&>(*node);
        writer.writeTag("CAME");
        writer.writeSlot(camera.getFOVSlot());
        // A plain field between slots, without a reference in front.
        writer.writeU32(camera.getFOVMode());
        writer.writeSlot(camera.getNearPlaneSlot());
        writer.writeSlot(camera.getFarPlaneSlot());
    } else if (!writerTypes || !writerTypes->saveNodeChunk(writer, *node)) {
        // Reached when no hook is set or the hook returns false for this class. A hook that
        // accepts the node writes its tag and fields, but not the tail.
        throw std::runtime_error("Brak::saveNode: Unsupported node class '" + getTypeName(typeid(*node)) + "'");
    }
    // Common tail.
    writer.writeSlot(node->getTransformSlot());
    for (std::uint32_t i = 0; i < 4; ++i)
        writer.writeSlot(node->getFlagSlot(i));
    writer.writeSlot(node->getVisibleSlot());
}

void saveScene(JScene& scene, std::ostream& out, const SceneExternalMap* externals, const std::string& streamName)
{
    CSceneWriter writer(out, externals, streamName);
    writer.writeI32(CSceneWriter::version);
    // The root takes the first index without a marker in the file. It has no name, tag or visible
    // slot either, unlike nodes written by saveNode.
    writer.enter(&scene);
    writer.writeSlot(scene.getTransformSlot());
    for (std::uint32_t i = 0; i < 4; ++i)
        writer.writeSlot(scene.getFlagSlot(i));
    // Children come before the named nodes: this fills the list of external scenes tested below
    // and turns names of nodes in the tree into mere back-references.
    saveChildren(writer, scene);

    std::vector<std::pair<const std::string*, JNode*>> named;
    // Collected before writing because the count precedes the entries, and saveNode could note
    // further external scenes and change the outcome midway. The name pointers stay valid while
    // namedNodes is not modified.
    for (const auto& [name, node] : scene.namedNodes)
        if (!comesFromExternalScene(writer, name, node.get()))
            named.emplace_back(&name, node.get());
    writer.writeI32(static_cast<std::int32_t>(named.size()));
    for (const auto& [name, node] : named) {
        writer.writeName(*name);
        saveNode(writer, node);
    }

    writer.writeI32(static_cast<std::int32_t>(scene.namedTextureMaps.size()));
    for (const auto& [name, map] : scene.namedTextureMaps) {
        writer.writeName(name);
        saveTextureMap(writer, map.get());
    }
    saveValue<float>(writer, scene.alpha.get());
    writer.writeI32(static_cast<std::int32_t>(scene.transformChannels.size()));
    // Four references per channel, always in this order; a missing one is written as -1.
    for (const auto& channel : scene.transformChannels) {
        saveValue<CVector3<float>>(writer, channel.position.get());
        saveValue<CQuaternion<float>>(writer, channel.rotation.get());
        saveValue<CVector3<float>>(writer, channel.scale.get());
        saveValue<CVector3<float>>(writer, channel.shear.get());
    }
    writer.writeI32(static_cast<std::int32_t>(scene.namedWordPairs.size()));
    for (const auto& [name, pair] : scene.namedWordPairs) {
        writer.writeName(name);
        writer.writeU32(pair.first);
        writer.writeU32(pair.second);
    }
    // Buffered output may fail only now, so the stream is checked once more after the flush.
    out.flush();
    if (!out)
        throw std::runtime_error("Brak::saveScene: can't write to \"" + streamName + "\"");
}

// File layout: the offset of the scene record, the external names, padding, the scene. Name
// offsets count from the first byte written here, so the stream should stand at the start of the
// file.
void saveSceneFile(JScene& scene, std::ostream& out, const std::vector<CSceneExternal>& externals,
                   const std::string& streamName)
{
    SceneExternalMap map;
    std::string area;
    for (const CSceneExternal& external : externals) {
        // Null objects are skipped, and the first name given for an object wins.
        if (!external.object || map.count(external.object))
            continue;
        // The 4 is the leading offset field. Names "a.x" and "bc" get offsets 4 and 8; the area is
        // then 7 bytes, one zero pads it to 8, and the scene starts at 12.
        map.emplace(external.object, std::make_pair(static_cast<std::uint32_t>(4 + area.size()), 0u));
        area += external.name;
        area.push_back('\0');
    }
    while ((4 + area.size()) % 4)
        area.push_back('\0');
    // Writes no objects, so it needs no externals. saveScene makes its own writer with a fresh
    // index table.
    CSceneWriter header(out, nullptr, streamName);
    header.writeU32(static_cast<std::uint32_t>(4 + area.size()));
    header.writeBytes(area.data(), area.size());
    saveScene(scene, out, &map, streamName);
}

} // namespace Brak
