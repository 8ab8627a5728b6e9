// The weapon sights: the release point of one kind of ordnance under an
// aircraft. The aircraft sets the release request; each frame the sight
// checks the release rules and the stock, makes the ordnance, arms it,
// hands it to the game and places it at the sight's world position.
//
// A sight keeps its own copy of the record (whose model hangs under the
// sight until the first release), the bomb-fall whistle and the bomb-hatch
// sound (bombs and torpedoes only), its launch count and the last ordnance
// while that flies. The whistle travels with the last whistling ordnance;
// the next release that whistles takes it from wherever it is.
#pragma once

#include "engine/core/scene/Group.h"
#include "engine/core/scene/RefPtr.h"
#include "engine/core/values/AlphaController.h"
#include "game/objects/weapons/EquipmentItems.h"
#include "game/objects/weapons/Ordnance.h"

class IAircraftWeaponView;
class JGameSound3D;

class JWeapon2Sight : public Brak::JGroup {
public:
    // The most steeply a bomb or torpedo is released: 1 degree nose down.
    static constexpr float kMinReleasePitch = -0.017453292f;

    JWeapon2Sight(IAircraftWeaponView& aircraft, const JWeapon2Item& item);
    ~JWeapon2Sight() override;

    // The release handling.
    void update() override;
    virtual bool canLaunch() { return false; }
    // New ordnance of the sight's record (none for the base).
    virtual Brak::CRefPtr<JWeapon2> launch() { return nullptr; }

    IAircraftWeaponView& getAircraft() const { return aircraft; }

    Brak::CRefPtr<JGameSound3D> fallSound;
    Brak::CRefPtr<JGameSound3D> hatchSound;
    // The whistle's volume ramp: silence to full over 2000 ms after each
    // release.
    Brak::CRefPtr<Brak::JAlpha> fallRamp;
    int launchCount = 0;
    bool launchRequest = false;
    Brak::CRefPtr<JWeapon2Item> item;
    Brak::CRefPtr<JWeapon2> lastOrdnance;

private:
    // Arms ordnance, hands it to the game and places it.
    void release(JWeapon2& ordnance);

    IAircraftWeaponView& aircraft;
};

class JBombsight : public JWeapon2Sight {
public:
    static constexpr int kSalvoSize = 5;
    static constexpr int kSalvoIntervalMs = 150;

    JBombsight(IAircraftWeaponView& aircraft, const JBombItem& item) : JWeapon2Sight(aircraft, item) {}
    // SubType 4 drops a salvo of five 150 ms apart for one request.
    void update() override;
    bool canLaunch() override;
    Brak::CRefPtr<JWeapon2> launch() override;

    // The aircraft sets it to 5 (no salvo running).
    int salvoCount = 0;
    int salvoTimerMs = 0;
};

class JRocketsight : public JWeapon2Sight {
public:
    JRocketsight(IAircraftWeaponView& aircraft, const JRocketItem& item) : JWeapon2Sight(aircraft, item) {}
    bool canLaunch() override { return true; }
    Brak::CRefPtr<JWeapon2> launch() override;
};

class JTorpedosight : public JWeapon2Sight {
public:
    // Ships within this distance are candidates for a powered torpedo.
    static constexpr float kShipSearchRange = 3000.0f;

    JTorpedosight(IAircraftWeaponView& aircraft, const JTorpedoItem& item) : JWeapon2Sight(aircraft, item) {}
    bool canLaunch() override;
    Brak::CRefPtr<JWeapon2> launch() override;
};
