/*
 * Builds a scene from one mapped file in a forward pass that runs inside the CSceneReader
 * constructor. Objects are numbered in the order they enter table: a reference below the table
 * size names an earlier object, and one equal to it announces a new object defined right there.
 * The order of reads and the moment an object is entered are thus part of the format, and a swap
 * shifts later numbers. budget limits nodes and nesting over the whole load, while walkFrames and
 * walkedSizes track how big a tree looks to a walk that meets shared nodes repeatedly.
 */
#include "engine/core/scenefile/SceneReader.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Light.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/FormatString.h"
#include "engine/core/values/AlphaController.h"
#include "engine/core/values/MaterialController.h"
#include "engine/core/values/MulValue.h"
#include "engine/core/values/TransformControllers.h"
#include "platform/win32/PrintableText.h"

#include <stdexcept>

namespace Brak {

// File bytes are copied straight over a CMatrix, so padding inside such a type would misplace its
// fields and every read after it.
static_assert(sizeof(CVector3<float>) == 12 && sizeof(CQuaternion<float>) == 16 && sizeof(CVector4<float>) == 16);
static_assert(sizeof(CMatrix) == 64 && sizeof(D3DMATERIAL9) == 68);

// Returns with a finished scene or throws. Without a loadBudget the reader counts against its own,
// so loads that are to share one limit must be given the same budget object.
CSceneReader::CSceneReader(const CRefPtr<JMappedMemory>& source, CSceneLoadBudget* loadBudget,
                           ISceneOutsideObjects* outsideObjects)
    : file(source), budget(loadBudget ? loadBudget : &ownBudget), outside(outsideObjects)
{
    fileName = file->getName();
    data = file->getData();
    size = file->getSize();
    const std::uint32_t bodyOffset = readU32();
    if (bodyOffset > size)
        fail("body offset " + std::to_string(bodyOffset) + " lies past the end");
    // An offset equal to size passes the check above, and the version read then fails for lack of
    // bytes. From here on pos never exceeds size, which need relies on.
    pos = bodyOffset;
    version = readI32();
    if (version <= minVersion || version > maxVersion)
        throw std::runtime_error(formatString("Invalid scene file version %d (must be greater %d and less or equal %d)",
                                              version, minVersion, maxVersion));
    // The scene must exist before the body is read, because external scenes met among the children
    // add their names to it.
    scene = new JScene();
    try {
        readBody();
    } catch (...) {
        // A scene named among its own named nodes owns itself.
        std::vector<JNode*> scenes;
        // The table holds the root and the external copies entered so far, and keeps them alive
        // while the raw pointers are in use.
        for (const auto& object : table)
            if (auto* node = dynamic_cast<JScene*>(object.get()))
                scenes.push_back(node);
        dropSceneSelfReferences(scenes);
        throw;
    }
    file->unmap();
    // The pointer led into the mapping that was just given up. With the table emptied as well, the
    // objects live on only through the scene or other holders.
    data = nullptr;
    table.clear();
}

// Reads the root, which is not stored as a node chunk: it has no tag, name or visible slot, and
// its transform and flags come before its children instead of after them.
void CSceneReader::readBody()
{
    chargeNodes(1);
    // The root takes number 0, so the first object defined in the body is number 1.
    enterOpen(scene.get());
    walkFrames.push_back(1);
    JScene* root = scene.get();

    // A slot carries either a plain value or a value object, and each applySlot call passes one
    // handler for either case.
    applySlot<CMatrix>([root](const CMatrix& m) { root->setTransform(m); },
                       [root](JAbstractValue<CMatrix>* v) { root->connectTransform(v); });
    for (std::uint32_t i = 0; i < 4; ++i)
        applySlot<std::uint32_t>([root, i](std::uint32_t bits) { root->setFlagBits(i, bits, JNode::FlagAssign, JNode::FlagSelf); },
                                 [root, i](JAbstractValue<std::uint32_t>* v) { root->setFlagValue(i, v, JNode::FlagSelf); });
    readChildren(*root);

    // Only the root is open here; a record may name the scene itself.
    for (std::uint32_t n = readCount(8); n > 0; --n) {
        std::string name = readName();
        // A repeated name keeps its last record. Names merged from external scenes were put in
        // while earlier nodes were read, or while this very reference is, so the file's own record
        // wins over them. A negative reference registers the name with a null node.
        root->namedNodes.insert_or_assign(std::move(name), getNode(true));
    }
    // Eight bytes are the least a record takes: a padded name of four and a reference of four.
    for (std::uint32_t n = readCount(8); n > 0; --n) {
        std::string name = readName();
        root->namedTextureMaps.insert_or_assign(std::move(name), getTextureMap());
    }
    root->alpha = readValueReference<float>();
    const std::uint32_t channels = readCount(16);
    // The count was checked against the bytes left, at four references of four bytes per channel,
    // so a false count cannot force a huge allocation.
    root->transformChannels.resize(channels);
    for (auto& channel : root->transformChannels) {
        channel.position = readValueReference<CVector3<float>>();
        channel.rotation = readValueReference<CQuaternion<float>>();
        channel.scale = readValueReference<CVector3<float>>();
        channel.shear = readValueReference<CVector3<float>>();
    }
    for (std::uint32_t n = readCount(12); n > 0; --n) {
        std::string name = readName();
        JScene::CWordPair pair;
        pair.first = readU32();
        pair.second = readU32();
        root->namedWordPairs.insert_or_assign(std::move(name), pair);
    }
}

void CSceneReader::fail(const std::string& what) const { throw std::runtime_error(platform::printableText(what)); }

void CSceneReader::chargeNodes(std::uint64_t count)
{
    // Written as a subtraction so that a large count cannot wrap the sum. This holds because nodes
    // never passes maxNodes here.
    if (count > CSceneLoadBudget::maxNodes - budget->nodes)
        fail("the load makes more than " + std::to_string(CSceneLoadBudget::maxNodes) +
             " nodes (copies of external scenes counted in full)");
    budget->nodes += count;
}

// Records the tree size of the node numbered index, which must already be in the table. The vector
// grows only when needed, and the gaps, left by objects that are not nodes or are still being
// defined, read as 0.
void CSceneReader::setWalked(std::int32_t index, std::uint64_t walked)
{
    const auto i = static_cast<std::size_t>(index);
    if (i >= walkedSizes.size())
        walkedSizes.resize(table.size());
    walkedSizes[i] = walked;
}

// Counts nodes as a plain walk over children meets them, a shared node once for each place. Twenty
// groups in a chain, each holding the next one twice, count as 1 + 2 + 4 and so on, 1048575 in
// all. The walk therefore stops as soon as the count passes what the budget has left. The explicit
// stack keeps deep trees off the call stack.
std::uint64_t CSceneReader::walkedSize(JNode& root)
{
    const std::uint64_t left = CSceneLoadBudget::maxNodes - budget->nodes;
    std::uint64_t count = 0;
    std::vector<JNode*> pending{&root};
    while (!pending.empty()) {
        JNode* node = pending.back();
        pending.pop_back();
        if (++count > left)
            fail("the load makes more than " + std::to_string(CSceneLoadBudget::maxNodes) +
                 " nodes (copies of external scenes counted in full)");
        if (auto* group = dynamic_cast<JGroup*>(node))
            for (const auto& child : group->getChildren())
                if (child)
                    pending.push_back(child.get());
    }
    return count;
}

void CSceneReader::need(std::size_t count)
{
    // Comparing with size - pos avoids the overflow that pos + count could have; it needs pos to
    // be at most size.
    if (count > size - pos)
        fail("unexpected end of data at offset " + std::to_string(pos));
}

std::int32_t CSceneReader::readI32() { return static_cast<std::int32_t>(readU32()); }

std::uint32_t CSceneReader::readU32()
{
    need(4);
    const std::uint8_t* p = data + pos;
    pos += 4;
    // Putting the bytes together singly reads little-endian data at any alignment.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

float CSceneReader::readFloat()
{
    const std::uint32_t bits = readU32();
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

std::uint8_t CSceneReader::readByte()
{
    need(1);
    return data[pos++];
}

void CSceneReader::readBytes(void* out, std::size_t count)
{
    need(count);
    std::memcpy(out, data + pos, count);
    pos += count;
}

// Reads a zero-terminated name at pos and steps over its padding. The padding aligns the file
// position, not the length: "Head" at 8 ends at 13 and the next read starts at 16, while "Gun" at
// 8 ends at 12 and needs none.
std::string CSceneReader::readName()
{
    const void* end = pos < size ? std::memchr(data + pos, 0, size - pos) : nullptr;
    if (!end)
        fail("name at offset " + std::to_string(pos) + " has no end");
    const std::size_t length = static_cast<const std::uint8_t*>(end) - (data + pos);
    std::string name(reinterpret_cast<const char*>(data + pos), length);
    pos += length + 1;
    pos = (pos + 3) & ~std::size_t(3);
    // A name at the very end may lack its padding. Without this clamp pos could pass size, and
    // size - pos would wrap in later checks.
    if (pos > size)
        pos = size;
    return name;
}

// The offset counts from the start of the file, not of the body, and pos does not move, so several
// objects can use one stored string.
std::string CSceneReader::stringAt(std::int32_t offset)
{
    if (offset < 0 || static_cast<std::size_t>(offset) >= size)
        fail("name offset " + std::to_string(offset) + " lies outside the file");
    const std::uint8_t* start = data + offset;
    const void* end = std::memchr(start, 0, size - static_cast<std::size_t>(offset));
    if (!end)
        fail("name at offset " + std::to_string(offset) + " has no end");
    return std::string(reinterpret_cast<const char*>(start), static_cast<const std::uint8_t*>(end) - start);
}

// Reads a count of records that take at least minBytes each; zero and negative counts mean none.
// With 64 bytes left and minBytes 16, a count of 4 passes and 5 is refused. minBytes must not be
// zero.
std::uint32_t CSceneReader::readCount(std::size_t minBytes)
{
    const std::int32_t n = readI32();
    if (n <= 0)
        return 0;
    if (static_cast<std::size_t>(n) > (size - pos) / minBytes)
        fail("count " + std::to_string(n) + " at offset " + std::to_string(pos - 4) + " runs past the end");
    return static_cast<std::uint32_t>(n);
}

// The pointer is borrowed from the table. Number r must be defined already, so the number of the
// next new object is refused here.
JClass* CSceneReader::entry(std::int32_t r)
{
    if (r < 0 || r >= getTableSize())
        fail("reference " + std::to_string(r) + " lies past the " + std::to_string(table.size()) + " defined objects");
    return table[static_cast<std::size_t>(r)].get();
}

// open lists the objects whose definitions are still being read. A reference back to one of them
// could make an object own itself through its parts, and reference counting would never free it.
void CSceneReader::checkNotOpen(const JClass* object) const
{
    for (const JClass* o : open)
        if (o == object)
            fail("an object refers to itself while it is being defined (offset " + std::to_string(pos - 4) + ")");
}

// With three objects in the table, -1 to 3 are accepted, 3 being the next new object, and 4 is
// refused. The value -2 passes only where the caller allows inline values.
void CSceneReader::checkReference(std::int32_t r, bool inlineAllowed)
{
    if (r < (inlineAllowed ? -2 : -1) || r > getTableSize())
        fail("value reference " + std::to_string(r) + " at offset " + std::to_string(pos - 4) + " is out of range");
}

CRefPtr<JAbstractValue<float>> CSceneReader::getfloatValue()
{
    CDepth guard(*this);
    const std::uint32_t tag = readTag();
    if (tag == makeTag("ALPH")) {
        const std::uint32_t duration = readU32();
        CRefPtr<JAlpha> alpha(new JAlpha(-1, static_cast<std::int32_t>(duration), 0));
        // This chunk holds no further references, so a plain enter is enough and the object need
        // not be marked open.
        enter(alpha.get());
        alpha->setExtrapolate(false);
        alpha->setInvert(false);
        alpha->markChanged();
        alpha->setRunning(true);
        return alpha;
    }
    if (tag == makeTag("PATH")) {
        CRefPtr<JPathInterpolator<float>> interpolator(new JPathInterpolator<float>());
        // Entered before its slots are read, since values defined inside them take the numbers
        // that follow.
        enterOpen(interpolator.get());
        JPathInterpolator<float>* p = interpolator.get();
        applySlot<float>([p](float v) { p->setAlpha(v); }, [p](JAbstractValue<float>* v) { p->connectAlpha(v); });
        CRefPtr<JPath<float>> path = getPath<float>();
        interpolator->setPath(path.get());
        return interpolator;
    }
    // A chunk has no stored length, so an unknown tag cannot be skipped and the load ends.
    throw std::runtime_error("Brak::getfloatValue: Unsupported ID");
}

CRefPtr<JAbstractValue<CMatrix>> CSceneReader::getCMatrixValue()
{
    CDepth guard(*this);
    const std::uint32_t tag = readTag();
    if (tag == makeTag("VALU")) {
        CMatrix m;
        readBytes(&m, sizeof(CMatrix));
        return CRefPtr<JAbstractValue<CMatrix>>(new JValue<CMatrix>(m));
    }
    if (tag == makeTag("PRST")) {
        CRefPtr<JPRSTransform> prst(new JPRSTransform());
        enterOpen(prst.get());
        JPRSTransform* p = prst.get();
        applySlot<CVector3<float>>([p](const CVector3<float>& v) { p->setPosition(v); },
                                   [p](JAbstractValue<CVector3<float>>* v) { p->connectPosition(v); });
        applySlot<CQuaternion<float>>([p](const CQuaternion<float>& q) { p->setRotation(q); },
                                      [p](JAbstractValue<CQuaternion<float>>* v) { p->connectRotation(v); });
        applySlot<CVector3<float>>([p](const CVector3<float>& v) { p->setScale(v); },
                                   [p](JAbstractValue<CVector3<float>>* v) { p->connectScale(v); });
        applySlot<CVector3<float>>([p](const CVector3<float>& v) { p->setShear(v); },
                                   [p](JAbstractValue<CVector3<float>>* v) { p->connectShear(v); });
        return prst;
    }
    // The conversion works on the identity until its slot has been read.
    if (tag == makeTag("CT32")) {
        CRefPtr<JConvertTransform3D2D> convert(new JConvertTransform3D2D(CMatrix::identity()));
        enterOpen(convert.get());
        JConvertTransform3D2D* p = convert.get();
        applySlot<CMatrix>([p](const CMatrix& m) { p->setSource(m); },
                           [p](JAbstractValue<CMatrix>* v) { p->connectSource(v); });
        return convert;
    }
    // The factors are stored first, then second; the order matters, as matrix products do not
    // commute.
    if (tag == makeTag("MULV")) {
        CRefPtr<JMulValue<CMatrix, CMatrix, CMatrix>> product(new JMulValue<CMatrix, CMatrix, CMatrix>());
        enterOpen(product.get());
        auto* p = product.get();
        applySlot<CMatrix>([p](const CMatrix& m) { p->setFirst(m); },
                           [p](JAbstractValue<CMatrix>* v) { p->connectFirst(v); });
        applySlot<CMatrix>([p](const CMatrix& m) { p->setSecond(m); },
                           [p](JAbstractValue<CMatrix>* v) { p->connectSecond(v); });
        return product;
    }
    throw std::runtime_error("Brak::getCMatrixValue: Unsupported ID");
}

CRefPtr<JAbstractValue<D3DMATERIAL9>> CSceneReader::getD3DMATERIAL9Value()
{
    CDepth guard(*this);
    if (readTag() != makeTag("MATE"))
        throw std::runtime_error("Brak::getD3DMATERIAL9Value: Unsupported ID");
    CRefPtr<JMaterial> material(new JMaterial());
    enterOpen(material.get());
    JMaterial* p = material.get();
    using Colour = CVector3<float>;
    // The slots carry no tags, so only their order tells the four colours, the glossiness and the
    // opacity apart.
    applySlot<Colour>([p](const Colour& c) { p->setAmbient(c); }, [p](JAbstractValue<Colour>* v) { p->connectAmbient(v); });
    applySlot<Colour>([p](const Colour& c) { p->setDiffuse(c); }, [p](JAbstractValue<Colour>* v) { p->connectDiffuse(v); });
    applySlot<Colour>([p](const Colour& c) { p->setSpecular(c); }, [p](JAbstractValue<Colour>* v) { p->connectSpecular(v); });
    applySlot<Colour>([p](const Colour& c) { p->setEmissive(c); }, [p](JAbstractValue<Colour>* v) { p->connectEmissive(v); });
    applySlot<float>([p](float g) { p->setGlossiness(g); }, [p](JAbstractValue<float>* v) { p->connectGlossiness(v); });
    applySlot<float>([p](float o) { p->setOpacity(o); }, [p](JAbstractValue<float>* v) { p->connectOpacity(v); });
    return material;
}

// Gives null for a negative reference, an earlier texture for a known number, and otherwise reads
// the offset of an image name and enters the texture. getSoundData and getEffect follow the same
// pattern.
CRefPtr<TextureValue> CSceneReader::getTexture()
{
    const std::int32_t r = readI32();
    if (r < 0)
        return nullptr;
    if (r != getTableSize())
        return getEntry<TextureValue>(r);
    const std::int32_t offset = readI32();
    // Nothing is entered in this case, so the number stays free: if r was 7, the next new object
    // is 7 again.
    if (offset < 0)
        return nullptr;
    const std::string name = stringAt(offset);
    CRefPtr<TextureValue> texture = outside ? outside->image(name) : loadImage(name, nullptr);
    enter(texture.get());
    return texture;
}

// The core does not know the texture-map class, so the installed types decide. An earlier object
// that is no texture map gives null, as does any earlier reference when no types are installed.
CRefPtr<JNodeComponent> CSceneReader::getTextureMap()
{
    const std::int32_t r = readI32();
    if (r < 0)
        return nullptr;
    ISceneFileTypes* types = getSceneFileTypes();
    if (r != getTableSize()) {
        JNodeComponent* map = types ? types->asTextureMap(entry(r)) : nullptr;
        if (map)
            checkNotOpen(map);
        return map;
    }
    if (!types)
        fail("texture maps need the renderer's scene types, and none are installed");
    CDepth guard(*this);
    // The renderer enters the map into the table itself, so it is not entered here.
    return types->readTextureMap(*this);
}

CRefPtr<JMappedMemory> CSceneReader::getDataBlock()
{
    const std::int32_t r = readI32();
    if (r < 0)
        return nullptr;
    if (r != getTableSize())
        return getEntry<JMappedMemory>(r);
    const std::uint32_t length = readU32();
    // Checked before the window is made, so that it cannot reach past the file.
    if (length > size - pos)
        fail("data block of " + std::to_string(length) + " bytes at offset " + std::to_string(pos) +
             " runs past the end");
    CRefPtr<JMappedMemory> block;
    file->createChild(block, static_cast<std::uint32_t>(pos), length);
    if (!block)
        fail("data blocks need a file that can give windows");
    enter(block.get());
    // The window covers only the block's own bytes, while reading goes on at the next multiple of
    // four: 10 bytes at offset 100 end at 110, and the next read is at 112.
    pos += length;
    pos = (pos + 3) & ~std::size_t(3);
    if (pos > size)
        pos = size;
    return block;
}

CRefPtr<SoundBufferValue> CSceneReader::getSoundData()
{
    const std::int32_t r = readI32();
    if (r < 0)
        return nullptr;
    if (r != getTableSize())
        return getEntry<SoundBufferValue>(r);
    const std::int32_t offset = readI32();
    if (offset < 0)
        return nullptr;
    const std::string name = stringAt(offset);
    // With outside objects the sound comes from them, and neither the wave file nor the renderer's
    // types are needed.
    if (outside) {
        CRefPtr<SoundBufferValue> sound = outside->soundData(name);
        enter(sound.get());
        return sound;
    }
    ISceneFileTypes* types = getSceneFileTypes();
    if (!types)
        fail("sounds need the renderer's scene types, and none are installed");
    CRefPtr<JMappedMemory> wave;
    openResourceFile(wave, name, nullptr);
    CRefPtr<SoundBufferValue> sound = types->createSoundData(*wave);
    enter(sound.get());
    return sound;
}

CRefPtr<JCollisionObject::JData> CSceneReader::getCollisionData()
{
    const std::int32_t r = readI32();
    if (r < 0)
        return nullptr;
    if (r != getTableSize())
        return getEntry<JCollisionObject::JData>(r);
    CRefPtr<JCollisionObject::JData> collision(new JCollisionObject::JData());
    // Entered before its data block is read: as number 12 its new block becomes 13. The other
    // order would swap the two and misdirect later references.
    enter(collision.get());
    CRefPtr<JMappedMemory> block = getDataBlock();
    collision->setSource(block.get());
    return collision;
}

CRefPtr<EffectValue> CSceneReader::getEffect()
{
    const std::int32_t r = readI32();
    if (r < 0)
        return nullptr;
    if (r != getTableSize())
        return getEntry<EffectValue>(r);
    const std::int32_t offset = readI32();
    if (offset < 0)
        return nullptr;
    const std::string name = stringAt(offset);
    CRefPtr<EffectValue> effect = outside ? outside->effect(name) : loadShader(name, "shaders");
    enter(effect.get());
    return effect;
}

CRefPtr<EffectValue> CSceneReader::getDefaultEffect()
{
    // Not entered into the table, because no reference in the file announced it and an extra entry
    // would shift the numbers that follow.
    return outside ? outside->effect("default.fx") : loadShader("default.fx", "Shaders");
}

void CSceneReader::readChildren(JGroup& group)
{
    // Kept as an index because readNode pushes frames of its own and the vector may move. The
    // group's frame must be the top one on entry.
    const std::size_t frame = walkFrames.size() - 1;
    for (std::uint32_t n = readCount(4); n > 0; --n) {
        std::uint64_t childWalked = 0;
        // Passing false refuses groups that are still being read, which keeps the child tree free
        // of cycles.
        CRefPtr<JNode> child = readNode(false, childWalked);
        if (!child)
            continue;
        // A child is never open, so it cannot hold the group.
        group.addChildUnchecked(child.get());
        group.attachChild(*child);
        // Each child is within the limit, so the sum cannot overflow.
        walkFrames[frame] += childWalked;
        // The budget charges a node once, where it is defined, so a small file that lists shared
        // groups over and over would pass it. This sum adds a child's full size at every place:
        // children of 3 and 5 nodes make the group 9.
        if (walkFrames[frame] > CSceneLoadBudget::maxNodes)
            fail("a group's tree passes " + std::to_string(CSceneLoadBudget::maxNodes) +
                 " nodes as walks see it (shared nodes counted at each place)");
    }
}

void CSceneReader::readLights(JLight& light)
{
    using Colour = CVector3<float>;
    JLight* p = &light;
    applySlot<Colour>([p](const Colour& c) { p->setAmbient(c); }, [p](JAbstractValue<Colour>* v) { p->connectAmbient(v); });
    applySlot<Colour>([p](const Colour& c) { p->setDiffuse(c); }, [p](JAbstractValue<Colour>* v) { p->connectDiffuse(v); });
    applySlot<Colour>([p](const Colour& c) { p->setSpecular(c); }, [p](JAbstractValue<Colour>* v) { p->connectSpecular(v); });
    // Two separate tests, not alternatives: a light that is of both classes reads position and
    // attenuation first, then theta, phi and falloff.
    if (auto* point = dynamic_cast<JPointLight*>(p)) {
        applySlot<Colour>([point](const Colour& c) { point->setPosition(c); },
                          [point](JAbstractValue<Colour>* v) { point->connectPosition(v); });
        applySlot<Colour>([point](const Colour& c) { point->setAttenuation(c); },
                          [point](JAbstractValue<Colour>* v) { point->connectAttenuation(v); });
    }
    if (auto* spot = dynamic_cast<JSpotLight*>(p)) {
        applySlot<float>([spot](float v) { spot->setTheta(v); }, [spot](JAbstractValue<float>* v) { spot->connectTheta(v); });
        applySlot<float>([spot](float v) { spot->setPhi(v); }, [spot](JAbstractValue<float>* v) { spot->connectPhi(v); });
        applySlot<float>([spot](float v) { spot->setFalloff(v); },
                         [spot](JAbstractValue<float>* v) { spot->connectFalloff(v); });
    }
    for (std::uint32_t n = readCount(4); n > 0; --n) {
        // A reference that gives no node lights nothing. A light may light
        // the group it is read in (it holds lit nodes uncounted), not itself.
        CRefPtr<JNode> lit = getNode(true);
        if (lit.get() == &light)
            fail("a light lights itself");
        if (lit)
            light.addLitNode(*lit);
    }
}

// Reads the fields that follow the type's own in every node chunk, external copies and renderer
// nodes included, so they are applied on top of what the node already has.
void CSceneReader::readTail(JNode& node)
{
    JNode* p = &node;
    applySlot<CMatrix>([p](const CMatrix& m) { p->setTransform(m); },
                       [p](JAbstractValue<CMatrix>* v) { p->connectTransform(v); });
    for (std::uint32_t i = 0; i < 4; ++i)
        applySlot<std::uint32_t>([p, i](std::uint32_t bits) { p->setFlagBits(i, bits, JNode::FlagAssign, JNode::FlagSelf); },
                                 [p, i](JAbstractValue<std::uint32_t>* v) { p->setFlagValue(i, v, JNode::FlagSelf); });
    applySlot<bool>([p](bool v) { p->setVisible(v); }, [p](JAbstractValue<bool>* v) { p->connectVisible(v); });
}

// Puts a private copy of another scene file into this one. Its root takes a number in this file's
// table but the nodes below do not, so this file reaches them by name and not by reference.
CRefPtr<JNode> CSceneReader::readExternal(std::uint64_t& walked)
{
    const std::int32_t offset = readI32();
    if (offset < 0)
        fail("external scene name offset " + std::to_string(offset) + " is negative");
    const std::string name = stringAt(offset);
    // Tested before the load starts, so a long chain of files stops here and not in deep
    // recursion.
    if (budget->level >= CSceneLoadBudget::maxLevels)
        fail("external scene \"" + name + "\" lies more than " + std::to_string(CSceneLoadBudget::maxLevels) +
             " levels deep");
    CRefPtr<JScene> shared = outside ? outside->scene(name) : loadScene(name, nullptr);
    // The copy is measured and charged before it is made, so one that is too large costs no
    // memory.
    walked = walkedSize(*shared);
    chargeNodes(walked);
    CRefPtr<JSceneGraphObject> copied;
    cloneTemplate(shared.get(), copied, nullptr);
    CRefPtr<JScene> copy(static_cast<JScene*>(copied.get()));
    copy->externalName = name;
    enter(copy.get());
    // The external file's names become names of the scene being read; when two external scenes use
    // one name, the later one replaces the earlier.
    for (const auto& [name, named] : copy->namedNodes)
        scene->namedNodes.insert_or_assign(name, named);
    return copy;
}

// Drops the tree size, because named and lit nodes are not children and do not add to a group's
// walk.
CRefPtr<JNode> CSceneReader::getNode(bool allowOpen)
{
    std::uint64_t walked = 0;
    return readNode(allowOpen, walked);
}

// Reads a node reference and, for a new number, its chunk: name, tag, the type's own fields, then
// the common tail. walked returns the tree size for readChildren to add up. Each type is entered
// before its fields are read, so nodes nested in it get higher numbers.
CRefPtr<JNode> CSceneReader::readNode(bool allowOpen, std::uint64_t& walked)
{
    const std::int32_t r = readI32();
    if (r < 0)
        return nullptr;
    if (r != getTableSize()) {
        JNode* node = getEntry<JNode>(r, allowOpen);
        const auto i = static_cast<std::size_t>(r);
        // A node still being defined has no size yet and gives 0, which does no harm, since only
        // getNode admits open nodes and it ignores the size.
        walked = i < walkedSizes.size() ? walkedSizes[i] : 0;
        return node;
    }
    CDepth guard(*this);
    std::string name = readName();
    const std::uint32_t tag = readTag();
    const CVector3<float> black(0, 0, 0), white(1, 1, 1);
    // readExternal charges the whole copy, its root included, so charging here would count that
    // root twice.
    if (tag != makeTag("XREF"))
        chargeNodes(1);
    // The frame starts at 1 for the node itself, and readChildren adds the children to it.
    walkFrames.push_back(1);
    CRefPtr<JNode> node;
    if (tag == makeTag("NODE")) {
        node = new JNode();
        enterOpen(node.get());
    } else if (tag == makeTag("GROU")) {
        CRefPtr<JGroup> group(new JGroup());
        node = group;
        enterOpen(node.get());
        readChildren(*group);
    } else if (tag == makeTag("DLIG")) {
        CRefPtr<JLight> light(new JDirectionalLight(black, white, white));
        node = light;
        enterOpen(node.get());
        readLights(*light);
    } else if (tag == makeTag("PLIG")) {
        CRefPtr<JLight> light(new JPointLight(black, white, white, black, CVector3<float>(1, 0, 0)));
        node = light;
        enterOpen(node.get());
        readLights(*light);
    } else if (tag == makeTag("SLIG")) {
        CRefPtr<JLight> light(
            new JSpotLight(black, white, white, black, CVector3<float>(1, 0, 0), 0.0f, 3.1415927f, 1.0f));
        node = light;
        enterOpen(node.get());
        readLights(*light);
    } else if (tag == makeTag("CAME")) {
        CRefPtr<JCamera> camera(
            new JCamera(JCamera::defaultFOV, JCamera::defaultNearPlane, JCamera::defaultFarPlane, 0));
        node = camera;
        enterOpen(node.get());
        JCamera* c = camera.get();
        applySlot<float>([c](float v) { c->setFOV(v); }, [c](JAbstractValue<float>* v) { c->connectFOV(v); });
        // The mode is a plain word and not a slot, stored between the field of view and the near
        // plane.
        c->setFOVMode(readU32());
        applySlot<float>([c](float v) { c->setNearPlane(v); }, [c](JAbstractValue<float>* v) { c->connectNearPlane(v); });
        applySlot<float>([c](float v) { c->setFarPlane(v); }, [c](JAbstractValue<float>* v) { c->connectFarPlane(v); });
    } else if (tag == makeTag("XREF")) {
        // The copy's size overwrites the starting 1. The reference into walkFrames stays valid
        // because the other file is read by a reader with frames of its own.
        node = readExternal(walkFrames.back());
    } else if (ISceneFileTypes* types = getSceneFileTypes()) {
        node = types->readNodeChunk(*this, tag);
    }
    // Reached when no renderer types are installed to take an unknown tag, or when they do not
    // know it either.
    if (!node)
        throw std::runtime_error("Brak::getNode: Unsupported node ID");
    walked = walkFrames.back();
    walkFrames.pop_back();
    // The size is final once the type's fields are read, and the node has its table entry by then,
    // as setWalked requires.
    setWalked(r, walked);
    readTail(*node);
    node->setName(std::move(name));
    return node;
}

} // namespace Brak
