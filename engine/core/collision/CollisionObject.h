// Brak::JCollisionObject: the collision component of a node. It shares a
// block of collision geometry (JData: convex pieces under a tree of boxes,
// in the frame of the owner node) and keeps the owner's world matrix.
//
// Block layout (little-endian, 32-bit fields):
//   u32 version (not read), u32 pieceCount,
//   pieces: u32 mask, u32 vertexCount, float[3] x vertexCount, float[3] centre
//   u32 leafCount,  leaves: float min[3], max[3], u32 pieceIndex      (28 bytes)
//   u32 innerCount, inner:  float min[3], max[3], u32 child0, child1  (32 bytes)
//   u32 rootIndex
// Node numbers below leafCount name leaves; the rest name inner records.
#pragma once

#include "engine/core/math/Matrix.h"
#include "engine/core/math/Vector3.h"
#include "engine/core/scene/NodeComponent.h"

#include <climits>
#include <cstdint>
#include <unordered_map>
#include <vector>

class JMappedMemory;

namespace Brak {

class JCollisionObject;

// What the collision code needs of the scene graph. Nodes are passed as
// scene-graph objects; the scene graph installs its link with
// setCollisionNodeLink. Without one, nodes have no frame and no collision
// objects, and never collide.
class CCollisionNodeLink {
public:
    virtual ~CCollisionNodeLink() = default;
    // The node's frame node (validating the node first); null for none.
    virtual JSceneGraphObject* getFrameNode(JSceneGraphObject* node) = 0;
    // World and inverse world matrix of a frame node.
    virtual CMatrix getWorldMatrix(JSceneGraphObject* frameNode) = 0;
    virtual CMatrix getInverseWorldMatrix(JSceneGraphObject* frameNode) = 0;
    // Appends the collision objects of a node (and of its subtree for groups).
    virtual void collectCollisionObjects(JSceneGraphObject* node, std::vector<JCollisionObject*>& out) = 0;
    // The node's collide with another node.
    virtual bool collide(JSceneGraphObject* node, JSceneGraphObject* other) = 0;
};

// Installs the link (null: the scene graph's own link, the default). The
// link is not owned.
void setCollisionNodeLink(CCollisionNodeLink* link);
CCollisionNodeLink& sceneNodeCollisionLink();
CCollisionNodeLink& getCollisionNodeLink();

// Search state of one piece pair, kept between passes.
struct CPairState {
    CVector3<float> direction{1, 0, 0};
    std::uint32_t indexA[4] = {0, 0, 0, 0};
    std::uint32_t indexB[4] = {0, 0, 0, 0};
    std::uint32_t slotMask = 0;
    // INT32_MIN: never touched.
    std::int32_t lastContactPass = INT32_MIN;
};

class JCollisionObject : public JNodeComponent {
public:
    class JData;
    class JEncounter;

    // Eight vertices that are exactly a corner plus the sums of three
    // edges (a box, or any parallelepiped), as the parser found them.
    // Aligned: each edge lies along one axis of the frame, and the box is
    // then its centre and half extents.
    struct CBoxShape {
        double corner[3];
        double edge[3][3];
        bool aligned;
        double centre[3];
        double half[3];
    };

    // One convex piece: a point cloud.
    struct CPiece {
        std::uint32_t mask = 0;
        std::vector<CVector3<float>> vertices;
        CVector3<float> centre;
        // Set when the vertices form a box: the collision test can then
        // decide most pairs of boxes by their separating axes.
        bool isBox = false;
        CBoxShape box{};
    };

    // A box of the tree: a leaf when piece is set, else an inner node.
    struct CBoxNode {
        float min[3] = {-1, -1, -1};
        float max[3] = {1, 1, 1};
        const CPiece* piece = nullptr;
        const CBoxNode* child0 = nullptr;
        const CBoxNode* child1 = nullptr;
        bool isLeaf() const { return piece != nullptr; }
    };

    JCollisionObject(JData* data, JSceneGraphObject* owner);
    JCollisionObject(const JCollisionObject& source, CloneMap* cloneMap);
    ~JCollisionObject() override;

    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    JData* getData() const { return data.get(); }
    // Marks the object changed, then takes the new data.
    void setData(JData* newData);

    JSceneGraphObject* getOwner() const { return owner; }
    // Marks the object changed, then stores the node.
    void changeOwner(JSceneGraphObject* node);
    // Stores the node without marking anything.
    void setOwner(JSceneGraphObject* node) { owner = node; }

    std::uint32_t getUserValue() const { return userValue; }
    void setUserValue(std::uint32_t value) { userValue = value; }

    // The owner's world matrix as of the last refresh.
    const CMatrix& getWorld() const { return world; }
    // Takes the world matrix of the owner's frame node (identity without).
    void refreshWorld();

protected:
    void validate() override;
    void finalRelease() override;

private:
    CRefPtr<JData> data;
    JSceneGraphObject* owner = nullptr;
    CMatrix world = CMatrix::identity();
    std::uint32_t userValue = 0;
};

// The shared geometry, parsed from its source block on validate.
class JCollisionObject::JData : public JNodeComponent {
public:
    explicit JData(JMappedMemory* source = nullptr);
    ~JData() override;

    // Never cloned: out becomes null.
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    JMappedMemory* getSource() const;
    // Marks the data changed, then takes the block; the next validate parses it.
    void setSource(JMappedMemory* block);

    const std::vector<CPiece>& getPieces() const { return pieces; }
    const std::vector<CBoxNode>& getLeaves() const { return leaves; }
    const std::vector<CBoxNode>& getInnerNodes() const { return innerNodes; }
    // Null when not parsed or when the last parse failed.
    const CBoxNode* getRoot() const { return root; }

protected:
    // Parses the source. A bad index or an empty piece throws
    // std::out_of_range; a block too short for its counts, a box tree that
    // is not a tree, or pieces that overlap one another in more pairs than a
    // collision pass tests (maxLeafPairsPerPass) throw std::runtime_error
    // naming the block. After a throw the data is empty.
    void validate() override;
    void invalidate() override;

private:
    void clear();
    void parse();

    CRefPtr<JMappedMemory> source;
    std::vector<CPiece> pieces;
    std::vector<CBoxNode> leaves;
    std::vector<CBoxNode> innerNodes;
    const CBoxNode* root = nullptr;
};

// Two nodes that a solver tests against each other, with the search state of
// every piece pair they have met.
class JCollisionObject::JEncounter : public JNodeComponent {
public:
    // Key of a piece pair: pieces and objects, each pair ordered by address.
    struct CPairKey {
        std::uintptr_t words[4];
        bool operator==(const CPairKey& b) const = default;
        bool operator<(const CPairKey& b) const;
    };
    struct CPairKeyHash {
        // Each word mixed before they are combined: the XOR of plain
        // addresses of pieces in two arrays repeats for many pairs.
        std::size_t operator()(const CPairKey& k) const
        {
            std::uint64_t h = 0;
            for (std::uintptr_t w : k.words) {
                h ^= std::uint64_t(w) * 0x9E3779B97F4A7C15ull;
                h = (h << 29) | (h >> 35);
            }
            return std::size_t(h ^ (h >> 32));
        }
    };
    // The pair states in the order they were first met, with a hash index.
    // A lookup first tries the entry after the last one found, so that a
    // pass that meets the pairs in the same order as before finds each
    // without hashing.
    class CPairCache {
    public:
        struct CEntry {
            CPairKey key;
            CPairState state;
        };
        // The state of the pair, a new one when the pair is new. The
        // reference holds until the next insertion.
        CPairState& operator[](const CPairKey& key);
        bool empty() const { return entries.empty(); }
        std::size_t size() const { return entries.size(); }
        std::vector<CEntry>::const_iterator begin() const { return entries.begin(); }
        std::vector<CEntry>::const_iterator end() const { return entries.end(); }
        // Empties the cache and gives back its memory.
        void clear();

    private:
        std::vector<CEntry> entries;
        std::unordered_map<CPairKey, std::uint32_t, CPairKeyHash> index;
        std::size_t next = 0;
    };

    static CPairKey makeKey(const CPiece* pieceA, const CPiece* pieceB, const JCollisionObject* objectA,
                            const JCollisionObject* objectB);

    JEncounter(JSceneGraphObject* a, JSceneGraphObject* b);
    ~JEncounter() override;

    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    JSceneGraphObject* getLower() const { return lower.get(); }
    JSceneGraphObject* getHigher() const { return higher.get(); }
    bool isPair(const JSceneGraphObject* a, const JSceneGraphObject* b) const;

    CPairCache& getPairCache() { return pairCache; }
    // Every object of the pair cache gets its world refreshed.
    void refreshWorlds();

protected:
    // Registers with the collision objects of both nodes.
    void validate() override;
    // Unregisters, empties the pair cache, then passes the change on.
    void invalidate() override;

private:
    void unregister();

    CRefPtr<JSceneGraphObject> lower;
    CRefPtr<JSceneGraphObject> higher;
    std::vector<JCollisionObject*> registered;
    CPairCache pairCache;
};

} // namespace Brak
