/*
 * Creates up to five effects on one controller and plays them on request. Setup fills the shared
 * record in a fixed order, and each play function tests its own effect pointer, so an effect that
 * could not be made is skipped while the others work. Engine and vibration run without end and are
 * started and stopped through playing flags; rocket, blast and gun have a fixed length and are
 * restarted for each event.
 */
#include "game/mission/input/ForceFeedback.h"

#include "engine/render/framework/Framework.h"

#include <cmath>
#include <numbers>

namespace {

CForceFeedback record;

// X and Y by their offsets in the joystick record.
DWORD effectAxes[2] = {DIJOFS_X, DIJOFS_Y};

// Half to even, as the FPU rounds.
LONG roundEven(double value) { return static_cast<LONG>(std::nearbyint(value)); }

// The result points at the caller's direction array and at effectAxes, so the array must live
// until the DirectInput call is done. record.axisCount must be set before, because it decides how
// many of the two entries count.
DIEFFECT baseEffect(DWORD coordinates, LONG* direction, DWORD duration)
{
    DIEFFECT e{};
    e.dwSize = sizeof(DIEFFECT);
    e.dwFlags = DIEFF_OBJECTOFFSETS | coordinates;
    e.dwDuration = duration;
    e.dwSamplePeriod = 0;
    e.dwGain = DI_FFNOMINALMAX;
    e.dwTriggerButton = DIEB_NOTRIGGER;
    e.dwTriggerRepeatInterval = 0;
    e.cAxes = record.axisCount;
    e.rgdwAxes = effectAxes;
    e.rglDirection = direction;
    e.dwStartDelay = 0;
    return e;
}

_com_ptr_t<IDirectInputEffect> createPeriodic(DWORD coordinates, LONG* direction, DWORD periodUs)
{
    // Magnitude 2000 out of 10000, no offset or phase, and the period in microseconds: 100000 for
    // the engine is 10 cycles a second.
    DIPERIODIC periodic{2000, 0, 0, periodUs};
    DIEFFECT e = baseEffect(coordinates, direction, INFINITE);
    e.cbTypeSpecificParams = sizeof(periodic);
    e.lpvTypeSpecificParams = &periodic;
    IDirectInputEffect* made = nullptr;
    if (FAILED(record.device->CreateEffect(GUID_Triangle, &e, &made, nullptr)))
        return nullptr;
    // false adopts the reference that CreateEffect returned; adding another would leak the effect.
    return _com_ptr_t<IDirectInputEffect>(made, false);
}

_com_ptr_t<IDirectInputEffect> createConstant(LONG magnitude, DWORD durationUs, DWORD envelopeUs)
{
    LONG direction[2] = {0, -1};
    DICONSTANTFORCE constant{magnitude};
    // The force rises from 0 and falls back to 0 over envelopeUs at each end. The rocket's 200000
    // with 70000 leaves 60000 microseconds at full force; the gun passes 0 and gets no envelope.
    DIENVELOPE envelope{sizeof(DIENVELOPE), 0, envelopeUs, 0, envelopeUs};
    DIEFFECT e = baseEffect(DIEFF_CARTESIAN, direction, durationUs);
    e.lpEnvelope = envelopeUs ? &envelope : nullptr;
    e.cbTypeSpecificParams = sizeof(constant);
    e.lpvTypeSpecificParams = &constant;
    IDirectInputEffect* made = nullptr;
    if (FAILED(record.device->CreateEffect(GUID_ConstantForce, &e, &made, nullptr)))
        return nullptr;
    return _com_ptr_t<IDirectInputEffect>(made, false);
}

BOOL countActuator(LPCDIDEVICEOBJECTINSTANCEA, LPVOID ref)
{
    ++*static_cast<std::uint32_t*>(ref);
    return DIENUM_CONTINUE;
}

void abandon()
{
    record = CForceFeedback();
}

// Stop then start once: a jolt that may still be playing starts over.
void restart(IDirectInputEffect* effect)
{
    // A foreground device loses its acquisition when the window loses the focus, and an effect
    // plays only on an acquired device, so it is acquired again before each use.
    record.device->Acquire();
    effect->Stop();
    effect->Start(1, 0);
}

} // namespace

CForceFeedback& getForceFeedback() { return record; }


bool setUpForceFeedback(IDirectInputDevice8A* device)
{
    if (!device)
        return false;
    record.device = _com_ptr_t<IDirectInputDevice8A>(device);
    // DirectInput plays effects only for a device held exclusively, so a refusal here rules the
    // device out.
    if (FAILED(device->SetCooperativeLevel(Brak::getMainWindow(), DISCL_EXCLUSIVE | DISCL_FOREGROUND))) {
        abandon();
        return false;
    }
    std::uint32_t actuators = 0;
    if (FAILED(device->EnumObjects(countActuator, &actuators, DIDFT_AXIS | DIDFT_FFACTUATOR))) {
        abandon();
        return false;
    }
    // effectAxes and the direction arrays have two entries, so a device with three force axes uses
    // two.
    record.axisCount = actuators > 2 ? 2 : actuators;

    LONG up[2] = {0, 1};
    record.engine = createPeriodic(DIEFF_CARTESIAN, up, 100000);
    if (!record.engine) {
        abandon();
        return false;
    }
    // The first that fails ends the creations; those made stay.
    if ((record.rocket = createConstant(5500, 200000, 70000))) {
        LONG angle[2] = {0, 0};
        if ((record.vibration = createPeriodic(DIEFF_POLAR, angle, 60000)))
            if ((record.blast = createConstant(6000, 500000, 100000)))
                record.gun = createConstant(2000, 100000, 0);
    }
    return true;
}

void releaseForceFeedback()
{
    record.gun = nullptr;
    record.blast = nullptr;
    record.vibration = nullptr;
    record.rocket = nullptr;
    record.engine = nullptr;
    // addDevice offers a controller for force feedback only while this pointer is null, so
    // clearing it lets the next enumeration take one again.
    record.device = nullptr;
    record.axisCount = 0;
    record.enginePlaying = false;
    record.vibrationPlaying = false;
}

void forceFeedbackSwitch(bool on)
{
    // Repeated calls with the same state leave the running effect alone instead of starting it
    // over.
    if (!record.engine || on == record.enginePlaying)
        return;
    record.device->Acquire();
    if (on)
        record.engine->Start(1, 0);
    else
        record.engine->Stop();
    record.enginePlaying = on;
}

void forceFeedbackRocket()
{
    if (record.rocket)
        restart(record.rocket);
}

void forceFeedbackVibration(float angle, float magnitude)
{
    if (!record.vibration)
        return;
    const bool on = magnitude != 0.0f;
    if (!on && !record.vibrationPlaying)
        return;
    record.device->Acquire();
    if (on) {
        // Polar directions count in hundredths of a degree, so pi/2 becomes 9000; the last entry
        // stays 0. Magnitude 0.5 becomes 1000, and 1 becomes 2000 of 10000.
        LONG direction[2] = {roundEven(double(angle) * 180.0 / std::numbers::pi * 100.0), 0};
        DIPERIODIC periodic{DWORD(roundEven(double(magnitude) * 2000.0)), 0, 0, 60000};
        DIEFFECT e = baseEffect(DIEFF_POLAR, direction, INFINITE);
        e.cbTypeSpecificParams = sizeof(periodic);
        e.lpvTypeSpecificParams = &periodic;
        // The flags name what changes; duration and gain stay as created.
        record.vibration->SetParameters(&e, DIEP_DIRECTION | DIEP_TYPESPECIFICPARAMS);
    }
    // Start and Stop are called just on a change, so a new angle or strength retunes the running
    // vibration without restarting it.
    if (on != record.vibrationPlaying) {
        if (on)
            record.vibration->Start(1, 0);
        else
            record.vibration->Stop();
        record.vibrationPlaying = on;
    }
}

void forceFeedbackBlast(const float direction[2], float strength)
{
    if (!record.blast)
        return;
    // Cartesian directions are ratios: scaled so that unit vectors keep them.
    LONG scaled[2] = {roundEven(direction[0] * 10000.0), roundEven(direction[1] * 10000.0)};
    // Strength 0.5 becomes 5000. This replaces the 6000 given at creation, while the envelope
    // stays because the flags below leave it out.
    DICONSTANTFORCE constant{roundEven(double(strength) * 10000.0)};
    DIEFFECT e = baseEffect(DIEFF_CARTESIAN, scaled, 500000);
    e.cbTypeSpecificParams = sizeof(constant);
    e.lpvTypeSpecificParams = &constant;
    record.blast->SetParameters(&e, DIEP_DIRECTION | DIEP_TYPESPECIFICPARAMS);
    restart(record.blast);
}

void forceFeedbackGun(const float direction[2])
{
    if (!record.gun)
        return;
    LONG scaled[2] = {roundEven(direction[0] * 10000.0), roundEven(direction[1] * 10000.0)};
    DIEFFECT e = baseEffect(DIEFF_CARTESIAN, scaled, 100000);
    // Only the direction changes; the recoil keeps its created force of 2000.
    record.gun->SetParameters(&e, DIEP_DIRECTION);
    restart(record.gun);
}
