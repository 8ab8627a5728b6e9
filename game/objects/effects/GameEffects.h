// JGameEffects: the one effects object of a flight. It owns the queue of
// live flash lights and the set of scene nodes those lights illuminate
// (the current terrain during a flight). The effect preload creates it,
// releaseSharedEffects destroys it; getGameEffects() reaches it between.
#pragma once

#include "engine/core/scene/Light.h"
#include "engine/core/scene/RefPtr.h"

#include <cstdint>
#include <deque>
#include <unordered_set>

class JGameEffects {
public:
    struct CFlashLight {
        std::int32_t remainingMs = 500;
        Brak::CRefPtr<Brak::JPointLight> light;
    };

    // Four lights at most, no lights, no lit nodes, last update at 0.
    JGameEffects() = default;
    JGameEffects(const JGameEffects&) = delete;
    JGameEffects& operator=(const JGameEffects&) = delete;

    std::int32_t maxFlashLights = 4;
    // Oldest at the front; each entry holds its light.
    std::deque<CFlashLight> flashLights;
    // Not counted: the game instance takes the terrain out before it goes.
    std::unordered_set<Brak::JNode*> litNodes;
    std::uint32_t lastUpdateMs = 0;
};

// The effects object of the current flight; null before the first preload
// and after releaseSharedEffects.
JGameEffects* getGameEffects();
