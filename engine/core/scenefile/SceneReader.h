// Brak::CSceneReader: reads one scene file into a Brak::JScene.
//
// The file is read in place through its mapped view. Every field is
// little-endian and read unaligned; names are NUL-terminated and padded with
// zero bytes to the next multiple of 4 of the file position. Objects refer
// to each other through value references (one i32):
//   -2            an inline constant follows (value slots only)
//   -1            no value (any negative value for nodes, paths, textures,
//                 maps, blocks, sounds and collision data)
//   table size    a new definition follows; the object is entered into the
//                 reference table before anything inside it is read
//   0..size-1     a back-reference; an entry of another class gives none
// Every count, offset and index is checked against the bytes and the
// table; a file that breaks them is refused with an error naming the file.
// Definitions nest by recursion, bounded by maxDepth over one whole load
// (files read through external references nest inside the reference).
//
// One load budget covers a top-level load and every file it reads through
// external references: how deep external scenes nest, and how many nodes
// the load makes, counted as whole-tree walks see them (a node listed in
// several groups counts at each place; a copy of an external scene counts
// its whole tree).
#pragma once

#include "engine/core/collision/CollisionObject.h"
#include "engine/core/files/MappedMemory.h"
#include "engine/core/math/Quaternion.h"
#include "engine/core/math/Vector4.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/core/scenefile/SceneFileTypes.h"
#include "engine/core/values/Path.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace Brak {

struct CSceneLoadBudget {
    // External scenes below the top file.
    static constexpr int maxLevels = 64;
    // Nodes of one load, and walked size of any one tree.
    static constexpr std::uint64_t maxNodes = 200000;

    int level = 0;
    std::uint64_t nodes = 0;
    // Nesting of definitions, across files.
    int depth = 0;
};

// Where a reader gets the objects that live in other files (images,
// effects, sound buffers, other scene files), by the name the file gives.
// Without one the reader goes to the caches and the resource files, as the
// game does; a tool that only rewrites a file's own records hands in
// stand-ins instead, and then opens none of those files.
class ISceneOutsideObjects {
public:
    virtual CRefPtr<TextureValue> image(const std::string& name) = 0;
    virtual CRefPtr<EffectValue> effect(const std::string& name) = 0;
    virtual CRefPtr<SoundBufferValue> soundData(const std::string& name) = 0;
    // The scene a copy is made of.
    virtual CRefPtr<JScene> scene(const std::string& name) = 0;

protected:
    ~ISceneOutsideObjects() = default;
};

class CSceneReader {
public:
    // Versions the reader accepts: above 10, up to 15.
    static constexpr std::int32_t minVersion = 10;
    static constexpr std::int32_t maxVersion = 15;
    // Deepest nesting of definitions and node chunks in one load.
    static constexpr int maxDepth = 256;

    // A value-slot reference as read: a constant, or a value (null: none).
    template <class T>
    struct CSlotRef {
        bool isConstant = false;
        T constant{};
        CRefPtr<JAbstractValue<T>> value;
    };

    // Reads the whole file; afterwards `scene` is the root. The file's view
    // is unmapped after a successful read (data blocks keep their own).
    // Errors carry no file name (the scene cache adds it). Without a budget
    // the reader keeps one of its own. Outside objects come from outside
    // when given (it must outlive the read), else from the caches.
    explicit CSceneReader(const CRefPtr<JMappedMemory>& file, CSceneLoadBudget* budget = nullptr,
                          ISceneOutsideObjects* outside = nullptr);

    CRefPtr<JScene> scene;

    std::int32_t getVersion() const { return version; }
    const std::string& getFileName() const { return fileName; }
    // Bytes left after the read position.
    std::size_t getRemaining() const { return size - pos; }

    // Raw fields at the read position.
    std::int32_t readI32();
    std::uint32_t readU32();
    float readFloat();
    std::uint8_t readByte();
    void readBytes(void* out, std::size_t count);
    std::uint32_t readTag() { return readU32(); }
    // A name and its padding.
    std::string readName();
    // The NUL-terminated string at offset from the start of the file.
    std::string stringAt(std::int32_t offset);
    // A count: at most 0 means none; refused when count records of at
    // least minBytes each cannot fit in the rest of the file.
    std::uint32_t readCount(std::size_t minBytes);

    // The reference table.
    std::int32_t getTableSize() const { return static_cast<std::int32_t>(table.size()); }
    // Enters an object that holds no references of its own.
    void enter(JClass* object) { table.emplace_back(object); }
    // Enters an object whose definition refers to others: until the
    // enclosing CDepth scope ends, a reference back to it is refused (the
    // object would own itself).
    void enterOpen(JClass* object)
    {
        table.emplace_back(object);
        open.push_back(object);
    }
    // Entry r of a back-reference as a T: null for another class; refused
    // when r is not below the table size, or when the entry's definition is
    // still being read and allowOpen is not set.
    template <class T>
    T* getEntry(std::int32_t r, bool allowOpen = false)
    {
        T* typed = dynamic_cast<T*>(entry(r));
        if (typed && !allowOpen)
            checkNotOpen(typed);
        return typed;
    }

    // Throws std::runtime_error with what.
    [[noreturn]] void fail(const std::string& what) const;

    // Value slots: the reference and what follows it.
    template <class T>
    CSlotRef<T> readSlot();
    // Reads a slot reference and hands it to set (constant) or connect
    // (value or null).
    template <class T, class Set, class Connect>
    void applySlot(Set&& set, Connect&& connect)
    {
        CSlotRef<T> ref = readSlot<T>();
        if (ref.isConstant)
            set(ref.constant);
        else
            connect(ref.value.get());
    }
    // A reference without inline form: -1 none, a definition or a
    // back-reference; anything else is refused.
    template <class T>
    CRefPtr<JAbstractValue<T>> readValueReference();

    // Definitions (the marker already read).
    CRefPtr<JAbstractValue<float>> getfloatValue();
    template <class T>
    CRefPtr<JAbstractValue<T>> getValue();
    CRefPtr<JAbstractValue<CMatrix>> getCMatrixValue();
    CRefPtr<JAbstractValue<D3DMATERIAL9>> getD3DMATERIAL9Value();

    // Whole references.
    template <class T>
    CRefPtr<JPath<T>> getPath();
    CRefPtr<TextureValue> getTexture();
    CRefPtr<JNodeComponent> getTextureMap();
    CRefPtr<JMappedMemory> getDataBlock();
    CRefPtr<SoundBufferValue> getSoundData();
    CRefPtr<JCollisionObject::JData> getCollisionData();
    CRefPtr<EffectValue> getEffect();
    // The effect of a material before its record names one: "default.fx"
    // among the shaders.
    CRefPtr<EffectValue> getDefaultEffect();
    // allowOpen: a reference back to a node being read is taken (lit
    // nodes, which the light does not own).
    CRefPtr<JNode> getNode(bool allowOpen = false);

    // Children of a group: count, then node references; each node obtained
    // is added and attached. The group is the node being read (or the
    // root); its walked size is checked against the budget.
    void readChildren(JGroup& group);
    // The walked size of the tree of an external scene; refused past what
    // is left of the budget.
    std::uint64_t walkedSize(JNode& root);

    // Counts nesting for the scope of one definition; what the scope
    // entered with enterOpen is closed when it ends.
    class CDepth {
    public:
        explicit CDepth(CSceneReader& r) : reader(r), openCount(r.open.size())
        {
            if (++reader.budget->depth > maxDepth)
                reader.fail("definitions nested too deeply (external scenes included)");
        }
        ~CDepth()
        {
            --reader.budget->depth;
            reader.open.resize(openCount);
        }
        CDepth(const CDepth&) = delete;
        CDepth& operator=(const CDepth&) = delete;

    private:
        CSceneReader& reader;
        std::size_t openCount;
    };

private:
    JClass* entry(std::int32_t r);
    void checkNotOpen(const JClass* object) const;
    template <class T>
    T readInline();
    template <class T>
    CRefPtr<JAbstractValue<T>> readDefinition();
    // -2 kept aside: the reference's kind, refusing what is out of format.
    void checkReference(std::int32_t r, bool inlineAllowed);
    void need(std::size_t count);
    void readLights(JLight& light);
    void readTail(JNode& node);
    void readBody();
    CRefPtr<JNode> readExternal(std::uint64_t& walked);
    CRefPtr<JNode> readNode(bool allowOpen, std::uint64_t& walked);
    void chargeNodes(std::uint64_t count);
    void setWalked(std::int32_t index, std::uint64_t walked);

    CRefPtr<JMappedMemory> file;
    std::string fileName;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
    std::int32_t version = 0;
    std::vector<CRefPtr<JClass>> table;
    std::vector<const JClass*> open;
    CSceneLoadBudget ownBudget;
    CSceneLoadBudget* budget = nullptr;
    ISceneOutsideObjects* outside = nullptr;
    // Walked sizes of the nodes of the table, by index (0: not a node).
    std::vector<std::uint64_t> walkedSizes;
    // One running sum per node being read: 1 plus its children so far.
    std::vector<std::uint64_t> walkFrames;
};

template <class T>
T CSceneReader::readInline()
{
    if constexpr (std::is_same_v<T, bool>) {
        return readByte() != 0;
    } else if constexpr (std::is_same_v<T, float>) {
        return readFloat();
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        return readU32();
    } else {
        static_assert(std::is_trivially_copyable_v<T>);
        T v;
        readBytes(&v, sizeof(T));
        return v;
    }
}

template <class T>
CRefPtr<JAbstractValue<T>> CSceneReader::readDefinition()
{
    if constexpr (std::is_same_v<T, float>)
        return getfloatValue();
    else if constexpr (std::is_same_v<T, CMatrix>)
        return getCMatrixValue();
    else if constexpr (std::is_same_v<T, D3DMATERIAL9>)
        return getD3DMATERIAL9Value();
    else
        return getValue<T>();
}

template <class T>
CSceneReader::CSlotRef<T> CSceneReader::readSlot()
{
    CSlotRef<T> ref;
    const std::int32_t r = readI32();
    checkReference(r, true);
    if (r == -2) {
        ref.isConstant = true;
        ref.constant = readInline<T>();
    } else if (r == getTableSize()) {
        ref.value = readDefinition<T>();
    } else if (r >= 0) {
        ref.value = getEntry<JAbstractValue<T>>(r);
    }
    return ref;
}

template <class T>
CRefPtr<JAbstractValue<T>> CSceneReader::readValueReference()
{
    const std::int32_t r = readI32();
    checkReference(r, false);
    if (r == getTableSize())
        return readDefinition<T>();
    if (r >= 0)
        return getEntry<JAbstractValue<T>>(r);
    return nullptr;
}

template <class T>
CRefPtr<JAbstractValue<T>> CSceneReader::getValue()
{
    CDepth guard(*this);
    if (readTag() != makeTag("PATH"))
        throw std::runtime_error("Brak::getValue<>: Unsupported ID");
    CRefPtr<JPathInterpolator<T>> interpolator(new JPathInterpolator<T>());
    enterOpen(interpolator.get());
    JPathInterpolator<T>* p = interpolator.get();
    applySlot<float>([p](float v) { p->setAlpha(v); }, [p](JAbstractValue<float>* v) { p->connectAlpha(v); });
    CRefPtr<JPath<T>> path = getPath<T>();
    interpolator->setPath(path.get());
    return interpolator;
}

template <class T>
CRefPtr<JPath<T>> CSceneReader::getPath()
{
    const std::int32_t r = readI32();
    if (r < 0)
        return nullptr;
    if (r != getTableSize())
        return getEntry<JPath<T>>(r);
    CRefPtr<JPath<T>> path(new JPath<T>());
    enter(path.get());
    constexpr std::size_t recordSize = std::is_same_v<T, bool> ? 8 : sizeof(CPathKey<T>);
    const std::uint32_t n = readU32();
    if (n > (size - pos) / recordSize)
        fail("key path of " + std::to_string(n) + " keys runs past the end");
    auto& keys = path->changeKeys();
    keys.resize(n);
    if constexpr (std::is_same_v<T, bool>) {
        for (auto& key : keys) {
            key.time = readFloat();
            key.value = readByte() != 0;
            pos += 3;
        }
    } else {
        static_assert(sizeof(CPathKey<T>) == sizeof(float) + sizeof(T));
        if (n)
            std::memcpy(keys.data(), data + pos, n * recordSize);
        pos += n * recordSize;
    }
    return path;
}

} // namespace Brak
