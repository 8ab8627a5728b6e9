// What the player control's source files share: constants and small
// helpers. Only the control's own files include it.
#pragma once

#include "engine/render/shell/GlobalSettings.h"
#include "game/mission/formula/MissionState.h"

#include <algorithm>
#include <cstdint>

namespace gamecontrol {

constexpr int kSkipCameraLockMs = 10000;
// The keyboard code of Escape, read by the control and its prompts.
constexpr std::uint32_t kKeyEscape = 1;

inline float clampUnit(float v) { return std::clamp(v, -1.0f, 1.0f); }

// Moves value toward target by at most step.
inline float approach(float value, float target, float step)
{
    if (value < target)
        return std::min(value + step, target);
    return std::max(value - step, target);
}

inline bool viewerEnabled() { return Brak::getProgramGlobals().viewerEnable; }

inline bool noSkip()
{
    IMissionState* mission = getMissionState();
    return mission && mission->flag("noskip") != 0;
}

} // namespace gamecontrol
