// A player control for tests: the prompt and bonus key set by the test, the
// force-feedback calls recorded. Installs itself as the program's view and
// takes itself out again when destroyed.
#pragma once

#include "game/objects/base/PlayerControlView.h"

#include <utility>
#include <vector>

namespace gametest {

class FakePlayerControl : public IPlayerControlView {
public:
    FakePlayerControl() { setPlayerControlView(this); }
    ~FakePlayerControl() override
    {
        if (getPlayerControlView() == this)
            setPlayerControlView(nullptr);
    }
    FakePlayerControl(const FakePlayerControl&) = delete;
    FakePlayerControl& operator=(const FakePlayerControl&) = delete;

    bool promptOpen() override { return prompt; }
    bool bonusWeaponHeld() override { return bonusKey; }
    void forceFeedbackGun(float x, float z) override { gunJolts.emplace_back(x, z); }

    bool prompt = false;
    bool bonusKey = false;
    // (x, z) per call.
    std::vector<std::pair<float, float>> gunJolts;
};

} // namespace gametest
