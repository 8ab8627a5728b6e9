// The current flight for tests: records the mission ends, failures and
// restarts it is asked for. Installs itself as the current flight and
// takes itself out again when destroyed.
#pragma once

#include "game/mission/control/FlightLink.h"

#include <utility>
#include <vector>

namespace gametest {

class FakeFlight : public IFlightLink {
public:
    FakeFlight() { setCurrentFlight(this); }
    ~FakeFlight() override
    {
        if (getCurrentFlight() == this)
            setCurrentFlight(nullptr);
    }
    FakeFlight(const FakeFlight&) = delete;
    FakeFlight& operator=(const FakeFlight&) = delete;

    void finishMission(bool success, float delay) override { finishes.emplace_back(success, delay); }
    void failMission() override { ++failures; }
    void requestRestart() override { ++restarts; }

    // (success, delay) per call.
    std::vector<std::pair<bool, float>> finishes;
    int failures = 0;
    int restarts = 0;
};

} // namespace gametest
