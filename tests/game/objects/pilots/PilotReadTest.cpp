// The mission pilot's section: order, defaults, "clone", the start place
// and the errors of a malformed section.
#include "game/objects/pilots/Pilot.h"

#include "engine/core/text/StructuredDataText.h"
#include "game/support/FakeGameWorld.h"
#include "game/support/FakeTask.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// A condition that reads nothing and answers true.
class SkipCondition : public JCondition {
public:
    bool evaluateCondition() override { return true; }
    Brak::CRefPtr<JCondition> copyCondition() const override { return Brak::CRefPtr<JCondition>(new SkipCondition()); }
    static Brak::CRefPtr<JCondition> read(CStructuredDataText& reader)
    {
        // Leaving a section with unread data is an error, so the content of "born { x }" has to be
        // skipped for the pilot's section to read through.
        reader.skipToSectionEnd();
        return Brak::CRefPtr<JCondition>(new SkipCondition());
    }
};

class PilotReadTest : public ::testing::Test {
protected:
    // The condition reader is a global hook, so TearDown clears it again and later tests do not
    // inherit it.
    void SetUp() override { setConditionReader(&SkipCondition::read); }
    void TearDown() override { setConditionReader(nullptr); }

    // Reads "{ body }" as the pilot name; the error text, or "" and the pilot.
    std::string read(const std::string& name, const std::string& body, Brak::CRefPtr<JPilot>* out = nullptr)
    {
        // The added "{ " takes two columns, so the first character of the body is at column 3 in
        // error messages. The text has no file behind it, which is why messages begin with File
        // "".
        const std::string text = "{ " + body + " }";
        CStructuredDataText reader;
        reader.initFromText(text.c_str());
        try {
            reader.enterSection();
            Brak::CRefPtr<JPilot> pilot(new JPilot(reader, pilots));
            // Leaving the section is part of the check: words that the constructor did not take
            // raise an error here.
            reader.leaveSection();
            pilot->name = name;
            // The pilot joins the list after its whole section has been read. A failed pilot is
            // thus never available for cloning, and a pilot cannot clone itself. On failure, out
            // keeps its former value.
            pilots.add(pilot.get());
            if (out)
                *out = pilot;
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    // Members are destroyed in reverse order, so the pilot list goes before the task reader and
    // the world.
    gametest::FakeGameWorld world;
    gametest::FakeTaskReader tasks;
    CPilotList pilots;
};

TEST_F(PilotReadTest, DefaultsAndEveryKey)
{
    Brak::CRefPtr<JPilot> p;
    // The start place is two tile numbers, three offsets and three direction numbers. The braces
    // around the offsets are optional, as other tests give eight bare numbers.
    ASSERT_EQ(read("a", "demo_fighter 1 2 { 3 4 5 } 0 0 1", &p), "");
    EXPECT_EQ(p->aircraftType, "demo_fighter");
    EXPECT_EQ(p->life, 1.0f);
    EXPECT_EQ(p->strength, 1.0f);
    EXPECT_TRUE(p->visible);
    EXPECT_FALSE(p->hasAirdrome);
    EXPECT_EQ(p->startTile[1], 2.0f);
    EXPECT_EQ(p->startOffset[2], 5.0f);
    EXPECT_EQ(p->startDirection[2], 1.0f);
    EXPECT_FALSE(p->mainTarget);
    EXPECT_EQ(p->revive, 1);
    EXPECT_EQ(p->secWeapon, OrdnanceKind::None);
    EXPECT_TRUE(p->manevered);
    EXPECT_FALSE(p->autoDrop);
    EXPECT_FALSE(p->secFire);
    EXPECT_FALSE(p->active);
    EXPECT_EQ(p->trackingTimer, 5.0f);
    EXPECT_EQ(p->timerA, 15.0f);
    EXPECT_EQ(p->timerB, 8.5f);
    EXPECT_GE(p->autoDropTimer, 5.0f);
    EXPECT_LE(p->autoDropTimer, 10.0f);
    EXPECT_EQ(p->formationOffset, (Brak::CVector3<float>{-20.0f, 0.0f, -20.0f}));
    EXPECT_EQ(p->currentTask, nullptr);

    // Here airdromepos with two words replaces the eight numbers. life, strength and visible come
    // before the place, and the remaining keys after it. LIFE, Strength and SECFIRE show keys read
    // regardless of case. Targets may name pilots not yet read: neither e1 nor b1 is in the list.
    ASSERT_EQ(read("b",
                   "bomber LIFE 2 Strength 3 visible false airdromepos field1 strip2 maintarget true revive 4 "
                   "secweapon 2 manevered false autodrop true SECFIRE true task { destroy depot 1.5 } "
                   "task2 { destroy e1 1 } taskGuard { guard b1 1 } born { x } die { y }",
                   &p),
              "");
    EXPECT_EQ(p->life, 2.0f);
    EXPECT_EQ(p->strength, 3.0f);
    EXPECT_FALSE(p->visible);
    EXPECT_TRUE(p->hasAirdrome);
    EXPECT_EQ(p->airdrome, "field1");
    EXPECT_EQ(p->airdromeNode, "strip2");
    EXPECT_TRUE(p->mainTarget);
    EXPECT_EQ(p->revive, 4);
    EXPECT_EQ(p->secWeapon, OrdnanceKind::Rocket);
    EXPECT_FALSE(p->manevered);
    EXPECT_TRUE(p->autoDrop);
    EXPECT_TRUE(p->secFire);
    ASSERT_EQ(p->tasks.size(), 1u);
    EXPECT_EQ(p->tasks[0]->targetName, "depot");
    EXPECT_EQ(p->trackTasks.size(), 1u);
    ASSERT_NE(p->guardTask, nullptr);
    EXPECT_NE(p->bornFormula, nullptr);
    EXPECT_NE(p->dieFormula, nullptr);
}

// The look-up goes through the pilots already listed, so of the two named x the first one read
// gives typeA.
TEST_F(PilotReadTest, CloneTakesTheTypeOfTheFirstEarlierPilotOfThatName)
{
    ASSERT_EQ(read("x", "typeA 0 0 0 0 0 0 0 0"), "");
    ASSERT_EQ(read("x", "typeB 0 0 0 0 0 0 0 0"), "");
    Brak::CRefPtr<JPilot> p;
    ASSERT_EQ(read("y", "clone x 0 0 0 0 0 0 0 0", &p), "");
    EXPECT_EQ(p->aircraftType, "typeA");
    // A later pilot, or none of the name: no type, refused at the word
    // that should give it.
    EXPECT_EQ(read("z", "\n clone\n later 0 0 0 0 0 0 0 0"),
              "File \"\", line 3 - No name specified! (no pilot \"later\" before this one to clone)");
    EXPECT_EQ(read("later", "typeC 0 0 0 0 0 0 0 0"), "");
    EXPECT_EQ(read("w", "\n"), "File \"\", line 2 - No name specified!");
}

TEST_F(PilotReadTest, MalformedSectionsFailWithTheReadersError)
{
    struct Case {
        const char* body;
        const char* error;
    };
    // "Task" with a capital is not taken as a key and stays unread, as does life after the start
    // place; both fail when the section is left. The last case gives seven of the eight place
    // numbers.
    const Case cases[] = {
        {"t 0 0 0 0 0 0 0 0 Task { destroy a 1 }", "Attempt to leave section before all data is read"},
        {"t 0 0 0 0 0 0 0 0 life 2", "Attempt to leave section before all data is read"},
        {"t 0 0 0 0 0 0 0 0 task destroy", "Section is expected"},
        {"t airdromepos { a } b", "Opening section while data is expected"},
        {"t 0 0 0 0 0 0 0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const std::string error = read("p", c.body);
        // An empty expected text means that some error must come, with its wording left open.
        if (*c.error)
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        else
            EXPECT_NE(error, "");
    }
}

TEST_F(PilotReadTest, LifeIsAboveZeroStrengthAtLeastZeroAndThePlaceFinite)
{
    // Columns count the leading "{ " and point just past the value: in "t life nan" the value
    // fills columns 10 to 12, so 13 is reported. 3.4e38 still fits a float and is refused by the
    // key's own limit, while 1e39 does not fit and fails as a number.
    const std::pair<const char*, const char*> cases[] = {
        {"t life nan 0 0 0 0 0 0 0 0", "column 13 - Value of \"life\" out of range"},
        {"t life inf 0 0 0 0 0 0 0 0", "column 13 - Value of \"life\" out of range"},
        {"t life 0 0 0 0 0 0 0 0 0", "column 11 - Value of \"life\" out of range"},
        {"t life -1 0 0 0 0 0 0 0 0", "column 12 - Value of \"life\" out of range"},
        {"t strength -0.5 0 0 0 0 0 0 0 0", "column 18 - Value of \"strength\" out of range"},
        // The tables' ceiling: an aircraft that cannot die, or kills at its first hit.
        {"t life 3.4e38 0 0 0 0 0 0 0 0", "column 16 - Value of \"life\" out of range"},
        {"t strength 3.4e38 0 0 0 0 0 0 0 0", "column 20 - Value of \"strength\" out of range"},
        {"t life 1.001e9 0 0 0 0 0 0 0 0", "column 17 - Value of \"life\" out of range"},
        {"t 0 0 0 nan 0 0 0 0", "column 14 - Float expected"},
        {"t 0 0 0 0 0 1e39 0 0", "column 19 - Float out of range"},
    };
    for (const auto& [body, error] : cases) {
        SCOPED_TRACE(body);
        // The reader stands inside "{ " + body.
        const std::string message = read("p", body);
        EXPECT_NE(message.find(error), std::string::npos) << message;
    }
    Brak::CRefPtr<JPilot> p;
    // The accepted edges: life may be tiny but not 0, strength may be 0, and 1e9 itself is allowed
    // for both. The first 0 after strength is its value; the other eight are the place.
    ASSERT_EQ(read("p", "t life 1e-30 strength 0 0 0 0 0 0 0 0 0", &p), "");
    EXPECT_EQ(p->life, 1e-30f);
    EXPECT_EQ(p->strength, 0.0f);
    ASSERT_EQ(read("p", "t life 1e9 strength 1e9 0 0 0 0 0 0 0 0", &p), "");
    EXPECT_EQ(p->life, 1e9f);
    EXPECT_EQ(p->strength, 1e9f);
}

TEST_F(PilotReadTest, HostileSectionsEndInAnErrorOrBoundedWork)
{
    // Many pilots cloning the one before: each look-up is by name.
    ASSERT_EQ(read("p0", "t 0 0 0 0 0 0 0 0"), "");
    // Each clone copies a type that is already resolved, so p19999 gets "t" from p19998 without
    // following the chain back to p0.
    for (int i = 1; i < 20000; ++i)
        ASSERT_EQ(read("p" + std::to_string(i), "clone p" + std::to_string(i - 1) + " 0 0 0 0 0 0 0 0"), "");
    EXPECT_EQ(pilots.all().back()->aircraftType, "t");
    // A long task list and a long name.
    std::string body = "t 0 0 0 0 0 0 0 0";
    for (int i = 0; i < 20000; ++i)
        body += " task { destroy a 1 }";
    Brak::CRefPtr<JPilot> p;
    ASSERT_EQ(read("q", body, &p), "");
    EXPECT_EQ(p->tasks.size(), 20000u);
    // The type name is kept whole at 1,048,576 letters.
    ASSERT_EQ(read("r", std::string(1 << 20, 'n') + " 0 0 0 0 0 0 0 0", &p), "");
    EXPECT_EQ(p->aircraftType.size(), std::size_t(1) << 20);
    // Truncated and binary text.
    EXPECT_NE(read("s", "t 0 0 0"), "");
    EXPECT_NE(read("s", std::string("t \x01\x02\xff 0")), "");
}

} // namespace
