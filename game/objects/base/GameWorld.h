// What game objects use of the running game instance, declared here and
// implemented by the mission layer. The program-wide pointer is null outside
// a flight.
#pragma once

#include "engine/core/math/Vector3.h"
#include "engine/core/scene/RefPtr.h"
#include "game/objects/base/NativeEvent.h"
#include "game/objects/base/ObjectStates.h"

#include <array>

#include <string>
#include <vector>

class JGameObject;
class IRoadNetwork;

namespace Brak {
class JCamera;
class JGroup;
class JNode;
} // namespace Brak

// The scoring seam: the counters the objects feed.
class IMissionResults {
public:
    virtual ~IMissionResults() = default;
    // Adds n to the total count of the object type's category.
    virtual void addObjectsTotal(int scoreId, int n) = 0;
    // Counts one hit of weapon kind 1 to 4; other kinds are ignored.
    virtual void countWeaponHit(int weaponKind) = 0;

    // The player's hits and kills of an enemy object type, and whether it
    // was a mission's main target.
    virtual void scoreHit(int scoreId, bool maintarget) = 0;
    virtual void scoreDestroyed(int scoreId, bool maintarget) = 0;
    // The player's hits and kills on his own side.
    virtual void scoreHitOur(int scoreId) = 0;
    virtual void scoreDestrOur(int scoreId) = 0;
    // The kind of the next bonus pick-up (None when none qualifies).
    virtual BonusKind pickBonusKind(bool scatter) = 0;
    // Credits a collected bonus (None credits nothing).
    virtual void addBonus(BonusKind kind) = 0;
    // Counts amount rounds (or pieces) of weapon kind fired by the player.
    virtual void countWeaponFired(int weaponKind, float amount) = 0;
    // Spends amount of the player's power-gun bonus; above 0 when some was
    // left, and the player's hits then do four times the damage.
    virtual float usePowerGun(float amount) = 0;

    // The bonus stock of a kind (bonusKindServing says which serves an
    // ordnance kind).
    virtual int getBonusCount(BonusKind kind) = 0;
    // Gives out count units of kind (a negative count: all); the number given.
    virtual int takeBonus(BonusKind kind, int count) = 0;
    // Raised with (kind, old count, new count) when a stock changes.
    virtual CNativeEvent<BonusKind, int, int>& onBonusChanged() = 0;

    // Counts one hit of the player on an enemy aircraft that it damaged
    // heavily.
    virtual void countPlayerAircraftHit() {}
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

    // Damage and destruction.
    // Takes a new object into the game: the world holds it, attaches it
    // and updates it from the next frame.
    virtual void addObject(JGameObject* obj) = 0;
    // The objects of the game, in the order they were added.
    virtual const std::vector<Brak::CRefPtr<JGameObject>>& objects() = 0;
    // 0 easy, 1 normal, 2 hard.
    virtual int difficulty() = 0;
    // Game time in milliseconds.
    virtual int gameTimeMs() = 0;
    // An explosion: applyBlast of every object with these arguments.
    virtual void broadcastExplosion(const Brak::CVector3<float>& point, float damage, float falloff, float radius,
                                    JGameObject* attacker) = 0;
    // The mission's roads, or null.
    virtual IRoadNetwork* roads() = 0;

    // Buildings, and what they share with the cameras.
    // The camera of the main viewport, or null.
    virtual Brak::JCamera* camera() = 0;
    // Takes node (under the game instance's group) out of it after the
    // current frame: one-shot sounds and effects that end by themselves.
    virtual void scheduleRemoval(Brak::JNode* node) = 0;
    // The named counter ("FallAircrafts", ...); 0 when unset. The game
    // instance clears the counters when a flight starts.
    virtual int counter(const std::string& name) = 0;
    virtual void addToCounter(const std::string& name, int n) = 0;

    // Aircraft.
    virtual std::string missionName() = 0;
    // The mission's caps on the four ordnance counts (spare, bombs,
    // rockets, torpedoes); -1: no cap.
    virtual std::array<int, 4> weaponLimits() = 0;
    // Tells the HUD the player's selected ordnance kind.
    virtual void setActiveSight(OrdnanceKind kind) = 0;
    // The auto-aim radius of the mission's named floats ("AutoaimRadius").
    virtual float autoaimRadius() = 0;

    // Flight.
    // The mission's named float ("bankYaw", ...): an absent name is
    // inserted as 0.
    virtual float& namedFloat(const std::string& name) = 0;
    // Where the player last rolled: 0 off any strip, 1 on a strip of its
    // own side, 2 on another side's strip.
    virtual int landingSide() = 0;
    virtual void setLandingSide(int side) = 0;

    // Aircraft per frame and mission pilots.
    // The frame step in milliseconds.
    virtual int frameTimeMs() = 0;
    // The mission's named flags ("ActionCounter", "PlayerLanded",
    // "AtEnemyLanded"); false when unset.
    virtual bool namedFlag(const std::string& name) = 0;
    virtual void setNamedFlag(const std::string& name, bool on) = 0;
    // Whether the letterbox of a cut-scene shows.
    virtual bool letterboxShown() = 0;
    // The global settings' viewer switch.
    virtual bool viewerEnabled() = 0;
};

IGameWorld* getGameWorld();
void setGameWorld(IGameWorld* world);
