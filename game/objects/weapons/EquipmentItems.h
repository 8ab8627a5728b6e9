// The equipment records: the numbers of every gun, flak gun and piece of
// ordnance, read from "Scenario/equipment.txt" (EquipmentTable.h) and looked
// up there by name. Records are read-only once loaded; a weapon that uses
// something up (a gun's rounds) keeps its own count.
//
// Each reading constructor takes a reader standing inside the entry's
// section and reads every key of its kind, in file order, with no defaults:
// a missing or misplaced key raises the reader's "Expected" error, a value
// of the wrong form "Integer expected", "Float expected" or "Boolean
// expected". The reader is left on the section's closing brace.
#pragma once

#include "engine/core/scene/JClass.h"
#include "engine/core/scene/Node.h"
#include "engine/core/scene/RefPtr.h"
#include "game/objects/base/ObjectStates.h"

class CStructuredDataText;

class JEquipmentItem : public JClass {
public:
    // Type codes.
    enum : int { Gun = 0, Bomb = 2, Rocket = 3, Torpedo = 4, Tank = 5, Flak = 6, Ordnance = 7 };

    int typeCode = 0;

protected:
    explicit JEquipmentItem(int code) : typeCode(code) {}
};

// The keys shared by guns and flak guns.
class JGunKeysItem : public JEquipmentItem {
public:
    float bore = 0.0f;
    int rate = 0;
    int range = 0;
    // Rounds carried; the record's value is never lowered.
    int ammunition = 0;
    bool movable = false;
    float minDamage = 0.0f;
    float maxDamage = 0.0f;
    // Tracer reach: trail length and particle life.
    float maxDistance = 0.0f;
    // Tracer speed and the speed of the lead computation.
    float bulletSpeed = 0.0f;
    int bulletsPerSecond = 0;
    float accuracy = 0.0f;

protected:
    JGunKeysItem(int code, CStructuredDataText& reader);
};

// "GunItem": an aircraft's or a turret's machine gun.
class JGunItem : public JGunKeysItem {
public:
    explicit JGunItem(CStructuredDataText& reader);
};

// "FlakItem": the anti-aircraft gun of buildings, ships and vehicles.
class JFlakItem : public JGunKeysItem {
public:
    explicit JFlakItem(CStructuredDataText& reader);

    float fireConusAngle = 0.0f;
};

// The ordnance records: bombs, rockets, torpedoes and drop tanks. Each has
// its own model, "Models/Equipment/<name>.scn", set by the table loader.
class JWeapon2Item : public JEquipmentItem {
public:
    // A new record of the same class with a model copy of its own.
    virtual Brak::CRefPtr<JWeapon2Item> clone() const = 0;

    OrdnanceKind ordnanceKind = OrdnanceKind::None;
    // Picks the direct-hit damage and the explosion size.
    int subType = 0;
    float mass = 0.0f;
    float minDamage = 0.0f;
    float maxDamage = 0.0f;
    // Blast strength.
    float maxDetonation = 0.0f;
    // Blast fall-off -4 / r^2 (0 for a radius of 0, which has no blast).
    float blastFalloff = 0.0f;
    float hitRadius = 0.0f;
    Brak::CRefPtr<Brak::JNode> model;

protected:
    JWeapon2Item(CStructuredDataText& reader, OrdnanceKind kind);
    // Every field, with the model cloned.
    JWeapon2Item(const JWeapon2Item& source);
};

class JBombItem : public JWeapon2Item {
public:
    explicit JBombItem(CStructuredDataText& reader);
    JBombItem(const JBombItem& source) = default;
    Brak::CRefPtr<JWeapon2Item> clone() const override;
};

class JRocketItem : public JWeapon2Item {
public:
    explicit JRocketItem(CStructuredDataText& reader);
    JRocketItem(const JRocketItem& source) = default;
    Brak::CRefPtr<JWeapon2Item> clone() const override;

    // Seconds of powered flight.
    float poweredTime() const { return distance / velocity; }

    // Cruise speed.
    float velocity = 0.0f;
    // Powered range.
    float distance = 0.0f;
};

class JTorpedoItem : public JWeapon2Item {
public:
    explicit JTorpedoItem(CStructuredDataText& reader);
    JTorpedoItem(const JTorpedoItem& source) = default;
    Brak::CRefPtr<JWeapon2Item> clone() const override;

    // Seconds a torpedo runs without a target.
    float lifeTime = 0.0f;
};

// A drop tank: never launched.
class JTankItem : public JWeapon2Item {
public:
    explicit JTankItem(CStructuredDataText& reader);
    JTankItem(const JTankItem& source) = default;
    Brak::CRefPtr<JWeapon2Item> clone() const override;
};
