// The scene graph's side of collision: frames, matrices and collision
// objects of nodes. Owners that are not nodes have no frame and never collide.
#include "engine/core/collision/CollisionObject.h"
#include "engine/core/scene/Node.h"

namespace Brak {
namespace {

JNode* asNode(JSceneGraphObject* object) { return dynamic_cast<JNode*>(object); }

class CSceneNodeLink : public CCollisionNodeLink {
public:
    JSceneGraphObject* getFrameNode(JSceneGraphObject* node) override
    {
        JNode* n = asNode(node);
        return n ? n->getFrameNode() : nullptr;
    }
    CMatrix getWorldMatrix(JSceneGraphObject* frameNode) override
    {
        JNode* n = asNode(frameNode);
        return n ? n->getWorldMatrix() : CMatrix::identity();
    }
    CMatrix getInverseWorldMatrix(JSceneGraphObject* frameNode) override
    {
        JNode* n = asNode(frameNode);
        return n ? n->getInverseWorldMatrix() : CMatrix::identity();
    }
    void collectCollisionObjects(JSceneGraphObject* node, std::vector<JCollisionObject*>& out) override
    {
        if (JNode* n = asNode(node))
            n->collectCollisionObjects(out);
    }
    bool collide(JSceneGraphObject* node, JSceneGraphObject* other) override
    {
        JNode* a = asNode(node);
        JNode* b = asNode(other);
        return a && b && a->collide(*b);
    }
};

} // namespace

CCollisionNodeLink& sceneNodeCollisionLink()
{
    static CSceneNodeLink link;
    return link;
}

} // namespace Brak
