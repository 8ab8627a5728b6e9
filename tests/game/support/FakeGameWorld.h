// A game world for tests: the player's aircraft, objects by name and in a
// list, cheat rows, recorded scoring calls, the clock (a ManualClock), a
// plain root group, a settable game time and difficulty, scripted bonus
// kinds, recorded explosion broadcasts and optional roads. Installs itself
// as the program's game world and takes itself out again when destroyed.
#pragma once

#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Group.h"
#include "game/objects/base/GameObject.h"
#include "game/objects/base/GameWorld.h"
#include "game/support/ManualClock.h"

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace gametest {

// Records every call it receives.
class RecordingResults : public IMissionResults {
public:
    void addObjectsTotal(int scoreId, int n) override { totals[scoreId] += n; }
    void countWeaponHit(int weaponKind) override { weaponHits.push_back(weaponKind); }
    void scoreHit(int scoreId, bool maintarget) override { note("hit", scoreId, maintarget); }
    void scoreDestroyed(int scoreId, bool maintarget) override { note("destroyed", scoreId, maintarget); }
    void scoreHitOur(int scoreId) override { note("hitOur", scoreId, false); }
    void scoreDestrOur(int scoreId) override { note("destrOur", scoreId, false); }
    // The next scripted kind; None (none qualifies) once they run out.
    BonusKind pickBonusKind(bool) override
    {
        if (bonusKinds.empty())
            return BonusKind::None;
        const BonusKind kind = bonusKinds.front();
        bonusKinds.pop_front();
        return kind;
    }
    void addBonus(BonusKind kind) override { bonusesAdded.push_back(kind); }
    void countWeaponFired(int weaponKind, float amount) override { weaponsFired.emplace_back(weaponKind, amount); }
    float usePowerGun(float amount) override
    {
        powerGunAsked.push_back(amount);
        return powerGunLeft;
    }
    int getBonusCount(BonusKind kind) override { return bonusStock[kind]; }
    // Gives what the stock holds and raises the event.
    int takeBonus(BonusKind kind, int count) override
    {
        const int old = bonusStock[kind];
        const int taken = count < 0 ? old : std::min(count, old);
        bonusStock[kind] = old - taken;
        if (taken)
            bonusChanged.raise(kind, old, old - taken);
        return taken;
    }
    CNativeEvent<BonusKind, int, int>& onBonusChanged() override { return bonusChanged; }

    // scoreId -> sum of n.
    std::map<int, int> totals;
    // The weapon kinds in call order.
    std::vector<int> weaponHits;
    // The scoring calls in order: "hit 7", "destroyed 7 main", "hitOur 3",
    // "destrOur 3".
    std::vector<std::string> scoring;
    // The kinds pickBonusKind gives, in order.
    std::deque<BonusKind> bonusKinds;
    std::vector<BonusKind> bonusesAdded;
    // (kind, amount) of countWeaponFired, in call order.
    std::vector<std::pair<int, float>> weaponsFired;
    // The amounts usePowerGun was asked for, and its answer.
    std::vector<float> powerGunAsked;
    float powerGunLeft = 0.0f;
    // Bonus stock by kind.
    std::map<BonusKind, int> bonusStock;
    CNativeEvent<BonusKind, int, int> bonusChanged;

private:
    void note(const char* what, int scoreId, bool maintarget)
    {
        scoring.push_back(std::string(what) + " " + std::to_string(scoreId) + (maintarget ? " main" : ""));
    }

public:
    void countPlayerAircraftHit() override { scoring.push_back("playerHit"); }
};

// One explosionBroadcast call.
struct CBroadcast {
    Brak::CVector3<float> point;
    float damage;
    float falloff;
    float radius;
    JGameObject* attacker;
};

class FakeGameWorld : public IGameWorld {
public:
    FakeGameWorld() { setGameWorld(this); }
    ~FakeGameWorld() override
    {
        if (getGameWorld() == this)
            setGameWorld(nullptr);
    }
    FakeGameWorld(const FakeGameWorld&) = delete;
    FakeGameWorld& operator=(const FakeGameWorld&) = delete;

    JGameObject* playerAircraft() override { return player; }
    JGameObject* findObject(const std::string& name) override
    {
        auto it = named.find(name);
        return it == named.end() ? nullptr : it->second.get();
    }
    bool cheatOn(int row) override { return row >= 0 && row < int(cheats.size()) && cheats[std::size_t(row)]; }
    IMissionResults& results() override { return recorded; }
    void addClockClient(IClockClient* client, int group) override { clock.add(client, group); }
    void removeClockClient(IClockClient* client, int group) override { clock.remove(client, group); }
    Brak::JGroup* group() override { return root.get(); }

    // Appends obj to the list and attaches it under the root.
    void addObject(JGameObject* obj) override
    {
        list.emplace_back(obj);
        root->addChild(obj);
        root->attachChild(*obj);
    }
    const std::vector<Brak::CRefPtr<JGameObject>>& objects() override { return list; }
    int difficulty() override { return level; }
    int gameTimeMs() override { return timeMs; }
    // Records the call, then calls applyBlast of each object of the list
    // as it was (an object may broadcast again from its reaction).
    void broadcastExplosion(const Brak::CVector3<float>& point, float damage, float falloff, float radius,
                            JGameObject* attacker) override
    {
        broadcasts.push_back({point, damage, falloff, radius, attacker});
        const std::vector<Brak::CRefPtr<JGameObject>> snapshot = list;
        for (const Brak::CRefPtr<JGameObject>& obj : snapshot)
            obj->applyBlast(attacker, point, damage, falloff, radius);
    }
    IRoadNetwork* roads() override { return roadNetwork; }
    std::string missionName() override { return mission; }
    std::array<int, 4> weaponLimits() override { return limits; }
    void setActiveSight(OrdnanceKind kind) override { activeSights.push_back(kind); }
    float autoaimRadius() override { return autoaim; }
    float& namedFloat(const std::string& name) override { return namedFloats[name]; }
    int landingSide() override { return side; }
    void setLandingSide(int value) override
    {
        side = value;
        landingSides.push_back(value);
    }

    // Aircraft per frame and mission pilots.
    int frameTimeMs() override { return frameMs; }
    bool namedFlag(const std::string& name) override
    {
        auto it = flags.find(name);
        return it != flags.end() && it->second;
    }
    void setNamedFlag(const std::string& name, bool on) override { flags[name] = on; }
    bool letterboxShown() override { return letterbox; }
    bool viewerEnabled() override { return viewer; }

    // Buildings.
    Brak::JCamera* camera() override { return viewCamera; }
    // Records the node; removeScheduled takes them out of their parents.
    void scheduleRemoval(Brak::JNode* node) override { removals.emplace_back(node); }
    int counter(const std::string& name) override
    {
        auto it = counters.find(name);
        return it == counters.end() ? 0 : it->second;
    }
    void addToCounter(const std::string& name, int n) override { counters[name] += n; }
    void removeScheduled()
    {
        for (const Brak::CRefPtr<Brak::JNode>& node : removals)
            node->detachFromParent();
        removals.clear();
    }

    // Registers obj under name and appends it to the list (the world holds
    // a reference); not attached.
    JGameObject* add(const std::string& name, JGameObject* obj)
    {
        named[name] = obj;
        list.emplace_back(obj);
        return obj;
    }
    // Takes the named object out of the names and the list.
    void remove(const std::string& name)
    {
        auto it = named.find(name);
        if (it == named.end())
            return;
        std::erase(list, it->second);
        named.erase(it);
    }

    JGameObject* player = nullptr;
    std::map<std::string, Brak::CRefPtr<JGameObject>> named;
    std::array<bool, 16> cheats{};
    RecordingResults recorded;
    ManualClock clock;
    // A plain group standing for the game instance's.
    Brak::CRefPtr<Brak::JGroup> root{new Brak::JGroup()};

    // Damage and destruction.
    // Objects in the order added (by add and addObject).
    std::vector<Brak::CRefPtr<JGameObject>> list;
    int level = 1;
    int timeMs = 0;
    std::vector<CBroadcast> broadcasts;
    IRoadNetwork* roadNetwork = nullptr;

    // Aircraft.
    std::string mission = "test";
    std::array<int, 4> limits{-1, -1, -1, -1};
    // Every setActiveSight kind in call order.
    std::vector<OrdnanceKind> activeSights;
    float autoaim = 0.0f;

    // Buildings.
    Brak::JCamera* viewCamera = nullptr;
    std::vector<Brak::CRefPtr<Brak::JNode>> removals;
    std::map<std::string, int> counters;

    // Flight.
    std::map<std::string, float> namedFloats;
    int side = 0;
    // Every side set, in order.
    std::vector<int> landingSides;

    // Aircraft per frame and mission pilots.
    int frameMs = 20;
    std::map<std::string, bool> flags;
    bool letterbox = false;
    bool viewer = false;
};

} // namespace gametest
