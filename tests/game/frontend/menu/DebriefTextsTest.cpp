// The debriefing's texts from records built here: the score, the bonuses
// line through a format that is data, and the statistics cells.
#include "game/frontend/menu/DebriefPage.h"

#include <gtest/gtest.h>

#include <map>

namespace {

struct Texts {
    std::map<std::string, std::string> table;
    std::string missing;
    const std::string& operator()(const std::string& key)
    {
        const auto found = table.find(key);
        return found == table.end() ? (missing = "<" + key + ">") : found->second;
    }
};

CDebriefTexts make(const Scores::CResultsRecord& record, std::string bonusesFormat = "%d %d %d %d")
{
    Texts texts;
    texts.table["BonusesFormat"] = std::move(bonusesFormat);
    return makeDebriefTexts(record, std::ref(texts));
}

Scores::CResultsRecord cleared()
{
    Scores::CResultsRecord record;
    record.reset(0.0f);
    return record;
}

TEST(DebriefTexts, ScoreIsTheEarnedPartRoundedHalfToEven)
{
    Scores::CResultsRecord record = cleared();
    record.initialScores = 1000.0f;
    record.scores = 42.5f;
    EXPECT_EQ(make(record).score, "42");
    record.scores = 43.5f;
    EXPECT_EQ(make(record).score, "44");
    record.scores = 0.0f;
    EXPECT_EQ(make(record).score, "0");
}

TEST(DebriefTexts, BonusesInOrderPowerGunPowerWeaponManeuverMissile)
{
    Scores::CResultsRecord record = cleared();
    record.bonus = {10, 11, 12, 13, 14, 15};
    EXPECT_EQ(make(record, "Power gun %d, power weapon %d, maneuvers %d, missiles %d").bonuses,
              "Power gun 13, power weapon 12, maneuvers 10, missiles 11");
    // A format from the data file cannot read or write through the ints.
    EXPECT_EQ(make(record, "%s%n%d%d%d%d").bonuses, "%s%n13121011");
    EXPECT_EQ(make(record, "%d %d %d %d %d").bonuses, "13 12 10 11 %d");
    EXPECT_EQ(make(record, "%.3s|%5d").bonuses, "%.3s|   13");
}

TEST(DebriefTexts, ShootingCells)
{
    Scores::CResultsRecord record = cleared();
    record.bulletsFired = 10.0f;
    record.bulletsHit = 3;
    record.bombsFired = 4;
    record.bombsHit = 1;
    record.rocketsFired = 3;
    record.rocketsHit = 0;
    const CDebriefRow row = make(record).rows[0];
    EXPECT_EQ(row[0], "<Shooting>");
    EXPECT_EQ(row[1], "<Fired>");
    EXPECT_EQ(row[2], "<Hit>");
    EXPECT_EQ(row[3], "<Ratio, %>");
    EXPECT_EQ(row[4], "<Guns>");
    EXPECT_EQ(row[7], "<Torpedoes>");
    EXPECT_EQ(row[8], "");
    // Guns: 300 / (10 + 1), not 30.
    EXPECT_EQ(row[9], "10");
    EXPECT_EQ(row[10], "3");
    EXPECT_EQ(row[11], "27");
    // Bombs 25 %, rockets fired with no hit, torpedoes never fired.
    EXPECT_EQ(row[12], "4");
    EXPECT_EQ(row[13], "1");
    EXPECT_EQ(row[14], "25");
    EXPECT_EQ(row[15], "3");
    EXPECT_EQ(row[16], "");
    EXPECT_EQ(row[17], "");
    for (int cell : {18, 19, 20})
        EXPECT_EQ(row[std::size_t(cell)], "") << cell;

    // A fraction of a round fired and no hit: three empty cells.
    record.bulletsFired = 0.3f;
    record.bulletsHit = 0;
    const CDebriefRow fraction = make(record).rows[0];
    EXPECT_EQ(fraction[9], "");
    EXPECT_EQ(fraction[10], "");
    EXPECT_EQ(fraction[11], "");
}

TEST(DebriefTexts, CategoryRows)
{
    Scores::CResultsRecord record = cleared();
    record.total = {0, 4, 0, 3, 0, 0, 7};
    record.destroyed = {0, 3, 0, 3, 0, 0, 1};
    const CDebriefTexts texts = make(record);
    struct Case {
        int row;
        const char* title;
        const char* first;
        const char* second;
        std::array<const char*, 6> values;
    };
    const Case cases[] = {
        {1, "<Enemy_Aircrafts>", "<Fighters>", "<Bombers>", {"4", "3", "75", "", "", ""}},
        {2, "<Enemy_Ships>", "<Battle_Ships>", "<Transport>", {"3", "3", "100", "", "", ""}},
        {3, "<Enemu_Ground_Objects>", "<Objects>", "<Bases>", {"", "", "", "7", "1", "14"}},
    };
    for (const Case& c : cases) {
        const CDebriefRow& row = texts.rows[std::size_t(c.row)];
        EXPECT_EQ(row[0], c.title);
        EXPECT_EQ(row[1], "<Total>");
        EXPECT_EQ(row[2], "<Destroyed>");
        EXPECT_EQ(row[3], "<Ratio, %>");
        EXPECT_EQ(row[4], c.first);
        EXPECT_EQ(row[5], c.second);
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(row[std::size_t(9 + k)], c.values[std::size_t(k)]) << "row " << c.row << " cell " << 9 + k;
        for (int cell : {6, 7, 8, 15, 16, 17, 18, 19, 20})
            EXPECT_EQ(row[std::size_t(cell)], "") << "row " << c.row << " cell " << cell;
    }
}

TEST(DebriefTexts, FormatCount)
{
    EXPECT_EQ(formatCount(0), "");
    EXPECT_EQ(formatCount(7), "7");
    EXPECT_EQ(formatCount(-3), "-3");
}

} // namespace
