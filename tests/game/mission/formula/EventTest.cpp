// Mission events: reading, and the schedule over a manual mission time
// with scripted formulas.
#include "game/mission/formula/BlockText.h"
#include "game/mission/formula/Event.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using blocktest::readBlock;
using blocktest::readError;

namespace {

// Builds the event inside the block and hands it out after the reader is gone. Text left over
// behind the event's keys raises an error when the block is left, so no event is returned then.
Brak::CRefPtr<JEvent> readEvent(const std::string& inside)
{
    Brak::CRefPtr<JEvent> event;
    readBlock(inside, [&](CStructuredDataText& reader) { event = new JEvent(reader); });
    return event;
}

// The formulas' answers: "{ key-pressed <name> }" goes to the action
// handler, which answers from the script and notes each evaluation.
struct CScript {
    // Keyed by the name in the formula. Each name a formula uses needs an entry, because the
    // lookup throws when there is none.
    std::map<std::string, std::function<bool(float)>> answers;
    // Counts each question asked, whether the answer was true or false; this is how the tests see
    // that an event was not even looked at.
    std::map<std::string, int> evaluations;
    // The mission times at which the answer was true, in order.
    std::map<std::string, std::vector<float>> fired;
    // The handler receives only the node, so the test must set the time here before each frame.
    float now = 0.0f;
};
// The handler is a plain function and cannot carry a script of its own. This is set only while a
// ScriptedFormulas object lives.
CScript* script = nullptr;

// Stands in for the game's key query: takes the name from the first argument, asks the script and
// writes the result into the node, where the event finds it.
void answer(JFormula& node)
{
    const std::string& name = node.arguments.at(0)->text;
    ++script->evaluations[name];
    node.boolValue = script->answers.at(name)(script->now);
    if (node.boolValue)
        script->fired[name].push_back(script->now);
}

// Installs the script and the handler for one scope and removes both at its end, also when a
// failed assertion leaves the test early. It keeps only a pointer, so the script must be declared
// before it.
class ScriptedFormulas {
public:
    explicit ScriptedFormulas(CScript& s)
    {
        script = &s;
        setFormulaActionHandler(&answer);
    }
    ~ScriptedFormulas()
    {
        // The handler goes first, so it is never installed without a script to read.
        setFormulaActionHandler(nullptr);
        script = nullptr;
    }
};

std::function<bool(float)> always() { return [](float) { return true; }; }
// The start time is captured by value, so the function stays valid after this call returns.
std::function<bool(float)> from(float t0) { return [t0](float t) { return t >= t0; }; }

} // namespace

// A block with only a formula must give an event that runs once, is due from time 0 and is not
// chained, which the chain of -1 expresses. Chain 0 is a real value: it ties the event to the one
// before it without a delay.
TEST(EventTest, ReadsKeysInOrderWithDefaults)
{
    Brak::CRefPtr<JEvent> plain = readEvent("formula { true }");
    EXPECT_EQ(plain->repeat, 1);
    EXPECT_FLOAT_EQ(plain->chain, -1.0f);
    EXPECT_FLOAT_EQ(plain->interval, 1.0f);
    EXPECT_FLOAT_EQ(plain->nextTime, 0.0f);
    EXPECT_TRUE(plain->active);
    EXPECT_FALSE(plain->lastResult);
    ASSERT_NE(plain->formula, nullptr);
    EXPECT_EQ(plain->formula->keyword, "true");

    Brak::CRefPtr<JEvent> full = readEvent("repeat 3 chain 2.5 interval 5 formula { not { false } }");
    EXPECT_EQ(full->repeat, 3);
    EXPECT_FLOAT_EQ(full->chain, 2.5f);
    EXPECT_FLOAT_EQ(full->interval, 5.0f);
    EXPECT_EQ(full->formula->keyword, "not");
}

// The optional keys are taken in one fixed order and then "formula" is demanded, so a misplaced
// key shows up as the word found instead of it.
TEST(EventTest, RefusesBrokenBlocks)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        // A key out of order stays unread, in front of "formula".
        {"interval 5 repeat 3 formula { true }", "Expected \"formula\", got \"repeat\""},
        {"formula { true } repeat 3", "Attempt to leave section before all data is read"},
        {"repeat 3", "Expected \"formula\", got \"}\""},
        {"", "Expected \"formula\", got \"}\""},
        {"formula true", "Section is expected"},
        {"repeat many formula { true }", "Int"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string error = readError([&] { readEvent(c.text); });
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // The message must also name the file the block came from.
        EXPECT_NE(error.find(blocktest::fileName), std::string::npos) << error;
    }
}

// Plays 12 seconds of mission time for a list of events and compares when each one fired and how
// often its formula was asked. The counts matter as much as the times: an event that is not due,
// is finished or is held back must not be evaluated, as evaluating could run actions.
TEST(EventTest, RunsTheSchedule)
{
    struct Case {
        const char* name;
        std::vector<std::string> events;
        std::map<std::string, std::function<bool(float)>> answers;
        std::map<std::string, std::vector<float>> fired;
        // Counts follow from frames of 20 ms. True from 1.0 s on means the frames 0.00 to 1.00,
        // which are 51. With chain 2 the second formula is asked from 1.0 + 2 = 3.0 s until it is
        // true at 3.5 s, which are 26 frames.
        std::map<std::string, int> evaluations;
    };
    const Case cases[] = {
        // Evaluated every frame until true, then once and never again.
        {"plain", {"formula { key-pressed a }"}, {{"a", from(1.0f)}}, {{"a", {1.0f}}}, {{"a", 51}}},
        {"repeat 3 interval 5", {"repeat 3 interval 5 formula { key-pressed a }"}, {{"a", always()}},
         {{"a", {0.0f, 5.0f, 10.0f}}}, {{"a", 3}}},
        {"repeat 0", {"repeat 0 formula { key-pressed a }"}, {{"a", always()}}, {{"a", {0.0f}}}, {{"a", 1}}},
        {"repeat -1", {"repeat -1 formula { key-pressed a }"}, {{"a", always()}}, {{"a", {0.0f}}}, {{"a", 1}}},
        // The predecessor is evaluated first: chain 0 fires in its frame.
        {"chain 0",
         {"formula { key-pressed a }", "chain 0 formula { key-pressed b }"},
         {{"a", from(1.0f)}, {"b", always()}},
         {{"a", {1.0f}}, {"b", {1.0f}}},
         {{"a", 51}, {"b", 1}}},
        // Chain 2: from the predecessor's next time + 2 s on.
        {"chain 2",
         {"formula { key-pressed a }", "chain 2 formula { key-pressed b }"},
         {{"a", from(1.0f)}, {"b", from(3.5f)}},
         {{"a", {1.0f}}, {"b", {3.5f}}},
         {{"a", 51}, {"b", 26}}},
        // A chained event, the first of the list too, stands aside while
        // the chained one after it last came true.
        {"rule 3",
         {"repeat 10 chain 0 interval 0 formula { key-pressed b }",
          "repeat 3 chain 0 interval 0.1 formula { key-pressed c }"},
         {{"b", always()}, {"c", always()}},
         {{"b", {0.0f}}, {"c", {0.0f, 0.1f, 0.2f}}},
         {{"b", 1}, {"c", 3}}},
        // The same pair unchained at the head: rule 3 does not hold it back.
        {"rule 3 unchained",
         {"repeat 10 interval 0 formula { key-pressed b }",
          "repeat 3 chain 0 interval 0.1 formula { key-pressed c }"},
         {{"b", always()}, {"c", always()}},
         {{"b", {0.0f, 0.02f, 0.04f, 0.06f, 0.08f, 0.1f, 0.12f, 0.14f, 0.16f, 0.18f}}, {"c", {0.0f, 0.1f, 0.2f}}},
         {{"b", 10}, {"c", 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CScript s;
        s.answers = c.answers;
        // Declared after the script, so it is destroyed first and the handler never sees a dead
        // script.
        ScriptedFormulas scripted(s);
        std::vector<Brak::CRefPtr<JEvent>> events;
        for (const std::string& text : c.events)
            events.push_back(readEvent(text));
        // 10-ms ticks, a frame every two.
        for (int ms = 0; ms <= 12000; ms += 20) {
            // Derived from whole milliseconds, so rounding errors do not add up over the 601
            // frames.
            s.now = float(ms) / 1000.0f;
            runEvents(events, s.now);
        }
        for (const auto& [name, times] : c.fired) {
            SCOPED_TRACE(name);
            // Must hold before the times are indexed below. A name that never fired gets an empty
            // list here and fails on its size.
            ASSERT_EQ(s.fired[name].size(), times.size());
            for (std::size_t i = 0; i < times.size(); ++i)
                EXPECT_NEAR(s.fired[name][i], times[i], 1e-4f);
        }
        for (const auto& [name, count] : c.evaluations)
            EXPECT_EQ(s.evaluations[name], count) << name;
    }
}

// An event that is due but answers false is asked again on the next frame; the interval of 5
// counts only after a true result. Were the next time moved on false, the call at 0.8 would not
// evaluate.
TEST(EventTest, FalseResultKeepsTheNextTime)
{
    CScript s;
    s.answers["a"] = from(100.0f);
    ScriptedFormulas scripted(s);
    std::vector<Brak::CRefPtr<JEvent>> events{readEvent("interval 5 formula { key-pressed a }")};
    events[0]->nextTime = 0.5f;
    // Before the next time of 0.5, so the formula must not be asked at all.
    runEvents(events, 0.4f);
    EXPECT_EQ(s.evaluations["a"], 0);
    runEvents(events, 0.6f);
    runEvents(events, 0.8f);
    EXPECT_EQ(s.evaluations["a"], 2);
    EXPECT_FLOAT_EQ(events[0]->nextTime, 0.5f);
    EXPECT_FALSE(events[0]->lastResult);
    EXPECT_TRUE(events[0]->active);
}

namespace {

// The demo mission's events in file order, read as the game instance reads
// them, each with its name.
std::vector<std::pair<std::string, Brak::CRefPtr<JEvent>>> demoEvents()
{
    CStructuredDataText reader(formulatest::demoMissionFile().get());
    std::vector<std::pair<std::string, Brak::CRefPtr<JEvent>>> events;
    // Walks the top level of the mission only. Sections other than "events" are skipped whole, and
    // loose keys and values are passed token by token.
    while (!reader.atSectionEnd()) {
        if (reader.enterSectionIf("events")) {
            while (!reader.atSectionEnd()) {
                // An event's name stands in front of its block and is not part of it, so it is
                // read before the section is entered.
                const std::string name = reader.readString();
                reader.enterSection();
                events.emplace_back(name, new JEvent(reader));
                reader.leaveSection();
            }
            reader.leaveSection();
        } else if (reader.atSectionStart()) {
            formulatest::skipSection(reader);
        } else {
            reader.nextToken();
        }
    }
    return events;
}

} // namespace

// "Now the bridge" follows the depot's fall by its delay, whenever the
// depot falls, and never comes before it.
TEST(EventTest, DemoBridgeHintWaitsForTheDepot)
{
    const auto read = demoEvents();
    // The size serves as the mark for "not found", which the first assertion below refuses.
    std::size_t hint = read.size();
    for (std::size_t i = 0; i < read.size(); ++i)
        if (read[i].first == "bridge_hint")
            hint = i;
    ASSERT_LT(hint, read.size());
    // A hint at the head of the list would have no predecessor, and the index hint - 1 would run
    // below zero.
    ASSERT_GT(hint, 0u);
    EXPECT_EQ(read[hint - 1].first, "depot_down");
    // Taken from the mission file, so the test still holds when the delay there is changed.
    const float delay = read[hint].second->chain;
    EXPECT_GE(delay, 0.0f);

    for (float depotFalls : {30.0f, 250.0f, -1.0f}) {
        SCOPED_TRACE(depotFalls);
        // Each event's formula answers as the mission would: the depot at
        // its time (never for -1), everything else at once.
        CScript s;
        ScriptedFormulas scripted(s);
        std::vector<Brak::CRefPtr<JEvent>> events;
        // Read afresh for each fall time, because running the schedule changes the events' state.
        for (const auto& [name, source] : demoEvents()) {
            Brak::CRefPtr<JEvent> event = source;
            // Only the formula is replaced; repeat, chain and interval stay those of the mission.
            // The event's own name becomes the key the script is asked for.
            event->formula = formulatest::parseSection("{ key-pressed " + name + " }");
            // The two branches need one common type, so the lambda is wrapped by hand.
            s.answers[name] = name == "depot_down" ? std::function<bool(float)>([depotFalls](float t) {
                return depotFalls >= 0.0f && t >= depotFalls;
            })
                                                   : always();
            events.push_back(event);
        }
        for (int ms = 0; ms <= 400000; ms += 20) {
            s.now = float(ms) / 1000.0f;
            runEvents(events, s.now);
        }
        if (depotFalls < 0.0f) {
            EXPECT_TRUE(s.fired["bridge_hint"].empty());
            // Shows that the schedule did run, so the missing hint is due to the depot and not to
            // a run in which nothing fired.
            EXPECT_EQ(s.fired["flyby"].size(), 1u);
        } else {
            ASSERT_EQ(s.fired["bridge_hint"].size(), 1u);
            // The hint can fire only on a frame, up to 20 ms after it is due; the extra
            // millisecond is for rounding.
            EXPECT_NEAR(s.fired["bridge_hint"][0], depotFalls + delay, 0.021f);
        }
    }
}
