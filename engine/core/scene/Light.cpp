/*
 * Feeds scene lights to Direct3D 9 by two routes: a D3DLIGHT9 record in a device slot, and entries
 * in arrays meant for effects. Both place the light in camera space through its frame node's
 * matrix, and both keep the camera-space epoch they were built for to avoid repeated work.
 * Switching a light on leads through refreshDeviceLight to the type's own updateDeviceLight, which
 * builds the record and passes it to setDeviceLight. Device reset and loss take and give back the
 * slot, while lights and lit nodes are linked in both directions.
 */
#include "engine/core/scene/Light.h"

#include "engine/core/scene/Camera.h"
#include "engine/core/scene/ProgramExit.h"
#include "engine/core/values/RefCast.h"

#include <algorithm>
#include <cmath>

namespace Brak {

namespace {

// D3DLIGHT_RANGE_MAX: the square root of FLT_MAX as Direct3D rounds it.
constexpr float kRangeMax = 1.8446743e19f;
// How far away a directional light sits in the effect arrays.
constexpr float kFarAway = 1e19f;

// The camera-space placement of a light: its frame's matrix (null for the
// camera's own frame, which a light without a frame also lies in) and that
// frame's determinant.
struct CFrameSpace {
    const CMatrix* matrix = nullptr;
    float scale = 1.0f;
};

// Without a frame or a matrix this yields null and scale 1, and callers then use the light's local
// values unchanged as camera-space values.
CFrameSpace frameSpaceOf(JNode& light)
{
    JNode* frame = light.getFrameNode();
    if (!frame)
        return {};
    const CMatrix* matrix = JNode::getCameraSpaceMatrix(frame);
    if (!matrix)
        return {};
    return {matrix, getCameraSpaceScale(frame)};
}

D3DCOLORVALUE colourOf(const CValueSlot<CVector3<float>>& slot)
{
    const CVector3<float> c = slot.getValueOr(CVector3<float>());
    return D3DCOLORVALUE{c.x, c.y, c.z, 0.0f};
}

// A counting pass: nothing is written, only the counters move.
bool writesNothing(const EffectLightArrays& a)
{
    return !a.diffuse && !a.ambient && !a.direction && !a.position && !a.attenuation;
}

D3DVECTOR toD3D(const CVector3<float>& v) { return D3DVECTOR{v.x, v.y, v.z}; }

// With Direct3D's row vectors, the third row is where the matrix sends the direction (0, 0, 1).
// Its length carries the frame's scale.
CVector3<float> zAxisOf(const CMatrix& m) { return CVector3<float>(m._31, m._32, m._33); }

} // namespace

float getCameraSpaceScale(JNode* frame)
{
    JNode* owner = frame ? frame->getFrameNode() : nullptr;
    // A frame that has no frame node of its own is measured by the view matrix alone.
    if (!owner)
        return D3DXMatrixDeterminant(&getViewMatrix());
    if (!JNode::getInverseCameraSpaceMatrix(owner))
        return 1.0f;
    // The inverse's cache keeps the determinant of the matrix it inverted.
    return owner->getRenderState().inverseCameraSpace.determinant;
}

// The stored frame and epochs start one behind the current counters, so the first refresh and the
// first effect entry are not mistaken for up to date: at epoch 7 the light starts with 6. Members
// initialise in declaration order, so recordEpoch must stay declared before effectEpoch, which
// copies it.
JLight::JLight(const CVector3<float>& a, const CVector3<float>& d, const CVector3<float>& s)
    : JNode(static_cast<JAbstractValue<CMatrix>*>(nullptr)), lastFrame(getRenderFrameCounter() - 1),
      recordEpoch(getCameraSpaceEpoch() - 1), effectEpoch(recordEpoch), ambient(a), diffuse(d), specular(s)
{
}

// Lit nodes, the device slot and the enabled state are not taken from the source.
JLight::JLight(const JLight& source, CloneMap* cloneMap)
    : JNode(source, cloneMap), lastFrame(getRenderFrameCounter() - 1),
      recordEpoch(getCameraSpaceEpoch() - 1), effectEpoch(recordEpoch)
{
    ambient.cloneFrom(source.ambient, cloneMap);
    diffuse.cloneFrom(source.diffuse, cloneMap);
    specular.cloneFrom(source.specular, cloneMap);
    flares.resize(source.flares.size());
    for (std::size_t i = 0; i < flares.size(); ++i) {
        cloneOrShare(source.flares[i].texture.get(), flares[i].texture, cloneMap);
        flares[i].size = source.flares[i].size;
    }
}

// Every lit node holds a reference to this light, so none is left by now.
// A light still switched on leaves the active set and its slot.
JLight::~JLight()
{
    if (programExiting())
        return;
    if (ILightDevice* device = getLightDevice()) {
        if (enabled)
            device->setLightActive(*this, false);
        if (deviceLightIndex >= 0)
            device->returnLightIndex(deviceLightIndex);
    }
}

void JLight::addToEffectLights(EffectLightArrays&) {}

void JLight::validate()
{
    JNode::validate();
    // Puts the effect entry one epoch behind, so values changed before this validation are read
    // again at the next use.
    effectEpoch = getCameraSpaceEpoch() - 1;
    registerDeviceNotify(this, 0);
}

void JLight::invalidate()
{
    // Mirrors validate: the device registration is made after the node's validation and dropped
    // before its invalidation.
    unregisterDeviceNotify(this, 0);
    JNode::invalidate();
}

void JLight::toggleDeviceLight()
{
    enabled = !enabled;
    ILightDevice* device = getLightDevice();
    if (!device)
        return;
    if (enabled) {
        // A light switched on holds a slot when a device is reset.
        ensureValid();
        device->setLightActive(*this, true);
        // The record is brought up to date before lightEnable below, so the slot is not switched
        // on with old data.
        refreshDeviceLight();
    } else {
        device->setLightActive(*this, false);
    }
    // A negative index means no slot is held; the enabled flag still changes, but the device has
    // nothing to switch.
    if (deviceLightIndex >= 0)
        device->lightEnable(deviceLightIndex, enabled);
}

// Filters twice before rebuilding the record. If the epoch moves from 12 to 13 within the same
// frame and camera, 13 is stored and the record stays; a new camera or frame leads to
// updateDeviceLight.
void JLight::refreshDeviceLight()
{
    // Neither camera nor frame can have changed within one epoch.
    const std::uint32_t epoch = getCameraSpaceEpoch();
    if (recordEpoch == epoch)
        return;
    recordEpoch = epoch;
    const JCamera* camera = getCurrentCamera();
    const std::uint32_t frame = getRenderFrameCounter();
    if (lastCamera == camera && lastFrame == frame)
        return;
    lastCamera = camera;
    lastFrame = frame;
    updateDeviceLight();
}

void JLight::onResetDevice()
{
    ILightDevice* device = getLightDevice();
    if (!device)
        return;
    deviceLightIndex = device->takeLightIndex(*this);
    // The new slot has no record from this light yet. refreshDeviceLight tests both the frame and
    // the epoch, so both must be made stale for the next refresh to write one.
    lastFrame = getRenderFrameCounter() - 1;
    recordEpoch = getCameraSpaceEpoch() - 1;
}

void JLight::onLostDevice()
{
    if (programExiting())
        return;
    ILightDevice* device = getLightDevice();
    if (enabled) {
        // Switching off must come before the slot is returned, because toggleDeviceLight needs the
        // index to disable the light on the device.
        toggleDeviceLight();
        // The applied scope's set now differs from the device in this
        // light, so the next comparison switches it on where it belongs.
        if (JNode* applied = device ? device->getAppliedScope() : nullptr) {
            JNode::CLightList& lights = applied->getEffectiveLights();
            const auto it = std::find(lights.begin(), lights.end(), this);
            if (it != lights.end()) {
                *it = lights.back();
                // Together with the line above this removes the entry by overwriting it with the
                // last one, so the list does not keep its order.
                lights.pop_back();
            } else {
                lights.push_back(this);
            }
            applied->getRenderState().editedEffectiveLights();
        }
    }
    if (device && deviceLightIndex >= 0)
        device->returnLightIndex(deviceLightIndex);
    // Cleared even when there is no device, so setDeviceLight and the destructor see that no slot
    // is held.
    deviceLightIndex = -1;
}

// A colour slot without a value counts as black, and alpha is written as 0.
void JLight::fillColours(D3DLIGHT9& record) const
{
    record.Diffuse = colourOf(diffuse);
    record.Specular = colourOf(specular);
    record.Ambient = colourOf(ambient);
}


// Answers true once per epoch, after refreshing the colours. The epoch is marked as done here, so
// a caller that gets true must fill in position, attenuation and any direction at once, or the old
// ones stay until the epoch moves again.
bool JLight::takeStaleEffectEntry()
{
    const std::uint32_t epoch = getCameraSpaceEpoch();
    if (effectEpoch == epoch)
        return false;
    effectEpoch = epoch;
    effectEntry.diffuse = diffuse.getValueOr(CVector3<float>());
    effectEntry.ambient = ambient.getValueOr(CVector3<float>());
    return true;
}

void JLight::setDeviceLight(const D3DLIGHT9& record) const
{
    // Without a slot the record is dropped; onResetDevice makes the light stale, so it is built
    // again once a slot is held.
    if (deviceLightIndex < 0)
        return;
    if (ILightDevice* device = getLightDevice())
        device->setLight(deviceLightIndex, record);
}

void JLight::addLitNode(JNode& node)
{
    // Both sides change together: the light files the node by address, the node holds a counted
    // reference. Adding a node twice changes nothing and reports no change.
    if (litNodes.insert(&node).second) {
        node.lights.insert(CRefPtr<JLight>(this));
        noteLitNodesChanged();
    }
}

void JLight::removeLitNode(JNode& node)
{
    if (litNodes.erase(&node) == 0)
        return;
    // The node may hold the last reference to this light.
    CRefPtr<JLight> keep(this);
    // keep serves as the search key as well as the guard, so the light may be deleted when this
    // function returns, and callers without their own reference must not use it afterwards.
    node.lights.erase(keep);
    noteLitNodesChanged();
}

void JDirectionalLight::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

namespace {
// A plain pointer that owns nothing: whoever installs a queue must reset it before the queue goes
// away. While it is null, flares are not queued.
ILensFlareQueue* currentFlareQueue = nullptr;
} // namespace

void setLensFlareQueue(ILensFlareQueue* queue) { currentFlareQueue = queue; }
ILensFlareQueue* getLensFlareQueue() { return currentFlareQueue; }

void JLight::addFlare(JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>* texture, float size,
    JAbstractValue<CVector3<float>>* colour)
{
    flares.push_back(CFlareElement{texture, size, colour});
}

void JLight::setInvalid(bool value)
{
    for (const CFlareElement& flare : flares)
        if (flare.texture)
            flare.texture->setInvalid(value);
}

void JDirectionalLight::render(bool, IRenderContext&)
{
    if (getFlares().empty())
        return;
    if (ILensFlareQueue* queue = getLensFlareQueue())
        queue->queueFlares(*this);
}

void JDirectionalLight::updateDeviceLight()
{
    // Zeroed first, so the fields a directional light does not set, such as position and range,
    // are 0.
    D3DLIGHT9 record{};
    record.Type = D3DLIGHT_DIRECTIONAL;
    fillColours(record);
    const CFrameSpace space = frameSpaceOf(*this);
    record.Direction = space.matrix ? toD3D(zAxisOf(*space.matrix)) : D3DVECTOR{0.0f, 0.0f, 1.0f};
    setDeviceLight(record);
}

void JDirectionalLight::addToEffectLights(EffectLightArrays& arrays)
{
    const int i = arrays.nextDirectional;
    // A total of 0 means no limit. With a total of 4, indexes 0 to 3 are taken and a fifth light
    // returns here without moving the counter.
    if (arrays.total != 0 && i >= arrays.total)
        return;
    // Moves ahead of the writesNothing test, since a counting pass needs the counter and nothing
    // else.
    arrays.nextDirectional = i + 1;
    if (writesNothing(arrays))
        return;
    if (takeStaleEffectEntry()) {
        const CFrameSpace space = frameSpaceOf(*this);
        CEffectEntry& e = effectEntry;
        e.direction = space.matrix ? zAxisOf(*space.matrix).getNormalized() : CVector3<float>(0, 0, 1);
        // The unit length from the line above makes the distance exact: direction (0, 0, 1) gives
        // position (0, 0, -1e19), against the way the light travels. Squared, that distance is
        // 1e38, which still fits in a float.
        e.position = e.direction * -kFarAway;
        // A constant term of 1 and no distance terms: the light does not weaken over its huge
        // distance.
        e.attenuation = CVector3<float>(1, 0, 0);
    }
    writeEffectEntry(arrays, i, true);
}

JPointLight::JPointLight(const CVector3<float>& a, const CVector3<float>& d, const CVector3<float>& s,
    const CVector3<float>& p, const CVector3<float>& att)
    : JLight(a, d, s), position(p), attenuation(att)
{
    // Set in the body because the member belongs to the base class. Spot lights keep this kind
    // too, as their constructors run this one.
    effectKind = EffectKind::Point;
}

JPointLight::JPointLight(const JPointLight& source, CloneMap* cloneMap)
    : JLight(source, cloneMap), storedValues(source.storedValues)
{
    effectKind = EffectKind::Point;
    position.cloneFrom(source.position, cloneMap);
    attenuation.cloneFrom(source.attenuation, cloneMap);
}

void JPointLight::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const { cloneAs(*this, out, cloneMap); }

void JPointLight::validate()
{
    JLight::validate();
    // Own constants are always current; connected values are brought up
    // to date.
    if (position.isConnected())
        if (JAbstractValue<CVector3<float>>* value = position.get())
            value->ensureValid();
    if (attenuation.isConnected())
        if (JAbstractValue<CVector3<float>>* value = attenuation.get())
            value->ensureValid();
}

void JPointLight::fillPointRecord(D3DLIGHT9& record, D3DLIGHTTYPE type, bool scaleAttenuation)
{
    record.Type = type;
    fillColours(record);
    const CFrameSpace space = frameSpaceOf(*this);
    const CVector3<float> local = position.getValueOr(CVector3<float>());
    record.Position = toD3D(space.matrix ? local.transformCoord(*space.matrix) : local);
    // With the largest range, distance is limited by the attenuation terms alone.
    record.Range = kRangeMax;
    const CVector3<float> a = attenuation.getValueOr(CVector3<float>());
    record.Attenuation0 = a.x;
    record.Attenuation1 = a.y;
    record.Attenuation2 = a.z;
    if (scaleAttenuation) {
        // The cube root of the determinant is the frame's length scale; fabs keeps it positive for
        // mirrored frames. Determinant 8 gives s = 2, so attenuation (1, 0.5, 0.25) becomes (1,
        // 0.25, 0.0625). A point 2 units away locally is 4 away in camera space, and both sums
        // give 3.
        const float s = std::cbrt(std::fabs(space.scale));
        record.Attenuation1 = a.y / s;
        record.Attenuation2 = a.z / (s * s);
    }
}

void JPointLight::updateDeviceLight()
{
    D3DLIGHT9 record{};
    fillPointRecord(record, D3DLIGHT_POINT, true);
    setDeviceLight(record);
}

void JPointLight::addToEffectLights(EffectLightArrays& arrays)
{
    const int i = arrays.nextPoint;
    if (arrays.total != 0 && i >= arrays.total)
        return;
    arrays.nextPoint = i + 1;
    if (writesNothing(arrays))
        return;
    if (takeStaleEffectEntry()) {
        const CFrameSpace space = frameSpaceOf(*this);
        const CVector3<float> local = position.getValueOr(CVector3<float>());
        // The inverse of the length scale used for the device record: determinant 8 gives 0.5, so
        // the linear term is halved and the quadratic one quartered.
        const float f = 1.0f / std::cbrt(std::fabs(space.scale));
        const CVector3<float> a = attenuation.getValueOr(CVector3<float>());
        effectEntry.position = space.matrix ? local.transformCoord(*space.matrix) : local;
        effectEntry.attenuation = CVector3<float>(a.x, a.y * f, a.z * f * f);
    }
    // Spot lights enter as point lights: no direction.
    writeEffectEntry(arrays, i, false);
}

JSpotLight::JSpotLight(const CVector3<float>& a, const CVector3<float>& d, const CVector3<float>& s,
    const CVector3<float>& p, const CVector3<float>& att, float th, float ph, float fo)
    : JPointLight(a, d, s, p, att), theta(th), phi(ph), falloff(fo)
{
}

JSpotLight::JSpotLight(const JSpotLight& source, CloneMap* cloneMap) : JPointLight(source, cloneMap)
{
    theta.cloneFrom(source.theta, cloneMap);
    phi.cloneFrom(source.phi, cloneMap);
    falloff.cloneFrom(source.falloff, cloneMap);
}

void JSpotLight::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const { cloneAs(*this, out, cloneMap); }

void JSpotLight::updateDeviceLight()
{
    D3DLIGHT9 record{};
    fillPointRecord(record, D3DLIGHT_SPOT, false);
    // fillPointRecord places the position but not the direction, so the frame is looked up again
    // for its z axis.
    const CFrameSpace space = frameSpaceOf(*this);
    record.Direction = space.matrix ? toD3D(zAxisOf(*space.matrix)) : D3DVECTOR{0.0f, 0.0f, 1.0f};
    record.Falloff = falloff.getValueOr(0.0f);
    record.Theta = theta.getValueOr(0.0f);
    record.Phi = phi.getValueOr(0.0f);
    setDeviceLight(record);
}

CRefPtr<JLight> castNodeToLight(const CRefPtr<JNode>& node)
{
    CRefPtr<JLight> light;
    return refCast(light, node);
}

} // namespace Brak
