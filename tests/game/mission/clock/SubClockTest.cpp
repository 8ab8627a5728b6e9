// The game clock over the engine clock stepped by hand: ticks, steps and
// remainders per frame, the order of the clients, the speed, pauses and
// the engine clock's wrap; the pause toggle over it.
#include "engine/core/values/Clock.h"
#include "engine/render/core/Frame.h"
#include "game/mission/clock/GamePause.h"
#include "game/mission/clock/SubClock.h"
#include "game/mission/flight/SimManager.h"
#include "game/objects/sound/GameSound3D.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Brak::CRefPtr;

// Writes (name, step) to a shared log at every tick; an optional action
// runs at its first tick.
class CRecorder : public IClockClient {
public:
    // The log is held by reference and has to outlive the recorder. Several recorders share one
    // log, so its order is the order of the ticks across clients.
    CRecorder(std::string name, std::vector<std::pair<std::string, int>>& log) : name(std::move(name)), log(log) {}
    void tick(int stepMs) override
    {
        log.emplace_back(name, stepMs);
        if (firstTick) {
            // The action is moved out and the member cleared before the call, so it runs once even
            // if it leads to another tick. A moved-from std::function has no specified content, so
            // it is set to nullptr explicitly.
            auto action = std::move(firstTick);
            firstTick = nullptr;
            action();
        }
    }
    std::string name;
    std::vector<std::pair<std::string, int>>& log;
    std::function<void()> firstTick;
};

class SubClockTest : public ::testing::Test {
protected:
    // The base step is a global setting that a clock reads when constructed, so it has to be set
    // before a test creates its clock.
    void SetUp() override { setClockBaseStep(10); }
    // The settings touched here are shared by the whole process, so each is put back for the tests
    // that follow.
    void TearDown() override
    {
        services.clock = nullptr;
        setGamePauseInputReset(nullptr);
        JGameSound3D::setAllEnabled(true);
        setClockBaseStep(40);
    }

    // The record the pause toggle finds the clock in.
    CFlightServices services;
    CFlightScope scope{services};

    // One frame of ms, then the clock's update; the ticks it ran.
    int frame(JSubClock& clock, std::uint32_t ms)
    {
        // The result counts log entries, not steps: two steps with five clients return 10.
        const std::size_t before = log.size();
        // The engine clock has to move first, because update works from the time passed since its
        // last reading.
        Brak::frameMove(ms);
        clock.update();
        return int(log.size() - before);
    }
    std::vector<std::string> names(std::size_t from = 0) const
    {
        std::vector<std::string> out;
        for (std::size_t i = from; i < log.size(); ++i)
            out.push_back(log[i].first);
        return out;
    }

    std::vector<std::pair<std::string, int>> log;
};

TEST_F(SubClockTest, BaseStepSettingIsTakenAtConstruction)
{
    setClockBaseStep(40);
    CRefPtr<JSubClock> early(new JSubClock);
    setClockBaseStep(10);
    CRefPtr<JSubClock> clock(new JSubClock);
    // The earlier clock keeps its 40 after the setting has changed to 10.
    EXPECT_EQ(early->getBaseStep(), 40);
    EXPECT_EQ(clock->getBaseStep(), 10);
    EXPECT_FLOAT_EQ(clock->getBaseStepSeconds(), 0.01f);
    EXPECT_FALSE(clock->isRunning());
    EXPECT_EQ(clock->getSpeedFactor(), 1.0f);
    EXPECT_EQ(clock->getTimeRecord().reserved, 30.0f);
    EXPECT_EQ(clock->getTimeRecord().referenceMs, Brak::getClock().getTime());
    EXPECT_THROW(setClockBaseStep(0), std::invalid_argument);
    // The rejected 0 must leave the former setting in place.
    EXPECT_EQ(getClockBaseStep(), 10);
}

TEST_F(SubClockTest, FramesTickWholeStepsAndCarryTheRest)
{
    struct CRow {
        const char* what;
        std::uint32_t warmMs; // a frame at speed 1 first (its remainder carried)
        float speed;
        std::vector<std::uint32_t> frames;
        std::vector<int> ticks; // per frame
        int step;
        std::vector<int> rest; // per frame
    };
    // The remainder joins the next frame. In the first row 16 ms give one step and leave 6, 22
    // give two and leave 2, 18 give one and leave 8, 24 give two and leave 4, and 20 give two and
    // leave 0. Speed scales both the frame and the step: 50 ms at speed 4 are 200 ms in steps of
    // 40, so 5 ticks.
    const std::vector<CRow> rows = {
        {"speed 1, 16-ms frames", 0, 1.0f, {16, 16, 16, 16, 16}, {1, 2, 1, 2, 2}, 10, {6, 2, 8, 4, 0}},
        {"speed 4, a 50-ms frame", 0, 4.0f, {50}, {5}, 40, {0}},
        {"speed 1.5, a 100-ms frame", 0, 1.5f, {100}, {10}, 15, {0}},
        {"a 3-s frame is cut to one second", 0, 1.0f, {3000}, {100}, 10, {0}},
        {"speed 0 keeps the remainder", 16, 0.0f, {16, 16}, {0, 0}, 10, {6, 6}},
        // Each frame keeps what is left of the scaled step: 5 x 64 ms of
        // game time are 8 steps of 40 ms, not 5.
        {"speed 4, 16-ms frames", 0, 4.0f, {16, 16, 16, 16, 16}, {1, 2, 1, 2, 2}, 40, {24, 8, 32, 16, 0}},
        // 16 ms at 1.5 tick one 15-ms step and keep 1, not 6.
        {"speed 1.5, an 11-ms frame", 0, 1.5f, {11}, {1}, 15, {1}},
    };
    for (const CRow& row : rows) {
        SCOPED_TRACE(row.what);
        log.clear();
        // A new clock for each row, so no remainder passes from one row to the next.
        CRefPtr<JSubClock> clock(new JSubClock);
        CRecorder client("c", log);
        clock->addClient(&client, 0);
        clock->setRunning(true);
        // This frame runs before the speed is set, so its 16 ms count at speed 1 and leave 6 ms,
        // which speed 0 must then keep.
        if (row.warmMs)
            frame(*clock, row.warmMs);
        clock->setSpeed(row.speed);
        // Drops the warm-up tick, whose step could differ from the one the row expects.
        log.clear();
        for (std::size_t i = 0; i < row.frames.size(); ++i) {
            EXPECT_EQ(frame(*clock, row.frames[i]), row.ticks[i]) << "frame " << i;
            EXPECT_EQ(clock->getAccumulatedMs(), row.rest[i]) << "frame " << i;
        }
        for (const auto& [name, step] : log)
            EXPECT_EQ(step, row.step);
        // The recorder is declared after the clock and so is destroyed before it; it leaves the
        // clock first.
        clock->removeClient(&client, 0);
    }
}

TEST_F(SubClockTest, TimeRecordFollowsTheScaledFrames)
{
    CRefPtr<JSubClock> clock(new JSubClock);
    clock->setSpeed(1.5f);
    clock->setRunning(true);
    // The total is checked as a difference from this start, not as an absolute value.
    const int total = clock->getTimeRecord().totalMs;
    frame(*clock, 11); // 16.5 rounds to even
    EXPECT_EQ(clock->getTimeRecord().elapsedMs, 16);
    // The step seconds come from the rounded 16 ms, while the record's elapsedSeconds below keeps
    // the unrounded 16.5 ms.
    EXPECT_FLOAT_EQ(clock->getStepSeconds(), 0.016f);
    EXPECT_FLOAT_EQ(clock->getTimeRecord().elapsedSeconds, 0.0165f);
    frame(*clock, 100);
    // Each frame adds its rounded time: 16 for the first and 100 x 1.5 = 150 for the second.
    EXPECT_EQ(clock->getTimeRecord().totalMs, total + 16 + 150);
    EXPECT_EQ(clock->getTimeRecord().referenceMs, Brak::getClock().getTime());
}

TEST_F(SubClockTest, ClientsTickByGroupThenJoiningOrderAndOnce)
{
    CRefPtr<JSubClock> clock(new JSubClock);
    CRecorder a("a", log), b("b", log), c("c", log), d("d", log), e("e", log);
    clock->addClient(&a, 2);
    clock->addClient(&b, 0);
    clock->addClient(&c, 1);
    clock->addClient(&d, 0);
    clock->addClient(&e, 3);
    // The client b is already in group 0, so this second join must neither add a tick nor change
    // its place.
    clock->addClient(&b, 0);
    clock->setRunning(true);
    // 20 ms are two steps, each going through all five clients before the next begins, which gives
    // 10 ticks.
    EXPECT_EQ(frame(*clock, 20), 10);
    EXPECT_EQ(names(), (std::vector<std::string>{"b", "d", "c", "a", "e", "b", "d", "c", "a", "e"}));
    // The valid groups are 0 to 3; joining and leaving both reject anything outside them.
    EXPECT_THROW(clock->addClient(&a, 4), std::out_of_range);
    EXPECT_THROW(clock->removeClient(&a, -1), std::out_of_range);

    // Leaving one group keeps the client's place in the others.
    clock->addClient(&b, 3);
    // Membership is kept for each group separately. In group 3 b joined after e, so it now ticks
    // last.
    clock->removeClient(&b, 0);
    log.clear();
    frame(*clock, 10);
    EXPECT_EQ(names(), (std::vector<std::string>{"d", "c", "a", "e", "b"}));
}

// A client that leaves is skipped at once if its turn has not come; one that joins waits for the
// next step, even in a group still to be reached.
TEST_F(SubClockTest, JoinsAndLeavesDuringATickActFromTheNextStep)
{
    CRefPtr<JSubClock> clock(new JSubClock);
    CRecorder x("x", log), w("w", log), y("y", log), z("z", log), z2("z2", log);
    clock->addClient(&x, 0);
    clock->addClient(&w, 0);
    clock->addClient(&y, 1);
    // Runs inside x's tick in the first step, while the clock is still going through its clients.
    x.firstTick = [&] {
        clock->removeClient(&w, 0);
        clock->removeClient(&y, 1);
        clock->addClient(&z, 0);
        clock->addClient(&z2, 2);
        // Leaving and joining again in the same step: from the next step,
        // once.
        clock->removeClient(&x, 0);
        clock->addClient(&x, 0);
    };
    clock->setRunning(true);
    // The first step ticks x alone: w and y have left, z and z2 have just joined. The second ticks
    // z, then x, which rejoined behind it, then z2, so 1 + 3 = 4.
    EXPECT_EQ(frame(*clock, 20), 4);
    EXPECT_EQ(names(), (std::vector<std::string>{"x", "z", "x", "z2"}));
}

TEST_F(SubClockTest, HalvingDoublingAndTheRoundedSpeed)
{
    struct CRow {
        float start;
        // A pointer to member, so that each row names the method it calls.
        void (JSubClock::*change)();
        float result;
    };
    // Halving stops at 0.125 and doubling at 32. Doubling from 0 gives 0.25, since twice 0 would
    // never get the clock going again.
    for (const CRow& row : {CRow{0.125f, &JSubClock::halveSpeed, 0.125f}, CRow{0.25f, &JSubClock::halveSpeed, 0.125f},
                            CRow{1.0f, &JSubClock::halveSpeed, 0.5f}, CRow{32.0f, &JSubClock::doubleSpeed, 32.0f},
                            CRow{16.0f, &JSubClock::doubleSpeed, 32.0f}, CRow{0.0f, &JSubClock::doubleSpeed, 0.25f}}) {
        CRefPtr<JSubClock> clock(new JSubClock);
        clock->setSpeed(row.start);
        (clock.get()->*row.change)();
        EXPECT_EQ(clock->getSpeedFactor(), row.result) << row.start;
    }
    struct CRounded {
        float speed, shown;
    };
    // Tenths, halves to even: 0.25 shows (and runs) as 0.2.
    for (const CRounded& row : {CRounded{0.125f, 0.1f}, CRounded{1.46f, 1.5f}, CRounded{0.25f, 0.2f},
                                CRounded{4.0f, 4.0f}, CRounded{0.0f, 0.0f}}) {
        CRefPtr<JSubClock> clock(new JSubClock);
        clock->setSpeed(row.speed);
        // getSpeed gives the rounded speed, while getSpeedFactor above gives the exact factor. For
        // example 0.125 is 1.25 tenths and shows as 0.1.
        EXPECT_FLOAT_EQ(clock->getSpeed(), row.shown) << row.speed;
    }
}

TEST_F(SubClockTest, APauseIsNotGameTime)
{
    CRefPtr<JSubClock> clock(new JSubClock);
    CRecorder client("c", log);
    clock->addClient(&client, 0);
    clock->setRunning(true);
    EXPECT_EQ(frame(*clock, 16), 1); // 6 left
    clock->setRunning(false);
    EXPECT_EQ(frame(*clock, 5000), 0);
    clock->setRunning(true);
    // A frame of 0 ms right after resuming would reveal any paused time still owed: the 5000 ms
    // must not arrive late.
    EXPECT_EQ(frame(*clock, 0), 0);
    EXPECT_EQ(clock->getAccumulatedMs(), 6);
    // The 6 ms left from before the pause and these 4 make one whole step.
    EXPECT_EQ(frame(*clock, 4), 1);
    clock->removeClient(&client, 0);
}

TEST_F(SubClockTest, TheEngineClockWrapsDuringAFlight)
{
    // To 6 ms before the engine clock wraps.
    Brak::frameMove(std::uint32_t(0) - Brak::getClock().getTime() - 6u);
    // The value is 2^32 - 6. The test depends on this exact start, so it stops here if the clock
    // is elsewhere.
    ASSERT_EQ(Brak::getClock().getTime(), 0xFFFFFFFAu);
    CRefPtr<JSubClock> clock(new JSubClock);
    CRecorder client("c", log);
    clock->addClient(&client, 0);
    clock->setSpeed(4.0f);
    clock->setRunning(true);
    // The engine clock goes from 0xFFFFFFFA to 10, and the unsigned difference is still 16. At
    // speed 4 this is 64 ms, one step of 40 with 24 left.
    EXPECT_EQ(frame(*clock, 16), 1); // across the wrap: 64 ms of game time
    EXPECT_LT(Brak::getClock().getTime(), 16u);
    EXPECT_EQ(clock->getTimeRecord().elapsedMs, 64);
    // 24 + 64 = 88 ms give two steps, so the remainder has survived the wrap.
    EXPECT_EQ(frame(*clock, 16), 2);
    clock->removeClient(&client, 0);
}

TEST_F(SubClockTest, PauseToggleStopsTimeSoundsAndInput)
{
    // Static, so the lambda below can count without a capture. It is set to 0 separately because a
    // static is initialised only once, even if the test is repeated.
    static int resets = 0;
    resets = 0;
    CRefPtr<JGameSound3D> sound(new JGameSound3D(CSoundParams{"", 1.0f, 30.0f, 0.5f}, false));
    // Reads the first factor of the sound's volume product, the one that changes when the toggle
    // switches the sounds off and on.
    auto level = [&] { return sound->getVolumeProduct()->getFirst()->getValue(); };

    // Without a clock nothing happens.
    setGamePauseInputReset([] { ++resets; });
    toggleGamePause();
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(level(), 0.5f);

    CRefPtr<JSubClock> clock(new JSubClock);
    CRecorder client("c", log);
    clock->addClient(&client, 0);
    // The toggle takes no argument and finds the clock through the services record, so it has an
    // effect only from here on.
    services.clock = clock.get();
    clock->setRunning(true);
    EXPECT_EQ(frame(*clock, 20), 2);

    toggleGamePause();
    EXPECT_FALSE(clock->isRunning());
    EXPECT_EQ(level(), 0.0f);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(frame(*clock, 3000), 0);

    toggleGamePause();
    EXPECT_TRUE(clock->isRunning());
    EXPECT_EQ(level(), 0.5f);
    // The input reset runs on every toggle with a clock, on resuming as well as on pausing.
    EXPECT_EQ(resets, 2);
    // The 3000 ms spent in the pause must not be made up after it.
    EXPECT_EQ(frame(*clock, 0), 0);
    EXPECT_EQ(frame(*clock, 10), 1);
    clock->removeClient(&client, 0);
}

} // namespace
