/*
 * Implements the inner node of the scene tree: it keeps the child list and passes updates,
 * drawing, flags, context and spatial queries down to the children. Most spatial walks first test
 * the group's optional bounding box, moved into or out of its frame, and skip the whole subtree on
 * a miss. Collision and pick queries share one state object, which holds the query volume, masks
 * and pick segment. List membership and the parent link are separate: a node can sit in several
 * groups but has one parent, so much of the code checks that link before it touches a child.
 */
#include "engine/core/scene/Group.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>
#include <vector>

namespace Brak {

namespace {

CQueryState& queryState()
{
    static CQueryState state;
    return state;
}

CMatrix transposed(const CMatrix& m)
{
    CMatrix t;
    D3DXMatrixTranspose(&t, &m);
    return t;
}

// The plane mask that selects every plane of polytope.
std::uint32_t allPlanes(const JBoundingPolytope& polytope)
{
    const std::size_t count = polytope.getPlanes().size();
    // Six planes give (1 << 6) - 1 = 63. From 32 planes on the shift would be undefined, so all
    // bits are set directly.
    return count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1u;
}

} // namespace

CQueryState& getQueryState() { return queryState(); }

void resetQueryState() { queryState() = CQueryState(); }

JGroup::JGroup(JAbstractValue<CMatrix>* transformValue) : JNode(transformValue)
{
    queryHandler = static_cast<QueryHandler>(&JGroup::pickChildren);
}

JGroup::JGroup(const CMatrix& m) : JNode(m) { queryHandler = static_cast<QueryHandler>(&JGroup::pickChildren); }

JGroup::JGroup(const JGroup& source, CloneMap* cloneMap) : JNode(source, cloneMap)
{
    queryHandler = static_cast<QueryHandler>(&JGroup::pickChildren);
    boundingBox.cloneFrom(source.boundingBox, cloneMap);
    // Sized up front so that a null child keeps its slot and indices match the source's.
    children.resize(source.children.size());
    for (std::size_t i = 0; i < source.children.size(); ++i) {
        const JNode* sourceChild = source.children[i].get();
        if (!sourceChild)
            continue;
        cloneObject<JNode>(sourceChild, children[i], cloneMap);
        attachChild(*children[i]);
    }
}

JGroup::~JGroup()
{
    for (const CRefPtr<JNode>& child : children) {
        // A child listed here may have been attached to another group since; its link then belongs
        // to that group and must stay.
        if (!child || child->parent != this)
            continue;
        child->markChanged();
        child->parent = nullptr;
        if (context)
            child->clearContext();
    }
}

void JGroup::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const { cloneAs(*this, out, cloneMap); }

void JGroup::invalidate()
{
    for (std::size_t i = 0; i < children.size(); ++i) {
        JNode* child = children[i].get();
        // An attached child's frame builds on this group's, so the change has to travel down
        // before the group itself is invalidated.
        if (child && child->parent == this)
            child->markChanged();
    }
    JNode::invalidate();
}

void JGroup::setInvalid(bool value)
{
    JNode::setInvalid(value);
    for (std::size_t i = children.size(); i-- > 0;) {
        // Checked again on each step, because a setInvalid call that shrinks the list would leave
        // i past its end.
        if (i < children.size() && children[i])
            children[i]->setInvalid(value);
    }
}

// Tells whether other may touch this group's box: the box becomes six planes in world space,
// installed as the query volume while other tests itself against them. Callers make sure that the
// box slot is filled. The previous volume is put back before returning, so nested pre-tests do not
// disturb an outer one.
bool JGroup::preTest(JNode& other)
{
    CQueryState& state = queryState();
    CRefPtr<JBoundingPolytope> saved = state.polytope;
    CRefPtr<JBoundingPolytope> volume(new JBoundingPolytope(boundingBox.get()->getValue()));
    state.polytope = volume;
    ensureValid();
    if (JNode* frame = getFrameNode())
        volume->transform(transposed(frame->getInverseWorldMatrix()));
    bool result = false;
    // A query mask of 0 filters nothing.
    if (&other != state.excludedNode && (state.queryMask == 0 || (other.getFlagValue(2) & state.queryMask) != 0))
        result = other.intersectsQueryVolume(allPlanes(*volume));
    state.polytope = saved;
    return result;
}

bool JGroup::collideChildren(JNode& other)
{
    bool hit = false;
    // Read once, so a nested query that changes the state does not alter the filter halfway
    // through the walk.
    const std::uint32_t childMask = queryState().childMask;
    for (std::size_t i = 0; i < children.size(); ++i) {
        CRefPtr<JNode> child = children[i];
        if (child && (childMask == 0 || (child->getFlagValue(2) & childMask) != 0))
            hit |= child->collide(other);
    }
    return hit;
}

// First half of a double dispatch: a group with a collision object hands itself to
// other.collideWith, which can then pair the two objects. The children are tested against other in
// any case. endQuery follows a passed pre-test only, so an early return leaves nothing to end.
bool JGroup::collide(JNode& other)
{
    const bool boxed = !boundingBox.isEmpty();
    if (boxed && !preTest(other))
        return false;
    bool hit = false;
    if (getCollisionObject())
        hit = other.collideWith(*this);
    hit |= collideChildren(other);
    if (boxed)
        other.endQuery();
    return hit;
}

// Second half of the dispatch: here both nodes are known, so their collision objects are tested
// directly. The children then start again with collide, which lets two groups work down through
// each other's subtrees.
bool JGroup::collideWith(JNode& other)
{
    const bool boxed = !boundingBox.isEmpty();
    if (boxed && !preTest(other))
        return false;
    bool hit = false;
    JCollisionObject* mine = getCollisionObject();
    JCollisionObject* theirs = other.getCollisionObject();
    if (mine && theirs)
        hit = testCollision(*mine, *theirs);
    hit |= collideChildren(other);
    if (boxed)
        other.endQuery();
    return hit;
}

bool JGroup::intersectsQueryVolume(std::uint32_t planeMask)
{
    if (boundingBox.isEmpty())
        return true;
    CQueryState& state = queryState();
    if (!state.polytope)
        return true; // no volume: contains everything
    JNode* frame = getFrameNode();
    if (!frame)
        return state.polytope->intersectsBox(boundingBox.get()->getValue(), planeMask);
    // Works on a copy, because the shared volume has to stay in world space for the other nodes.
    // World points reach this frame through the inverse world matrix, whose inverse transpose is
    // the transposed world matrix.
    JBoundingPolytope local(*state.polytope);
    local.transform(transposed(frame->getWorldMatrix()));
    return local.intersectsBox(boundingBox.get()->getValue(), planeMask);
}

void JGroup::endQuery()
{
    for (std::size_t i = 0; i < pendingQueries.size(); ++i)
        pendingQueries[i]->endQuery();
    pendingQueries.clear();
}

void JGroup::setContext(JNode* newContext)
{
    context = newContext;
    for (std::size_t i = 0; i < children.size(); ++i)
        if (children[i])
            children[i]->setContext(newContext);
}

void JGroup::clearContext()
{
    for (std::size_t i = 0; i < children.size(); ++i)
        if (children[i])
            children[i]->clearContext();
    context = nullptr;
}

void JGroup::setFlagBits(std::uint32_t index, std::uint32_t bits, std::uint32_t op, std::uint32_t mode)
{
    JNode::setFlagBits(index, bits, op, mode);
    if (mode & FlagChildren)
        for (std::size_t i = 0; i < children.size(); ++i)
            if (children[i])
                children[i]->setFlagBits(index, bits, op, FlagSelf | FlagChildren);
}

void JGroup::setFlagValue(std::uint32_t index, JAbstractValue<std::uint32_t>* value, std::uint32_t mode)
{
    JNode::setFlagValue(index, value, mode);
    if (mode & FlagChildren)
        for (std::size_t i = 0; i < children.size(); ++i)
            if (children[i])
                children[i]->setFlagValue(index, value, FlagSelf | FlagChildren);
}

void JGroup::update()
{
    childCursor = 0;
    while (childCursor < children.size()) {
        CRefPtr<JNode> child = children[childCursor];
        // Advanced before the child runs, and kept as a member so that list changes made during
        // its update can correct it. While child 2 updates the cursor is 3; removing child 0 makes
        // it 2, where the old child 3 now sits, so none is skipped or updated twice.
        ++childCursor;
        if (child && child->isActive() && child->parent == this)
            child->update();
    }
}

void JGroup::render(bool effectPass, IRenderContext& renderContext)
{
    if (children.empty())
        return;
    ensureValid();
    if (!boundingBox.isEmpty()) {
        // The frustum is already in the group's frame, so the box is tested untransformed. Culling
        // comes before the lights, so this return leaves no light scope open.
        JBoundingPolytope& frustum = getLocalFrustum(getFrameNode());
        if (!frustum.intersectsBox(boundingBox.get()->getValue(), 0xFFFFFFFFu))
            return;
    }
    // A sorting renderer draws through effects; the plain context means
    // fixed-function drawing with device lights.
    const bool effectScope = renderContext.sorts();
    if (effectScope)
        pushEffectLights(*this);
    else
        enableDeviceLights(*this);
    for (std::size_t i = 0; i < children.size(); ++i) {
        CRefPtr<JNode> child = children[i];
        if (child && child->isVisible())
            child->render(effectPass, renderContext);
    }
    if (effectScope)
        popEffectLights(*this);
    else
        disableDeviceLights(*this);
}

bool JGroup::containsPoint(const CVector3<float>& worldPoint)
{
    if (!boundingBox.isEmpty()) {
        JNode* frame = getFrameNode();
        // Only the box test uses the local point. Children get the world point, as each converts
        // it by its own frame.
        const CVector3<float> local = frame ? worldPoint.transformCoord(frame->getInverseWorldMatrix()) : worldPoint;
        if (!boundingBox.get()->getValue().contains(local))
            return false;
    }
    bool inside = false;
    for (std::size_t i = 0; i < children.size(); ++i) {
        CRefPtr<JNode> child = children[i];
        if (child)
            inside |= child->containsPoint(worldPoint);
    }
    return inside;
}

void JGroup::intersectSegment(const CSegment& segment, bool flag)
{
    CSegmentQuery& query = getSegmentQuery();
    // Cleared before any return, so that a caller does not take an earlier query's hit for this
    // one. A query mask of 0 matches no group here, whereas a queryMask of 0 in the collision and
    // pick queries filters nothing.
    query.hitNode = nullptr;
    if (!flag || (getFlagValue(2) & query.mask) == 0)
        return;
    if (!boundingBox.isEmpty()) {
        CVector3<float> start = segment.start;
        CVector3<float> end = segment.end;
        if (JNode* frame = getFrameNode()) {
            const CMatrix& inverse = frame->getInverseWorldMatrix();
            start = start.transformCoord(inverse);
            end = end.transformCoord(inverse);
        }
        const CBoundingBox<float>& box = boundingBox.get()->getValue();
        // The end points are checked too, so a segment lying wholly inside the box counts.
        if (!box.contains(start) && !box.contains(end) && !box.intersectSegment(start, end))
            return;
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
        CRefPtr<JNode> child = children[i];
        if (!child)
            continue;
        child->intersectSegment(segment, true);
        // The first child in list order to report a hit ends the walk, whether or not it is the
        // nearest.
        if (query.hitNode)
            return;
    }
}

// Grows box by the children's extents and ignores the group's own box slot. A child with a
// transform is measured in a box of its own, which is then added through its matrix; one without
// shares this frame and extends box directly.
void JGroup::getBoundingBox(CBoundingBox<float>& box)
{
    for (std::size_t i = 0; i < children.size(); ++i) {
        CRefPtr<JNode> child = children[i];
        if (!child)
            continue;
        if (child->hasTransform()) {
            CBoundingBox<float> childBox;
            child->getBoundingBox(childBox);
            if (!childBox.isEmpty())
                box.extend(childBox, child->getTransformSlot().get()->getValue());
        } else {
            child->getBoundingBox(box);
        }
    }
}

// Appends depth first, a group's own object before those of its children; a node listed twice is
// collected twice.
void JGroup::collectCollisionObjects(std::vector<JCollisionObject*>& out)
{
    if (JCollisionObject* object = getCollisionObject())
        out.push_back(object);
    for (std::size_t i = 0; i < children.size(); ++i)
        if (children[i])
            children[i]->collectCollisionObjects(out);
}

// Sets the parent link and passes on the context, but leaves the child list alone; the callers
// here edit the list themselves.
void JGroup::attachChild(JNode& child)
{
    child.markChanged();
    child.parent = this;
    if (context)
        child.setContext(context);
}

void JGroup::detachChild(JNode& child)
{
    child.markChanged();
    child.parent = nullptr;
    if (context)
        child.clearContext();
}

// Follows the child lists rather than parent links, since a shared node names just one of its
// holders. The node itself counts as held, so a group cannot be added to itself.
bool JGroup::holdsNode(const JNode* node) const
{
    if (node == this)
        return true;
    // Shared nodes are visited once.
    std::unordered_set<const JGroup*> seen{this};
    std::vector<const JGroup*> pending{this};
    while (!pending.empty()) {
        const JGroup* group = pending.back();
        pending.pop_back();
        for (const auto& child : group->children) {
            if (child.get() == node)
                return true;
            const auto* inner = dynamic_cast<const JGroup*>(child.get());
            if (inner && seen.insert(inner).second)
                pending.push_back(inner);
        }
    }
    return false;
}

void JGroup::addChild(JNode* child)
{
    const auto* group = dynamic_cast<const JGroup*>(child);
    // If A holds B, B.addChild(A) finds B below A and throws, as the cycle would make the
    // recursive walks endless. A null child passes and takes an empty slot.
    if (group && group->holdsNode(this))
        throw std::invalid_argument("JGroup::addChild: \"" + child->getName() + "\" is the group \"" + getName() +
                                    "\" or holds it");
    children.emplace_back(child);
}

void JGroup::insertChildAt(JNode* child, std::size_t index)
{
    // Held first, so that a refused new node is not leaked.
    CRefPtr<JNode> hold(child);
    if (index > children.size())
        throw std::out_of_range("Child index out of range");
    if (const auto* group = dynamic_cast<const JGroup*>(child); group && group->holdsNode(this))
        throw std::invalid_argument("JGroup::insertChildAt: \"" + child->getName() + "\" is the group \"" +
                                    getName() + "\" or holds it");
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(index), hold);
    // Keeps a running update on course: a child inserted before the cursor shifts the rest by one.
    // One inserted exactly at the cursor is updated next.
    if (index < childCursor)
        ++childCursor;
    if (child)
        attachChild(*child);
}

void JGroup::removeChildAt(std::size_t index)
{
    if (index >= children.size())
        throw std::out_of_range("Child index out of range");
    // Keep the child alive until it is detached and erased.
    CRefPtr<JNode> child = children[index];
    if (child && child->parent == this)
        detachChild(*child);
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(index));
    // The child at the cursor has moved down one place, so the cursor follows it.
    if (index < childCursor)
        --childCursor;
}

void JGroup::replaceChildAt(std::size_t index, JNode* child)
{
    CRefPtr<JNode> hold(child);
    if (index >= children.size())
        throw std::out_of_range("Child index out of range");
    if (const auto* group = dynamic_cast<const JGroup*>(child); group && group->holdsNode(this))
        throw std::invalid_argument("JGroup::replaceChildAt: \"" + child->getName() + "\" is the group \"" +
                                    getName() + "\" or holds it");
    CRefPtr<JNode> old = std::move(children[index]);
    children[index] = hold;
    // Putting the same child back must not detach it, and a child attached elsewhere keeps its
    // link.
    if (old && old->parent == this && old != hold)
        detachChild(*old);
    old = nullptr;
    if (child)
        attachChild(*child);
}

// Removes the first occurrence only and returns the index it had, or -1 when absent. Null matches
// the first empty slot.
std::ptrdiff_t JGroup::removeChild(JNode* child)
{
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (children[i].get() == child) {
            removeChildAt(i);
            return static_cast<std::ptrdiff_t>(i);
        }
    }
    return -1;
}

void JGroup::removeChildrenFrom(std::size_t first)
{
    if (first >= children.size())
        return;
    // The vector holds each child until it is erased, after its detach.
    for (std::size_t i = children.size(); i-- > first;)
        if (children[i] && children[i]->parent == this)
            detachChild(*children[i]);
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(first), children.end());
    // A cursor beyond the cut moves to first, now the end of the list, so a running update stops
    // cleanly.
    childCursor = std::min(childCursor, first);
}

JNode* JGroup::querySegment()
{
    if (!hasQueryHandler())
        return nullptr;
    const std::uint32_t mask = queryState().queryMask;
    // The group's own flags are tested here, because pickChildren checks only those of its
    // children.
    if (mask != 0 && (getFlagValue(2) & mask) == 0)
        return nullptr;
    return runQueryHandler();
}

// Serves as the group's query handler: it tests the pick segment against the box, then asks the
// children from last to first. That reverses the order in which render visits them, so of two
// children that would both answer, the later one wins. The first hit is returned without comparing
// distances.
JNode* JGroup::pickChildren()
{
    const CQueryState& state = queryState();
    if (!boundingBox.isEmpty()) {
        CVector3<float> start = state.pickStart;
        CVector3<float> end = state.pickEnd;
        if (JNode* frame = getFrameNode()) {
            const CMatrix& inverse = frame->getInverseWorldMatrix();
            start = start.transformCoord(inverse);
            end = end.transformCoord(inverse);
        }
        if (!boundingBox.get()->getValue().intersectSegment(start, end))
            return nullptr;
    }
    for (std::size_t i = children.size(); i-- > 0;) {
        // A handler may have shortened the list since the last step, so the index is checked
        // before use.
        if (i >= children.size())
            continue;
        CRefPtr<JNode> child = children[i];
        if (!child || !child->hasQueryHandler())
            continue;
        if (state.queryMask != 0 && (child->getFlagValue(2) & state.queryMask) == 0)
            continue;
        // A child group's handler is its own pickChildren, which is how the search descends.
        if (JNode* hit = child->runQueryHandler())
            return hit;
    }
    return nullptr;
}

} // namespace Brak
