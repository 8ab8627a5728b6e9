// The HUD's view of an aircraft for tests: FakeAircraftInfo answers the
// information interface from fields the test sets; FakeHudAircraft is a
// game object (kind 1) that is also such an aircraft, its position,
// country and crash flag being the game object's.
#pragma once

#include "game/objects/aircraft/AircraftInfo.h"
#include "game/objects/base/GameObject.h"

#include <string>

namespace gametest {

class FakeAircraftInfo : public IAircraftInfo {
public:
    float getAltitude() override { return altitude; }
    float getSpeedKmh() override { return speedKmh; }
    float getThrottle() override { return throttle; }
    float getRollAngle() override { return roll; }
    float getAttitudeAngle() override { return attitude; }
    int getLifePercent() override { return lifePercent; }
    int getGunAmmo() override { return gunAmmo; }
    float getGunMaxDistance() override { return gunMaxDistance; }
    int getWeaponCount() override { return weaponCount; }
    Brak::CVector3<float> getPosition() override { return at; }
    Brak::CVector3<float> getVelocity() override { return nose; }
    Brak::CMatrix getMatrix() override { return matrix; }
    Country getCountry() override { return side; }
    JGameObject* getTarget() override { return target; }

    float altitude = 0.0f;
    float speedKmh = 0.0f;
    float throttle = 0.0f;
    float roll = 0.0f;
    float attitude = 0.0f;
    int lifePercent = 100;
    int gunAmmo = 0;
    float gunMaxDistance = 1000.0f;
    int weaponCount = 0;
    Brak::CVector3<float> at{0.0f, 0.0f, 0.0f};
    Brak::CVector3<float> nose{0.0f, 0.0f, 1.0f};
    Brak::CMatrix matrix = Brak::CMatrix::identity();
    Country side = Country::Germany;
    JGameObject* target = nullptr;
};

class FakeHudAircraft : public JGameObject, public FakeAircraftInfo {
public:
    explicit FakeHudAircraft(const std::string& countryName = "germany") : JGameObject(countryName)
    {
        kind = ObjectKind::Aircraft;
        lifeState = LifeState::Active;
        visible = true;
    }
    bool isCrashing() const override { return crashing; }
    Brak::CVector3<float> getPosition() override { return position; }
    Country getCountry() override { return country; }

    bool crashing = false;
};

} // namespace gametest
