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

    // Adds node to the lit set; every queued light lights it at once (a
    // node already lit is not added twice).
    void attachTo(Brak::JNode* node);
    // Takes node out of the lit set when there; every queued light stops
    // lighting it either way.
    void detachFrom(Brak::JNode* node);
    // The light lights every lit node and joins the back of the queue with
    // 500 ms to live (the queue holds a reference).
    void addFlashLight(Brak::JPointLight* light);
    // Once a frame: every light's remaining time drops by the frame clock's
    // advance since the last update and its diffuse colour becomes
    // (4k, 2k, k), k = remaining ms x 0.002; then the oldest lights leave
    // (unlit, out of their groups) while more than maxFlashLights are
    // queued or the front one's time is below 0. lastUpdateMs becomes the
    // frame clock.
    void update();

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

// Updates the effects object of the flight; nothing without one.
void updateGameEffects();

// A new flash light queued on the effects object: ambient black, diffuse
// and specular white, at the origin, attenuation (0.5, 0, 0.5 / r^2) for
// r = distance, so it is twice as bright at the light as at distance r.
// The caller puts it in a group. Throws std::logic_error before the
// preload.
Brak::CRefPtr<Brak::JPointLight>& makeFlashLight(Brak::CRefPtr<Brak::JPointLight>& out, float distance);
