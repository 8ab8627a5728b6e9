#include "engine/core/values/AlphaController.h"

#include "engine/core/scene/RenderCore.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Brak {

namespace {

// A duration of 0 would divide by zero, a negative one runs backwards.
std::int32_t sanitizeDuration(std::int32_t ms) { return std::max<std::int32_t>(ms, 1); }

} // namespace

JAlpha::JAlpha(std::int32_t count, std::int32_t duration, std::int32_t startTime)
    : loopCount(count), increasingAlphaDuration(sanitizeDuration(duration)), time(startTime)
{
}

// Fields are copied directly: the copy is still unregistered, so the
// setters' change marking would do nothing.
JAlpha::JAlpha(const JAlpha& source, CloneMap* cloneMap)
    : JAbstractValue(source, cloneMap),
      loopCount(source.loopCount),
      increasingAlphaDuration(source.increasingAlphaDuration),
      time(source.time),
      extrapolate(source.extrapolate),
      invert(source.invert),
      running(source.running),
      sineEase(source.sineEase)
{
}

void JAlpha::setLoopCount(std::int32_t count)
{
    markChanged();
    loopCount = count;
}

void JAlpha::setIncreasingAlphaDuration(std::int32_t ms)
{
    markChanged();
    increasingAlphaDuration = sanitizeDuration(ms);
}

void JAlpha::setTime(std::int32_t ms)
{
    markChanged();
    time = ms;
}

void JAlpha::setExtrapolate(bool on)
{
    markChanged();
    extrapolate = on;
}

void JAlpha::setInvert(bool on)
{
    markChanged();
    invert = on;
}

void JAlpha::setRunning(bool on)
{
    markChanged();
    running = on;
}

void JAlpha::setSineEase(bool on)
{
    markChanged();
    sineEase = on;
}

void JAlpha::validate()
{
    if (running) {
        CClock& clock = getClock();
        lastClock = clock.getTime();
        addTo(clock);
    }
}

void JAlpha::invalidate()
{
    if (running)
        removeFrom(getClock()); // nothing while the program exits
    JAbstractValue::invalidate();
}

void JAlpha::evaluate()
{
    JAbstractValue::evaluate();
    if (running) {
        // The clock may wrap; the difference is still the elapsed time.
        const std::uint32_t now = getClock().getTime();
        const std::uint32_t elapsed = now - lastClock;
        lastClock = now;
        const std::int64_t advanced = std::int64_t{time} + elapsed;
        const std::int64_t max = std::numeric_limits<std::int32_t>::max();
        if (advanced <= max)
            time = static_cast<std::int32_t>(advanced);
        else if (loopCount <= 0)
            time = static_cast<std::int32_t>(advanced % increasingAlphaDuration); // endless: same phase
        else
            time = static_cast<std::int32_t>(max); // a finished alpha never falls back to 0
    }

    float alpha = 0.0f;
    // A finished alpha holds its value; one still rising is an animation on
    // screen and asks for the next frame.
    bool rising = running;
    if (time > 0) {
        // In double: a float loses the fraction within hours.
        const double q = static_cast<double>(time) / static_cast<double>(increasingAlphaDuration);
        const double n = std::floor(q);
        if (loopCount > 0 && n >= loopCount) {
            rising = rising && extrapolate;
            if (extrapolate)
                alpha = static_cast<float>(q - (loopCount - 1)); // the last loop continues as a line
            else
                alpha = 1.0f;
        } else {
            // Rounding must not reach the next loop's 1.
            alpha = std::min(static_cast<float>(q - n), std::nextafter(1.0f, 0.0f));
        }
    }
    if (sineEase)
        alpha = (std::sin((alpha - 0.5f) * 3.1415927f) + 1.0f) * 0.5f;
    if (invert)
        alpha = 1.0f - alpha;
    value = alpha;
    if (rising)
        requestRedraw();
}

} // namespace Brak
