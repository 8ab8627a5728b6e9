// What game objects use of the running game instance, declared here and
// implemented by the mission layer. The program-wide pointer is null outside
// a flight.
#pragma once

#include <string>

class JGameObject;

namespace Brak {
class JGroup;
} // namespace Brak

// The scoring seam: the counters the objects feed.
class IMissionResults {
public:
    virtual ~IMissionResults() = default;
    // Adds n to the total count of the object type's category.
    virtual void addObjectsTotal(int scoreId, int n) = 0;
    // Counts one hit of weapon kind 1 to 4; other kinds are ignored.
    virtual void countWeaponHit(int weaponKind) = 0;
};

// A client of the game clock: ticked in fixed steps.
class IClockClient {
public:
    virtual ~IClockClient() = default;
    virtual void tick(int stepMs) = 0;
};

class IGameWorld {
public:
    virtual ~IGameWorld() = default;
    // The player's aircraft, or null.
    virtual JGameObject* playerAircraft() = 0;
    // The object registered under name, or null.
    virtual JGameObject* findObject(const std::string& name) = 0;
    // Whether the cheat of the row is on.
    virtual bool cheatOn(int row) = 0;
    virtual IMissionResults& results() = 0;
    // Game-clock clients by priority group 0 to 3.
    virtual void addClockClient(IClockClient* client, int group) = 0;
    virtual void removeClockClient(IClockClient* client, int group) = 0;
    // The game instance's group: parent of the objects and of the effects
    // the explosion builders hand to it.
    virtual Brak::JGroup* group() = 0;
};

IGameWorld* getGameWorld();
void setGameWorld(IGameWorld* world);
