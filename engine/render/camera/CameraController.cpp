/*
 * Keeps a camera matrix fresh by re-entering the dirty-value list after each evaluation, since the
 * frame move empties that list. Derived controllers supply only compute(); validity, time stamp
 * and list membership are handled here.
 */
#include "engine/render/camera/CameraController.h"

#include "engine/core/values/Clock.h"
#include "engine/render/core/Frame.h"

namespace Brak {

JCameraController::JCameraController() { value = CMatrix::identity(); }

JCameraController::JCameraController(const JCameraController& source, CloneMap* cloneMap)
    : JAbstractValue<CMatrix>(source, cloneMap)
{
    value = source.value;
}

JCameraController::~JCameraController()
{
    if (!programExiting())
        removeDirtyValue(*this);
}

void JCameraController::validate()
{
    stamp = getClock().getTime();
    addDirtyValue(*this);
}

void JCameraController::invalidate()
{
    // Leaves the list first, so an invalidated controller does not stay queued.
    if (!programExiting())
        removeDirtyValue(*this);
    stamp = staleStamp;
    JAbstractValue<CMatrix>::invalidate();
}

void JCameraController::evaluate()
{
    ensureValid();
    value = compute();
    stamp = getClock().getTime();
    setValid(true);
    // The frame move empties the list: come back for the next frame.
    addDirtyValue(*this);
}

} // namespace Brak
