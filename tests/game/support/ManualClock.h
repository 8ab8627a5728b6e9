// The game clock for tests: the clock-client registration of FakeGameWorld.
// run(ms) ticks the clients in fixed 10 ms steps, group 0 first and each
// group in the order its clients joined; a client may leave (or another
// join) during a tick.
#pragma once

#include "game/objects/base/GameWorld.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace gametest {

class ManualClock {
public:
    static constexpr int stepMs = 10;

    void add(IClockClient* client, int group) { clients.emplace_back(client, group); }
    void remove(IClockClient* client, int group) { std::erase(clients, std::make_pair(client, group)); }
    bool holds(const IClockClient* client) const
    {
        return std::any_of(clients.begin(), clients.end(), [&](const auto& c) { return c.first == client; });
    }

    // Whole steps of ms (a rest below a step is kept for the next call).
    void run(int ms)
    {
        rest += ms;
        while (rest >= stepMs) {
            rest -= stepMs;
            step();
        }
    }
    // One step for every client.
    void step()
    {
        elapsedMs += stepMs;
        for (int group = 0; group < 4; ++group) {
            const std::vector<std::pair<IClockClient*, int>> snapshot = clients;
            for (const auto& [client, g] : snapshot)
                if (g == group && std::find(clients.begin(), clients.end(), std::make_pair(client, g)) != clients.end())
                    client->tick(stepMs);
        }
    }

    // (client, group) in the order added.
    std::vector<std::pair<IClockClient*, int>> clients;
    // Milliseconds ticked so far.
    int elapsedMs = 0;

private:
    int rest = 0;
};

} // namespace gametest
