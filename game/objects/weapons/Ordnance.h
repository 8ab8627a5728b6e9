// Released ordnance: bombs, rockets and torpedoes in flight. A weapon sight
// makes one from its record, hands it to the game and places it with
// launchFrom. It moves on the game clock (priority 1, from its birth until
// disable) in fixed steps; each frame it sweeps its path for hits and tests
// the terrain, and it ends in an explosion whose blast is credited to its
// tracked object (the launching aircraft).
//
// A direct hit does 3, 4, 6.5 or 3 damage for subTypes 1 to 4 (x 4 when
// powered) and explodes in the air with size 1, 2, 3 or 1. Ordnance of
// another subType neither damages nor explodes: where it would explode it
// simply finishes.
#pragma once

#include "engine/core/math/Matrix.h"
#include "engine/core/math/Vector3.h"
#include "engine/core/scene/RefPtr.h"
#include "game/objects/base/GameObject.h"
#include "game/objects/base/GameWorld.h"
#include "game/objects/weapons/EquipmentItems.h"

namespace Brak {
class JParticleSystem;
} // namespace Brak

class IAircraftWeaponView;
class JGameSound3D;

class JWeapon2 : public JGameObject, public IClockClient {
public:
    ~JWeapon2() override;

    void update() override;
    // Joins the game clock once born.
    bool tryBorn() override;
    // Leaves the tracked object and the game clock, then the base disable.
    void disable() override;
    JGameObject* getLauncher() const override { return launcher; }

    // Places the ordnance at the world position, taking over what it needs
    // of the aircraft's flight.
    virtual void launchFrom(IAircraftWeaponView& aircraft, const Brak::CVector3<float>& at) = 0;

    // The direct-hit damage of subType (0 outside 1 to 4).
    static float directHitDamage(int subType);

    JGameObject* launcher = nullptr;
    OrdnanceKind ordnanceKind = OrdnanceKind::None;
    int subType = 0;
    Brak::CVector3<float> previousPosition{0.0f, 0.0f, 0.0f};
    bool powered = false;

protected:
    // Country none, kind 6; the record's kind, subType and blast; a visible
    // copy of its model as the first child.
    JWeapon2(const JWeapon2Item& item, int weaponKindCounted);
    // The explosion of the subType (finishing without one outside 1 to 4).
    void explodeBySubType();
    // What the bomb and the rocket do with a terrain contact: 1 a unit
    // explosion; other non-zero answers set the ordnance on the ground
    // (+ 1) and explode over water or ground. False in free air.
    bool reactToTerrain(std::uint32_t answer);
    // The rotation from +z to the unit direction, then the translation to
    // the position; the node's velocity; previous position := position.
    void placeNode(const Brak::CVector3<float>& unitDirection);

private:
    bool onClock = false;
};

class JBomb : public JWeapon2 {
public:
    explicit JBomb(const JBombItem& item);
    void update() override;
    void tick(int stepMs) override;
    void launchFrom(IAircraftWeaponView& aircraft, const Brak::CVector3<float>& at) override;

    // Seconds since release.
    float fallTime = 0.0f;

private:
    // The clock's whole milliseconds, so that the times keep to the steps.
    long long fallMs = 0;
};

class JRocket : public JWeapon2 {
public:
    explicit JRocket(const JRocketItem& item);
    void update() override;
    void tick(int stepMs) override;
    void launchFrom(IAircraftWeaponView& aircraft, const Brak::CVector3<float>& at) override;

    float flightTime = 0.0f;
    // "distance" / "velocity" of the record.
    float poweredTime = 0.0f;
    float cruiseSpeed = 0.0f;
    Brak::CRefPtr<Brak::JNode> flame;

private:
    long long flightMs = 0;
};

class JTorpedo : public JWeapon2 {
public:
    static constexpr float kRunSpeed = 50.0f;

    explicit JTorpedo(const JTorpedoItem& item);
    void update() override;
    void tick(int stepMs) override;
    // Takes the wake out of the game, then the base finish.
    void finish() override;
    // The launch frame is the aircraft's world matrix without its
    // translation.
    void launchFrom(IAircraftWeaponView& aircraft, const Brak::CVector3<float>& at) override;

    bool inWater = false;
    // Seconds in the water.
    float runTime = 0.0f;
    float lifeTime = 0.0f;
    Brak::CVector3<float> referenceDirection{0.0f, 0.0f, 1.0f};
    Brak::CMatrix launchFrame = Brak::CMatrix::identity();
    Brak::CRefPtr<Brak::JParticleSystem> wake;

private:
    long long runMs = 0;
};

// The point (x, ground height, z) where a bomb released with velocity at
// position meets the height of the ground under position: the bomb's
// flight without the random jolt at 10 ms steps (at most 100,000).
Brak::CVector3<float> predictBombImpact(const Brak::CVector3<float>& velocity, const Brak::CVector3<float>& position);
// Where a torpedo released so first reaches the height of the ground under
// position (its flight in the air, at most 100,000 steps of 10 ms).
Brak::CVector3<float> predictTorpedoEntry(const Brak::CVector3<float>& velocity,
                                          const Brak::CVector3<float>& position);

// The one rocket sound that the newest rocket takes over, or null before
// the first rocket. It is one of the sound table's shared copies, which go
// with the mission's sounds (unloadGameSounds).
JGameSound3D* getRocketSound();
