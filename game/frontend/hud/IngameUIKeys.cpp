// The capture, sun and debug keys of the program's tools.
#include "game/frontend/hud/IngameUI.h"

#include "engine/render/framework/FrameTiming.h"
#include "engine/render/shell/GlobalSettings.h"
#include "engine/world/sky/EnvMapGen.h"
#include "engine/world/sky/Horizon.h"
#include "game/mission/clock/GameClock.h"
#include "game/mission/clock/SubClock.h"
#include "game/mission/input/DirectKeys.h"
#include "game/mission/world/WorldLoader.h"
#include "platform/win32/Input.h"

#include <cmath>
#include <cstdint>
#include <utility>

namespace {

constexpr float kSunStep = 0.08726647f;
constexpr float kPi = 3.1415927f;

// True when the key went down this frame.
bool sample(std::uint32_t& history, int vk)
{
    // Bit 0 is this sample and bit 1 the one before. Up then down gives 01 and counts as a press;
    // a key held down gives 11 and does not repeat.
    history = (history << 1) | (isDirectKeyDown(vk) ? 1u : 0u);
    return (history & 3u) == 1u;
}

JSubClock* subClock() { return dynamic_cast<JSubClock*>(getGameClock()); }

} // namespace

CCaptureKeys& getCaptureKeys()
{
    static CCaptureKeys keys;
    return keys;
}

void JIngameUI::runCaptureKeys()
{
    CCaptureKeys& keys = getCaptureKeys();
    // The three keys are sampled before any is acted on, so their histories advance on each call
    // whatever the branches below do.
    const bool f10 = sample(keys.f10History, VK_F10);
    const bool f11 = sample(keys.f11History, VK_F11);
    const bool f12 = sample(keys.f12History, VK_F12);
    if (f10)
        setVisible(!isVisible());
    const Brak::CProgramGlobals& globals = Brak::getProgramGlobals();
    if (globals.frameRingCapture && globals.bufferFramesPerSecond > 0 && globals.bufferDuration > 0 && f11)
        Brak::saveBufferedFrames(kCapturePattern);
    if (f12) {
        // The HUD is hidden for the length of the capture. Stopping shows it again, even if F10
        // had hidden it before.
        if (!keys.capturing) {
            Brak::startFixedStepCapture(kCapturePattern, kCaptureStepMs);
            setVisible(false);
        } else {
            Brak::stopFixedStepCapture();
            setVisible(true);
        }
        keys.capturing = !keys.capturing;
    }
}

void JIngameUI::runSunKeys()
{
    Brak::JHorizon* sky = getWorldSky();
    if (!sky)
        return;
    const float* current = sky->getSunAngle();
    // Both keys step from the angle before either.
    const float a = current ? *current : 0.0f;
    // These keys act for as long as they are held. With both down, the second call sets the angle
    // last, so VK_NEXT wins.
    for (const auto& [key, direction] : {std::pair{VK_PRIOR, -1}, std::pair{VK_NEXT, 1}}) {
        if (!isDirectKeyDown(key))
            continue;
        sky->setSunAngle(sunKeyAngle(a, direction));
        if (Brak::JEnvMapGen* generator = getWorldEnvMapGen())
            generator->setUpdateMode(1);
    }
}

float sunKeyAngle(float angle, int direction)
{
    // Counts the angle in steps of 5 degrees, negated, and so snaps it to that grid before moving.
    // An angle of 0.5 gives k = -6; direction 1 leads to 7 steps, about 0.611, and -1 to 5 steps,
    // about 0.436. The result is held between 0 and pi.
    const float k = std::nearbyint(-angle * 11.459155f);
    const float next = (float(direction) - k) * kSunStep;
    if (direction < 0)
        return next <= 0.0f ? 0.0f : next;
    return next >= kPi ? kPi : next;
}

void JIngameUI::runDebugKeys()
{
    if (isDirectKeyDown('Z')) {
        // Only a new press clears the time; after release the last measurement stays readable.
        if (!measuring)
            measuredTime = 0.0f;
        if (JSubClock* clock = subClock())
            measuredTime += clock->getStepSeconds();
        measuring = true;
    } else {
        measuring = false;
    }
    if (isDirectKeyDown('X') && aircraftInfo)
        referencePosition = aircraftInfo->getPosition();
}
