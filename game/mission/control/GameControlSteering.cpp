// The player control's steering: the throttle, the stick values the
// player's pilot reads, and their decay.
#include "game/mission/control/GameControl.h"

#include "game/mission/control/GameControlShared.h"
#include "game/objects/aircraft/Aircraft.h"
#include "platform/win32/Input.h"

#include <algorithm>
#include <cmath>

using namespace gamecontrol;

namespace {

// One smoothed axis: toward the input while it is held, else toward centre.
float steer(float value, float input, float centre, float r)
{
    // A value on the wrong side of zero first jumps to 0, so reversing has no lag: value -0.4,
    // input 1, r 0.1 gives 0.1. A value beyond the input drops straight to it: 0.8 with input 0.5
    // gives 0.5.
    if (input > 0.0f) {
        if (value < 0.0f)
            value = 0.0f;
        return std::max(std::min(value + r, input), -1.0f);
    }
    if (input < 0.0f) {
        if (value > 0.0f)
            value = 0.0f;
        return std::min(std::max(value - r, input), 1.0f);
    }
    return approach(value, centre, r);
}

} // namespace

void JGameControl::setThrottle(bool keepStarter, float value)
{
    throttleValue = value;
    // Current and previous input get the same axis, so updateThrottle finds no difference from
    // throttleValue and doesn't take this for a player's move.
    input.throttleAxis = previousInput.throttleAxis = value * 10000.0f;
    input.throttleStep = previousInput.throttleStep = 0;
    if (!keepStarter)
        starterValue = value >= 0.1f ? 0.5f : 0.0f;
}

void JGameControl::updateThrottle(JAircraft* a, float dt)
{
    // Divided, so that a throttle stored as axis comes back unchanged.
    const float axis = input.throttleAxis / 10000.0f;
    // Measured against the throttle itself, not the last axis reading; a difference up to 0.05
    // doesn't hand control to the axis.
    const bool moved = std::fabs(axis - throttleValue) > 0.05f;
    const int step = input.throttleStep;
    if (step != 0)
        axisActive = false;
    else if (moved)
        axisActive = axis > 0.0f;
    const bool onGround = a && a->onGround;

    bool byStep = true;
    if (throttleValue >= 0.1f) {
        if (step == 0 && moved)
            throttleByAxis = true;
        else if (step != 0)
            throttleByAxis = false;
    } else if (starterValue >= 0.5f || (step != 1 && !axisActive)) {
        // Below 0.1 without a start request the starter runs down, at a tenth of the speed at
        // which it winds up.
        starterValue = std::max(starterValue - dt * 0.0001f, 0.0f);
        throttleValue = 0.0f;
    } else {
        throttleValue = 0.001f;
        // From 0 the starter needs 500 units of dt to reach 0.5; only then does the throttle
        // become 0.1, which leaves this branch on the next call.
        starterValue = std::min(starterValue + dt * 0.001f, 0.5f);
        if (starterValue >= 0.5f)
            throttleValue = 0.1f;
        // Without this, a held step of 1 would be clamped up to 0.3 below while the starter is
        // still turning.
        byStep = false;
    }
    if (byStep) {
        if (throttleByAxis) {
            throttleValue = onGround ? axis : std::max(axis, 0.3f);
        } else if (step == 1) {
            throttleValue = std::clamp(throttleValue + dt * 0.0005f, 0.3f, 1.0f);
        } else if (step == -1) {
            // The floor is 0.3 in the air and 0 on the ground: 0.32 with dt 100 gives 0.3 flying,
            // 0.27 on the ground.
            throttleValue = std::clamp(throttleValue - dt * 0.0005f, onGround ? 0.0f : 0.3f, 1.0f);
        }
    }
    // Anything under 0.1 counts as off, including the 0.001 set during a start.
    if (throttleValue < 0.1f)
        throttleValue = 0.0f;
    // Written back so that the next call sees a difference only if the axis has been changed
    // since.
    input.throttleAxis = throttleValue * 10000.0f;
}

void JGameControl::updateSteering(JAircraft* a, float dt)
{
    const bool aiming = towerAiming(a);
    // Roll and pitch move at half speed while aiming a tower; yaw below keeps the same rate in
    // both cases.
    const float r = keyboardRate * dt * (aiming ? 1.0f : 2.0f);
    float towerYaw;
    if (input.stickX != previousInput.stickX) {
        towerYaw = float(input.stickX) * 0.0001f;
        // A moved stick sets the centre too, so the axis stays there when the stick rests: stickX
        // 5000 holds roll at 0.5 until a key input or another stick move.
        rollValue = rollCentre = clampUnit(towerYaw);
    } else {
        rollValue = steer(rollValue, input.rollInput, rollCentre, r);
        towerYaw = rollValue;
    }
    if (input.stickY != previousInput.stickY)
        pitchValue = pitchCentre = clampUnit(float(input.stickY) * 0.0001f);
    else
        pitchValue = steer(pitchValue, input.pitchInput, pitchCentre, r);
    yawValue = steer(yawValue, input.yawInput, 0.0f, keyboardRate * dt);
    if (aiming)
        if (JTower* tower = a->getCurrentTower()) {
            tower->yawRate = towerYaw;
            tower->pitchRate = pitchValue;
        }
}

void JGameControl::updateInputDecay(float dt)
{
    const float step = keyboardRate * dt * 0.5f;
    if (!input.rightKey && !input.leftKey)
        input.rollInput = approach(input.rollInput, 0.0f, step);
    if (!input.upKey && !input.downKey)
        input.pitchInput = approach(input.pitchInput, 0.0f, step);
    // The exact comparison works because approach stops on its target instead of stepping past it.
    if (input.pitchInput == 0.0f)
        updateUpsideDown();
}
