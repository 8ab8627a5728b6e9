// Force feedback: the first force-feedback controller of the input
// enumeration is taken in exclusive mode and five effects are made on it
// once (engine, rocket, vibration, blast, gun); the player's aircraft, its
// guns and its rocket sight start, stop and retune them. Without such a
// device every operation returns at once. DirectInput failures while
// playing are ignored. Main thread only.
#pragma once

#include "platform/com/ComPtr.h"
#include "platform/dinput/DInput.h"

#include <cstdint>

struct CForceFeedback {
    _com_ptr_t<IDirectInputDevice8A> device;
    std::uint32_t axisCount = 0; // 1 or 2
    _com_ptr_t<IDirectInputEffect> engine;
    bool enginePlaying = false;
    _com_ptr_t<IDirectInputEffect> rocket;
    _com_ptr_t<IDirectInputEffect> vibration;
    bool vibrationPlaying = false;
    _com_ptr_t<IDirectInputEffect> blast;
    _com_ptr_t<IDirectInputEffect> gun;
};

// The program-wide record: the one device's, taken for the program's run.
CForceFeedback& getForceFeedback();

// Tries the device (which reports force feedback) as the force-feedback
// device: true when it was taken. Abandoning clears the record, so the
// enumeration tries the next one.
bool setUpForceFeedback(IDirectInputDevice8A* device);
// Releases the effects (gun, blast, vibration, rocket, engine) and the
// device, and clears both playing flags.
void releaseForceFeedback();

// The engine runs (on) or not; acts only when that changes.
void forceFeedbackSwitch(bool on);
// One push at a rocket launch.
void forceFeedbackRocket();
// The buffeting: angle in radians, magnitude 0..1 (0 stops it).
void forceFeedbackVibration(float angle, float magnitude);
// A blast from a direction (two components) with strength 0..1.
void forceFeedbackBlast(const float direction[2], float strength);
// Gun recoil from a direction (two components).
void forceFeedbackGun(const float direction[2]);
