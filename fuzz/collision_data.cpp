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
    // The parser refuses pieces that overlap beyond what a pass tests, and a
    // pass stops at its leaf-pair limit. What is left to bound is the search
    // inside one pair, which grows with the two pieces' vertex counts.
    std::size_t vertices = 0;
    for (const auto& piece : parsed->getPieces()) {
        if (piece.vertices.size() > 64)
            return 0;
        vertices += piece.vertices.size();
    }
    if (vertices > 16384)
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
        for (int pass = 0; pass < 2; ++pass) {
            solver->solve();
            if (Brak::getLeafPairsTested() > Brak::maxLeafPairsPerPass)
                __builtin_trap();
        }
    }
    Brak::setCollisionNodeLink(nullptr);
    return 0;
}
