// Brak::CNoCameraScope: screen-space drawing inside a camera's frame. While
// the scope lives no camera is current: the view is the identity, the view
// frustum has no planes, the device's view and projection are the identity
// and the world-transform cache is forgotten, so a sheet's camera-space
// matrix lands on the screen as it would with no camera at all. At its end
// the camera current before is made current again; when there was none,
// no camera is current again.
#pragma once

#include "engine/core/scene/Camera.h"
#include "engine/core/scene/RefPtr.h"
#include "engine/render/core/Viewport.h"

namespace Brak {

class CNoCameraScope {
public:
    CNoCameraScope();
    ~CNoCameraScope();
    CNoCameraScope(const CNoCameraScope&) = delete;
    CNoCameraScope& operator=(const CNoCameraScope&) = delete;

    // The camera made current again at the end (may be null).
    JCamera* getRememberedCamera() const { return camera.get(); }

private:
    CRefPtr<JCamera> camera;
    CViewportCameraNote note;
};

} // namespace Brak
