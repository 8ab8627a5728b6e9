/*
 * Parses formula texts, evaluates them against a small fake mission and compares what evaluation
 * leaves in the node. A result is not returned but written into the node's own fields, arguments
 * first, so the same node can be evaluated again or start with old values. Conditions find the
 * mission through shared state instead of a parameter, which is why a scene is built before
 * evaluating and why the last test insists that none is left. Actions and player queries go to one
 * global handler, which a test that sets it has to clear again.
 */
#include "game/mission/formula/Formula.h"
#include "game/mission/formula/FormulaText.h"
#include "game/support/FakeAircraft.h"
#include "game/support/FakeMission.h"
#include "game/support/FakeTerrain.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

using formulatest::parse;
using gametest::FakeAircraft;
using gametest::FakeMission;

namespace {

// A mission with the player's aircraft "user", an enemy aircraft "bf109"
// and a building "depot", all active at the origin.
struct CMissionScene {
    // Puts every object into the same plain state, so that a case needs to change only what it is
    // about.
    CMissionScene()
    {
        user = new FakeAircraft("britain");
        mission.world.add("user", user);
        // The world knows its player separately from the names; is-landed and is-at-enemy-landed
        // treat that object differently from the rest.
        mission.world.player = user;
        bf109 = new FakeAircraft("germany");
        mission.world.add("bf109", bf109);
        // Deliberately not an aircraft: at a height of 500 it still must not count as taken off.
        depot = new JGameObject("germany");
        mission.world.add("depot", depot);
        // The three pointers have different types, and the list needs one, hence the casts to the
        // common base.
        for (JGameObject* object : {static_cast<JGameObject*>(user), static_cast<JGameObject*>(bf109), depot}) {
            object->lifeState = LifeState::Active;
            // With a full life of 100, a life value reads directly as a percentage.
            object->life = object->maxLife = 100.0f;
        }
    }

    // Flat ground unless a case replaces the height function. Declared before the mission, so it
    // is destroyed after it.
    gametest::FakeTerrain terrain;
    FakeMission mission;
    // Kept beside the world's own entries so that cases can change the objects directly. Cases
    // that remove the depot do not touch it through its pointer.
    FakeAircraft* user;
    FakeAircraft* bf109;
    JGameObject* depot;
};

// The action opcodes the handler was called with.
std::vector<FormulaOp>& actionsRun()
{
    // Shared by all tests because the handler is a plain function; it has to be cleared before
    // each use or opcodes of an earlier formula would be compared too.
    static std::vector<FormulaOp> opcodes;
    return opcodes;
}

// Writes nothing into the node, so a query sent here keeps its false result and an "or" goes on to
// its next argument.
void recordAction(JFormula& node) { actionsRun().push_back(node.opcode); }

// The node's fields after evaluating it once, as "b=<bool> f=<float> i=<int> t=<text>".
std::string fields(const JFormula& node)
{
    // Default stream formatting: booleans print as 0 or 1, and floats with up to six digits, so
    // the missing-object distance appears as 100000 and 0.8f as 0.8.
    std::ostringstream out;
    out << "b=" << node.boolValue << " f=" << node.floatValue << " i=" << node.intValue << " t=" << node.text;
    return out.str();
}

} // namespace

// One table for the boolean results, with cases on both sides of each limit. Comparisons that
// include their limit show it by an equal value, such as life 50 at 50 percent or time 5.0 for 5
// seconds; strict ones fail on it, such as height 10 or speed 1.0.
TEST(FormulaEval, EachOpcodeWithPresentMissingAndBoundaryCases)
{
    using Setup = std::function<void(CMissionScene&)>;
    // For cases that need the scene just as it is built.
    const Setup none = [](CMissionScene&) {};
    // Each case evaluates the formula once, on a fresh scene; expected is
    // the boolValue unless field says which field to compare.
    const struct {
        const char* text;
        // Runs on the fresh scene before the formula is evaluated.
        Setup setup;
        bool expected;
    } cases[] = {
        {"true", none, true},
        {"false", none, false},
        {"and", none, true},
        {"or", none, false},
        {"and true { true } { not false }", none, true},
        {"and true false true", none, false},
        {"or false { false } true", none, true},
        {"not { or }", none, true},
        {"< 1 2", none, true},
        {"< 2 2", none, false},
        {"> 2.5 2", none, true},
        {"<= 2 2", none, true},
        {">= 1.99 2", none, false},
        {"== 0x10 16", none, true},
        {"!= 1 1", none, false},
        // Arguments are evaluated before they are read.
        {"< { abs -3 } 3.5", none, true},
        {"> { abs -3 } 3.5", none, false},
        {"< { distance user bf109 } 1000", none, true},
        {"< { distance user ghost } 1000", none, false},
        // is-landed: the player by its flag, others by speed, first name only.
        {"is-landed user", [](CMissionScene& s) { s.mission.flags["PlayerLanded"] = 1; }, true},
        {"is-landed user", [](CMissionScene& s) { s.mission.flags["PlayerLanded"] = 2; }, false},
        {"is-landed depot", [](CMissionScene& s) { s.depot->velocity = {0.0f, 0.0f, 0.99f}; }, true},
        {"is-landed depot", [](CMissionScene& s) { s.depot->velocity = {0.0f, 0.0f, 1.0f}; }, false},
        {"is-landed ghost depot", none, false},
        {"is-landed depot ghost", none, true},
        // is-takeoff: aircraft more than 10 above the ground.
        {"is-takeoff bf109", [](CMissionScene& s) { s.bf109->position.y = 10.0f; }, false},
        {"is-takeoff bf109", [](CMissionScene& s) { s.bf109->position.y = 10.01f; }, true},
        {"is-takeoff bf109",
         [](CMissionScene& s) {
             // The ground is 100 high only at this exact x and z, so the case passes only if the
             // height is asked for below the aircraft with both coordinates in the right order.
             s.terrain.height = [](float x, float z) { return x == 7.0f && z == -2.0f ? 100.0f : 0.0f; };
             // 110.5 - 100 = 10.5 above the ground, more than the 10 that is needed.
             s.bf109->position = {7.0f, 110.5f, -2.0f};
         },
         true},
        {"is-takeoff bf109",
         [](CMissionScene& s) {
             s.terrain.height = [](float, float) { return 100.0f; };
             // 105 - 100 = 5 above the ground. The height above zero would pass the limit, so this
             // shows that the ground is subtracted.
             s.bf109->position.y = 105.0f;
         },
         false},
        {"is-takeoff depot", [](CMissionScene& s) { s.depot->position.y = 500.0f; }, false},
        {"is-takeoff ghost", none, false},
        // is-destroyed: missing or state 3/5, and recorded as removed.
        {"is-destroyed depot", [](CMissionScene& s) { s.mission.remove("depot"); }, true},
        {"is-destroyed depot", [](CMissionScene& s) { s.mission.world.remove("depot"); }, false},
        {"is-destroyed depot", [](CMissionScene& s) { s.depot->lifeState = LifeState::Disabled; }, false},
        {"is-destroyed depot",
         [](CMissionScene& s) {
             // A wreck still in the world counts as destroyed once its name is recorded as
             // removed.
             s.depot->lifeState = LifeState::Wreck;
             s.mission.removed.insert("depot");
         },
         true},
        {"is-destroyed depot",
         [](CMissionScene& s) {
             // Despite its name this state does not satisfy is-destroyed, even with the removal
             // recorded.
             s.depot->lifeState = LifeState::Destroyed;
             s.mission.removed.insert("depot");
         },
         false},
        {"is-destroyed depot bf109", [](CMissionScene& s) { s.mission.remove("depot"); }, false},
        // is-percent-destroyed: life at most (1 - F/100) of maxLife, not state 3.
        {"is-percent-destroyed 50 depot", [](CMissionScene& s) { s.depot->life = 50.0f; }, true},
        {"is-percent-destroyed 50 depot", [](CMissionScene& s) { s.depot->life = 50.01f; }, false},
        {"is-percent-destroyed 50 depot",
         [](CMissionScene& s) {
             // Well under the limit of 50, so the false result comes from the Disabled state
             // alone.
             s.depot->life = 10.0f;
             s.depot->lifeState = LifeState::Disabled;
         },
         false},
        {"is-percent-destroyed 50 depot",
         [](CMissionScene& s) {
             s.depot->life = 10.0f;
             // Differs from the case above in the state only: a wreck is judged by its life.
             s.depot->lifeState = LifeState::Wreck;
         },
         true},
        {"is-percent-destroyed 0 ghost", none, false},
        {"is-event-true intro", [](CMissionScene& s) { s.mission.events["intro"] = true; }, true},
        {"is-event-true intro", [](CMissionScene& s) { s.mission.events["intro"] = false; }, false},
        {"is-event-true intro", none, false},
        {"is-at-enemy-landed user", [](CMissionScene& s) { s.mission.flags["AtEnemyLanded"] = 1; }, true},
        {"is-at-enemy-landed user", none, false},
        {"num-ac-destr-build 3", [](CMissionScene& s) { s.mission.world.counters["FallAircrafts"] = 3; }, true},
        {"num-ac-destr-build 3", [](CMissionScene& s) { s.mission.world.counters["FallAircrafts"] = 2; }, false},
        {"is-num-sb-left depot 2", [](CMissionScene& s) { s.depot->vitalParts = 2; }, true},
        {"is-num-sb-left depot 2", [](CMissionScene& s) { s.depot->vitalParts = 3; }, false},
        {"is-num-sb-left ghost 2", none, false},
        // group-num-destroyed: missing (recorded or not), gone, or damaged enough.
        {"group-num-destroyed 3 50 ghost depot bf109",
         [](CMissionScene& s) {
             // Three are needed: the unknown ghost counts, the disabled depot counts at full life,
             // and bf109 counts with life 50 at the limit of (1 - 50/100) x 100 = 50. The next
             // case leaves bf109 unharmed and stays at two.
             s.depot->lifeState = LifeState::Disabled;
             s.bf109->life = 50.0f;
         },
         true},
        {"group-num-destroyed 3 50 ghost depot bf109", [](CMissionScene& s) { s.depot->lifeState = LifeState::Disabled; }, false},
        {"group-num-destroyed 0 50 depot", none, true},
        {"is-ac-crashing depot user bf109", [](CMissionScene& s) { s.bf109->crashing = true; }, true},
        {"is-ac-crashing depot user bf109", none, false},
        {"is-active ghost depot", none, true},
        {"is-active depot", [](CMissionScene& s) { s.depot->lifeState = LifeState::Destroyed; }, false},
        {"is-timer-over", none, true},
        {"is-timer-over", [](CMissionScene& s) { s.mission.timerSet = true; }, false},
        {"time-elapsed 5", [](CMissionScene& s) { s.mission.time = 4.99f; }, false},
        {"time-elapsed 5", [](CMissionScene& s) { s.mission.time = 5.0f; }, true},
        // out-of-zone: horizontal distance beyond the radius.
        {"out-of-zone user",
         [](CMissionScene& s) {
             s.mission.circle = {10.0f, 20.0f, 5.0f};
             // 3 and 4 away from the centre give a distance of exactly 5, which is not beyond the
             // radius. The height of 900 must not enter into it.
             s.user->position = {13.0f, 900.0f, 24.0f};
         },
         false},
        {"out-of-zone user",
         [](CMissionScene& s) {
             s.mission.circle = {10.0f, 20.0f, 5.0f};
             // 3 and 4.01 give about 5.008, just beyond the radius of 5.
             s.user->position = {13.0f, 0.0f, 24.01f};
         },
         true},
        {"out-of-zone ghost", none, false},
        {"mission-fulfilled", [](CMissionScene& s) { s.mission.state = MissionState::Fulfilled; }, true},
        {"mission-fulfilled", none, false},
        {"mission-failed", [](CMissionScene& s) { s.mission.state = MissionState::Failed; }, true},
        {"mission-failed", [](CMissionScene& s) { s.mission.state = MissionState::Fulfilled; }, false},
        {"when { true } { del-sounds }", none, true},
        {"when { is-active ghost } { del-sounds }", none, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A new scene for each case, as the setups change objects, flags and terrain that would
        // otherwise carry over.
        CMissionScene scene;
        c.setup(scene);
        const auto formula = parse(c.text);
        formula->evaluate();
        EXPECT_EQ(formula->boolValue, c.expected);
        // A second evaluation gives the same.
        formula->evaluate();
        // Guards against results that build on the node's old fields, such as a count that is not
        // started anew.
        EXPECT_EQ(formula->boolValue, c.expected);
    }
}

// Covers the results that go into the float or text field and checks that the other fields stay at
// their initial values. A missing object gives distance 100000, so "closer than" conditions come
// out false for it.
TEST(FormulaEval, ValuesOtherThanBooleans)
{
    CMissionScene scene;
    scene.user->position = {1.0f, 2.0f, 3.0f};
    // Differs from the user by 3, 4 and 12, so the distance is the root of 9 + 16 + 144 = 169,
    // which is 13. Height counts here, unlike in out-of-zone.
    scene.bf109->position = {4.0f, 6.0f, 15.0f};
    scene.user->direction = {0.0f, 0.0f, 1.0f};
    // The expected "angle" is the dot product of the two directions, 0.8 x 1 = 0.8, and not an
    // angle in degrees or radians.
    scene.bf109->direction = {0.6f, 0.0f, 0.8f};
    scene.bf109->crashing = true;
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"abs -2.5", "b=0 f=2.5 i=0 t="},
        {"abs { abs -7 }", "b=0 f=7 i=0 t="},
        {"distance user bf109", "b=0 f=13 i=0 t="},
        {"distance bf109 user", "b=0 f=13 i=0 t="},
        {"distance user ghost", "b=0 f=100000 i=0 t="},
        {"distance ghost user", "b=0 f=100000 i=0 t="},
        {"angle user bf109", "b=0 f=0.8 i=0 t="},
        {"angle user ghost", "b=0 f=0 i=0 t="},
        // The first crashing aircraft's name; "none" for each name before.
        {"get-crashing-ac depot user bf109 ghost", "b=0 f=0 i=0 t=bf109"},
        {"get-crashing-ac depot user", "b=0 f=0 i=0 t=none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto formula = parse(c.text);
        formula->evaluate();
        EXPECT_EQ(fields(*formula), c.expected);
    }
}

// Evaluation does not clear a node first. Where an opcode has nothing to say, the fields must keep
// what an earlier evaluation or the caller put there.
TEST(FormulaEval, NodesKeepTheirLastResultWhereNothingIsWritten)
{
    CMissionScene scene;
    // is-at-enemy-landed on another name, group-percent-destroyed, an
    // action without a handler, and a word not in the table.
    for (const char* text : {"is-at-enemy-landed bf109", "is-at-enemy-landed ghost",
                             "group-percent-destroyed 0 depot ghost", "send-message 0 demo_intro true",
                             "Unknown"}) {
        SCOPED_TRACE(text);
        // Both values are tried, because a node that wrongly wrote false would go unnoticed if it
        // had been false before.
        for (const bool previous : {false, true}) {
            const auto formula = parse(text);
            formula->boolValue = previous;
            formula->floatValue = 1.5f;
            formula->intValue = 3;
            // Replaces the text that parsing may have set, so any write to it shows.
            formula->text = "before";
            const auto argumentsBefore = formula->arguments.size();
            formula->evaluate();
            EXPECT_EQ(formula->boolValue, previous);
            EXPECT_EQ(formula->floatValue, 1.5f);
            EXPECT_EQ(formula->intValue, 3);
            EXPECT_EQ(formula->text, "before");
            EXPECT_EQ(formula->arguments.size(), argumentsBefore);
        }
    }
    // The player's flag does change it.
    scene.mission.flags["AtEnemyLanded"] = 1;
    // The counterpart: the same opcode does write its result when it names the player.
    const auto onPlayer = parse("is-at-enemy-landed user");
    onPlayer->evaluate();
    EXPECT_TRUE(onPlayer->boolValue);
}

// Actions have effects, so it matters which nodes are reached at all. "and" must stop at the first
// false argument, "or" at the first true one, and "when" must run its actions in order only if its
// condition holds.
TEST(FormulaEval, ShortCircuitAndWhenRunActionsOnlyWhenReached)
{
    CMissionScene scene;
    setFormulaActionHandler(recordAction);
    const struct {
        const char* text;
        // The expected calls in the order they must happen; an empty list means the handler must
        // not be called.
        std::vector<FormulaOp> actions;
    } cases[] = {
        {"and { false } { when { true } { send-message 0 x true } }", {}},
        {"and { true } { when { true } { send-message 0 x true } }", {FormulaOp::SendMessage}},
        {"or { true } { when { true } { start-timer 5 } }", {}},
        {"or { false } { when { true } { start-timer 5 } }", {FormulaOp::StartTimer}},
        {"when { false } { start-timer 5 } { explode depot }", {}},
        {"when { true } { start-timer 5 } { explode depot } { and }", {FormulaOp::StartTimer, FormulaOp::Explode}},
        {"when { time-elapsed 3 } { send-message 0 demo_intro true }", {}},
        // Conditions never go to the handler.
        {"and { mission-failed } { is-timer-over }", {}},
        // The player-control queries go to the handler too (the recording
        // one leaves them false, so "or" goes on).
        {"or { is-gears-off } { key-pressed fire } { cam-active 1 } { no-skip-io true }",
         {FormulaOp::IsGearsOff, FormulaOp::KeyPressed, FormulaOp::CamActive, FormulaOp::NoSkipIo}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Drops the calls of the previous case.
        actionsRun().clear();
        const auto formula = parse(c.text);
        formula->evaluate();
        EXPECT_EQ(actionsRun(), c.actions);
    }
    // Removes the handler for the tests that follow and for the check below: without one, an
    // action that is reached does nothing.
    setFormulaActionHandler(nullptr);
    const auto formula = parse("when { true } { send-message 0 x true }");
    actionsRun().clear();
    formula->evaluate();
    EXPECT_TRUE(actionsRun().empty());
}

// No scene is built here, and evaluation must cope with that: each name counts as missing, and
// time, counters and flags as zero. "time-elapsed 0" is therefore true, and "group-num-destroyed 2
// 0 depot bridge" is true because both names are missing and reach the two needed. is-destroyed
// stays false, as no removal is recorded.
TEST(FormulaEval, WithoutAMissionConditionsSeeNothing)
{
    // Stops the test if a mission is still registered, as the expected values hold only without
    // one.
    ASSERT_EQ(getMissionState(), nullptr);
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"distance user bf109", "b=0 f=100000 i=0 t="},
        {"is-landed user", "b=0 f=0 i=0 t="},
        {"is-destroyed depot", "b=0 f=0 i=0 t="},
        {"is-active depot", "b=0 f=0 i=0 t="},
        {"time-elapsed 0.5", "b=0 f=0 i=0 t="},
        {"time-elapsed 0", "b=1 f=0 i=0 t="},
        {"is-event-true intro", "b=0 f=0 i=0 t="},
        {"mission-fulfilled", "b=0 f=0 i=0 t="},
        {"num-ac-destr-build 1", "b=0 f=0 i=0 t="},
        {"out-of-zone user", "b=0 f=0 i=0 t="},
        {"get-crashing-ac user", "b=0 f=0 i=0 t=none"},
        {"group-num-destroyed 2 0 depot bridge", "b=1 f=0 i=0 t="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto formula = parse(c.text);
        formula->evaluate();
        EXPECT_EQ(fields(*formula), c.expected);
    }
}
