// Brak::CClock: the engine clock. Millisecond time and frame counter, both
// 32-bit and 0 at start, advanced once per frame by the engine's frame move.
// Values that follow the clock (running alphas) register as its dependents
// and go out of date at every advance. Main thread only.
#pragma once

#include "engine/core/scene/DependentObject.h"

#include <cstdint>

namespace Brak {

class CClock : public CDependentObject {
public:
    // Starts valid, so that the first advance already reaches the dependents.
    CClock() { setValid(true); }
    CClock(const CClock&) = delete;
    CClock& operator=(const CClock&) = delete;

    // Adds ms to the time and one to the frame counter (both wrap), then,
    // when valid, invalidates every dependent and is valid again.
    void advance(std::uint32_t ms)
    {
        time += ms;
        ++frameCount;
        if (isValid()) {
            CDependentObject::invalidate();
            setValid(true);
        }
    }

    std::uint32_t getTime() const { return time; }
    std::uint32_t getFrameCount() const { return frameCount; }

private:
    std::uint32_t time = 0;
    std::uint32_t frameCount = 0;
};

// The one engine clock.
CClock& getClock();

// The clock's part of the engine frame move: advances the engine clock by
// the frame's elapsed milliseconds, which makes running alphas go out of date.
void advanceClock(std::uint32_t ms);

} // namespace Brak
