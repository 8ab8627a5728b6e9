/*
 * Turns pointer drags into a matrix that rotates about a centre and then pans. Each evaluation
 * maps the pointer onto a unit sphere, multiplies the turn since the last point into the kept
 * rotation, and adds right or middle drags to the kept pan. The result is rebuilt from that kept
 * state, so input builds up from one evaluation to the next.
 */
#include "engine/render/camera/ArcBallController.h"

#include "engine/render/core/RenderDevice.h"
#include "engine/render/framework/FrameTiming.h"

#include <algorithm>
#include <cmath>

namespace Brak {

JArcBallController::JArcBallController(const JArcBallController& source, CloneMap* cloneMap)
    : JCameraController(source, cloneMap), previousPoint(source.previousPoint), rotation(source.rotation),
      pan(source.pan), radius(source.radius), centre(source.centre)
{
}

void JArcBallController::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

CVector3<float> JArcBallController::mapToSphere(float x, float y)
{
    const float squared = x * x + y * y;
    // For example (0.6, 0) lifts to (0.6, 0, 0.8), while (3, 4) has length 5 and lands on the rim
    // at (0.6, 0.8, 0).
    if (squared <= 1.0f)
        return {x, y, std::sqrt(1.0f - squared)};
    const float length = std::sqrt(squared);
    return {x / length, y / length, 0.0f};
}

CQuaternion<float> JArcBallController::shortestArc(const CVector3<float>& from, const CVector3<float>& to)
{
    CVector3<float> axis;
    D3DXVec3Cross(&axis, &from, &to);
    const float length = D3DXVec3Length(&axis);
    // A cross product this short gives no usable axis, and normalising it could divide by zero.
    if (length < 1e-6f)
        return CQuaternion<float>::identity();
    axis *= 1.0f / length;
    // Rounding can push the dot product of unit vectors just past 1, where acos would return NaN.
    const float angle = std::acos(std::clamp(D3DXVec3Dot(&from, &to), -1.0f, 1.0f));
    return CQuaternion<float>::createRotationAxis(axis, angle);
}

CMatrix JArcBallController::compute()
{
    const CMouseState& mouse = getMouseState();
    const CMouseState& previous = getPreviousMouseState();
    const bool left = mouse.buttons[0] != 0;
    const bool right = mouse.buttons[1] != 0;
    const bool middle = mouse.buttons[2] != 0;

    const CVector3<float> point = mapToSphere(mouse.x, mouse.y);
    if (left)
        rotation = rotation * shortestArc(previousPoint, point);
    // Stored with the button up as well, so a new drag starts from where the pointer is and does
    // not jump.
    previousPoint = point;

    if (right || middle) {
        const D3DSURFACE_DESC& back = getBackBufferDesc();
        const float side = float(std::min(back.Width, back.Height));
        if (side > 0.0f) {
            const float dx = (mouse.x - previous.x) * radius / side;
            const float dy = (mouse.y - previous.y) * radius / side;
            if (right) {
                pan.x += 2.0f * dx;
                pan.y -= 2.0f * dy;
            } else {
                pan.z -= 5.0f * dy;
            }
        }
    }
    // With row vectors the leftmost factor acts first: the centre goes to the origin, the turn is
    // applied, then centre and pan are added back. The centre itself lands on pan + centre
    // whatever the rotation.
    return CMatrix::createTranslation(-centre) * CMatrix::createRotationQuaternion(rotation) *
           CMatrix::createTranslation(pan + centre);
}

} // namespace Brak
