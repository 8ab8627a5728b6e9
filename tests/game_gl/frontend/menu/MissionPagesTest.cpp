// The campaign, missions, briefing and debriefing pages on the demo menu,
// driven by scripted clicks: the saves and their diaries and pictures, the
// single missions open to the pilot, the briefing's map and way back, and
// the debriefing's outcome, labels and statistics.
#include "StartMenuFixture.h"

#include "engine/core/files/StorageFiles.h"
#include "engine/render/shell/GlobalSettings.h"
#include "engine/ui/image/PictureSheet.h"
#include "engine/ui/widgets/TextScrollBox.h"
#include "game/frontend/menu/CampaignPages.h"
#include "game/frontend/menu/DebriefPage.h"
#include "game/frontend/menu/PlayerFiles.h"

#include <algorithm>

namespace {

using Brak::UI::JButton;
using Brak::UI::JScrollTable;
using menutest::StartMenuTest;

// Three mission groups; only the first has pictures of its own.
const char* const kThreeMissions = "demo1 { 0 demo1 } raid2 { 0 raid2 } raid3 { 0 raid3 }";

// Each of the six texts contains the mission's name, so a page that shows another mission's text,
// or another kind of text, fails the comparison.
std::string missionSection(const std::string& name)
{
    return name + " { ShortTitle \"Short " + name + "\" Title \"Title " + name + "\" Weather \"Weather " + name +
           "\" Objective \"Objective " + name + "\" Briefing \"Brief " + name + "\" Diary \"Diary " + name + "\" }\n";
}

class MissionPages : public StartMenuTest {
protected:
    // The restriction switch is a program global that outlives a test. It is set before and after
    // each one, so a test that opens all missions leaves nothing behind for the next.
    void SetUp() override
    {
        StartMenuTest::SetUp();
        Brak::getProgramGlobals().missionRestrictions = true;
    }
    void TearDown() override
    {
        StartMenuTest::TearDown();
        Brak::getProgramGlobals().missionRestrictions = true;
    }

    // The three-group tree with its texts, and the default pilot with one
    // save that has flown the given missions.
    void storeThreeMissions(const std::vector<std::string>& flown)
    {
        // The files must be in place before openMenu(), which reads the tree. The two added
        // missions get their aircraft and texts here, and the demo's own texts are kept in front
        // of them.
        store("scenario/missions/missionTree.txt", kThreeMissions);
        store("scenario/campaign.txt", "demo1 { availableCrafts { demo_fighter } } raid2 { availableCrafts { "
                                       "demo_fighter } } raid3 { availableCrafts { demo_fighter } }");
        store("Locale/Missions2.txt",
              menutest::demoFile("locale/Missions2.txt") + missionSection("raid2") + missionSection("raid3"));
        // Replaces whatever pilots the roster held with a single one, whose number 0 is also the
        // one in the name of the file "stats0.txt".
        roster.pilots.clear();
        CPilotInfo pilot(0, "Ranger", 1);
        pilot.saves[0].missions = flown;
        // Each flown mission gets a cleared result record, so the two lists of the save stay
        // equally long.
        for (std::size_t i = 0; i < flown.size(); ++i) {
            Scores::CResultsRecord record;
            record.reset(0.0f);
            pilot.saves[0].records.push_back(record);
        }
        // The statistics are written and the save is filled before the pilot goes into the roster,
        // because push_back stores a copy.
        ASSERT_TRUE(pilot.saveStats());
        roster.pilots.push_back(pilot);
        roster.selectedPilot = 0;
        ASSERT_TRUE(savePilotList());
    }

    static bool enabled(const char* page, const char* button) { return control<JButton>(page, button)->isEnabled(); }
    // The box's wrapped lines joined again.
    static std::string diaryText(const char* page)
    {
        // Unlike a wrapped break, an empty line in the box leaves two spaces here, {"a", "", "b"}
        // giving "a  b". A text compared whole with this result should therefore hold no blank
        // lines.
        std::string text;
        for (const std::string& line : control<Brak::UI::JTextScrollBox>(page, "diarytext")->getLines())
            text += (text.empty() ? "" : " ") + line;
        return text;
    }
    // The flags keep the order of the pictures, so one comparison tells both which picture shows
    // and that the others do not.
    static std::vector<bool> visible(const std::vector<Brak::CRefPtr<Brak::JNode>>& pictures)
    {
        std::vector<bool> out;
        for (const auto& picture : pictures)
            out.push_back(picture->isVisible());
        return out;
    }
};

TEST_F(MissionPages, NewPilotsCampaignShowsTheDiaryBeforeTheFirstMissionAndGoesOnToItsBriefing)
{
    openMenu();
    click("page_main", "campaign");
    ASSERT_TRUE(shown("page_campaign"));
    EXPECT_EQ(roster.playMode, EPlayMode::campaign);
    EXPECT_EQ(sheetText("page_campaign", "diary_0_0"),
              missionText(menu->files.missionStrings, "mission0", EMissionText::weather));
    // With nothing flown yet the page takes its texts from the entry "mission0", not from the
    // first mission. There is no other diary page to turn to, so both page buttons are off and the
    // only picture is hidden.
    EXPECT_EQ(diaryText("page_campaign"), missionText(menu->files.missionStrings, "mission0", EMissionText::diary));
    EXPECT_FALSE(enabled("page_campaign", "prev_pg"));
    EXPECT_FALSE(enabled("page_campaign", "next_pg"));
    EXPECT_EQ(visible(menu->getCampaignPictures()), std::vector<bool>{false});
    // The pilot has a single save here, and the last one cannot be deleted.
    EXPECT_FALSE(enabled("page_campaign", "delete"));
    // The mission to fly next is the campaign's first.
    EXPECT_EQ(roster.selectedMission, "demo1");
    EXPECT_TRUE(enabled("page_campaign", "next"));
    click("page_campaign", "next");
    ASSERT_TRUE(shown("page_brief"));
    EXPECT_TRUE(menu->getBriefMaps().at("demo1")->isVisible());
}

// A save naming a mission the tree does not know (an update removed it, a
// byte flipped) is a damaged statistics file: set aside and named, and the
// campaign page opens as for a pilot without saves.
TEST_F(MissionPages, ASaveNamingAnUnknownMissionIsSetAsideAndTheCampaignOpens)
{
    // "raid9" is in none of the three groups, while "demo1" is valid: one unknown name is enough
    // to set the whole file aside.
    storeThreeMissions({"demo1", "raid9"});
    // Read before the menu opens, to show later that the file set aside still has exactly the
    // contents it was written with.
    const std::string written = stored("stats0.txt");
    std::vector<std::string> reports;
    // The reporter writes into a local vector held by reference, so the previous one must be put
    // back before this test ends.
    const Brak::StorageReporter previous =
        Brak::setStorageReporter([&](const std::string& message) { reports.push_back(message); });
    openMenu();
    click("page_main", "campaign");
    Brak::setStorageReporter(previous);
    ASSERT_TRUE(shown("page_campaign"));
    // The checks below read the first report, so an empty list has to stop the test here.
    ASSERT_FALSE(reports.empty());
    EXPECT_NE(reports[0].find("stats0.txt\", line "), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("Mission \"raid9\" is not in \""), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("missionTree.txt\""), std::string::npos) << reports[0];
    EXPECT_EQ(stored("stats0.txt.bad"), written);
    ASSERT_NE(roster.currentPilot(), nullptr);
    // The pilot himself stays in the roster and selected; only his saves are dropped.
    EXPECT_TRUE(roster.currentPilot()->saves.empty()) << "as a pilot without saves";
}

TEST_F(MissionPages, DiaryOpensOnTheLatestMissionAndPagesBackToTheFirst)
{
    storeThreeMissions({"demo1", "raid2", "raid3"});
    openMenu();
    // One picture per group, in tree order, each at the designed picture's
    // place; the designed one is gone.
    ASSERT_EQ(menu->getCampaignPictures().size(), 3u);
    ASSERT_EQ(menu->getMissionsPictures().size(), 3u);
    EXPECT_EQ(menu->getBriefMaps().size(), 3u);
    Brak::CRefPtr<Brak::JPictureSheet> designed;
    object("page_campaign")->getPictureSheet("diary_0_1", designed);
    // The layout object still finds the designed sheet by its name. The null parent shows that it
    // was taken out of the scene and not merely hidden.
    EXPECT_EQ(designed->getParent(), nullptr);
    Brak::JGroup* parent = menu->getCampaignPictures()[0]->getParent();
    ASSERT_NE(parent, nullptr);
    for (const auto& picture : menu->getCampaignPictures())
        EXPECT_EQ(picture->getParent(), parent);
    // The three pictures have to stand side by side among the parent's children, in the order of
    // the tree. Other children may come before or after them.
    const auto& children = parent->getChildren();
    const auto first = std::find(children.begin(), children.end(), menu->getCampaignPictures()[0]);
    ASSERT_LE(first + 3, children.end());
    EXPECT_TRUE(std::equal(first, first + 3, menu->getCampaignPictures().begin()));
    click("page_main", "campaign");
    // The index counts the missions of the save, and the page opens on the last, 2. It steps down
    // to 0, where "prev_pg" is off and a further click changes nothing; the last step shows that
    // the way forward still works after that. Each picture follows the index.
    const struct {
        const char* click;
        int index;
        const char* mission;
        bool prev, next;
        std::vector<bool> pictures;
    } steps[] = {
        {nullptr, 2, "raid3", true, false, {false, false, true}},
        {"prev_pg", 1, "raid2", true, true, {false, true, false}},
        {"prev_pg", 0, "demo1", false, true, {true, false, false}},
        {"prev_pg", 0, "demo1", false, true, {true, false, false}},
        {"next_pg", 1, "raid2", true, true, {false, true, false}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.click ? s.click : "shown") + " to " + s.mission);
        // The first row has no click: it checks the page as it opened.
        if (s.click)
            click("page_campaign", s.click);
        EXPECT_EQ(menu->getDiaryIndex(), s.index);
        EXPECT_EQ(sheetText("page_campaign", "diary_0_0"),
                  missionText(menu->files.missionStrings, s.mission, EMissionText::weather));
        EXPECT_EQ(diaryText("page_campaign"), missionText(menu->files.missionStrings, s.mission, EMissionText::diary));
        EXPECT_EQ(enabled("page_campaign", "prev_pg"), s.prev);
        EXPECT_EQ(enabled("page_campaign", "next_pg"), s.next);
        EXPECT_EQ(visible(menu->getCampaignPictures()), s.pictures);
    }
    // The groups without pictures of their own show the first group's.
    for (const auto& picture : menu->getCampaignPictures())
        EXPECT_TRUE(picture);
}

TEST_F(MissionPages, DeleteNeedsASecondSaveAndANewSaveIsSelected)
{
    openMenu();
    click("page_main", "campaign");
    EXPECT_FALSE(enabled("page_campaign", "delete"));
    click("page_campaign", "new");
    ASSERT_TRUE(shown("popup_campaign_edit"));
    // The name is typed with two blanks at its end, which the stored name no longer has.
    control<Brak::UI::JInputLine>("popup_campaign_edit", "name")->getText()->setValue("Second  ");
    click("popup_campaign_edit", "ok");
    ASSERT_EQ(roster.pilots[0].saves.size(), 2u);
    EXPECT_EQ(roster.pilots[0].saves[1].name, "Second");
    // The new save goes to the end of the list and is selected, in the pilot's data as well as in
    // the table's row.
    EXPECT_EQ(roster.pilots[0].selectedSave, 1);
    const auto table = control<JScrollTable>("page_campaign", "campaign");
    EXPECT_EQ(table->selectedRow, 1);
    EXPECT_EQ(table->getCellText(1, 0), "Second");
    EXPECT_TRUE(enabled("page_campaign", "delete"));

    click("page_campaign", "delete");
    ASSERT_TRUE(shown("popup_campaign_del_query"));
    click("popup_campaign_del_query", "yes");
    ASSERT_EQ(roster.pilots[0].saves.size(), 1u);
    EXPECT_EQ(roster.pilots[0].selectedSave, 0);
    // Row 1 was selected and is gone, so the selection falls back to the save that is left. With
    // one save again, deleting is off.
    EXPECT_EQ(table->selectedRow, 0);
    EXPECT_FALSE(enabled("page_campaign", "delete"));
}

TEST_F(MissionPages, MissionsPageByRestriction)
{
    // A restricted pilot sees only missions he has flown, and without restrictions the whole tree
    // is listed in its order. "demo1" appears as "Depot raid", its title in the demo's texts,
    // while the added missions have the names made up here.
    const struct {
        const char* what;
        bool restricted;
        std::vector<std::string> flown; // by the pilot's one save
        std::vector<std::string> rows;
        const char* selected;
        bool next;
    } cases[] = {
        {"restricted, nothing flown", true, {}, {}, "", false},
        {"restricted, one flown in two saves", true, {"raid2"}, {"Short raid2"}, "raid2", true},
        {"open", false, {}, {"Depot raid", "Short raid2", "Short raid3"}, "demo1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs fresh files and a fresh menu, so the fixture is taken down and set up by
        // hand. The counts match, as the framework did the first SetUp and does the last TearDown.
        TearDown();
        SetUp();
        storeThreeMissions(c.flown);
        if (!c.flown.empty()) {
            // The second save has flown the same mission, which must still be listed only once.
            roster.pilots[0].saves.emplace_back("again");
            roster.pilots[0].saves[1].missions = c.flown;
            ASSERT_TRUE(roster.pilots[0].saveStats());
        }
        // Set after SetUp(), which turns the restriction on, and before the menu opens.
        Brak::getProgramGlobals().missionRestrictions = c.restricted;
        openMenu();
        Brak::UI::goMenu("page_missions");
        frames(2);
        ASSERT_TRUE(shown("page_missions"));
        EXPECT_EQ(roster.playMode, EPlayMode::singleMissions);
        const auto table = control<JScrollTable>("page_missions", "missions");
        std::vector<std::string> rows;
        for (int row = 0; row < table->getRowCount(); ++row)
            rows.push_back(table->getCellText(row, 0));
        EXPECT_EQ(rows, c.rows);
        // Read before the next update, whose aircraft preparation names a
        // mission when none is selected.
        menu->onShowMissions();
        EXPECT_EQ(roster.selectedMission, c.selected);
        // An empty list has no selected row, which the table gives as -1.
        EXPECT_EQ(table->selectedRow, c.rows.empty() ? -1 : 0);
        EXPECT_EQ(enabled("page_missions", "next"), c.next);
        const std::string mission = c.selected;
        // The sheet shows title and weather with one blank line between them, or nothing at all
        // when no mission is selected.
        EXPECT_EQ(sheetText("page_missions", "diary_0_0"),
                  mission.empty() ? std::string()
                                  : missionText(menu->files.missionStrings, mission, EMissionText::title) + "\r\n\r\n" +
                                        missionText(menu->files.missionStrings, mission, EMissionText::weather));
        EXPECT_EQ(diaryText("page_missions"), mission.empty() ? std::string()
                                                               : missionText(menu->files.missionStrings, mission,
                                                                             EMissionText::objective));
        const std::vector<bool> pictures = visible(menu->getMissionsPictures());
        // Only the number of visible pictures is checked: one for a selected mission, none
        // without.
        EXPECT_EQ(std::count(pictures.begin(), pictures.end(), true), mission.empty() ? 0 : 1);
    }
}

// A tree with no mission has no first mission and nothing to list: the
// menu set-up stops naming it.
TEST_F(MissionPages, AnEmptyTreeStopsTheMenuNamingIt)
{
    store("scenario/missions/missionTree.txt", "// none\n");
    try {
        openMenu();
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        // The path before the file name depends on the test's folder, so only the end of the
        // message is compared.
        EXPECT_NE(std::string(e.what()).find("missionTree.txt\", line 2, column 1 - The mission tree holds no mission"),
                  std::string::npos)
            << e.what();
    }
}

TEST_F(MissionPages, NoSelectedRowLeavesNoMission)
{
    Brak::getProgramGlobals().missionRestrictions = false;
    openMenu();
    click("page_main", "missions");
    ASSERT_TRUE(shown("page_missions"));
    // A table event with no row.
    control<JScrollTable>("page_missions", "missions")->setSelected(-1);
    // The handler is called directly, so it reads the table with row -1 and has to clear the
    // mission and its text rather than use -1 as an index.
    menu->onMissionSelected();
    EXPECT_EQ(roster.selectedMission, "");
    EXPECT_EQ(sheetText("page_missions", "diary_0_0"), "");
}

// "next" goes to the briefing of the mission chosen, whose map alone shows
// whatever its letter case; "back" returns to the page of the play mode.
TEST_F(MissionPages, BriefingShowsTheChosenMapAndGoesBackByPlayMode)
{
    // The campaign page chooses the last mission of the save, so {"demo1", "raid2"} gives "raid2".
    // The missions page lists all three without restrictions, and its row 2 is "raid3".
    const struct {
        const char* from;
        int row; // on the missions page; -1 the campaign page
        const char* mission;
        std::vector<bool> maps;
    } cases[] = {
        {"page_campaign", -1, "raid2", {false, true, false}},
        {"page_missions", 2, "raid3", {false, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        TearDown();
        SetUp();
        storeThreeMissions({"demo1", "raid2"});
        Brak::getProgramGlobals().missionRestrictions = false;
        openMenu();
        // The std::string is needed for comparing the texts; two char pointers would compare
        // addresses.
        click("page_main", c.from == std::string("page_campaign") ? "campaign" : "missions");
        if (c.row >= 0)
            select("page_missions", "missions", c.row);
        ASSERT_EQ(roster.selectedMission, c.mission);
        click(c.from, "next");
        ASSERT_TRUE(shown("page_brief"));
        std::vector<bool> maps;
        // at() throws for a mission without a map, so this also checks that each group has one.
        for (const char* name : {"demo1", "raid2", "raid3"})
            maps.push_back(menu->getBriefMaps().at(name)->isVisible());
        EXPECT_EQ(maps, c.maps);
        click("page_brief", "back");
        EXPECT_TRUE(shown(c.from));
    }
    // Another letter case still names the map.
    roster.selectedMission = "RAID2";
    // The handler is called directly with the mission in capitals. The map's key keeps the
    // spelling of the tree, and the map shown before has to be hidden.
    menu->onBriefShow();
    EXPECT_TRUE(menu->getBriefMaps().at("raid2")->isVisible());
    EXPECT_FALSE(menu->getBriefMaps().at("demo1")->isVisible());
}

class MissingFirstPicture : public MissionPages {
protected:
    // Groups without pictures of their own fall back on the first group's, so for the first one
    // itself there is nothing to fall back on.
    void writeFiles() override { std::filesystem::remove(dir.path() / "ui/startmenu/s_shots/demo1.psd"); }
};

TEST_F(MissingFirstPicture, RaisesTheOpenFailure)
{
    // This call stays outside the try block because it is not expected to throw: the menu is
    // built, and its pictures are opened, in the frame that follows.
    StartMenu::openStartMenu();
    try {
        frame();
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("s_shots/demo1.psd"), std::string::npos) << e.what();
    }
}

// The debriefing of a mission just flown, from the results set here.
TEST_F(MissionPages, DebriefingShowsTheOutcomeTheWayBackAndTheStatistics)
{
    // Only Fulfilled counts as success, so a mission still Running is shown as failed. The label
    // of the button depends on the play mode alone, not on the outcome.
    const struct {
        Scores::ResultsState state;
        EPlayMode mode;
        const char* outcome;
        const char* menuLabel;
    } cases[] = {
        {Scores::ResultsState::Fulfilled, EPlayMode::campaign, "fulfilled", "debriefToCampaign"},
        {Scores::ResultsState::Failed, EPlayMode::singleMissions, "failed", "debriefToMissions"},
        {Scores::ResultsState::Running, EPlayMode::campaign, "failed", "debriefToCampaign"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome + std::string(" ") + std::to_string(int(c.state)));
        TearDown();
        SetUp();
        openMenu();
        Scores::CMissionResults& results = Scores::getMissionResults();
        results.beginMission();
        // Ten rounds fired and three hits, all counted for the same index; they come back as "10"
        // and "3" in cells 9 and 10 of the first row.
        results.countWeaponFired(1, 10.0f);
        for (int i = 0; i < 3; ++i)
            results.countWeaponHit(1);
        results.setScores(1234.5f);
        results.setState(c.state);
        roster.playMode = c.mode;
        // Cleared first, so that finding it true afterwards shows that opening the page set it.
        menu->debriefPending = false;
        Brak::UI::goMenu("page_debrief");
        frames(2);
        ASSERT_TRUE(shown("page_debrief"));
        EXPECT_TRUE(menu->debriefPending);
        const std::string& outcome = getLocalizedString(c.outcome);
        EXPECT_EQ(sheetText("page_debrief", "debrief_name"), outcome);
        EXPECT_EQ(sheetText("page_debrief", "debrief_name_shadow"), outcome);
        // Drawn in the last frame: the outcome's picture only.
        const auto completed = control<Brak::JPictureSheet>("page_debrief", "completed");
        const auto failed = control<Brak::JPictureSheet>("page_debrief", "failed");
        EXPECT_EQ(completed->isVisible(), c.state == Scores::ResultsState::Fulfilled);
        EXPECT_EQ(failed->isVisible(), c.state != Scores::ResultsState::Fulfilled);
        // The "menu" button's label and hover label.
        const auto button = control<JButton>("page_debrief", "menu");
        std::vector<std::string> labels;
        Brak::CRefPtr<Brak::JNode> layer;
        // The label may be the layer's own node or a direct child of a group, so both are looked
        // at, but nothing deeper. The base layer comes first, then the one shown under the
        // pointer.
        for (Brak::JNode* node : {button->getBaseLayer(layer).get(), button->getOverLayer(layer).get()}) {
            std::vector<Brak::JNode*> nodes{node};
            if (auto* group = dynamic_cast<Brak::JGroup*>(node))
                for (const auto& child : group->getChildren())
                    nodes.push_back(child.get());
            for (Brak::JNode* n : nodes)
                if (auto* sheet = dynamic_cast<Brak::JTextSheet*>(n); sheet && sheet->getTextImage())
                    labels.push_back(sheet->getTextImage()->text);
        }
        // Comparing the whole list asks for exactly one label in each of the two layers.
        EXPECT_EQ(labels, (std::vector<std::string>{getLocalizedString(c.menuLabel), getLocalizedString(c.menuLabel)}));
        // The texts as made from the record, at their cells.
        const CDebriefTexts texts = makeDebriefTexts(results.getRecord(), &getLocalizedString);
        EXPECT_EQ(sheetText("page_debrief", "score_0_1"), texts.score);
        EXPECT_EQ(sheetText("page_debrief", "bonuses_0_1"), texts.bonuses);
        const auto scores = control<JScrollTable>("page_debrief", "scores");
        EXPECT_EQ(scores->selectedRow, 0);
        for (int row = 0; row < 4; ++row)
            for (int cell = 0; cell < debriefCellsPerRow; ++cell)
                EXPECT_EQ(scores->getCellText(row, cell), texts.rows[std::size_t(row)][std::size_t(cell)])
                    << row << " " << cell;
        EXPECT_EQ(scores->getCellText(0, 9), "10");
        EXPECT_EQ(scores->getCellText(0, 10), "3");
        EXPECT_EQ(scores->getCellText(0, 11), "27");
        EXPECT_EQ(scores->getCellText(1, 9), "") << "no enemy aircraft: empty cells";
    }
}

} // namespace
