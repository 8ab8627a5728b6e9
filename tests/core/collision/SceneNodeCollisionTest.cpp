// Collision between real scene nodes through the scene graph's own link.
#include "CollisionFixtures.h"

#include "engine/core/collision/CollisionSolver.h"
#include "engine/core/scene/Group.h"

#include <gtest/gtest.h>

namespace {

using namespace collision_test;

class SolidNode : public Brak::JNode {
public:
    SolidNode(const CMatrix& m, const CRefPtr<JMappedMemory>& block) : JNode(m)
    {
        object = new JCollisionObject(new JCollisionObject::JData(block.get()), this);
    }
    SolidNode(const SolidNode& source, Brak::CloneMap* map) : JNode(source, map), object(source.object) {}
    void clone(CRefPtr<JSceneGraphObject>& out, Brak::CloneMap* map) const override { cloneAs(*this, out, map); }
    JCollisionObject* getCollisionObject() override { return object.get(); }

    CRefPtr<JCollisionObject> object;
};

TEST(SceneNodeCollision, NodesInAGroupCollideThroughTheirWorldMatrices)
{
    Brak::resetCollisionState();
    CRefPtr<Brak::JGroup> root(new Brak::JGroup);
    CRefPtr<SolidNode> a(new SolidNode(CMatrix::identity(), boxBlock({0, 0, 0}, {1, 1, 1})));
    CRefPtr<SolidNode> b(new SolidNode(CMatrix::createTranslation(D3DXVECTOR3(0.5f, 0.5f, 0)),
                                       boxBlock({0, 0, 0}, {1, 1, 1})));
    root->addChild(a.get());
    root->addChild(b.get());

    CRefPtr<Brak::JCollisionSolver> solver(new Brak::JCollisionSolver);
    solver->addParticipant(a.get(), true);
    solver->addParticipant(b.get(), true);
    EXPECT_TRUE(solver->solve());

    // Moving the parent frame of one node apart is seen on the next pass.
    b->setTransform(CMatrix::createTranslation(D3DXVECTOR3(3, 0, 0)));
    EXPECT_FALSE(solver->solve());
    root->setTransform(CMatrix::createTranslation(D3DXVECTOR3(0, 10, 0)));
    b->setTransform(CMatrix::createTranslation(D3DXVECTOR3(0.9f, 0, 0)));
    EXPECT_TRUE(solver->solve());
    solver = nullptr;
    Brak::resetCollisionState();
}

} // namespace
