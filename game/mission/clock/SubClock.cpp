/*
 * Turns engine time into fixed game steps: update scales the time since the last call, adds it to
 * the carried rest and ticks the clients once per whole step. Clients may join or leave inside a
 * tick, so the group lists are not shrunk until the outermost walk ends. The lists hold plain
 * pointers, and a client has to leave before it is destroyed.
 */
#include "game/mission/clock/SubClock.h"

#include "engine/core/values/Clock.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>

namespace {

int clockBaseStep = 40;

// Nearest integer, ties to even, held within the int range (NaN: 0).
int nearest(double value)
{
    if (!(value == value))
        return 0;
    // Clamped first, because converting a double outside the int range is undefined.
    return int(std::nearbyint(std::clamp(value, double(INT_MIN), double(INT_MAX))));
}

// Nearest integer, ties to even, wrapped to 32 bits like the engine clock.
int wrapped(double value)
{
    if (!std::isfinite(value))
        return 0;
    // Reduced modulo 2^32 before the cast: 3000000000 comes out as -1294967296.
    double r = std::fmod(std::nearbyint(value), 4294967296.0);
    if (r < 0)
        r += 4294967296.0;
    return int(std::uint32_t(r));
}

std::size_t groupIndex(int group)
{
    if (group < 0 || group >= JSubClock::kGroups)
        throw std::out_of_range("Clock group " + std::to_string(group) + " is out of range 0..3");
    return std::size_t(group);
}

} // namespace

int getClockBaseStep() { return clockBaseStep; }

void setClockBaseStep(int ms)
{
    if (ms < 1)
        throw std::invalid_argument("Clock base step " + std::to_string(ms) + " ms is not positive");
    clockBaseStep = ms;
}

JSubClock::JSubClock() : baseStep(clockBaseStep), baseStepSeconds(float(clockBaseStep) * 0.001f) { rebase(); }

JSubClock::~JSubClock() = default;

void JSubClock::setRunning(bool on)
{
    running = on;
    rebase();
}

void JSubClock::rebase()
{
    // accumulatedMs is left alone, so a rest shorter than one step survives a pause.
    const std::uint32_t now = Brak::getClock().getTime();
    time.referenceMs = now;
    time.totalMs = wrapped(double(now) * double(time.speed));
    time.totalSeconds = float(time.totalMs) * 0.001f;
}

// Ties go to the even tenth: factor 0.125 gives 1.25 and runs at 0.1, factor 0.25 gives 2.5 and
// runs at 0.2.
int JSubClock::speedTenths() const { return nearest(double(time.speed) * 10.0); }

float JSubClock::getSpeed() const { return float(speedTenths()) * 0.1f; }

void JSubClock::halveSpeed()
{
    if (time.speed > 0.125f)
        time.speed *= 0.5f;
}

void JSubClock::doubleSpeed()
{
    if (time.speed == 0.0f)
        time.speed = 0.125f;
    if (time.speed < 32.0f)
        time.speed *= 2.0f;
}

void JSubClock::addClient(IClockClient* client, int group)
{
    std::vector<IClockClient*>& clients = groups[groupIndex(group)];
    // Null and a client already in the group are ignored, so a repeated join adds no second tick.
    if (client && std::find(clients.begin(), clients.end(), client) == clients.end())
        clients.push_back(client);
}

void JSubClock::removeClient(IClockClient* client, int group)
{
    std::vector<IClockClient*>& clients = groups[groupIndex(group)];
    const auto it = std::find(clients.begin(), clients.end(), client);
    if (it == clients.end() || !client)
        return;
    // Erasing now would shift the entries under the index loop in tickClients and skip a client.
    if (walking) {
        *it = nullptr;
        leftDuringWalk = true;
    } else {
        clients.erase(it);
    }
}

void JSubClock::updateTimeRecord()
{
    const std::uint32_t now = Brak::getClock().getTime();
    // Unsigned difference: survives the engine clock's wrap.
    const std::uint32_t real = now - time.referenceMs;
    // Tenths times milliseconds, divided exactly so that halves round to even.
    const double elapsed = double(speedTenths()) * double(real) / 10.0;
    // At speed 1.5, 17 ms give 15 * 17 / 10 = 25.5, counted as 26; the seconds keep the unrounded
    // 0.0255.
    time.elapsedMs = nearest(elapsed);
    // Added as unsigned, so a long total wraps instead of overflowing.
    time.totalMs = int(std::uint32_t(time.totalMs) + std::uint32_t(time.elapsedMs));
    time.elapsedSeconds = float(elapsed * 0.001);
    time.totalSeconds += time.elapsedSeconds;
    time.referenceMs = now;
}

void JSubClock::update()
{
    if (!running)
        return;
    updateTimeRecord();
    // Summed as long long, so the addition cannot overflow before the clamp.
    accumulatedMs = int(std::clamp<long long>(0LL + accumulatedMs + time.elapsedMs, 0, kMaxAccumulatedMs));
    // With a base of 40 ms, speed 2 takes steps of 80 ms, while speed 0.5 keeps 40 ms and ticks
    // less often.
    const int step = nearest(double(std::max(speedTenths(), 10)) * double(baseStep) / 10.0);
    if (step <= 0) {
        // Unreachable with a positive base step; one step then, nothing kept.
        tickClients(step);
        accumulatedMs = 0;
        return;
    }
    // With a step of 40, a rest of 10 plus 100 new ms makes 2 ticks and carries 30.
    const int n = accumulatedMs / step;
    for (int i = 0; i < n; ++i)
        tickClients(step);
    // The remainder of the scaled step, so that no game time is lost or
    // gained whatever the frame length.
    accumulatedMs -= n * step;
}

void JSubClock::tickClients(int stepMs)
{
    // Those who join during this step are called from the next one.
    std::array<std::size_t, kGroups> counts;
    for (std::size_t g = 0; g < groups.size(); ++g)
        counts[g] = groups[g].size();
    ++walking;
    try {
        // Indexed afresh for each client, since a join during a tick may reallocate the vector.
        for (std::size_t g = 0; g < groups.size(); ++g)
            for (std::size_t i = 0; i < counts[g]; ++i)
                if (IClockClient* client = groups[g][i])
                    client->tick(stepMs);
    } catch (...) {
        // The walk count must drop on an exception too, or the lists would never be compacted
        // again.
        --walking;
        compactGroups();
        throw;
    }
    --walking;
    compactGroups();
}

void JSubClock::compactGroups()
{
    // A nested walk leaves the null entries to the outermost one, whose indices still count them.
    if (walking || !leftDuringWalk)
        return;
    for (std::vector<IClockClient*>& clients : groups)
        std::erase(clients, nullptr);
    leftDuringWalk = false;
}
