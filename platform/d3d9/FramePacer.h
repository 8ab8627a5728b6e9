// Paces Present to the display's refresh rate when the driver does not wait
// for the retrace itself: the swap interval was refused, or swaps come back
// much faster than one refresh period. The clock and the sleep are
// injectable so that the rule can be checked without real time.
#pragma once

#include <cstdint>
#include <functional>

namespace Brak::d3d9 {

class FramePacer {
public:
    using Clock = std::function<std::int64_t()>;       // nanoseconds, monotonic
    using Sleep = std::function<void(std::int64_t)>;  // nanoseconds

    // Real steady clock and thread sleep.
    FramePacer();
    FramePacer(Clock clock, Sleep sleep);

    // waitForRetrace: presentation asked for an interval of one.
    // swapIntervalSet: the driver accepted the swap interval.
    // refreshRate: the display's rate in Hz, 0 when unknown (60 is used).
    void configure(bool waitForRetrace, bool swapIntervalSet, int refreshRate);
    // Called once after each swap; sleeps when the frame came early.
    void afterSwap();

    bool limiting() const { return limiting_; }
    std::int64_t period() const { return period_; }

    // Swaps measured before deciding that the swap interval has no effect.
    static constexpr int kProbeFrames = 30;

private:
    Clock clock_;
    Sleep sleep_;
    bool waitForRetrace_ = false;
    bool limiting_ = false;
    std::int64_t period_ = 0;
    std::int64_t deadline_ = 0;
    // Probing an accepted swap interval: swaps seen and when the first was.
    int probed_ = 0;
    std::int64_t probeStart_ = 0;
};

} // namespace Brak::d3d9
