// Brak::JCamera: a node (without Transform of its own; it sits in its
// parent's frame) with a field of view, near and far planes and a lazily
// computed projection matrix. The projection is registered with the three
// values and with the viewport, so it is computed once per change of any of
// them, of the mode or of the viewport.
#pragma once

#include "engine/core/scene/Node.h"

#include <cstdint>

namespace Brak {

class JCamera : public JNode {
public:
    // FOVMode values: FOV is the vertical field of view (0) or the
    // horizontal one (1); any other mode projects with the identity.
    enum : std::uint32_t { FovVertical = 0, FovHorizontal = 1 };
    // The scene reader's values; the projection reads them for an empty slot.
    static constexpr float defaultFOV = 0.5235988f;
    static constexpr float defaultNearPlane = 3.0f;
    static constexpr float defaultFarPlane = 2000000.0f;

    // Own FOV (radians), near and far values; the mode stored.
    JCamera(float fov, float nearPlane, float farPlane, std::uint32_t fovMode = FovVertical);
    // Clone-map copy: own values copied, connected ones shared (or cloned
    // when they ask for it); the projection is recomputed.
    JCamera(const JCamera& source, CloneMap* cloneMap);
    ~JCamera() override;

    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    // Marks the camera changed, then stores the mode.
    void setFOVMode(std::uint32_t mode);
    std::uint32_t getFOVMode() const { return fovMode; }

    void setFOV(float v) { fov.set(*this, v); }
    void setNearPlane(float v) { nearPlane.set(*this, v); }
    void setFarPlane(float v) { farPlane.set(*this, v); }
    void connectFOV(JAbstractValue<float>* v) { fov.connect(*this, v); }
    void connectNearPlane(JAbstractValue<float>* v) { nearPlane.connect(*this, v); }
    void connectFarPlane(JAbstractValue<float>* v) { farPlane.connect(*this, v); }
    // The evaluated values; null when the slot is empty.
    const float* getFOV() const { return fov.getValuePtr(); }
    const float* getNearPlane() const { return nearPlane.getValuePtr(); }
    const float* getFarPlane() const { return farPlane.getValuePtr(); }
    const CValueSlot<float>& getFOVSlot() const { return fov; }
    const CValueSlot<float>& getNearPlaneSlot() const { return nearPlane; }
    const CValueSlot<float>& getFarPlaneSlot() const { return farPlane; }

    // The cached projection, computed when out of date. Aspect is viewport
    // width / height, or 1 while either is 0.
    const CMatrix& getProjectionMatrix();
    bool isProjectionCurrent() const { return projection.isValid(); }

    // Makes this the current camera (nothing when it already is): brings
    // its frame up to date, derives the view matrix (the inverse of its
    // world matrix), computes the world view frustum and hands view and
    // projection to the installed device transforms.
    void makeCurrent();

protected:
    // Script members (engine/core/script).
    const CDispatchMap* getDispatchMap() const override;
    void validate() override;
    void invalidate() override;

private:
    struct CProjection : CDependentObject {
        CMatrix matrix;
    };

    CProjection projection;
    std::uint32_t fovMode = FovVertical;
    CValueSlot<float> fov;
    CValueSlot<float> nearPlane;
    CValueSlot<float> farPlane;
};

} // namespace Brak
