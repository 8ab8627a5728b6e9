// The HUD root over the demo HUD images: the build and its failures, the
// localisation, the handlers, the letterbox operations, the countdown and
// the debug overlay (through the font's DrawText hook).
#include "game/frontend/gauges/GaugeFixture.h"

#include "engine/core/values/Clock.h"
#include "engine/render/core/Viewport.h"
#include "engine/render/shell/GlobalSettings.h"
#include "engine/ui/image/TextSheet.h"
#include "engine/world/terra/Terra.h"
#include "game/frontend/hud/MessageManager.h"
#include "game/frontend/hud/Radar.h"
#include "game/frontend/hud/SwitchableDevices.h"
#include "game/frontend/hud/WideScreen.h"
#include "game/mission/QuickFlight.h"
#include "game/mission/clock/SubClock.h"
#include "game/mission/scores/MissionResults.h"
#include "game/mission/util/MovingText.h"
#include "game/mission/world/WorldLoader.h"
#include "platform/d3dx9/D3DXFont.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using Brak::CRefPtr;

class IngameUITest : public gaugetest::GaugeTest {
protected:
    void SetUp() override
    {
        GaugeTest::SetUp();
        for (const char* name : {"black", "widescreen", "gunaim", "planes", "cur_target"})
            dir.write(std::string("ui/game/") + name + ".psd",
                      gaugetest::psdBytes(gaugetest::demoDescription(name), name));
        CStructuredDataText reader;
        reader.initFromText("finalText \"The end\" outOfMissionText \"Go back\" Recovering \"Recovering\" Ready \"Ready\"");
        getLocaleStrings().clear();
        getLocaleStrings().load(reader);
        terrain = new Brak::JTerra();
        setWorldTerrain(terrain.get());
        getQuickFlightSettings() = CQuickFlightSettings();
        getQuickFlightSettings().userAircraft = "demo_bomber";
        Brak::getProgramGlobals() = Brak::CProgramGlobals();
        hud->aircraftInfo = nullptr;
    }
    void TearDown() override
    {
        Brak::d3dx9::setDrawTextHook(nullptr);
        if (hud)
            hud->setInvalid(true);
        setWorldTerrain(nullptr);
        terrain = nullptr;
        getQuickFlightSettings() = CQuickFlightSettings();
        Brak::getProgramGlobals() = Brak::CProgramGlobals();
        Scores::getMissionResults().OnScoresChanged.removeAllHandlers();
        GaugeTest::TearDown();
    }
    void build()
    {
        hud->onGameStart(&info);
        ASSERT_FALSE(hud->isInvalid());
    }

    CRefPtr<Brak::JTerra> terrain;
};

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
    CRefPtr<JIngameUI> other(new JIngameUI());
    try {
        other->ensureValid();
        FAIL() << "no error";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("game instance"), std::string::npos) << e.what();
    }
    setGameWorld(&world);
}

TEST_F(IngameUITest, BuildMakesTheHudFromTheImages)
{
    dir.write("Locale/gameui.txt", "rocket \"RAKETEN\" Ready \"Bereit\"");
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
    // The bomb view's viewport covers the "bombview" layer's pixels.
    Brak::CVector3<float> low, high;
    CRefPtr<Brak::JNode> layer;
    ASSERT_TRUE(sheetBounds(*hud->mainImage->findNode("bombview", layer), low, high));
    EXPECT_EQ(hud->bombViewport->getMinCorner().x, low.x);
    EXPECT_EQ(hud->bombViewport->getMaxCorner().y, high.y);
    EXPECT_EQ(hud->bombViewport->getChild(0), terrain.get());
    EXPECT_EQ(terrain->getParent(), nullptr);
}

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

TEST_F(IngameUITest, AMissingImageOrLayerNamesIt)
{
    dir.write("ui/game/black.psd", gaugetest::psdBytes("image 4 4\nlayer other\n  rect 0 0 4 4\n  fill 0 0 0\nend\n", "b"));
    try {
        build();
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("black"), std::string::npos) << e.what();
    }
}

TEST_F(IngameUITest, ScoresRoundHalfToEvenAndReachTheCountersOnceAfterARebuild)
{
    build();
    hud->setInvalid(true);
    build();
    hud->aircraftInfo = nullptr;
    struct Case {
        float score;
        int shown;
    } const cases[] = {{10.5f, 10}, {10.6f, 11}, {11.5f, 12}};
    for (const Case& c : cases) {
        Scores::getMissionResults().OnScoresChanged.raise(0.0f, c.score);
        EXPECT_EQ(Scores::getMissionResults().OnScoresChanged.handlerCount(), 1u);
        hud->update();
        EXPECT_EQ(hud->panel->scores.value, c.shown) << c.score;
        EXPECT_EQ(hud->panel->lightScores.value, c.shown) << c.score;
    }
}

TEST_F(IngameUITest, CameraModesShowTheBigAimAndRunTheLetterbox)
{
    build();
    struct Case {
        int mode, previous;
        bool bigAim, letterbox;
    } const cases[] = {
        {0, 2, true, false}, {2, 0, false, false}, {3, 2, true, false}, {9, 2, false, true}, {10, 9, false, true},
    };
    for (const Case& c : cases) {
        hud->onCameraModeChanged(c.mode, c.previous);
        EXPECT_EQ(hud->bigAim->isVisible(), c.bigAim) << c.mode;
        EXPECT_EQ(hud->wideScreen->getDirection() != 0 || hud->wideScreen->isShown(), c.letterbox) << c.mode;
    }
    // Leaving the cinematic modes slides the bars out.
    hud->onCameraModeChanged(2, 10);
    EXPECT_EQ(hud->wideScreen->getDirection(), -1);
}

TEST_F(IngameUITest, HideWideScreenRefusesWhileTheFadedSceneHolds)
{
    build();
    hud->showWideScreenFaded();
    EXPECT_FALSE(hud->hudLayer->isVisible());
    EXPECT_TRUE(hud->blackOverlay->isVisible());
    EXPECT_EQ(hud->holdTime, std::int64_t(Brak::getClock().getTime()) + 2000);
    EXPECT_FALSE(hud->hideWideScreen());
    hud->holdTime = 0;
    EXPECT_TRUE(hud->hideWideScreen());
    // The handler gives the HUD layer back when the letterbox ends.
    hud->onWideScreenStateChanged(false);
    EXPECT_TRUE(hud->hudLayer->isVisible());
}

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
