/*
 * Orbits a target by keeping three angles and an offset, which mouse drags change within limits.
 * The matrix places the offset in the rotated frame and then adds the target. Offset changes show
 * at once, but angle changes appear only in the next evaluation, because the rotation is built
 * before the input is read.
 */
#include "engine/render/camera/OrbitController.h"

#include "engine/render/framework/FrameTiming.h"

#include <algorithm>

namespace Brak {

namespace {

// Within [low, high]; high wins when the bounds cross.
float hold(float v, float low, float high) { return std::min(std::max(v, low), high); }

} // namespace

JOrbitController::JOrbitController() = default;

JOrbitController::JOrbitController(const JOrbitController& source, CloneMap* cloneMap)
    : JCameraController(source, cloneMap), rotation(source.rotation), yaw(source.yaw), pitch(source.pitch),
      roll(source.roll), offset(source.offset), target(source.target), zoomBound(source.zoomBound),
      yawOn(source.yawOn), pitchOn(source.pitchOn), rollOn(source.rollOn), zoomOn(source.zoomOn),
      panOn(source.panOn)
{
    sensitivity.cloneFrom(source.sensitivity, cloneMap);
}

void JOrbitController::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

void JOrbitController::setSensitivity(float v)
{
    // The slot does not mark its owner when it stores into an own value, so that is done here.
    markChanged();
    sensitivity.set(*this, v);
}

CMatrix JOrbitController::compute()
{
    const CMouseState& mouse = getMouseState();
    const CMouseState& previous = getPreviousMouseState();
    const float dx = mouse.x - previous.x;
    const float dy = mouse.y - previous.y;
    const bool left = mouse.buttons[0] != 0;
    const bool right = mouse.buttons[1] != 0;
    const bool middle = mouse.buttons[2] != 0;

    // The rotation from the angles before this input.
    CMatrix rz, rx, ry;
    D3DXMatrixRotationZ(&rz, roll);
    D3DXMatrixRotationX(&rx, pitch);
    D3DXMatrixRotationY(&ry, yaw);
    rotation = rz * rx * ry;

    if (!left) {
        // With zoomBound = 2 the upper limit is -2: z = -1 moved by 0.5 becomes -0.5 and is held
        // at -2.
        if (right && zoomOn)
            offset.z = hold(offset.z + dy * getSensitivity(), -zoomLimit, -zoomBound);
    } else if (!right) {
        if (yawOn)
            yaw += dx;
        if (pitchOn)
            pitch -= dy;
        // Applied even with pitch switched off, so an angle set from outside is also pulled in, to
        // just short of a quarter turn.
        pitch = hold(pitch, -angleLimit, angleLimit);
    } else if (panOn) {
        const float s = getSensitivity();
        offset.x += dx * s;
        offset.y += dy * s;
    }
    // Independent of the other buttons, at half rate: dx = 0.2 rolls by 0.1 radians.
    if (middle && rollOn)
        roll = hold(roll + dx * 0.5f, -angleLimit, angleLimit);

    return CMatrix::createTranslation(offset) * rotation * CMatrix::createTranslation(target);
}

} // namespace Brak
