// The real start menu over the demo description, driven by scripted mouse
// frames and clicked by control name: binding, the pilot page, the quit
// pop-up, the flight request, the return from a flight and the credits.
#include "StartMenuFixture.h"

#include "engine/core/values/DeviceNotify.h"
#include "engine/render/framework/DeviceSettings.h"
#include "engine/render/shell/VersionText.h"
#include "engine/render/sound/Sound3D.h"
#include "game/frontend/menu/PlayerFiles.h"
#include "game/frontend/widgets/MovingText.h"
#include "support/WaveFiles.h"

#include <algorithm>
#include <regex>

namespace {

using menutest::StartMenuTest;
using menutest::startedFlights;

// Pilots as "pilots.txt" and their statistics files hold them; each
// pilot's one save has a record with the given scores.
void storePilots(const std::vector<std::pair<std::string, int>>& namesAndScores, int selected)
{
    // Works on the program-wide roster and writes the same data to disk, so a menu opened
    // afterwards finds both in step. The ASSERTs here return only from this helper; the calling
    // test goes on after a failed write.
    CPilotRoster& roster = getPilotRoster();
    roster.pilots.clear();
    int number = 0;
    for (const auto& [name, score] : namesAndScores) {
        // Numbers start at 0 and follow the list order, so right after this call a pilot's row,
        // index and number agree: the second name has number 1 and owns "stats1.txt". A deletion
        // later shifts rows but not numbers.
        CPilotInfo pilot(number++, name, 1);
        Scores::CResultsRecord record;
        record.reset(0.0f);
        record.scores = float(score);
        // Records and mission names grow together, so index 0 of both belongs to "demo1". Tests
        // that need an unflown campaign must clear both lists and save again.
        pilot.saves[0].records.push_back(record);
        pilot.saves[0].missions.push_back("demo1");
        pilot.saves[0].total = record;
        ASSERT_TRUE(pilot.saveStats());
        roster.pilots.push_back(pilot);
    }
    // Set before the list is saved, so that the file and the roster in memory are written from the
    // same selection.
    roster.selectedPilot = selected;
    ASSERT_TRUE(savePilotList());
}

// Collects one column from top to bottom so that a test can compare order and length in one step;
// a table without rows gives an empty vector.
std::vector<std::string> tableColumn(const Brak::UI::JScrollTable& table, int column)
{
    std::vector<std::string> out;
    for (int row = 0; row < table.getRowCount(); ++row)
        out.push_back(table.getCellText(row, column));
    return out;
}

// Names in roster order, which lets one comparison show both who is left and where they stand.
std::vector<std::string> pilotNames()
{
    std::vector<std::string> out;
    for (const CPilotInfo& pilot : getPilotRoster().pilots)
        out.push_back(pilot.name);
    return out;
}

// No pilot is stored beforehand, so the roster has to come up with its default pilot, "Ranger",
// and write the list for it.
TEST_F(StartMenuTest, OpensOnTheMainPageWithThePilotTheVersionAndTheControlNames)
{
    Brak::setVersionText("Version 1.0");
    openMenu();
    // openMenu has already run the set-up frame. Since pages switch in the frame after a goMenu, a
    // second frame lets the opening page be drawn before shown() compares frame numbers.
    frame();
    EXPECT_TRUE(shown("page_main"));
    EXPECT_FALSE(shown("page_pilot"));
    EXPECT_EQ(sheetText("page_main", "pilot_name"), "Ranger");
    EXPECT_EQ(sheetText("page_main", "pilot_name_shadow"), "Ranger");
    EXPECT_EQ(sheetText("page_main", "version"), "Version 1.0");
    EXPECT_EQ(sheetText("credits", "version"), "Version 1.0");
    // The first line is the difficulty's name and the rest are the counters, all 0 for a pilot
    // without results. Lines are joined by "\r\n" with none after the last.
    EXPECT_EQ(sheetText("page_pilot", "stat_vals"), "Normal\r\n0\r\n0\r\n0\r\n0\r\n0");
    EXPECT_EQ(menu->getControlNames().size(), 35u);
    // Index 2 is Hard, the same numbering as the level table's rows and the Difficulty setting: 0
    // Easy, 1 Normal, 2 Hard.
    EXPECT_EQ(roster.difficultyNames[2], getLocalizedString("Hard"));
    // "pilots.txt" was made for the default pilot.
    EXPECT_TRUE(storedExists("pilots.txt"));
}

// One way of breaking the menu's data and the error it must raise. A case fills either message,
// compared whole, or messageEnd, which takes precedence when it is not null.
struct MissingCase {
    const char* what;
    // A regular expression, applied to every match in the text, so special characters need
    // escaping. The trailing space or \b in the patterns keeps longer names with the same
    // beginning untouched.
    const char* find;
    // A regex format string: "$1 credits_gone" keeps whichever of uiobject or goMenu was matched.
    // The declaration and its references are renamed together, which leaves the code's own lookup
    // of "credits" as the one that fails.
    const char* replace;
    bool inLayout; // else in the description
    const char* message;
    // Instead of message, the end of one that starts with the reader's
    // name of the description.
    const char* messageEnd = nullptr;
};

// SetUp calls writeFiles after writing the good images and description but before mounting the
// folder, so the altered copy replaces the good one before anything is loaded.
class StartMenuMissing : public StartMenuTest, public ::testing::WithParamInterface<MissingCase> {
protected:
    void writeFiles() override
    {
        const MissingCase& c = GetParam();
        // The pages are generated anew from the altered layout rather than taken from
        // menuImages(), whose images are made once and shared by all tests of the run.
        if (c.inLayout) {
            const std::string path = std::string(BRAK_DEMO_DATA_DIR) + "/../../tools/menugen/startmenu.layout";
            const std::string layout =
                std::regex_replace(menutest::readSource(path), std::regex(c.find), c.replace);
            for (const menugen::Page& page : menugen::parseLayout(layout, path)) {
                const psdgen::Bytes bytes = psdgen::write(page.document);
                dir.write("ui/startmenu/" + page.file,
                          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            }
        } else {
            dir.write("ui/startmenu/startmenu.ui",
                      std::regex_replace(menutest::demoFile("ui/startmenu/startmenu.ui"), std::regex(c.find), c.replace));
        }
    }
};

// Some errors come while the menu is being opened and others in its first frame, so both calls
// stand inside the try. The handler installed by SetUp turns a fatal file error into a CFatal,
// which the std::exception catch also receives.
TEST_P(StartMenuMissing, RaisesTheLookupError)
{
    try {
        // A description that does not read stops as the menu opens.
        StartMenu::openStartMenu();
        frame();
        // FAIL records the failure and returns from the test; it does not throw by default, so the
        // catch below does not take it for the expected error.
        FAIL() << "no error for " << GetParam().what;
    } catch (const std::exception& e) { // the UI's or, as it opens, the reader's
        if (const char* end = GetParam().messageEnd) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind("File \"", 0), 0u) << what;
            EXPECT_TRUE(what.ends_with(std::string("startmenu.ui") + end)) << what;
        } else {
            EXPECT_STREQ(e.what(), GetParam().message);
        }
    }
}

// The line and column numbers belong to the demo's "startmenu.ui". The replacements add no line
// breaks, so they hold for the altered text too, but inserting lines in that description means
// adjusting them here.
INSTANTIATE_TEST_SUITE_P(
    Demo, StartMenuMissing,
    ::testing::Values(MissingCase{"stat_vals", "text stat_vals ", "text stat_gone ", true, nullptr,
                                  "\", line 18 - No such control - \"stat_vals\" (uiobject \"page_pilot\", picture "
                                  "\"ui/startmenu/page_pilot.psd\")"},
                      // A layer the code reads from a page's scene, not its controls.
                      MissingCase{"text1", "text text1 ", "text text_gone ", true, nullptr,
                                  "\", line 84 - No such object - \"text1\" (uiobject \"credits\", picture "
                                  "\"ui/startmenu/credits.psd\")"},
                      MissingCase{"credits", "(uiobject|goMenu) credits\\b", "$1 credits_gone", false,
                                  "File \"ui/startmenu/startmenu.ui\" - No such uiobject - \"credits\""},
                      // A misspelt word skips the pages it holds: the page the code
                      // looks up first is named with the word and its line.
                      MissingCase{"submenu", "submenu pages", "submenz pages", false, nullptr,
                                  "\", line 6 - Unknown word \"submenz\" skipped uiobject \"options\" in its block"},
                      // A misspelt widget word skips the control the code binds;
                      // one without a block stops the description at the word.
                      MissingCase{"scrollTable", "scrollTable pilots", "scrollTabel pilots", false, nullptr,
                                  "\", line 20 - Unknown word \"scrollTabel\" skipped \"pilots\" and its block"},
                      MissingCase{"onClick", "onClick new showModal popup_pilot_edit",
                                  "onClik new showModal popup_pilot_edit", false, nullptr,
                                  "\", line 22, column 15 - Unknown word \"onClik\" without a block"}));

// Follows one new pilot from the pop-up into the roster, the settings, the files and both the text
// and the table of the pilot page. Delete is disabled while "Ranger" is the only pilot and enabled
// once there are two.
TEST_F(StartMenuTest, NewPilotIsProposedAndCreatedWithTheChosenLevel)
{
    openMenu();
    click("page_main", "pilot");
    ASSERT_TRUE(shown("page_pilot"));
    EXPECT_FALSE(control<Brak::UI::JButton>("page_pilot", "delete")->isEnabled());
    EXPECT_TRUE(control<Brak::UI::JButton>("page_pilot", "play")->isEnabled());

    click("page_pilot", "new");
    ASSERT_TRUE(shown("popup_pilot_edit"));
    const auto name = control<Brak::UI::JInputLine>("popup_pilot_edit", "name");
    EXPECT_EQ(name->getText()->getValue(), "Ranger1");
    const auto level = control<Brak::UI::JScrollTable>("popup_pilot_edit", "level");
    EXPECT_EQ(tableColumn(*level, 0), (std::vector<std::string>{"Easy", "Normal", "Hard"}));
    EXPECT_EQ(level->selectedRow, 1);

    // The trailing space is deliberate input: the pilot must be stored and shown as "Kim".
    name->getText()->setValue("Kim ");
    select("popup_pilot_edit", "level", 2);
    click("popup_pilot_edit", "ok");
    EXPECT_FALSE(shown("popup_pilot_edit"));
    EXPECT_EQ(pilotNames(), (std::vector<std::string>{"Ranger", "Kim"}));
    EXPECT_EQ(roster.pilots[1].number, 1);
    EXPECT_EQ(roster.selectedPilot, 1);
    EXPECT_EQ(getGameSettings().Difficulty, 2);
    // Kim is the second pilot and so has number 1, which names the settings file. Row 2 of the
    // level table arrives there as Difficulty 2.
    EXPECT_EQ(stored("pilot1.txt"), "GameSettings {\r\n  Difficulty 2\r\n}");
    EXPECT_TRUE(storedExists("stats1.txt"));
    EXPECT_EQ(sheetText("page_pilot", "pilot_name"), "Kim");
    EXPECT_EQ(sheetText("page_pilot", "stat_vals").substr(0, 4), "Hard");
    const auto table = control<Brak::UI::JScrollTable>("page_pilot", "pilots");
    EXPECT_EQ(tableColumn(*table, 0), (std::vector<std::string>{"Ranger", "Kim"}));
    EXPECT_EQ(table->selectedRow, 1);
    EXPECT_TRUE(control<Brak::UI::JButton>("page_pilot", "delete")->isEnabled());
}

TEST_F(StartMenuTest, SelectingARowReadsThatPilotsSettings)
{
    storePilots({{"Ann", 0}, {"Bob", 0}}, 0);
    // Difficulty 0 differs from the Normal level, 1, that a default pilot shows, so the later
    // check can tell that Bob's settings were really read.
    store("pilot1.txt", "GameSettings {\r\n  Difficulty 0\r\n}");
    openMenu();
    click("page_main", "pilot");
    select("page_pilot", "pilots", 1);
    EXPECT_EQ(roster.selectedPilot, 1);
    EXPECT_EQ(getGameSettings().Difficulty, 0);
    EXPECT_EQ(sheetText("page_pilot", "pilot_name"), "Bob");
    // The main page is not on screen at this point, yet its name text must already follow the
    // selection.
    EXPECT_EQ(sheetText("page_main", "pilot_name"), "Bob");
}

TEST_F(StartMenuTest, HighScoresDescendWithEqualSumsInListOrder)
{
    // Ann and Cid tie at 10 with Bob between them in the list. Sorting must give 30, 20, 10, 10
    // and keep Ann ahead of Cid, so an ordering that does not preserve ties would break the
    // expectation.
    storePilots({{"Ann", 10}, {"Bob", 30}, {"Cid", 10}, {"Dan", 20}}, 0);
    openMenu();
    click("page_main", "pilot");
    const auto hiscore = control<Brak::UI::JScrollTable>("page_pilot", "hiscore");
    EXPECT_EQ(tableColumn(*hiscore, 0), (std::vector<std::string>{"Bob", "Dan", "Ann", "Cid"}));
    EXPECT_EQ(tableColumn(*hiscore, 1), (std::vector<std::string>{"30\r\n", "20\r\n", "10\r\n", "10\r\n"}));
}

// Deleting the selected row: the pilot now at the selection (the one that
// moved up, or the new last) is selected, read and shown.
TEST_F(StartMenuTest, DeletingAPilotShowsThePilotNowSelected)
{
    // Deleting row 1 leaves Cid at index 1, still with number 2, so "pilot2.txt" supplies
    // Difficulty 2. Deleting row 2 leaves the selection past the end; it falls back to index 1,
    // Bob, whose "pilot1.txt" supplies 0.
    const struct {
        int row;
        std::vector<std::string> left;
        int selected;
        const char* shownName;
        int difficulty;
    } cases[] = {
        {1, {"Ann", "Cid"}, 1, "Cid", 2}, // a middle row: Cid moved up
        {2, {"Ann", "Bob"}, 1, "Bob", 0}, // the last row: the new last
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        // googletest has already run SetUp once and will run TearDown once at the end, so calling
        // them in this order keeps the pairs balanced. The scratch folder lives as long as the
        // fixture: files of the previous case remain until they are written over.
        TearDown();
        SetUp();
        storePilots({{"Ann", 0}, {"Bob", 0}, {"Cid", 0}}, 0);
        store("pilot1.txt", "GameSettings {\r\n  Difficulty 0\r\n}");
        store("pilot2.txt", "GameSettings {\r\n  Difficulty 2\r\n}");
        openMenu();
        click("page_main", "pilot");
        select("page_pilot", "pilots", c.row);
        click("page_pilot", "delete");
        ASSERT_TRUE(shown("popup_pilot_del_query"));
        click("popup_pilot_del_query", "yes");
        EXPECT_EQ(pilotNames(), c.left);
        EXPECT_EQ(roster.selectedPilot, c.selected);
        EXPECT_EQ(control<Brak::UI::JScrollTable>("page_pilot", "pilots")->selectedRow, c.selected);
        EXPECT_EQ(sheetText("page_pilot", "pilot_name"), c.shownName);
        EXPECT_EQ(getGameSettings().Difficulty, c.difficulty);
        // The files stay.
        EXPECT_TRUE(storedExists("stats" + std::to_string(c.row) + ".txt"));
    }
}

TEST_F(StartMenuTest, BackAfterADeletionReselectsThePilotThePageOpenedWith)
{
    // The page opens with Bob at index 1. Removing Ann moves him to index 0, so going back has to
    // find the pilot himself; reusing the old index 1 would pick Cid.
    storePilots({{"Ann", 0}, {"Bob", 0}, {"Cid", 0}, {"Dan", 0}}, 1);
    openMenu();
    click("page_main", "pilot");
    select("page_pilot", "pilots", 0);
    click("page_pilot", "delete");
    click("popup_pilot_del_query", "yes");
    ASSERT_EQ(pilotNames(), (std::vector<std::string>{"Bob", "Cid", "Dan"}));
    click("page_pilot", "back");
    EXPECT_TRUE(shown("page_main"));
    EXPECT_EQ(sheetText("page_main", "pilot_name"), "Bob");
    EXPECT_NE(stored("pilots.txt").find("0\r\n"), std::string::npos);
    // The list must begin with a line holding 0, Bob's index after Ann is gone.
    EXPECT_EQ(stored("pilots.txt").substr(0, 3), "0\r\n");
}

TEST_F(StartMenuTest, BackReselectsByIndexWhenThatPilotIsGone)
{
    // Here the pilot the page opened with, Cid at index 2, is the one deleted, so there is nobody
    // to find again and the index has to decide.
    storePilots({{"Ann", 0}, {"Bob", 0}, {"Cid", 0}}, 2);
    openMenu();
    click("page_main", "pilot");
    click("page_pilot", "delete");
    click("popup_pilot_del_query", "yes");
    ASSERT_EQ(pilotNames(), (std::vector<std::string>{"Ann", "Bob"}));
    click("page_pilot", "back");
    // Index 2 is past the list: the last pilot.
    EXPECT_EQ(roster.selectedPilot, 1);
    EXPECT_EQ(sheetText("page_main", "pilot_name"), "Bob");
}

TEST_F(StartMenuTest, QuitPopupOncePerRequestAndYesWritesThenQuitsAtTheNextUpdate)
{
    Brak::setAllowClose(false);
    openMenu();
    Brak::sendCloseMessage();
    frames(2);
    EXPECT_TRUE(shown("popup_quit"));
    EXPECT_TRUE(menu->quitPopupShown);
    // The request stayed open over two frames, but only one pop-up may be on the modal stack.
    // Answering "no" must clear both the request and quitPopupShown, or the second close message
    // below would show nothing.
    EXPECT_EQ(Brak::UI::getModalStack().size(), 1u);
    click("popup_quit", "no");
    EXPECT_FALSE(shown("popup_quit"));
    EXPECT_FALSE(Brak::isCloseRequested());
    EXPECT_FALSE(menu->quitPopupShown);

    Brak::sendCloseMessage();
    frames(2);
    EXPECT_TRUE(shown("popup_quit"));
    // Removed so that finding the file again further down proves that "yes" wrote it.
    std::filesystem::remove(dir.path() / "pilots.txt");
    int x = 0, y = 0;
    gamerun::controlPixel("popup_quit", "yes", 1024, 768, x, y);
    // Pressed and released by hand because click() runs a third frame. The state between must be
    // seen: after two frames quitNow is set and the files are written, and only the third frame
    // posts the quit.
    input.moveToPixel(float(x), float(y), 1024, 768).press();
    frame();
    input.release();
    frame();
    EXPECT_TRUE(menu->quitNow);
    EXPECT_FALSE(Brak::isQuitPosted());
    EXPECT_TRUE(storedExists("pilots.txt"));
    EXPECT_TRUE(storedExists("stats0.txt"));
    frame();
    EXPECT_TRUE(Brak::isQuitPosted());
}

// The menu made after a flight knows nothing of the last menu's pages.
TEST_F(StartMenuTest, ANewMenuStartsWithoutTheLastMenusDebriefingOrTexts)
{
    openMenu();
    Brak::UI::goMenu("page_debrief");
    frame();
    ASSERT_TRUE(menu->debriefPending);
    // openMenu is not used here since it would run the set-up frame before the checks. The menu
    // pointer is fetched again because it is a plain pointer to the replaced scene root and does
    // not keep that menu alive.
    StartMenu::openStartMenu();
    menu = dynamic_cast<StartMenu::JStartMenu2*>(Brak::getSceneRoot().get());
    ASSERT_NE(menu, nullptr);
    // Before its set-up: nothing carried over.
    EXPECT_FALSE(menu->debriefPending);
    EXPECT_TRUE(menu->files.missionStrings.getChildren().empty());
    frame();
    EXPECT_FALSE(menu->debriefPending);
    // Texts are there after the set-up frame, which shows that the empty list checked above was a
    // matter of timing and not of absent data.
    EXPECT_FALSE(menu->files.missionStrings.getChildren().empty());
}

// Installed while it lives.
class RegistryProbe : public Brak::IDeviceNotifyRegistry {
public:
    // The registry keeps whatever pointer is set last, and the destructor sets null rather than
    // restoring an earlier one, so probes must not be nested.
    RegistryProbe() { Brak::setDeviceNotifyRegistry(this); }
    ~RegistryProbe() { Brak::setDeviceNotifyRegistry(nullptr); }
    // A vector keeps duplicates, so count() would show an object registered twice. Unregistering
    // erases every entry of that object at once.
    void registerDeviceNotify(Brak::ID3DDeviceNotify* object, int) override { objects.push_back(object); }
    void unregisterDeviceNotify(Brak::ID3DDeviceNotify* object, int) override { std::erase(objects, object); }
    std::size_t count(const Brak::ID3DDeviceNotify* object) const { return std::size_t(std::count(objects.begin(), objects.end(), object)); }
    std::vector<Brak::ID3DDeviceNotify*> objects;
};

TEST_F(StartMenuTest, FlightRequestPassesTheCarriedBonusesAndLeavesTheMenuBehind)
{
    // Must exist before openMenu, or the menu's registration would not be recorded and the count
    // of 1 below would fail.
    RegistryProbe registry;
    for (EPlayMode mode : {EPlayMode::campaign, EPlayMode::singleMissions}) {
        SCOPED_TRACE(int(mode));
        startedFlights().clear();
        storePilots({{"Ann", 0}, {"Bob", 0}}, 1);
        // Bob's saves: the selected one and a second with larger counters.
        CPilotInfo& bob = roster.pilots[1];
        bob.saves[0].records[0].bonus = {30, 40, 20, 10, 0, 0};
        bob.saves.emplace_back("second");
        Scores::CResultsRecord second;
        second.reset(0.0f);
        second.bonus = {1, 41, 1, 1, 0, 0};
        bob.saves[1].records.push_back(second);
        bob.saves[1].missions.push_back("demo1");
        ASSERT_TRUE(bob.saveStats());
        openMenu();
        ASSERT_EQ(registry.count(menu), 1u);
        // The counted reference keeps the old menu alive after it leaves the scene root, so that
        // isInvalid() can still be asked. The notify pointer is only compared by address.
        Brak::CRefPtr<Brak::JNode> old(menu);
        const Brak::ID3DDeviceNotify* notify = menu;
        roster.playMode = mode;
        menu->setCampaignLoaded(true);
        roster.selectedMission = "demo1";
        menu->flightRequested = true;
        frame();
        EXPECT_FALSE(menu->flightRequested);
        EXPECT_EQ(startedFlights(), std::vector<int>{1});
        // Carried counts take bonus entries 3, 2, 0 and 1 in that order: {30, 40, 20, 10} becomes
        // {10, 20, 30, 40}. A campaign uses the selected save alone, while single missions take
        // the largest value of each counter over Bob's saves, so 41 from the second save replaces
        // 40.
        const std::array<int, 4> expected =
            mode == EPlayMode::campaign ? std::array<int, 4>{10, 20, 30, 40} : std::array<int, 4>{10, 20, 30, 41};
        EXPECT_EQ(Scores::getMissionResults().getCarriedCounts(), expected);
        // The old menu is invalid, silent and unregistered.
        EXPECT_TRUE(old->isInvalid());
        EXPECT_EQ(registry.count(notify), 0u);
        EXPECT_FALSE(Brak::getSceneRoot());
        EXPECT_FALSE(areMenuSoundsLoaded());
        // Drops the test's own reference, after which the plain menu pointer may no longer be
        // used. The UI is then reset so that the next mode opens its menu from a clean state.
        old = nullptr;
        menu = nullptr;
        Brak::UI::reset(true);
    }
}

TEST_F(StartMenuTest, CampaignFlightFromASaveOutsideTheListStartsFromAnEmptyRecord)
{
    storePilots({{"Ann", 0}}, 0);
    // The pilot has one save, so index 5 points at none. It is set again after openMenu so that
    // the request meets 5 whatever the opening did to the roster, and the flight must still start,
    // with all carried counts at 0.
    roster.pilots[0].selectedSave = 5;
    ASSERT_TRUE(roster.pilots[0].saveStats());
    openMenu();
    roster.pilots[0].selectedSave = 5;
    roster.playMode = EPlayMode::campaign;
    menu->setCampaignLoaded(true);
    menu->flightRequested = true;
    frame();
    EXPECT_EQ(startedFlights(), std::vector<int>{0});
    EXPECT_EQ(Scores::getMissionResults().getCarriedCounts(), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST_F(StartMenuTest, LeavingAFlightRestoresTheMenuModeAndOpensTheDebriefingAfterAMission)
{
    // Counts the calls and passes them on to JGroup, so the group still behaves as an ordinary
    // scene root.
    struct Probe : Brak::JGroup {
        int invalidations = 0;
        void invalidate() override
        {
            ++invalidations;
            JGroup::invalidate();
        }
    };
    const struct {
        std::uint32_t width, height, bits, windowed;
        int antiAliasing;
        Scores::ResultsState state;
        const char* page;
    } cases[] = {
        {800, 600, 16, 1, 2, Scores::ResultsState::Fulfilled, "page_debrief"},
        {1024, 768, 32, 0, 0, Scores::ResultsState::Running, "page_main"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        Brak::CRefPtr<Probe> flight(new Probe());
        flight->setInvalid(false);
        Brak::setSceneRoot(Brak::CRefPtr<Brak::JNode>(flight.get()));
        // Adapter, device and vsync start at 1 in both cases, so the zeros expected afterwards can
        // only come from opening the menu. The first case also starts in a different windowed mode
        // with anti-aliasing on.
        Brak::getDeviceSettings() = {1, 1, c.width, c.height, c.bits, c.windowed};
        Brak::getVideoSettings() = {c.antiAliasing, 1};
        // The state left by the flight chooses the page: Fulfilled opens the debriefing, Running
        // the main page. It must be set before openMenu, whose first frame sets up the menu.
        Scores::getMissionResults().setState(c.state);
        openMenu();
        EXPECT_EQ(flight->invalidations, 1);
        const Brak::CDeviceSettings& device = Brak::getDeviceSettings();
        EXPECT_EQ(device.fullscreenWidth, 1024u);
        EXPECT_EQ(device.fullscreenHeight, 768u);
        EXPECT_EQ(device.bitsPerPixel, 32u);
        // The fields are unsigned, so a sum of 0 checks all three at once.
        EXPECT_EQ(device.adapterIndex + device.deviceIndex + device.windowed, 0u);
        EXPECT_EQ(Brak::getVideoSettings().antiAliasing + Brak::getVideoSettings().vsyncType, 0);
        frame();
        EXPECT_TRUE(shown(c.page));
        Brak::setSceneRoot(nullptr);
        menu = nullptr;
        Scores::getMissionResults().setState(Scores::ResultsState::Running);
    }
}

TEST_F(StartMenuTest, CreditsScrollTheTextAndStartAgainWhenShown)
{
    openMenu();
    JMovingText* text = menu->getCreditsText();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->getSheet(), control<Brak::JTextSheet>("credits", "text1").get());
    // A cycle carries the text through the 480-pixel viewport and past it.
    EXPECT_GT(text->getTextHeight(), 0);
    // The division comes last to keep the precision of whole numbers: a text height of 320 gives
    // 800 * 1000 / 40 = 20000.
    EXPECT_EQ(text->getCycleTime(), (480 + text->getTextHeight()) * 1000 / 40);
    click("page_main", "credits");
    ASSERT_TRUE(shown("credits"));
    frames(20);
    EXPECT_GT(text->getElapsed(), 0);
    click("credits", "back");
    click("page_main", "credits");
    // Shown again: back to the start (the frames since count anew).
    EXPECT_LE(text->getElapsed(), 3 * 16);
}

TEST_F(StartMenuTest, DebriefMenuRecordsAFulfilledCampaignMissionOnce)
{
    store("scenario/missions/missionTree.txt", "demo1 { 0 mission0 } mission0 { }");
    // A campaign that moves on to a second mission, with its aircraft and texts.
    store("scenario/campaign.txt", "demo1 { availableCrafts { demo_fighter } } mission0 { availableCrafts { demo_jet } }");
    store("Locale/Missions2.txt", menutest::demoFile("locale/Missions2.txt") +
                                      "\nmission0 { ShortTitle \"Next\" Title \"The next mission\" Objective \"Fly it.\" "
                                      "Briefing \"Fly it.\" }\n");
    storePilots({{"Ann", 0}}, 0);
    // storePilots credits "demo1" to every pilot. Both lists are emptied and saved so that the
    // mission is still open and its later appearance can only come from the debriefing.
    roster.pilots[0].saves[0].missions.clear();
    roster.pilots[0].saves[0].records.clear();
    ASSERT_TRUE(roster.pilots[0].saveStats());
    openMenu();
    roster.playMode = EPlayMode::campaign;
    menu->setCampaignLoaded(true);
    Scores::getMissionResults().setState(Scores::ResultsState::Fulfilled);
    menu->debriefPending = true;
    menu->onDebriefMenu();
    // The handler clears the pending flag and records the mission in the same call, so the
    // onQuitYes further down has nothing left to credit and the list stays at one entry.
    EXPECT_FALSE(menu->debriefPending);
    EXPECT_FALSE(menu->isCampaignLoaded());
    EXPECT_EQ(roster.pilots[0].saves[0].missions, std::vector<std::string>{"demo1"});
    EXPECT_EQ(roster.selectedMission, "mission0");
    frames(2);
    EXPECT_TRUE(shown("page_campaign"));
    // A quit afterwards records nothing more.
    menu->onQuitYes();
    EXPECT_EQ(roster.pilots[0].saves[0].missions.size(), 1u);
    EXPECT_NE(stored("stats0.txt").find("demo1"), std::string::npos);
}

TEST_F(StartMenuTest, DebriefMenuByPlayModeAndState)
{
    // The missions column is the number of entries expected in the save. Only a fulfilled campaign
    // mission adds one; a failed one returns to the campaign page without credit, and a single
    // mission is not entered in the save.
    const struct {
        EPlayMode mode;
        Scores::ResultsState state;
        std::size_t missions;
        const char* page;
    } cases[] = {
        {EPlayMode::campaign, Scores::ResultsState::Fulfilled, 1, "page_campaign"},
        {EPlayMode::campaign, Scores::ResultsState::Failed, 0, "page_campaign"},
        {EPlayMode::singleMissions, Scores::ResultsState::Fulfilled, 0, "page_missions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        TearDown();
        SetUp();
        storePilots({{"Ann", 0}}, 0);
        roster.pilots[0].saves[0].missions.clear();
        roster.pilots[0].saves[0].records.clear();
        ASSERT_TRUE(roster.pilots[0].saveStats());
        openMenu();
        roster.playMode = c.mode;
        menu->setCampaignLoaded(true);
        Scores::getMissionResults().setState(c.state);
        menu->onDebriefMenu();
        frames(2);
        EXPECT_EQ(roster.pilots[0].saves[0].missions.size(), c.missions);
        EXPECT_TRUE(shown(c.page));
    }
}

// "restart" leaves the debriefing: a quit after choosing another pilot
// credits the fulfilled mission to nobody.
TEST_F(StartMenuTest, RestartFromTheDebriefingLeavesNothingToCreditOnQuit)
{
    storePilots({{"Ann", 0}, {"Bob", 0}}, 0);
    for (CPilotInfo& pilot : roster.pilots) {
        pilot.saves[0].missions.clear();
        pilot.saves[0].records.clear();
        ASSERT_TRUE(pilot.saveStats());
    }
    Scores::getMissionResults().setState(Scores::ResultsState::Fulfilled);
    openMenu();
    roster.playMode = EPlayMode::campaign;
    menu->setCampaignLoaded(true);
    frames(2);
    ASSERT_TRUE(shown("page_debrief"));
    ASSERT_TRUE(menu->debriefPending);
    click("page_debrief", "restart");
    frames(2);
    EXPECT_TRUE(shown("page_brief"));
    EXPECT_FALSE(menu->debriefPending);
    // With another pilot selected, a leftover credit would go to Bob instead of Ann, so both saves
    // and Bob's file are checked.
    roster.selectedPilot = 1;
    menu->onQuitYes();
    EXPECT_TRUE(roster.pilots[0].saves[0].missions.empty());
    EXPECT_TRUE(roster.pilots[1].saves[0].missions.empty());
    EXPECT_EQ(stored("stats1.txt").find("demo1"), std::string::npos);
    Scores::getMissionResults().setState(Scores::ResultsState::Running);
}

// The track is a wave, as the menu checks its sounds; the sound is a wave of
// its name, which names the segment made of it.
class StartMenuMusic : public StartMenuTest {
protected:
    void writeFiles() override
    {
        // Only track 2 is written because the seed set in SetUp draws that number. A draw added
        // between the seeding and the menu's choice would ask for another file.
        dir.write("sounds/menu/music2.wav", track);
        dir.write("sounds/menu/click.wav", testsupport::namedWave("click.wav"));
    }
    // Initialised with the fixture object, before SetUp calls writeFiles, and kept so that the
    // test can compare the loaded bytes with the very ones written.
    const std::string track = testsupport::toneWave(1, 16, 22050, 440.0, 64);
};

TEST_F(StartMenuMusic, TheTrackIsDrawnFromTheGeneratorAndPlayedByTheMenu)
{
    // Seed 1: the next value is 41, so the track is 41 % 5 + 1 = 2.
    openMenu();
    ASSERT_TRUE(StartMenu::menuTrack().menuMusic);
    EXPECT_EQ(StartMenu::menuTrack().menuMusic->getParent(), menu);
    EXPECT_TRUE(StartMenu::menuTrack().menuMusic->isLooping());
    EXPECT_TRUE(StartMenu::menuTrack().menuMusic->isVisible());
    ASSERT_TRUE(StartMenu::menuTrack().menuMusicFile);
    // Built with an explicit size because wave data contains zero bytes, at which a plain C string
    // would end.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(StartMenu::menuTrack().menuMusicFile->getData()),
                          StartMenu::menuTrack().menuMusicFile->getSize()),
              track);
    EXPECT_EQ(music->made("click.wav").size(), 1u);
}

TEST_F(StartMenuTest, WithoutATrackTheMenuWorksSilently)
{
    // The base fixture writes no sounds, so no music object is made and no segment requested,
    // while clicks must go on switching pages.
    openMenu();
    EXPECT_FALSE(StartMenu::menuTrack().menuMusic);
    click("page_main", "pilot");
    EXPECT_TRUE(shown("page_pilot"));
    EXPECT_TRUE(music->segments.empty());
}

} // namespace
