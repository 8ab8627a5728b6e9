// The collision data parser over arbitrary bytes; what parses is then tested
// against itself in a collision pass.
#include "engine/core/collision/CollisionSolver.h"
#include "engine/core/files/MemoryStreamBlock.h"

#include <stdexcept>

namespace {

class SelfLink : public Brak::CCollisionNodeLink {
public:
    Brak::JSceneGraphObject* getFrameNode(Brak::JSceneGraphObject*) override { return nullptr; }
    Brak::CMatrix getWorldMatrix(Brak::JSceneGraphObject*) override { return Brak::CMatrix::identity(); }
    Brak::CMatrix getInverseWorldMatrix(Brak::JSceneGraphObject*) override { return Brak::CMatrix::identity(); }
    void collectCollisionObjects(Brak::JSceneGraphObject*, std::vector<Brak::JCollisionObject*>& out) override
    {
        out.push_back(a);
        out.push_back(b);
    }
    bool collide(Brak::JSceneGraphObject*, Brak::JSceneGraphObject*) override
    {
        return Brak::collideObjects(*a, *b) != 0;
    }
    Brak::JCollisionObject* a = nullptr;
    Brak::JCollisionObject* b = nullptr;
};

class Node : public Brak::JSceneGraphObject {
public:
    void clone(Brak::CRefPtr<JSceneGraphObject>& out, Brak::CloneMap*) const override { out = nullptr; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Brak::CRefPtr<JMemoryStreamBlock> block = new JMemoryStreamBlock;
    block->write(reinterpret_cast<const char*>(data), std::streamsize(size));
    Brak::CRefPtr<Brak::JCollisionObject::JData> parsed = new Brak::JCollisionObject::JData(block.get());
    try {
        parsed->ensureValid();
    } catch (const std::runtime_error&) {
        return 0;
    } catch (const std::out_of_range&) {
        return 0;
    }
    // Keep the pairwise work bounded: only small sets are collided.
    std::size_t vertices = 0;
    for (const auto& piece : parsed->getPieces())
        vertices += piece.vertices.size();
    if (vertices > 256)
        return 0;

    SelfLink link;
    Brak::setCollisionNodeLink(&link);
    Brak::CRefPtr<Node> nodeA = new Node, nodeB = new Node;
    Brak::CRefPtr<Brak::JCollisionObject> a = new Brak::JCollisionObject(parsed.get(), nullptr);
    Brak::CRefPtr<Brak::JCollisionObject> b = new Brak::JCollisionObject(parsed.get(), nullptr);
    link.a = a.get();
    link.b = b.get();
    {
        Brak::CRefPtr<Brak::JCollisionSolver> solver = new Brak::JCollisionSolver;
        solver->getEncounter(nodeA.get(), nodeB.get());
        solver->solve();
        solver->solve();
    }
    Brak::setCollisionNodeLink(nullptr);
    return 0;
}
