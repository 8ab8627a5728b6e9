// The scores description: inheritance between missions and object types,
// key order, names without case, the reader's errors, and the type lookup
// behind readScoreOType.
#include "ScoresFixture.h"

#include <stdexcept>

namespace {

using namespace Scores;
using scorestest::loadDescription;
using scorestest::ScoresFiles;

// Members are compared one at a time so that a failure names the one that differs. The order
// matches the brace initialisers used below: category, destr, hit, destrOur, hitOur.
void expectSameObject(const CObjectScore& a, const CObjectScore& b)
{
    EXPECT_EQ(a.category, b.category);
    EXPECT_EQ(a.destr, b.destr);
    EXPECT_EQ(a.hit, b.hit);
    EXPECT_EQ(a.destrOur, b.destrOur);
    EXPECT_EQ(a.hitOur, b.hitOur);
}

TEST_F(ScoresFiles, DefaultIsCurrentAtLoadButAnAbsentMissionGetsTheBuiltInDefaults)
{
    loadScoresDescription("default_only.txt");
    EXPECT_EQ(getCurrentScoreSettings().initialScores, 100.0f);
    // The fallback for a name the table lacks is not the file's "_default" entry: its
    // initialScores of 100 drops to 0 here, and the bonus caps go to 999.
    selectScoreSettings("demo1");
    const CMissionScoreSettings& s = getCurrentScoreSettings();
    EXPECT_EQ(s.initialScores, 0.0f);
    EXPECT_EQ(s.bulletCost, 0.0f);
    EXPECT_TRUE(s.objects.empty());
    EXPECT_EQ(s.maxBonuses[0], 999);
    selectScoreSettings("_DEFAULT");
    EXPECT_EQ(getCurrentScoreSettings().initialScores, 100.0f);
}

TEST_F(ScoresFiles, MissionAndObjectCopies)
{
    loadScoresDescription("copies.txt");
    const std::optional<CMissionScoreSettings> base = findMissionScoreSettings("base");
    const std::optional<CMissionScoreSettings> exact = findMissionScoreSettings("exact");
    const std::optional<CMissionScoreSettings> emptied = findMissionScoreSettings("emptied");
    // Stops the test here if a mission is missing, since the optionals are dereferenced below.
    ASSERT_TRUE(base && exact && emptied);

    // A copy without a block: everything, restricted flags included.
    EXPECT_EQ(exact->initialScores, 7.0f);
    EXPECT_EQ(exact->bulletCost, -1.0f);
    EXPECT_EQ(exact->timeCost, -2.0f);
    EXPECT_EQ(exact->maxBonuses, base->maxBonuses);
    EXPECT_EQ(exact->restricted, (std::array<bool, 6>{false, false, false, false, true, true}));
    EXPECT_EQ(exact->typeNames, base->typeNames);
    // Type 0 is the zero type that unknown names resolve to, so the named types start at index 1
    // and four entries mean three named ones.
    ASSERT_EQ(exact->objects.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        expectSameObject(exact->objects[i], base->objects[i]);

    // With an empty block: flags cleared, one more zero type at the end.
    EXPECT_EQ(emptied->initialScores, 7.0f);
    EXPECT_EQ(emptied->maxBonuses[4], 4);
    EXPECT_EQ(emptied->restricted, (std::array<bool, 6>{}));
    // The extra zero type goes after the four inherited entries, so inherited indices stay valid:
    // "patrol" is still 2.
    ASSERT_EQ(emptied->objects.size(), 5u);
    expectSameObject(emptied->objects[4], CObjectScore{});
    EXPECT_EQ(emptied->typeNames.at("patrol"), 2);

    // Object copies: "patrol" keeps the gunboat's category and amounts but
    // destr; "stray" names an unknown type and starts from type 0.
    EXPECT_EQ(base->typeNames.at("gunboat"), 1);
    expectSameObject(base->objects[2], CObjectScore{3, 9.0f, 3.0f, -31.0f, -4.0f});
    // Only the hit of 1 is its own; the rest are the zeros of type 0. An unknown source name is
    // therefore no error.
    expectSameObject(base->objects[3], CObjectScore{0, 0.0f, 1.0f, 0.0f, 0.0f});
    EXPECT_EQ(missionScoreTableSize(), 3u);
}

TEST_F(ScoresFiles, AKeyOutOfOrderFailsNamingFileLineAndColumn)
{
    // The exception is caught by hand because EXPECT_THROW checks only the type, and here the
    // position and wording matter. A key out of order is not reported as such: it is left unread,
    // and the error comes when the section is left.
    try {
        loadScoresDescription("key_order.txt");
        FAIL() << "no error";
    } catch (const CStructuredDataText::exception& e) {
        EXPECT_EQ(std::string(e.what()), "File \"" + scorestest::fixtureDir +
                                             "/key_order.txt\", line 3, column 46 - "
                                             "Attempt to leave section before all data is read");
    }
}

TEST_F(ScoresFiles, AMissingFileIsTheResourceError)
{
    // EXPECT_THROW also accepts classes derived from the one named, so this holds for a more
    // specific error type too.
    EXPECT_THROW(loadScoresDescription("no_such_scores.txt"), std::runtime_error);
}

TEST_F(ScoresFiles, TheDemoTypesKeepTheirIndicesInEveryMission)
{
    loadScoresDescription("scenario/scoresDesc.txt");
    const char* names[] = {"fighter", "bomber", "battleship", "transship", "object", "base"};
    for (int i = 0; i < 6; ++i) {
        // Index and category coincide in this table, both i + 1, because index 0 is kept for
        // unknown names. The two are separate values all the same: the index follows the order of
        // the types, the category is read from the entry.
        EXPECT_EQ(Scores::getScoreOType(names[i]), i + 1) << names[i];
        EXPECT_EQ(getCurrentScoreSettings().objects[std::size_t(i + 1)].category, i + 1) << names[i];
    }
    EXPECT_EQ(getCurrentScoreSettings().objects[2].destr, 150.0f);
    EXPECT_EQ(getCurrentScoreSettings().objects[2].hit, 10.0f);
    EXPECT_EQ(getCurrentScoreSettings().objects[6].hitOur, -5.0f);

    // Upper-case letters find the entry written in lower case.
    selectScoreSettings("DEMO1");
    const CMissionScoreSettings& demo1 = getCurrentScoreSettings();
    EXPECT_EQ(demo1.initialScores, 100.0f);
    EXPECT_EQ(demo1.timeCost, -0.5f);
    EXPECT_EQ(demo1.bulletCost, -0.01f);
    EXPECT_EQ(demo1.maxBonuses, (std::array<int, 6>{5, 10, 10, 999, 5, 3}));
    EXPECT_EQ(demo1.restricted, (std::array<bool, 6>{false, false, false, false, false, true}));
    // Type 0, the six named types at 1 to 6 and one more entry behind them. The lookups below
    // confirm that the extra entry does not shift the named ones.
    EXPECT_EQ(demo1.objects.size(), 8u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Scores::getScoreOType(names[i]), i + 1) << names[i];
    EXPECT_EQ(Scores::getScoreOType("BOMBER"), 2);
    EXPECT_EQ(Scores::getScoreOType("zeppelin"), 0);
}

TEST_F(ScoresFiles, ReadScoreOTypeResolvesThroughTheLoadedTable)
{
    loadScoresDescription("scenario/scoresDesc.txt");
    // Connects readScoreOType to the loaded table. The hooks it sets are global, which is why they
    // are cleared at the end of the test.
    registerScoreTypes();
    CStructuredDataText reader;
    reader.initFromText("setScoreOType transship next");
    EXPECT_EQ(readScoreOType(reader, 3), 4);
    // The next token is not the keyword, so the second argument comes back as the default and
    // nothing is consumed. Both calls leave "next" in place for getToken below.
    EXPECT_EQ(readScoreOType(reader, 3), 3);
    EXPECT_EQ(readScoreOType(reader, 0), 0);
    EXPECT_EQ(reader.getToken(), "next");
    // A name the table lacks is a misspelt one, refused at the name.
    CStructuredDataText misspelt;
    misspelt.initFromText("setScoreOType nothing next");
    std::string error;
    try {
        readScoreOType(misspelt, 3);
    } catch (const CStructuredDataText::exception& e) {
        error = e.what();
    }
    // The column is the one just behind the name: "setScoreOType " takes 14 characters and
    // "nothing" columns 15 to 21. If nothing is thrown, error stays empty and the search fails.
    EXPECT_NE(error.find("line 1, column 22 - No score type \"nothing\" (the types of \""), std::string::npos) << error;
    setScoreTypeLookup(nullptr);
    // The fixture's TearDown resets the lookup but not this check, so it has to be cleared here or
    // it would stay set for later tests.
    setScoreTypeCheck(nullptr, nullptr);
}

TEST(ScoresDescription, ValuesNamesAndWhatIsNotRead)
{
    // The text after the last brace opens a quote and never closes it, to show that reading stops
    // once the missions section is closed.
    ASSERT_EQ(loadDescription("missions { _default {\n"
                              "    maxBonuses { maneuver 0x10 SGMISSILE 010 rocketpack 7 life 999 skull 0 }\n"
                              "    restrictedBonuses { Life nothing }\n"
                              "    objects { a { category zeppelin destr 1 } b { category BOMBER } b { hit 2 } }\n"
                              "} } \"the rest is never read"),
              "");
    const CMissionScoreSettings& s = getCurrentScoreSettings();
    // Hexadecimal and octal; unknown names ignored; caps 0..999.
    EXPECT_EQ(s.maxBonuses, (std::array<int, 6>{16, 8, 999, 999, 999, 0}));
    EXPECT_EQ(s.restricted, (std::array<bool, 6>{false, false, false, false, true, false}));
    // Type 0, a and both entries named b. The repeated name does not replace the earlier entry, so
    // indices already given out stay put; only the name moves on to index 3.
    ASSERT_EQ(s.objects.size(), 4u);
    EXPECT_EQ(s.objects[1].category, 0);
    EXPECT_EQ(s.objects[2].category, 2);
    // A repeated type name registers the later entry.
    EXPECT_EQ(Scores::getScoreOType("b"), 3);
    EXPECT_EQ(Scores::getScoreOType("B"), 3);

    // A second "_default" leaves the later current; the table keeps one.
    ASSERT_EQ(loadDescription("missions { _default { initialScores 1 } x = _default _DEFAULT { initialScores 2 } }"),
              "");
    EXPECT_EQ(getCurrentScoreSettings().initialScores, 2.0f);
    EXPECT_EQ(missionScoreTableSize(), 2u);
    // x copied "_default" while it still held 1. Replacing that entry later does not reach back
    // into missions that inherited from it.
    EXPECT_EQ(findMissionScoreSettings("x")->initialScores, 1.0f);
    clearMissionScoreTable();
    EXPECT_EQ(missionScoreTableSize(), 0u);
    // The current settings outlive the table they came from, so clearing the table alone would
    // leave 2 in force for later tests; the selection below is needed as well.
    EXPECT_EQ(getCurrentScoreSettings().initialScores, 2.0f);
    selectScoreSettings("");
}

TEST(ScoresDescription, Errors)
{
    // Columns point just behind the offending token: "mission" fills columns 1 to 7 and is
    // reported at 8. Cases without a position check only the wording. 2147483648 is one above the
    // int maximum and 1e39 is beyond the range of float, so both would be lost in a plain
    // conversion.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"mission { }", "line 1, column 8 - Expected \"missions\", got \"mission\""},
        {"missions _default", "line 1, column 18 - Section is expected"},
        {"missions { a = { } }", "line 1, column 17 - Opening section while data is expected"},
        {"missions { a { objects { t = { } } } }", "Opening section while data is expected"},
        {"missions { a { initialScores x } }", "Float expected"},
        {"missions { a { maxBonuses { life many } } }", "Integer expected"},
        // Caps and amounts out of their range are refused at the value.
        {"missions { a { maxBonuses { life 5000 } } }", "line 1, column 38 - Value of \"life\" out of range"},
        {"missions { a { maxBonuses { skull -3 } } }", "Value of \"skull\" out of range"},
        {"missions { a { maxBonuses { life -100000 } } }", "Value of \"life\" out of range"},
        {"missions { a { maxBonuses { life 2147483648 } } }", "Value of \"life\" out of range"},
        {"missions { a { initialScores 1e39 } }", "Value of \"initialScores\" out of range"},
        {"missions { a { initialScores 2147483648 } }", "Value of \"initialScores\" out of range"},
        {"missions { a { initialScores 0 bulletCost -1e39 } }", "Value of \"bulletCost\" out of range"},
        {"missions { a { objects { t { destr 1e39 } } } }", "Value of \"destr\" out of range"},
        {"missions { a { objects { t { hitOur -2147483648 } } } }", "Value of \"hitOur\" out of range"},
        {"missions { a { objects { } timeCost 1 } }", "Attempt to leave section before all data is read"},
        {"missions { a { objects { t { hit 1 destr 2 } } } }", "Attempt to leave section before all data is read"},
        {"missions { a { initialScores 1 }", "Unmatched {"},
        {"", "Expected \"missions\", got \"\""},
    };
    for (const auto& c : cases) {
        const std::string error = loadDescription(c.text);
        // A substring search, because the message may carry more text around the expected part. A
        // text that loads without error returns "" and fails here too.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << "\n" << error;
    }
    // Earlier missions of a text may have been read before its error, so table and current
    // settings are both reset for the tests that follow.
    clearMissionScoreTable();
    selectScoreSettings("");
}

TEST(ScoresDescription, NamesOfKindsAndCategories)
{
    EXPECT_EQ(bonusKindFromName("maneuver"), BonusKind::Maneuver);
    EXPECT_EQ(bonusKindFromName("PowerGun"), BonusKind::PowerGun);
    EXPECT_EQ(bonusKindFromName("skull"), BonusKind::Skull);
    EXPECT_EQ(bonusKindFromName("none"), BonusKind::None);
    EXPECT_EQ(categoryFromName("Transship"), 4);
    EXPECT_EQ(categoryFromName("base"), 6);
    EXPECT_EQ(categoryFromName("none"), 0);
    EXPECT_EQ(categoryFromName(""), 0);
    // Without a loaded table no name has a type.
    EXPECT_EQ(Scores::getScoreOType("fighter"), 0);
}

TEST(ScoresDescription, AChainOfInheritingMissionsHoldsWhatItsBlocksGive)
{
    // Each mission inherits the one before: with empty blocks (one zero
    // type each), and with a type per block that copies the type before.
    constexpr int n = 2000;
    std::string empty = "missions { m0 { } ";
    std::string typed = "missions { m0 { objects { t0 { category bomber destr 1 } } } ";
    // Each mission names the one just before it, which has already been read by then. The destr of
    // type k is k + 1, so a value shows which block it came from.
    for (int k = 1; k < n; ++k) {
        const std::string mission = "m" + std::to_string(k) + " = m" + std::to_string(k - 1);
        empty += mission + " { } ";
        typed += mission + " { objects { t" + std::to_string(k) + " = t" + std::to_string(k - 1) + " { destr " +
                 std::to_string(k + 1) + " } } } ";
    }
    empty += "}";
    typed += "}";

    // Every zero type stored once, not once per mission that inherits it.
    ASSERT_EQ(loadDescription(empty), "");
    EXPECT_EQ(storedScoreRecords(), std::size_t(n));
    selectScoreSettings("m1999");
    EXPECT_EQ(getCurrentScoreSettings().objects.size(), std::size_t(n));

    // A type costs its entry and a path of the name tree (well under 2 log2 n).
    ASSERT_EQ(loadDescription(typed), "");
    // Two entries per mission, the zero type and the named one, plus up to 22 tree nodes, as 2
    // log2 2000 is about 21.9. That allows 48000 records, where full copies would need millions.
    EXPECT_LE(storedScoreRecords(), std::size_t(n) * (2 + 22));
    selectScoreSettings("m1999");
    const CMissionScoreSettings& last = getCurrentScoreSettings();
    // Each block adds its zero type first and then its named type, so t0 is at 1, t1 at 3 and tk
    // at 2k + 1; t1999 lands on 3999, the last index.
    ASSERT_EQ(last.objects.size(), std::size_t(2 * n));
    EXPECT_EQ(last.typeNames.size(), std::size_t(n));
    EXPECT_EQ(Scores::getScoreOType("T1999"), 2 * n - 1);
    // Category 2 was given only to t0 and has come down through 1999 copies, while destr is the
    // type's own value, 1999 + 1.
    expectSameObject(last.objects[std::size_t(2 * n - 1)], CObjectScore{2, float(n), 0.0f, 0.0f, 0.0f});
    expectSameObject(last.objects[std::size_t(2 * n - 2)], CObjectScore{});
    // The first of the chain keeps its own table.
    selectScoreSettings("m0");
    EXPECT_EQ(getCurrentScoreSettings().objects.size(), 2u);
    // t1 was added by m1, so m0 must not know it: sharing storage along the chain may not let
    // later types leak into earlier missions.
    EXPECT_EQ(Scores::getScoreOType("t1"), 0);
    clearMissionScoreTable();
    // Checked while m0's settings are still selected, so the count covers only what the table
    // stores.
    EXPECT_EQ(storedScoreRecords(), 0u);
    selectScoreSettings("");
}

} // namespace
