// Brak::JArcBallController: rotates about a centre by dragging a point on a
// virtual ball (left button), pans with the right button and moves in depth
// with the middle one.
#pragma once

#include "engine/core/math/Quaternion.h"
#include "engine/core/math/Vector3.h"
#include "engine/render/camera/CameraController.h"

namespace Brak {

class JArcBallController : public JCameraController {
public:
    // Identity rotation, zero pan, radius 1, centre at the origin, previous
    // point (0, 0, 1).
    JArcBallController() = default;
    JArcBallController(const JArcBallController& source, CloneMap* cloneMap);
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    // The pointer on the unit sphere: z = sqrt(1 - x^2 - y^2) inside the
    // unit circle, else (x, y) scaled to length 1 on the equator.
    static CVector3<float> mapToSphere(float x, float y);
    // The shortest turn taking unit vector from onto unit vector to; the
    // identity when they are (nearly) parallel.
    static CQuaternion<float> shortestArc(const CVector3<float>& from, const CVector3<float>& to);

    CVector3<float> previousPoint{0.0f, 0.0f, 1.0f};
    CQuaternion<float> rotation = CQuaternion<float>::identity();
    CVector3<float> pan{0.0f, 0.0f, 0.0f};
    float radius = 1.0f;
    CVector3<float> centre{0.0f, 0.0f, 0.0f};

protected:
    // Value = Translation(-centre) x Rotation x Translation(pan + centre).
    CMatrix compute() override;
};

} // namespace Brak
