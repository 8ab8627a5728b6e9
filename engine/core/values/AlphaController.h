// Brak::JAlpha: the animation time source. A float value that counts
// milliseconds on the engine clock and turns them into an alpha rising from
// 0 to 1 over IncreasingAlphaDuration, repeated LoopCount times (endless
// when LoopCount <= 0), then holding 1 or, with Extrapolate, rising on.
// Optionally eased by a sine curve and inverted.
//
// While running it is a dependent of the engine clock, so every frame move
// makes it out of date once; Time advances on reads by the clock time
// passed since the last read. Time spent unregistered (after a setter and
// before the next read) is not counted. A stopped alpha changes only
// through its setters. Past the largest 32-bit time a finite alpha holds
// that time; an endless one goes on with Time taken modulo its duration.
#pragma once

#include "engine/core/values/Clock.h"
#include "engine/core/values/Value.h"

#include <cstdint>

namespace Brak {

class JAlpha : public JAbstractValue<float> {
public:
    // Running, not extrapolating, not inverted, not eased; value 0. The clock
    // is first read at the first evaluation. A duration below 1 ms is taken
    // as 1 ms.
    JAlpha(std::int32_t loopCount, std::int32_t increasingAlphaDuration, std::int32_t time);
    // Clone-map copy of every field; starts unregistered and out of date.
    JAlpha(const JAlpha& source, CloneMap* cloneMap);
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override { cloneAs(*this, out, cloneMap); }

    // Each marks the alpha changed, then stores. setTime(0) restarts it.
    void setLoopCount(std::int32_t count);
    void setIncreasingAlphaDuration(std::int32_t ms); // below 1 ms: 1 ms
    void setTime(std::int32_t ms);
    void setExtrapolate(bool on);
    void setInvert(bool on);
    void setRunning(bool on);
    void setSineEase(bool on);

    std::int32_t getLoopCount() const { return loopCount; }
    std::int32_t getIncreasingAlphaDuration() const { return increasingAlphaDuration; }
    // The time as of the last evaluation (reading it does not evaluate).
    std::int32_t getTime() const { return time; }
    bool getExtrapolate() const { return extrapolate; }
    bool getInvert() const { return invert; }
    bool isRunning() const { return running; }
    bool getSineEase() const { return sineEase; }

protected:
    // Script members (engine/core/script).
    const CDispatchMap* getDispatchMap() const override;
    // When running: takes the clock time and registers with the clock.
    void validate() override;
    // When running: leaves the clock. Then the value invalidation.
    void invalidate() override;
    void evaluate() override;

private:
    std::uint32_t lastClock = 0;
    std::int32_t loopCount;
    std::int32_t increasingAlphaDuration;
    std::int32_t time;
    bool extrapolate = false;
    bool invert = false;
    bool running = true;
    bool sineEase = false;
};

} // namespace Brak
