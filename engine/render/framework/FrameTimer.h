// The framework's timer: absolute, application and elapsed time in seconds,
// stopped and started with the loop. Its time source can be replaced, so
// that tests and tools run frames on a time of their own.
#pragma once

#include <functional>

namespace Brak {

class CFrameTimer {
public:
    // Application time 0 from now, running.
    void reset();
    void start();
    void stop();
    // Moves a stopped timer on by one step (0.1 s).
    void advance();
    double getAbsoluteTime() const;
    // Seconds since reset, without the stopped spans.
    double getAppTime() const;
    // Running seconds since the previous call; 0 while stopped (until an
    // advance).
    double getElapsedTime();
    bool isStopped() const { return stopped; }

private:
    double baseTime = 0.0;
    double lastElapsedTime = 0.0;
    double stopTime = 0.0;
    bool stopped = true;
};

CFrameTimer& getFrameTimer();

// Replaces the time source (seconds, never decreasing); an empty function
// restores the monotonic clock.
void setTimeSource(std::function<double()> source);

} // namespace Brak
