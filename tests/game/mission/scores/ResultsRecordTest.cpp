// The results record: its 29 lines, reading them back, sums and merges.
#include "RecordText.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace {

using namespace Scores;
using scorestest::fields;

// Values are chosen so that mistakes show. Both floats end in .5, so writing them as whole numbers
// exercises the rounding to even (12.5 gives 12, 13.5 gives 14), and entry 0 of destroyed and
// total stays zero because the written lines leave it out.
CResultsRecord sample()
{
    CResultsRecord r;
    r.reset(250.0f);
    r.scores = 12.5f;
    r.bonus = {1, 2, 3, 40, 5, 0};
    r.destroyed = {0, 3, 1, 0, 2, 5, 1};
    r.total = {0, 12, 4, 2, 2, 9, 1};
    r.bulletsFired = 13.5f;
    r.bulletsHit = 7;
    r.rocketsFired = 6;
    r.rocketsHit = 2;
    r.bombsFired = 4;
    r.bombsHit = 1;
    r.torpedoesFired = 2;
    r.torpedoesHit = 0;
    return r;
}

std::string written(const CResultsRecord& r)
{
    // A string stream does no newline translation, so the \r\n line ends come through for the byte
    // comparisons.
    std::ostringstream out;
    r.write(out);
    return out.str();
}

// The key/text table of written lines, as the statistics reader builds it.
std::map<std::string, std::string> section(const std::string& text)
{
    std::map<std::string, std::string> keys;
    std::istringstream in(text);
    std::string key, value;
    // Extraction splits on whitespace, which also swallows the indent and the \r of each line end.
    // A repeated key keeps its last value.
    while (in >> key >> value)
        keys[key] = value;
    return keys;
}

TEST(ResultsRecord, WritesTheGoldenLines)
{
    // Binary mode keeps the \r\n pairs; in text mode Windows would turn them into \n and the
    // comparison with the written text would fail.
    std::ifstream in(std::string(BRAK_TEST_DATA_DIR) + "/game/mission/scores/golden_record.txt", std::ios::binary);
    ASSERT_TRUE(in);
    const std::string golden(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(written(sample()), golden);

    // Half to even, and the sign.
    const struct {
        float scores;
        const char* line;
    } cases[] = {{12.5f, "  scores 12\r\n"}, {13.5f, "  scores 14\r\n"}, {-20.0f, "  scores -20\r\n"},
                 {-20.5f, "  scores -20\r\n"}, {0.49f, "  scores 0\r\n"},   {3e9f, "  scores 2147483647\r\n"}};
    for (const auto& c : cases) {
        CResultsRecord r;
        r.scores = c.scores;
        // Only the start of the output is compared, so this also pins the scores line as the first
        // one written. The 3e9 case shows the value stopping at the int maximum instead of
        // overflowing.
        EXPECT_EQ(written(r).substr(0, std::string(c.line).size()), c.line) << c.scores;
    }
}

TEST(ResultsRecord, ReadsBackWhatItWrote)
{
    CResultsRecord r = sample();
    // Whole numbers replace the sample's 12.5 and 13.5, which would come back as 12 and 14 and
    // hide a real difference.
    r.scores = -20.0f;
    r.bulletsFired = 14.0f;
    CResultsRecord back;
    back.reset(0.0f);
    back.read(section(written(r)));
    // initialScores is not read; category 0 is not written.
    CResultsRecord expected = r;
    expected.initialScores = 0.0f;
    EXPECT_EQ(fields(back), fields(expected));

    // Reading keeps initialScores and sets every field it reads.
    CResultsRecord other = sample();
    // The 9s must disappear: the text has no line for category 0, and expected holds 0 there, so
    // read has to clear entry 0 and not leave the old count.
    other.destroyed[0] = 9;
    other.total[0] = 9;
    other.read(section(written(r)));
    expected.initialScores = 250.0f;
    EXPECT_EQ(fields(other), fields(expected));
}

TEST(ResultsRecord, ReadsLeadingIntegersAndDefaultsToZero)
{
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"  -12abc", -12}, {"abc", 0},          {"", 0},        {"+7", 7},           {"\t 3 4", 3},
        {"- 5", 0},        {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}, {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN}, {"0x1F", 0}, {"010", 10},
    };
    for (const auto& c : cases) {
        CResultsRecord r;
        // The key "base" fills destroyed[6], so one text goes through an int counter, a float and
        // a category entry. Parsing is decimal and stops at the first other character: "0x1F"
        // gives 0 and "010" gives 10.
        r.read({{"bulletsHit", c.text}, {"scores", c.text}, {"base", c.text}});
        EXPECT_EQ(r.bulletsHit, c.value) << c.text;
        EXPECT_EQ(r.destroyed[6], c.value) << c.text;
        EXPECT_EQ(r.scores, float(c.value)) << c.text;
    }
    // Starting from a filled record shows that absent keys overwrite: bulletsHit goes from 7 to 0.
    CResultsRecord missing = sample();
    missing.read({{"bombsHit", "3"}});
    EXPECT_EQ(missing.bulletsHit, 0);
    EXPECT_EQ(missing.scores, 0.0f);
    EXPECT_EQ(missing.bombsHit, 3);
}

TEST(ResultsRecord, AccumulateSumAndMergeBest)
{
    std::vector<CResultsRecord> records(3, sample());
    records[0].scores = 100.0f;
    records[1].scores = 50.0f;
    records[2].scores = 70.0f;
    records[1].bulletsFired = 0.25f;
    records[2].bombsHit = 5;

    CResultsRecord expected;
    // The scores are those of the last record in the range, not the sum 220. The counters do add
    // up: bulletsFired is 13.5 + 0.25 + 13.5 = 27.25 and bombsHit 1 + 1 + 5 = 7.
    expected.scores = 70.0f;
    expected.bonus = {3, 6, 9, 120, 15, 0};
    expected.destroyed = {0, 9, 3, 0, 6, 15, 3};
    expected.total = {0, 36, 12, 6, 6, 27, 3};
    expected.bulletsFired = 27.25f;
    expected.bulletsHit = 21;
    expected.rocketsFired = 18;
    expected.rocketsHit = 6;
    expected.bombsFired = 12;
    expected.bombsHit = 7;
    expected.torpedoesFired = 6;
    expected.torpedoesHit = 0;

    // The output starts filled, with initialScores 250, so anything the sum failed to clear would
    // show up in the comparison.
    CResultsRecord sum = sample();
    // Both indices are inclusive: 0 to 2 takes all three records.
    sumResultsRecords(records, sum, 0, 2);
    EXPECT_EQ(fields(sum), fields(expected));
    // Indices clamped to the list.
    sumResultsRecords(records, sum, -4, 99);
    EXPECT_EQ(fields(sum), fields(expected));
    // Last below first: the cleared record.
    sumResultsRecords(records, sum, 2, 1);
    EXPECT_EQ(fields(sum), fields(CResultsRecord{}));
    sumResultsRecords({}, sum, 0, 0);
    EXPECT_EQ(fields(sum), fields(CResultsRecord{}));

    // accumulate replaces the scores, keeps initialScores, adds counters
    // (stopping at the int limit).
    CResultsRecord a = sample();
    CResultsRecord b;
    b.reset(5.0f);
    b.scores = -3.0f;
    // The sample already has 6 rockets fired, so a plain addition would overflow the int.
    b.rocketsFired = INT_MAX;
    b.bonus[1] = 10;
    a.accumulate(b);
    EXPECT_EQ(a.initialScores, 250.0f);
    EXPECT_EQ(a.scores, -3.0f);
    EXPECT_EQ(a.rocketsFired, INT_MAX);
    EXPECT_EQ(a.bonus[1], 12);
    EXPECT_EQ(a.bulletsHit, 7);

    // mergeBest keeps the larger either way round.
    CResultsRecord two = sample(), five = sample();
    two.bombsHit = 2;
    five.bombsHit = 5;
    five.scores = 3.0f;
    two.bulletsFired = 99.5f;
    // Merging works field by field, so x ends with bombsHit from one record and bulletsFired from
    // the other. Copies are needed because each merge changes its target and the second must still
    // see the unmerged two.
    CResultsRecord x = two, y = five;
    x.mergeBest(five);
    y.mergeBest(two);
    EXPECT_EQ(x.bombsHit, 5);
    EXPECT_EQ(y.bombsHit, 5);
    EXPECT_EQ(fields(x), fields(y));
    EXPECT_EQ(x.scores, 12.5f);
    EXPECT_EQ(x.bulletsFired, 99.5f);
}

TEST(ResultsRecord, PlainReadsOutsideTheRangesGiveZero)
{
    // The record is const, so the getters can't add an entry for an index they don't know. The
    // arrays hold seven categories, which makes 7 the first index past the end.
    const CResultsRecord r = sample();
    EXPECT_EQ(r.getBonuses(BonusKind::PowerGun), 40);
    EXPECT_EQ(r.getDestroyed(1), 3);
    EXPECT_EQ(r.getTotal(5), 9);
    EXPECT_EQ(r.getBonuses(BonusKind::None), 0);
    EXPECT_EQ(r.getDestroyed(-1), 0);
    EXPECT_EQ(r.getTotal(7), 0);
}

} // namespace
