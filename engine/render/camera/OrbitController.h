// Brak::JOrbitController: orbits a target under mouse control. Left drag
// turns (yaw, pitch), right drag zooms, both pan, middle drag rolls. The
// camera code sets the members directly.
#pragma once

#include "engine/core/math/Vector3.h"
#include "engine/core/values/ValueSlot.h"
#include "engine/render/camera/CameraController.h"

namespace Brak {

class JOrbitController : public JCameraController {
public:
    // Pitch and roll stay within +-angleLimit radians.
    static constexpr float angleLimit = 1.5676548f;
    // z never goes below -zoomLimit.
    static constexpr float zoomLimit = 1e8f;

    // Identity rotation, zero angles, offset (0, 0, -1), target at the
    // origin, zoom bound -1e8, every switch on, own sensitivity 1.
    JOrbitController();
    // Clone-map copy: the fields; a connected sensitivity through
    // cloneOrShare, an own one as a new own value.
    JOrbitController(const JOrbitController& source, CloneMap* cloneMap);
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    // Stores into the own sensitivity, or replaces a shared one by a new own
    // value; marks the controller changed.
    void setSensitivity(float value);
    // Shares value as the sensitivity (null: 1).
    void connectSensitivity(JAbstractValue<float>* value) { sensitivity.connect(*this, value); }
    float getSensitivity() const { return sensitivity.getValueOr(1.0f); }
    const CValueSlot<float>& getSensitivitySlot() const { return sensitivity; }

    // The rotation the last evaluation used: RotationZ(roll) x
    // RotationX(pitch) x RotationY(yaw).
    CMatrix rotation = CMatrix::identity();
    float yaw = 0.0f;
    float pitch = 0.0f;
    float roll = 0.0f;
    // The camera's position in the target's rotated frame; z is the
    // distance (negative: in front), held within [-1e8, -zoomBound].
    CVector3<float> offset{0.0f, 0.0f, -1.0f};
    CVector3<float> target{0.0f, 0.0f, 0.0f};
    float zoomBound = -1e8f;
    bool yawOn = true;
    bool pitchOn = true;
    bool rollOn = true;
    bool zoomOn = true;
    bool panOn = true;

protected:
    // Value = Translation(offset) x R x Translation(target), R from the
    // angles before this evaluation's input. The previous pointer position
    // is left alone.
    CMatrix compute() override;

private:
    CValueSlot<float> sensitivity{1.0f};
};

} // namespace Brak
