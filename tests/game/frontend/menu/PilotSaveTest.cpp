// A campaign save's next mission through the mission tree's thresholds,
// the recording of a flown mission, and the roster's current pilot.
#include "PlayerStorage.h"

#include "game/frontend/menu/MissionTree.h"
#include "game/frontend/menu/PilotRecords.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

void readTree(const std::string& text)
{
    CStructuredDataText reader;
    reader.init(text.data(), text.size());
    CMissionTree& tree = getMissionTree();
    tree = {};
    readMissionTree(tree, reader);
}

CPilotSave saveAt(const std::string& last, float score)
{
    CPilotSave save("c");
    save.missions = {"first", last};
    save.total.reset(0.0f);
    save.total.scores = score;
    return save;
}

TEST(PilotSave, NextMissionFollowsTheThresholdsOfTheLastMissionsGroup)
{
    readTree("start { 0 a 100 b 300 c } a { } low { 50 x }");
    const struct {
        const char* last;
        float score;
        const char* next;
    } cases[] = {
        {"start", 0.0f, "a"},     {"start", 99.0f, "a"},   {"start", 150.0f, "b"}, {"start", 300.0f, "c"},
        {"start", 5000.0f, "c"},  {"start", -20.0f, "a"},  // negative counts as 0
        {"start", 99.5f, "b"},    {"start", 100.5f, "b"},  // half to even: 100, 100
        {"start", 299.5f, "c"},   {"start", 298.5f, "b"},  // 300, 298
        {"a", 1000.0f, ""},       // a group without entries
        {"unknown", 1000.0f, ""}, // no group
        {"low", 49.0f, ""},       // below the first threshold
        {"low", 50.0f, "x"},
        // Totals beyond the int range (a harsh bullet or time cost) keep their sign.
        {"start", 3e9f, "c"},     {"start", -3e9f, "a"},   {"start", 1e30f, "c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(saveAt(c.last, c.score).getNextMission(), c.next) << c.last << " " << c.score;
}

TEST(PilotSave, ASaveWithNothingFlownStartsAtTheFirstGroup)
{
    readTree("start { 0 a } a { }");
    EXPECT_EQ(CPilotSave("c").getNextMission(), "start");
    getMissionTree() = {};
    EXPECT_EQ(CPilotSave("c").getNextMission(), "");
}

TEST(PilotSave, AddMissionResultRecordsTheMissionTheSaveStoodAtAndSumsTheTotal)
{
    readTree("start { 0 a 100 b } a { 0 c } b { } c { }");
    CPilotSave save("c");
    Scores::CResultsRecord first;
    first.reset(0.0f);
    first.scores = 150.0f;
    first.bonus[3] = 2;
    save.addMissionResult(first);
    EXPECT_EQ(save.missions, std::vector<std::string>{"start"});
    EXPECT_FLOAT_EQ(save.total.scores, 150.0f);
    // The next mission comes from the new total: 150 reaches "b".
    EXPECT_EQ(save.getNextMission(), "b");

    Scores::CResultsRecord second;
    second.reset(0.0f);
    second.scores = 20.0f;
    second.bonus[3] = 1;
    save.addMissionResult(second);
    EXPECT_EQ(save.missions, (std::vector<std::string>{"start", "b"}));
    ASSERT_EQ(save.records.size(), 2u);
    EXPECT_FLOAT_EQ(save.records[1].scores, 20.0f);
    // The total carries the last mission's scores and sums the counters.
    EXPECT_FLOAT_EQ(save.total.scores, 20.0f);
    EXPECT_EQ(save.total.getBonuses(BonusKind::PowerGun), 3);
}

// The pilots' texts in place; each test keeps a roster of its own.
using PilotRoster = frontendtest::PlayerStorage;

TEST_F(PilotRoster, TheCurrentPilotIsTheOneAtTheSelectedIndexOrNone)
{
    CPilotRoster own;
    EXPECT_EQ(own.currentPilot(), nullptr);
    own.pilots.emplace_back(4, "a", 1);
    own.pilots.emplace_back(7, "b", 2);
    const struct {
        int selected;
        int number; // -1: none
    } cases[] = {{0, 4}, {1, 7}, {2, -1}, {-1, -1}};
    for (const auto& c : cases) {
        own.selectedPilot = c.selected;
        const CPilotInfo* pilot = std::as_const(own).currentPilot();
        EXPECT_EQ(pilot ? pilot->number : -1, c.number) << c.selected;
        EXPECT_EQ(own.currentPilot(), pilot) << c.selected;
    }
    // A copy selects in its own list; a fresh roster is empty again.
    own.selectedPilot = 1;
    CPilotRoster copy = own;
    EXPECT_EQ(copy.currentPilot(), &copy.pilots[1]);
    own = {};
    EXPECT_TRUE(own.pilots.empty());
    EXPECT_EQ(own.selectedPilot, 0);
    EXPECT_EQ(own.playMode, EPlayMode::none);
}

} // namespace
