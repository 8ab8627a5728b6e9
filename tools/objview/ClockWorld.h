// objview's game world: the empty one with a game clock that runs with the
// frames, in the game's 10 ms steps.
#pragma once

#include "engine/core/scene/Group.h"
#include "game/objects/base/EmptyGameWorld.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace objview {

class CClockWorld : public CEmptyGameWorld {
public:
    static constexpr int kStepMs = 10;

    using CEmptyGameWorld::CEmptyGameWorld;
    // Empties the group first: debris leaving it leaves this clock.
    ~CClockWorld() override
    {
        if (Brak::JGroup* g = group())
            while (g->getChildCount() > 0)
                g->removeChildAt(g->getChildCount() - 1);
    }

    void addClockClient(IClockClient* client, int group) override { clients.emplace_back(client, group); }
    void removeClockClient(IClockClient* client, int group) override
    {
        std::erase(clients, std::make_pair(client, group));
    }

    // Runs the game time on by ms in whole steps (a rest waits for the next
    // call); each step ticks group 0 first, each group in joining order. A
    // client may leave, or another join, during a tick.
    void advance(int ms)
    {
        rest += std::max(ms, 0);
        while (rest >= kStepMs) {
            rest -= kStepMs;
            timeMs += kStepMs;
            for (int group = 0; group < 4; ++group) {
                const std::vector<std::pair<IClockClient*, int>> snapshot = clients;
                for (const auto& entry : snapshot)
                    if (entry.second == group && std::find(clients.begin(), clients.end(), entry) != clients.end())
                        entry.first->tick(kStepMs);
            }
        }
    }

    // The mission subjects' objects.
    const std::vector<Brak::CRefPtr<JGameObject>>& objects() override { return list; }
    std::vector<Brak::CRefPtr<JGameObject>> list;

    // The vehicle subjects' road.
    IRoadNetwork* roads() override { return roadNetwork; }
    IRoadNetwork* roadNetwork = nullptr;

    // Objects by name: the mission subjects' list, then the ship subjects'
    // named targets.
    JGameObject* findObject(const std::string& name) override
    {
        for (const Brak::CRefPtr<JGameObject>& obj : list)
            if (obj->getName() == name)
                return obj.get();
        auto it = namedObjects.find(name);
        return it == namedObjects.end() ? nullptr : it->second;
    }
    std::map<std::string, JGameObject*> namedObjects;

private:
    std::vector<std::pair<IClockClient*, int>> clients;
    int rest = 0;
};

} // namespace objview
