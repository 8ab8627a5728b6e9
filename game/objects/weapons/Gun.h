// JGun: one machine gun on an aircraft or a gun turret. While its trigger
// is held (and no prompt is open) it streams tracers into the game world
// with a flickering muzzle light and a flash, uses up its own count of
// rounds, and decides every 0.04 s of frame time whether its target is hit:
// the tracers in flight are tested against the target when the player is
// involved (the player's gun, or any gun aimed at the user's aircraft),
// while a computer gun aimed at another computer object hits by a 1 % roll.
// Hits go to the target's applyHit.
//
// The owner creates the gun with its record, runs setUp at its birth,
// updates it as its child, sets trigger and target, and calls shutDown when
// it is disabled.
#pragma once

#include "engine/core/scene/Group.h"
#include "engine/core/scene/Light.h"
#include "engine/render/particles/GeometryParticleSystem.h"
#include "game/objects/base/GameObject.h"
#include "game/objects/weapons/EquipmentItems.h"

class JGun : public Brak::JGroup, public Brak::JParticleSystem::ITrailsEnumClient, public IDestroyEvent {
public:
    // Seconds between hit decisions.
    static constexpr float hitInterval = 0.04f;

    // Neither found by scene queries (query mask 0) nor set up yet. The
    // owner is not counted; the record is.
    JGun(JGameObject* owner, JGunItem* item);
    ~JGun() override;

    // Builds the aim node, the tracers (attached to the game world's group),
    // the hidden flash, the muzzle light under the owner and its colour.
    void setUp();
    // Leaves the old target's listeners, takes target and part (a part of
    // the target, or null) and joins the new target's listeners.
    void setTarget(JGameObject* newTarget, JGameObject::JSubObject* part = nullptr);
    // Firing, aiming, effects and hit decisions for this frame.
    void update() override;
    // Leaves the target, clears target and part, takes the tracers out of
    // the game world.
    void shutDown();
    // IDestroyEvent: the target left.
    void onDestroy(JGameObject* obj) override;

    // Whether the segment a-b crosses the ground height under a.
    bool segmentHitsGround(const Brak::CVector3<float>& a, const Brak::CVector3<float>& b);
    // ITrailsEnumClient: a walk of the tracers stops at the first segment
    // that crosses the ground.
    void trailSegment(const Brak::CVector3<float>& start, const Brak::CVector3<float>& end, bool& stop) override;

    bool trigger = false;

    JGameObject* getOwner() const { return owner; }
    JGunItem* getItem() const { return item.get(); }
    JGameObject* getTarget() const { return target; }
    JGameObject::JSubObject* getTargetPart() const { return targetPart; }
    // Rounds left: starts at the record's ammunition and falls by
    // bulletsPerSecond x frame time while firing; may go below 0.
    float getRounds() const { return rounds; }
    bool isFiring() const { return wasFiring; }
    Brak::JNode* getAimNode() const { return aimNode.get(); }
    Brak::JParticleSystem* getTrails() const { return trails.get(); }
    Brak::JNode* getFlash() const { return flash.get(); }
    Brak::JPointLight* getMuzzleLight() const { return muzzleLight.get(); }
    float getHitTimer() const { return hitTimer; }

private:
    // Firing: the aim node's rotation for this frame.
    void aim(bool firing);
    void decideHit(bool firing, bool power);

    Brak::CRefPtr<Brak::JNode> aimNode;
    Brak::CRefPtr<Brak::JParticleSystem> trails;
    Brak::CRefPtr<Brak::JNode> flash;
    float frameTime = 0.0f;
    bool wasFiring = false;
    float hitTimer = 0.0f;
    JGameObject* target = nullptr;
    JGameObject::JSubObject* targetPart = nullptr;
    JGameObject* owner;
    Brak::CRefPtr<JGunItem> item;
    float rounds;
    Brak::CRefPtr<Brak::JPointLight> muzzleLight;
    Brak::CRefPtr<Brak::JAbstractValue<Brak::CVector3<float>>> lightColour;
};

// The tracer set-up shared by guns and flak, from a gun record.
struct CTracerSetup {
    // Seconds per bullet.
    float secondsPerBullet;
    // Particles of one trail, its particle life and the emission interval
    // (ms), each rounded to the nearest integer (ties to even).
    int particles;
    int lifeMs;
    int intervalMs;
};
CTracerSetup tracerSetup(const JGunKeysItem& item);

// The tracer system of a gun or flak: trail geometry (size (4, 4, 0) and
// the given setting), an additive two-sided material with texture on
// "mainMap", emitting from emitter; not emitting, attached to the game
// world's group.
Brak::CRefPtr<Brak::JParticleSystem> makeTracers(const JGunKeysItem& item, Brak::JNode* emitter,
                                                 const char* texture, int trailSetting);
