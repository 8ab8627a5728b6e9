// Brak::JGroup: the node that owns children. It drives the per-frame update
// and the draw traversal over its subtree, culls the subtree with its
// bounding box, answers collision, point and segment queries by descending
// into its children, passes flags and the subtree context down, and clones
// whole subtrees.
//
// Children are listed in draw and update order. A group drives (updates,
// invalidates, detaches) only the children whose parent it is, so a node
// listed in two groups follows the one that attached it last.
//
// The update walk keeps its position in `childCursor`, which insertions and
// removals during the walk move along: a child removed before the cursor
// does not make the walk skip the next one, a child inserted before it is
// not visited, one inserted at or after it (or appended) is.
#pragma once

#include "engine/core/scene/Node.h"

#include <cstddef>
#include <vector>

namespace Brak {

// The program's collision and pick query: the query volume (world space),
// the excluded node, the child mask, the query mask (0 outside picking) and
// the pick segment.
struct CQueryState {
    CRefPtr<JBoundingPolytope> polytope;
    JNode* excludedNode = nullptr;
    std::uint32_t childMask = 0;
    std::uint32_t queryMask = 0;
    CVector3<float> pickStart;
    CVector3<float> pickEnd;
};
CQueryState& getQueryState();
// Back to the start state (tests).
void resetQueryState();

class JGroup : public JNode {
public:
    // Node constructor (Transform connected to value, or none); no children,
    // no bounding box, the default pick handler.
    explicit JGroup(JAbstractValue<CMatrix>* transform = nullptr);
    // The same with an own Transform holding m.
    explicit JGroup(const CMatrix& m);
    // Clone-map copy: the node copy, the bounding box slot, then every child
    // copied and attached in order.
    JGroup(const JGroup& source, CloneMap* cloneMap);
    ~JGroup() override;

    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;
    void setInvalid(bool value) override;

    bool collide(JNode& other) override;
    bool collideWith(JNode& other) override;
    bool intersectsQueryVolume(std::uint32_t planeMask) override;
    void endQuery() override;
    void setContext(JNode* newContext) override;
    void clearContext() override;
    void setFlagBits(std::uint32_t index, std::uint32_t bits, std::uint32_t op, std::uint32_t mode) override;
    void setFlagValue(std::uint32_t index, JAbstractValue<std::uint32_t>* value, std::uint32_t mode) override;
    void update() override;
    void render(bool effectPass, IRenderContext& context) override;
    bool containsPoint(const CVector3<float>& worldPoint) override;
    void intersectSegment(const CSegment& segment, bool flag) override;
    void getBoundingBox(CBoundingBox<float>& box) override;
    void collectCollisionObjects(std::vector<JCollisionObject*>& out) override;

    // Marks child changed and makes this group its parent (passing the
    // group's context down).
    virtual void attachChild(JNode& child);
    // Marks child changed and clears its parent (and context).
    virtual void detachChild(JNode& child);

    // Appends child without attaching it; callers follow with attachChild.
    // Throws std::invalid_argument, leaving the group as it was, when child
    // is the group itself or holds it somewhere below (a cycle).
    void addChild(JNode* child);
    // The same without the check, for builders that rule cycles out
    // themselves (the scene reader adds only finished nodes to open groups).
    void addChildUnchecked(JNode* child) { children.emplace_back(child); }
    // Whether node is this group or lies anywhere in its subtree.
    bool holdsNode(const JNode* node) const;
    // Inserts child at index (0..count, else std::out_of_range) and attaches
    // it; a cycle is refused as by addChild.
    void insertChildAt(JNode* child, std::size_t index);
    // Detaches (when this group is its parent) and removes the child at
    // index (0..count-1, else std::out_of_range).
    void removeChildAt(std::size_t index);
    // Removes the first entry that is child, as removeChildAt does; its
    // index, or -1 when child is not listed.
    std::ptrdiff_t removeChild(JNode* child);
    // Detaches (where this group is their parent) and removes every child
    // from index first on, in one pass; nothing when first >= count.
    void removeChildrenFrom(std::size_t first);
    // Puts child in place of the child at index (0..count-1, else
    // std::out_of_range): the old one is detached (when this group is its
    // parent) and released, the new one attached. A cycle is refused as by
    // addChild.
    void replaceChildAt(std::size_t index, JNode* child);
    std::size_t getChildCount() const { return children.size(); }
    JNode* getChild(std::size_t index) const { return children.at(index).get(); }
    const std::vector<CRefPtr<JNode>>& getChildren() const { return children; }

    // Bounds in the space of the group's frame node; none: never culled.
    void setBoundingBox(const CBoundingBox<float>& box) { boundingBox.set(*this, box); }
    void connectBoundingBox(JAbstractValue<CBoundingBox<float>>* value) { boundingBox.connect(*this, value); }
    const CValueSlot<CBoundingBox<float>>& getBoundingBoxSlot() const { return boundingBox; }

    // The pick: null without handler or when the query mask is set and
    // shares no bit with flag 2; else the handler's hit.
    JNode* querySegment();

    std::vector<JNode*>& getPendingQueries() { return pendingQueries; }

protected:
    // Script members (engine/core/script).
    const CDispatchMap* getDispatchMap() const override;
    void invalidate() override;

    // The default pick handler: the last child whose handler reports a hit.
    JNode* pickChildren();

private:
    // The children whose flag 2 passes the child mask collide with other.
    bool collideChildren(JNode& other);
    // Saves the query volume, makes one of the group's box (world space)
    // current and runs the pre-test on other; restores the volume.
    bool preTest(JNode& other);

    std::vector<CRefPtr<JNode>> children;
    std::size_t childCursor = 0;
    std::vector<JNode*> pendingQueries;
    CValueSlot<CBoundingBox<float>> boundingBox;
};

} // namespace Brak
