// The HUD's frame: the capture keys and the frame ring, the sun keys, the
// viewer mode, the debug keys, the gun aim marks, the out-of-area warning,
// the final sequence and the emblem's colours.
#include "game/frontend/hud/IngameUIFixture.h"

#include "engine/core/values/AlphaController.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/values/Clock.h"
#include "engine/render/core/Frame.h"
#include "engine/ui/image/PictureSheet.h"
#include "engine/ui/image/TextSheet.h"
#include "game/frontend/hud/Radar.h"
#include "game/frontend/widgets/MovingText.h"
#include "game/mission/clock/GameClock.h"
#include "game/mission/clock/SubClock.h"
#include "game/support/FakeMission.h"
#include "game/support/ManualGameClock.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

using Brak::CRefPtr;
using Brak::CVector4;
using hudroottest::IngameUITest;
using V3 = Brak::CVector3<float>;

constexpr float kDegree = 0.017453292f;

// The layer's colour through its material's "color" ((-1,...) for none).
CVector4<float> colourOf(Brak::JNode& node)
{
    auto* sheet = dynamic_cast<Brak::JPictureSheet*>(&node);
    if (!sheet || !sheet->getMaterial())
        return CVector4<float>(-1, -1, -1, -1);
    const auto& table = sheet->getMaterial()->getVectorParameters();
    const auto it = table.find("color");
    if (it == table.end() || !it->second.get())
        return CVector4<float>(-1, -1, -1, -1);
    return it->second.get()->getValue();
}

class HudFrameTest : public IngameUITest {
protected:
    void TearDown() override
    {
        Brak::setSceneRoot(nullptr);
        IngameUITest::TearDown();
    }
    // An engine frame of ms with the HUD as the scene root, ms of game time
    // passed.
    void frame(int ms = 20)
    {
        Brak::setSceneRoot(hud);
        world.timeMs += ms;
        Brak::frameMove(std::uint32_t(ms));
    }
    void press(SDL_Scancode scancode, int heldFrames = 1)
    {
        key(scancode, true);
        for (int i = 0; i < heldFrames; ++i)
            frame();
        key(scancode, false);
        frame();
    }
};

TEST_F(HudFrameTest, CaptureKeysActOncePerPress)
{
    Brak::getProgramGlobals().captureTools = true;
    Brak::getProgramGlobals().frameRingCapture = true;
    Brak::getProgramGlobals().bufferDuration = 200;
    Brak::getProgramGlobals().bufferFramesPerSecond = 25;
    build();
    frame();
    // F10 held for three frames toggles once.
    press(SDL_SCANCODE_F10, 3);
    EXPECT_FALSE(hud->isVisible());
    press(SDL_SCANCODE_F10, 1);
    EXPECT_TRUE(hud->isVisible());
    // F11 held writes the ring once.
    const int saves = Brak::getCaptureSettings().ringSaves;
    press(SDL_SCANCODE_F11, 4);
    EXPECT_EQ(Brak::getCaptureSettings().ringSaves, saves + 1);
    press(SDL_SCANCODE_F11, 1);
    EXPECT_EQ(Brak::getCaptureSettings().ringSaves, saves + 2);
    // F12 starts the fixed-step capture and hides the HUD; again undoes both.
    press(SDL_SCANCODE_F12, 2);
    EXPECT_EQ(Brak::getCaptureSettings().fixedStepMs, 41);
    EXPECT_EQ(Brak::getCaptureSettings().fixedPattern, "capt%04d.bmp");
    EXPECT_TRUE(getCaptureKeys().capturing);
    EXPECT_FALSE(hud->isVisible());
    press(SDL_SCANCODE_F12, 2);
    EXPECT_EQ(Brak::getCaptureSettings().fixedStepMs, 0);
    EXPECT_FALSE(getCaptureKeys().capturing);
    EXPECT_TRUE(hud->isVisible());
    // Without the capture tools the keys do nothing.
    Brak::getProgramGlobals().captureTools = false;
    press(SDL_SCANCODE_F10);
    press(SDL_SCANCODE_F12);
    EXPECT_TRUE(hud->isVisible());
    EXPECT_EQ(Brak::getCaptureSettings().fixedStepMs, 0);
}

// A capture started under one HUD is the next HUD's to stop: a key still
// held across the change is no new press, and F12 then ends the capture.
TEST_F(HudFrameTest, CaptureFlagAndKeyHistoriesOutliveTheHud)
{
    Brak::getProgramGlobals().captureTools = true;
    build();
    frame();
    key(SDL_SCANCODE_F12, true);
    key(SDL_SCANCODE_F10, true);
    frame();
    EXPECT_EQ(Brak::getCaptureSettings().fixedStepMs, 41);
    EXPECT_FALSE(hud->isVisible());
    // The next flight's HUD, both keys still held.
    hud->setInvalid(true);
    hud = new JIngameUI();
    hud->aircraftInfo = &info;
    hudServices.hud.hud = hud.get();
    build();
    frame();
    EXPECT_EQ(Brak::getCaptureSettings().fixedStepMs, 41) << "a held F12 pressed again";
    EXPECT_TRUE(hud->isVisible()) << "a held F10 pressed again";
    key(SDL_SCANCODE_F10, false);
    key(SDL_SCANCODE_F12, false);
    frame();
    press(SDL_SCANCODE_F12);
    EXPECT_EQ(Brak::getCaptureSettings().fixedStepMs, 0);
    EXPECT_FALSE(getCaptureKeys().capturing);
    EXPECT_TRUE(hud->isVisible());
}

TEST_F(HudFrameTest, TheFrameRingFollowsTheCaptureSettings)
{
    struct Case {
        int duration, fps;
        int length, interval;
    } const cases[] = {{10000, 25, 250, 40}, {10000, 0, 0, 0}, {0, 25, 0, 0}, {200, 25, 5, 40}, {-100, 25, 0, 0},
                       // Ten minutes at 100 a second keeps the frames of 1024 x 768 that fit in 1 GiB.
                       {600000, 100, 341, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.duration << " ms, " << c.fps << " fps");
        Brak::stopFrameBuffer();
        Brak::getProgramGlobals().captureTools = true;
        Brak::getProgramGlobals().frameRingCapture = true;
        Brak::getProgramGlobals().bufferDuration = c.duration;
        Brak::getProgramGlobals().bufferFramesPerSecond = c.fps;
        hud->setInvalid(true);
        build();
        EXPECT_EQ(Brak::getCaptureSettings().ringLength, c.length);
        EXPECT_EQ(Brak::getCaptureSettings().ringIntervalMs, c.interval);
    }
}

TEST(HudSunKeys, StepFiveDegreesFromTheNearestStepWithinZeroAndPi)
{
    struct Case {
        float angle;
        int direction;
        float result;
    } const cases[] = {
        {0.0f, -1, 0.0f},                      // Page Up at 0 stays 0
        {3.1f, 1, 3.1415927f},                 // Page Down near the top gives pi exactly
        {10 * kDegree, -1, 5 * kDegree},       // Page Up
        {10 * kDegree, 1, 15 * kDegree},       // Page Down
        {11.5f * kDegree, -1, 5 * kDegree},    // from the nearest step
        {2.4f * kDegree, -1, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(sunKeyAngle(c.angle, c.direction), c.result, 1e-6f) << c.angle << " " << c.direction;
    EXPECT_EQ(sunKeyAngle(3.1f, 1), 3.1415927f);
    // Both keys in one frame step from the same angle: Page Down wins.
    const float a = 10 * kDegree;
    EXPECT_NEAR(sunKeyAngle(a, 1), 15 * kDegree, 1e-6f);
}

TEST_F(HudFrameTest, ViewerModeStopsAfterTheKeys)
{
    gametest::ManualGameClock clock{hudServices};
    Brak::getProgramGlobals().viewerEnable = true;
    build();
    EXPECT_EQ(clock.speeds, std::vector<float>{0.0f}) << "the viewer stops the game clock";
    ASSERT_TRUE(hud->viewerCamera);
    hud->setMissionTimer(5000);
    frame(1000);
    EXPECT_EQ(hud->missionTimerMs, 5000);
    Brak::getProgramGlobals().viewerEnable = false;
    frame(1000);
    EXPECT_EQ(hud->missionTimerMs, 3000);
}

TEST_F(HudFrameTest, TheDebugKeysMeasureTimeAndPosition)
{
    JSubClock clock;
    hudServices.clock = &clock;
    clock.setRunning(true);
    getQuickFlightSettings().debugInfo = true;
    build();
    const auto tick = [&](int ms) {
        advance(std::uint32_t(ms));
        clock.update();
        world.timeMs += ms;
        hud->update();
    };
    key(SDL_SCANCODE_Z, true);
    tick(100);
    tick(250);
    EXPECT_NEAR(hud->measuredTime, 0.35f, 1e-5f);
    key(SDL_SCANCODE_Z, false);
    tick(100);
    EXPECT_NEAR(hud->measuredTime, 0.35f, 1e-5f) << "kept while Z is up";
    key(SDL_SCANCODE_Z, true);
    tick(40);
    EXPECT_NEAR(hud->measuredTime, 0.04f, 1e-5f) << "a new press starts again";
    key(SDL_SCANCODE_Z, false);

    info.at = V3(10, 20, 30);
    key(SDL_SCANCODE_X, true);
    tick(10);
    key(SDL_SCANCODE_X, false);
    info.at = V3(50, 60, 70);
    tick(10);
    EXPECT_EQ(hud->referencePosition, V3(10, 20, 30));
    hudServices.clock = nullptr;
}

TEST_F(HudFrameTest, TheWarningMeetsAnAircraftOutsideTheCircle)
{
    gametest::FakeMission mission;
    mission.circle = CMissionCircle{0.0f, 0.0f, 1000.0f};
    build();
    // On the rim: none.
    info.at = V3(600, 500, 800);
    frame();
    EXPECT_FALSE(hud->mainMessage->isVisible());
    // Outside: the text on both, for 3000 ms.
    info.at = V3(600, 500, 801);
    frame();
    ASSERT_TRUE(hud->mainMessage->isVisible());
    EXPECT_TRUE(hud->mainMessageShadow->isVisible());
    auto* text = dynamic_cast<Brak::JTextSheet*>(hud->mainMessage.get());
    ASSERT_TRUE(text && text->getTextImage());
    EXPECT_EQ(text->getTextImage()->text, "Go back");
    frame(2900);
    EXPECT_TRUE(hud->mainMessage->isVisible());
    // Hidden after 3000 ms, then met again.
    advance(200);
    EXPECT_FALSE(hud->mainMessage->isVisible());
    EXPECT_FALSE(hud->mainMessageShadow->isVisible());
    frame();
    EXPECT_TRUE(hud->mainMessage->isVisible());
    EXPECT_TRUE(hud->radar->compass->isVisible()) << "the compass blinks but stays";
}

TEST_F(HudFrameTest, TheLowestFrameRateIgnoresAStillFrame)
{
    build();
    EXPECT_EQ(hud->lowestFrameRate, FLT_MAX);
    frame(20);
    frame(50);
    EXPECT_FLOAT_EQ(hud->lowestFrameRate, 20.0f);
    frame(0);
    EXPECT_FLOAT_EQ(hud->lowestFrameRate, 20.0f) << "a still frame has no rate";
    frame(10);
    EXPECT_FLOAT_EQ(hud->lowestFrameRate, 20.0f);
}

TEST_F(HudFrameTest, TheFinalSequenceRunsItsFourStates)
{
    gametest::ManualGameClock clock{hudServices};
    build();
    frame();
    // Idle.
    EXPECT_EQ(hud->holdTime, 0);
    // Waiting: the letterbox and the overlay come.
    hud->showWideScreenFaded();
    frame(1990);
    EXPECT_FALSE(hud->finalText->isVisible());
    EXPECT_TRUE(clock.speeds.empty());
    // Final text: the clock stopped, the terrain hidden.
    frame(20);
    EXPECT_TRUE(hud->finalText->isVisible());
    EXPECT_EQ(clock.speeds, std::vector<float>{0.0f});
    EXPECT_FALSE(terrain->isVisible());
    EXPECT_EQ(hud->finalText->getCycles(), 0);
    // Emblem once the text has scrolled through.
    const std::int64_t cycle = hud->finalText->getCycleTime();
    for (std::int64_t t = 0; t < cycle + 100 && hud->holdTime != 0; t += 100)
        frame(100);
    EXPECT_EQ(hud->holdTime, 0);
    EXPECT_FALSE(hud->finalText->isVisible());
    EXPECT_TRUE(terrain->isVisible());
    EXPECT_EQ(clock.speeds, (std::vector<float>{0.0f, 1.0f}));
    EXPECT_TRUE(hud->emblem->isVisible());
    // The overlay fades out (its timers start when first read, as drawing
    // reads them).
    EXPECT_TRUE(hud->blackOverlay->isVisible());
    frame(1990);
    EXPECT_TRUE(hud->blackOverlay->isVisible());
    frame(20);
    EXPECT_FALSE(hud->blackOverlay->isVisible());
    // It stays in the emblem state.
    frame(1000);
    EXPECT_EQ(clock.speeds.size(), 2u);
    EXPECT_TRUE(hud->emblem->isVisible());
}

TEST_F(HudFrameTest, TheEmblemFadesInWithRaysInOppositePhase)
{
    build();
    hud->emblemClock->setTime(0);
    hud->emblemClock->setRunning(true);
    Brak::JNode& raf = *hud->emblem->getChild(2);
    Brak::JNode& rays1 = *hud->emblem->getChild(1);
    Brak::JNode& rays2 = *hud->emblem->getChild(0);
    struct Case {
        float at;
        float raf, rays;
    } const cases[] = {{0.0f, 0, 0}, {0.6f, 0, 0}, {0.675f, 0.5f, 0}, {0.75f, 1, 0}, {0.825f, 1, 0.5f}, {0.9f, 1, 1}};
    std::uint32_t now = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        const auto target = std::uint32_t(std::lround(c.at * 26000.0f));
        advance(target - now);
        now = target;
        EXPECT_NEAR(colourOf(raf).w, c.raf, 1e-3f);
        EXPECT_EQ(colourOf(raf).x, 1.0f);
        // The pulses run 0.3 to 0.8 against 0.8 to 0.3: their sum is fixed.
        EXPECT_NEAR(colourOf(rays1).w + colourOf(rays2).w, 1.1f * c.rays, 1e-3f);
    }
}

} // namespace

namespace {

// The screen pixel (1024 x 768, y down) of the middle of a layer's bounds.
V3 pixelCentre(Brak::JNode& layer)
{
    V3 low, high;
    sheetBounds(layer, low, high);
    const Brak::CMatrix& m = layer.getWorldMatrix();
    const V3 mid((low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, 0.0f);
    const float x = mid.x * m._11 + mid.y * m._21 + m._41;
    const float y = mid.x * m._12 + mid.y * m._22 + m._42;
    return V3((x + 1.0f) * 512.0f, (1.0f - y) * 384.0f, 0.0f);
}

TEST_F(HudFrameTest, GunAimMarksFollowTheNoseAboveTheGround)
{
    // The camera 100 above the ground looking along +z (90 degrees, square).
    Brak::CMatrix place = Brak::CMatrix::identity();
    place._42 = 100.0f;
    useCamera(place);
    build();
    struct Case {
        V3 at;
        bool shown;
        float x, y;
    } const cases[] = {
        {V3(0, 100, 0), true, 512, 384},   // straight ahead: the screen centre
        {V3(15, 85, 0), true, 768, 576},   // the near point at (0.5, -0.5)
        {V3(15, 3.0f, 0), false, 0, 0},    // 3.0 above the ground
        {V3(15, 3.01f, 0), true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << " " << c.at.y);
        info.at = c.at;
        info.nose = V3(0, 0, 1);
        frame();
        EXPECT_EQ(hud->bigTarget->isVisible(), c.shown);
        EXPECT_EQ(hud->smallTarget->isVisible(), c.shown);
        if (!c.shown || c.x == 0)
            continue;
        const V3 centre = pixelCentre(*hud->bigTarget);
        EXPECT_NEAR(centre.x, c.x, 1e-3f);
        EXPECT_NEAR(centre.y, c.y, 1e-3f);
        // Whole pixels.
        const Brak::CMatrix& m = hud->bigTarget->getTransformSlot().getValueOr(Brak::CMatrix::identity());
        EXPECT_EQ(m._41, std::floor(m._41));
        EXPECT_EQ(m._42, std::floor(m._42));
    }
}

} // namespace
