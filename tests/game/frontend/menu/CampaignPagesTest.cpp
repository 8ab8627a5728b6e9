// The campaign and missions pages with no widgets: diary paging, the open
// missions of a pilot, the missions listed, and a mission's texts.
#include "game/frontend/menu/CampaignPages.h"

#include "engine/core/text/StructuredDataText.h"
#include "engine/render/shell/LocaleStrings.h"
#include "game/frontend/menu/MissionTree.h"
#include "game/frontend/menu/PilotRecords.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using Names = std::vector<std::string>;

// Clearing first leaves just the new text in the table, with no keys from an earlier load.
void load(CLocaleStrings& table, const std::string& text)
{
    CStructuredDataText reader;
    reader.init(text.data(), text.size());
    table.clear();
    table.load(reader);
}

// The tree is global, so it is reset before reading; groups kept from an earlier test would change
// the lists compared here.
void readTree(const std::string& text)
{
    CStructuredDataText reader;
    reader.init(text.data(), text.size());
    CMissionTree& tree = getMissionTree();
    tree = {};
    readMissionTree(tree, reader);
}

// The locale strings and the mission tree outlive a test, so they are filled before each one and
// emptied after it. The missions table is a member and starts new with every test.
class CampaignPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        load(getLocaleStrings(), "defaultCampaign \"Campaign\"");
        // The mission0 block serves a save with no missions. Mission "c" has no Title or
        // Objective, so its diary can be shown but asking for its mission texts throws.
        load(missions, "mission0 { Weather \"w0\" Diary \"d0\" }"
                       "a { Weather \"wa\" Diary \"da\" Title \"Ta\" Objective \"oa\" }"
                       "b { Weather \"wb\" Diary \"db\" Title \"Tb\" Objective \"ob\" }"
                       "c { Weather \"wc\" Diary \"dc\" }");
        // Three groups in the order a, b, c, where a is followed by b and b by c. The list tests
        // depend on this order.
        readTree("a { 0 b } b { 0 c } c { }");
    }
    void TearDown() override
    {
        getMissionTree() = {};
        getLocaleStrings().clear();
    }

    CLocaleStrings missions;
};

TEST_F(CampaignPages, SaveWithNoMissionsShowsMissionZeroWithoutPagingOrPicture)
{
    CPilotInfo pilot(0, "p", 1);
    // Index -1 with step 0 asks for the opening page.
    const CDiaryPage page = pageDiary(&pilot, -1, 0, missions);
    EXPECT_TRUE(page.changed);
    EXPECT_EQ(page.weather, "w0");
    EXPECT_EQ(page.diary, "d0");
    EXPECT_EQ(page.prevEnabled, false);
    EXPECT_EQ(page.nextEnabled, false);
    EXPECT_EQ(page.pictureMission, "");
}

TEST_F(CampaignPages, ThreeMissionsOpenOnTheLatestAndPageBackToTheFirst)
{
    CPilotInfo pilot(0, "p", 1);
    pilot.saves[0].missions = {"a", "b", "c"};
    // The opening page is the last mission flown: three missions give index 2, which has a
    // previous page but no next one.
    CDiaryPage page = pageDiary(&pilot, -1, 0, missions);
    EXPECT_EQ(page.index, 2);
    EXPECT_EQ(page.weather, "wc");
    EXPECT_EQ(page.diary, "dc");
    EXPECT_EQ(page.prevEnabled, true);
    EXPECT_EQ(page.nextEnabled, false);
    EXPECT_EQ(page.pictureMission, "c");

    page = pageDiary(&pilot, 2, -1, missions);
    EXPECT_EQ(page.index, 1);
    EXPECT_EQ(page.pictureMission, "b");
    EXPECT_EQ(page.nextEnabled, true);
    page = pageDiary(&pilot, 1, -1, missions);
    EXPECT_EQ(page.index, 0);
    EXPECT_EQ(page.diary, "da");
    EXPECT_EQ(page.prevEnabled, false);
    EXPECT_EQ(page.nextEnabled, true);
    // A third step back changes nothing at all.
    page = pageDiary(&pilot, 0, -1, missions);
    // A refused step keeps the index but leaves the other fields at their defaults. Both buttons
    // read false although index 0 does have a next page, so a caller must look at changed before
    // it uses the rest.
    EXPECT_FALSE(page.changed);
    EXPECT_EQ(page.index, 0);
    EXPECT_FALSE(page.prevEnabled);
    EXPECT_FALSE(page.nextEnabled);
    EXPECT_EQ(page.weather, "");
    // Forward past the end stops the same way.
    EXPECT_FALSE(pageDiary(&pilot, 2, +1, missions).changed);
}

TEST_F(CampaignPages, NoSaveOrSaveOutsideTheListShowsNothing)
{
    CPilotInfo pilot(0, "p", 1);
    pilot.saves[0].missions = {"a"};
    // The pilot starts with one save, so index 0 alone is valid: -1 selects nothing, 1 is the
    // first index past the end and 7 lies well beyond it.
    for (int selected : {-1, 1, 7}) {
        pilot.selectedSave = selected;
        const CDiaryPage page = pageDiary(&pilot, -1, 0, missions);
        EXPECT_EQ(page.weather, "") << selected;
        EXPECT_EQ(page.diary, "") << selected;
        EXPECT_EQ(page.pictureMission, "") << selected;
    }
    pilot.saves.clear();
    // Index 0 is out of range too once the saves are gone, and a null pilot gives the same blank
    // page.
    pilot.selectedSave = 0;
    EXPECT_EQ(pageDiary(&pilot, -1, 0, missions).pictureMission, "");
    EXPECT_EQ(pageDiary(nullptr, -1, 0, missions).weather, "");
}

TEST_F(CampaignPages, MissingTextRaisesTheKeyError)
{
    CPilotInfo pilot(0, "p", 1);
    pilot.saves[0].missions = {"unknown"};
    try {
        pageDiary(&pilot, -1, 0, missions);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        // The message names the key that was looked up, not the mission "unknown" whose block is
        // absent.
        EXPECT_STREQ(error.what(), "Key \"Weather\" is not found");
    }
    EXPECT_THROW(makeMissionTexts(missions, "c"), std::runtime_error); // no "Title"
}

TEST_F(CampaignPages, OpenMissionsOncePerGroupInTreeOrder)
{
    CPilotInfo pilot(0, "p", 1);
    // The two saves hold the same missions in different orders. The result joins them without
    // repeats and sorts them by the tree, not by when they were flown.
    pilot.saves[0].missions = {"c", "a"};
    pilot.saves.emplace_back("second");
    pilot.saves[1].missions = {"a", "c"};
    updateOpenMissions(pilot);
    EXPECT_EQ(pilot.openMissions, (Names{"a", "c"}));
    EXPECT_EQ(pilot.selectedOpenMission, 0);

    // A flown name the tree lacks marks the first group; an index inside
    // the list stays.
    pilot.saves[0].missions = {"c", "zzz"};
    // "zzz" opens a, this save opens b and the first save opens c. That makes three entries, so
    // index 2 is the last valid one and the 5 set below falls back to 0.
    pilot.saves[1].missions = {"b"};
    pilot.selectedOpenMission = 2;
    updateOpenMissions(pilot);
    EXPECT_EQ(pilot.openMissions, (Names{"a", "b", "c"}));
    EXPECT_EQ(pilot.selectedOpenMission, 2);
    pilot.selectedOpenMission = 5;
    updateOpenMissions(pilot);
    EXPECT_EQ(pilot.selectedOpenMission, 0);

    // Nothing flown: an empty list keeps the index.
    for (CPilotSave& save : pilot.saves)
        save.missions.clear();
    pilot.selectedOpenMission = 3;
    updateOpenMissions(pilot);
    EXPECT_TRUE(pilot.openMissions.empty());
    EXPECT_EQ(pilot.selectedOpenMission, 3);
}

TEST_F(CampaignPages, ListedMissionsAndRows)
{
    CPilotInfo pilot(0, "p", 1);
    pilot.openMissions = {"b"};
    pilot.selectedOpenMission = 0;
    // Without restrictions the whole tree is listed, whatever the pilot has open. With them the
    // selected index decides: 0 gives "b", while -1 gives nothing although "b" is still open.
    EXPECT_EQ(listedMissions(&pilot, false), (Names{"a", "b", "c"}));
    EXPECT_EQ(listedMissions(&pilot, true), Names{"b"});
    pilot.selectedOpenMission = -1;
    EXPECT_EQ(listedMissions(&pilot, true), Names{});
    EXPECT_EQ(listedMissions(nullptr, true), Names{});

    EXPECT_EQ(missionOfRow({"a", "b"}, 1), "b");
    // Two entries make row 2 the first one past the end; it gives an empty name instead of an
    // error, as a negative row does.
    EXPECT_EQ(missionOfRow({"a", "b"}, 2), "");
    EXPECT_EQ(missionOfRow({"a", "b"}, -1), "");
    // An empty tree without restrictions: no row names a mission.
    getMissionTree() = {};
    EXPECT_EQ(missionOfRow(listedMissions(&pilot, false), 0), "");
}

TEST_F(CampaignPages, MissionTexts)
{
    const CMissionTexts texts = makeMissionTexts(missions, "a");
    // The title is followed by an empty line and then the weather text.
    EXPECT_EQ(texts.title, "Ta\r\n\r\nwa");
    EXPECT_EQ(texts.objective, "oa");
    // An empty name is not looked up as a block, so it gives empty texts where a mission without
    // its keys would throw.
    const CMissionTexts none = makeMissionTexts(missions, "");
    EXPECT_EQ(none.title, "");
    EXPECT_EQ(none.objective, "");
}

} // namespace
