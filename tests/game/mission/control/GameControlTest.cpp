// The player control over the input layer's stand-in: construction, the
// poll's order per event, axis values, steering and throttle over game
// time, camera requests, bonus maneuvers, time speed, listeners and the
// pause toggle.
#include "ControlFixture.h"

#include "game/objects/weapons/Ordnance.h"

#include <algorithm>
#include <cmath>

namespace {

using Brak::CRefPtr;
using controltest::CRecorder;

class GameControl : public controltest::ControlFixture {};

// The SDL axis value that the stand-in reports as data (range +-10000).
Sint16 rawFor(int data)
{
    // The closest, clear of the device's own dead zone at the border.
    int best = 0;
    // Tries each raw value and keeps the one whose scaled value lies nearest. For 1000 that is
    // 3277, which scales to about 1000.09.
    for (int raw = -32767; raw <= 32767; ++raw)
        if (std::fabs(double(raw) * 10000.0 / 32767.0 - data) < std::fabs(double(best) * 10000.0 / 32767.0 - data))
            best = raw;
    // Guards the tests' own numbers: the chosen raw value must round back to exactly the data
    // asked for.
    EXPECT_EQ(std::lround(double(best) * 10000.0 / 32767.0), data);
    return Sint16(best);
}

// Builds and destroys a control three times with different settings. Each pass checks the start
// values, what the constructor leaves in the shared input state, and that the destructor takes it
// back.
TEST_F(GameControl, ConstructionTakesTheSettingsAndDestructionUndoesTheLayer)
{
    struct Case {
        float sensitivity;
        bool lightPanel;
        bool joymouse;
        float mouseSensitivity;
        int mouseStick;
    };
    // The last column is 30 + 120 x mouse sensitivity: 0 gives 30, 0.5 gives 90 and 1 gives 150.
    const Case cases[] = {{0.5f, false, true, 0.5f, 90}, {0.0f, true, false, 0.0f, 30}, {1.0f, false, false, 1.0f, 150}};
    // Remembered so that the passes can show that neither construction nor destruction touches the
    // installed view.
    IPlayerControlView* const view = getPlayerControlView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sensitivity);
        // The settings are changed before the control is made, because the constructor reads them.
        getGameSettings().LightPanel = c.lightPanel;
        getGameSettings().JoymouseOn = c.joymouse;
        getGameSettings().MouseSensitivity = c.mouseSensitivity;
        // Switched on beforehand, so that the 0 found later proves that the constructor clears it.
        getCheatEntry(4).on = 1;
        control = new JGameControl(3, c.sensitivity);
        EXPECT_EQ(control->getCameraMode(), 2);
        EXPECT_EQ(control->getLastNormalMode(), CameraMode::Chase);
        EXPECT_FLOAT_EQ(control->getThrottle(), 0.7f);
        EXPECT_EQ(control->getInput().throttleAxis, 7000.0f);
        // Current and previous axis start equal, so the first update sees no movement of the
        // throttle axis.
        EXPECT_EQ(control->getPreviousInput().throttleAxis, 7000.0f);
        EXPECT_EQ(control->getStarter(), 0.5f);
        // Sensitivities 0, 0.5 and 1 give 0.001, 0.002 and 0.003 per millisecond. The added 0.5
        // keeps the keys working at sensitivity 0.
        EXPECT_FLOAT_EQ(control->getKeyboardRate(), (c.sensitivity + 0.5f) * 0.002f);
        EXPECT_EQ(control->isRadarShown(), !c.lightPanel);
        EXPECT_EQ(control->getPanelMode(), c.lightPanel ? 1 : 0);
        EXPECT_EQ(getInputDevices().joystickWanted, c.joymouse);
        EXPECT_EQ(controlMemory().mouseStickSensitivity, c.mouseStick);
        EXPECT_EQ(control->getViewerKeys().fovStep, 12);
        EXPECT_EQ(getCheatEntry(4).on, 0);
        EXPECT_EQ(getInputDevices().controlFileNumber, 3);
        EXPECT_EQ(getPlayerControlView(), view) << "the flight installs the view, not the control";
        EXPECT_EQ(getPlayerControl(), control.get());
        EXPECT_EQ(getGamePauseInputReset() != nullptr, true);

        // Drops the reference the fixture holds, which runs the destructor.
        control = nullptr;
        EXPECT_EQ(getPlayerControl(), nullptr);
        EXPECT_EQ(getInputDevices().controlFileNumber, -1);
        EXPECT_TRUE(getInputDevices().devices.empty());
        // The wish for a joystick returns to true even in the passes where the setting had turned
        // it off.
        EXPECT_TRUE(getInputDevices().joystickWanted);
        EXPECT_EQ(getGamePauseInputReset(), nullptr);
    }
    // A negative control file number is refused by the constructor itself, so no control comes
    // into being.
    EXPECT_THROW(JGameControl(-1, 0.5f), std::invalid_argument);
    // The formulas' names, as the bindings give them.
    EXPECT_EQ(JGameControl::getActionByName("menu"), 36);
    EXPECT_EQ(JGameControl::getActionByName("throt"), 45);
    EXPECT_EQ(getPlayerControlView(), view);
}

// Runs one control through four states in turn: normal play, a prompt, disabled in a cut-scene,
// and the cut-scene's end by Escape. Each part relies on the camera mode and flags the part before
// it left.
TEST_F(GameControl, EventsActInTheirOrderAroundAltF4PromptsAndCutScenes)
{
    JAircraft* a = player();
    // player() ran before there was a control, so the aircraft is handed over by hand.
    make().setUserAircraft(a);
    CRecorder listener;
    control->addEventListener(&listener);

    // Alt+F4 requests nothing; the rest of the read still acts.
    key(SDL_SCANCODE_LALT, true);
    key(SDL_SCANCODE_F4, true);
    key(SDL_SCANCODE_RIGHT, true);
    key(SDL_SCANCODE_LALT, false);
    frame();
    EXPECT_EQ(control->getCameraMode(), 2);
    EXPECT_EQ(control->getInput().rightKey, 1);
    EXPECT_FALSE(controlMemory().altHeld);
    // F4 is let go first, so that the later tap counts as a new press.
    key(SDL_SCANCODE_F4, false);
    key(SDL_SCANCODE_RIGHT, false);
    frame();
    EXPECT_EQ(control->getInput().rightKey, 0);
    // Without Alt, F4 is "cam4".
    tap(SDL_SCANCODE_F4);
    frame();
    EXPECT_EQ(control->getCameraMode(), 3);
    tap(SDL_SCANCODE_F3);
    frame();
    EXPECT_EQ(control->getCameraMode(), 2);

    // Under a prompt the modifiers follow their keys, and nothing else acts.
    control->setPromptState(JGameControl::PromptBreak);
    listener.events.clear();
    key(SDL_SCANCODE_LSHIFT, true);
    key(SDL_SCANCODE_LCTRL, true);
    key(SDL_SCANCODE_RALT, true);
    key(SDL_SCANCODE_LEFT, true);
    tap(SDL_SCANCODE_SPACE);
    frame();
    EXPECT_TRUE(controlMemory().shiftHeld);
    EXPECT_TRUE(controlMemory().ctrlHeld);
    EXPECT_TRUE(controlMemory().altHeld);
    EXPECT_EQ(control->getInput().leftKey, 0);
    EXPECT_FALSE(control->fire());
    EXPECT_TRUE(listener.events.empty());
    // The modifiers come up while the prompt is still open, so their release has to get through as
    // well.
    for (SDL_Scancode sc : {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_LCTRL, SDL_SCANCODE_RALT, SDL_SCANCODE_LEFT})
        key(sc, false);
    frame();
    EXPECT_FALSE(controlMemory().shiftHeld);
    EXPECT_FALSE(controlMemory().ctrlHeld);
    EXPECT_FALSE(controlMemory().altHeld);
    control->setPromptState(JGameControl::PromptNone);

    // Control disabled: only Escape, first stopping a pre-animation.
    control->setControlDisabled(true);
    // Both the letterbox and a running pre-animation are set up, to show that one Escape deals
    // with only the first of them it finds.
    hud.wideScreen = true;
    mission.preanimationRunning = true;
    tap(SDL_SCANCODE_SPACE);
    tap(SDL_SCANCODE_F1);
    frame();
    EXPECT_FALSE(control->fire());
    EXPECT_EQ(control->getCameraMode(), 2);
    EXPECT_EQ(mission.preanimationStops, 0);
    tap(SDL_SCANCODE_ESCAPE);
    frame();
    EXPECT_EQ(mission.preanimationStops, 1);
    EXPECT_FALSE(mission.preanimationRunning);
    // The first Escape is used up by the pre-animation, so the letterbox stays and no break prompt
    // opens.
    EXPECT_TRUE(hud.wideScreen);
    EXPECT_EQ(control->getPromptState(), 0);

    // With "noskip" Escape does nothing.
    mission.flags["noskip"] = 1;
    tap(SDL_SCANCODE_ESCAPE);
    frame();
    EXPECT_EQ(mission.preanimationStops, 1);
    EXPECT_TRUE(hud.wideScreen);
    mission.flags.erase("noskip");

    // Else the letterbox goes and the chase camera comes back, locked.
    control->setCameraMode(4);
    control->setCameraTimer(700);
    std::vector<std::pair<int, int>> changes;
    CHookToken token = control->onCameraModeChanged.hook([&](int mode, int old) { changes.emplace_back(mode, old); });
    tap(SDL_SCANCODE_ESCAPE);
    frame();
    // The count rises to 2 although no pre-animation runs: the mission is asked each time, and its
    // answer decides whether the letterbox goes.
    EXPECT_EQ(mission.preanimationStops, 2);
    EXPECT_FALSE(hud.wideScreen);
    EXPECT_EQ(control->getCameraMode(), 2);
    EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{2, 4}}));
    // The lock keeps scripted cameras from taking the view again right after the skip.
    EXPECT_EQ(controlMemory().cameraLock, 10000);
    EXPECT_EQ(control->getCameraTimer(), 0);
}

// Each group taps its keys, runs a frame and then checks both the control's state and what the
// HUD, the aircraft or the target was told.
TEST_F(GameControl, PanelsGearWeaponsTargetsAndUpsideDown)
{
    JAircraft* a = player();
    make();
    // Panels: the light panel hides the radar; the radar key toggles it
    // only there; the bomb view.
    tap(SDL_SCANCODE_I);
    tap(SDL_SCANCODE_B);
    frame();
    EXPECT_EQ(control->getPanelMode(), 1);
    EXPECT_FALSE(control->isRadarShown());
    EXPECT_EQ(hud.panelModes, std::vector<int>{1});
    EXPECT_EQ(hud.radar, std::vector<bool>{false});
    EXPECT_EQ(hud.bombView, std::vector<bool>{true});
    EXPECT_TRUE(control->isBombViewShown());

    // The gear request toggles while the aircraft allows it.
    a->gearAtRest = true;
    tap(SDL_SCANCODE_G);
    frame();
    EXPECT_TRUE(control->gearRequest());
    a->gearAtRest = false;
    tap(SDL_SCANCODE_G);
    frame();
    EXPECT_TRUE(control->gearRequest());

    // Weapon keys select the kind.
    tap(SDL_SCANCODE_3);
    frame();
    EXPECT_EQ(a->selectedKind, OrdnanceKind::Torpedo);
    tap(SDL_SCANCODE_1);
    frame();
    EXPECT_EQ(a->selectedKind, OrdnanceKind::Bomb);

    // Key 7 destroys the target only with its cheat on.
    CRefPtr<gametest::FakeAircraft> enemy(new gametest::FakeAircraft("germany"));
    enemy->lifeState = LifeState::Active;
    world.addObject(enemy.get());
    // The target is set by hand, so the test does not depend on any search for targets.
    a->target = enemy.get();
    tap(SDL_SCANCODE_7);
    frame();
    EXPECT_EQ(enemy->explosionKind, 0);
    // The same key with the same target now works, so the cheat alone makes the difference.
    getCheatEntry(13).on = 1;
    tap(SDL_SCANCODE_7);
    frame();
    EXPECT_EQ(enemy->explosionKind, 2);
    EXPECT_NE(enemy->lifeState, LifeState::Active);
    // Cleared before the test goes on, so the aircraft does not keep aiming at the destroyed
    // enemy.
    a->target = nullptr;

    // Upside down: published at the frame's end, cleared when upright.
    a->flight.rotation._22 = -1.0f;
    frame(10);
    EXPECT_EQ(control->furtherInput(), 1.0f);
    EXPECT_TRUE(control->isUpsideDown());
    a->flight.rotation._22 = 1.0f;
    frame(10);
    EXPECT_EQ(control->furtherInput(), 0.0f);
}

// The events are read with pollInput() and no game time passes, so the input stays where the mouse
// put it and does not run back to the centre.
TEST_F(GameControl, MouseStickMovesTheInputsByItsSensitivity)
{
    // No controller attached: the mouse is the stick.
    make(0.5f);
    // Which devices the control opened decides the whole test, so a mismatch ends it here.
    ASSERT_EQ(getInputDevices().kinds, (std::vector<int>{kInputKeyboard, kInputMouseStick}));
    CRecorder listener;
    control->addEventListener(&listener);

    Brak::dinput::feedEvent(testsupport::mouseMotion(-50, 0));
    control->pollInput();
    // Sensitivity 0.5 gives a stick value of 90, and each mouse count moves the input by 90 x
    // 0.0001. For -50 counts that is -0.45.
    EXPECT_NEAR(control->getInput().rollInput, -0.45f, 1e-6f);
    ASSERT_EQ(listener.events.size(), 1u);
    // A move to the left is also told as action 2 with value 1, the same event the Left key gives.
    EXPECT_EQ(listener.events[0], (std::pair<int, float>{2, 1.0f}));

    // Pitch: down the screen raises the input with "MouseInverse" on.
    Brak::dinput::feedEvent(testsupport::mouseMotion(0, 10));
    control->pollInput();
    // 10 counts x 0.009 = 0.09. With the setting off, the same movement takes the 0.09 away again.
    EXPECT_NEAR(control->getInput().pitchInput, 0.09f, 1e-6f);
    getGameSettings().MouseInverse = false;
    Brak::dinput::feedEvent(testsupport::mouseMotion(0, 10));
    control->pollInput();
    EXPECT_NEAR(control->getInput().pitchInput, 0.0f, 1e-6f);

    // Clamped to -1..1.
    Brak::dinput::feedEvent(testsupport::mouseMotion(-500, 0));
    control->pollInput();
    EXPECT_EQ(control->getInput().rollInput, -1.0f);

    // The mouse-turned orbit view takes the mouse.
    control->setCameraMode(1);
    Brak::dinput::feedEvent(testsupport::mouseMotion(100, 0));
    control->pollInput();
    EXPECT_EQ(control->getInput().rollInput, -1.0f);
}

// Feeds raw axis events whose data value is known exactly and checks both the stored input and the
// event the listeners get for it.
TEST_F(GameControl, ControllerAxesScaleWithDeadZoneAndListenersHearThemInOrder)
{
    testsupport::VirtualSticks sticks;
    // The stick must be attached before make(), since the control chooses its devices when it
    // acquires them.
    const SDL_JoystickID stick = sticks.attach(4, 8);
    make();
    ASSERT_EQ(getInputDevices().kinds, (std::vector<int>{kInputKeyboard, kInputController}));
    std::vector<std::pair<int, float>> order;
    // Both write into one shared list with their own tag, which keeps the order between the two
    // listeners.
    CRecorder first(&order, 1), second(&order, 2);
    control->addEventListener(&first);
    control->addEventListener(&second);
    auto axis = [&](int index, int data) {
        Brak::dinput::feedEvent(testsupport::axisEvent(stick, index, rawFor(data)));
        control->pollInput();
    };

    struct Case {
        int data;
        int stick;
    };
    // Beyond the dead zone of 1000 the rest is stretched to the full range and cut to a whole
    // number: (5500 - 1000) x 10000 / 9000 = 5000, and 3000 gives 2222. 1000 is still zero and
    // 1001 is already 1.
    for (const Case& c : {Case{1000, 0}, Case{1001, 1}, Case{10000, 10000}, Case{-5500, -5000}, Case{-1000, 0},
                          Case{-3000, -2222}}) {
        SCOPED_TRACE(c.data);
        first.events.clear();
        axis(0, c.data);
        EXPECT_EQ(control->getInput().stickX, c.stick);
        axis(1, c.data);
        EXPECT_EQ(control->getInput().stickY, c.stick);
        ASSERT_EQ(first.events.size(), 2u);
        // Listeners get the value after the dead zone, scaled to -1..1, under 46 for the first
        // axis and 48 for the second.
        EXPECT_EQ(first.events[0], (std::pair<int, float>{46, float(c.stick) * 0.0001f}));
        EXPECT_EQ(first.events[1], (std::pair<int, float>{48, float(c.stick) * 0.0001f}));
        // Reset the axes to rest, so that the next value reports again.
        axis(0, 0);
        axis(1, 0);
    }

    // The throttle slider: -10000 full, 10000 none.
    first.events.clear();
    // The slider runs the other way: the axis is (10000 - data) / 2, so -10000 gives 10000 and
    // 10000 gives 0.
    axis(2, -10000);
    EXPECT_EQ(control->getInput().throttleAxis, 10000.0f);
    axis(2, 10000);
    EXPECT_EQ(control->getInput().throttleAxis, 0.0f);
    ASSERT_EQ(first.events.size(), 2u);
    EXPECT_EQ(first.events[0], (std::pair<int, float>{45, 1.0f}));
    EXPECT_EQ(first.events[1], (std::pair<int, float>{45, 0.0f}));
    // The Z axis: data x 0.0001 without a dead zone.
    first.events.clear();
    axis(3, 3000);
    ASSERT_EQ(first.events.size(), 1u);
    EXPECT_EQ(first.events[0].first, 47);
    // With the dead zone of the steering axes, 3000 would give 0.2222 here.
    EXPECT_FLOAT_EQ(first.events[0].second, 0.3f);

    // Each action goes to the listeners in the order added.
    order.clear();
    tap(SDL_SCANCODE_G);
    control->pollInput();
    // The press goes to both listeners before the release goes to either. The release is the same
    // action with value 0.
    EXPECT_EQ(order, (std::vector<std::pair<int, float>>{{1, 8.0f}, {2, 8.0f}, {1, 8.0f}, {2, 8.0f}}));
    EXPECT_EQ(first.events.back(), (std::pair<int, float>{8, 0.0f}));
}

// Changes the list of listeners first at rest and then from inside a listener's own callback,
// while the control is walking it.
TEST_F(GameControl, ListenersRemovedOrAddedDuringAWalk)
{
    make();
    CRecorder a, b, c;
    control->addEventListener(&a);
    control->addEventListener(&b);
    control->addEventListener(&a);
    EXPECT_EQ(control->removeEventListener(&c), 0);
    // One call removes both entries of the listener and returns how many there were. A further
    // call finds none and returns 0.
    EXPECT_EQ(control->removeEventListener(&a), 2);
    EXPECT_EQ(control->removeEventListener(&a), 0);

    // b removes c before its turn and adds a, which hears the next action.
    control->addEventListener(&c);
    // At the press, c is removed and a added. At the release the removal returns 0, so a is not
    // added a second time.
    b.onEvent = [&](int) {
        if (control->removeEventListener(&c) == 1)
            control->addEventListener(&a);
    };
    key(SDL_SCANCODE_G, true);
    key(SDL_SCANCODE_G, false);
    control->pollInput();
    EXPECT_EQ(b.events.size(), 2u);
    // c stood behind b in the list, so it must be skipped even in the walk that was already under
    // way.
    EXPECT_TRUE(c.events.empty());
    ASSERT_EQ(a.events.size(), 1u);
    // Added during the press, a is left out of that walk and hears only the release.
    EXPECT_EQ(a.events[0], (std::pair<int, float>{8, 0.0f}));
}

// Sensitivity 0 makes the rate 0.001 per ms. Roll and pitch move at twice that, yaw at the plain
// rate, and each frame here lasts 10 ms.
TEST_F(GameControl, KeysSteerOverGameTimeAndDecayToTheCentre)
{
    JAircraft* a = player();
    make(0.0f).setUserAircraft(a);
    EXPECT_FLOAT_EQ(control->getKeyboardRate(), 0.001f);
    key(SDL_SCANCODE_RIGHT, true);
    // 250 ms x 0.002 = 0.5. The same again reaches 1, and the further frames show that the value
    // stops there.
    frames(25);
    EXPECT_NEAR(control->rollAxis(), 0.5f, 1e-5f);
    frames(25);
    EXPECT_NEAR(control->rollAxis(), 1.0f, 1e-5f);
    frames(5);
    EXPECT_EQ(control->rollAxis(), 1.0f);
    key(SDL_SCANCODE_RIGHT, false);
    frames(25);
    EXPECT_NEAR(control->rollAxis(), 0.5f, 1e-5f);
    // One frame more than the exact 250 ms, so that rounding cannot leave a rest. The value must
    // stop at exactly 0 and not swing past it.
    frames(26);
    EXPECT_EQ(control->rollAxis(), 0.0f);

    // Left reverses at once from a positive value.
    key(SDL_SCANCODE_RIGHT, true);
    frames(10);
    key(SDL_SCANCODE_RIGHT, false);
    key(SDL_SCANCODE_LEFT, true);
    frame(10);
    // 100 ms to the right had brought 0.2. The first frame to the left drops that and starts from
    // the centre, giving -0.02 and not 0.18.
    EXPECT_NEAR(control->rollAxis(), -0.02f, 1e-6f);
    key(SDL_SCANCODE_LEFT, false);
    frames(5);

    // Yaw at the plain rate; pitch like roll.
    key(SDL_SCANCODE_D, true);
    key(SDL_SCANCODE_DOWN, true);
    // 250 ms x 0.001 = 0.25 for yaw, and twice as much for pitch.
    frames(25);
    EXPECT_NEAR(control->yawAxis(), 0.25f, 1e-5f);
    EXPECT_NEAR(control->pitchAxis(), 0.5f, 1e-5f);
    key(SDL_SCANCODE_D, false);
    key(SDL_SCANCODE_DOWN, false);
    frames(50);

    // Half the rate while aiming a gun tower.
    control->setCameraMode(3);
    ASSERT_TRUE(control->isTowerView());
    key(SDL_SCANCODE_RIGHT, true);
    frames(25);
    EXPECT_NEAR(control->rollAxis(), 0.25f, 1e-5f);
    // In the tower view the roll input turns the gun: the tower gets the same value as its yaw
    // rate.
    EXPECT_NEAR(a->getCurrentTower()->yawRate, 0.25f, 1e-5f);
    key(SDL_SCANCODE_RIGHT, false);
    frames(50);
    control->setCameraMode(2);
}

// Two controls in one test: the first has the mouse as its stick, the second finds a real one. The
// centre to which the keys' value returns is 0 for the first and the stick's position for the
// second.
TEST_F(GameControl, StickSetsValueAndCentreAndMouseInputDecays)
{
    player();
    // The mouse's input runs back to 0 at half the keyboard rate.
    make(0.0f);
    Brak::dinput::feedEvent(testsupport::mouseMotion(-50, 0));
    control->pollInput();
    EXPECT_NEAR(control->getInput().rollInput, -0.45f, 1e-6f);
    // Half of 0.001 per ms takes 0.05 off in 100 ms. The next 900 ms could take 0.45, more than
    // the 0.40 left, so the value ends at exactly 0.
    frame(100);
    EXPECT_NEAR(control->getInput().rollInput, -0.40f, 1e-6f);
    frame(900);
    EXPECT_EQ(control->getInput().rollInput, 0.0f);
    // The first control must let go of its devices before the stick is attached, so that the next
    // one finds it when it is made.
    control = nullptr;

    testsupport::VirtualSticks sticks;
    const SDL_JoystickID stick = sticks.attach(4, 8);
    make(0.0f);
    Brak::dinput::feedEvent(testsupport::axisEvent(stick, 0, rawFor(5500)));
    frame(10);
    // After the dead zone, 5500 becomes 5000, which is 0.5.
    EXPECT_FLOAT_EQ(control->rollAxis(), 0.5f);
    // Keys move away from the centre and the value comes back to it.
    key(SDL_SCANCODE_LEFT, true);
    frames(10);
    // The key against the stick's side drops the 0.5 at once, then 100 ms x 0.002 give -0.2.
    EXPECT_NEAR(control->rollAxis(), -0.2f, 1e-5f);
    key(SDL_SCANCODE_LEFT, false);
    frames(20);
    // 200 ms back add 0.4 to -0.2. The next 200 ms would lead to 0.6, but the value stops at the
    // stick's 0.5.
    EXPECT_NEAR(control->rollAxis(), 0.2f, 1e-5f);
    frames(20);
    EXPECT_FLOAT_EQ(control->rollAxis(), 0.5f);
}

// Follows one throttle through the lower limit in the air, stopping on the ground, the starter and
// a new start. The starter's charge decides when the throttle may leave 0.
TEST_F(GameControl, ThrottleKeysStarterAndAxis)
{
    JAircraft* a = player();
    make();
    // In the air the throttle stops at 0.3.
    key(SDL_SCANCODE_S, true);
    // Two seconds would be enough to bring 0.7 down to 0 at 0.0005 per ms, so 0.3 is a real limit.
    // The axis record follows the throttle x 10000.
    frames(200);
    EXPECT_FLOAT_EQ(control->getThrottle(), 0.3f);
    EXPECT_EQ(control->getInput().throttleAxis, 3000.0f);
    // On the ground it goes to 0, and the starter runs down.
    a->onGround = true;
    // 600 ms x 0.0005 takes off exactly the 0.3 that is left.
    frames(60);
    EXPECT_EQ(control->getThrottle(), 0.0f);
    frames(100);
    EXPECT_LT(control->getStarter(), 0.5f);
    key(SDL_SCANCODE_S, false);
    // The charge runs down by 0.0001 per ms, so one long frame of 10 seconds empties it and must
    // stop at 0.
    frame(10000);
    EXPECT_EQ(control->getStarter(), 0.0f);

    // 500 ms of "throt_inc" from starter 0 start the engine at 0.1; the
    // throttle stays 0 until then.
    key(SDL_SCANCODE_W, true);
    // The charge grows by 0.001 per ms. At 0.25 the engine is not yet running, so the throttle
    // does not follow the key.
    frame(250);
    EXPECT_EQ(control->getThrottle(), 0.0f);
    EXPECT_EQ(control->getStarter(), 0.25f);
    frame(250);
    EXPECT_FLOAT_EQ(control->getThrottle(), 0.1f);
    EXPECT_EQ(control->getStarter(), 0.5f);
    frame(10);
    EXPECT_FLOAT_EQ(control->getThrottle(), 0.3f) << "raised, and held at 0.3 at least";
    // From here on the key works normally: 100 ms x 0.0005 = 0.05.
    frame(100);
    EXPECT_FLOAT_EQ(control->getThrottle(), 0.35f);
    key(SDL_SCANCODE_W, false);
    frame(10);

    // setThrottle with and without the starter.
    control->setThrottle(true, 0.05f);
    EXPECT_EQ(control->getStarter(), 0.5f);
    EXPECT_EQ(control->getInput().throttleAxis, 500.0f);
    EXPECT_EQ(control->getPreviousInput().throttleAxis, 500.0f);
    control->setThrottle(false, 0.05f);
    EXPECT_EQ(control->getStarter(), 0.0f);
    // The form without a flag leaves the starter at 0.5 again, so it also brings back an engine
    // just switched off.
    control->setThrottle(0.5f);
    EXPECT_EQ(control->getStarter(), 0.5f);
    EXPECT_EQ(control->throttle(), 0.5f);
}

// The throttle has two sources, keys and slider, and the one used last holds it. The test passes
// it back and forth, first in the air and then on the ground with the starter.
TEST_F(GameControl, ThrottleAxisTakesOverAndStartsTheEngine)
{
    testsupport::VirtualSticks sticks;
    const SDL_JoystickID stick = sticks.attach(4, 8);
    JAircraft* a = player();
    make();
    // The event is only fed here and acts at the next frame. The axis is (10000 - data) / 2, so
    // 8000 gives 1000 and -6000 gives 8000.
    auto slider = [&](int data) { Brak::dinput::feedEvent(testsupport::axisEvent(stick, 2, rawFor(data))); };

    // A move sets throttle by axis, at least 0.3 in the air.
    slider(8000); // axis 1000
    frame(10);
    EXPECT_TRUE(control->isThrottleByAxis());
    // The axis alone would give 0.1, but the limit for flight lifts it.
    EXPECT_FLOAT_EQ(control->getThrottle(), 0.3f);
    slider(-6000); // axis 8000
    frame(10);
    EXPECT_FLOAT_EQ(control->getThrottle(), 0.8f);
    // A key step hands the throttle back to the keys.
    key(SDL_SCANCODE_W, true);
    frame(10);
    EXPECT_FALSE(control->isThrottleByAxis());
    key(SDL_SCANCODE_W, false);
    frame(10);

    // On the ground the axis can stop the engine; moving it up again (the
    // axis active) runs the starter without a key.
    a->onGround = true;
    slider(10000); // axis 0
    frame(10);
    EXPECT_EQ(control->getThrottle(), 0.0f);
    // Long enough for the starter to lose its whole charge, so the start below begins from 0.
    frame(10000);
    EXPECT_EQ(control->getStarter(), 0.0f);
    slider(0); // axis 5000
    // Twice 250 ms at 0.001 per ms fill the starter to 0.5. No throttle key is down, so the active
    // axis alone drives it.
    frame(250);
    EXPECT_EQ(control->getThrottle(), 0.0f);
    EXPECT_EQ(control->getStarter(), 0.25f);
    frame(250);
    EXPECT_FLOAT_EQ(control->getThrottle(), 0.1f);
    frame(10);
    EXPECT_FLOAT_EQ(control->getThrottle(), 0.1f) << "the axis holds the throttle it was given";
    // The axis stays active without a move; a key step ends that, and then
    // the starter runs down.
    control->setThrottle(false, 0.0f);
    frame(10);
    EXPECT_EQ(control->getThrottle(), 0.0f);
    EXPECT_FLOAT_EQ(control->getStarter(), 0.01f);
    // The key step takes the throttle from the axis, and the charge falls by 0.0001 per ms: 0.01
    // to 0.009 in 10 ms, then to 0.004 in 50 ms.
    key(SDL_SCANCODE_S, true);
    frame(10);
    EXPECT_FLOAT_EQ(control->getStarter(), 0.009f);
    key(SDL_SCANCODE_S, false);
    frame(50);
    EXPECT_FLOAT_EQ(control->getStarter(), 0.004f);
    EXPECT_EQ(control->getThrottle(), 0.0f);
}

// Goes through the camera modes by key and by call, and checks which requests raise an event,
// which switch towers and which are refused.
TEST_F(GameControl, CameraKeysCycleAndRequestsRefuse)
{
    JAircraft* a = player();
    make().setUserAircraft(a);
    std::vector<std::pair<int, int>> changes;
    CHookToken token = control->onCameraModeChanged.hook([&](int mode, int old) { changes.emplace_back(mode, old); });

    // Towers and a tracked weapon: the whole cycle.
    ASSERT_FALSE(a->towers.empty());
    ASSERT_TRUE(a->selectWeapon(OrdnanceKind::Bomb));
    JWeapon2Sight& sight = *a->sights.at(std::size_t(a->currentSight));
    // A bomb kept as the sight's last ordnance is a weapon in flight to follow, without which mode
    // 7 is left out.
    sight.lastOrdnance = new JBomb(static_cast<const JBombItem&>(*sight.item));
    std::vector<int> modes;
    for (int i = 0; i < 8; ++i) {
        tap(SDL_SCANCODE_C);
        frame();
        modes.push_back(control->getCameraMode());
    }
    // Starts from chase, which is 2, and returns to it after eight steps. Each step raises one
    // event.
    EXPECT_EQ(modes, (std::vector<int>{3, 4, 5, 6, 7, 0, 1, 2}));
    EXPECT_EQ(changes.front(), (std::pair<int, int>{3, 2}));
    EXPECT_EQ(changes.size(), 8u);

    // Mode 3 twice switches the tower; the current mode raises nothing.
    changes.clear();
    control->setCameraMode(3);
    // Entering the tower view uses the current tower. A further request for 3 takes the next one
    // and wraps from 1 back to 0, with no event, as the mode itself stays.
    EXPECT_EQ(a->getCurrentTowerIndex(), 0);
    // While the player aims the tower, the pilot is flown by the computer. Leaving the view must
    // give the aircraft back.
    EXPECT_EQ(a->getPilot()->aiDriven, true);
    control->setCameraMode(3);
    EXPECT_EQ(a->getCurrentTowerIndex(), 1);
    EXPECT_EQ(changes.size(), 1u);
    control->setCameraMode(3);
    EXPECT_EQ(a->getCurrentTowerIndex(), 0);

    // "cam1" leaves the tower and hides the model.
    key(SDL_SCANCODE_SPACE, true);
    frame();
    // The same key fires the tower's guns in this view and the aircraft's own elsewhere, so
    // exactly one of the two is true.
    EXPECT_TRUE(control->towerFire());
    EXPECT_FALSE(control->fire());
    key(SDL_SCANCODE_SPACE, false);
    // The fire key is pressed anew and the view left in the same read, with the key still down.
    // The tower must stop firing all the same.
    key(SDL_SCANCODE_SPACE, true);
    tap(SDL_SCANCODE_F1);
    frame();
    EXPECT_EQ(control->getCameraMode(), 0);
    EXPECT_EQ(changes.back(), (std::pair<int, int>{0, 3}));
    EXPECT_FALSE(control->isTowerView());
    EXPECT_FALSE(a->getPilot()->aiDriven);
    EXPECT_FALSE(control->towerFire());
    EXPECT_FALSE(a->model->isVisible());
    key(SDL_SCANCODE_SPACE, false);
    frame();
    const std::size_t count = changes.size();
    tap(SDL_SCANCODE_F1);
    frame();
    // Asking for the mode already shown raises no second event.
    EXPECT_EQ(changes.size(), count);
    control->setCameraMode(2);
    EXPECT_TRUE(a->model->isVisible());

    // Without towers 2 -> 4, without a tracked weapon 6 -> 0.
    sight.lastOrdnance = nullptr;
    // With the towers and the tracked bomb gone, the cycle has to step over modes 3 and 7.
    a->towers.clear();
    for (int expected : {4, 5, 6, 0}) {
        tap(SDL_SCANCODE_C);
        frame();
        EXPECT_EQ(control->getCameraMode(), expected);
    }
    // Direct requests for the two missing views are refused as well, and the mode stays 0.
    control->setCameraMode(3);
    control->setCameraMode(7);
    EXPECT_EQ(control->getCameraMode(), 0);

    // The debug viewer refuses everything.
    Brak::getProgramGlobals().viewerEnable = true;
    changes.clear();
    control->setCameraMode(4);
    tap(SDL_SCANCODE_F1);
    // Reads the input without a whole frame, since only the refusal of the camera key matters
    // here.
    control->pollInput();
    EXPECT_EQ(control->getCameraMode(), 0);
    EXPECT_TRUE(changes.empty());
}

// Each row holds down its keys for one frame and compares the queued elements, clock speed, timer
// and time factor. The maneuver is then brought to its end and all of them must be back at rest.
TEST_F(GameControl, BonusManeuversQueueAndRefuse)
{
    struct Case {
        const char* name;
        std::vector<SDL_Scancode> held;
        std::vector<std::uint32_t> elements;
        float speed;
        int timer;
        float timeFactor;
    };
    // Shared by the first two rows, because the bonus key and Alt with Down must queue the same
    // elements.
    const std::vector<std::uint32_t> climb = {0x1000, 0x4000001, 0x7, 0x7, 0x1000};
    const Case cases[] = {
        {"bonus up", {SDL_SCANCODE_Z}, climb, 4.0f, 0, 1.0f},
        {"alt and down key", {SDL_SCANCODE_LALT, SDL_SCANCODE_DOWN}, climb, 4.0f, 0, 1.0f},
        {"bonus down", {SDL_SCANCODE_X}, {0x4000001, 0xE}, 1.0f, 0, 1.0f},
        {"alt and left", {SDL_SCANCODE_LALT, SDL_SCANCODE_LEFT}, {0x1000, 0x4000001, 0x7, 0x10, 0x1000}, 4.0f, 0, 1.0f},
        {"bonus right", {SDL_SCANCODE_V}, {0x1000, 0x4000001, 0x7, 0x30, 0x1000}, 4.0f, 0, 1.0f},
        {"bonus throttle", {SDL_SCANCODE_F}, {}, 1.0f, 5000, 3.0f},
    };
    JAircraft* a = player();
    CRefPtr<gametest::FakeAircraft> enemy(new gametest::FakeAircraft());
    enemy->kind = ObjectKind::Aircraft;
    // The country is chosen to be opposed to the player's whatever that is, so the target counts
    // as an enemy.
    enemy->country = a->country == Country::Germany ? Country::Britain : Country::Germany;
    a->target = enemy.get();
    make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly one bonus per row, so the 0 found afterwards shows that the maneuver took one,
        // and only one.
        world.recorded.bonusStock[BonusKind::Maneuver] = 1;
        clock.speed = 1.0f;
        for (SDL_Scancode sc : c.held)
            key(sc, true);
        // A frame of 0 ms reads the keys without letting time pass, so the timer still shows its
        // full 5000.
        frame();
        EXPECT_TRUE(control->isManeuverRunning());
        EXPECT_EQ(world.recorded.bonusStock[BonusKind::Maneuver], 0);
        // Behind the finished element a fresh queue starts with.
        std::vector<std::uint32_t> queued(a->getPilot()->getQueue().begin(), a->getPilot()->getQueue().end());
        if (!queued.empty())
            queued.erase(queued.begin());
        EXPECT_EQ(queued, c.elements);
        EXPECT_EQ(clock.speed, c.speed);
        EXPECT_EQ(control->getManeuverTimer(), c.timer);
        EXPECT_EQ(controlMemory().autoTimeFactor, c.timeFactor);
        EXPECT_EQ(control->getLastNormalMode(), CameraMode::Chase);
        for (SDL_Scancode sc : c.held)
            key(sc, false);
        // The queue flown out: the maneuver ends.
        a->setPilot(new JUserPilot(*a));
        // 6000 ms is more than the longest timer in the table, so the timed row ends in the same
        // frame too.
        frame(6000);
        EXPECT_FALSE(control->isManeuverRunning());
        EXPECT_EQ(clock.speed, 1.0f);
        EXPECT_EQ(controlMemory().autoTimeFactor, 1.0f);
        EXPECT_EQ(control->getManeuverTimer(), 0);
    }
    a->target = nullptr;
}

// Tests the two ways a maneuver ends, then changes one condition at a time and undoes it, so that
// each refusal has a single cause.
TEST_F(GameControl, BonusManeuversEndByQueueOrThrottleAndAreRefused)
{
    JAircraft* a = player();
    make();
    world.recorded.bonusStock[BonusKind::Maneuver] = 10;
    // Taps the key instead of holding it, so that each request is a new press, and returns whether
    // the maneuver started.
    auto climbRequest = [&] {
        tap(SDL_SCANCODE_Z);
        frame(10);
        return control->isManeuverRunning();
    };

    // Ends only once the queue is flown out, after the timer.
    key(SDL_SCANCODE_Z, true);
    frame(10);
    key(SDL_SCANCODE_Z, false);
    // With elements still queued, 100 ms more do not end it although its timer is 0. The empty
    // queue does.
    frames(10);
    EXPECT_TRUE(control->isManeuverRunning());
    a->setPilot(new JUserPilot(*a));
    frame(10);
    EXPECT_FALSE(control->isManeuverRunning());

    // The timed acceleration runs while the bonus throttle is held.
    key(SDL_SCANCODE_F, true);
    frame(10);
    frame(1000);
    EXPECT_TRUE(control->isManeuverRunning());
    // 5000 - 10 - 1000 = 3990: the frame that starts it already counts.
    EXPECT_EQ(control->getManeuverTimer(), 3990);
    // Letting the key go ends it early and clears what is left of the timer.
    key(SDL_SCANCODE_F, false);
    frame(10);
    EXPECT_FALSE(control->isManeuverRunning());
    EXPECT_EQ(control->getManeuverTimer(), 0);

    // Refusals; none takes a bonus.
    const int stock = world.recorded.bonusStock[BonusKind::Maneuver];
    // A bank of 45 degrees is too steep to start from.
    a->flight.bank = 0.7853982f;
    EXPECT_FALSE(climbRequest());
    a->flight.bank = 0.0f;
    a->notBomber = false;
    EXPECT_FALSE(climbRequest());
    a->notBomber = true;
    // A single element in the pilot's queue is enough to refuse. The new pilot afterwards clears
    // it.
    a->getPilot()->addManeuver(0x7, 0);
    EXPECT_FALSE(climbRequest());
    a->setPilot(new JUserPilot(*a));
    // Ctrl is let go while Space stays down, which leaves the latch set although the combination
    // is no longer held.
    key(SDL_SCANCODE_LCTRL, true);
    key(SDL_SCANCODE_SPACE, true);
    frame(10);
    key(SDL_SCANCODE_LCTRL, false);
    EXPECT_FALSE(climbRequest()) << "the fire latch";
    key(SDL_SCANCODE_SPACE, false);
    frame(10);
    // player() sets the practical altitude to 8000, so 9000 lies above it.
    a->position.y = 9000.0f;
    EXPECT_FALSE(climbRequest()) << "above the practical altitude";
    a->position.y = 0.0f;
    EXPECT_EQ(world.recorded.bonusStock[BonusKind::Maneuver], stock);
    // All other conditions are met again, so this refusal comes from the empty stock.
    world.recorded.bonusStock[BonusKind::Maneuver] = 0;
    EXPECT_FALSE(climbRequest());

    // A timer still running (a pause reset the maneuver flags) refuses.
    world.recorded.bonusStock[BonusKind::Maneuver] = 2;
    key(SDL_SCANCODE_F, true);
    frame(10);
    key(SDL_SCANCODE_F, false);
    // The reset clears the running maneuver but not its timer, which leaves the two apart.
    control->resetInput();
    EXPECT_FALSE(control->isManeuverRunning());
    EXPECT_GT(control->getManeuverTimer(), 0);
    EXPECT_FALSE(climbRequest());
    // The started acceleration took one of the two. The refused climb must leave the other.
    EXPECT_EQ(world.recorded.bonusStock[BonusKind::Maneuver], 1);
}

// Runs the same keys without and with the cheat and compares the list of speeds the clock was
// given.
TEST_F(GameControl, TimeSpeedKeysNeedTheCheat)
{
    make();
    for (bool cheat : {false, true}) {
        SCOPED_TRACE(cheat);
        // Set inside the loop and so after make(), because the constructor switches this entry
        // off.
        getCheatEntry(4).on = cheat ? 1 : 0;
        clock.speeds.clear();
        clock.speed = 1.0f;
        key(SDL_SCANCODE_6, true);
        // Two frames with the key down give a single change: holding it does not repeat.
        frame(10);
        frame(10);
        key(SDL_SCANCODE_6, false);
        frame(10);
        for (SDL_Scancode sc : {SDL_SCANCODE_4, SDL_SCANCODE_4, SDL_SCANCODE_5}) {
            key(sc, true);
            frame(10);
            key(sc, false);
            frame(10);
        }
        // From 1, key 6 doubles to 2, key 4 halves to 1 and then to 0.5, and key 5 brings the
        // speed back to 1.
        if (cheat)
            EXPECT_EQ(clock.speeds, (std::vector<float>{2.0f, 1.0f, 0.5f, 1.0f}));
        else
            EXPECT_TRUE(clock.speeds.empty());
    }
}

// The input is cleared when a cut-scene starts or ends and when a prompt
// opens or closes; what is still held then acts again, one-shot keys not.
TEST_F(GameControl, HeldKeysActAgainAfterACutSceneOrAPrompt)
{
    JAircraft* a = player();
    // The control did not exist when player() ran, so it gets its aircraft here.
    make().setUserAircraft(a);
    // Lets the gear key toggle the request, so that a second, unwanted toggle would be visible.
    a->gearAtRest = true;
    CRecorder listener;
    control->addEventListener(&listener);
    for (SDL_Scancode sc : {SDL_SCANCODE_W, SDL_SCANCODE_SPACE, SDL_SCANCODE_LEFT, SDL_SCANCODE_G})
        key(sc, true);
    frame(10);
    // Checks three held keys of different kinds together: a throttle step, the fire state and a
    // steering key.
    const auto held = [&](int step, bool fire, int left) {
        EXPECT_EQ(control->getInput().throttleStep, step);
        EXPECT_EQ(control->fire(), fire);
        EXPECT_EQ(control->getInput().leftKey, left);
    };
    held(1, true, 1);
    EXPECT_TRUE(control->gearRequest());

    control->setControlDisabled(true);
    // The keys are still down all this time, so the zeros show that the disabled control does not
    // read them back.
    frames(3);
    held(0, false, 0);
    control->setControlDisabled(false);
    // Emptied before the first frame after the cut-scene, so the counts below cover only what that
    // frame and the next ones report.
    listener.events.clear();
    frame(10);
    held(1, true, 1);
    // Had the gear key acted again, the request would have toggled back to false.
    EXPECT_TRUE(control->gearRequest()) << "the gear key is not pressed again";
    const float throttle = control->getThrottle();
    frames(10);
    EXPECT_GT(control->getThrottle(), throttle) << "the held throttle key raises the throttle";
    // Once each, as pressed keys.
    for (int action : {6, 9, 2})
        EXPECT_EQ(std::count(listener.events.begin(), listener.events.end(), std::pair<int, float>{action, 1.0f}), 1)
            << action;

    // Through the break prompt: fire let go and rudder pressed meanwhile.
    tap(SDL_SCANCODE_ESCAPE);
    frame();
    ASSERT_EQ(control->getPromptState(), JGameControl::PromptBreak);
    held(0, false, 0);
    // The keys change while the prompt is open. When it closes, the state at that moment counts:
    // fire is up and the rudder key is down.
    key(SDL_SCANCODE_SPACE, false);
    key(SDL_SCANCODE_D, true);
    frame();
    // Escape closes it; W is pressed again in the same read and counts once.
    key(SDL_SCANCODE_W, false);
    tap(SDL_SCANCODE_ESCAPE);
    key(SDL_SCANCODE_W, true);
    listener.events.clear();
    frame(10);
    ASSERT_EQ(control->getPromptState(), JGameControl::PromptNone);
    held(1, false, 1);
    EXPECT_EQ(control->getInput().yawRightKey, 1);
    EXPECT_EQ(std::count(listener.events.begin(), listener.events.end(), std::pair<int, float>{6, 1.0f}), 1);
    for (SDL_Scancode sc : {SDL_SCANCODE_W, SDL_SCANCODE_LEFT, SDL_SCANCODE_G, SDL_SCANCODE_D})
        key(sc, false);
    frame();
    held(0, false, 0);
}

// The same rule for a controller: a button held and a stick tilted through a cut-scene act again
// with no new event from the device.
TEST_F(GameControl, HeldControllerButtonsAndStickActAgainAfterACutScene)
{
    testsupport::VirtualSticks sticks;
    const SDL_JoystickID stick = sticks.attach(4, 8);
    make();
    Brak::dinput::feedEvent(testsupport::buttonEvent(stick, 0, true));
    Brak::dinput::feedEvent(testsupport::axisEvent(stick, 0, rawFor(5500)));
    frame(10);
    EXPECT_TRUE(control->fire());
    EXPECT_EQ(control->getInput().stickX, 5000);
    control->setControlDisabled(true);
    frame(10);
    control->setControlDisabled(false);
    // Checked before any frame, so ending the cut-scene has itself left the input clear. The next
    // frame reads the devices again.
    EXPECT_FALSE(control->fire());
    EXPECT_EQ(control->getInput().stickX, 0);
    frame(10);
    EXPECT_TRUE(control->fire());
    // The stick comes back with the dead zone applied, as after an ordinary event: 5500 becomes
    // 5000.
    EXPECT_EQ(control->getInput().stickX, 5000);
    EXPECT_FLOAT_EQ(control->rollAxis(), 0.5f);
    Brak::dinput::feedEvent(testsupport::buttonEvent(stick, 0, false));
    Brak::dinput::feedEvent(testsupport::axisEvent(stick, 0, 0));
    frame(10);
    EXPECT_FALSE(control->fire());
}

// Each toggle must switch the clock and the sounds and clear the input, both on the way into the
// pause and on the way out.
TEST_F(GameControl, PauseToggleRunsTheClockSoundsAndResetsInput)
{
    make();
    // No clock: nothing.
    hud.services.clock = nullptr;
    key(SDL_SCANCODE_RIGHT, true);
    frames(10);
    toggleGamePause();
    EXPECT_EQ(control->getInput().rightKey, 1);
    hud.services.clock = &clock;

    CRefPtr<JGameSound3D> sound(new JGameSound3D(CSoundParams{"", 1.0f, 30.0f, 0.5f}, false));
    // The first factor of the sound's volume, which is 0.5 in play and 0 while sounds are paused.
    auto level = [&] { return sound->getVolumeProduct()->getFirst()->getValue(); };
    toggleGamePause();
    EXPECT_FALSE(clock.isRunning());
    EXPECT_EQ(level(), 0.0f);
    EXPECT_EQ(control->getInput().rightKey, 0);
    EXPECT_EQ(control->rollAxis(), 0.0f);
    // The key is let go and pressed again, so it counts as a new press after the input was
    // cleared.
    key(SDL_SCANCODE_RIGHT, false);
    key(SDL_SCANCODE_RIGHT, true);
    // Frames still run during the pause and build up some roll, so that the second toggle has
    // something to clear.
    frames(10);
    EXPECT_GT(control->rollAxis(), 0.0f);
    toggleGamePause();
    EXPECT_TRUE(clock.isRunning());
    EXPECT_EQ(level(), 0.5f);
    EXPECT_EQ(control->getInput().rightKey, 0);
    EXPECT_EQ(control->rollAxis(), 0.0f);
    EXPECT_EQ(controlMemory().autoTimeFactor, 1.0f);
}

} // namespace
