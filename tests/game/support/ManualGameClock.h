// The manual clock as the mission's game clock: ManualClock's clients and
// steps, plus the running flag and the speed factor the player control and
// the pause toggle set. Made for a flight record, it is the record's game
// clock while it lives; else a fixture puts it into its record. run() ticks
// whether running or not; the test decides.
#pragma once

#include "game/mission/clock/GameClock.h"
#include "game/mission/flight/SimManager.h"
#include "game/support/ManualClock.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace gametest {

class ManualGameClock : public IGameClock, public ManualClock {
public:
    ManualGameClock() = default;
    explicit ManualGameClock(CFlightServices& services) : services(&services) { services.clock = this; }
    ~ManualGameClock() override
    {
        if (services && services->clock == this)
            services->clock = nullptr;
    }
    ManualGameClock(const ManualGameClock&) = delete;
    ManualGameClock& operator=(const ManualGameClock&) = delete;

    bool isRunning() const override { return running; }
    void setRunning(bool on) override { running = on; }
    float getSpeed() const override { return std::round(speed * 10.0f) / 10.0f; }
    void setSpeed(float factor) override
    {
        speed = factor;
        speeds.push_back(factor);
    }
    void halveSpeed() override { setSpeed(std::max(speed * 0.5f, 0.125f)); }
    void doubleSpeed() override { setSpeed(speed <= 0.0f ? 0.25f : std::min(speed * 2.0f, 32.0f)); }
    void addClient(IClockClient* client, int group) override { add(client, group); }
    void removeClient(IClockClient* client, int group) override { remove(client, group); }

    bool running = true;
    float speed = 1.0f;
    // Every speed set, in order.
    std::vector<float> speeds;

private:
    CFlightServices* services = nullptr;
};

} // namespace gametest
