// Brak::JNode: the base of everything placed in a scene.
//
// A node has an optional local `Transform` value relative to the world of
// its parent frame (the nearest ancestor with a Transform), four 32-bit flag
// words, `visible` and `active` values, a velocity and the set of lights that
// shine on it. Every property is a value slot (see engine/core/values).
//
// Matrices are lazy. `validate` links the node's world-matrix cache to its
// Transform value and to the parent frame's world matrix; a change of either
// clears the cache's valid mark, and the next read recomputes it
// (world = local x parent-frame world). A node without Transform shares its
// frame node's matrices. The cache itself is made on the first read (and
// linked then), its inverse on the first read of the inverse: a node that is
// never placed carries neither.
#pragma once

#include "engine/core/math/BoundingBox.h"
#include "engine/core/math/Matrix.h"
#include "engine/core/scene/BoundingPolytope.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/values/ValueSlot.h"

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

namespace Brak {

class JGroup;
class JLight;
class JCollisionObject;

class JNode : public JSceneGraphObject {
public:
    // Pick handler run by JGroup::querySegment: the hit, or null.
    using QueryHandler = JNode* (JNode::*)();

    // Flag operations of setFlagBits.
    enum : std::uint32_t { FlagAssign = 0, FlagOr = 1, FlagAnd = 2, FlagXor = 3 };
    // Mode bits of setFlagBits/setFlagValue: this node, the subtree (groups),
    // every ancestor.
    enum : std::uint32_t { FlagSelf = 1, FlagChildren = 2, FlagAncestors = 4 };

    // Transform = value (connected; null: no Transform). Flags 0, ~0, 0, ~0;
    // visible and active true; no velocity.
    explicit JNode(JAbstractValue<CMatrix>* transform = nullptr);
    // The same with an own Transform value holding m.
    explicit JNode(const CMatrix& m);
    // Clone-map copy: own values copied, connected ones shared (or cloned
    // when they ask for it); no parent; lit by copies of the source's lights.
    JNode(const JNode& source, CloneMap* cloneMap);
    ~JNode() override;

    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    // Collision and queries (groups and leaf classes override).
    virtual bool collide(JNode& other);
    virtual bool collideWith(JNode& other);
    virtual bool intersectsQueryVolume(std::uint32_t planeMask);
    virtual void endQuery() {}
    virtual void setContext(JNode* newContext) { context = newContext; }
    virtual void clearContext() { context = nullptr; }

    // Applies op (FlagAssign/Or/And/Xor; others change nothing) with bits to
    // flag `index` (0..3, else std::invalid_argument) of the nodes that mode
    // selects. A connected flag is replaced by an own value holding bits,
    // whatever the op.
    virtual void setFlagBits(std::uint32_t index, std::uint32_t bits, std::uint32_t op, std::uint32_t mode);
    // Connects flag `index` of the selected nodes to value (null empties it).
    virtual void setFlagValue(std::uint32_t index, JAbstractValue<std::uint32_t>* value, std::uint32_t mode);

    // Per-frame hook of game objects; nothing here.
    virtual void update() {}
    // Draws the node; nothing here.
    virtual void render(bool effectPass, IRenderContext& context);
    virtual bool containsPoint(const CVector3<float>& worldPoint);
    // Clears the hit node of the segment query.
    virtual void intersectSegment(const CSegment& segment, bool flag);
    // Merges the node's bounds into box; nothing here.
    virtual void getBoundingBox(CBoundingBox<float>& box);
    virtual JCollisionObject* getCollisionObject() { return nullptr; }
    virtual void collectCollisionObjects(std::vector<JCollisionObject*>& out);

    // Flag word `index` (0..3, else std::invalid_argument), evaluated; an
    // empty slot reads as the constructor default.
    std::uint32_t getFlagValue(std::uint32_t index) const;
    const CValueSlot<std::uint32_t>& getFlagSlot(std::uint32_t index) const;

    // Transform slot: connect follows an outside value (null: none).
    void connectTransform(JAbstractValue<CMatrix>* value) { transform.connect(*this, value); }
    void setTransform(const CMatrix& m) { transform.set(*this, m); }
    const CValueSlot<CMatrix>& getTransformSlot() const { return transform; }
    bool hasTransform() const { return !transform.isEmpty(); }

    void setVisible(bool value) { visible.set(*this, value); }
    void connectVisible(JAbstractValue<bool>* value) { visible.connect(*this, value); }
    // Evaluated; an empty slot reads true.
    bool isVisible() const { return visible.getValueOr(true); }
    const CValueSlot<bool>& getVisibleSlot() const { return visible; }

    void setActive(bool value) { active.set(*this, value); }
    void connectActive(JAbstractValue<bool>* value) { active.connect(*this, value); }
    bool isActive() const { return active.getValueOr(true); }
    const CValueSlot<bool>& getActiveSlot() const { return active; }

    void setVelocity(const CVector3<float>& v) { velocity.set(*this, v); }
    void connectVelocity(JAbstractValue<CVector3<float>>* value) { velocity.connect(*this, value); }
    // Evaluated; zero while no velocity is set.
    CVector3<float> getVelocity() const { return velocity.getValueOr(CVector3<float>()); }
    // Whether a velocity value is set (own or connected).
    bool hasVelocity() const { return !velocity.isEmpty(); }

    JGroup* getParent() const { return parent; }
    // Removes the node from its parent group (nothing without one). The
    // group's reference goes: a caller that keeps the node holds its own.
    void detachFromParent();
    JNode* getContext() const { return context; }

    // The node whose world matrix places this one (validates first).
    JNode* getFrameNode();
    JNode* getParentFrameNode() const { return parentFrameNode; }
    // World matrix (validates and recomputes when out of date); a node
    // without Transform answers its frame node's, or the identity.
    const CMatrix& getWorldMatrix();
    // The same, with a stamp telling the answer apart: every recompute of
    // any node's world matrix takes a new one, the identity answered without
    // a frame is 0. Equal stamps mean the same matrix, bit for bit.
    const CMatrix& getWorldMatrix(std::uint64_t& stamp)
    {
        if (!isInvalid() && hasTransform() && worldCache && worldCache->isValid()) {
            stamp = worldCache->stamp;
            return worldCache->matrix;
        }
        return getStampedWorldMatrix(stamp);
    }
    const CMatrix& getInverseWorldMatrix();
    // The matrix taking a's frame into b's frame (a null node stands for the
    // world); the identity when both have the same frame node.
    static void getFrameMatrix(CMatrix& out, JNode* a, JNode* b);
    // world(a) x inverse(world(b)); a null b gives world(a), a null a
    // inverse(world(b)), both null the identity.
    static void getRelativeMatrix(CMatrix& out, JNode* a, JNode* b);
    // True while the cached world matrix is current (tests, diagnostics).
    bool isWorldMatrixCurrent() const { return worldCache && worldCache->isValid(); }

    // The lights shining on a node, each counted once. The set is made when
    // the first light is added: most nodes have none.
    class CLightSet {
    public:
        using Set = std::unordered_set<CRefPtr<JLight>>;
        using const_iterator = Set::const_iterator;

        // False when light was already present.
        bool insert(CRefPtr<JLight> light);
        // 0 when light was not present.
        std::size_t erase(const CRefPtr<JLight>& light);
        std::size_t size() const { return set ? set->size() : 0; }
        bool empty() const { return size() == 0; }
        // False while no light was ever added: empty, known without looking
        // into the set.
        bool hasStorage() const { return set != nullptr; }
        const_iterator begin() const { return (set ? *set : none()).begin(); }
        const_iterator end() const { return (set ? *set : none()).end(); }

    private:
        static const Set& none();
        std::unique_ptr<Set> set;
    };

    // Lights shining on this node (counted); filled by JLight::addLitNode.
    const CLightSet& getLights() const { return lights; }

    // The render core's per-node state: light-scope storage, camera-space
    // caches and the view frustum in node space. Made on first use, with
    // its stamps stale: most nodes of a scene are leaves that never open a
    // light scope or cull, so they never need one.
    struct CCameraSpaceCache {
        CMatrix matrix;
        float determinant = 0;
        std::uint32_t stamp = 0;
        const JNode* cameraFrame = nullptr;
    };
    // A light scope's set: a handful of lights.
    using CLightList = std::vector<JLight*>;
    struct CRenderState {
        explicit CRenderState(std::uint32_t staleStamp);
        // Light scope: the node whose set applies to this node's draws
        // (null: the device lights alone), the scope current at the
        // outermost entry, the count of nested entries, and the lights in
        // force inside this node on the effect path (each once, in no
        // particular order; a scope holds a handful, so a vector beats a
        // hash set). Every draw reads the first three: they come first.
        JNode* activeScope = nullptr;
        JNode* savedScope = nullptr;
        std::int32_t scopeDepth = 0;
        // How the set differs from setOuter's when computed: the first
        // ownOnly lights of effectiveLights are the node's own lights that
        // setOuter's set lacks; sharedOff are its own lights that setOuter's
        // set also holds (in that set's order), off inside the node.
        std::uint32_t ownOnly = 0;
        // A fresh stamp whenever effectiveLights changes. The set was last
        // computed inside the scope setOuter carrying setOuterStamp, with the
        // lit nodes at setLitVersion (0: not computed since it was dropped);
        // while all three hold, an entry keeps it.
        std::uint64_t setStamp = 0;
        const JNode* setOuter = nullptr;
        std::uint64_t setOuterStamp = 0;
        std::uint64_t setLitVersion = 0;
        CLightList effectiveLights;
        CLightList sharedOff;
        // effectiveLights was changed outside a scope entry: scopes inside
        // it, and the node itself at its next entry, compute their sets again.
        void editedEffectiveLights()
        {
            setStamp = newLightSetStamp();
            setLitVersion = 0;
        }
        CCameraSpaceCache cameraSpace;
        CCameraSpaceCache inverseCameraSpace;
        JBoundingPolytope localFrustum;
        std::uint32_t localFrustumStamp = 0;
        const JCamera* localFrustumCamera = nullptr;
        // The accumulated camera-space velocity (updateVelocity).
        CVector3<float> velocity;
        std::uint32_t velocityStamp = 0;
        const JCamera* velocityCamera = nullptr;
    };
    CRenderState& getRenderState();
    bool hasRenderState() const { return renderState != nullptr; }
    // The render state, or null while the node has none.
    CRenderState* findRenderState() { return renderState.get(); }
    CLightList& getEffectiveLights() { return getRenderState().effectiveLights; }
    // The local frustum's stamp; stale (frame counter - 1) while the node
    // has no render state.
    std::uint32_t getLocalFrustumStamp() const;

    // Open and close the node's light scope through the installed ILightScope.
    static void pushEffectLights(JNode& node);
    static void popEffectLights(JNode& node);
    static void enableDeviceLights(JNode& node);
    static void disableDeviceLights(JNode& node);

    // Camera space, refreshed once per frame stamp and camera. A node
    // stands for its frame node. The matrix takes the frame into the
    // current camera's frame (world x view); the view matrix for no frame;
    // null for the camera's own frame. The inverse takes camera space into
    // the frame (its translation row is the camera position there); the
    // identity for no frame, null for the camera's own frame.
    static const CMatrix* getCameraSpaceMatrix(JNode* node);
    static const CMatrix* getInverseCameraSpaceMatrix(JNode* node);
    // Recompute the caches when their stamp or camera is out of date; the
    // inverse also keeps the determinant the inversion returned.
    void updateCameraSpaceMatrix();
    void updateInverseCameraSpaceMatrix();

    // The node's velocity in camera space, accumulated down its chain: a
    // root starts from the camera-velocity base, any other node from its
    // parent's; the node's own velocity is added, rotated out of its
    // parent's frame (unrotated when that is the camera's frame). Computed
    // once per frame stamp and camera.
    const CVector3<float>& updateVelocity();
    // The same sum from a zero base, computed afresh and stamping no node.
    CVector3<float> computeVelocity();
    // What roots start from; the sound listener sets it to minus the
    // camera's velocity, so velocities are relative to the camera.
    static void setCameraVelocityBase(const CVector3<float>& base);
    static const CVector3<float>& getCameraVelocityBase();

    // The current view frustum in node's space, refreshed once per frame
    // stamp and camera; the world frustum for null.
    static JBoundingPolytope& getLocalFrustum(JNode* node);

    // Runs the node's pick handler; null without one.
    JNode* runQueryHandler() { return queryHandler ? (this->*queryHandler)() : nullptr; }
    bool hasQueryHandler() const { return queryHandler != nullptr; }

protected:
    // Script members (engine/core/script).
    const CDispatchMap* getDispatchMap() const override;
    void validate() override;
    void invalidate() override;

    QueryHandler queryHandler = nullptr;
    JNode* context = nullptr;

private:
    friend class JGroup;
    friend class JLight;

    // A cached matrix with its valid mark and dependents.
    struct CMatrixCache : CDependentObject {
        CMatrix matrix;
    };
    // The world matrix and, once asked for, its inverse (a dependent of it).
    struct CWorldCache : CMatrixCache {
        std::unique_ptr<CMatrixCache> inverse;
        // The stamp the matrix took when last computed (getWorldMatrix).
        std::uint64_t stamp = 0;
    };

    // The world cache, made on first use; a new one is linked at once when
    // the node is valid, else by the next validate.
    CWorldCache& getWorldCache();
    void linkWorldCache();
    void updateWorldMatrix();
    // getWorldMatrix(stamp) when the matrix is not ready at hand.
    const CMatrix& getStampedWorldMatrix(std::uint64_t& stamp);
    static void checkFlagIndex(std::uint32_t index);

    JGroup* parent = nullptr;
    JNode* frameNode = nullptr;
    JNode* parentFrameNode = nullptr;
    CLightSet lights;
    std::unique_ptr<CRenderState> renderState;
    std::unique_ptr<CWorldCache> worldCache;
    std::array<CValueSlot<std::uint32_t>, 4> flags;
    CValueSlot<CMatrix> transform;
    CValueSlot<CVector3<float>> velocity;
    CValueSlot<bool> visible{true};
    CValueSlot<bool> active{true};
};

// The node's world position in space's coordinates. Null node: the
// translation row of space's inverse world matrix; null space: the node's
// world position.
void getPositionInNodeSpace(CVector3<float>& out, JNode* node, JNode* space);
// The position of a's frame in b's frame; zero when both share a frame (or
// neither has one).
void getRelativePosition(CVector3<float>& out, JNode* a, JNode* b);
// The z axis of x's frame seen from y's frame (unnormalised); zero when
// both share a frame (or neither has one).
void getRelativeDirection(CVector3<float>& out, JNode* x, JNode* y);
// The same for two frame nodes (null: the world), without the same-frame
// test: a null x gives the world z axis in y's frame, a null y x's z axis
// in world space.
void getRelativeDirectionOfOwners(CVector3<float>& out, JNode* x, JNode* y);

// Replaces the collision test between two nodes' collision objects (tests);
// without one, the engine's collision test runs.
using CollisionTest = bool (*)(JCollisionObject& a, JCollisionObject& b);
void setCollisionTest(CollisionTest test);
bool testCollision(JCollisionObject& a, JCollisionObject& b);

} // namespace Brak
