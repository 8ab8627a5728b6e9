// One hit on a game object, as the damage entry receives it.
#pragma once

#include "engine/core/math/Vector3.h"

#include <cstdint>

class JGameObject;
namespace Brak {
class JNode;
}

// What dealt a hit.
enum class HitKind : std::int32_t {
    // Blasts, ordnance, collisions, the skull bonus.
    Other = 0,
    // A gun or flak bullet.
    Bullet = 1,
    // An aircraft's own impact: no weapon hit.
    Impact = 2,
};

struct CHitRecord {
    HitKind kind = HitKind::Other;
    // Damage offered; the damage entry lowers it to what a hit part absorbs.
    float damage = 0.0f;
    JGameObject* victim = nullptr;
    // Who dealt it, or null; for ordnance the ordnance object itself.
    JGameObject* attacker = nullptr;
    // The world hit point of a pick, else null.
    const Brak::CVector3<float>* point = nullptr;
    // The part hit (its context is the part's sub-object), or null.
    Brak::JNode* part = nullptr;
};
