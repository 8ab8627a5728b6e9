// What the HUD, the cameras and the pilot read of an aircraft.
#include "game/objects/aircraft/Aircraft.h"

#include <cmath>
#include <limits>

using namespace Brak;

float JAircraft::getAltitude() { return 2.0f * position.y; }

// One unit is 2 m, so one unit per second is 2 x 3.6 = 7.2 km/h; a velocity of 50 at time scale 1
// reads 360.
float JAircraft::getSpeedKmh() { return velocity.getLength() * flight.timeScale * 7.2f; }

float JAircraft::getThrottle() { return pilot ? pilot->throttle : 0.0f; }

int JAircraft::getLifePercent()
{
    // Saturated at the int range: a life past about 2.1e7 would wrap.
    const float percent = life * 100.0f;
    // NaN fails both comparisons below and would reach the conversion, where it has no meaningful
    // integer result.
    if (std::isnan(percent))
        return 0;
    if (percent >= 2147483648.0f)
        return std::numeric_limits<int>::max();
    if (percent <= -2147483648.0f)
        return std::numeric_limits<int>::min();
    return int(std::lrintf(percent));
}

int JAircraft::getGunAmmo()
{
    int rounds = 0;
    for (const CRefPtr<JGun>& gun : guns) {
        const JGunItem& item = *gun->getItem();
        // Rounds are derived from the total firing time: 500 rounds at 10 per second after 12.5 s
        // leave 375. A gun fired past empty comes out negative and adds nothing, so it cannot eat
        // into the others' rounds.
        const long left = std::lrintf(float(item.ammunition) - float(item.bulletsPerSecond) * gunFiringTime);
        if (left >= 1)
            rounds += int(left);
    }
    return rounds;
}

float JAircraft::getGunMaxDistance() { return guns.empty() ? 0.0f : guns.front()->getItem()->maxDistance; }

int JAircraft::getWeaponCount() { return getWeaponAvailable(selectedKind, true); }

CMatrix JAircraft::getMatrix()
{
    CMatrix m = flight.rotation;
    m._41 = 0.0f;
    m._42 = 0.0f;
    m._43 = 0.0f;
    return m;
}

CQuaternion<float> JAircraft::getSway()
{
    const float speed = velocity.getLength();
    // The factor is 1 / 7.5, so w meets 1 without a jump; at speed 1.875 it is 0.5.
    const float w = speed < 7.5f ? std::sqrt(speed * 0.13333334f) : 1.0f;
    CQuaternion<float> q;
    D3DXQuaternionRotationYawPitchRoll(&q, w * flight.sideslip, w * flight.angleOfAttack, flight.bank);
    return q;
}

CVector3<float> JAircraft::getUp() { return CVector3<float>(flight.rotation._21, flight.rotation._22, flight.rotation._23); }
