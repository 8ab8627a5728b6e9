// What the weapon sights and released ordnance read of the aircraft that
// carries them, declared here and implemented by the aircraft. Vectors are
// in world space. Country, the user flag, the target and its part are the
// carrier's game-object fields.
#pragma once

#include "engine/core/math/Matrix.h"
#include "engine/core/math/Vector3.h"
#include "game/objects/base/ObjectStates.h"

class JGameObject;

class IAircraftWeaponView {
public:
    virtual ~IAircraftWeaponView() = default;
    // The aircraft as a game object.
    virtual JGameObject& weaponCarrier() = 0;
    // The stock of ordnance kind; for the player plus the bonus stock,
    // which with keyGated counts only while the bonus-weapon key is held.
    virtual int getWeaponCount(OrdnanceKind kind, bool keyGated) = 0;
    // Uses one piece of kind, from the stock or a bonus; true when the
    // release is powered.
    virtual bool consumeWeapon(OrdnanceKind kind) = 0;
    // Nose angle above the horizon, radians.
    virtual float getPitch() = 0;
    // Unit nose direction.
    virtual Brak::CVector3<float> getForward() = 0;
    virtual Brak::CVector3<float> getPosition() = 0;
    virtual Brak::CVector3<float> getVelocity() = 0;
    // Units per second.
    virtual float getSpeed() = 0;
    // The aircraft node's world matrix.
    virtual Brak::CMatrix getWorldMatrix() = 0;
};
