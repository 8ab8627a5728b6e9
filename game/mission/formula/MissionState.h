// What the mission's conditions read of the running mission, beyond what
// game objects use of the game instance. The game instance implements it;
// the program-wide pointer is null outside a flight, and then every
// condition sees no object and reads 0 or false.
#pragma once

#include "game/objects/base/GameWorld.h"

#include <string>

// The circle the mission's header sets: the play area.
struct CMissionCircle {
    float x = 0.0f;
    float z = 0.0f;
    float radius = 0.0f;
};

class IMissionState : public IGameWorld {
public:
    // The named flag ("PlayerLanded", "AtEnemyLanded", ...); 0 when unset.
    virtual int flag(const std::string& name) = 0;
    virtual CMissionCircle missionCircle() = 0;
    // 3 running, 0 fulfilled, 5 failed.
    virtual int missionState() = 0;
    // Whether the event exists and its formula held at its last evaluation.
    virtual bool eventResult(const std::string& name) = 0;
    // Whether an object of that name was recorded as removed (either set).
    virtual bool isRemovedName(const std::string& name) = 0;
    // Elapsed mission time in seconds.
    virtual float gameTime() = 0;
    // Whether the HUD runs a mission countdown.
    virtual bool hasMissionTimer() = 0;

    // Player control: ends a running pre-animation; whether one ran. The
    // flag "noskip" (flag()) forbids skipping cut-scenes.
    virtual bool stopPreanimation() { return false; }
};

IMissionState* getMissionState();
void setMissionState(IMissionState* state);
