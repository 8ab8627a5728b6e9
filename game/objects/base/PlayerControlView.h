// What game objects read of the player control, declared here and
// implemented by the mission layer. The program-wide pointer is null
// outside a flight; null means no prompt open, no key held and no
// force feedback.
#pragma once

#include "game/objects/base/ObjectStates.h"

#include <cstdint>

// The in-flight camera modes, numbered as the formulas and the camera keys
// number them.
enum class CameraMode : std::int32_t {
    // No mode applied yet (the camera rig was just built).
    None = -1,
    Cockpit = 0,
    Orbit = 1,
    Chase = 2,
    Tower = 3,
    Side = 4,
    WideCockpit = 5,
    Movie = 6,
    Bomb = 7,
    // No camera of its own: the view stays as it is.
    Still = 8,
    Point = 9,
    Target = 10,
};

// The mode a number stands for (a number outside 0..10 is kept as it is).
constexpr CameraMode cameraModeFrom(int number) { return static_cast<CameraMode>(number); }

class IPlayerControlView {
public:
    virtual ~IPlayerControlView() = default;
    // Whether an in-flight prompt ("Break this mission?" and the like) is
    // open; no weapon fires meanwhile.
    virtual bool promptOpen() = 0;
    // Whether the player holds the bonus-weapon key.
    virtual bool bonusWeaponHeld() = 0;
    // The jolt of a bullet hit on the player's aircraft, from direction
    // (x, z) in the aircraft's frame.
    virtual void forceFeedbackGun(float x, float z) = 0;

    // What the player's pilot copies each step. The axes are -1..1: roll
    // and yaw positive to the right, pitch positive nose up.
    virtual float rollAxis() = 0;
    virtual float yawAxis() = 0;
    virtual float pitchAxis() = 0;
    // The throttle, 0..1.
    virtual float throttle() = 0;
    virtual void setThrottle(float value) = 0;
    // The gear request, which also engages the player's autopilot.
    virtual bool gearRequest() = 0;
    virtual void setGearRequest(bool on) = 0;
    // A further input, copied and not interpreted by the pilot.
    virtual float furtherInput() = 0;
    // The three fire requests: guns, weapon release and tower guns.
    virtual bool fire() = 0;
    virtual bool fire2() = 0;
    virtual bool towerFire() = 0;
    // The engine starter value (0.5 running, 0 after a throttle cut).
    virtual float starter() = 0;

    // Aircraft.
    // The camera mode (the aircraft asks for Movie when the player dies).
    virtual CameraMode cameraMode() = 0;
    virtual void setCameraMode(CameraMode mode) = 0;
    // The bonus-weapon mode: while on, bonus rounds count for release.
    virtual bool bonusWeaponMode() = 0;
    // The jolt of a blast from direction (x, z) in the aircraft's frame,
    // strength 0..1.
    virtual void forceFeedbackBlast(float x, float z, float strength) = 0;
    // The continuous rumble (direction angle, strength 0..1); (0, 0) stops it.
    virtual void forceFeedbackVibration(float angle, float strength) = 0;
    // The engine effect on or off.
    virtual void forceFeedbackSwitch(bool on) = 0;
};

IPlayerControlView* getPlayerControlView();
void setPlayerControlView(IPlayerControlView* view);

// The answers of the installed view, or those of no view.
bool playerPromptOpen();
bool playerBonusWeaponHeld();
