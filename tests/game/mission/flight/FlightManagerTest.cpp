// The flight manager over the scratch game folder: the set-up and its
// children, the query exclusions, the user-control lock sequence, the end
// timing, leaving (menu, quit, restart, another mission) and cheat rows 5
// and 6.
#include "FlightFixture.h"

#include "engine/core/files/StorageFiles.h"
#include "engine/core/scene/ProgramExit.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/ui/image/TextSheet.h"
#include "engine/ui/image/TextSheetImage.h"
#include "game/mission/clock/GameClock.h"
#include "game/mission/clock/SubClock.h"
#include "game/mission/settings/QuickFlight.h"
#include "game/objects/sound/SoundTable.h"
#include "support/ActingAsNobody.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace {

using flighttest::FlightFixture;

class FlightManager : public FlightFixture {
protected:
    // Every global of a flight is empty.
    void expectNoFlight()
    {
        EXPECT_EQ(getSimManager(), nullptr);
        EXPECT_EQ(getCurrentFlight(), nullptr);
        EXPECT_EQ(getGameClock(), nullptr);
        EXPECT_EQ(getPlayerControl(), nullptr);
        EXPECT_EQ(getFlightViewport(), nullptr);
        EXPECT_EQ(game.alive, 0);
        EXPECT_EQ(getWorldTerrain(), nullptr);
        EXPECT_EQ(Brak::JTerra::getCurrent(), nullptr);
        EXPECT_EQ(getPlayerHud(), nullptr);
        EXPECT_EQ(getGameWorld(), nullptr);
        EXPECT_EQ(getMissionState(), nullptr);
        EXPECT_EQ(getPlayerControlView(), nullptr);
        EXPECT_EQ(getPopupTitleSheet(), nullptr);
    }
    static std::string sheetText(Brak::JScene& scene, const char* name)
    {
        return Brak::findTextSheet(scene, name)->getTextImage()->text;
    }
};

TEST_F(FlightManager, SetUpBuildsTheChildrenInOrderAndTheWorldBeforeTheGame)
{
    getFlightSettings().commonMap = true;
    startFlight(5);
    JSimManager* m = getSimManager();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Brak::getSceneRoot().get(), m);
    EXPECT_EQ(getCurrentFlight(), m);
    // Nothing is built before the first update.
    EXPECT_EQ(m->getChildCount(), 0u);
    EXPECT_EQ(getFlightSettings().missionName, "m1");
    Brak::frameMove(0);

    ASSERT_EQ(m->getChildCount(), 5u);
    EXPECT_NE(dynamic_cast<JSubClock*>(m->getChild(0)), nullptr);
    EXPECT_EQ(getGameClock(), dynamic_cast<JSubClock*>(m->getChild(0)));
    EXPECT_EQ(m->getChild(1), getPlayerControl());
    EXPECT_EQ(getPlayerControlView(), getPlayerControl()) << "the flight installs its control";
    EXPECT_EQ(getInputDevices().controlFileNumber, 5);
    EXPECT_EQ(m->getChild(2), getFlightViewport());
    EXPECT_EQ(m->getChild(3), hudNode);
    EXPECT_EQ(getPlayerHud(), &hud);
    // The pop-up last, hidden, under its screen-space layer.
    auto* layer = dynamic_cast<Brak::JGroup*>(m->getChild(4));
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(m->promptPopup(), nullptr);
    auto* popup = dynamic_cast<Brak::JScene*>(m->promptPopup()->root.get());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(layer->getChildCount(), 1u);
    EXPECT_EQ(layer->getChild(0), popup);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(sheetText(*popup, "ok"), "Yes");
    EXPECT_EQ(sheetText(*popup, "cancel"), "No");
    EXPECT_EQ(sheetText(*popup, "restart"), "Restart");
    EXPECT_EQ(getPopupTitleSheet(), Brak::findTextSheet(*popup, "title").get());

    // The viewport holds the terrain, the terrain the game instance last.
    Brak::JTerra* terrain = getWorldTerrain();
    ASSERT_NE(terrain, nullptr);
    ASSERT_EQ(getFlightViewport()->getChildCount(), 1u);
    EXPECT_EQ(getFlightViewport()->getChild(0), terrain);
    EXPECT_EQ(terrain->getChild(terrain->getChildCount() - 1), game.last);
    EXPECT_EQ(Brak::JTerra::getCurrent(), terrain);
    ASSERT_EQ(worlds.size(), 1u);
    EXPECT_EQ(worlds[0].first, "clear");
    EXPECT_FLOAT_EQ(worlds[0].second, 40.0f);

    // The game instance: the reader just behind the header and its circle,
    // a copy of the settings with the common-map flag clear, validated once.
    EXPECT_EQ(game.made, 1);
    EXPECT_EQ(game.token, "objectives");
    EXPECT_EQ(game.line, 2u);
    EXPECT_FALSE(game.settings.commonMap);
    EXPECT_EQ(game.settings.areaName, "map1");
    EXPECT_EQ(game.settings.mapWidth, 64);
    EXPECT_EQ(game.settings.mapHeight, 32);
    float x = 0, z = 0;
    terrain->tileToWorld(x, z, 0, 0, 16, 8);
    EXPECT_FLOAT_EQ(game.settings.missionCircle[0], x);
    EXPECT_FLOAT_EQ(game.settings.missionCircle[1], z);
    EXPECT_FLOAT_EQ(game.settings.missionCircle[2], 500.0f);
    EXPECT_EQ(game.validations, 1);
    EXPECT_EQ(hud.fades, (std::vector<std::pair<bool, int>>{{false, 2000}}));
    EXPECT_EQ(hud.wideScreenState.handlerCount(), 1u);
}

TEST_F(FlightManager, AMissingPopupLayerOrFileFailsTheSetUpAndTearsDownCleanly)
{
    dir.write("ui/game/popup_break.psd", flighttest::popupImage({"ok_over_r"}));
    startFlight(0);
    try {
        Brak::frameMove(0);
        ADD_FAILURE() << "no error";
    } catch (const Brak::JScene::exception& e) {
        // Named with the picture.
        EXPECT_EQ(std::string(e.what()), "File \"ui/game/popup_break.psd\" - No such object - \"ok_over_r\"");
    }
    releaseCurrentFlight();
    Brak::setSceneRoot(nullptr);
    expectNoFlight();

    dir.write("ui/game/popup_break.psd", flighttest::popupImage());
    std::filesystem::remove(dir.path() / "fly_settings.txt");
    try {
        startFlight(0);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Can not open resource file \"fly_settings.txt\"");
    }
}

TEST_F(FlightManager, ExcludedNodesAnswerQueriesOnlyWhileTheChildrenUpdate)
{
    JSimManager& m = start();
    Brak::CRefPtr<Brak::JGroup> node(new Brak::JGroup());
    node->setFlagBits(2, 5, Brak::JNode::FlagAssign, Brak::JNode::FlagSelf);
    m.addQueryExclusion(node.get());
    std::vector<std::uint32_t> seen;
    game.onUpdate = [&] { seen.push_back(node->getFlagValue(2)); };
    run(2, 20);
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{0xFFFFFFFFu, 0xFFFFFFFFu}));
    EXPECT_EQ(node->getFlagValue(2), 0u);
    m.removeQueryExclusion(node.get());
    EXPECT_EQ(node->getFlagValue(2), 0xFFFFFFFFu);
    EXPECT_FALSE(m.isQueryExcluded(node.get()));
}

TEST_F(FlightManager, TheLockSequenceLiftsRepositionsAndGivesTheControlBackOnce)
{
    for (const bool clearedEarlier : {false, true}) {
        SCOPED_TRACE(clearedEarlier ? "subtitle cleared earlier" : "subtitle waiting");
        JSimManager& m = start();
        JAircraft* a = flyer();
        JAutoPilot* pilot = a->getPilot();
        ASSERT_NE(pilot, nullptr);
        hud.fades.clear();
        hud.subtitleMs = 0;
        hud.subtitleClears = 0;
        int reposes = 0;
        CHookToken token = m.onReposUser.hook([&] { ++reposes; });

        m.lockUserControl();
        EXPECT_TRUE(m.isUserControlLocked());
        EXPECT_EQ(pilot->getAcceptedLevel(), 0);
        EXPECT_TRUE(pilot->controlLocked);
        EXPECT_EQ(getPlayerControl()->getCameraMode(), 2);
        EXPECT_EQ(hud.wideScreenStarts.back(), false);
        // Once per lock.
        m.lockUserControl();
        EXPECT_EQ(m.getLockTimer(), 0);

        struct Step {
            int ms;            // time since the lock
            float value;       // the sequence value, < 0: not checked
            int timer;         // the lock timer
            int reposes;
            std::size_t fades;
            int level;
        };
        const Step steps[] = {
            {100, 0.125f, 100, 0, 0, 0},     {1000, 12.5f, 1000, 0, 0, 0},   {3900, -1, 3900, 0, 0, 0},
            {4000, -1, 4300, 1, 1, 0},       {4100, -1, 4400, 1, 1, 0},      {6000, 25.0f, 6300, 1, 1, 0},
            {7900, 0.0625f, 8200, 1, 1, 0},    {8000, -1, 8300, 1, 1, 15},     {9000, -1, 9300, 1, 1, 15},
        };
        int now = 0;
        for (const Step& s : steps) {
            if (clearedEarlier && s.ms == 8000)
                hud.subtitleMs = -1;
            while (now < s.ms) {
                run(1, 100);
                now += 100;
            }
            SCOPED_TRACE(s.ms);
            if (s.value >= 0) {
                EXPECT_NEAR(m.sequenceValue(), s.value, 1e-4f);
            }
            EXPECT_EQ(m.getLockTimer(), s.timer);
            EXPECT_EQ(reposes, s.reposes);
            ASSERT_EQ(hud.fades.size(), s.fades);
            if (s.fades) {
                EXPECT_EQ(hud.fades[0], (std::pair<bool, int>{false, 2000}));
            }
            EXPECT_EQ(pilot->getAcceptedLevel(), s.level);
            EXPECT_EQ(pilot->controlLocked, s.level != 15);
        }
        EXPECT_EQ(hud.subtitleClears, clearedEarlier ? 0 : 1);

        // The letterbox going away ends the lock.
        hud.wideScreenState.raise(true);
        EXPECT_TRUE(m.isUserControlLocked());
        hud.wideScreenState.raise(false);
        EXPECT_FALSE(m.isUserControlLocked());
        releaseCurrentFlight();
        Brak::setSceneRoot(nullptr);
    }
}

TEST_F(FlightManager, TheFlightCallsItsOwnHudWhicheverRecordIsCurrent)
{
    JSimManager& m = start();
    const std::size_t calls = hud.wideScreenCalls.size();
    {
        // A record of its own, current while it lives.
        gametest::FakePlayerHud other;
        ASSERT_EQ(getPlayerHud(), &other);
        m.lockUserControl();
        EXPECT_EQ(other.wideScreenCalls, std::vector<std::string>{});
    }
    ASSERT_EQ(hud.wideScreenCalls.size(), calls + 1);
    EXPECT_EQ(hud.wideScreenCalls.back(), "show false");
}

TEST_F(FlightManager, AFinishedMissionFadesTwoSecondsBeforeItLeaves)
{
    JSimManager& m = start();
    hud.fades.clear();
    m.finishMission(true, 5.0f);
    EXPECT_EQ(Scores::getMissionResults().getState(), Scores::ResultsState::Fulfilled);
    // A second end changes nothing.
    m.finishMission(false, 1.0f);
    EXPECT_EQ(m.getEndDelay(), 5.0f);
    int fadeAt = -1, leftAt = -1;
    for (int t = 20; t <= 6000 && leftAt < 0; t += 20) {
        run(1, 20);
        if (fadeAt < 0 && !hud.fades.empty())
            fadeAt = t;
        if (getSimManager() == nullptr)
            leftAt = t;
    }
    EXPECT_NEAR(fadeAt, 3000, 20);
    EXPECT_NEAR(leftAt, 5000, 20);
    EXPECT_EQ(hud.fades, (std::vector<std::pair<bool, int>>{{true, 2000}}));
    EXPECT_EQ(menus, 1);
    expectNoFlight();
}

TEST_F(FlightManager, NoMissionFinishHoldsOnlyAFinishedMission)
{
    JSimManager& m = start();
    getCheatEntry(CheatNoMissionFinish).on = 1;
    m.finishMission(true, 5.0f);
    run(500, 20);
    EXPECT_EQ(getSimManager(), &m);
    EXPECT_FLOAT_EQ(m.getEndDelay(), 5.0f);

    // A switch to another mission still runs down.
    releaseCurrentFlight();
    JSimManager& next = start();
    getCheatEntry(CheatNoMissionFinish).on = 1;
    next.requestMission("t2", 0.1f);
    run(6, 20);
    EXPECT_EQ(getFlightSettings().missionName, "t2");
    EXPECT_EQ(worlds.back().first, "rain");
}

TEST_F(FlightManager, AFailedMissionAsksForARestartAndWaits)
{
    JSimManager& m = start();
    hud.fades.clear();
    m.finishMission(false, 4.0f);
    EXPECT_EQ(Scores::getMissionResults().getState(), Scores::ResultsState::Failed);
    run(199, 20);
    JGameControl* control = getPlayerControl();
    EXPECT_EQ(control->getPromptState(), JGameControl::PromptNone);
    EXPECT_TRUE(getSoundTable().soundsEnabled);
    // Black two seconds before the end.
    EXPECT_EQ(hud.fades, (std::vector<std::pair<bool, int>>{{true, 2000}}));
    // Within a frame of the delay; the view comes back behind the prompt.
    run(2, 20);
    EXPECT_EQ(control->getPromptState(), JGameControl::PromptRestart);
    EXPECT_FALSE(getSoundTable().soundsEnabled);
    EXPECT_EQ(hud.fades, (std::vector<std::pair<bool, int>>{{true, 2000}, {false, 2000}}));
    run(100, 20);
    EXPECT_EQ(getSimManager(), &m);
    // Escape closes it; the next update shows it again.
    control->setPromptState(JGameControl::PromptNone);
    EXPECT_EQ(control->getPromptState(), JGameControl::PromptNone);
    run(1, 20);
    EXPECT_EQ(control->getPromptState(), JGameControl::PromptRestart);
    EXPECT_EQ(menus, 0);
}

TEST_F(FlightManager, FailureRestartAndQuitLeaveAtTheNextUpdate)
{
    struct Case {
        const char* name;
        bool skipMenu;
        int menus;
        bool quit;
    };
    const Case cases[] = {
        {"fail", false, 1, false},
        {"fail", true, 0, true},
        {"quit", false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.skipMenu ? " with SkipMenu" : ""));
        Brak::resetFramework();
        Brak::getProgramGlobals().skipMenu = c.skipMenu;
        menus = 0;
        JSimManager& m = start();
        if (std::string(c.name) == "fail")
            m.failMission();
        else
            m.setQuitRequest(true);
        EXPECT_EQ(getSimManager(), &m);
        run(1, 20);
        expectNoFlight();
        EXPECT_EQ(menus, c.menus);
        EXPECT_EQ(Brak::isQuitPosted(), c.quit);
        setQuitRequest(false);
    }
}

// From the start of its tear-down (from the result, when one was final
// before) a flight's end holds a quit from outside: on the way to the menu
// until the menu has shown the debriefing (the test's menu never ends it),
// on the other ways out while the flight is torn down; a menu that fails
// to load lets it go.
TEST_F(FlightManager, AQuitFromOutsideWaitsFromTheFlightsEndToTheDebriefingOrTheTearDownsEnd)
{
    enum class EEnd { won, failed, quit, restart };
    struct Case {
        const char* name;
        EEnd end;
        bool skipMenu;
        bool menuFails;
        int menus;
        bool due;         // after the frame
        bool heldAtStart; // as the tear-down begins
    };
    const Case cases[] = {
        {"won", EEnd::won, false, false, 1, true, true},
        {"failed", EEnd::failed, false, false, 1, true, false},
        {"failed with SkipMenu", EEnd::failed, true, false, 0, false, false},
        {"quit", EEnd::quit, false, false, 0, false, false},
        {"restart", EEnd::restart, false, false, 0, false, false},
        {"won, the menu failing", EEnd::won, false, true, 1, false, true},
    };
    // What the hooks saw: a flight's end runs them.
    static bool heldAtStart = false;
    static bool heldAtMenu = false;
    static bool dueAtMenu = false;
    static bool menuFails = false;
    setLeaveFlightHook([] { heldAtStart = Brak::terminationHeld(); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Brak::resetFramework();
        releaseCurrentFlight();
        Brak::getProgramGlobals().skipMenu = c.skipMenu;
        menus = 0;
        heldAtStart = !c.heldAtStart;
        heldAtMenu = dueAtMenu = false;
        menuFails = c.menuFails;
        setOpenStartMenuHook([] {
            ++*menuCount;
            heldAtMenu = Brak::terminationHeld();
            dueAtMenu = isDebriefingDue();
            if (menuFails)
                throw std::runtime_error("the menu does not load");
        });
        JSimManager& m = start();
        bool heldInTearDown = false;
        game.onInvalidate = [&heldInTearDown] { heldInTearDown = Brak::terminationHeld(); };
        switch (c.end) {
        case EEnd::won: m.finishMission(true, 0.0f); break;
        case EEnd::failed: m.failMission(); break;
        case EEnd::quit: m.setQuitRequest(true); break;
        case EEnd::restart: m.requestRestart(); break;
        }
        if (c.menuFails) {
            EXPECT_THROW(run(1, 20), std::runtime_error);
        } else {
            run(1, 20);
        }
        game.onInvalidate = nullptr;
        EXPECT_EQ(heldAtStart, c.heldAtStart);
        EXPECT_TRUE(heldInTearDown);
        EXPECT_EQ(menus, c.menus);
        if (c.menus > 0) {
            EXPECT_TRUE(heldAtMenu);
            EXPECT_TRUE(dueAtMenu);
        }
        EXPECT_EQ(Brak::terminationHeld(), c.due);
        EXPECT_EQ(isDebriefingDue(), c.due);
        setDebriefingDue(false);
        setQuitRequest(false);
    }
}

// From the frame in which a flight is won or lost its result is due to the
// debriefing: a quit from outside waits while the flight runs out by
// itself, and is taken at once while the end waits for the player (the
// restart prompt, the cheat that stops it). A way out that shows no
// debriefing (a quit, a restart) and a flight that ends in none (SkipMenu)
// leave nothing due; the break prompt's Yes goes on to the debriefing.
TEST_F(FlightManager, AResultIsDueToTheDebriefingFromTheFrameItIsFinal)
{
    enum class EAct { none, quit, restart, breakOff, stopEnd };
    struct CState {
        bool due;
        bool held;
    };
    struct Case {
        const char* name;
        bool won;
        bool skipMenu;
        int actAtMs; // after the result
        EAct act;
        CState before; // the act
        int menus;
        CState after; // 6 s after the act
        bool flight;  // a flight flown then
        bool quit;
    };
    const CState dueHeld{true, true}, dueFree{true, false}, none{false, false};
    const Case cases[] = {
        {"won", true, false, 3000, EAct::none, dueHeld, 1, dueHeld, false, false},
        {"lost: the restart prompt", false, false, 5000, EAct::none, dueFree, 0, dueFree, true, false},
        {"lost: the prompt's Cancel", false, false, 5000, EAct::breakOff, dueFree, 1, dueHeld, false, false},
        {"lost: the prompt's Restart", false, false, 5000, EAct::restart, dueFree, 0, none, true, false},
        {"won with SkipMenu", true, true, 1000, EAct::none, none, 0, none, false, true},
        {"won: the quit prompt's Yes", true, false, 1000, EAct::quit, dueHeld, 0, none, false, true},
        {"won: Restart from the break prompt", true, false, 1000, EAct::restart, dueHeld, 0, none, true, false},
        {"won: Yes from the break prompt", true, false, 1000, EAct::breakOff, dueHeld, 1, dueHeld, false, false},
        {"won: the end stopped by the cheat", true, false, 1000, EAct::stopEnd, dueHeld, 0, dueFree, true, false},
    };
    const auto expectState = [](const CState& state) {
        EXPECT_EQ(isDebriefingDue(), state.due);
        EXPECT_EQ(Brak::terminationHeld(), state.held);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Brak::resetFramework();
        releaseCurrentFlight();
        Brak::getProgramGlobals().skipMenu = c.skipMenu;
        getCheatEntry(CheatNoMissionFinish).on = 0;
        menus = 0;
        JSimManager* m = &start();
        m->finishMission(c.won, 4.0f);
        expectState(c.skipMenu ? none : dueHeld);
        // Frames of 20 ms while this flight is flown: one that leaves it
        // stops them (the test's menu sets no scene root).
        const auto fly = [&m](int ms) {
            for (int t = 0; t < ms && getSimManager() == m; t += 20)
                run(1, 20);
            m = getSimManager();
        };
        fly(c.actAtMs);
        ASSERT_NE(m, nullptr);
        expectState(c.before);
        switch (c.act) {
        case EAct::none: break;
        case EAct::quit: m->setQuitRequest(true); break;
        case EAct::restart: m->requestRestart(); break;
        case EAct::breakOff: m->failMission(); break;
        case EAct::stopEnd: getCheatEntry(CheatNoMissionFinish).on = 1; break;
        }
        fly(6000);
        EXPECT_EQ(menus, c.menus);
        expectState(c.after);
        EXPECT_EQ(getSimManager() != nullptr, c.flight);
        EXPECT_EQ(Brak::isQuitPosted(), c.quit);
        if (c.act == EAct::stopEnd) {
            // The end runs on again: the quit waits again.
            getCheatEntry(CheatNoMissionFinish).on = 0;
            run(1, 20);
            expectState(dueHeld);
        }
        getCheatEntry(CheatNoMissionFinish).on = 0;
        setDebriefingDue(false);
        setQuitRequest(false);
    }
}

TEST_F(FlightManager, ARestartKeepsThePilotAndReadsTheSettingsAgain)
{
    JSimManager* first = &start(7);
    CHookToken kept = Scores::getMissionResults().OnScoresChanged.hook([](float, float) {});
    first->requestRestart();
    EXPECT_EQ(Scores::getMissionResults().OnScoresChanged.handlerCount(), 0u);
    dir.write("fly_settings.txt", "Name t2");
    run(1, 20);
    JSimManager* second = getSimManager();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->getPilotNumber(), 7);
    EXPECT_EQ(getFlightSettings().missionName, "t2");
    // Set up in the same frame, as the new scene root.
    EXPECT_EQ(Brak::getSceneRoot().get(), second);
    EXPECT_EQ(worlds.back().first, "rain");
    EXPECT_EQ(game.made, 2);
    EXPECT_EQ(menus, 0);
}

// Settings the menu could not write start the flight, and its restart,
// rather than the file.
TEST_F(FlightManager, TheSettingsInHandStartTheFlightAndItsRestart)
{
    setUnsavedFlySettings("Name t2");
    JSimManager* first = &start();
    EXPECT_EQ(getFlightSettings().missionName, "t2");
    EXPECT_EQ(first->getChildCount(), 5u);
    first->requestRestart();
    run(1, 20);
    ASSERT_NE(getSimManager(), nullptr);
    EXPECT_NE(getSimManager(), first);
    EXPECT_EQ(getFlightSettings().missionName, "t2");
    EXPECT_EQ(worlds.back().first, "rain");
    releaseCurrentFlight();
    Brak::setSceneRoot(nullptr);
    // Let go of: the file again.
    setUnsavedFlySettings("");
    start();
    EXPECT_EQ(getFlightSettings().missionName, "m1");
}

// A settings file the system will not read is named with its reason, once,
// and the flight goes on with the quick-flight settings.
TEST_F(FlightManager, ASettingsFileTheSystemWillNotReadLeavesTheQuickFlightSettings)
{
    std::vector<std::string> reports;
    Brak::setStorageFolder(dir.path().string());
    Brak::setStorageReporter([&](const std::string& message) { reports.push_back(message); });
    getQuickFlightSettings().missionName = "t2";
    const auto file = dir.path() / "fly_settings.txt";
    std::filesystem::permissions(file, std::filesystem::perms::none);
    for (int flight = 0; flight < 2; ++flight) {
        std::string error;
        {
            testsupport::ActingAsNobody nobody(dir.path());
            try {
                startFlight(0);
            } catch (const std::exception& e) {
                error = e.what();
            }
        }
        EXPECT_EQ(error, "");
        EXPECT_EQ(getFlightSettings().missionName, "t2");
        ASSERT_NE(getSimManager(), nullptr);
        Brak::frameMove(0);
        EXPECT_EQ(getSimManager()->getChildCount(), 5u);
        releaseCurrentFlight();
        Brak::setSceneRoot(nullptr);
    }
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    Brak::setStorageReporter(nullptr);
    Brak::setStorageFolder("Storage");
    getQuickFlightSettings() = {};
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("\"fly_settings.txt\" (" + std::string(std::strerror(EACCES)) + ")"),
              std::string::npos)
        << reports[0];
    EXPECT_NE(reports[0].find("the flight starts from the default settings"), std::string::npos) << reports[0];
}

TEST_F(FlightManager, AnotherMissionIsSetUpInTheSameManager)
{
    JSimManager& m = start();
    CHookToken kept = Scores::getMissionResults().OnScoresChanged.hook([](float, float) {});
    m.requestMission("t2", 1.0f);
    EXPECT_EQ(Scores::getMissionResults().OnScoresChanged.handlerCount(), 0u);
    // Nothing else while it waits.
    m.finishMission(true, 0.0f);
    m.requestMission("t3", 0.0f);
    run(49, 20);
    EXPECT_EQ(m.getChildCount(), 5u);
    // Within a frame of the delay.
    run(2, 20);
    // Torn down, the loading screen begun.
    EXPECT_EQ(m.getChildCount(), 0u);
    EXPECT_EQ(game.alive, 0);
    EXPECT_EQ(getSimManager(), &m);
    run(1, 20);
    EXPECT_EQ(m.getChildCount(), 5u);
    EXPECT_EQ(getSimManager(), &m);
    EXPECT_EQ(game.made, 2);
    EXPECT_EQ(game.settings.areaName, "map2");
    EXPECT_EQ(worlds.back(), (std::pair<std::string, float>{"rain", 10.0f}));
    EXPECT_EQ(m.getEndState(), JSimManager::EndState::None);
    EXPECT_EQ(menus, 0);
}

TEST_F(FlightManager, MissionCompletedCheatEndsAtTheNextUpdateUnlessAnEndIsPending)
{
    start();
    toggleCheat(CheatMissionCompleted, {});
    EXPECT_EQ(Scores::getMissionResults().getState(), Scores::ResultsState::Fulfilled);
    run(1, 20);
    expectNoFlight();
    EXPECT_EQ(menus, 1);

    JSimManager& m = start();
    m.finishMission(false, 5.0f);
    toggleCheat(CheatMissionCompleted, {});
    EXPECT_EQ(m.getEndState(), JSimManager::EndState::Finished);
    EXPECT_FLOAT_EQ(m.getEndDelay(), 5.0f);
    EXPECT_EQ(Scores::getMissionResults().getState(), Scores::ResultsState::Failed);
    run(1, 20);
    EXPECT_EQ(getSimManager(), &m);
}

} // namespace
