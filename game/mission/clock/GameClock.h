// The game clock as the mission code sees it: running or stopped, a speed
// factor, and the clients it ticks in fixed steps by priority group 0 to 3.
// The flight's clock is in its record (game/mission/flight); null outside
// a flight.
#pragma once

#include "game/objects/base/GameWorld.h"

class IGameClock {
public:
    virtual ~IGameClock() = default;

    virtual bool isRunning() const = 0;
    // Starts or stops game time; the time stood still is never ticked.
    virtual void setRunning(bool on) = 0;

    // The speed factor rounded to one decimal.
    virtual float getSpeed() const = 0;
    virtual void setSpeed(float factor) = 0;
    // Halves the speed down to 0.125, doubles it up to 32 (from 0 to 0.25).
    virtual void halveSpeed() = 0;
    virtual void doubleSpeed() = 0;

    // Clients of group 0 tick first; a client is held once per group.
    virtual void addClient(IClockClient* client, int group) = 0;
    virtual void removeClient(IClockClient* client, int group) = 0;
};

// The game clock of the current flight's record, or null.
IGameClock* getGameClock();
