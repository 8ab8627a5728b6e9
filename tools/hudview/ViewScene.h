// hudview's built-in scene: a small game world of its own (three enemy
// aircraft at 0.5, 1.5 and 3 radar ranges, a friendly one, a building of
// the building set with one part, and the player's aircraft) with a
// camera behind the player's eyes, and the HUD's gauges driven over it as
// the HUD root drives them.
#pragma once

#include "game/frontend/hud/IngameUI.h"
#include "game/frontend/hud/SwitchableDevices.h"
#include "game/mission/flight/SimManager.h"
#include "game/objects/aircraft/Aircraft.h"
#include "game/objects/base/EmptyGameWorld.h"
#include "tools/hudview/HudView.h"

#include "engine/core/scene/Camera.h"
#include "engine/core/scenefile/Scene.h"

#include <optional>
#include <vector>

namespace hudview {

// An aircraft as the HUD reads it.
class CViewAircraft : public JGameObject, public IAircraftInfoNose {
public:
    CViewAircraft(Country side, const Brak::CVector3<float>& at, bool main);

    float getAltitude() override { return 2.0f * position.y; }
    float getSpeedKmh() override { return speedKmh; }
    float getThrottle() override { return throttle; }
    float getRollAngle() override { return 0.0f; }
    float getAttitudeAngle() override { return 0.0f; }
    int getLifePercent() override { return lifePercent; }
    int getGunAmmo() override { return 500; }
    float getGunMaxDistance() override { return gunReach; }
    int getWeaponCount() override { return weaponCount; }
    Brak::CVector3<float> getPosition() override { return position; }
    Brak::CVector3<float> getNoseDirection() override { return nose; }
    Brak::CMatrix getMatrix() override { return Brak::CMatrix::identity(); }
    Country getCountry() override { return country; }
    JGameObject* getTarget() override { return nullptr; }

    float speedKmh = 0.0f;
    float throttle = 0.7f;
    int lifePercent = 80;
    int weaponCount = 12;
    float gunReach = 1500.0f;
    Brak::CVector3<float> nose{0, 0, 1};
};

class CViewWorld : public CEmptyGameWorldT<> {
public:
    const std::vector<Brak::CRefPtr<JGameObject>>& objects() override { return list; }
    Brak::JCamera* camera() override { return viewCamera.get(); }

    std::vector<Brak::CRefPtr<JGameObject>> list;
    Brak::CRefPtr<Brak::JCamera> viewCamera;
};

// The scene and the gauges over the main HUD image; the world is installed
// as the game world and the HUD as the current one while it lives.
class CViewScene {
public:
    CViewScene(const COptions& options, Brak::JScene& image);
    ~CViewScene();
    CViewScene(const CViewScene&) = delete;
    CViewScene& operator=(const CViewScene&) = delete;

    // One frame of ms game and engine milliseconds.
    void step(int ms);

private:
    CViewWorld world;
    Brak::CRefPtr<Brak::JGroup> cameraFrame;
    Brak::CRefPtr<CViewAircraft> player;
    Brak::CRefPtr<JIngameUI> hud;
    CFlightServices hudServices;
    std::optional<CFlightScope> hudScope;
    JIngameUI::JSwitchableDevices::CReadings readings;
    Brak::CRefPtr<Brak::JGroup> partHolder;
};

} // namespace hudview
