// Timers on the engine's frame clock.
#pragma once

#include <cstdint>

// Whether less than duration ms have passed on the frame clock since start
// (a difference that stays right across the clock's wrap).
bool isTimerRunning(std::uint32_t start, std::int32_t duration);
