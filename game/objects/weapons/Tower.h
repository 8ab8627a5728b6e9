// JTower: an aircraft's gun turret. One JGun (the record "M4") and a
// gunner camera sit on a pivot that turns by yaw about the tower's y axis
// and by pitch about its x axis, within the limits of the aircraft type.
// A turret whose yaw span is a full turn wraps its yaw freely.
#pragma once

#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Group.h"
#include "game/objects/weapons/Gun.h"

class CStructuredDataText;
class JGameSound3D;

// Yaw limits a1..a2 and pitch limits b1..b2, in radians.
struct CTurretLimits {
    float a1 = 0.0f;
    float a2 = 0.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
};

// A section { a1 <deg> a2 <deg> b1 <deg> b2 <deg> } in radians; the
// reader's errors otherwise.
CTurretLimits readTurretLimits(CStructuredDataText& reader);

class JTower : public Brak::JGroup {
public:
    // The gun takes the record "M4": std::runtime_error when it is missing
    // or not a gun record.
    JTower(JGameObject* owner, const CTurretLimits& limits);

    // The gun's set-up, at the aircraft's birth.
    void setUpGun();
    // Sets the gun's trigger and shows (plays) or hides the firing sound.
    void setTrigger(bool on);
    // Turns towards a world point: true when the direction lies within the
    // limits (bounds included). The angles are stored and applied either
    // way, so a point outside leaves the pivot at the nearest limit.
    bool aimAt(const Brak::CVector3<float>& point);
    // aimAt's answer without turning.
    bool canAimAt(const Brak::CVector3<float>& point);
    // The pivot's world position.
    Brak::CVector3<float> getPivotPosition();
    // The children, then the rates times the frame time into the angles.
    void update() override;
    // The gun's shutdown.
    void shutDown();

    float yawMin, yawMax, pitchMin, pitchMax;
    bool fullCircle;
    float yaw = 0.0f;
    float pitch = 0.0f;
    // Radians per second, set by the player's turret control.
    float yawRate = 0.0f;
    float pitchRate = 0.0f;

    Brak::JGroup* getPivot() const { return pivot.get(); }
    JGun* getGun() const { return gun.get(); }
    Brak::JCamera* getCamera() const { return camera.get(); }
    JGameSound3D* getFiringSound() const { return firingSound.get(); }

private:
    // Yaw and pitch for a world point.
    void anglesTo(const Brak::CVector3<float>& point, float& outYaw, float& outPitch);
    // Wraps or clamps the angles and turns the pivot.
    void applyAngles();

    Brak::CRefPtr<Brak::JGroup> pivot;
    Brak::CRefPtr<JGameSound3D> firingSound;
    Brak::CRefPtr<JGun> gun;
    Brak::CRefPtr<Brak::JCamera> camera;
};
