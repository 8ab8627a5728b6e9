#include "game/objects/weapons/EquipmentItems.h"

#include "engine/core/text/StructuredDataText.h"

using Brak::CRefPtr;

namespace {

float readFloatKey(CStructuredDataText& reader, const char* key)
{
    reader.expectKeyword(key);
    float v = 0.0f;
    reader.readFloat(v);
    return v;
}

int readIntKey(CStructuredDataText& reader, const char* key)
{
    reader.expectKeyword(key);
    int v = 0;
    reader.readInt(v);
    return v;
}

bool readBoolKey(CStructuredDataText& reader, const char* key)
{
    reader.expectKeyword(key);
    bool v = false;
    reader.readBool(v);
    return v;
}

} // namespace

JGunKeysItem::JGunKeysItem(int code, CStructuredDataText& reader) : JEquipmentItem(code)
{
    bore = readFloatKey(reader, "bore");
    rate = readIntKey(reader, "rate");
    range = readIntKey(reader, "range");
    ammunition = readIntKey(reader, "ammunition");
    movable = readBoolKey(reader, "movable");
    minDamage = readFloatKey(reader, "minDamage");
    maxDamage = readFloatKey(reader, "maxDamage");
    maxDistance = readFloatKey(reader, "maxDistance");
    bulletSpeed = readFloatKey(reader, "bulletSpeed");
    bulletsPerSecond = readIntKey(reader, "bulletsPerSecond");
    accuracy = readFloatKey(reader, "accuracy");
}

JGunItem::JGunItem(CStructuredDataText& reader) : JGunKeysItem(Gun, reader) {}

JFlakItem::JFlakItem(CStructuredDataText& reader) : JGunKeysItem(Flak, reader)
{
    fireConusAngle = readFloatKey(reader, "fireConusAngle");
}

JWeapon2Item::JWeapon2Item(CStructuredDataText& reader, int kind) : JEquipmentItem(Ordnance)
{
    ordnanceKind = kind;
    subType = readIntKey(reader, "subType");
    mass = readFloatKey(reader, "mass");
    minDamage = readFloatKey(reader, "minDamage");
    maxDamage = readFloatKey(reader, "maxDamage");
    maxDetonation = readFloatKey(reader, "maxDetonation");
    readFloatKey(reader, "minDetonation"); // required, not kept
    hitRadius = readFloatKey(reader, "hitRadius");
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

JBombItem::JBombItem(CStructuredDataText& reader) : JWeapon2Item(reader, BombKind) { typeCode = Bomb; }

CRefPtr<JWeapon2Item> JBombItem::clone() const { return CRefPtr<JWeapon2Item>(new JBombItem(*this)); }

JRocketItem::JRocketItem(CStructuredDataText& reader) : JWeapon2Item(reader, RocketKind)
{
    typeCode = Rocket;
    velocity = readFloatKey(reader, "velocity");
    distance = readFloatKey(reader, "distance");
}

CRefPtr<JWeapon2Item> JRocketItem::clone() const { return CRefPtr<JWeapon2Item>(new JRocketItem(*this)); }

JTorpedoItem::JTorpedoItem(CStructuredDataText& reader) : JWeapon2Item(reader, TorpedoKind)
{
    typeCode = Torpedo;
    lifeTime = readFloatKey(reader, "lifeTime");
}

CRefPtr<JWeapon2Item> JTorpedoItem::clone() const { return CRefPtr<JWeapon2Item>(new JTorpedoItem(*this)); }

JTankItem::JTankItem(CStructuredDataText& reader) : JWeapon2Item(reader, None) { typeCode = Tank; }

CRefPtr<JWeapon2Item> JTankItem::clone() const { return CRefPtr<JWeapon2Item>(new JTankItem(*this)); }
