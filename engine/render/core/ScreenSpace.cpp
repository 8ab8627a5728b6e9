#include "engine/render/core/ScreenSpace.h"

#include "engine/core/scene/BoundingPolytope.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/render/core/RenderDevice.h"

namespace Brak {

CNoCameraScope::CNoCameraScope() : camera(getCurrentCamera())
{
    detail::setCurrentCamera(nullptr, CMatrix::identity());
    setViewFrustum(JBoundingPolytope());
    if (IDeviceTransforms* target = getDeviceTransforms())
        target->setViewTransforms(CMatrix::identity(), CMatrix::identity());
    forgetWorldTransform();
}

CNoCameraScope::~CNoCameraScope()
{
    if (camera)
        camera->makeCurrent();
    forgetWorldTransform();
}

} // namespace Brak
