#include "engine/render/framework/FrameTimer.h"

#include <chrono>

namespace Brak {

namespace {

std::function<double()>& timeSource()
{
    static std::function<double()> source;
    return source;
}

double now()
{
    if (const auto& source = timeSource())
        return source();
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

void setTimeSource(std::function<double()> source) { timeSource() = std::move(source); }

CFrameTimer& getFrameTimer()
{
    static CFrameTimer timer;
    return timer;
}

void CFrameTimer::reset()
{
    const double t = now();
    baseTime = t;
    lastElapsedTime = t;
    stopTime = 0.0;
    stopped = false;
}

void CFrameTimer::start()
{
    const double t = now();
    if (stopped)
        baseTime += t - stopTime;
    stopTime = 0.0;
    lastElapsedTime = t;
    stopped = false;
}

void CFrameTimer::stop()
{
    if (stopped)
        return;
    const double t = now();
    stopTime = t;
    lastElapsedTime = t;
    stopped = true;
}

void CFrameTimer::advance()
{
    stopTime += 0.1;
}

double CFrameTimer::getAbsoluteTime() const { return now(); }

double CFrameTimer::getAppTime() const
{
    return (stopped ? stopTime : now()) - baseTime;
}

double CFrameTimer::getElapsedTime()
{
    const double t = stopped ? stopTime : now();
    const double elapsed = t - lastElapsedTime;
    lastElapsedTime = t;
    return elapsed;
}

} // namespace Brak
