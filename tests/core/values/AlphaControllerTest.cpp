/*
 * Checks how a JAlpha turns clock time into a fraction, and how the clock tells its dependents
 * that time has moved. A typical test builds an alpha, reads it once so that it registers with the
 * clock, moves the clock and compares the next read. The alphas follow one global clock, which
 * keeps its time from test to test, so expectations are measured from a first read. A setter takes
 * the alpha off the clock until it is read again, and time not read before that is lost.
 */
#include "TestValues.h"

#include "engine/core/scene/RenderCore.h"
#include "engine/core/values/AlphaController.h"
#include "engine/core/values/Clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

using Brak::CClock;
using Brak::CloneMap;
using Brak::CRefPtr;
using Brak::JAlpha;
using valuetest::JSumValue;

namespace {

// Frame moves of at most 50 ms adding up to ms; nothing is read in between.
void runFrames(std::uint32_t ms)
{
    while (ms > 0) {
        const std::uint32_t step = ms < 50 ? ms : 50;
        Brak::advanceClock(step);
        ms -= step;
    }
}

bool clockHas(const JAlpha* alpha)
{
    // The set is keyed by pointers to the base class, and const_cast cannot change the class, so
    // the conversion comes first. The pointer serves as a search key and nothing is written
    // through it.
    const CDependentObject* part = alpha;
    return Brak::getClock().getDependents().count(const_cast<CDependentObject*>(part)) != 0;
}

TEST(Clock, AdvancesTimeAndFramesAndInvalidatesDependentsEachMove)
{
    CClock clock;
    EXPECT_TRUE(clock.isValid());
    EXPECT_EQ(clock.getTime(), 0u);
    EXPECT_EQ(clock.getFrameCount(), 0u);

    CDependentObject follower;
    follower.addTo(clock);
    // The follower is made valid again before each move, so the second frame has to invalidate it
    // by itself and cannot pass on the result of the first.
    for (int frame = 1; frame <= 2; ++frame) {
        follower.setValid(true);
        clock.advance(40);
        EXPECT_FALSE(follower.isValid()) << "frame " << frame;
        EXPECT_TRUE(clock.isValid());
    }
    EXPECT_EQ(clock.getTime(), 80u);
    EXPECT_EQ(clock.getFrameCount(), 2u);

    clock.advance(std::numeric_limits<std::uint32_t>::max()); // wraps
    EXPECT_EQ(clock.getTime(), 79u);

    const std::uint32_t frames = Brak::getClock().getFrameCount();
    Brak::advanceClock(0);
    EXPECT_EQ(Brak::getClock().getFrameCount(), frames + 1);
}

TEST(Alpha, Examples)
{
    // The field after is the time in ms between the two reads. With loops 0 or below the fraction
    // repeats without end: 1030 ms at a duration of 100 leave 30, so 0.3. Start -500 plus 250 ms
    // gives -250, which counts as 0 and is inverted to 1. Easing maps 0.25 to (1 - cos(0.25 pi)) /
    // 2 = 0.1464466.
    const struct Case {
        std::int32_t loops, duration, start;
        bool extrapolate, invert, ease;
        std::uint32_t after;
        float expected;
    } cases[] = {
        {1, 1000, 0, false, false, false, 0, 0.0f},
        {1, 1000, 0, false, false, false, 250, 0.25f},
        {1, 1000, 0, false, false, false, 1000, 1.0f},
        {1, 1000, 0, false, false, false, 1500, 1.0f},
        {1, 1000, 0, true, false, false, 1500, 1.5f},
        {2, 1000, 0, true, false, false, 1500, 0.5f},  // inside the second loop
        {2, 1000, 0, true, false, false, 2500, 1.5f},  // 2.5 - (2 - 1)
        {2, 1000, 0, false, false, false, 2500, 1.0f},
        {-1, 100, 0, false, false, false, 150, 0.5f},  // endless sawtooth
        {-1, 100, 0, false, false, false, 200, 0.0f},
        {0, 100, 0, false, false, false, 1030, 0.3f},
        {1, 1000, 0, false, true, false, 1500, 0.0f},  // inverted, finished
        {1, 1000, 0, false, true, false, 250, 0.75f},
        {1, 1000, -500, false, true, false, 250, 1.0f}, // Time <= 0: 0 before inversion
        {1, 1000, 0, false, false, true, 250, 0.1464466f},
        {1, 1000, 0, false, false, true, 500, 0.5f},
        {1, 1000, 0, false, true, true, 1500, 0.0f},
        {1, 1000, 400, false, false, false, 100, 0.5f}, // counts on from the start time
    };
    for (const Case& c : cases) {
        CRefPtr<JAlpha> alpha(new JAlpha(c.loops, c.duration, c.start));
        alpha->setExtrapolate(c.extrapolate);
        alpha->setInvert(c.invert);
        alpha->setSineEase(c.ease);
        alpha->getValue(); // the clock is first read here
        runFrames(c.after);
        EXPECT_NEAR(alpha->getValue(), c.expected, 1e-6f)
            << "loops " << c.loops << ", duration " << c.duration << ", start " << c.start << ", after " << c.after;
    }
}

TEST(Alpha, TimeCountsFromTheFirstReadAndNotWhileUnregistered)
{
    CRefPtr<JAlpha> alpha(new JAlpha(1, 1000, 0));
    runFrames(250);
    EXPECT_EQ(alpha->getValue(), 0.0f); // construction does not start the clock
    runFrames(100);
    EXPECT_NEAR(alpha->getValue(), 0.1f, 1e-6f);
    EXPECT_EQ(alpha->getTime(), 100);

    // These 100 ms are not read before the setter takes the alpha off the clock, so they are
    // dropped together with the 300 that follow. The time stays at the 100 ms of the last read,
    // and the next read starts a new count from there.
    runFrames(100);
    alpha->setExtrapolate(false); // any setter unregisters until the next read
    EXPECT_FALSE(clockHas(alpha.get()));
    runFrames(300);
    EXPECT_NEAR(alpha->getValue(), 0.1f, 1e-6f);
    EXPECT_TRUE(clockHas(alpha.get()));
    runFrames(100);
    EXPECT_NEAR(alpha->getValue(), 0.2f, 1e-6f);
}

TEST(Alpha, GoesOutOfDateOncePerFrameWhileRunning)
{
    CRefPtr<JAlpha> alpha(new JAlpha(-1, 1000, 0));
    CRefPtr<JSumValue> user(new JSumValue({alpha.get()}));
    user->getValue();
    const int before = user->evaluations;

    Brak::advanceClock(10);
    EXPECT_FALSE(alpha->isValid());
    user->getValue();
    // The second read in a frame finds the sum valid and returns the stored result, hence two
    // evaluations for two frames.
    user->getValue();
    Brak::advanceClock(10);
    user->getValue();
    EXPECT_EQ(user->evaluations, before + 2);
    EXPECT_NEAR(user->getValue(), 0.02f, 1e-6f);
}

TEST(Alpha, StoppedAlphaNeverReevaluatesByItselfButSettersStillApply)
{
    CRefPtr<JAlpha> alpha(new JAlpha(1, 1000, 0));
    alpha->getValue();
    runFrames(300);
    alpha->setRunning(false);
    CRefPtr<JSumValue> user(new JSumValue({alpha.get()}));
    EXPECT_EQ(user->getValue(), 0.0f); // the unread 300 ms were dropped with the clock
    EXPECT_FALSE(clockHas(alpha.get()));
    const int before = user->evaluations;
    for (int frame = 0; frame < 5; ++frame) {
        runFrames(100);
        EXPECT_TRUE(alpha->isValid());
        EXPECT_EQ(user->getValue(), 0.0f);
    }
    EXPECT_EQ(user->evaluations, before);

    alpha->setTime(500);
    EXPECT_EQ(user->getValue(), 0.5f);
    runFrames(100);
    EXPECT_EQ(alpha->getValue(), 0.5f);

    alpha->setRunning(true); // follows the clock again from the next read
    EXPECT_EQ(alpha->getValue(), 0.5f);
    runFrames(100);
    EXPECT_NEAR(alpha->getValue(), 0.6f, 1e-6f);
}

TEST(Alpha, SetTimeOnARunningAlphaAppliesOnTheNextReadInTheSameFrame)
{
    CRefPtr<JAlpha> alpha(new JAlpha(1, 1000, 0));
    alpha->getValue();
    runFrames(1700);
    EXPECT_EQ(alpha->getValue(), 1.0f);
    // The clock is not moved between the setters and their reads, so each setter has to put the
    // alpha out of date itself. The 1700 ms already counted are replaced, not added to: 500 of
    // 1000 gives 0.5.
    alpha->setTime(500);
    EXPECT_EQ(alpha->getValue(), 0.5f);
    alpha->setTime(0); // restarts
    EXPECT_EQ(alpha->getValue(), 0.0f);
    runFrames(250);
    EXPECT_NEAR(alpha->getValue(), 0.25f, 1e-6f);
}

TEST(Alpha, DurationBelowOneMillisecondIsOne)
{
    for (std::int32_t duration : {0, -1, -1000, std::numeric_limits<std::int32_t>::min()}) {
        CRefPtr<JAlpha> alpha(new JAlpha(1, duration, 0));
        EXPECT_EQ(alpha->getIncreasingAlphaDuration(), 1) << duration;
        alpha->getValue();
        runFrames(5);
        EXPECT_EQ(alpha->getValue(), 1.0f) << duration;
        alpha->setIncreasingAlphaDuration(duration);
        EXPECT_EQ(alpha->getIncreasingAlphaDuration(), 1) << duration;
        alpha->setIncreasingAlphaDuration(4);
        EXPECT_EQ(alpha->getValue(), 1.0f);
    }
}

TEST(Alpha, TimeSaturatesAndTheClockMayWrap)
{
    const std::int32_t max = std::numeric_limits<std::int32_t>::max();
    CRefPtr<JAlpha> alpha(new JAlpha(1, 1000, max - 10));
    alpha->getValue();
    runFrames(100);
    EXPECT_EQ(alpha->getValue(), 1.0f); // finished; no wrap back to a negative time
    EXPECT_EQ(alpha->getTime(), max);

    const std::uint32_t now = Brak::getClock().getTime();
    // Unsigned arithmetic takes the clock to the maximum minus 100 whatever now is. The 350 ms
    // that follow cross zero, leaving 350 - 101 = 249 on the clock, while the alpha still has to
    // see 350 elapsed.
    Brak::advanceClock(std::numeric_limits<std::uint32_t>::max() - now - 100); // 101 ms before the wrap
    CRefPtr<JAlpha> crossing(new JAlpha(1, 1000, 0));
    crossing->getValue();
    runFrames(350);
    EXPECT_EQ(Brak::getClock().getTime(), 249u);
    EXPECT_NEAR(crossing->getValue(), 0.35f, 1e-6f);
}

// Hours and days of play: the fraction keeps millisecond precision, and an
// endless loop runs on past the largest 32-bit time.
TEST(Alpha, LongPlay)
{
    // 30 days are 2592000000 ms, which fits the clock's uint32 but exceeds the largest int32,
    // 2147483647, where the alpha's time ends.
    constexpr std::uint32_t hour = 3600u * 1000u, day = 24u * hour;
    const struct Case {
        std::int32_t duration;
        std::uint32_t clock; // first reading after this much clock
    } cases[] = {
        {100, 10 * hour + 30}, {7, 10 * hour + 3}, {1000, 10 * hour + 999}, {100, 30 * day + 30},
        {7, 30 * day + 5},     {86400000, 30 * day + 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "duration " << c.duration << ", clock " << c.clock);
        CRefPtr<JAlpha> alpha(new JAlpha(-1, c.duration, 0));
        alpha->getValue();
        std::uint64_t total = 0;
        // One long step, then frames of 50 ms read one by one.
        for (std::uint32_t step : {c.clock, 50u, 50u, 13u}) {
            Brak::advanceClock(step);
            total += step;
            // The remainder is taken on integers, before the division. For 36000030 ms at a
            // duration of 100 it is 30, so 0.3; dividing first would give 360000.3, where
            // neighbouring floats are 1/32 apart and the 1e-6 tolerance could not be met.
            const float expected = float(double(total % std::uint64_t(c.duration)) / double(c.duration));
            const float value = alpha->getValue();
            EXPECT_NEAR(value, expected, 1e-6f) << "after " << total << " ms";
            EXPECT_GE(value, 0.0f);
            EXPECT_LT(value, 1.0f);
            EXPECT_GE(alpha->getTime(), 0);
        }
    }

    // An hour at a time over 30 days, each read a little later than the last.
    CRefPtr<JAlpha> alpha(new JAlpha(0, 100, 0));
    alpha->getValue();
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < 30 * 24; ++i) {
        // An hour is a multiple of 100 ms, so steps of exactly one hour would read 0 each time.
        // The added 0 to 96 ms vary the remainder from read to read.
        const std::uint32_t step = hour + i % 97;
        Brak::advanceClock(step);
        total += step;
        ASSERT_NEAR(alpha->getValue(), float(double(total % 100) / 100.0), 1e-6f) << "after " << total << " ms";
    }

    // Finite loops hold their end as before.
    const std::int32_t max = std::numeric_limits<std::int32_t>::max();
    CRefPtr<JAlpha> finite(new JAlpha(3, 100, 0));
    CRefPtr<JAlpha> line(new JAlpha(3, 100, 0));
    line->setExtrapolate(true);
    finite->getValue();
    line->getValue();
    Brak::advanceClock(30 * day);
    EXPECT_EQ(finite->getValue(), 1.0f);
    EXPECT_EQ(finite->getTime(), max);
    // Both alphas run past the int32 limit and are held there. Extrapolation subtracts the two
    // loops before the last, giving about 21474834.47, too large for an absolute tolerance of
    // 1e-6, so the comparison is in float steps.
    EXPECT_FLOAT_EQ(line->getValue(), float(double(max) / 100.0 - 2.0));
    Brak::advanceClock(50);
    EXPECT_EQ(line->getTime(), max);
}

TEST(Alpha, CloneCopiesEveryFieldAndStartsOnItsFirstRead)
{
    CRefPtr<JAlpha> alpha(new JAlpha(3, 200, 0));
    alpha->setExtrapolate(true);
    alpha->setInvert(true);
    alpha->setSineEase(true);
    alpha->getValue();
    runFrames(100);
    // This read stores the 100 ms; setRunning would otherwise drop them and the copy would show a
    // time of 0. 100 of 200 ms is 0.5, which easing and inversion both leave at 0.5.
    alpha->getValue();
    alpha->setRunning(false);

    CloneMap map;
    CRefPtr<JAlpha> copy;
    Brak::cloneObject<JAlpha>(alpha.get(), copy, &map);
    EXPECT_EQ(copy->getLoopCount(), 3);
    EXPECT_EQ(copy->getIncreasingAlphaDuration(), 200);
    EXPECT_EQ(copy->getTime(), 100);
    EXPECT_TRUE(copy->getExtrapolate());
    EXPECT_TRUE(copy->getInvert());
    EXPECT_TRUE(copy->getSineEase());
    EXPECT_FALSE(copy->isRunning());
    EXPECT_FALSE(copy->isValid());
    EXPECT_EQ(copy->getValue(), alpha->getValue());
}

} // namespace

namespace {

// An alpha on screen is an animation while it rises: each frame that reads
// it asks for the next one; once it holds its end value, or is stopped, a
// still page may skip frames again.
TEST(AlphaRedraw, ARisingAlphaAsksForFramesAndAFinishedOneDoesNot)
{
    struct Case {
        const char* what;
        std::int32_t loops;
        bool extrapolate;
        bool running;
        std::uint32_t after;
        bool asks;
    };
    const Case cases[] = {
        {"just started", 1, false, true, 10, true},
        {"half way", 1, false, true, 50, true},
        {"finished", 1, false, true, 150, false},
        {"finished, extrapolating", 1, true, true, 150, true},
        {"endless", 0, false, true, 10000, true},
        {"stopped", 0, false, false, 50, false},
    };
    for (const Case& c : cases) {
        CRefPtr<JAlpha> alpha(new JAlpha(c.loops, 100, 0));
        alpha->setExtrapolate(c.extrapolate);
        alpha->setRunning(c.running);
        (void)alpha->getValue();
        runFrames(c.after);
        // The first pair uses up what earlier reads may have left, so the final take reports on
        // the one read after the second allow. The finished case stands at 150 of 100 ms: the very
        // read that brings it to its end value already asks for nothing.
        Brak::allowStillFrame();
        Brak::takeStillFrame();
        Brak::allowStillFrame();
        (void)alpha->getValue();
        EXPECT_EQ(!Brak::takeStillFrame(), c.asks) << c.what;
    }
}

} // namespace
