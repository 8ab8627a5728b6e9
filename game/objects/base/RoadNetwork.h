// The mission's roads as game objects see them, implemented by the mission
// runtime. The game world hands it out; null when the mission has no roads.
#pragma once

#include "engine/core/math/Vector3.h"

class IRoadNetwork {
public:
    virtual ~IRoadNetwork() = default;
    // An explosion at point: every road records its stretches within
    // radius of it as blocked.
    virtual void blockRoadsAround(const Brak::CVector3<float>& point, float radius) = 0;
};
