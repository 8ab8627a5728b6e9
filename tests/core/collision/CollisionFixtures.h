// Collision blocks written byte by byte, and a stand-in scene graph: nodes
// with a frame, a world matrix and one collision object.
#pragma once

#include "engine/core/collision/CollisionTest.h"
#include "engine/core/files/MemoryStreamBlock.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace collision_test {

using Brak::CMatrix;
using Brak::CRefPtr;
using Brak::CVector3;
using Brak::JCollisionObject;
using Brak::JSceneGraphObject;
using Vec = CVector3<float>;

class BlockWriter {
public:
    BlockWriter& u32(std::uint32_t v)
    {
        const auto* p = reinterpret_cast<const char*>(&v);
        bytes.append(p, 4);
        return *this;
    }
    BlockWriter& f32(float f)
    {
        std::uint32_t v;
        std::memcpy(&v, &f, 4);
        return u32(v);
    }
    BlockWriter& vec(const Vec& v) { return f32(v.x).f32(v.y).f32(v.z); }
    BlockWriter& piece(std::uint32_t mask, const std::vector<Vec>& vertices)
    {
        u32(mask).u32(std::uint32_t(vertices.size()));
        Vec centre;
        for (const Vec& v : vertices) {
            vec(v);
            centre += v;
        }
        return vec(centre * (1.0f / float(vertices.empty() ? 1 : vertices.size())));
    }
    BlockWriter& box(const Vec& min, const Vec& max) { return vec(min).vec(max); }

    CRefPtr<JMappedMemory> block() const
    {
        CRefPtr<JMemoryStreamBlock> b = new JMemoryStreamBlock;
        b->write(bytes.data(), std::streamsize(bytes.size()));
        return CRefPtr<JMappedMemory>(b.get());
    }

    std::string bytes;
};

inline std::vector<Vec> boxCorners(const Vec& min, const Vec& max)
{
    std::vector<Vec> corners;
    for (int i = 0; i < 8; ++i)
        corners.emplace_back(i & 1 ? max.x : min.x, i & 2 ? max.y : min.y, i & 4 ? max.z : min.z);
    return corners;
}

// One box piece under one leaf.
inline CRefPtr<JMappedMemory> boxBlock(const Vec& min, const Vec& max, std::uint32_t mask = 1)
{
    BlockWriter w;
    w.u32(1).u32(1).piece(mask, boxCorners(min, max));
    w.u32(1).box(min, max).u32(0);
    w.u32(0).u32(0);
    return w.block();
}

struct Box {
    Vec min, max;
    std::uint32_t mask;
};

// A convex piece: its points and its mask.
struct ConvexPiece {
    std::vector<Vec> vertices;
    std::uint32_t mask = 1;
};

// Pieces under a balanced tree: leaf i bounds piece i, and inner nodes pair
// up node numbers level by level.
inline CRefPtr<JMappedMemory> piecesBlock(const std::vector<ConvexPiece>& pieces)
{
    BlockWriter w;
    w.u32(1).u32(std::uint32_t(pieces.size()));
    std::vector<std::uint32_t> level;
    std::vector<std::pair<Vec, Vec>> bounds;
    for (std::uint32_t i = 0; i < pieces.size(); ++i) {
        w.piece(pieces[i].mask, pieces[i].vertices);
        Vec mn(1e30f, 1e30f, 1e30f), mx(-1e30f, -1e30f, -1e30f);
        for (const Vec& v : pieces[i].vertices) {
            mn = Vec(std::min(mn.x, v.x), std::min(mn.y, v.y), std::min(mn.z, v.z));
            mx = Vec(std::max(mx.x, v.x), std::max(mx.y, v.y), std::max(mx.z, v.z));
        }
        level.push_back(i);
        bounds.emplace_back(mn, mx);
    }
    w.u32(std::uint32_t(pieces.size()));
    for (std::uint32_t i = 0; i < pieces.size(); ++i)
        w.box(bounds[i].first, bounds[i].second).u32(i);
    BlockWriter inner;
    std::uint32_t next = std::uint32_t(pieces.size());
    std::uint32_t innerCount = 0;
    while (level.size() > 1) {
        std::vector<std::uint32_t> up;
        std::vector<std::pair<Vec, Vec>> upBounds;
        for (std::size_t i = 0; i + 1 < level.size(); i += 2) {
            const Vec mn(std::min(bounds[i].first.x, bounds[i + 1].first.x),
                         std::min(bounds[i].first.y, bounds[i + 1].first.y),
                         std::min(bounds[i].first.z, bounds[i + 1].first.z));
            const Vec mx(std::max(bounds[i].second.x, bounds[i + 1].second.x),
                         std::max(bounds[i].second.y, bounds[i + 1].second.y),
                         std::max(bounds[i].second.z, bounds[i + 1].second.z));
            inner.box(mn, mx).u32(level[i]).u32(level[i + 1]);
            ++innerCount;
            up.push_back(next++);
            upBounds.emplace_back(mn, mx);
        }
        if (level.size() % 2) {
            up.push_back(level.back());
            upBounds.push_back(bounds.back());
        }
        level = up;
        bounds = upBounds;
    }
    w.u32(innerCount);
    w.bytes += inner.bytes;
    w.u32(level.front());
    return w.block();
}

// Box pieces under a balanced tree.
inline CRefPtr<JMappedMemory> treeBlock(const std::vector<Box>& boxes)
{
    std::vector<ConvexPiece> pieces;
    for (const Box& b : boxes)
        pieces.push_back({boxCorners(b.min, b.max), b.mask});
    return piecesBlock(pieces);
}

class FakeNode : public Brak::JSceneGraphObject {
public:
    FakeNode() = default;
    FakeNode(const FakeNode& source, Brak::CloneMap* map) : JSceneGraphObject(source, map), world(source.world) {}
    void clone(CRefPtr<JSceneGraphObject>& out, Brak::CloneMap* map) const override { cloneAs(*this, out, map); }

    // Gives the node a transform: it becomes its own frame.
    void place(const CMatrix& m)
    {
        world = m;
        frame = this;
    }
    void attach(const CRefPtr<JMappedMemory>& block)
    {
        object = new JCollisionObject(new JCollisionObject::JData(block.get()), this);
    }

    FakeNode* frame = nullptr;
    CMatrix world = CMatrix::identity();
    CRefPtr<JCollisionObject> object;
};

class FakeLink : public Brak::CCollisionNodeLink {
public:
    static FakeNode* node(JSceneGraphObject* n) { return static_cast<FakeNode*>(n); }
    JSceneGraphObject* getFrameNode(JSceneGraphObject* n) override { return node(n)->frame; }
    CMatrix getWorldMatrix(JSceneGraphObject* f) override { return node(f)->world; }
    CMatrix getInverseWorldMatrix(JSceneGraphObject* f) override { return node(f)->world.getInverse(); }
    void collectCollisionObjects(JSceneGraphObject* n, std::vector<JCollisionObject*>& out) override
    {
        if (node(n)->object)
            out.push_back(node(n)->object.get());
    }
    bool collide(JSceneGraphObject* a, JSceneGraphObject* b) override
    {
        lastResult = 0;
        if (node(a)->object && node(b)->object)
            lastResult = Brak::collideObjects(*node(a)->object, *node(b)->object);
        return lastResult != 0;
    }
    std::uint32_t lastResult = 0;
};

// Installs the fake link and starts from a fresh process state.
struct LinkScope {
    LinkScope()
    {
        Brak::resetCollisionState();
        Brak::setCollisionNodeLink(&link);
    }
    ~LinkScope()
    {
        Brak::setCollisionNodeLink(nullptr);
        Brak::resetCollisionState();
    }
    FakeLink link;
};

} // namespace collision_test
