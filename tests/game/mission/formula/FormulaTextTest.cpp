/*
 * Turns mission formula text into JFormula trees and evaluates them against a fake mission, then
 * feeds the parser damaged, deeply nested and very large text. The demo formulas are looked up by
 * name and evaluated again after each change to the mission. They follow its current state
 * although it is not passed to them. Parse failures are compared as message text, down to the
 * column where the reader stood.
 */
#include "engine/core/files/PlainMappedFile.h"
#include "game/mission/formula/Formula.h"
#include "game/mission/formula/FormulaText.h"
#include "game/support/FakeAircraft.h"
#include "game/support/FakeMission.h"
#include "platform/win32/FileApi.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using formulatest::parse;
using formulatest::parseError;
using formulatest::parseSectionError;

using formulatest::demoMissionFormulas;

TEST(FormulaText, DemoMissionObjectivesAndFailure)
{
    auto formulas = demoMissionFormulas();
    ASSERT_EQ(formulas.size(), 12u);
    for (const char* event : {"events/bridge_hint", "events/flyby", "events/left_zone", "events/time_up", "events/shot_down",
                              "events/progress"})
        ASSERT_EQ(formulas.count(event), 1u) << event;
    JFormula& objectives = *formulas["objectives"];
    JFormula& failure = *formulas["failure"];
    JFormula& intro = *formulas["events/intro"];
    EXPECT_EQ(objectives.opcode, FormulaOp::And);
    EXPECT_EQ(failure.opcode, FormulaOp::Or);
    EXPECT_EQ(intro.opcode, FormulaOp::When);

    gametest::FakeMission mission;
    // Centre x, centre z and radius. The height of 300 set below plays no part in the distance.
    mission.circle = {512.25f, 512.5f, 20000.0f};
    auto* user = new gametest::FakeAircraft("britain");
    user->position = {512.25f, 300.0f, 512.5f};
    mission.world.add("user", user);
    mission.world.player = user;
    for (const char* name : {"depot", "bridge"})
        mission.world.add(name, new JGameObject("britain"))->lifeState = LifeState::Active;
    auto check = [&](bool expectedObjectives, bool expectedFailure) {
        EXPECT_EQ(objectives.evaluateCondition(), expectedObjectives);
        EXPECT_EQ(failure.evaluateCondition(), expectedFailure);
    };
    check(false, false);
    // Destroyed and removed, one after the other.
    mission.world.findObject("depot")->lifeState = LifeState::Wreck;
    check(false, false);
    mission.remove("depot");
    check(false, false);
    // The bridge goes another way than the depot: Disabled instead of Wreck, with its name entered
    // straight into the removed set. The objectives must accept both.
    mission.world.findObject("bridge")->lifeState = LifeState::Disabled;
    mission.removed.insert("bridge");
    check(true, false);
    // Late, but the depot is gone: no failure; "user" leaving the circle is.
    mission.time = 901.0f;
    check(true, false);
    // The distance is sqrt(20000 * 20000 + 200 * 200), about 20001, so one unit outside. Exactly
    // 20000, tried next, still counts as inside, and the failure clears again because the result
    // is not latched.
    user->position = {512.25f + 20000.0f, 300.0f, 512.5f + 200.0f};
    check(true, true);
    user->position = {512.25f + 20000.0f, 300.0f, 512.5f};
    check(true, false);
}

TEST(FormulaText, DemoMissionFailsWhenTimeRunsOutWithTheDepotStanding)
{
    auto formulas = demoMissionFormulas();
    gametest::FakeMission mission;
    mission.circle = {512.25f, 512.5f, 20000.0f};
    mission.world.add("user", new gametest::FakeAircraft("britain"));
    mission.world.add("depot", new JGameObject("britain"))->lifeState = LifeState::Active;
    JFormula& timeUp = *formulas["events/time_up"];
    mission.time = 899.9f;
    EXPECT_FALSE(formulas["failure"]->evaluateCondition());
    EXPECT_FALSE(timeUp.evaluateCondition());
    // The limit is inclusive: 899.9 is too early, 900.0 already fails.
    mission.time = 900.0f;
    EXPECT_TRUE(formulas["failure"]->evaluateCondition());
    // Its message comes with the failure.
    EXPECT_TRUE(timeUp.evaluateCondition());
    // The intro event's condition holds from 3 s.
    JFormula& intro = *formulas["events/intro"];
    mission.time = 2.9f;
    EXPECT_FALSE(intro.evaluateCondition());
    mission.time = 3.0f;
    EXPECT_TRUE(intro.evaluateCondition());
}

TEST(FormulaText, HostileTextGivesTheReaderErrorOrParses)
{
    // Each "{ not " is six characters, so the 257th brace stands in column 6 * 256 + 1 = 1537 and
    // the reader is at 1538. With "when" outermost, one letter longer, it is 1539.
    const std::string deep = [] {
        std::string text;
        for (int i = 0; i < 10000; ++i)
            text += "{ not ";
        return text;
    }();
    // 1048576 letters. After "not" the word is refused only once the closing brace has been read:
    // 6 + 1048576 + 2 characters are behind the reader, which puts it in column 1048585.
    const std::string bigToken(1 << 20, 'x');
    const std::string file = "File \"missions/test.txt\", line 1, column ";
    const struct {
        std::string section;
        std::string errorStart; // "" parses
    } cases[] = {
        {"{ and { true } { not", file},
        {"{ and { true } { not }", file},
        {"{ when", file},
        {"{ is-event-true \"open", file},
        // The reader stands just past the brace of the 257th formula.
        {"{ not " + deep, file + std::to_string(6 * 256 + 2) + " - Formula nested too deeply"},
        {"{ when " + deep, file + std::to_string(6 * 256 + 3) + " - Formula nested too deeply"},
        {"{ " + std::string(10000, '{'), file + "4 - Opening section while data is expected"},
        {"{ " + bigToken + " }", ""},
        {"{ is-event-true " + bigToken + " }", ""},
        {"{ not " + bigToken + " }", file + std::to_string(4 + 5 + bigToken.size()) + " - Boolean expected"},
        {"{ time-elapsed " + bigToken + " }", file},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section.substr(0, 40));
        const std::string error = parseSectionError(c.section);
        if (c.errorStart.empty())
            EXPECT_EQ(error, "");
        else
            EXPECT_EQ(error.substr(0, c.errorStart.size()), c.errorStart) << error;
    }
}

TEST(FormulaText, HundredThousandArgumentsInOneAnd)
{
    std::string text = "and";
    // Half the arguments take 9 characters and half take 5, so 7 on average, plus 3 for "and".
    text.reserve(100000 * 7 + 3);
    for (int i = 0; i < 100000; ++i)
        text += i % 2 ? " true" : " { true }";
    const auto formula = parse(text);
    ASSERT_EQ(formula->arguments.size(), 100000u);
    formula->evaluate();
    EXPECT_TRUE(formula->boolValue);
    // Only the last of the arguments changes, so a false result shows that evaluation reaches the
    // end of the list.
    formula->arguments.back()->opcode = FormulaOp::False;
    formula->evaluate();
    EXPECT_FALSE(formula->boolValue);
    const Brak::CRefPtr<JCondition> copy = formula->copyCondition();
    EXPECT_EQ(dynamic_cast<JFormula&>(*copy).arguments.size(), 100000u);
}
