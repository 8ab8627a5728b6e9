#include "engine/render/core/ScreenSpace.h"

#include "engine/core/scene/BoundingPolytope.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/render/core/RenderDevice.h"

namespace Brak {

namespace {

void makeNoCameraCurrent()
{
    detail::setCurrentCamera(nullptr, CMatrix::identity());
    setViewFrustum(JBoundingPolytope());
    if (IDeviceTransforms* target = getDeviceTransforms())
        target->setViewTransforms(CMatrix::identity(), CMatrix::identity());
}

} // namespace

CNoCameraScope::CNoCameraScope() : camera(getCurrentCamera()), note(getViewportCameraNote())
{
    makeNoCameraCurrent();
    forgetWorldTransform();
}

CNoCameraScope::~CNoCameraScope()
{
    // A camera made current inside the scope (a viewport's) goes too.
    if (camera)
        camera->makeCurrent();
    else if (getCurrentCamera())
        makeNoCameraCurrent();
    // A viewport inside noted its own camera; the one put back is as before.
    setViewportCameraNote(note);
    forgetWorldTransform();
}

} // namespace Brak
