// The user aircraft's side of a bullet hit: its bullet-hit sound and its
// hit reaction. The aircraft implements it; guns and flak find it on the
// user's aircraft by a cast.
#pragma once

#include "engine/core/math/Vector3.h"

class JGameSound3D;

class IBulletHitReceiver {
public:
    virtual ~IBulletHitReceiver() = default;
    // The sound a bullet hit plays (a child of the aircraft), or null.
    virtual JGameSound3D* getBulletHitSound() = 0;
    // Reacts to a hit at point, in the aircraft's frame.
    virtual void onBulletHit(const Brak::CVector3<float>& point) = 0;
};
