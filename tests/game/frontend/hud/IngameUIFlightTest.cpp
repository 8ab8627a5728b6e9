// The HUD root among the flight's real objects: the build's order of
// loads, moves and hooks, the camera-mode, tower and bonus handlers, the
// letterbox operations against the flight manager and the player control,
// the target marker and the gun aim marks, and the final sequence's calls
// on the sky, the sounds, the flight and the target camera.
#include "game/frontend/hud/HudFlightFixture.h"

#include "engine/core/text/StructuredDataText.h"
#include "engine/core/values/Clock.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/Viewport.h"
#include "engine/render/framework/FrameTiming.h"
#include "engine/render/sound/Sound3D.h"
#include "engine/ui/image/LayeredImageReader.h"
#include "engine/ui/image/TextSheet.h"
#include "engine/ui/image/TextSheetImage.h"
#include "game/frontend/hud/HudPlacement.h"
#include "game/frontend/hud/Radar.h"
#include "game/frontend/hud/SwitchableDevices.h"
#include "game/frontend/hud/WideScreen.h"
#include "game/frontend/widgets/MovingText.h"
#include "game/mission/camera/CameraValues.h"
#include "game/objects/weapons/Gun.h"
#include "game/objects/weapons/Tower.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using hudflighttest::HudFlightFixture;
using hudflighttest::V3;
using Brak::CMatrix;
using Brak::CRefPtr;

// Every layered image read passes here first (its name after "ui/game/").
std::function<void(const std::string&)> imageRead;

// Stands in for the normal loader and passes the read on to it. The report comes before the load,
// so a test sees the HUD as it was when it asked for the image. The test's lambda is reached
// through the global because a plain function cannot capture it.
void recordingLoader(CRefPtr<Brak::JScene>& out, const CRefPtr<JMappedMemory>& file)
{
    if (imageRead) {
        const std::string name = file->getName();
        const std::size_t at = name.find("ui/game/");
        // Skips the 8 characters of "ui/game/", so "ui/game/black.psd" is reported as "black.psd";
        // a name without that folder is reported whole.
        imageRead(at == std::string::npos ? name : name.substr(at + 8));
    }
    Brak::loadLayeredImage(out, file);
}

// Drives the HUD by whole engine frames. The helpers move game time and engine time together, and
// TearDown undoes the loader a test may have swapped in.
class HudFlight : public HudFlightFixture {
protected:
    void SetUp() override
    {
        HudFlightFixture::SetUp();
        // The last number, 100000, is also the maxDistance the final sequence's test expects on
        // the target camera.
        mission.circle = CMissionCircle{0.0f, 0.0f, 100000.0f};
    }
    void TearDown() override
    {
        // The function may hold references to locals of a test body that has ended, so it is
        // dropped before the base class tears the scene down.
        imageRead = nullptr;
        Brak::UI::installLayeredImageLoader();
        HudFlightFixture::TearDown();
    }
    // An engine frame of ms with the HUD as the scene root, ms of game
    // time passed.
    void tick(int ms = 20)
    {
        Brak::setSceneRoot(ui);
        // Game time is moved by hand and before the frame, so whatever reads it during the update
        // sees the new time.
        world.timeMs += ms;
        Brak::frameMove(std::uint32_t(ms));
    }
    // n frames of 100 ms: the letterbox slides.
    void slide(int n)
    {
        // The tests below call this with 5, half a second, and then require the bars to be fully
        // shown.
        for (int i = 0; i < n; ++i)
            tick(100);
    }
    // Looks at the direct children of the world's root and compares the sound file's name, so
    // other sounds placed there are not counted.
    std::size_t bonusSoundsInWorld() const
    {
        std::size_t n = 0;
        for (std::size_t i = 0; i < world.root->getChildCount(); ++i)
            if (auto* sound = dynamic_cast<JGameSound3D*>(world.root->getChild(i)))
                n += sound->getParams().fname == "bonus.wav" ? 1 : 0;
        return n;
    }
};

// The build is watched from outside: at each image read, and once after the build, all unfinished
// steps are tested and the new ones logged. The order is thus proven across image reads. Steps
// that finish between the same two reads, such as "strings" and "labels", are logged in the
// table's order.
TEST_F(HudFlight, TheBuildLoadsMovesAndHooksInOrder)
{
    // The fixture loaded "R" for Ready, so "Bereit" can come from this file alone and shows when
    // the build has read it.
    dir.write("Locale/gameui.txt", "rocket \"RAKETEN\" Ready \"Bereit\"");
    Brak::getProgramGlobals().captureTools = true;
    Brak::getProgramGlobals().frameRingCapture = true;
    // 200 ms at 25 frames a second gives a ring of 200 * 25 / 1000 = 5 frames, the length the
    // "ring" step waits for.
    Brak::getProgramGlobals().bufferDuration = 200;
    Brak::getProgramGlobals().bufferFramesPerSecond = 25;
    // Set beforehand so that its clearing can be seen; the same goes for the control made invalid
    // below. Without this, both steps would already hold at the first image read.
    world.setNamedFlag("noskip", true);
    control->setInvalid(true);
    Scores::CMissionResults& results = Scores::getMissionResults();
    // Other objects may have hooked these events already, so the steps compare against the counts
    // before the build, plus one.
    const std::size_t modeHooks = control->onCameraModeChanged.handlerCount();
    const std::size_t scoreHooks = results.OnScoresChanged.handlerCount();
    const std::size_t bonusHooks = results.OnBonusChanged.handlerCount();

    // What the build has done so far, each step named once when first seen.
    const std::vector<std::pair<std::string, std::function<bool()>>> steps = {
        {"layer", [&] { return ui->hudLayer && ui->hudLayer->getParent() == ui.get(); }},
        {"main image", [&] { return ui->mainImage && ui->mainImage->getParent() == ui->hudLayer.get(); }},
        {"strings", [&] { return getLocaleStrings().getStrings().count("Ready") && getLocaleStrings().get("Ready") == "Bereit"; }},
        {"labels", [&] { return getHudLabels().rocket == "RAKETEN"; }},
        {"panel", [&] { return ui->panel && ui->panel->getParent() == ui->mainImage.get(); }},
        // The radar reads the target image.
        {"radar", [&] { return ui->radar && ui->radar->getParent() == ui->mainImage.get(); }},
        {"control", [&] { return !control->isInvalid(); }},
        {"bomb view", [&] {
             CRefPtr<Brak::JNode> aim, frame;
             return ui->bombView && ui->bombViewport && control->getViewport() == ui->bombViewport.get() &&
                    ui->bombViewport->getChildCount() == 1 && ui->bombViewport->getChild(0) == terra.get() &&
                    ui->bombView->getChildCount() == 3 && ui->bombView->getChild(2)->getName() == "bombview_frame";
         }},
        {"overlay", [&] { return ui->blackOverlay && ui->overlayImage && ui->overlayImage->getParent() == ui.get(); }},
        {"emblem", [&] { return ui->emblem && ui->emblem->getChildCount() == 3 && ui->finalText; }},
        {"messages", [&] { return ui->messages && getMessageManager() == ui->messages.get(); }},
        {"letterbox", [&] {
             return ui->wideScreen && getWideScreen() == ui->wideScreen.get() &&
                    ui->wideScreen->onStateChanged.handlerCount() == 1;
         }},
        {"marker", [&] { return bool(ui->targetMarker); }},
        {"big aim", [&] { return bool(ui->bigAim); }},
        {"gun aim", [&] { return ui->bigTarget && ui->smallTarget; }},
        {"silhouette", [&] { return ui->silhouette && ui->towPositions.size() == 2; }},
        {"tower hook", [&] { return plane->onTowerSwitch.handlerCount() == 1; }},
        {"main message", [&] { return ui->mainMessage && ui->mainMessageShadow; }},
        {"mode hook", [&] { return control->onCameraModeChanged.handlerCount() == modeHooks + 1; }},
        {"score hooks", [&] {
             return results.OnScoresChanged.handlerCount() == scoreHooks + 1 &&
                    results.OnBonusChanged.handlerCount() == bonusHooks + 1;
         }},
        {"ring", [&] { return Brak::getCaptureSettings().ringLength == 5; }},
        {"noskip", [&] { return !world.namedFlag("noskip"); }},
    };
    // A step is logged the first time it holds and not tested again, so a later change of state
    // cannot log it twice.
    std::vector<bool> seen(steps.size(), false);
    std::vector<std::string> log;
    // Runs from the first read on, while most members are still empty; that is why the conditions
    // test a pointer before following it.
    const auto note = [&] {
        for (std::size_t i = 0; i < steps.size(); ++i)
            if (!seen[i] && steps[i].second()) {
                seen[i] = true;
                log.push_back(steps[i].first);
            }
    };
    imageRead = [&](const std::string& name) {
        // Noted before the read itself is logged, so steps finished earlier stand above it in the
        // log.
        note();
        log.push_back("read " + name);
    };
    // Must come after the fixture's SetUp, which installs the normal loader, and before start(),
    // which reads the images.
    Brak::setLayeredImageLoader(&recordingLoader);
    start();
    // Nothing is read after planes.psd, so the steps from "silhouette" to "noskip" are picked up
    // here.
    note();

    const std::vector<std::string> expected = {
        "layer",
        "read gameinterface.psd",
        "main image",
        "strings",
        "labels",
        "read recovering.psd",
        "panel",
        "read target.psd",
        "radar",
        "control",
        "bomb view",
        "read black.psd",
        "overlay",
        "read widescreen.psd",
        "emblem",
        "messages",
        "letterbox",
        "read cur_target.psd",
        "marker",
        "big aim",
        "read gunaim.psd",
        "gun aim",
        "read planes.psd",
        "silhouette",
        "tower hook",
        "main message",
        "mode hook",
        "score hooks",
        "ring",
        "noskip",
    };
    EXPECT_EQ(log, expected);
}

// First the change goes through the player control, to show that its event reaches the HUD; then
// the handler is called directly with chosen pairs of new and previous mode. The cases build on
// each other, because the letterbox keeps its direction from one to the next.
TEST_F(HudFlight, CameraModesTowersAndTheQueryExclusion)
{
    start();
    auto& model = dynamic_cast<Brak::JGroup&>(*plane->model);
    model.setFlagBits(2, 0, Brak::JNode::FlagAssign, Brak::JNode::FlagSelf | Brak::JNode::FlagChildren);
    ASSERT_EQ(ui->towPositions.size(), 2u);
    // The player control's change reaches the handler.
    control->setCameraMode(0);
    EXPECT_TRUE(manager->isQueryExcluded(&model));

    // Mode 0 shows the big aim and excludes the player's model from queries; mode 3 shows the big
    // aim and the silhouette. Modes 9 and 10 send the bars up (1), and leaving them sends the bars
    // down (-1), unless the final sequence holds. Until 9 is entered the direction stays 0.
    struct Case {
        int mode, previous;
        bool hold;
        bool bigAim, silhouette, excluded;
        // The letterbox's direction after the change.
        int letterbox;
    } const cases[] = {
        {0, 2, false, true, false, true, 0},
        {3, 0, false, true, true, false, 0},
        {2, 3, false, false, false, false, 0},
        {0, 2, false, true, false, true, 0},
        {1, 0, false, false, false, false, 0},
        {9, 2, false, false, false, false, 1},
        {10, 9, false, false, false, false, 1},
        {2, 10, false, false, false, false, -1},
        {10, 2, false, false, false, false, 1},
        {2, 10, true, false, false, false, 1},
        {3, 10, false, true, true, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.previous << " -> " << c.mode << (c.hold ? " held" : ""));
        // Flag value 2 is zeroed before each case, so the all-ones value expected for a model that
        // is not excluded must have been written by the handler.
        model.setFlagBits(2, 0, Brak::JNode::FlagAssign, Brak::JNode::FlagSelf | Brak::JNode::FlagChildren);
        // Any running hold is stood for by 1. With it the change from 10 to 2 leaves the direction
        // at 1, where the same change without it gives -1.
        ui->holdTime = c.hold ? 1 : 0;
        ui->onCameraModeChanged(c.mode, c.previous);
        EXPECT_EQ(ui->bigAim->isVisible(), c.bigAim);
        EXPECT_EQ(ui->silhouette->isVisible(), c.silhouette);
        EXPECT_EQ(manager->isQueryExcluded(&model), c.excluded);
        // Taken out, the model and its parts answer every query again.
        EXPECT_EQ(model.getFlagValue(2), c.excluded ? 0u : 0xFFFFFFFFu);
        EXPECT_EQ(model.getChild(0)->getFlagValue(2), c.excluded ? 0u : 0xFFFFFFFFu);
        EXPECT_EQ(ui->wideScreen->getDirection(), c.letterbox);
        if (c.silhouette) {
            // The player starts in the first tower, so the first gun position is shown and the
            // second hidden.
            EXPECT_TRUE(ui->towPositions[0]->isVisible());
            EXPECT_FALSE(ui->towPositions[1]->isVisible());
        }
    }
    ui->holdTime = 0;
    // The aircraft's tower switch shows the other gun position.
    plane->switchTower();
    EXPECT_FALSE(ui->towPositions[0]->isVisible());
    EXPECT_TRUE(ui->towPositions[1]->isVisible());

    // Without gun positions the silhouette is left as it is.
    dir.write("ui/game/planes.psd",
              gametest::hudImageBytes(gametest::withoutLayer(gametest::withoutLayer(hudflighttest::planesFor("testplane"),
                                                                                    "testplane_tow_p1"),
                                                             "testplane_tow_p2"),
                                      "planes"));
    // The first HUD has to let go of its hooks, and the cached planes.psd has to go, or the second
    // HUD would get the old image with its gun positions.
    ui->setInvalid(true);
    Brak::clearResourceCaches();
    CRefPtr<JIngameUI> other(new JIngameUI());
    other->onGameStart();
    ASSERT_TRUE(other->silhouette);
    EXPECT_TRUE(other->towPositions.empty());
    // One handler: the first HUD's hook is gone and the second HUD made its own, even with no
    // positions to switch.
    EXPECT_EQ(plane->onTowerSwitch.handlerCount(), 1u) << "the tower hook of the silhouette";
    // Starting from both states shows that the handler leaves the visibility alone, rather than
    // happening to set the expected one.
    for (const bool shown : {false, true}) {
        other->silhouette->setVisible(shown);
        other->onCameraModeChanged(3, 2);
        EXPECT_EQ(other->silhouette->isVisible(), shown);
        other->onCameraModeChanged(2, 3);
        EXPECT_EQ(other->silhouette->isVisible(), shown);
    }
    // TearDown invalidates the fixture's HUD but does not know this one.
    other->setInvalid(true);
}

// A chime needs three things: a count that went up, a kind that is not silent and no final
// sequence running. A new chime takes the place of the one before, so at most one is in the world.
TEST_F(HudFlight, TheBonusChimePlaysOnAnIncreaseOneAtATime)
{
    start();
    struct Case {
        int kind, from, to;
        bool hold;
        bool chime;
    } const cases[] = {
        {0, 0, 1, false, true},  // a new bonus
        {1, 2, 3, false, true},  // the next one replaces the first
        {2, 3, 2, false, false}, // a bonus used
        {3, 1, 1, false, false},
        {5, 0, 1, false, false}, // kind 5 is silent
        {0, 1, 2, true, false},  // the final sequence holds
        {3, 0, 2, false, true},
    };
    // Holds a reference to the last chime, so it outlives its removal: its parent can still be
    // checked, and a new sound cannot turn up at the same address.
    CRefPtr<Brak::JNode> previous;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << ": " << c.from << " -> " << c.to);
        ui->holdTime = c.hold ? 1 : 0;
        // Raised on the mission results, so the hook made by the build is tested along with the
        // handler.
        Scores::getMissionResults().OnBonusChanged.raise(c.kind, c.from, c.to);
        if (c.chime) {
            ASSERT_TRUE(ui->bonusSound);
            EXPECT_NE(ui->bonusSound, previous);
            EXPECT_EQ(ui->bonusSound->getParent(), world.root.get());
            EXPECT_TRUE(ui->bonusSound->isVisible());
            auto* sound = dynamic_cast<JGameSound3D*>(ui->bonusSound.get());
            ASSERT_TRUE(sound && sound->getSoundNode());
            EXPECT_FALSE(sound->getSoundNode()->isLooping());
            if (previous) {
                EXPECT_EQ(previous->getParent(), nullptr) << "the chime before is taken away";
            }
            previous = ui->bonusSound;
        } else {
            // A silent case leaves the last chime in place; it does not stop it.
            EXPECT_EQ(ui->bonusSound, previous);
        }
        EXPECT_EQ(bonusSoundsInWorld(), previous ? 1u : 0u);
        // The panel's counter follows the new count even when no chime sounds, as in the held case
        // from 1 to 2. Kind 5 is left out of this check.
        if (c.kind < 4) {
            EXPECT_EQ(ui->panel->bonus[std::size_t(c.kind)].value, c.to);
        }
    }
    ui->holdTime = 0;
}

// The rows form one sequence and states carry over: the lock of the second lasts until the third
// releases it, and the hold of the fourth until the fifth clears it.
TEST_F(HudFlight, HideWideScreenRefusesAtTheEndAndWhileTheUserIsLocked)
{
    start();
    struct Case {
        const char* what;
        std::function<void()> state;
        bool hides;
    } const cases[] = {
        {"free", [] {}, true},
        {"locked", [&] { manager->lockUserControl(); }, false},
        {"unlocked", [&] { manager->onWideScreenStateChanged(false); }, true},
        {"faded 1999 ms ago",
         [&] {
             ui->showWideScreenFaded();
             // Moves the clock without running a frame. The hold was set 2000 ms ahead, so one
             // millisecond is left and hiding is still refused.
             Brak::advanceClock(1999);
         },
         false},
        {"hold cleared", [&] { ui->holdTime = 0; }, true},
        {"finished", [&] { manager->finishMission(true, 5.0f); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The bars are down at the start and after a case that hid them. They are raised before
        // the state is applied, so a lock or a hold cannot disturb the raising.
        if (!ui->wideScreen->isShown()) {
            ui->wideScreen->start(true);
            slide(5);
            ASSERT_TRUE(ui->wideScreen->isShown());
        }
        c.state();
        // The result tells whether the bars were taken down, and isShown() agrees at once, with no
        // frame in between.
        EXPECT_EQ(ui->hideWideScreen(), c.hides);
        // Refused, the bars stay.
        EXPECT_EQ(ui->wideScreen->isShown(), !c.hides);
    }
}

// The subtitle, the hold and the black overlay are the same in both passes; the difference is
// whether the letterbox gets started.
TEST_F(HudFlight, TheFadedSceneEmptiesTheSubtitleAndStartsTheBarsOnlyWhenDown)
{
    start();
    const auto subtitle = [&] { return ui->wideScreen->getSubtitle()->getTextImage()->text; };
    for (const bool up : {false, true}) {
        SCOPED_TRACE(up ? "bars up" : "bars down");
        // Bars and hold are reset, since the pass before leaves a hold 2000 ms ahead.
        ui->wideScreen->stop();
        ui->holdTime = 0;
        if (up) {
            ui->wideScreen->start(true);
            slide(5);
            ASSERT_TRUE(ui->wideScreen->isShown());
        }
        ui->wideScreen->setSubtitle("Hello");
        ASSERT_EQ(subtitle(), "Hello");
        // Both are set to the opposite of what the first pass expects, so the changes can be seen.
        ui->blackOverlay->setVisible(false);
        ui->hudLayer->setVisible(true);
        ui->showWideScreenFaded();
        EXPECT_EQ(subtitle(), "");
        EXPECT_EQ(ui->holdTime, std::int64_t(Brak::getClock().getTime()) + 2000);
        EXPECT_TRUE(ui->blackOverlay->isVisible());
        EXPECT_EQ(ui->wideScreen->isShown(), up);
        // With the bars down they have started (1) but no frame has run, so they are not shown
        // yet. With the bars up there is no new start (0).
        EXPECT_EQ(ui->wideScreen->getDirection(), up ? 0 : 1) << "started only when down";
        // The HUD layer is hidden along with the start; when nothing starts, it keeps the
        // visibility set above.
        EXPECT_EQ(ui->hudLayer->isVisible(), up);
    }
    ui->holdTime = 0;
}

// Bars up disables the player's controls and hides the HUD layer, and bars down undoes both,
// locked or not. The black overlay needs both conditions: bars up and a locked user.
TEST_F(HudFlight, TheLetterboxHandlerHoldsTheControlsAndFadesWhenLocked)
{
    start();
    struct Case {
        bool on, locked;
        bool disabled, hudLayer, overlay;
    } const cases[] = {
        {true, false, true, false, false},
        {false, false, false, true, false},
        {true, true, true, false, true},
        {false, true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.on ? "up" : "down") << (c.locked ? ", locked" : ""));
        // The manager has a call to lock but is unlocked by its own letterbox handler; the
        // assertion below confirms that this worked.
        if (c.locked)
            manager->lockUserControl();
        else
            manager->onWideScreenStateChanged(false);
        ASSERT_EQ(manager->isUserControlLocked(), c.locked);
        // Hidden before each case, so a visible overlay can only come from this call.
        ui->blackOverlay->setVisible(false);
        ui->onWideScreenStateChanged(c.on);
        EXPECT_EQ(control->isControlDisabled(), c.disabled);
        EXPECT_EQ(ui->hudLayer->isVisible(), c.hudLayer);
        EXPECT_EQ(ui->blackOverlay->isVisible(), c.overlay);
    }
    // The letterbox's own event reaches it.
    manager->onWideScreenStateChanged(false);
    // From here the handler is not called directly: the real bars are raised over five frames and
    // the event has to arrive by itself.
    ui->wideScreen->start(true);
    slide(5);
    ASSERT_TRUE(ui->wideScreen->isShown());
    EXPECT_TRUE(control->isControlDisabled());
    // Taking the bars down gives the controls back within this call, as no frame runs before the
    // checks.
    ui->wideScreen->stop();
    EXPECT_FALSE(control->isControlDisabled());
    EXPECT_TRUE(ui->hudLayer->isVisible());
}

// A targeted part: a node whose frame puts it at a point.
class Part : public JGameObject::JSubObject {};

// Which point is marked depends on the kind of target, and whose target counts depends on the
// camera mode: the aircraft's in modes 0 and 2, the tower gun's in mode 3. Mode 1 shows no marker.
TEST_F(HudFlight, TheTargetMarkerFollowsTheTargetsPoint)
{
    start();
    ASSERT_TRUE(ui->targetMarker);
    // Another aircraft aims at its aiming point, not its position.
    JAircraft* other = build("quad");
    // The position is put far from the aim point, so a marker that followed the wrong one would
    // land elsewhere; the building below is arranged the same way.
    other->position = V3(0, 0, 500);
    other->aimPoint = V3(100, 1100, 1000);
    // A building's part: the frame of its node.
    CRefPtr<gametest::FakeAircraft> building(new gametest::FakeAircraft());
    building->position = V3(0, 0, 500);
    CRefPtr<Brak::JGroup> partFrame(new Brak::JGroup(CMatrix::createTranslation(V3(-200, 1000, 1000))));
    CRefPtr<Part> part(new Part());
    part->node = partFrame.get();
    // Any other object: its position.
    CRefPtr<gametest::FakeAircraft> ship(new gametest::FakeAircraft());
    ship->position = V3(0, 1300, 1000);
    JTower* tower = plane->getCurrentTower();
    ASSERT_TRUE(tower && tower->getGun());

    enum Target { None, Aircraft, Piece, Object };
    // A nose pointing away from the target hides the marker in modes 0 and 2 but makes no
    // difference in mode 3. In the last row the aircraft has a target and the tower gun has none,
    // so nothing is shown.
    struct Case {
        int mode;
        float nose;
        Target target;
        // The tower gun's target in mode 3.
        Target towerTarget;
        bool shown;
        float x, y;
    } const cases[] = {
        {2, 1, None, None, false, 0, 0},
        {2, 1, Aircraft, None, true, 51, -38},
        {2, 1, Piece, None, true, -102, 0},
        {2, 1, Object, None, true, 0, -115},
        {2, -1, Object, None, false, 0, 0},
        {0, 1, Object, None, true, 0, -115},
        {0, -1, Object, None, false, 0, 0},
        {1, 1, Object, None, false, 0, 0},
        {3, -1, Object, Aircraft, true, 51, -38},
        {3, 1, Object, None, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", nose " << c.nose << ", target " << c.target);
        control->setCameraMode(c.mode);
        ASSERT_EQ(control->getCameraMode(), c.mode);
        plane->flight.nose = V3(0, 0, c.nose);
        // Turns the table's target into an object and a part and hands them to the given setter,
        // so one switch serves both the aircraft and the gun. A part is passed for the building
        // alone.
        const auto aim = [&](auto&& set, Target t) {
            switch (t) {
            case None: set(nullptr, nullptr); break;
            case Aircraft: set(other, nullptr); break;
            case Piece: set(building.get(), part.get()); break;
            case Object: set(ship.get(), nullptr); break;
            }
        };
        aim([&](JGameObject* o, JGameObject::JSubObject* p) { plane->setTargetPart(o, p); }, c.target);
        aim([&](JGameObject* o, JGameObject::JSubObject* p) { tower->getGun()->setTarget(o, p); }, c.towerTarget);
        // Starts from the opposite of the expected state, so the frame has to change it.
        ui->targetMarker->setVisible(!c.shown);
        tick();
        EXPECT_EQ(ui->targetMarker->isVisible(), c.shown);
        if (c.shown) {
            const CMatrix m = ui->targetMarker->getTransformSlot().getValueOr(CMatrix::identity());
            // For the aircraft, (100, 1100, 1000) is 100 aside and 100 up at depth 1000. That
            // gives 0.1 * 512 = 51.2, rounded to 51, and 0.1 * -384 = -38.4, rounded to -38.
            EXPECT_EQ(m._41, c.x);
            EXPECT_EQ(m._42, c.y);
        }
    }
}

// A near target can project far outside the picture. Each coordinate is then held at its own edge,
// 512 across and 384 up or down, so the marker stays visible but no longer lies on the line to the
// target.
TEST_F(HudFlight, TheTargetMarkerStaysOnTheScreenAtAnyDistance)
{
    start();
    ASSERT_TRUE(ui->targetMarker);
    control->setCameraMode(2);
    plane->flight.nose = V3(0, 0, 1);
    JAircraft* other = build("quad");
    plane->setTargetPart(other, nullptr);
    // The camera stands at (0, 1000, 0) looking along +z; the enemy's aim
    // point ahead of it by depth, off to the side and up.
    struct Case {
        float depth, aside, up;
        // Where the marker must sit: on the projected point, or (edgeX,
        // edgeY) with the coordinate that leaves the screen on its edge.
        bool onScreen;
        float edgeX, edgeY;
    } const cases[] = {
        {2000, 50, 20, true, 0, 0},
        {300, 50, 20, true, 0, 0},
        {60, 50, 20, true, 0, 0},
        {30, 50, 20, false, 512, -256},
        {5, 50, 20, false, 512, -384},
        {0.5f, -50, -20, false, -512, 384},
        {0.01f, 50, 0, false, 512, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth);
        other->aimPoint = V3(c.aside, 1000 + c.up, c.depth);
        tick();
        ASSERT_TRUE(ui->targetMarker->isVisible());
        const CMatrix m = ui->targetMarker->getTransformSlot().getValueOr(CMatrix::identity());
        // Moved only: the image's size.
        EXPECT_EQ(m._11, 1.0f);
        EXPECT_EQ(m._22, 1.0f);
        EXPECT_LE(std::abs(m._41), 512.0f);
        EXPECT_LE(std::abs(m._42), 384.0f);
        // The same projection the expected place is worked out from; it must give a point even at
        // depth 0.01.
        const std::optional<V3> s = projectToScreen(other->aimPoint, true);
        ASSERT_TRUE(s);
        if (c.onScreen) {
            EXPECT_LT(std::abs(s->x), 1.0f);
            // Rounded to whole pixels. At depth 2000, 50 aside is 0.025 * 512 = 12.8, which gives
            // 13, and 20 up is 0.01 * -384 = -3.84, which gives -4.
            EXPECT_EQ(m._41, std::floor(s->x * 512.0f + 0.5f));
            EXPECT_EQ(m._42, std::floor(s->y * -384.0f + 0.5f));
        } else {
            // At depth 30, 50 / 30 is beyond 1, so x stops at 512, while 20 / 30 * -384 = -256 is
            // still on the screen and is kept. At depth 5 both are beyond 1.
            EXPECT_EQ(m._41, c.edgeX);
            EXPECT_EQ(m._42, c.edgeY);
        }
    }
}

// The steps are one continuous story and are not reset in between: what the indicator shows
// depends on the repair seen in earlier frames as well as on the current one.
TEST_F(HudFlight, ALandedPlayerSeesRecoveringThenReady)
{
    CStructuredDataText words;
    // The fixture gives both labels the text "R", so different words are loaded before the HUD is
    // built, or the two states could not be told apart.
    words.initFromText("Recovering \"Recovering\" Ready \"Ready\"");
    getLocaleStrings().load(words);
    start();
    JIngameUI::JSwitchableDevices::JRecoverPgrs& indicator = *ui->panel->recovering;
    // Compares the bar's matrix with a scaling about its progressMin point by the current repair
    // progress. It returns that progress on a match and -1 otherwise, a value no step expects.
    const auto progressScale = [&] {
        const CMatrix m = indicator.progress->getTransformSlot().getValueOr(CMatrix::identity());
        const CMatrix expected = scalingAboutPoint(indicator.progressMin, V3(plane->repairProgress, 1, 1));
        return m._11 == expected._11 && m._41 == expected._41 ? plane->repairProgress : -1.0f;
    };

    // Each step: the aircraft's motion and repair, then frames of ms; what
    // the indicator shows after them.
    struct Step {
        const char* what;
        V3 velocity;
        bool repairing;
        float progress;
        int frames, ms;
        bool shown;
        const char* text;
    } const steps[] = {
        {"standing at the start, nothing to mend", V3(0, 0, 0), false, 1.0f, 3, 20, false, nullptr},
        {"rolling", V3(0, 0, 20), false, 1.0f, 2, 20, false, nullptr},
        {"stopped on the field, repairing", V3(0, 0, 0), true, 0.25f, 1, 20, true, "Recovering"},
        {"still repairing", V3(0, 0, 0), true, 0.75f, 50, 20, true, "Recovering"},
        {"done: ready", V3(0, 0, 0), false, 1.0f, 1, 20, true, "Ready"},
        {"ready fades within a second", V3(0, 0, 0), false, 1.0f, 10, 100, false, nullptr},
        {"repairing again, then taxiing off", V3(0, 0, 0), true, 0.5f, 1, 20, true, "Recovering"},
        {"moving hides it at once", V3(0.01f, 0, 0), true, 0.5f, 1, 20, false, nullptr},
    };
    // Standing still is not enough to show anything: a repair has to be running or just over.
    // "Recovering" stays through 50 frames of 20 ms, a full second, while "Ready" is gone after 10
    // frames of 100 ms. A speed of 0.01 hides the indicator in the next frame even though the
    // repair goes on.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        plane->velocity = s.velocity;
        plane->repairing = s.repairing;
        plane->repairProgress = s.progress;
        for (int i = 0; i < s.frames; ++i)
            tick(s.ms);
        EXPECT_EQ(indicator.isVisible(), s.shown);
        // Steps that end hidden carry a null text, as their words and bar do not matter.
        if (s.text) {
            EXPECT_EQ(indicator.text->getText(), s.text);
            EXPECT_EQ(progressScale(), s.progress);
        }
    }
}

// Mode 2 is the one view with the marks, and there life states 1 and 2 show them while 3 hides
// them. The third case follows a hidden one, so the marks must also come back.
TEST_F(HudFlight, GunAimMarksOnlyInTheChaseViewOfALiveAircraft)
{
    start();
    struct Case {
        int mode, lifeState;
        bool shown;
    } const cases[] = {{2, 1, true}, {2, 3, false}, {2, 2, true}, {0, 1, false}, {3, 1, false}, {1, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", life state " << c.lifeState);
        control->setCameraMode(c.mode);
        plane->lifeState = lifeStateFrom(c.lifeState);
        tick();
        EXPECT_EQ(ui->bigTarget->isVisible(), c.shown);
        EXPECT_EQ(ui->smallTarget->isVisible(), c.shown);
    }
    plane->lifeState = LifeState::Active;
}

// Follows the sequence through its stages: the wait after the fade, the final text with the sounds
// off, and the fly-by. Effects that belong to a later stage are checked to be absent in the one
// before.
TEST_F(HudFlight, TheFinalSequenceCallsTheSkyTheSoundsTheFlightAndTheTargetCamera)
{
    start();
    CRefPtr<JGameSound3D> sound(new JGameSound3D(CSoundParams{"", 1.0f, 30.0f, 0.5f}, false));
    // The first factor of the volume product serves as the probe: 0 while the sounds are off, and
    // back to the 0.5 given above when they are on.
    const auto level = [&] { return sound->getVolumeProduct()->getFirst()->getValue(); };
    int repositions = 0;
    CHookToken repos = manager->onReposUser.hook([&] { ++repositions; });
    tick();
    // A chime still sounding goes as the final sequence starts.
    Scores::getMissionResults().OnBonusChanged.raise(0, 0, 1);
    // A reference of the test's own, so the chime can still be asked for its parent once the HUD
    // has dropped it.
    CRefPtr<Brak::JNode> chime = ui->bonusSound;
    ASSERT_TRUE(chime);

    ui->showWideScreenFaded();
    // One frame of 20 ms is enough to remove the chime, but the 2000 ms hold still runs, so the
    // flight and the weather are untouched.
    tick();
    EXPECT_FALSE(ui->bonusSound);
    EXPECT_EQ(chime->getParent(), nullptr);
    EXPECT_EQ(repositions, 0);
    EXPECT_EQ(sky->getWeather()->fogDensity, 0.25f);

    // Now 2020 ms have passed since the fade, so the hold is over and the text, the repositioning,
    // the weather change and the silence come in this one frame.
    tick(2000);
    ASSERT_TRUE(ui->finalText->isVisible());
    EXPECT_EQ(repositions, 1);
    EXPECT_EQ(sky->getWeather()->fogDensity, 0.5f) << "broken1";
    EXPECT_EQ(level(), 0.0f) << "sounds off";
    // No chime while the text runs.
    Scores::getMissionResults().OnBonusChanged.raise(1, 0, 1);
    // The hold is still not zero while the text runs, so an increase stays silent.
    EXPECT_FALSE(ui->bonusSound);
    tick();
    EXPECT_EQ(repositions, 1) << "once";
    const int modeBefore = control->getCameraMode();
    // The fly-by must wait for the end of the text, not begin with it.
    EXPECT_NE(modeBefore, 10);

    const std::int64_t cycle = ui->finalText->getCycleTime();
    // Ends as soon as the hold is cleared. The limit of one text cycle plus 200 ms makes a
    // sequence that does not finish fail below instead of looping forever.
    for (std::int64_t t = 0; t < cycle + 200 && ui->holdTime != 0; t += 100)
        tick(100);
    ASSERT_EQ(ui->holdTime, 0);
    EXPECT_EQ(level(), 0.5f) << "sounds on";
    EXPECT_EQ(repositions, 1);
    // The fly-by of the player's aircraft, until the view changes.
    EXPECT_EQ(control->getCameraMode(), 10);
    EXPECT_EQ(control->getScriptArgument(), 0);
    EXPECT_EQ(control->getCameraTimer(), 0);
    JMovieCamValue* target = JGameControl::getTargetValue();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->getTarget(), plane);
    EXPECT_EQ(target->maxDistance, 100000.0f);
    EXPECT_NEAR(target->previousDistance, 10000.0f, 0.01f);
}

} // namespace
