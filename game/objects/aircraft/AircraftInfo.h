// What the HUD and the cameras read of an aircraft, and the HUD flags the
// player's aircraft writes. The aircraft implements both interfaces; none
// of the getters changes it.
#pragma once

#include "engine/core/math/Matrix.h"
#include "engine/core/math/Quaternion.h"
#include "engine/core/math/Vector3.h"
#include "game/objects/base/ObjectStates.h"

class JGameObject;

// The player's instruments.
class IAircraftInfo {
public:
    virtual ~IAircraftInfo() = default;
    // Metres: 2 x position y.
    virtual float getAltitude() = 0;
    // |velocity| x time scale x 7.2.
    virtual float getSpeedKmh() = 0;
    // The pilot's throttle, 0..1.
    virtual float getThrottle() = 0;
    // Bank and pitch, radians.
    virtual float getRollAngle() = 0;
    virtual float getAttitudeAngle() = 0;
    // Life x 100, to the nearest integer (ties to even).
    virtual int getLifePercent() = 0;
    // Rounds left in the guns.
    virtual int getGunAmmo() = 0;
    // "maxDistance" of the first gun, 0 without guns.
    virtual float getGunMaxDistance() = 0;
    // What is left of the selected ordnance kind.
    virtual int getWeaponCount() = 0;
    virtual Brak::CVector3<float> getPosition() = 0;
    // The nose direction (a unit vector), not the velocity.
    virtual Brak::CVector3<float> getVelocity() = 0;
    // The orientation, without translation.
    virtual Brak::CMatrix getMatrix() = 0;
    // The side the aircraft fights on.
    virtual Country getCountry() = 0;
    // The current target, not counted; or null.
    virtual JGameObject* getTarget() = 0;
};

// What the floating camera follows.
class IClientFT {
public:
    virtual ~IClientFT() = default;
    virtual Brak::CQuaternion<float> getOrientation() = 0;
    // Yaw w x sideslip, pitch w x angle of attack, roll = bank, with
    // w = sqrt(0.13333334 speed) below speed 7.5 and 1 above: a slow
    // aircraft sways less.
    virtual Brak::CQuaternion<float> getSway() = 0;
};

// Written for the player's aircraft at its set-up and update, read by the HUD.
struct CAircraftHudFlags {
    bool rocketsOrTorpedoes = false;
    bool bombs = false;
    bool notBomber = false;
    // Life below its maximum.
    bool damaged = false;

    void reset() { *this = CAircraftHudFlags(); }
};

// The program's one set.
CAircraftHudFlags& getAircraftHudFlags();

