#include "engine/core/scene/Node.h"

#include "engine/core/collision/CollisionTest.h"

#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Group.h"
#include "engine/core/scene/Light.h"

#include <stdexcept>

namespace Brak {

// Every node of a scene pays for these bytes: keep the node packed, its
// rarely used parts (lights, matrix caches, render state) behind pointers.
static_assert(sizeof(void*) != 8 || sizeof(JNode) <= 280, "JNode grew");

namespace {

constexpr std::array<std::uint32_t, 4> flagDefaults = {0u, 0xFFFFFFFFu, 0u, 0xFFFFFFFFu};

CollisionTest installedCollisionTest = nullptr;

// The last world-matrix stamp given out; 0 stands for the identity of a
// node without a frame.
std::uint64_t lastWorldStamp = 0;

const CMatrix& identityMatrix()
{
    static const CMatrix m = CMatrix::identity();
    return m;
}

CMatrix transposed(const CMatrix& m)
{
    CMatrix t;
    D3DXMatrixTranspose(&t, &m);
    return t;
}

} // namespace

JNode::JNode(JAbstractValue<CMatrix>* transformValue)
    : flags{CValueSlot<std::uint32_t>(flagDefaults[0]), CValueSlot<std::uint32_t>(flagDefaults[1]),
          CValueSlot<std::uint32_t>(flagDefaults[2]), CValueSlot<std::uint32_t>(flagDefaults[3])},
      transform(transformValue)
{
}

JNode::JNode(const CMatrix& m) : JNode(static_cast<JAbstractValue<CMatrix>*>(nullptr))
{
    transform.set(*this, m);
}

JNode::JNode(const JNode& source, CloneMap* cloneMap) : JSceneGraphObject(source, cloneMap)
{
    transform.cloneFrom(source.transform, cloneMap);
    velocity.cloneFrom(source.velocity, cloneMap);
    visible.cloneFrom(source.visible, cloneMap);
    active.cloneFrom(source.active, cloneMap);
    for (std::size_t i = 0; i < flags.size(); ++i)
        flags[i].cloneFrom(source.flags[i], cloneMap);
    // Lights are always copied; one copy per clone map, which lights this copy.
    for (const CRefPtr<JLight>& light : source.lights) {
        CRefPtr<JLight> copy;
        cloneObject<JLight>(light.get(), copy, cloneMap);
        copy->addLitNode(*this);
    }
}

JNode::~JNode()
{
    if (renderState)
        if (ILightScope* scope = getLightScope())
            scope->forgetScope(*this);
    // Lights keep raw pointers to the nodes they light.
    for (const CRefPtr<JLight>& light : lights)
        light->litNodes.erase(this);
    if (!lights.empty())
        noteLitNodesChanged();
}

void JNode::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const { cloneAs(*this, out, cloneMap); }

bool JNode::CLightSet::insert(CRefPtr<JLight> light)
{
    if (!set)
        set = std::make_unique<Set>();
    return set->insert(std::move(light)).second;
}

std::size_t JNode::CLightSet::erase(const CRefPtr<JLight>& light) { return set ? set->erase(light) : 0; }

const JNode::CLightSet::Set& JNode::CLightSet::none()
{
    static const Set empty;
    return empty;
}

bool JNode::collide(JNode& other)
{
    JCollisionObject* mine = getCollisionObject();
    JCollisionObject* theirs = other.getCollisionObject();
    return mine && theirs && testCollision(*mine, *theirs);
}

bool JNode::collideWith(JNode&) { return false; }

bool JNode::intersectsQueryVolume(std::uint32_t) { return false; }

void JNode::checkFlagIndex(std::uint32_t index)
{
    if (index >= flagDefaults.size())
        throw std::invalid_argument("Flag index out of range");
}

void JNode::setFlagBits(std::uint32_t index, std::uint32_t bits, std::uint32_t op, std::uint32_t mode)
{
    checkFlagIndex(index);
    if (mode & FlagSelf) {
        CValueSlot<std::uint32_t>& slot = flags[index];
        if (slot.isConnected()) {
            slot.set(*this, bits);
        } else {
            const std::uint32_t current = slot.getValueOr(flagDefaults[index]);
            switch (op) {
            case FlagAssign: slot.set(*this, bits); break;
            case FlagOr: slot.set(*this, current | bits); break;
            case FlagAnd: slot.set(*this, current & bits); break;
            case FlagXor: slot.set(*this, current ^ bits); break;
            default: break;
            }
        }
    }
    if ((mode & FlagAncestors) && parent)
        static_cast<JNode*>(parent)->setFlagBits(index, bits, op, FlagSelf | FlagAncestors);
}

void JNode::setFlagValue(std::uint32_t index, JAbstractValue<std::uint32_t>* value, std::uint32_t mode)
{
    checkFlagIndex(index);
    if (mode & FlagSelf)
        flags[index].connect(*this, value);
    if ((mode & FlagAncestors) && parent)
        static_cast<JNode*>(parent)->setFlagValue(index, value, FlagSelf | FlagAncestors);
}

std::uint32_t JNode::getFlagValue(std::uint32_t index) const
{
    checkFlagIndex(index);
    return flags[index].getValueOr(flagDefaults[index]);
}

const CValueSlot<std::uint32_t>& JNode::getFlagSlot(std::uint32_t index) const
{
    checkFlagIndex(index);
    return flags[index];
}

void JNode::render(bool, IRenderContext&) {}

bool JNode::containsPoint(const CVector3<float>&) { return false; }

void JNode::intersectSegment(const CSegment&, bool) { getSegmentQuery().hitNode = nullptr; }

void JNode::getBoundingBox(CBoundingBox<float>&) {}

void JNode::collectCollisionObjects(std::vector<JCollisionObject*>& out)
{
    if (JCollisionObject* object = getCollisionObject())
        out.push_back(object);
}

JNode* JNode::getFrameNode()
{
    ensureValid();
    return frameNode;
}

JNode::CWorldCache& JNode::getWorldCache()
{
    if (!worldCache) {
        worldCache = std::make_unique<CWorldCache>();
        if (!isInvalid() && hasTransform())
            linkWorldCache();
    }
    return *worldCache;
}

// Registers the world cache (and its inverse) with what it is computed
// from; both start out of date. The node is valid and has a Transform.
void JNode::linkWorldCache()
{
    transform.addDependent(*worldCache);
    if (parentFrameNode)
        worldCache->addTo(parentFrameNode->getWorldCache());
    worldCache->setValid(false);
    if (worldCache->inverse) {
        worldCache->inverse->addTo(*worldCache);
        worldCache->inverse->setValid(false);
    }
}

void JNode::updateWorldMatrix()
{
    CWorldCache& cache = getWorldCache();
    cache.setValid(true);
    cache.stamp = ++lastWorldStamp;
    cache.matrix = transform.get()->getValue();
    if (parentFrameNode) {
        parentFrameNode->ensureValid();
        CWorldCache& parentCache = parentFrameNode->getWorldCache();
        if (!parentCache.isValid())
            parentFrameNode->updateWorldMatrix();
        cache.matrix = cache.matrix * parentCache.matrix;
    }
}

const CMatrix& JNode::getWorldMatrix()
{
    ensureValid();
    if (!hasTransform())
        return frameNode ? frameNode->getWorldMatrix() : identityMatrix();
    CWorldCache& cache = getWorldCache();
    if (!cache.isValid())
        updateWorldMatrix();
    return cache.matrix;
}

const CMatrix& JNode::getStampedWorldMatrix(std::uint64_t& stamp)
{
    ensureValid();
    if (!hasTransform()) {
        if (frameNode)
            return frameNode->getWorldMatrix(stamp);
        stamp = 0;
        return identityMatrix();
    }
    CWorldCache& cache = getWorldCache();
    if (!cache.isValid())
        updateWorldMatrix();
    stamp = cache.stamp;
    return cache.matrix;
}

const CMatrix& JNode::getInverseWorldMatrix()
{
    ensureValid();
    if (!hasTransform())
        return frameNode ? frameNode->getInverseWorldMatrix() : identityMatrix();
    CWorldCache& cache = getWorldCache();
    if (!cache.inverse) {
        cache.inverse = std::make_unique<CMatrixCache>();
        cache.inverse->addTo(cache);
    }
    CMatrixCache& inverse = *cache.inverse;
    if (inverse.isValid())
        return inverse.matrix;
    inverse.setValid(true);
    inverse.matrix = getWorldMatrix().getInverse();
    return inverse.matrix;
}

void JNode::validate()
{
    if (parent) {
        static_cast<JNode*>(parent)->ensureValid();
        parentFrameNode = static_cast<JNode*>(parent)->frameNode;
    } else {
        parentFrameNode = nullptr;
    }
    frameNode = hasTransform() ? this : parentFrameNode;

    if (renderState) {
        const std::uint32_t stale = getRenderFrameCounter() - 1;
        renderState->localFrustumStamp = stale;
        if (hasTransform()) {
            renderState->cameraSpace.stamp = stale;
            renderState->inverseCameraSpace.stamp = stale;
        }
    }
    if (hasTransform()) {
        transform.get()->ensureValid();
        if (worldCache)
            linkWorldCache();
    }
}

void JNode::invalidate()
{
    if (renderState) {
        if (ILightScope* scope = getLightScope())
            scope->forgetScope(*this);
        renderState->effectiveLights.clear();
        renderState->editedEffectiveLights();
    }
    if (worldCache && hasTransform() && !programExiting()) {
        if (worldCache->inverse)
            worldCache->inverse->removeFrom(*worldCache);
        if (parentFrameNode && parentFrameNode->worldCache)
            worldCache->removeFrom(*parentFrameNode->worldCache);
        transform.removeDependent(*worldCache);
    }
    frameNode = nullptr;
    parentFrameNode = nullptr;
}

JNode::CRenderState::CRenderState(std::uint32_t staleStamp)
    : setStamp(newLightSetStamp()), localFrustumStamp(staleStamp), velocityStamp(staleStamp)
{
    cameraSpace.stamp = staleStamp;
    inverseCameraSpace.stamp = staleStamp;
}

JNode::CRenderState& JNode::getRenderState()
{
    if (!renderState)
        renderState = std::make_unique<CRenderState>(getRenderFrameCounter() - 1);
    return *renderState;
}

std::uint32_t JNode::getLocalFrustumStamp() const
{
    return renderState ? renderState->localFrustumStamp : getRenderFrameCounter() - 1;
}

void JNode::pushEffectLights(JNode& node)
{
    if (ILightScope* scope = getLightScope())
        scope->pushEffectLights(node);
}

void JNode::popEffectLights(JNode& node)
{
    if (ILightScope* scope = getLightScope())
        scope->popEffectLights(node);
}

void JNode::enableDeviceLights(JNode& node)
{
    if (ILightScope* scope = getLightScope())
        scope->enableDeviceLights(node);
}

void JNode::disableDeviceLights(JNode& node)
{
    if (ILightScope* scope = getLightScope())
        scope->disableDeviceLights(node);
}

void JNode::updateCameraSpaceMatrix()
{
    const std::uint32_t frame = getRenderFrameCounter();
    const JNode* camera = getCurrentCamera();
    CCameraSpaceCache& cache = getRenderState().cameraSpace;
    if (cache.stamp == frame && cache.cameraFrame == camera)
        return;
    cache.matrix = getWorldMatrix() * getViewMatrix();
    cache.stamp = frame;
    cache.cameraFrame = camera;
}

void JNode::updateInverseCameraSpaceMatrix()
{
    const std::uint32_t frame = getRenderFrameCounter();
    const JNode* camera = getCurrentCamera();
    CRenderState& state = getRenderState();
    CCameraSpaceCache& inverse = state.inverseCameraSpace;
    if (inverse.stamp == frame && inverse.cameraFrame == camera)
        return;
    updateCameraSpaceMatrix();
    float determinant = 0.0f;
    if (!D3DXMatrixInverse(&inverse.matrix, &determinant, &state.cameraSpace.matrix))
        inverse.matrix = CMatrix();
    inverse.determinant = determinant;
    inverse.stamp = frame;
    inverse.cameraFrame = camera;
}

namespace {

// The frame node that node stands for, or null for the world.
JNode* cameraSpaceFrame(JNode* node) { return node ? node->getFrameNode() : nullptr; }

bool isCameraFrame(JNode* frame)
{
    JCamera* camera = getCurrentCamera();
    return camera && frame == camera->getFrameNode();
}

} // namespace

const CMatrix* JNode::getCameraSpaceMatrix(JNode* node)
{
    JNode* frame = cameraSpaceFrame(node);
    if (!frame)
        return &getViewMatrix();
    if (isCameraFrame(frame))
        return nullptr;
    frame->updateCameraSpaceMatrix();
    return &frame->getRenderState().cameraSpace.matrix;
}

const CMatrix* JNode::getInverseCameraSpaceMatrix(JNode* node)
{
    JNode* frame = cameraSpaceFrame(node);
    if (!frame)
        return &identityMatrix();
    if (isCameraFrame(frame))
        return nullptr;
    frame->updateInverseCameraSpaceMatrix();
    return &frame->getRenderState().inverseCameraSpace.matrix;
}

namespace {

CVector3<float> cameraVelocityBase;

// v given in frame's coordinates, in camera space.
CVector3<float> velocityInCameraSpace(const CVector3<float>& v, JNode* frame)
{
    const CMatrix* toCamera = JNode::getCameraSpaceMatrix(frame);
    if (!toCamera)
        return v;
    CVector3<float> out;
    D3DXVec3TransformNormal(&out, &v, toCamera);
    return out;
}

} // namespace

void JNode::setCameraVelocityBase(const CVector3<float>& base) { cameraVelocityBase = base; }
const CVector3<float>& JNode::getCameraVelocityBase() { return cameraVelocityBase; }

const CVector3<float>& JNode::updateVelocity()
{
    const std::uint32_t frame = getRenderFrameCounter();
    const JCamera* camera = getCurrentCamera();
    CRenderState& state = getRenderState();
    if (state.velocityStamp == frame && state.velocityCamera == camera)
        return state.velocity;
    ensureValid();
    CVector3<float> sum = parent ? static_cast<JNode*>(parent)->updateVelocity() : cameraVelocityBase;
    if (!velocity.isEmpty())
        sum += velocityInCameraSpace(getVelocity(), parentFrameNode);
    state.velocity = sum;
    state.velocityStamp = frame;
    state.velocityCamera = camera;
    return state.velocity;
}

CVector3<float> JNode::computeVelocity()
{
    CVector3<float> sum;
    for (JNode* node = this; node; node = node->parent) {
        node->ensureValid();
        if (!node->velocity.isEmpty())
            sum += velocityInCameraSpace(node->getVelocity(), node->parentFrameNode);
    }
    return sum;
}

JBoundingPolytope& JNode::getLocalFrustum(JNode* node)
{
    if (!node)
        return getViewFrustum();
    const std::uint32_t frame = getRenderFrameCounter();
    const JCamera* camera = getCurrentCamera();
    CRenderState& state = node->getRenderState();
    if (state.localFrustumStamp != frame || state.localFrustumCamera != camera) {
        // Node space: a plane p in world space becomes p x transpose(world).
        const CMatrix toNode = transposed(node->getWorldMatrix());
        state.localFrustum = getViewFrustum();
        state.localFrustum.transform(toNode);
        state.localFrustumStamp = frame;
        state.localFrustumCamera = camera;
    }
    return state.localFrustum;
}

void JNode::getRelativeMatrix(CMatrix& out, JNode* a, JNode* b)
{
    if (a && b)
        out = a->getWorldMatrix() * b->getInverseWorldMatrix();
    else if (a)
        out = a->getWorldMatrix();
    else if (b)
        out = b->getInverseWorldMatrix();
    else
        out = CMatrix::identity();
}

void JNode::getFrameMatrix(CMatrix& out, JNode* a, JNode* b)
{
    JNode* frameA = a ? a->getFrameNode() : nullptr;
    JNode* frameB = b ? b->getFrameNode() : nullptr;
    if (frameA == frameB)
        out = CMatrix::identity();
    else
        getRelativeMatrix(out, frameA, frameB);
}

void getPositionInNodeSpace(CVector3<float>& out, JNode* node, JNode* space)
{
    if (!node && !space) {
        out = CVector3<float>();
        return;
    }
    if (!node) {
        const CMatrix& inverse = space->getInverseWorldMatrix();
        out = CVector3<float>(inverse._41, inverse._42, inverse._43);
        return;
    }
    const CMatrix& world = node->getWorldMatrix();
    const CVector3<float> position(world._41, world._42, world._43);
    out = space ? position.transformCoord(space->getInverseWorldMatrix()) : position;
}

void getRelativePosition(CVector3<float>& out, JNode* a, JNode* b)
{
    JNode* frameA = a ? a->getFrameNode() : nullptr;
    JNode* frameB = b ? b->getFrameNode() : nullptr;
    if (frameA == frameB) {
        out = CVector3<float>();
        return;
    }
    getPositionInNodeSpace(out, frameA, frameB);
}

void getRelativeDirectionOfOwners(CVector3<float>& out, JNode* x, JNode* y)
{
    if (!x && !y) {
        out = CVector3<float>(0, 0, 1);
        return;
    }
    if (!x) {
        const CMatrix& w = y->getWorldMatrix();
        out = CVector3<float>(w._13, w._23, w._33);
        return;
    }
    const CMatrix& wx = x->getWorldMatrix();
    const CVector3<float> axis(wx._31, wx._32, wx._33);
    if (!y) {
        out = axis;
        return;
    }
    // The axis against the rows of y's rotation part: the inverse rotation
    // for an orthonormal frame. No translation, no divide.
    const CMatrix& wy = y->getWorldMatrix();
    out = CVector3<float>(axis.x * wy._11 + axis.y * wy._12 + axis.z * wy._13,
                          axis.x * wy._21 + axis.y * wy._22 + axis.z * wy._23,
                          axis.x * wy._31 + axis.y * wy._32 + axis.z * wy._33);
}

void getRelativeDirection(CVector3<float>& out, JNode* x, JNode* y)
{
    JNode* frameX = x ? x->getFrameNode() : nullptr;
    JNode* frameY = y ? y->getFrameNode() : nullptr;
    if (frameX == frameY) {
        out = CVector3<float>();
        return;
    }
    getRelativeDirectionOfOwners(out, frameX, frameY);
}

void setCollisionTest(CollisionTest test) { installedCollisionTest = test; }

bool testCollision(JCollisionObject& a, JCollisionObject& b)
{
    if (installedCollisionTest)
        return installedCollisionTest(a, b);
    return collideObjects(a, b) != 0;
}

void JNode::detachFromParent()
{
    if (JGroup* group = parent)
        group->removeChild(this);
}

} // namespace Brak
