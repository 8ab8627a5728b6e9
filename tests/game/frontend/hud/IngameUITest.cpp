// The HUD root over the demo HUD images: the build and its failures, the
// localisation, the handlers, the letterbox operations, the countdown and
// the debug overlay (through the font's DrawText hook).
#include "game/frontend/hud/IngameUIFixture.h"

#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/values/Clock.h"
#include "engine/render/core/Viewport.h"
#include "engine/render/shell/GlobalSettings.h"
#include "engine/ui/image/TextSheet.h"
#include "engine/world/terra/Terra.h"
#include "game/frontend/hud/MessageManager.h"
#include "game/frontend/hud/Radar.h"
#include "game/frontend/hud/SwitchableDevices.h"
#include "game/frontend/hud/WideScreen.h"
#include "game/frontend/widgets/MovingText.h"
#include "game/mission/clock/SubClock.h"
#include "game/mission/scores/MissionResults.h"
#include "game/mission/settings/QuickFlight.h"
#include "game/mission/world/WorldLoader.h"
#include "platform/d3dx9/D3DXFont.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>

namespace {

using Brak::CRefPtr;
using hudroottest::IngameUITest;

// Takes away one precondition at a time and tells the two errors apart by a word in their text.
// The terrain is put back before the game instance is removed, so the second error can only come
// from the missing instance.
TEST_F(IngameUITest, BuildNeedsAGameInstanceAndATerrain)
{
    setWorldTerrain(nullptr);
    try {
        hud->ensureValid();
        FAIL() << "no error";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("terrain"), std::string::npos) << e.what();
    }
    setWorldTerrain(terrain.get());
    setGameWorld(nullptr);
    // A new HUD is used for the second error, so the result does not depend on what the failed
    // build left in the first.
    CRefPtr<JIngameUI> other(new JIngameUI());
    try {
        other->ensureValid();
        FAIL() << "no error";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("game instance"), std::string::npos) << e.what();
    }
    // The instance is published again for whatever runs after the test body.
    setGameWorld(&world);
}

TEST_F(IngameUITest, BuildMakesTheHudFromTheImages)
{
    // Written before build(), which reads it. The file holds pairs of a key and a quoted text:
    // "rocket" lands in the HUD labels, while "Ready" goes to the locale strings.
    dir.write("Locale/gameui.txt", "rocket \"RAKETEN\" Ready \"Bereit\"");
    // Set to true first, so that the false found after the build shows that the build cleared it.
    world.setNamedFlag("noskip", true);
    build();
    EXPECT_EQ(getHudLabels().rocket, "RAKETEN");
    EXPECT_EQ(getLocaleStrings().get("Ready"), "Bereit");
    EXPECT_FALSE(world.namedFlag("noskip"));
    EXPECT_EQ(world.namedFloat("bankYaw"), 1.0f);
    ASSERT_TRUE(hud->panel && hud->radar && hud->bigAim && hud->targetMarker && hud->wideScreen);
    EXPECT_EQ(getWideScreen(), hud->wideScreen.get());
    EXPECT_EQ(getMessageManager(), hud->messages.get());
    // Layer 1 of the bomber's gun positions and the silhouette.
    ASSERT_TRUE(hud->silhouette);
    EXPECT_EQ(hud->towPositions.size(), 2u);
    // The final screen: the emblem holds rays2, rays1, RAF, hidden.
    ASSERT_TRUE(hud->emblem);
    ASSERT_EQ(hud->emblem->getChildCount(), 3u);
    EXPECT_EQ(hud->emblem->getChild(0)->getName(), "rays2");
    EXPECT_EQ(hud->emblem->getChild(2)->getName(), "RAF");
    EXPECT_FALSE(hud->emblem->isVisible());
    EXPECT_FALSE(hud->finalText->isVisible());
    EXPECT_FALSE(hud->mainMessage->isVisible());
    // The bomb view's viewport covers the "bombview" layer's pixels, its
    // min corner the lower left one on the screen.
    Brak::CVector3<float> low, high;
    CRefPtr<Brak::JNode> layer;
    // The call also fills low and high, which the corner checks below need.
    ASSERT_TRUE(sheetBounds(*hud->mainImage->findNode("bombview", layer), low, high));
    // Image y grows downwards, so high.y is the lower edge. The viewport's min corner therefore
    // pairs low.x with high.y, and its max corner pairs high.x with low.y.
    EXPECT_EQ(hud->bombViewport->getMinCorner(), D3DXVECTOR2(low.x, high.y));
    EXPECT_EQ(hud->bombViewport->getMaxCorner(), D3DXVECTOR2(high.x, low.y));
    EXPECT_EQ(hud->bombViewport->getChild(0), terrain.get());
    // The viewport lists the terrain as its child, yet the terrain's own parent stays null.
    EXPECT_EQ(terrain->getParent(), nullptr);
}

// Two HUDs live side by side, and the one built last owns the published message lines and
// letterbox. Calls made on the first HUD must still change the first HUD alone, so its methods
// have to use their own members and not the published pointers.
TEST_F(IngameUITest, MessagesFadesAndSubtitlesGoToTheHudsOwnLinesAndLetterbox)
{
    build();
    // A second HUD built later holds the published lines and letterbox.
    Brak::clearResourceCaches();
    CRefPtr<JIngameUI> other(new JIngameUI());
    other->ensureValid();
    ASSERT_EQ(getMessageManager(), other->messages.get());
    ASSERT_EQ(getWideScreen(), other->wideScreen.get());
    const auto subtitle = [](JIngameUI& ui) { return ui.wideScreen->getSubtitle()->getTextImage()->text; };
    // Both heads are noted first because the slots form a ring of four, so the checks count steps
    // from the start. From head 0, a message and a cheat message lead to (0 + 2) % 4 = 2.
    const int head = hud->messages->getHead();
    const int otherHead = other->messages->getHead();

    hud->showMessage("mine", 0xFFFFFFFFu);
    hud->showCheatMessage("cheat", -1.0f);
    hud->showSubtitle("words");
    EXPECT_EQ(hud->messages->getHead(), (head + 2) % 4);
    EXPECT_EQ(subtitle(*hud), "words");
    EXPECT_EQ(other->messages->getHead(), otherHead);
    EXPECT_NE(subtitle(*other), "words");

    other->showMessage("theirs", 0xFFFFFFFFu);
    other->showSubtitle("others");
    EXPECT_EQ(other->messages->getHead(), (otherHead + 1) % 4);
    EXPECT_EQ(subtitle(*other), "others");
    EXPECT_EQ(hud->messages->getHead(), (head + 2) % 4);
    EXPECT_EQ(subtitle(*hud), "words");

    // A formula's fade calls reach the HUD's own lines, whether another
    // HUD's lines or none are published.
    const auto count = [](JIngameUI& ui, bool (*test)(const Brak::JAlpha&)) {
        int n = 0;
        // The test is called once for each slot, and its bool adds 0 or 1 to the count.
        for (int slot = 0; slot < JMessageManager::kSlots; ++slot)
            n += test(*ui.messages->getLine(slot).timer);
        return n;
    };
    const auto frozen = [](const Brak::JAlpha& timer) { return !timer.isRunning(); };
    // A line has ended when its timer has reached its full duration, whether by running out or by
    // being skipped.
    const auto ended = [](const Brak::JAlpha& timer) { return timer.getTime() >= timer.getIncreasingAlphaDuration(); };
    // The cast gives both list entries the same pointer type, which the braced list needs for its
    // type to be deduced.
    for (JMessageManager* published : {other->messages.get(), static_cast<JMessageManager*>(nullptr)}) {
        SCOPED_TRACE(published ? "the other HUD's lines published" : "no lines published");
        setMessageManager(published);
        hud->setMessageFadesRunning(false);
        EXPECT_EQ(count(*hud, frozen), JMessageManager::kSlots);
        EXPECT_EQ(count(*other, frozen), 0);
        hud->setMessageFadesRunning(true);
        EXPECT_EQ(count(*hud, frozen), 0);

        // Each HUD gets a fresh line, so the skip has a running fade to end in one and a running
        // fade to leave alone in the other.
        hud->showMessage("mine again", 0xFFFFFFFFu);
        other->showMessage("theirs again", 0xFFFFFFFFu);
        hud->skipMessageFades();
        EXPECT_EQ(count(*hud, ended), JMessageManager::kSlots);
        // Only the newest line is checked, because older slots of the other HUD may have reached
        // their end without any skip.
        EXPECT_FALSE(ended(*other->messages->getLine(other->messages->getHead()).timer)) << "its newest line stays";
    }
    other->setInvalid(true);
}

// The settings are written before build(), which reads them. With the aim off, the target marker
// is not made at all, while the radar exists but is hidden. An aircraft without layers in the
// image is no error: the silhouette stays null, silhouetteAbsent is set and no tow positions are
// collected.
TEST_F(IngameUITest, SettingsAndAnUnknownAircraft)
{
    getGameSettings().AimOn = false;
    getGameSettings().LightPanel = true;
    getQuickFlightSettings().userAircraft = "no_such_plane";
    build();
    EXPECT_FALSE(hud->targetMarker);
    EXPECT_FALSE(hud->radar->isVisible());
    EXPECT_TRUE(hud->panel->isLightPanel());
    EXPECT_FALSE(hud->silhouette);
    EXPECT_TRUE(hud->silhouetteAbsent);
    EXPECT_TRUE(hud->towPositions.empty());
}

TEST_F(IngameUITest, ABrokenImageGivesItsMessageNamingTheFile)
{
    using gametest::hudImageDescription;
    using gametest::withoutLayer;
    // An empty description means that the image file is deleted instead of rewritten.
    struct Case {
        const char* image;
        std::string description;
        const char* message;
    } const cases[] = {
        {"gameinterface", withoutLayer(hudImageDescription("gameinterface"), "big_aim"),
         "HUD image \"ui/game/gameinterface.psd\": No such object - \"big_aim\""},
        {"gunaim", withoutLayer(hudImageDescription("gunaim"), "\"small target\""),
         "HUD image \"ui/game/gunaim.psd\": No such object - \"small target\""},
        {"recovering", withoutLayer(hudImageDescription("recovering"), "progress"),
         "HUD image \"ui/game/recovering.psd\": No such object - \"progress\""},
        {"widescreen", gametest::withTextAsPixels(hudImageDescription("widescreen"), "finalText"),
         "HUD image \"ui/game/widescreen.psd\": Can't cast object \"finalText\" to \"Brak::JTextSheet\""},
        {"black", "", "\"ui/game/black.psd\""},
        // A text layer at a size the HUD has no font for, in each image
        // and part that turns text layers into HUD text.
        {"gameinterface", gametest::withTextSize(hudImageDescription("gameinterface"), "timer1", 960),
         "HUD image \"ui/game/gameinterface.psd\": Text layer \"timer1\": Unsupported font: Tahoma 960  Bold"},
        {"gameinterface", gametest::withTextSize(hudImageDescription("gameinterface"), "Qwerty", 25),
         "HUD image \"ui/game/gameinterface.psd\": Text layer \"Qwerty\": Unsupported font: Tahoma 25  Bold"},
        {"recovering", gametest::withTextSize(hudImageDescription("recovering"), "text", 21),
         "HUD image \"ui/game/recovering.psd\": Text layer \"text\": Unsupported font: Tahoma 21  Bold"},
    };
    // Each round breaks one image, builds a new HUD, compares the error and then writes the good
    // image back, so no case sees the damage of the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        const std::string path = std::string("ui/game/") + c.image + ".psd";
        if (c.description.empty())
            std::filesystem::remove(dir.path() / path);
        else
            writeImage(c.image, c.description);
        // Without this the new HUD could take the image from the cache and never read the broken
        // file.
        Brak::clearResourceCaches();
        CRefPtr<JIngameUI> other(new JIngameUI());
        try {
            other->ensureValid();
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            // For a deleted file only the path has to appear in the message; for a damaged one the
            // whole text must match.
            if (c.description.empty())
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            else
                EXPECT_EQ(std::string(e.what()), c.message);
        }
        other->setInvalid(true);
        // The good image returns and the cache is emptied again, so the next case, and the text
        // file check after the loop, start from whole images.
        writeImage(c.image, hudImageDescription(c.image));
        Brak::clearResourceCaches();
    }
    // "Locale/gameui.txt" may be absent, but not broken.
    dir.write("Locale/gameui.txt", "rocket");
    // The images are whole again here, so the error must come from the text file, whose key
    // "rocket" has no text after it.
    try {
        hud->ensureValid();
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("gameui.txt"), std::string::npos) << e.what();
    }
}

// Tow positions are looked up by number from 1 until a layer is missing. With p2 removed and p3
// added, the search finds p1, misses p2 and never reaches p3, so a gap in the numbering cuts off
// the later positions.
TEST_F(IngameUITest, GunPositionsStopAtTheFirstMissingNumber)
{
    // Layers 1 and 3 of the bomber: one tow position.
    std::string planes = gametest::withoutLayer(gametest::hudImageDescription("planes"), "demo_bomber_tow_p2");
    planes += "layer demo_bomber_tow_p3\n  rect 492 96 500 104\n  fill 230 180 60\nend\n";
    writeImage("planes", planes);
    build();
    ASSERT_EQ(hud->towPositions.size(), 1u);
    EXPECT_EQ(hud->towPositions[0]->getName(), "demo_bomber_tow_p1");
    // A second build keeps the silhouette it has.
    Brak::JGroup* silhouette = hud->silhouette.get();
    // Invalidating makes the next build() do its work again. The same pointer afterwards shows
    // that the silhouette was not made anew.
    hud->setInvalid(true);
    build();
    EXPECT_EQ(hud->silhouette.get(), silhouette);
}

// The HUD is built twice before any score is raised. If the rebuild added its score handler to the
// old one, handlerCount() would be 2.
TEST_F(IngameUITest, ScoresRoundHalfToEvenAndReachTheCountersOnceAfterARebuild)
{
    build();
    hud->setInvalid(true);
    build();
    // Without aircraft info, update() must still bring the score to both counters.
    hud->aircraftInfo = nullptr;
    // The three scores rule out other roundings: half up would turn 10.5 into 11, and cutting off
    // the fraction would turn 10.6 into 10. Half to even gives 10, 11 and 12.
    struct Case {
        float score;
        int shown;
    } const cases[] = {{10.5f, 10}, {10.6f, 11}, {11.5f, 12}};
    for (const Case& c : cases) {
        // The second argument is the score that the counters show.
        Scores::getMissionResults().OnScoresChanged.raise(0.0f, c.score);
        EXPECT_EQ(Scores::getMissionResults().OnScoresChanged.handlerCount(), 1u);
        hud->update();
        EXPECT_EQ(hud->panel->scores.value, c.shown) << c.score;
        EXPECT_EQ(hud->panel->lightScores.value, c.shown) << c.score;
    }
}

// A flight starts with the mission's initial score on the counters, not 0
// until the first change.
TEST_F(IngameUITest, CountersShowTheScoreTheFlightStartsWith)
{
    Scores::CMissionResults& results = Scores::getMissionResults();
    // Set before build(), since the counters must take the score during the build, with no change
    // event afterwards.
    results.setScores(100.0f);
    const int shown = int(std::lround(results.getTotalScores()));
    // A score of 0 would prove nothing, because untouched counters show 0 as well.
    ASSERT_NE(shown, 0);
    build();
    EXPECT_EQ(hud->panel->scores.value, shown);
    EXPECT_EQ(hud->panel->lightScores.value, shown);
    // The results object is shared and outlives the test, so its score is put back to 0.
    results.setScores(0.0f);
}

// Modes 0 and 3 show the big aim, mode 2 shows neither, and modes 9 and 10 run the letterbox
// without the aim.
TEST_F(IngameUITest, CameraModesShowTheBigAimAndRunTheLetterbox)
{
    build();
    struct Case {
        int mode, previous;
        bool bigAim, letterbox;
    } const cases[] = {
        {0, 2, true, false}, {2, 0, false, false}, {3, 2, true, false}, {9, 2, false, true}, {10, 9, false, true},
    };
    // The order matters: the last case, 9 to 10, leaves the letterbox on, which the change back to
    // mode 2 after the loop needs in order to slide it out.
    for (const Case& c : cases) {
        hud->onCameraModeChanged(c.mode, c.previous);
        EXPECT_EQ(hud->bigAim->isVisible(), c.bigAim) << c.mode;
        // The letterbox counts as running while its bars move, when the direction is not 0, or
        // once they are fully in.
        EXPECT_EQ(hud->wideScreen->getDirection() != 0 || hud->wideScreen->isShown(), c.letterbox) << c.mode;
    }
    // Leaving the cinematic modes slides the bars out.
    hud->onCameraModeChanged(2, 10);
    EXPECT_EQ(hud->wideScreen->getDirection(), -1);
}

// The faded scene hides the HUD layer, shows the black overlay and sets a hold time 2000 ms ahead
// of the clock. Until the hold is over, hideWideScreen() changes nothing and returns false, so
// callers must look at its result.
TEST_F(IngameUITest, HideWideScreenRefusesWhileTheFadedSceneHolds)
{
    build();
    hud->showWideScreenFaded();
    EXPECT_FALSE(hud->hudLayer->isVisible());
    EXPECT_TRUE(hud->blackOverlay->isVisible());
    EXPECT_EQ(hud->holdTime, std::int64_t(Brak::getClock().getTime()) + 2000);
    EXPECT_FALSE(hud->hideWideScreen());
    // Clearing the hold time lifts the refusal without moving the clock on by 2000 ms.
    hud->holdTime = 0;
    EXPECT_TRUE(hud->hideWideScreen());
    // The handler gives the HUD layer back when the letterbox ends.
    hud->onWideScreenStateChanged(false);
    EXPECT_TRUE(hud->hudLayer->isVisible());
}

// The overlay must stay visible for the whole fade out, or the black would vanish at once instead
// of fading. It is still shown 1999 ms into the 2000 ms fade and hidden at 2001 ms.
TEST_F(IngameUITest, FadingOutHidesTheOverlayWhenTheFadeEnds)
{
    build();
    hud->fadeScreen(true, 2000);
    EXPECT_TRUE(hud->blackOverlay->isVisible());
    hud->fadeScreen(false, 2000);
    EXPECT_TRUE(hud->blackOverlay->isVisible());
    advance(1999);
    EXPECT_TRUE(hud->blackOverlay->isVisible());
    advance(2);
    EXPECT_FALSE(hud->blackOverlay->isVisible());
}

// The countdown follows the mission time in world.timeMs. From 1500, steps of 1000 ms give 500,
// then -500; the value is not clamped to 0. Once it is no longer above zero, further updates leave
// it alone, so it stays at -500.
TEST_F(IngameUITest, TheCountdownStopsAtZero)
{
    build();
    hud->aircraftInfo = nullptr;
    hud->setMissionTimer(1500);
    world.timeMs += 1000;
    hud->update();
    EXPECT_EQ(hud->missionTimerMs, 500);
    world.timeMs += 1000;
    hud->update();
    EXPECT_EQ(hud->missionTimerMs, -500);
    world.timeMs += 1000;
    hud->update();
    EXPECT_EQ(hud->missionTimerMs, -500);
}

} // namespace
