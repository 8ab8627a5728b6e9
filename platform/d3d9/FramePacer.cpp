#include "platform/d3d9/FramePacer.h"

#include <chrono>
#include <thread>
#include <utility>

namespace Brak::d3d9 {

FramePacer::FramePacer()
    : FramePacer(
          [] {
              return std::int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                                      .count());
          },
          [](std::int64_t ns) { std::this_thread::sleep_for(std::chrono::nanoseconds(ns)); })
{
}

FramePacer::FramePacer(Clock clock, Sleep sleep) : clock_(std::move(clock)), sleep_(std::move(sleep)) {}

void FramePacer::configure(bool waitForRetrace, bool swapIntervalSet, int refreshRate)
{
    waitForRetrace_ = waitForRetrace;
    period_ = 1000000000 / (refreshRate > 0 ? refreshRate : 60);
    limiting_ = waitForRetrace && !swapIntervalSet;
    deadline_ = 0;
    probed_ = 0;
    probeStart_ = 0;
}

void FramePacer::afterSwap()
{
    if (!waitForRetrace_)
        return;
    const std::int64_t now = clock_();
    if (!limiting_) {
        // Swaps that really wait take a period each, give or take. Time them
        // in runs of kProbeFrames; a run at under half a period a swap means
        // the swap interval has no effect. A slow run (loading) proves
        // nothing, so the next run is timed again.
        if (probed_ == 0)
            probeStart_ = now;
        if (++probed_ <= kProbeFrames)
            return;
        const bool early = now - probeStart_ < std::int64_t(kProbeFrames) * period_ / 2;
        probed_ = 1;
        probeStart_ = now;
        if (!early)
            return;
        limiting_ = true;
    }
    std::int64_t next = deadline_ + period_;
    if (deadline_ == 0 || next < now)
        next = now; // first paced frame, or behind: no sleep, schedule from here
    deadline_ = next;
    if (deadline_ > now)
        sleep_(deadline_ - now);
}

} // namespace Brak::d3d9
