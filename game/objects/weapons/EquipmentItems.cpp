#include "game/objects/weapons/EquipmentItems.h"

#include "engine/core/text/StructuredDataText.h"

using Brak::CRefPtr;

JGunKeysItem::JGunKeysItem(int code, CStructuredDataText& reader) : JEquipmentItem(code)
{
    bore = reader.readKeyedFloat("bore");
    rate = reader.readKeyedInt("rate");
    range = reader.readKeyedInt("range");
    ammunition = reader.readKeyedInt("ammunition");
    movable = reader.readKeyedBool("movable");
    minDamage = reader.readKeyedFloat("minDamage");
    maxDamage = reader.readKeyedFloat("maxDamage");
    maxDistance = reader.readKeyedFloat("maxDistance");
    bulletSpeed = reader.readKeyedFloat("bulletSpeed");
    bulletsPerSecond = reader.readKeyedInt("bulletsPerSecond");
    accuracy = reader.readKeyedFloat("accuracy");
}

JGunItem::JGunItem(CStructuredDataText& reader) : JGunKeysItem(Gun, reader) {}

JFlakItem::JFlakItem(CStructuredDataText& reader) : JGunKeysItem(Flak, reader)
{
    fireConusAngle = reader.readKeyedFloat("fireConusAngle");
}

JWeapon2Item::JWeapon2Item(CStructuredDataText& reader, OrdnanceKind kind) : JEquipmentItem(Ordnance)
{
    ordnanceKind = kind;
    subType = reader.readKeyedInt("subType");
    mass = reader.readKeyedFloat("mass");
    minDamage = reader.readKeyedFloat("minDamage");
    maxDamage = reader.readKeyedFloat("maxDamage");
    maxDetonation = reader.readKeyedFloat("maxDetonation");
    reader.readKeyedFloat("minDetonation"); // required, not kept
    hitRadius = reader.readKeyedFloat("hitRadius");
    // A radius of 0 has no blast; keep the fall-off finite.
    blastFalloff = hitRadius != 0.0f ? -4.0f / (hitRadius * hitRadius) : 0.0f;
}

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
    velocity = reader.readKeyedFloat("velocity");
    distance = reader.readKeyedFloat("distance");
}

CRefPtr<JWeapon2Item> JRocketItem::clone() const { return CRefPtr<JWeapon2Item>(new JRocketItem(*this)); }

JTorpedoItem::JTorpedoItem(CStructuredDataText& reader) : JWeapon2Item(reader, OrdnanceKind::Torpedo)
{
    typeCode = Torpedo;
    lifeTime = reader.readKeyedFloat("lifeTime");
}

CRefPtr<JWeapon2Item> JTorpedoItem::clone() const { return CRefPtr<JWeapon2Item>(new JTorpedoItem(*this)); }

JTankItem::JTankItem(CStructuredDataText& reader) : JWeapon2Item(reader, OrdnanceKind::None) { typeCode = Tank; }

CRefPtr<JWeapon2Item> JTankItem::clone() const { return CRefPtr<JWeapon2Item>(new JTankItem(*this)); }
