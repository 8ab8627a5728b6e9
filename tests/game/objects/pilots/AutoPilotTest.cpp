// The autopilot against the fake aircraft: figure lengths, directions and
// ends, rolls, throttle settings and modes, the queue, steering toward the
// destination and the attack figure.
#include "game/objects/pilots/AutoPilot.h"

#include "game/objects/pilots/ManeuverFixture.h"
#include "game/objects/pilots/Maneuvers.h"
#include "game/support/FakeAircraft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

using Brak::CRefPtr;
using Brak::CVector3;
using gametest::FakeAircraft;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

CVector3<float> unit(float x, float y, float z) { return CVector3<float>(x, y, z).getNormalized(); }

class AutoPilotTest : public ManeuverFixture {
protected:
    AutoPilotTest() : aircraft(new FakeAircraft()), pilot(new JAutoPilot(*aircraft)) {}

    // Queues one element and runs the step that starts it.
    void start(std::uint32_t element, float dt = 0.01f)
    {
        pilot->addManeuver(element, 15);
        pilot->step(dt);
    }
    // Steps the pilot and flies the fake with its inputs, n times.
    void fly(int n, float dt)
    {
        for (int i = 0; i < n; ++i) {
            pilot->step(dt);
            aircraft->fly(pilot->yawInput, pilot->pitchInput, pilot->rollCommand, dt);
        }
    }
    std::uint32_t head() { return pilot->isManeuvering() ? pilot->getHeadElement() : 0xFFFFFFFFu; }

    CRefPtr<FakeAircraft> aircraft;
    CRefPtr<JAutoPilot> pilot;
};

TEST_F(AutoPilotTest, TimedFigureLastsMassTimesTheFigureConstant)
{
    struct Case {
        float mass;
        float dt;
        float seconds;
    };
    for (const Case c : {Case{3100, 0.01f, 6.0f}, Case{3100, 0.02f, 6.0f}, Case{1550, 0.01f, 3.0f}, Case{1000, 0.02f, 1.9354839f}}) {
        SCOPED_TRACE(testing::Message() << "mass " << c.mass << ", step " << c.dt);
        aircraft = new FakeAircraft();
        aircraft->mass = c.mass;
        pilot = new JAutoPilot(*aircraft);
        start(maneuver::kUpDown, c.dt);
        ASSERT_EQ(head(), maneuver::kUpDown);
        const int before = int(std::lround(c.seconds / c.dt)) - 1;
        for (int i = 0; i < before; ++i)
            pilot->step(c.dt);
        EXPECT_EQ(head(), maneuver::kUpDown) << "ended by T minus one step";
        pilot->step(c.dt);
        pilot->step(c.dt);
        EXPECT_FALSE(pilot->isManeuvering()) << "not ended by T plus one step";
    }
}

// The inputs at a phase of each timed figure, the aircraft level on the
// heading the figure started on.
TEST_F(AutoPilotTest, TimedFigureDirections)
{
    const float halfRoot = std::sqrt(0.5f);     // 45 degrees of turn
    const float climb45 = std::sqrt(0.75f);     // 45 degrees of climb
    const float turn30 = std::sqrt(1.0f / 3.0f); // 30 degrees of turn
    struct Case {
        const char* what;
        std::uint32_t figure;
        float phase;
        float turn;
        float climb;
    };
    const Case cases[] = {
        {"ud climbs first", 1, 0.25f, 0, climb45},
        {"ud dives at three quarters", 1, 0.75f, 0, -climb45},
        {"du dives first", 2, 0.25f, 0, -climb45},
        {"lr turns left first", 3, 0.25f, -halfRoot, 0},
        {"rl turns right first", 4, 0.25f, halfRoot, 0},
        {"lurd starts left", 5, 0.0f, -halfRoot, 0},
        {"lurd goes up", 5, 0.25f, 0, climb45},
        {"lurd goes right", 5, 0.5f, halfRoot, 0},
        {"ldru goes down", 6, 0.25f, 0, -climb45},
        {"the spiral: 60 degrees down, 30 to the right at first", 13, 0.0f, turn30, -1.0f},
        {"the spiral a quarter round", 13, 0.25f, 1.0f, -1.0f},
    };
    for (const CVector3<float> heading : {CVector3<float>(0, 0, 1), unit(1, 0, -1)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", heading " << heading.x << " " << heading.z);
            aircraft = new FakeAircraft();
            aircraft->face(heading);
            aircraft->position = {0, 1000, 0};
            pilot = new JAutoPilot(*aircraft);
            start(c.figure);
            if (c.phase > 0)
                pilot->step(c.phase * 6.0f);
            pilot->step(0.01f);
            EXPECT_NEAR(pilot->rollInput, c.turn, 2e-3f);
            EXPECT_EQ(pilot->yawInput, pilot->rollInput);
            EXPECT_NEAR(pilot->pitchInput, c.climb, 2e-3f);
        }
    }
}

// The pilot works a timed figure's heading out one step ahead: a change of
// the aircraft's mass, or the figure flown again from a new heading, must
// steer exactly as a pilot without that history does.
TEST_F(AutoPilotTest, TimedFigureHeadingWorkedOutAheadNeverGoesStale)
{
    const auto flyBoth = [](JAutoPilot& p, FakeAircraft& a, JAutoPilot& q, FakeAircraft& b, int steps) {
        for (int i = 0; i < steps; ++i) {
            SCOPED_TRACE(i);
            p.step(0.01f);
            q.step(0.01f);
            ASSERT_EQ(p.rollInput, q.rollInput);
            ASSERT_EQ(p.pitchInput, q.pitchInput);
            ASSERT_EQ(p.throttle, q.throttle);
            a.fly(p.yawInput, p.pitchInput, p.rollCommand, 0.01f);
            b.fly(q.yawInput, q.pitchInput, q.rollCommand, 0.01f);
        }
    };
    const auto copyFlight = [](FakeAircraft& to, const FakeAircraft& from) {
        to.forward = from.forward;
        to.up = from.up;
        to.position = from.position;
        to.mass = from.mass;
    };
    for (const std::uint32_t figure : {maneuver::kUpDown, maneuver::kLeftRight, maneuver::kCircleLeftUp, maneuver::kDownSpiral}) {
        SCOPED_TRACE(figure);
        aircraft->position = {0, 1000, 0};
        pilot->dropManeuvers(15);
        pilot->addManeuver(figure, 15);
        CRefPtr<FakeAircraft> other(new FakeAircraft());
        copyFlight(*other, *aircraft);
        other->mass = 1550.0f;
        CRefPtr<JAutoPilot> otherPilot(new JAutoPilot(*other));
        otherPilot->addManeuver(figure, 15);
        // A second of the figure, half as long for the lighter aircraft; its
        // mass then becomes the other's, with the same flight and clock.
        for (int i = 0; i < 100; ++i) {
            pilot->step(0.01f);
            otherPilot->step(0.01f);
            aircraft->fly(pilot->yawInput, pilot->pitchInput, pilot->rollCommand, 0.01f);
        }
        copyFlight(*other, *aircraft);
        flyBoth(*pilot, *aircraft, *otherPilot, *other, 100);

        // The figure again from a new heading, against a new pilot.
        aircraft->face(unit(1, 0.2f, -1));
        pilot->dropManeuvers(15);
        pilot->addManeuver(figure, 15);
        copyFlight(*other, *aircraft);
        otherPilot = new JAutoPilot(*other);
        otherPilot->addManeuver(figure, 15);
        flyBoth(*pilot, *aircraft, *otherPilot, *other, 300);

        aircraft = new FakeAircraft();
        pilot = new JAutoPilot(*aircraft);
    }
}

TEST_F(AutoPilotTest, UntimedFigureEnds)
{
    struct Case {
        const char* what;
        std::uint32_t figure;
        CVector3<float> notEnded;
        CVector3<float> ended;
    };
    const Case cases[] = {
        {"dive_max: desired . f past 0.99", maneuver::kDiveMax, unit(0, -std::tan(0.72f), 1), unit(0, -std::tan(0.80f), 1)},
        {"l: heading . x below -0.99", maneuver::kLeft, unit(-1, 0, 0.2f), unit(-1, 0, 0.1f)},
        {"r: heading . x above 0.99", maneuver::kRight, unit(1, 0, 0.2f), unit(1, 0, 0.1f)},
        {"horiz: |f.y| below 0.01", maneuver::kHorizontal, unit(0, 0.011f, 1), unit(0, -0.009f, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        aircraft = new FakeAircraft();
        aircraft->face(unit(0, -0.3f, 1)); // the frame: heading +z
        pilot = new JAutoPilot(*aircraft);
        start(c.figure);
        aircraft->face(c.notEnded);
        pilot->step(0.01f);
        ASSERT_EQ(head(), c.figure);
        aircraft->face(c.ended);
        pilot->step(0.01f);
        EXPECT_FALSE(pilot->isManeuvering());
    }
    // Untimed figures do not end on the clock.
    aircraft->face(unit(0, 0.5f, 1));
    start(maneuver::kHorizontal);
    pilot->step(100.0f);
    EXPECT_EQ(head(), maneuver::kHorizontal);
}

TEST_F(AutoPilotTest, UpImmediateFliesHalfALoop)
{
    aircraft->position = {0, 1000, 0};
    start(maneuver::kUpImmediate);
    EXPECT_FLOAT_EQ(pilot->pitchInput, 0.0f);
    int steps = 0;
    bool passedVertical = false;
    while (pilot->isManeuvering() && steps < 2000) {
        const float upY = aircraft->up.y;
        pilot->step(0.01f);
        if (pilot->isManeuvering()) {
            // Started upright: 0.9 toward the aircraft's up or, inverted, away from it.
            ASSERT_EQ(pilot->pitchInput, upY >= 0 ? 0.9f : -0.9f);
            ASSERT_EQ(pilot->rollInput, 0.0f);
        }
        aircraft->fly(pilot->yawInput, pilot->pitchInput, pilot->rollCommand, 0.01f);
        ++steps;
        passedVertical |= aircraft->forward.y > 0.99f;
    }
    EXPECT_TRUE(passedVertical);
    EXPECT_LT(aircraft->up.y, 0.0f);
    EXPECT_LT(std::fabs(aircraft->forward.y), 0.1f);
    EXPECT_LT(aircraft->forward.z, -0.99f);
    // Half a loop at 0.9 rad/s, give or take the 0.1 of |f.y|.
    EXPECT_NEAR(steps * 0.01f, kPi / 0.9f, 0.15f);

    // Started inverted it pulls at 1.0 the other way, toward the sky.
    start(maneuver::kUpImmediate);
    fly(1, 0.01f);
    EXPECT_EQ(pilot->pitchInput, -1.0f);
    // down_imm pushes away from the aircraft's up.
    pilot->dropManeuvers(15);
    start(maneuver::kDownImmediate);
    pilot->step(0.01f);
    EXPECT_EQ(pilot->pitchInput, 1.0f);
}

TEST_F(AutoPilotTest, RollTwiceWaitsForTheFirstRoll)
{
    start(maneuver::kRollLeftTwice);
    EXPECT_EQ(pilot->rollCommand, -1);
    aircraft->rolling = true;
    pilot->step(0.01f);
    EXPECT_EQ(pilot->rollCommand, 0);
    pilot->step(0.01f);
    EXPECT_EQ(pilot->rollCommand, 0);
    aircraft->rolling = false;
    pilot->step(0.01f);
    EXPECT_EQ(pilot->rollCommand, -1);
    EXPECT_EQ(head(), maneuver::kRollLeft);
    aircraft->rolling = true;
    pilot->step(0.01f);
    EXPECT_EQ(pilot->rollCommand, 0);
    EXPECT_EQ(head(), maneuver::kRollLeft);
    aircraft->rolling = false;
    pilot->step(0.01f);
    EXPECT_EQ(pilot->rollCommand, 0);
    EXPECT_FALSE(pilot->isManeuvering());

    // To the right, with a figure kept while the rolls run.
    start(maneuver::kRollRightTwice | maneuver::kHorizontal);
    EXPECT_EQ(pilot->rollCommand, 1);
    aircraft->face(unit(0, 0.2f, 1));
    pilot->step(0.01f);
    EXPECT_EQ(pilot->rollCommand, 1);
    EXPECT_EQ(head(), maneuver::kRollRight | maneuver::kHorizontal);
}

TEST_F(AutoPilotTest, ThrottleSettingsAndModes)
{
    JAutoPilot::CCommand command;
    const auto withMode = [&](int mode) {
        aircraft = new FakeAircraft();
        aircraft->position = {0, 0, -1000};
        pilot = new JAutoPilot(*aircraft);
        command.throttleMode = mode;
        pilot->setDestination(command, 15);
    };
    struct Case {
        std::uint32_t element;
        int mode;
        float throttle;
    };
    const Case cases[] = {
        {maneuver::kUpDown | maneuver::kThrottleMin, 2, 0.7f}, // mode 2 overrides the element
        {maneuver::kUpDown | maneuver::kThrottleMin, 1, 1.0f},
        {maneuver::kUpDown | maneuver::kThrottleMin, 3, 0.3f},
        {maneuver::kUpDown | maneuver::kThrottleLess, 3, 0.5f},
        {maneuver::kUpDown | maneuver::kThrottleMore, 3, 0.85f},
        {maneuver::kUpDown | maneuver::kThrottleMax, 3, 1.0f},
        {maneuver::kUpDown, 3, 0.7f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.element << " mode " << c.mode);
        withMode(c.mode);
        start(c.element);
        pilot->step(0.01f);
        EXPECT_EQ(pilot->throttle, c.throttle);
        EXPECT_EQ(head(), c.element);
    }
    // A throttle-only element is used up in one step, leaving 0.7.
    withMode(3);
    start(maneuver::kThrottleMax);
    pilot->step(0.01f);
    EXPECT_EQ(pilot->throttle, 0.7f);
    EXPECT_FALSE(pilot->isManeuvering());
    // Mode 0: the aircraft's throttle for the target speed, within 0.3..1.0.
    for (const auto& [speed, throttle] : {std::pair{100.0f, 0.5f}, std::pair{20.0f, 0.3f}, std::pair{400.0f, 1.0f}}) {
        command.targetSpeed = speed;
        withMode(0);
        pilot->step(0.01f);
        EXPECT_EQ(aircraft->askedSpeed, speed);
        EXPECT_FLOAT_EQ(pilot->throttle, throttle);
    }
}

TEST_F(AutoPilotTest, QueueRules)
{
    // A 0 goes before the first element only.
    pilot->addManeuver(1, 15);
    pilot->addManeuver(2, 15);
    EXPECT_EQ(pilot->getQueue(), (std::deque<std::uint32_t>{0, 1, 2}));
    // Levels: above the accepted level nothing happens.
    pilot->setAcceptedLevel(5);
    pilot->addManeuver(3, 6);
    pilot->dropManeuvers(6);
    pilot->addNamedManeuver(0, 6);
    JAutoPilot::CCommand command;
    command.vector = {1, 2, 3};
    pilot->setDestination(command, 6);
    EXPECT_EQ(pilot->getQueue(), (std::deque<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(pilot->getDestination(), CVector3<float>(0, 0, 0));
    pilot->addManeuver(3, 5);
    EXPECT_EQ(pilot->getQueueLength(), 4);
    // Dropping leaves one 0, which the next step removes.
    pilot->dropManeuvers(5);
    EXPECT_EQ(pilot->getQueue(), (std::deque<std::uint32_t>{0}));
    pilot->step(0.01f);
    EXPECT_FALSE(pilot->isManeuvering());

    // Markers: stored without bit 26 when they reach the head, read while
    // the queue is not empty.
    pilot->setAcceptedLevel(15);
    pilot->addManeuver(maneuver::kMarker | 44, 15);
    pilot->addManeuver(maneuver::kHorizontal, 15);
    EXPECT_EQ(pilot->getLastMarker(), 0u);
    pilot->step(0.01f);
    EXPECT_EQ(pilot->getQueue(), (std::deque<std::uint32_t>{maneuver::kHorizontal}));
    EXPECT_EQ(pilot->getLastMarker(), 44u);
    pilot->dropManeuvers(15);
    pilot->step(0.01f);
    EXPECT_EQ(pilot->getLastMarker(), 0u);

    // A destination of type 1 lies 100000 along its vector.
    aircraft->position = {10, 20, 30};
    command.type = 1;
    command.vector = {0, 0, -1};
    pilot->setDestination(command, 15);
    EXPECT_EQ(pilot->getDestination(), CVector3<float>(10, 20, 30 - 100000));
    command.type = 0;
    pilot->setDestination(command, 15);
    EXPECT_EQ(pilot->getDestination(), CVector3<float>(0, 0, -1));
}

TEST_F(AutoPilotTest, NamedManeuversExpandAtLevel15)
{
    load("maneuver a { ud lr }\nmaneuver b { a t_max a }\nmaneuver none { }");
    pilot->addManeuver(maneuver::kReference | std::uint32_t(findManeuver("b")), 3);
    EXPECT_EQ(pilot->getQueue(), (std::deque<std::uint32_t>{0, 1, 3, 0x400, 1, 3}));
    // An empty maneuver adds nothing; an unknown index neither.
    pilot->dropManeuvers(15);
    pilot->step(0.01f);
    pilot->addNamedManeuver(findManeuver("none"), 15);
    pilot->addNamedManeuver(7, 15);
    EXPECT_FALSE(pilot->isManeuvering());
    // Expansion runs at level 15: a lowered level takes none of it.
    pilot->setAcceptedLevel(14);
    pilot->addManeuver(maneuver::kReference | 0u, 0);
    EXPECT_FALSE(pilot->isManeuvering());
}

TEST_F(AutoPilotTest, NoRollAndWaitStartRules)
{
    // Upright: "noroll" keeps the figure only.
    start(maneuver::kDownSpiral | maneuver::kNoRoll | maneuver::kThrottleMax);
    EXPECT_EQ(head(), maneuver::kDownSpiral);
    // Inverted: it rolls right.
    pilot->dropManeuvers(15);
    aircraft->up = {0, -1, 0};
    pilot->rollCommand = 0;
    start(maneuver::kDownSpiral | maneuver::kNoRoll);
    EXPECT_EQ(head(), maneuver::kDownSpiral | maneuver::kRollRight);
    EXPECT_EQ(pilot->rollCommand, 1);

    // A wait element takes parameter 1 when it starts.
    for (const float dt : {0.01f, 0.02f}) {
        SCOPED_TRACE(dt);
        pilot->dropManeuvers(15);
        pilot->step(dt);
        JAutoPilot::setManeuverParameter(1, 5.0f);
        start(maneuver::kWait, dt);
        JAutoPilot::setManeuverParameter(1, 1.0f); // read at the start only
        const int before = int(std::lround(5.0f / dt)) - 1;
        for (int i = 0; i < before; ++i)
            pilot->step(dt);
        EXPECT_EQ(head(), maneuver::kWait);
        pilot->step(dt);
        pilot->step(dt);
        EXPECT_FALSE(pilot->isManeuvering());
    }
    EXPECT_EQ(JAutoPilot::getManeuverParameter(1), 1.0f);
    JAutoPilot::setManeuverParameter(2, 9.0f); // out of range: ignored
    EXPECT_EQ(JAutoPilot::getManeuverParameter(2), 0.0f);
}

TEST_F(AutoPilotTest, SteeringErrors)
{
    const float r = std::sqrt(0.5f);
    struct Case {
        const char* what;
        CVector3<float> forward;
        CVector3<float> desired;
        float a;
        float b;
    };
    const Case cases[] = {
        {"right turn", {0, 0, 1}, {r, 0, r}, kPi / 4, 0},
        {"left turn", {0, 0, 1}, {-1, 0, 0}, -kPi / 2, 0},
        {"behind", {0, 0, 1}, {0, 0, -1}, kPi, 0},
        {"right of +x is -z", {1, 0, 0}, {0, 0, -1}, kPi / 2, 0},
        {"climb", {0, 0, 1}, {0, r, r}, 0, kPi / 4},
        {"dive", {0, 0, 1}, {0, -r, r}, 0, -kPi / 4},
        {"climbing, desired level to the right", {0, 0.5f, std::sqrt(0.75f)}, {1, 0, 0}, kPi / 2, -kPi / 6},
        {"vertical desired, up", {0, 0, 1}, {0, 1, 0}, 0, kPi / 2},
        {"vertical desired, down", {0, 0, 1}, {0, -1, 0}, 0, -kPi / 2},
        {"vertical forward", {0, 1, 0}, {0, r, r}, 0, kPi / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [a, b] = JAutoPilot::getSteeringErrors(c.forward, c.desired);
        EXPECT_NEAR(a, c.a, 1e-5f);
        EXPECT_NEAR(b, c.b, 1e-5f);
    }
}

// The errors over directions all round, against the heading and
// elevation differences in double precision.
TEST_F(AutoPilotTest, SteeringErrorsAllRound)
{
    double worst = 0.0;
    for (int i = 0; i < 24; ++i) {
        for (int j = -5; j <= 5; ++j) {
            for (int k = 0; k < 24; ++k) {
                for (int m = -5; m <= 5; ++m) {
                    const double hf = i * kPi / 12 + 0.01, ef = j * kPi / 11.5;
                    const double hd = k * kPi / 12 + 0.3, ed = m * kPi / 11.5 + 0.02;
                    const CVector3<float> f(float(std::cos(ef) * std::sin(hf)), float(std::sin(ef)),
                                            float(std::cos(ef) * std::cos(hf)));
                    const CVector3<float> d(float(std::cos(ed) * std::sin(hd)), float(std::sin(ed)),
                                            float(std::cos(ed) * std::cos(hd)));
                    const auto [a, b] = JAutoPilot::getSteeringErrors(f, d);
                    const double da = std::remainder(hd - hf, 2 * std::numbers::pi);
                    worst = std::max({worst, std::fabs(a - da), std::fabs(b - (ed - ef))});
                }
            }
        }
    }
    EXPECT_LT(worst, 2e-6);
}

TEST_F(AutoPilotTest, SteeringTowardTheDestination)
{
    JAutoPilot::CCommand command;
    struct Case {
        const char* what;
        CVector3<float> destination;
        float turn;
        float climb;
    };
    const Case cases[] = {
        {"signed square roots: 45 right, 30 up", {1000, 1000 * std::sqrt(2.0f / 3.0f), 1000}, std::sqrt(0.5f),
         std::sqrt(0.5f)},
        {"30 left, 45 down", {-500, -1000, 1000 * std::sqrt(0.75f)}, -std::sqrt(1.0f / 3.0f), -std::sqrt(0.75f)},
        {"behind and far: full turn", {0, 0, -1000}, 1.0f, 0.0f},
        {"behind within 200: no inputs", {0, 0, -199}, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        aircraft = new FakeAircraft();
        pilot = new JAutoPilot(*aircraft);
        command.vector = c.destination;
        pilot->setDestination(command, 15);
        pilot->rollInput = pilot->yawInput = pilot->pitchInput = 0.4f;
        pilot->step(0.01f);
        EXPECT_NEAR(pilot->rollInput, c.turn, 1e-4f);
        EXPECT_EQ(pilot->yawInput, pilot->rollInput);
        EXPECT_NEAR(pilot->pitchInput, c.climb, 1e-4f);
        EXPECT_EQ(pilot->throttle, 0.7f);
    }
    // Closer than 1.0: the inputs and the throttle stay as they were.
    command.vector = {0.5f, 0, 0.5f};
    pilot->setDestination(command, 15);
    pilot->rollInput = pilot->yawInput = 0.25f;
    pilot->pitchInput = -0.5f;
    pilot->throttle = 0.1f;
    pilot->step(0.01f);
    EXPECT_EQ(pilot->rollInput, 0.25f);
    EXPECT_EQ(pilot->pitchInput, -0.5f);
    EXPECT_EQ(pilot->throttle, 0.1f);
}

TEST_F(AutoPilotTest, AttackFigure)
{
    CRefPtr<JGameObject> ship(new JGameObject("germany"));
    ship->kind = ObjectKind::Ship;
    ship->lifeState = LifeState::Active;
    ship->position = {0, 0, 500};
    ship->velocity = {10, 0, 0};
    aircraft->setTarget(ship.get());
    start(maneuver::kAttack);
    pilot->step(0.01f);
    // Throttle for (500 x 0.02 - 1) x 10 units/s; mode 2 does not override it.
    EXPECT_FLOAT_EQ(aircraft->askedSpeed, 90.0f);
    EXPECT_FLOAT_EQ(pilot->throttle, 0.45f);
    EXPECT_EQ(pilot->getDestination(), ship->position);
    EXPECT_EQ(head(), maneuver::kAttack);

    // An aircraft is aimed at through its aiming point.
    CRefPtr<FakeAircraft> enemy(new FakeAircraft("germany"));
    enemy->lifeState = LifeState::Active;
    enemy->position = {0, 0, 300};
    enemy->aimingPoint = {300, 0, 300};
    aircraft->setTarget(enemy.get());
    pilot->step(0.01f);
    EXPECT_EQ(pilot->getDestination(), enemy->aimingPoint);
    EXPECT_NEAR(pilot->rollInput, std::sqrt(0.5f), 1e-4f);

    // A target within 1.0 freezes the step, queue included: with a wait
    // class that ends it, the finished element stays at the head.
    for (const float distance : {0.5f, 500.0f}) {
        SCOPED_TRACE(distance);
        ship->position = {0, 0, distance};
        aircraft->setTarget(ship.get());
        pilot->dropManeuvers(15);
        pilot->step(0.01f);
        start(maneuver::kAttack | maneuver::kWait);
        pilot->step(0.01f);
        EXPECT_EQ(pilot->getQueueLength(), distance < 1.0f ? 1 : 0);
    }

    // Without an active target the element ends at once.
    pilot->dropManeuvers(15);
    start(maneuver::kAttack);
    ship->lifeState = LifeState::Finished;
    pilot->step(0.01f);
    EXPECT_FALSE(pilot->isManeuvering());
}

TEST_F(AutoPilotTest, TriggerBoolsAndDisabledAircraft)
{
    pilot->gunTrigger = pilot->weaponRelease = pilot->towerFire = pilot->gunnerTracking = true;
    aircraft->lifeState = LifeState::Active;
    pilot->step(0.01f);
    EXPECT_TRUE(pilot->gunTrigger);
    EXPECT_TRUE(pilot->weaponRelease);
    EXPECT_FALSE(pilot->towerFire);
    EXPECT_TRUE(pilot->gunnerTracking);

    pilot->towerFire = true;
    pilot->rollInput = 0.3f;
    aircraft->lifeState = LifeState::Disabled;
    start(maneuver::kUpDown);
    EXPECT_FALSE(pilot->gunTrigger);
    EXPECT_FALSE(pilot->weaponRelease);
    EXPECT_FALSE(pilot->towerFire);
    EXPECT_FALSE(pilot->gunnerTracking);
    EXPECT_EQ(pilot->rollInput, 0.3f);
    EXPECT_EQ(pilot->getQueueLength(), 2); // nothing flown
}

} // namespace
