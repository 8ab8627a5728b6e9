#include "engine/core/scene/RenderCore.h"

#include "engine/core/scene/Node.h"

namespace Brak {

namespace {

struct CRenderCoreState {
    ILightScope* lightScope = nullptr;
    ILightDevice* lightDevice = nullptr;
    IDeviceTransforms* deviceTransforms = nullptr;
    TextureBinder textureBinder = nullptr;
    std::uint32_t frameCounter = 0;
    std::uint32_t viewportWidth = 0;
    std::uint32_t viewportHeight = 0;
    JCamera* currentCamera = nullptr;
    CMatrix viewMatrix = CMatrix::identity();
    CSegmentQuery segmentQuery;
    CRefPtr<JNode> sceneRoot;
    bool sceneRootChanged = false;
    bool stillAllowed = false;
    bool redrawRequested = false;
};

CRenderCoreState& state()
{
    static CRenderCoreState s;
    return s;
}

// The viewport's dependency part stays valid, so that every change reaches
// the cameras registered with it.
CDependentObject& viewportDependency()
{
    static CDependentObject dependency = [] {
        CDependentObject d;
        d.setValid(true);
        return d;
    }();
    return dependency;
}

JBoundingPolytope& viewFrustum()
{
    static JBoundingPolytope frustum;
    return frustum;
}

} // namespace

void setLightScope(ILightScope* scope) { state().lightScope = scope; }
ILightScope* getLightScope() { return state().lightScope; }
void setLightDevice(ILightDevice* device) { state().lightDevice = device; }
ILightDevice* getLightDevice() { return state().lightDevice; }
void setDeviceTransforms(IDeviceTransforms* target) { state().deviceTransforms = target; }
IDeviceTransforms* getDeviceTransforms() { return state().deviceTransforms; }

void setTextureBinder(TextureBinder binder) { state().textureBinder = binder; }
TextureBinder getTextureBinder() { return state().textureBinder; }

std::uint32_t getRenderFrameCounter() { return state().frameCounter; }
void advanceRenderFrame()
{
    ++state().frameCounter;
    ++detail::cameraSpaceEpoch;
}

std::uint32_t getViewportWidth() { return state().viewportWidth; }
std::uint32_t getViewportHeight() { return state().viewportHeight; }

void setViewportSize(std::uint32_t width, std::uint32_t height)
{
    state().viewportWidth = width;
    state().viewportHeight = height;
    CDependentObject& dependency = viewportDependency();
    dependency.invalidate();
    dependency.setValid(true);
}

CDependentObject& getViewportDependency() { return viewportDependency(); }

JCamera* getCurrentCamera() { return state().currentCamera; }
const CMatrix& getViewMatrix() { return state().viewMatrix; }

JBoundingPolytope& getViewFrustum() { return viewFrustum(); }
void setViewFrustum(const JBoundingPolytope& frustum) { viewFrustum() = frustum; }

CSegmentQuery& getSegmentQuery() { return state().segmentQuery; }

void setSceneRoot(const CRefPtr<JNode>& root)
{
    CRenderCoreState& s = state();
    if (s.sceneRoot == root)
        return;
    s.sceneRoot = root;
    s.sceneRootChanged = true;
}

CRefPtr<JNode> getSceneRoot() { return state().sceneRoot; }

bool takeSceneRootChanged()
{
    const bool changed = state().sceneRootChanged;
    state().sceneRootChanged = false;
    return changed;
}

void allowStillFrame() { state().stillAllowed = true; }

void requestRedraw() { state().redrawRequested = true; }

bool takeStillFrame()
{
    CRenderCoreState& s = state();
    const bool still = s.stillAllowed && !s.redrawRequested;
    s.stillAllowed = false;
    s.redrawRequested = false;
    return still;
}

void resetRenderCore()
{
    CRenderCoreState& s = state();
    s.sceneRoot = nullptr;
    s = CRenderCoreState();
    setViewportSize(0, 0);
    viewFrustum() = JBoundingPolytope();
    // Never back to an earlier epoch: caches made before stay out of date.
    ++detail::cameraSpaceEpoch;
}

namespace detail {

void setCurrentCamera(JCamera* camera, const CMatrix& view)
{
    state().currentCamera = camera;
    state().viewMatrix = view;
    ++detail::cameraSpaceEpoch;
}

} // namespace detail

} // namespace Brak
