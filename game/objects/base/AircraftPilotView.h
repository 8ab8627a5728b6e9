// What a pilot controller reads of the aircraft it flies, declared here and
// implemented by the aircraft. Vectors are in world space; forward and up
// are unit length.
#pragma once

#include "engine/core/math/Vector3.h"

class JGameObject;

class IAircraftPilotView {
public:
    virtual ~IAircraftPilotView() = default;
    // The aircraft as a game object: its life state and target.
    virtual JGameObject& pilotedObject() = 0;
    virtual Brak::CVector3<float> getForward() = 0;
    virtual Brak::CVector3<float> getUp() = 0;
    virtual Brak::CVector3<float> getPosition() = 0;
    // The type's "mass"; a timed maneuver figure lasts mass x 0.0019354839 s.
    virtual float getMass() = 0;
    // Whether a roll started by a roll command is still under way.
    virtual bool isRollInProgress() = 0;
    // The throttle (0..1) at which the aircraft holds speed (units/s).
    virtual float getThrottleForSpeed(float speed) = 0;
    // Whether the player's pilot may hand the aircraft to the autopilot.
    virtual bool allowsAutopilot() = 0;
    // The point attackers aim at.
    virtual Brak::CVector3<float> getAimingPoint() = 0;
};
