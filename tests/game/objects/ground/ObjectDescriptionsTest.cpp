// The object descriptions: the grammar, its errors, score types within and
// across groups, replacement, letter case, hostile texts and the file.
#include "support/TempDir.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "game/objects/base/ScoreTypes.h"
#include "game/objects/ground/ObjectDescriptions.h"
#include "support/ErrorMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Stands in for the game's score type lookup. Unknown categories give 0, the same value a group
// has when nothing sets a type.
int demoTypes(const std::string& category)
{
    if (category == "base")
        return 7;
    if (category == "object")
        return 3;
    return 0;
}

// The description table, the lookup and the resource system are all global. Each test therefore
// starts from a cleared table and gives back what it set or mounted.
class ObjectDescriptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearObjectDescriptions();
        // The lookup is consulted while a text is read, so it must be in place before the first
        // load.
        setScoreTypeLookup(&demoTypes);
    }
    void TearDown() override
    {
        clearObjectDescriptions();
        setScoreTypeLookup(nullptr);
        // Drops what was cached from this test's mounted folder, then the mount itself, so the
        // next test can mount its own.
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
    }
    // The error of loading text ("" when it loads).
    static std::string load(const std::string& text)
    {
        // The loader fills the global table, so loads within one test add up. readError turns a
        // thrown exception into its text, which lets a test compare success and failure as
        // strings.
        return testsupport::readError<std::exception>(
            text, [](CStructuredDataText& reader) { loadObjectDescriptionsFrom(reader); });
    }
};

TEST_F(ObjectDescriptions, RecordsKeysAndDefaults)
{
    // The optional keys have a fixed order: detonation, exhaustable, falling, isTarget. The
    // records cover no optional key, all of them, and a blast with radius 0.
    ASSERT_EQ(load("g { { plain 5 1 } { tank 30 0.5 detonation 100 50 10 exhaustable true falling true isTarget true } "
                   "{ zero 1 0 detonation 5 0 0 } }"),
              "");
    JNamedSettlementGroup* g = findSettlementGroup("g");
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->records.size(), 3u);
    const JSettlement& plain = *g->records[0];
    EXPECT_EQ(plain.name, "plain");
    EXPECT_EQ(plain.firstNumber, 5.0f);
    EXPECT_EQ(plain.secondNumber, 1.0f);
    EXPECT_EQ(plain.detonationDamage, 0.0f);
    // Without "detonation" the fall-off is 1, whereas a given detonation with radius 0 yields 0.
    EXPECT_EQ(plain.detonationFalloff, 1.0f);
    EXPECT_EQ(plain.detonationRadius, 0.0f);
    EXPECT_FALSE(plain.isTarget || plain.exhaustable || plain.falling);
    const JSettlement& tank = *g->records[1];
    // The expected fall-off fits -4 / radius², here -4 / (10 * 10) = -0.04. The 100 is kept as the
    // damage and does not enter the result.
    EXPECT_EQ(tank.detonationDamage, 100.0f);
    EXPECT_FLOAT_EQ(tank.detonationFalloff, -0.04f) << "the second number has no effect";
    EXPECT_EQ(tank.detonationRadius, 10.0f);
    EXPECT_TRUE(tank.isTarget && tank.exhaustable && tank.falling);
    EXPECT_EQ(g->records[2]->detonationFalloff, 0.0f) << "radius 0 keeps a finite fall-off";
}

TEST_F(ObjectDescriptions, ErrorsNameFileLineAndColumn)
{
    const struct {
        const char* what;
        const char* text;
        const char* message;
    } cases[] = {
        {"keys out of order", "g {\n { a 1 1 isTarget true falling true } }", "Attempt to leave section before all data is read"},
        {"extra data in a group", "g { { a 1 1 } extra }", "Section is expected"},
        {"no group section", "g x", "Section is expected"},
        {"no record section", "g { a 1 1 }", "Section is expected"},
        {"a number expected", "g { { a one 1 } }", "Float expected"},
        {"truncated record", "g { { a 1", ""},
        {"truncated detonation", "g { { a 1 1 detonation 5 }", ""},
        {"a negative life", "g { { a -2147483649 1 } }", "Value of \"life\" out of range"},
        {"a huge minimum damage", "g { { a 1 1e39 } }", "Value of \"min damage\" out of range"},
        {"a negative blast radius", "g { { a 1 1 detonation 5 0 -1 } }", "Value of \"detonation radius\" out of range"},
        {"no group at all", "", "line 1, column 1 - No object descriptions"},
        {"comments only", "// groups\n", "line 2, column 1 - No object descriptions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string error = load(c.text);
        // Needed apart from the search below, since rows with an empty message would otherwise
        // pass even when the text loads.
        ASSERT_NE(error, "");
        // rfind with start 0 tests for a prefix: the error must begin with the file name part.
        EXPECT_EQ(error.rfind("File \"", 0), 0u) << error;
        EXPECT_NE(error.find("line "), std::string::npos);
        EXPECT_NE(error.find("column "), std::string::npos);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    // The faulty record stands after the newline, so the error must name the line where reading
    // stopped, not the one where the group began.
    EXPECT_NE(load("g {\n { a 1 1 isTarget true falling true } }").find("line 2"), std::string::npos);
}

TEST_F(ObjectDescriptions, ScoreTypesCarryWithinAGroupOnly)
{
    // The word is tried before a group name, where it types the group, and before records, where
    // it types those that follow. The last group also checks an upper-case keyword, a quoted name
    // and an empty body.
    ASSERT_EQ(load("setScoreOType base depot { setScoreOType object { a 1 1 } { b 1 1 } { c 1 1 } }\n"
                   "next { { d 1 1 } setScoreOType nothing { e 1 1 } }\n"
                   "SETSCOREOTYPE base \"Case\" { }"),
              "");
    JNamedSettlementGroup* depot = findSettlementGroup("depot");
    ASSERT_NE(depot, nullptr);
    // The type set inside the braces goes to the records; the group keeps the 7 read before its
    // name.
    EXPECT_EQ(depot->scoreType, 7);
    for (const auto& record : depot->records)
        EXPECT_EQ(record->scoreType, 3) << record->name;
    JNamedSettlementGroup* next = findSettlementGroup("next");
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->scoreType, 0);
    EXPECT_EQ(next->records[0]->scoreType, 0) << "a group starts at 0 again";
    EXPECT_EQ(next->records[1]->scoreType, 0) << "an unknown category";
    EXPECT_EQ(findSettlementGroup("case")->scoreType, 7);

    // "base" gave 7 above, so a 0 now can come only from the absent lookup.
    setScoreTypeLookup(nullptr);
    ASSERT_EQ(load("setScoreOType base other { }"), "");
    EXPECT_EQ(findSettlementGroup("other")->scoreType, 0) << "no lookup: every type is 0";
}

TEST_F(ObjectDescriptions, LaterGroupsReplaceAndNamesIgnoreCase)
{
    // Both names differ in case alone and so share one entry. The second group takes the place of
    // the first as a whole: record "a" is gone, not merged with "b" and "c".
    ASSERT_EQ(load("\"Models/Buildings/House.scn\" { { a 1 1 } } \"models/buildings/HOUSE.scn\" { { b 2 2 } { c 3 3 } }"),
              "");
    EXPECT_EQ(settlementGroupCount(), 1u);
    JNamedSettlementGroup* g = findSettlementGroup("MODELS/BUILDINGS/house.scn");
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->records.size(), 2u);
    EXPECT_EQ(g->records[0]->name, "b");
    // The extension is part of the key, so a name without it finds nothing.
    EXPECT_EQ(findSettlementGroup("Models/Buildings/house"), nullptr);
}

TEST_F(ObjectDescriptions, HostileTextsLoadOrFailCleanly)
{
    // A name of 1,048,576 characters, used for the group and its record, must come through at full
    // length.
    std::string huge(1 << 20, 'n');
    EXPECT_EQ(load(huge + " { { " + huge + " 1 1 } }"), "");
    EXPECT_EQ(findSettlementGroup(huge)->records[0]->name.size(), huge.size());

    std::string many;
    // The 100000 names are distinct, and the group with the huge name is still in the table, hence
    // the count of 100001 below.
    for (int i = 0; i < 100000; ++i)
        many.append("g").append(std::to_string(i)).append(" { }\n");
    EXPECT_EQ(load(many), "");
    EXPECT_EQ(settlementGroupCount(), 100001u);

    // The ends of the ranges; beyond them the values are refused.
    EXPECT_NE(load("r { { a 1 1 detonation 1e38 0 1e38 } }").find("out of range"), std::string::npos);
    EXPECT_NE(load("r { { b 1 1 detonation -5 0 -2 } }").find("out of range"), std::string::npos);
    // Large and tiny values within the ranges. The radius 1e-30 squares to less than a float can
    // hold, which is why the fall-offs are checked for NaN.
    EXPECT_EQ(load("r { { a 1 1 detonation 1e9 0 1e5 } { b 1 1 detonation 5 0 2 } { c 1 1 detonation 1 0 1e-30 } }"), "");
    for (const auto& record : findSettlementGroup("r")->records)
        EXPECT_FALSE(std::isnan(record->detonationFalloff)) << record->name;
    // The same rule with radius 2: -4 / (2 * 2) = -1, with the damage 5 playing no part.
    EXPECT_FLOAT_EQ(findSettlementGroup("r")->records[1]->detonationFalloff, -1.0f);

    // The record is complete but its group is not closed, so the end of the text must be reported
    // as an error with its position.
    const std::string truncated = load("g { { a 1 1 } ");
    EXPECT_NE(truncated.find("line 1"), std::string::npos) << truncated;
}

TEST_F(ObjectDescriptions, FileLoadsAndAMissingOneFails)
{
    testsupport::TempDir dir;
    ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
    // The mounted folder is still empty here, so a missing file is an error and not an empty
    // table.
    EXPECT_THROW(loadObjectDescriptions(), std::exception);
    dir.write("scenario/objdesc.txt", "AllSubObjects { { flakpos 10 1 } }\n");
    // The file was written after a load had already failed, so cached resource state is dropped
    // before the next attempt.
    Brak::clearResourceCaches();
    loadObjectDescriptions();
    ASSERT_NE(findSettlementGroup("allsubobjects"), nullptr);
    EXPECT_EQ(findSettlementGroup("AllSubObjects")->records[0]->name, "flakpos");
}

} // namespace

namespace {

// Uses no fixture, so it sets the lookup, clears the table and shuts the resource system down
// itself.
TEST(DemoObjectDescriptions, TheDemoFileLoads)
{
    testsupport::TempDir dir;
    std::ifstream in(std::string(BRAK_DEMO_DATA_DIR) + "/scenario/objdesc.txt", std::ios::binary);
    ASSERT_TRUE(in);
    // The file is read in binary and copied into a temporary folder, so that copy is what gets
    // mounted.
    dir.write("scenario/objdesc.txt", std::string(std::istreambuf_iterator<char>(in), {}));
    ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
    clearObjectDescriptions();
    setScoreTypeLookup(&demoTypes);
    loadObjectDescriptions();
    for (const char* model : {"Models/Buildings/house.scn", "Models/Buildings/depot.scn", "Models/Buildings/blimp.scn",
                              "Models/Buildings/airfield.scn", "Models/Buildings/bridge.scn", "AllSubObjects"})
        EXPECT_NE(findSettlementGroup(model), nullptr) << model;
    // The expected numbers are those of demoTypes: 7 means the depot's first record is under
    // "base", 3 that the house's second is under "object".
    EXPECT_EQ(findSettlementGroup("Models/Buildings/depot.scn")->records[0]->scoreType, 7);
    EXPECT_EQ(findSettlementGroup("Models/Buildings/house.scn")->records[1]->scoreType, 3);
    EXPECT_TRUE(findSettlementGroup("Models/Buildings/blimp.scn")->records[0]->falling);
    clearObjectDescriptions();
    setScoreTypeLookup(nullptr);
    Brak::clearResourceCaches();
    Brak::shutdownResourceSystem();
}

} // namespace
