// The player control's input: polling the devices, decoding each event to
// a control action and applying it.
#include "game/mission/control/GameControl.h"

#include "game/mission/clock/GameClock.h"
#include "game/mission/control/Cheats.h"
#include "game/mission/control/GameControlShared.h"
#include "game/mission/control/PlayerHud.h"
#include "game/mission/formula/MissionState.h"
#include "game/mission/input/Bindings.h"
#include "game/mission/input/InputDevices.h"
#include "game/mission/settings/GameSettings.h"
#include "game/objects/aircraft/Aircraft.h"
#include "platform/win32/Input.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace gamecontrol;

namespace {

// Key codes the control reads itself.
constexpr std::uint32_t kKeyLeftCtrl = 29;
constexpr std::uint32_t kKeyLeftShift = 42;
constexpr std::uint32_t kKeyRightShift = 54;
constexpr std::uint32_t kKeyLeftAlt = 56;
constexpr std::uint32_t kKeyF4 = 62;
constexpr std::uint32_t kKeyRightCtrl = 157;
constexpr std::uint32_t kKeyRightAlt = 184;

// Actions with an effect of their own.
enum : int {
    // findBindingAction returns these numbers, so they must agree with the bindings. The runs from
    // ActWeapon1 to ActWeapon3 and from ActCam2 to ActCam8 have to stay unbroken, because
    // applyAction computes the weapon and camera from the distance to the first.
    ActUp = 0, ActDown = 1, ActLeft = 2, ActRight = 3, ActYawLeft = 4, ActYawRight = 5,
    ActThrottleUp = 6, ActThrottleDown = 7, ActGears = 8, ActFire = 9, ActFire2 = 10, ActSwitchWeapon = 11,
    ActWeapon1 = 12, ActWeapon3 = 14, ActDevices = 15, ActRadar = 16, ActBombView = 17, ActCamera = 18,
    ActCam1 = 19, ActCam2 = 20, ActCam8 = 26, ActManeuverFire = 27, ActManeuverStick = 28, ActBonusWeapon = 30,
    ActBonusUp = 31, ActBonusDown = 32, ActBonusRight = 33, ActBonusThrottle = 34, ActMenu = 36,
    ActViewerLower = 38, ActViewerRaise = 39, ActTimeFaster = 40, ActTimeNormal = 41, ActTimeSlower = 42,
    ActThrottleAxis = 45, ActStickX = 46, ActStickZ = 47, ActStickY = 48, ActJumpCamera = 49, ActKill = 51,
};

// A controller's stick value with the dead zone of +-1000 stretched back
// to +-10000.
int stickValue(std::int32_t v)
{
    // Subtracting the dead zone before stretching avoids a jump at its edge: 1001 gives 1, 5500
    // gives 5000 and 10000 gives 10000.
    if (v >= -1000 && v <= 1000)
        return 0;
    return v > 0 ? (v - 1000) * 10000 / 9000 : (v + 1000) * 10000 / 9000;
}

} // namespace

// Reads the buffered events of the devices and passes them to handleEvent in order. The previous
// states are stored first, so later code can compare them with the new ones.
void JGameControl::pollInput()
{
    previousInput = input;
    previousViewerKeys = viewerKeys;
    upsideDown = false;
    struct CPolling {
        JGameControl& control;
        explicit CPolling(JGameControl& c) : control(c)
        {
            control.polling = true;
            control.castPlayer = nullptr;
            control.castAircraft = nullptr;
        }
        // Runs on leaving the function by whatever path, so the polling flag cannot stay set.
        ~CPolling() { control.polling = false; }
    } pollingNow(*this);
    CInputDevices& devices = getInputDevices();
    // A prompt opened in an earlier frame has been drawn since.
    if (promptState != PromptNone)
        promptInput.shownYet();
    // Stays true unless a device has to put its resync off; just then is heldResync kept for a
    // later poll.
    bool resynced = true;
    for (std::size_t i = 0; i < devices.devices.size(); ++i) {
        IDirectInputDevice8A* device = devices.devices[i];
        if (!device)
            continue;
        const int kind = i < devices.kinds.size() ? devices.kinds[i] : kInputKeyboard;
        // DirectInput drops a device when the window loses the focus. Acquiring in each poll gets
        // it back, and does no harm when it is already held.
        device->Acquire();
        device->Poll();
        DIDEVICEOBJECTDATA data[16];
        // Capacity on the way in, number of events read on the way out. Events beyond 16 stay in
        // the device's buffer for the next poll.
        DWORD count = 16;
        if (FAILED(device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &count, 0)))
            continue;
        std::uint32_t seen[16];
        std::size_t seenCount = 0;
        for (DWORD e = 0; e < count && e < 16; ++e) {
            handleEvent(kind, data[e].dwOfs, data[e].dwData, data[e].dwSequence);
            seen[seenCount++] = data[e].dwOfs;
        }
        // Checked after the events, since one of them may just have opened a prompt or changed who
        // has control. Held keys are not replayed while a prompt is open or control is disabled;
        // the request waits.
        if (heldResync) {
            if (promptState == PromptNone && !controlDisabled)
                resyncHeld(device, kind, std::span<const std::uint32_t>(seen, seenCount));
            else
                resynced = false;
        }
    }
    if (resynced)
        heldResync = false;
}

namespace {

// Actions that last while their key or button is held (a press that ends
// with its release), as against one-shot presses.
bool heldAction(int action)
{
    switch (action) {
    case ActUp:
    case ActDown:
    case ActLeft:
    case ActRight:
    case ActYawLeft:
    case ActYawRight:
    case ActThrottleUp:
    case ActThrottleDown:
    case ActFire:
    case ActFire2:
    case ActManeuverFire:
    case ActManeuverStick:
    case ActBonusWeapon:
    case ActBonusUp:
    case ActBonusDown:
    case ActBonusRight:
    case ActBonusThrottle:
    case ActViewerLower:
    case ActViewerRaise:
        return true;
    default:
        return false;
    }
}

// handleEvent tracks these keys by code, before looking at the action, so resyncHeld must restore
// them even when no action is bound to them.
bool modifierKey(std::uint32_t code)
{
    return code == kKeyLeftShift || code == kKeyRightShift || code == kKeyLeftCtrl || code == kKeyRightCtrl ||
           code == kKeyLeftAlt || code == kKeyRightAlt;
}

} // namespace

void JGameControl::resyncHeld(IDirectInputDevice8A* device, int kind, std::span<const std::uint32_t> seen)
{
    // The input was cleared while the keys went elsewhere (a prompt, a
    // cut-scene): what is still held acts again as if pressed now. Objects
    // with an event of their own in this poll have had their say.
    auto unseen = [&](std::uint32_t code) { return std::find(seen.begin(), seen.end(), code) == seen.end(); };
    if (kind == kInputKeyboard) {
        std::uint8_t keys[256] = {};
        if (FAILED(device->GetDeviceState(sizeof(keys), keys)))
            return;
        // One-shot actions are left out on purpose: replaying a held weapon or camera key would
        // trigger it a second time. The replayed events carry 0x80, the pressed bit, and sequence
        // 0.
        for (std::uint32_t code = 1; code < 256; ++code)
            if ((keys[code] & 0x80) && unseen(code) &&
                (modifierKey(code) || heldAction(findBindingAction(code, kind))))
                handleEvent(kind, code, 0x80, 0);
        return;
    }
    if (kind != kInputController)
        return;
    // Sized by the joystick format, so the DIJOFS offsets used below index straight into it.
    std::vector<std::uint8_t> state(c_dfDIJoystick2.dwDataSize);
    if (FAILED(device->GetDeviceState(DWORD(state.size()), state.data())))
        return;
    for (std::uint32_t axis : {std::uint32_t(DIJOFS_X), std::uint32_t(DIJOFS_Y)}) {
        std::int32_t value = 0;
        // Copied out because the buffer is plain bytes and need not be read through a pointer to a
        // wider type.
        std::memcpy(&value, state.data() + axis, sizeof(value));
        const int action = findBindingAction(axis, kind);
        // A centred stick sends nothing, as an untouched axis would have done.
        if ((action == ActStickX || action == ActStickY) && stickValue(value) != 0 && unseen(axis))
            handleEvent(kind, axis, std::uint32_t(value), 0);
    }
    for (std::uint32_t code = DIJOFS_BUTTON0; code < DIJOFS_BUTTON0 + 32 && code < state.size(); ++code)
        if ((state[code] & 0x80) && unseen(code) && heldAction(findBindingAction(code, kind)))
            handleEvent(kind, code, 0x80, 0);
}

// Takes an event through a fixed series of gates: modifier keys, an open prompt, disabled control
// with its Escape skip, and last the bound action. An event stopped at one gate does not reach the
// next.
void JGameControl::handleEvent(int kind, std::uint32_t code, std::uint32_t data, std::uint32_t sequence)
{
    int action = findBindingAction(code, kind);
    const bool pressed = (data & 0x80) != 0;
    const bool keyboard = kind == kInputKeyboard;

    // Alt+F4 belongs to the window, whose close request opens the quit
    // prompt; only this event is dropped.
    if (keyboard && controlMemory().altHeld && code == kKeyF4)
        return;
    // Done ahead of the prompt and the control checks, so releasing Shift, Ctrl or Alt during a
    // prompt or a cut-scene is still noticed.
    if (keyboard) {
        if (code == kKeyLeftShift || code == kKeyRightShift)
            controlMemory().shiftHeld = viewerKeys.shift = pressed;
        else if (code == kKeyLeftCtrl || code == kKeyRightCtrl)
            controlMemory().ctrlHeld = pressed;
        else if (code == kKeyLeftAlt || code == kKeyRightAlt)
            controlMemory().altHeld = viewerKeys.alt = pressed;
    }

    // A key pressed before the prompt showed answers nothing.
    if (promptState != PromptNone) {
        if (keyboard && promptInput.takes(sequence))
            handlePromptKey(code, pressed);
        // While a prompt is open nothing passes to the actions, whichever device it came from.
        return;
    }

    // Escape skips a scripted look from the moment its letterbox starts to
    // slide in, not only once the bars are in; a pre-animation's letterbox
    // is still skipped only once it is up.
    IPlayerHud* hud = getPlayerHud();
    IMissionState* mission = getMissionState();
    const bool escape = keyboard && code == kKeyEscape && pressed;
    const bool lookArriving = escape && hud && hud->isWideScreenArriving() && !noSkip() &&
                              !(mission && mission->isPreanimationPlaying());
    if (controlDisabled || lookArriving) {
        if (!escape || noSkip())
            return;
        // A pre-animation is tried first; if it was stopped, this press is used up and the wide
        // screen is left alone.
        if (mission && mission->stopPreanimation())
            return;
        if (hud && (hud->isWideScreenShown() || hud->isWideScreenArriving()) && hud->skipWideScreen()) {
            if (!viewerEnabled() && requestedMode != CameraMode::Chase)
                changeMode(CameraMode::Chase);
            // The lock makes setTargetCamera and setPointCamera refuse requests for a while, so
            // the skipped scene cannot take the view back. Clearing the timer stops
            // updateCameraTimers from later switching to modeBeforeScript.
            controlMemory().cameraLock = kSkipCameraLockMs;
            cameraTimer = 0;
        }
        return;
    }

    // A negative action means the key or button has no binding. Its modifier state, if it has one,
    // is already recorded.
    if (action < 0)
        return;

    if (kind == kInputMouseStick && (action == ActStickX || action == ActStickY)) {
        if (requestedMode == CameraMode::Orbit)
            return;
        const float d = float(std::int32_t(data));
        // The size of the movement alone; the branches below choose its direction. A movement of
        // 20 at sensitivity 50 changes the input by 0.1. Unlike keys, which set the input, the
        // mouse adds to it.
        const float change = std::fabs(d * float(controlMemory().mouseStickSensitivity) * 0.0001f);
        int as = action;
        if (action == ActStickX) {
            if (d < 0.0f) {
                input.rollInput = clampUnit(input.rollInput - change);
                as = ActLeft;
            } else {
                input.rollInput = clampUnit(input.rollInput + change);
                as = ActRight;
            }
        } else {
            const bool inverse = getGameSettings().MouseInverse;
            // Without MouseInverse a negative movement raises the pitch input, with it a positive
            // one does.
            if ((d <= 0.0f && !inverse) || (d >= 0.0f && inverse)) {
                input.pitchInput = clampUnit(input.pitchInput + change);
                as = ActDown;
            } else {
                input.pitchInput = clampUnit(input.pitchInput - change);
                as = ActUp;
            }
        }
        // Listeners hear of the matching direction action at full value, as if its key had been
        // pressed, and not of the stick axis.
        notifyListeners(as, 1.0f);
        return;
    }

    // Passed by reference: applyAction replaces it with a scaled position for the axes. Listeners
    // are told after the action has taken effect.
    float value = pressed ? 1.0f : 0.0f;
    applyAction(kind, action, data, pressed, value);
    notifyListeners(action, value);
}

// Applies one action to the control's state. For an axis, data is a position and pressed merely
// reflects one of its bits, so the axis cases go by data. The aircraft may be null and is tested
// where it is used.
void JGameControl::applyAction(int kind, int action, std::uint32_t data, bool pressed, float& listenerValue)
{
    const bool keysOrController = kind == kInputKeyboard || kind == kInputController;
    const bool controller = kind == kInputController;
    JAircraft* a = playerAircraft();
    switch (action) {
    case ActUp:
    case ActDown:
        if (!keysOrController)
            break;
        (action == ActUp ? input.upKey : input.downKey) = pressed ? 1 : 0;
        (action == ActUp ? viewerKeys.up : viewerKeys.down) = pressed;
        // Computed from both keys, so holding both gives 0, and releasing one leaves the other in
        // force.
        input.pitchInput = float(input.downKey - input.upKey);
        if (!pressed)
            updateUpsideDown();
        break;
    case ActLeft:
    case ActRight:
        if (!keysOrController)
            break;
        (action == ActLeft ? input.leftKey : input.rightKey) = pressed ? 1 : 0;
        (action == ActLeft ? viewerKeys.left : viewerKeys.right) = pressed;
        input.rollInput = float(input.rightKey - input.leftKey);
        break;
    case ActYawLeft:
    case ActYawRight:
        if (!keysOrController)
            break;
        (action == ActYawLeft ? input.yawLeftKey : input.yawRightKey) = pressed ? 1 : 0;
        input.yawInput = float(input.yawRightKey - input.yawLeftKey);
        break;
    case ActThrottleUp:
    case ActThrottleDown:
        // A press moves the step by one within -1 to 1, and releasing either key returns it to 0.
        // The viewer's field of view changes with the same press but keeps its value on release.
        if (pressed) {
            const int step = action == ActThrottleUp ? 1 : -1;
            input.throttleStep = std::clamp(input.throttleStep + step, -1, 1);
            viewerKeys.fovStep = std::clamp(viewerKeys.fovStep + step, 2, 12);
        } else {
            input.throttleStep = 0;
        }
        break;
    case ActGears:
        // A press while the gear is still moving is ignored, so the request cannot reverse
        // halfway.
        if (pressed && a && a->gearAtRest)
            gearRequested = !gearRequested;
        break;
    case ActFire:
        // In the tower view the trigger fires the turret instead of the main guns. Both branches
        // clear the other flag, so a trigger pressed in one view and released in another leaves
        // neither weapon firing.
        if (a && a->lifeState == LifeState::Active && requestedMode == CameraMode::Tower) {
            towerFireOn = pressed;
            fireOn = false;
        } else {
            fireOn = pressed;
            towerFireOn = false;
        }
        break;
    case ActFire2:
        fire2On = pressed;
        viewerKeys.fire2 = pressed;
        break;
    case ActSwitchWeapon:
        if (pressed && a)
            a->switchWeapon();
        break;
    case ActWeapon1:
    case ActWeapon1 + 1:
    case ActWeapon3:
        // Actions 12, 13 and 14 become ordnance numbers 1, 2 and 3.
        if (pressed && a)
            a->selectWeapon(ordnanceKindFrom(action - ActWeapon1 + 1));
        break;
    case ActDevices:
        if (pressed) {
            // Alternates between 0 and 1. The radar comes on with mode 0 and goes off with mode 1,
            // whatever the radar key had chosen before.
            panelMode = (panelMode + 1) % 2;
            radarShown = panelMode == 0;
            if (IPlayerHud* hud = getPlayerHud()) {
                hud->setLightPanel(panelMode);
                hud->showRadar(radarShown);
            }
        }
        break;
    case ActRadar:
        // The radar can be switched by itself just in panel mode 1; in mode 0 it stays on.
        if (pressed && panelMode == 1) {
            radarShown = !radarShown;
            if (IPlayerHud* hud = getPlayerHud())
                hud->showRadar(radarShown);
        }
        break;
    case ActBombView:
        if (pressed)
            setBombView(!bombViewShown);
        break;
    case ActCamera:
        if (pressed) {
            // The camera key steps through the first eight modes.
            CameraMode next = cameraModeFrom((numberOf(requestedMode) + 1) % 8);
            // An aircraft without turrets has no tower view, so the step lands on the side view
            // instead.
            if (next == CameraMode::Tower && (!userAircraft || userAircraft->towers.empty()))
                next = CameraMode::Side;
            // The weapon view needs a weapon to follow; without one the step goes on to the
            // cockpit.
            if (next == CameraMode::Bomb && (!userAircraft || !userAircraft->getTrackedWeapon()))
                next = CameraMode::Cockpit;
            setCameraMode(next);
        }
        break;
    case ActCam1:
        if (pressed && !viewerEnabled() && requestedMode != CameraMode::Cockpit)
            changeMode(CameraMode::Cockpit);
        break;
    case ActManeuverFire:
        maneuverFireHeld = pressed;
        break;
    case ActManeuverStick:
        maneuverStickHeld = pressed;
        break;
    case ActBonusWeapon:
        bonusWeapon = pressed;
        // The same key also works the secondary trigger, so its release ends both.
        fire2On = pressed;
        break;
    case ActBonusUp:
        bonusUp = pressed;
        break;
    case ActBonusDown:
        bonusDown = pressed;
        break;
    case ActBonusRight:
        bonusRight = pressed;
        break;
    case ActBonusThrottle:
        bonusThrottle = pressed;
        break;
    case ActMenu:
        if (pressed)
            setPromptState(PromptBreak);
        break;
    case ActViewerLower:
        viewerKeys.lower = pressed;
        break;
    case ActViewerRaise:
        viewerKeys.raise = pressed;
        break;
    case ActTimeFaster:
    case ActTimeSlower:
        // A release, or a press without the cheat, falls to the else branch and sets the step back
        // to 0.
        if (isCheatOn(CheatTimeAcceleration) && pressed)
            input.timeStep = std::clamp(input.timeStep + (action == ActTimeFaster ? 1 : -1), -1, 1);
        else
            input.timeStep = 0;
        break;
    case ActTimeNormal:
        if (isCheatOn(CheatTimeAcceleration) && pressed)
            if (IGameClock* clock = getGameClock())
                clock->setSpeed(1.0f);
        break;
    case ActThrottleAxis:
        if (controller) {
            // Reverses and halves the axis: -10000 gives 10000, the middle 5000 and 10000 gives 0.
            // Listeners get the same as 0 to 1.
            input.throttleAxis = float(10000 - std::int32_t(data)) * 0.5f;
            listenerValue = input.throttleAxis * 0.0001f;
        }
        break;
    case ActStickX:
    case ActStickY:
        if (controller) {
            const int v = stickValue(std::int32_t(data));
            (action == ActStickX ? input.stickX : input.stickY) = v;
            listenerValue = float(v) * 0.0001f;
            // A stick back in its dead zone is treated like the release of a pitch key.
            if (action == ActStickY && v == 0)
                updateUpsideDown();
        }
        break;
    case ActStickZ:
        // This axis changes no input here; its scaled position goes to the listeners alone.
        if (controller)
            listenerValue = float(std::int32_t(data)) * 0.0001f;
        break;
    case ActJumpCamera:
        if (pressed && isCheatOn(CheatJumpingCamera) && a && userAircraft == a) {
            // The rig goes to the target if it is an aircraft; with another kind of target, or
            // none, it is built again on the player's own.
            JAircraft* targetAircraft = a->target && a->target->kind == ObjectKind::Aircraft ? dynamic_cast<JAircraft*>(a->target) : nullptr;
            buildCameraRig(targetAircraft ? targetAircraft : a);
        }
        break;
    case ActKill:
        if (pressed && isCheatOn(CheatKillKey) && a && a->target) {
            a->target->explosionKind = 2;
            a->target->explode(true, -1.0f, 1.0f, -1.0f);
        }
        break;
    default:
        // Actions 20 to 26 become camera modes 1 to 7. Other numbers without a case of their own
        // do nothing here, though handleEvent still reports them to the listeners.
        if (action >= ActCam2 && action <= ActCam8 && pressed)
            setCameraMode(cameraModeFrom(action - ActCam2 + 1));
        break;
    }
}
