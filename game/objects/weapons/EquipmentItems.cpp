/*
 * Fills equipment records by pulling keyed values from the text reader in the order the file holds
 * them. Base constructors run first, so the keys shared by guns or by ordnance come before those a
 * kind adds. Ordnance records can also be cloned: clone() calls the class's copy constructor,
 * which goes through the one of JWeapon2Item and so gives the copy its own model.
 */
#include "game/objects/weapons/EquipmentItems.h"

#include "engine/core/text/StructuredDataText.h"
#include "game/objects/base/TableLimits.h"

using Brak::CRefPtr;

// Sizes, damages, distances, speeds and times are at least 0 and at most
// their table ceiling.
JGunKeysItem::JGunKeysItem(int code, CStructuredDataText& reader) : JEquipmentItem(code)
{
    // Each call expects its key next, so moving one of these lines changes the file format.
    bore = reader.readKeyedFloatInRange("bore", 0.0f, tablelimits::plain);
    rate = reader.readKeyedInt("rate");
    range = reader.readKeyedInt("range");
    ammunition = reader.readKeyedInt("ammunition");
    movable = reader.readKeyedBool("movable");
    minDamage = reader.readKeyedFloatInRange("minDamage", 0.0f, tablelimits::strength);
    maxDamage = reader.readKeyedFloatInRange("maxDamage", 0.0f, tablelimits::strength);
    maxDistance = reader.readKeyedFloatInRange("maxDistance", 0.0f, tablelimits::distance);
    bulletSpeed = reader.readKeyedFloatInRange("bulletSpeed", 0.0f, tablelimits::speed);
    bulletsPerSecond = reader.readKeyedInt("bulletsPerSecond");
    accuracy = reader.readKeyedFloatInRange("accuracy", 0.0f, tablelimits::plain);
}

JGunItem::JGunItem(CStructuredDataText& reader) : JGunKeysItem(Gun, reader) {}

JFlakItem::JFlakItem(CStructuredDataText& reader) : JGunKeysItem(Flak, reader)
{
    // Comes after the shared gun keys; this angle may be negative, down to minus the degree limit.
    fireConusAngle = reader.readKeyedFloatInRange("fireConusAngle", -tablelimits::degrees, tablelimits::degrees);
}

// Ordnance is a provisional type code: the derived constructor's body runs after this one and
// overwrites it with Bomb, Rocket, Torpedo or Tank.
JWeapon2Item::JWeapon2Item(CStructuredDataText& reader, OrdnanceKind kind) : JEquipmentItem(Ordnance)
{
    ordnanceKind = kind;
    subType = reader.readKeyedInt("subType");
    mass = reader.readKeyedFloatInRange("mass", 0.0f, tablelimits::mass);
    minDamage = reader.readKeyedFloatInRange("minDamage", 0.0f, tablelimits::strength);
    maxDamage = reader.readKeyedFloatInRange("maxDamage", 0.0f, tablelimits::strength);
    maxDetonation = reader.readKeyedFloatInRange("maxDetonation", 0.0f, tablelimits::strength);
    reader.readKeyedFloat("minDetonation"); // required, not kept
    // A radius of 20 gives a fall-off of -4 / 400 = -0.01, which multiplied by the squared radius
    // is -4 again at the edge.
    hitRadius = reader.readKeyedFloatInRange("hitRadius", 0.0f, tablelimits::blastRadius);
    // A radius of 0 has no blast; keep the fall-off finite.
    blastFalloff = hitRadius != 0.0f ? -4.0f / (hitRadius * hitRadius) : 0.0f;
}

// The model is left out of the list because copying its reference would share one node between
// records; it starts null and stays null when the source has none.
JWeapon2Item::JWeapon2Item(const JWeapon2Item& source)
    : JEquipmentItem(source), ordnanceKind(source.ordnanceKind), subType(source.subType), mass(source.mass),
      minDamage(source.minDamage), maxDamage(source.maxDamage), maxDetonation(source.maxDetonation),
      blastFalloff(source.blastFalloff), hitRadius(source.hitRadius)
{
    if (source.model)
        Brak::cloneObject<Brak::JNode>(source.model.get(), model, nullptr);
}

JBombItem::JBombItem(CStructuredDataText& reader) : JWeapon2Item(reader, OrdnanceKind::Bomb) { typeCode = Bomb; }

CRefPtr<JWeapon2Item> JBombItem::clone() const { return CRefPtr<JWeapon2Item>(new JBombItem(*this)); }

JRocketItem::JRocketItem(CStructuredDataText& reader) : JWeapon2Item(reader, OrdnanceKind::Rocket)
{
    typeCode = Rocket;
    velocity = reader.readKeyedFloatInRange("velocity", 0.0f, tablelimits::speed);
    distance = reader.readKeyedFloatInRange("distance", 0.0f, tablelimits::distance);
}

CRefPtr<JWeapon2Item> JRocketItem::clone() const { return CRefPtr<JWeapon2Item>(new JRocketItem(*this)); }

JTorpedoItem::JTorpedoItem(CStructuredDataText& reader) : JWeapon2Item(reader, OrdnanceKind::Torpedo)
{
    typeCode = Torpedo;
    lifeTime = reader.readKeyedFloatInRange("lifeTime", 0.0f, tablelimits::seconds);
}

CRefPtr<JWeapon2Item> JTorpedoItem::clone() const { return CRefPtr<JWeapon2Item>(new JTorpedoItem(*this)); }

// A tank adds no keys, so its section ends with hitRadius.
JTankItem::JTankItem(CStructuredDataText& reader) : JWeapon2Item(reader, OrdnanceKind::None) { typeCode = Tank; }

CRefPtr<JWeapon2Item> JTankItem::clone() const { return CRefPtr<JWeapon2Item>(new JTankItem(*this)); }
