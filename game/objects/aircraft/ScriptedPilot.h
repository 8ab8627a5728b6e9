// JScriptedPilot: a controller that plays a timeline of inputs instead of
// flying by itself; the flight tests and the object viewer fly aircraft
// with it.
#pragma once

#include "game/objects/pilots/AutoPilot.h"

#include <cstddef>
#include <vector>

// The inputs from time on (seconds since the first step).
struct CScriptedInput {
    float time = 0.0f;
    float throttle = 0.0f;
    float roll = 0.0f;
    float pitch = 0.0f;
    float yaw = 0.0f;
    bool gearDown = false;
    int rollCommand = 0;
    bool fire = false;
};

// A take-off from the ground: full throttle, rotate, lift off, gear up, climb.
inline std::vector<CScriptedInput> takeOffTimeline()
{
    return {{0.0f, 1.0f, 0.0f, 0.0f, 0.0f, true, 0, false},
            {6.0f, 1.0f, 0.0f, 0.4f, 0.0f, true, 0, false},
            {14.0f, 1.0f, 0.0f, 0.25f, 0.0f, false, 0, false},
            {30.0f, 1.0f, 0.0f, 0.15f, 0.0f, false, 0, false}};
}

// A landing from a low, slow approach: gear down, throttle back, flare.
inline std::vector<CScriptedInput> landingTimeline()
{
    return {{0.0f, 0.35f, 0.0f, 0.0f, 0.0f, true, 0, false},
            {8.0f, 0.25f, 0.0f, 0.05f, 0.0f, true, 0, false},
            {20.0f, 0.0f, 0.0f, 0.0f, 0.0f, true, 0, false}};
}

class JScriptedPilot : public JAutoPilot {
public:
    // timeline in time order.
    JScriptedPilot(IAircraftPilotView& aircraft, std::vector<CScriptedInput> timeline);

    // The undercarriage switch, as the player's controller keeps it.
    void setAutopilot(bool on, int priority) override;
    // Advances the clock; each entry reached sets all its inputs once (and
    // the player's throttle lever, flying the player's aircraft).
    void step(float dt) override;

    float getElapsed() const { return elapsed; }

private:
    std::vector<CScriptedInput> timeline;
    std::size_t next = 0;
    float elapsed = 0.0f;
};
