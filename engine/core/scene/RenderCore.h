// What the scene graph needs of the render core and the application shell.
// The scene graph sits below the renderer, so the renderer's side is
// declared here: interfaces it implements and installs at start-up, and the
// few program-wide records both sides share (frame counter, viewport,
// current camera and view frustum, segment query, scene root). Tests install
// fakes and call resetRenderCore between cases.
#pragma once

#include "engine/core/math/BoundingBox.h"
#include "engine/core/math/Matrix.h"
#include "engine/core/math/Vector3.h"
#include "engine/core/scene/BoundingPolytope.h"
#include "engine/core/scene/DependentObject.h"
#include "engine/core/scene/RefPtr.h"

#include <cstdint>
#include <vector>

struct IDirect3DBaseTexture9;
struct D3DLIGHT9;

namespace Brak {

class JNode;
class JCamera;
class JLight;
class CStateSorter;

// Drawing work that a sorter runs later.
class IDrawBatch {
public:
    virtual void draw() = 0;

protected:
    ~IDrawBatch() = default;
};

// A render state that the state sorter groups batches by (the renderer
// calls it CStateSorter::CState). The four fields belong to the sorter's
// regrouping.
class CSorterState {
public:
    virtual void apply() = 0;

protected:
    ~CSorterState() = default;

private:
    friend class CStateSorter;
    std::int32_t count = 0;
    float score = 0.0f;
    std::int32_t scopeEntry = 0; // 0: none in this pass
    std::uint32_t stamp = 0;
};

// Binds texture on a texture stage and counts one texture set; installed by
// the renderer (null: nothing is bound).
using TextureBinder = void (*)(std::uint32_t stage, IDirect3DBaseTexture9* texture);
void setTextureBinder(TextureBinder binder);
TextureBinder getTextureBinder();

// What a node draws into; the scene graph only passes it along. The base
// class is the absence of a sorting renderer: it draws ordered batches at once.
class IRenderContext {
public:
    // Transparent work, sorted by its key (the squared camera distance).
    class COrderedBatch : public IDrawBatch {
    public:
        float sortKey = 0.0f;

    protected:
        ~COrderedBatch() = default;
    };

    virtual ~IRenderContext() = default;
    // Hands over batch at position (relative to the camera).
    virtual void addBatch(const CVector3<float>& position, COrderedBatch& batch)
    {
        (void)position;
        batch.draw();
    }
    // True for a renderer that sorts: groups drawn into it open the effect
    // light scope, groups drawn into the plain context switch device lights.
    virtual bool sorts() const { return false; }
};

// The light scopes that a group opens around its children while they are
// drawn. Scopes nest per node; the outermost exit restores the lights that
// were active before.
class ILightScope {
public:
    // Effect pass: the active light set becomes the inherited lights plus
    // the node's own.
    virtual void pushEffectLights(JNode& node) = 0;
    virtual void popEffectLights(JNode& node) = 0;
    // Fixed-function pass: the node's lights are switched on as device
    // lights, and off again on the outermost exit.
    virtual void enableDeviceLights(JNode& node) = 0;
    virtual void disableDeviceLights(JNode& node) = 0;
    // node, which has opened scopes, drops its effective lights (it is
    // invalidated or destroyed): no scope may stand on them any more.
    virtual void forgetScope(JNode& node) { (void)node; }

protected:
    ~ILightScope() = default;
};

// The device side of the lights, installed by the renderer beside the
// light scopes: the device light table, the active-light set and the
// device calls. Without it lights only flip their own flags.
class ILightDevice {
public:
    // Stores light in the first free slot of the table and answers it.
    virtual int takeLightIndex(JLight& light) = 0;
    // Frees slot index (nothing for -1).
    virtual void returnLightIndex(int index) = 0;
    // light was switched on (joins the active set) or off (leaves it).
    virtual void setLightActive(JLight& light, bool on) = 0;
    // The node whose effective lights are switched on in the device, or null.
    virtual JNode* getAppliedScope() = 0;
    // SetLight and LightEnable on the device; results are ignored.
    virtual void setLight(int index, const D3DLIGHT9& record) = 0;
    virtual void lightEnable(int index, bool on) = 0;

protected:
    ~ILightDevice() = default;
};

// Receives the view and projection transforms of the camera made current.
class IDeviceTransforms {
public:
    virtual void setViewTransforms(const CMatrix& view, const CMatrix& projection) = 0;

protected:
    ~IDeviceTransforms() = default;
};

// Installs the renderer's implementations (null: none; scopes and
// transforms are then skipped).
void setLightScope(ILightScope* scope);
ILightScope* getLightScope();
void setLightDevice(ILightDevice* device);
ILightDevice* getLightDevice();
void setDeviceTransforms(IDeviceTransforms* target);
IDeviceTransforms* getDeviceTransforms();

// The render frame counter, advanced once per drawn frame.
std::uint32_t getRenderFrameCounter();
void advanceRenderFrame();

namespace detail {
inline std::uint32_t cameraSpaceEpoch = 0;
} // namespace detail
// Changes whenever the frame counter advances or a camera is made current
// (also the same one again): a cache of camera-space data built at one
// epoch is current while the epoch stays. Inline: per-draw caches read it.
inline std::uint32_t getCameraSpaceEpoch() { return detail::cameraSpaceEpoch; }

namespace detail {
inline std::uint64_t litNodesVersion = 1;
inline std::uint64_t lightSetStamp = 0;
} // namespace detail
// Rises whenever a light is attached to or detached from a node: what a
// light scope's set is computed from changed somewhere.
inline std::uint64_t getLitNodesVersion() { return detail::litNodesVersion; }
inline void noteLitNodesChanged() { ++detail::litNodesVersion; }
// A stamp no light set has carried before (never 0).
inline std::uint64_t newLightSetStamp() { return ++detail::lightSetStamp; }

// The current viewport. Changing its size invalidates the dependency
// object, with which cameras register their projection.
std::uint32_t getViewportWidth();
std::uint32_t getViewportHeight();
void setViewportSize(std::uint32_t width, std::uint32_t height);
CDependentObject& getViewportDependency();

// The camera made current by JCamera::makeCurrent, or null.
JCamera* getCurrentCamera();
// The view matrix of the current camera (inverse of its world matrix).
const CMatrix& getViewMatrix();

// The view frustum in world space: the planes of view x projection of the
// current camera. setViewFrustum replaces it (the renderer's own volumes,
// tests).
JBoundingPolytope& getViewFrustum();
void setViewFrustum(const JBoundingPolytope& frustum);

// A segment between two world points.
struct CSegment {
    CVector3<float> start;
    CVector3<float> end;
};

// The segment-query record: the mask that a node's flag 2 must share a bit
// with, and the hit the drawable classes record. With boxOnly set, a model
// is hit when the segment meets its bounding box; hitPoint is the hit in the
// hit node's frame.
//
// A hit query of many segments (a particle system's tracers) also records
// the caller's flag, the querying system, the query box in that system's
// frame, the candidate nodes it collected, and its result: non-zero once a
// segment has hit a candidate.
struct CSegmentQuery {
    std::uint32_t mask = 0;
    JNode* hitNode = nullptr;
    void* hitData = nullptr;
    bool boxOnly = false;
    CVector3<float> hitPoint;
    bool flag = false;
    JNode* system = nullptr;
    CBoundingBox<float> box;
    std::vector<JNode*> candidates;
    std::uint32_t result = 0;
};
CSegmentQuery& getSegmentQuery();

// The node drawn by the frame. Setting a new root takes a reference to it,
// releases the old one and raises the root-changed flag; setting the root
// it already is does nothing.
void setSceneRoot(const CRefPtr<JNode>& root);
CRefPtr<JNode> getSceneRoot();
// Returns the root-changed flag and clears it.
bool takeSceneRootChanged();

// Still frames. A scene root whose picture changes only through input says
// so in each update (allowStillFrame); whatever moves by itself on screen
// asks for the next frame to be drawn (requestRedraw). The game's loop then
// runs no frame until input comes, a redraw was asked or a refresh is due.
void allowStillFrame();
void requestRedraw();
// True when still frames were allowed since the last call and no redraw was
// asked; clears both marks.
bool takeStillFrame();

// Back to the start state: no scopes, light device, transform target or texture binder, counter 0,
// viewport 0 x 0, no camera, no frustum planes, empty query and no root.
void resetRenderCore();

namespace detail {
void setCurrentCamera(JCamera* camera, const CMatrix& view);
} // namespace detail

} // namespace Brak
