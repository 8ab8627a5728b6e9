// One hit on a game object, as the damage entry receives it.
#pragma once

#include "engine/core/math/Vector3.h"

class JGameObject;
namespace Brak {
class JNode;
}

struct CHitRecord {
    // 1 gun bullet; 2 an aircraft's own impact (no weapon hit); 0 any other
    // hit (blasts, ordnance, collisions, the skull bonus).
    int kind = 0;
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
