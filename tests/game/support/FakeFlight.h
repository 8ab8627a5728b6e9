// The current flight for tests: records the mission ends, failures,
// restarts and quit requests it is asked for, and holds a viewport node and
// an optional prompt pop-up. Installs itself as the current flight and
// takes itself out again when destroyed.
#pragma once

#include "engine/core/scene/Group.h"
#include "engine/render/core/Viewport.h"
#include "game/mission/control/FlightLink.h"

#include <string>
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
    CPromptPopup* promptPopup() override { return popup.root ? &popup : nullptr; }
    Brak::JNode* flightViewport() override { return viewport.get(); }
    void setQuitRequest(bool on) override { quitRequests.push_back(on); }
    void requestMission(const std::string& name, float delay) override { missions.emplace_back(name, delay); }
    void lockUserControl() override { ++userLocks; }
    float sequenceValue() override { return sequence; }

    // (success, delay) per call.
    std::vector<std::pair<bool, float>> finishes;
    int failures = 0;
    int restarts = 0;
    std::vector<bool> quitRequests;
    // (name, delay) per call.
    std::vector<std::pair<std::string, float>> missions;
    int userLocks = 0;
    float sequence = 0.0f;
    // No pop-up until the test binds one.
    CPromptPopup popup;
    // The main viewport, whose camera the camera modes set.
    Brak::CRefPtr<Brak::JNode> viewport{new Brak::JViewport()};
};

} // namespace gametest
