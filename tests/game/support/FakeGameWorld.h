// A game world for tests: the player's aircraft, objects by name, cheat
// rows, recorded scoring calls, clock clients and a plain root group.
// Installs itself as the program's game world and takes itself out again
// when destroyed.
#pragma once

#include "engine/core/scene/Group.h"
#include "game/objects/base/GameObject.h"
#include "game/objects/base/GameWorld.h"

#include <algorithm>
#include <array>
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

    // scoreId -> sum of n.
    std::map<int, int> totals;
    // The weapon kinds in call order.
    std::vector<int> weaponHits;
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
        auto it = objects.find(name);
        return it == objects.end() ? nullptr : it->second.get();
    }
    bool cheatOn(int row) override { return row >= 0 && row < int(cheats.size()) && cheats[std::size_t(row)]; }
    IMissionResults& results() override { return recorded; }
    void addClockClient(IClockClient* client, int group) override { clockClients.emplace_back(client, group); }
    void removeClockClient(IClockClient* client, int group) override
    {
        std::erase(clockClients, std::make_pair(client, group));
    }
    Brak::JGroup* group() override { return root.get(); }

    // Registers obj under name (the world holds a reference).
    JGameObject* add(const std::string& name, JGameObject* obj)
    {
        objects[name] = obj;
        return obj;
    }

    JGameObject* player = nullptr;
    std::map<std::string, Brak::CRefPtr<JGameObject>> objects;
    std::array<bool, 16> cheats{};
    RecordingResults recorded;
    // (client, group) in the order added.
    std::vector<std::pair<IClockClient*, int>> clockClients;
    // A plain group standing for the game instance's.
    Brak::CRefPtr<Brak::JGroup> root{new Brak::JGroup()};
};

} // namespace gametest
