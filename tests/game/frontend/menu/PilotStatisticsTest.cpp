// The pilot page's figures: the best save's sums and the distinct missions.
#include "PlayerStorage.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

Scores::CResultsRecord record(float scores, int fighters, int bombers, int ships, int bases)
{
    Scores::CResultsRecord r;
    r.reset(0.0f);
    r.scores = scores;
    r.destroyed[1] = fighters;
    r.destroyed[2] = bombers;
    r.destroyed[3] = ships;
    r.destroyed[6] = bases;
    return r;
}

CPilotSave save(std::vector<std::string> missions, std::vector<Scores::CResultsRecord> records)
{
    CPilotSave s("S");
    s.missions = std::move(missions);
    s.records = std::move(records);
    s.lastMission = int(s.missions.size());
    return s;
}

class PilotStatistics : public frontendtest::PlayerStorage {};

TEST_F(PilotStatistics, NoSavesGiveZeros)
{
    CPilotInfo pilot(0, "P", 1);
    pilot.saves.clear();
    EXPECT_EQ(computePilotStatistics(pilot), CPilotStatistics{});
    pilot.saves.emplace_back("Empty");
    EXPECT_EQ(computePilotStatistics(pilot), CPilotStatistics{});
}

TEST_F(PilotStatistics, BestSaveSumsWinAndMissionsCountOnce)
{
    CPilotInfo pilot(0, "P", 1);
    pilot.saves = {save({"a", "b"}, {record(10.5f, 1, 1, 0, 2), record(0.5f, 0, 1, 3, 0)}),
                   save({"b", "c"}, {record(11.5f, 5, 0, 0, 0), record(1.5f, 0, 0, 1, 1)})};
    // Save 1: 10 + 0 = 10 (half to even), aircraft 3, ships 3, objects 2.
    // Save 2: 12 + 2 = 14, aircraft 5, ships 1, objects 1.
    const CPilotStatistics expected{14, 5, 3, 2, 3};
    EXPECT_EQ(computePilotStatistics(pilot), expected);
    std::swap(pilot.saves[0], pilot.saves[1]);
    EXPECT_EQ(computePilotStatistics(pilot), expected);
}

// Scores a flight leaves in memory may pass the int range (a harsh
// bullet or time cost); the sums stop at its ends and keep their sign,
// and the best save is never below 0.
TEST_F(PilotStatistics, ScoresBeyondTheIntRangeStopAtItsEnds)
{
    const struct {
        std::vector<float> scores;
        int expected;
    } cases[] = {
        {{3e9f}, INT_MAX},
        {{2e9f, 2e9f}, INT_MAX},
        {{-3e9f}, 0},
        {{-2e9f, -2e9f, 5.0f}, 0},
        {{2e9f, -2e9f, 7.0f}, 7},
    };
    for (const auto& c : cases) {
        CPilotInfo pilot(0, "P", 1);
        std::vector<Scores::CResultsRecord> records;
        for (float s : c.scores)
            records.push_back(record(s, 0, 0, 0, 0));
        pilot.saves = {save(std::vector<std::string>(records.size(), "a"), records)};
        EXPECT_EQ(computePilotStatistics(pilot).scores, c.expected) << c.scores.size() << " " << c.scores[0];
    }
}

TEST_F(PilotStatistics, NewPilotHasTheDefaultCampaign)
{
    const CPilotInfo pilot(4, "P", 2);
    ASSERT_EQ(pilot.saves.size(), 1u);
    EXPECT_EQ(pilot.saves[0].name, "Campaign");
    EXPECT_TRUE(pilot.saves[0].missions.empty());
    EXPECT_EQ(pilot.selectedSave, 0);
    EXPECT_EQ(pilot.selectedOpenMission, -1);
    EXPECT_EQ(pilot.difficulty, 2);
    EXPECT_EQ(int(EPlayMode::campaign), 1);
}

} // namespace
