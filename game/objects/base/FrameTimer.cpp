/*
 * Compares a wrapped difference: from start 0xFFFFFFF0 to time 0x10 is 32 ms.
 */
#include "game/objects/base/FrameTimer.h"

#include "engine/core/values/Clock.h"

bool isTimerRunning(std::uint32_t start, std::int32_t duration)
{
    return std::int32_t(Brak::getClock().getTime() - start) < duration;
}
