// A player control for tests: the prompt, bonus key, axes, throttle, gear
// request, fire requests and starter set by the test, the force-feedback
// and throttle calls recorded. Installs itself as the program's view and
// takes itself out again when destroyed.
#pragma once

#include "game/objects/base/PlayerControlView.h"

#include <array>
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
    float rollAxis() override { return roll; }
    float yawAxis() override { return yaw; }
    float pitchAxis() override { return pitch; }
    float throttle() override { return throttleValue; }
    void setThrottle(float value) override
    {
        throttleValue = value;
        throttleSets.push_back(value);
    }
    bool gearRequest() override { return gear; }
    void setGearRequest(bool on) override { gear = on; }
    float furtherInput() override { return further; }
    bool fire() override { return fire1; }
    bool fire2() override { return fire2Value; }
    bool towerFire() override { return towerFireValue; }
    float starter() override { return starterValue; }
    CameraMode cameraMode() override { return camera; }
    void setCameraMode(CameraMode mode) override { camera = mode; }
    bool bonusWeaponMode() override { return bonusMode; }
    void forceFeedbackBlast(float x, float z, float strength) override { blasts.push_back({x, z, strength}); }
    void forceFeedbackVibration(float angle, float strength) override { vibrations.emplace_back(angle, strength); }
    void forceFeedbackSwitch(bool on) override { switches.push_back(on); }

    bool prompt = false;
    bool bonusKey = false;
    // (x, z) per call.
    std::vector<std::pair<float, float>> gunJolts;
    float roll = 0.0f;
    float yaw = 0.0f;
    float pitch = 0.0f;
    float throttleValue = 0.7f;
    // Every setThrottle value in call order.
    std::vector<float> throttleSets;
    bool gear = false;
    float further = 0.0f;
    bool fire1 = false;
    bool fire2Value = false;
    bool towerFireValue = false;
    float starterValue = 0.5f;
    CameraMode camera = CameraMode::Cockpit;
    bool bonusMode = false;
    // (x, z, strength) per blast call.
    std::vector<std::array<float, 3>> blasts;
    std::vector<std::pair<float, float>> vibrations;
    std::vector<bool> switches;
};

} // namespace gametest
