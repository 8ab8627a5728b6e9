#include "game/mission/control/GameControl.h"

#include "engine/render/core/Viewport.h"
#include "engine/render/framework/Framework.h"
#include "engine/render/shell/GlobalSettings.h"
#include "game/mission/GameSettings.h"
#include "game/mission/camera/CameraValues.h"
#include "game/mission/clock/GameClock.h"
#include "game/mission/clock/GamePause.h"
#include "game/mission/control/Cheats.h"
#include "game/mission/control/PlayerHud.h"
#include "game/mission/formula/MissionState.h"
#include "game/mission/input/Bindings.h"
#include "game/mission/input/ForceFeedback.h"
#include "game/mission/input/InputDevices.h"
#include "game/objects/aircraft/Aircraft.h"
#include "platform/win32/Input.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Key codes the control reads itself.
constexpr std::uint32_t kKeyEscape = 1;
constexpr std::uint32_t kKeyLeftCtrl = 29;
constexpr std::uint32_t kKeyLeftShift = 42;
constexpr std::uint32_t kKeyRightShift = 54;
constexpr std::uint32_t kKeyLeftAlt = 56;
constexpr std::uint32_t kKeyF4 = 62;
constexpr std::uint32_t kKeyRightCtrl = 157;
constexpr std::uint32_t kKeyRightAlt = 184;

// Actions with an effect of their own.
enum : int {
    ActUp = 0, ActDown = 1, ActLeft = 2, ActRight = 3, ActYawLeft = 4, ActYawRight = 5,
    ActThrottleUp = 6, ActThrottleDown = 7, ActGears = 8, ActFire = 9, ActFire2 = 10, ActSwitchWeapon = 11,
    ActWeapon1 = 12, ActWeapon3 = 14, ActDevices = 15, ActRadar = 16, ActBombView = 17, ActCamera = 18,
    ActCam1 = 19, ActCam2 = 20, ActCam8 = 26, ActManeuverFire = 27, ActManeuverStick = 28, ActBonusWeapon = 30,
    ActBonusUp = 31, ActBonusDown = 32, ActBonusRight = 33, ActBonusThrottle = 34, ActMenu = 36,
    ActViewerLower = 38, ActViewerRaise = 39, ActTimeFaster = 40, ActTimeNormal = 41, ActTimeSlower = 42,
    ActThrottleAxis = 45, ActStickX = 46, ActStickZ = 47, ActStickY = 48, ActJumpCamera = 49, ActKill = 51,
};

constexpr float kQuarterTurn = 0.7853982f;
constexpr int kSkipCameraLockMs = 10000;

JGameControl* current = nullptr;
float autoTimeFactor = 1.0f;
int mouseStickSensitivity = 30;
bool shiftHeld = false;
bool ctrlHeld = false;
bool altHeld = false;
int cameraLock = 0;

void resetCurrentInput()
{
    if (current)
        current->resetInput();
}

float clampUnit(float v) { return std::clamp(v, -1.0f, 1.0f); }

// Moves value toward target by at most step.
float approach(float value, float target, float step)
{
    if (value < target)
        return std::min(value + step, target);
    return std::max(value - step, target);
}

// One smoothed axis: toward the input while it is held, else toward centre.
float steer(float value, float input, float centre, float r)
{
    if (input > 0.0f) {
        if (value < 0.0f)
            value = 0.0f;
        return std::max(std::min(value + r, input), -1.0f);
    }
    if (input < 0.0f) {
        if (value > 0.0f)
            value = 0.0f;
        return std::min(std::max(value - r, input), 1.0f);
    }
    return approach(value, centre, r);
}

// A controller's stick value with the dead zone of +-1000 stretched back
// to +-10000.
int stickValue(std::int32_t v)
{
    if (v >= -1000 && v <= 1000)
        return 0;
    return v > 0 ? (v - 1000) * 10000 / 9000 : (v + 1000) * 10000 / 9000;
}

bool viewerEnabled() { return Brak::getProgramGlobals().viewerEnable; }

bool noSkip()
{
    IMissionState* mission = getMissionState();
    return mission && mission->flag("noskip") != 0;
}

int gameTimeNow()
{
    IGameWorld* world = getGameWorld();
    return world ? world->gameTimeMs() : 0;
}

} // namespace

JGameControl::JGameControl(int controlFileNumber, float keyboardSensitivity)
{
    const CGameSettings& settings = getGameSettings();
    keyboardRate = (keyboardSensitivity + 0.5f) * 0.002f;
    radarShown = !settings.LightPanel;
    panelMode = settings.LightPanel ? 1 : 0;
    resetInput();
    getInputDevices().joystickWanted = settings.JoymouseOn;
    try {
        initInput(controlFileNumber);
    } catch (...) {
        // No destructor runs for a control that was never made.
        getInputDevices().joystickWanted = true;
        throw;
    }
    openMouseDevice(getMousePointer());
    clearCheatFlags();
    mouseStickSensitivity = 30 + int(std::lround(settings.MouseSensitivity * 120.0f));
    current = this;
    setGamePauseInputReset(&resetCurrentInput);
    initCamera();
}

JGameControl::~JGameControl()
{
    if (JMovieCamValue* target = getTargetValue(); target && !Brak::programExiting())
        target->setTarget(nullptr);
    if (clockJoined)
        if (IGameClock* clock = getGameClock())
            clock->removeClient(this, 2);
    if (current == this) {
        current = nullptr;
        setGamePauseInputReset(nullptr);
    }
    closeMouseDevice(getMousePointer());
    shutdownInput();
    getInputDevices().joystickWanted = true;
}

int JGameControl::getActionByName(const char* text) { return ::getActionByName(text); }

JGameControl* JGameControl::getCurrent() { return current; }
float JGameControl::getAutoTimeFactor() { return autoTimeFactor; }
int JGameControl::getMouseStickSensitivity() { return mouseStickSensitivity; }
bool JGameControl::isShiftHeld() { return shiftHeld; }
bool JGameControl::isCtrlHeld() { return ctrlHeld; }
bool JGameControl::isAltHeld() { return altHeld; }
int JGameControl::getCameraLock() { return cameraLock; }
void JGameControl::setCameraLock(int ms) { cameraLock = ms; }

void JGameControl::validate()
{
    JNode::validate();
    if (!clockJoined)
        if (IGameClock* clock = getGameClock()) {
            clock->addClient(this, 2);
            clockJoined = true;
        }
    if (!getShakeValue()) {
        resetCameraValues();
    }
    lastFrameStamp = gameTimeNow();
}

void JGameControl::invalidate()
{
    if (clockJoined) {
        if (IGameClock* clock = getGameClock())
            clock->removeClient(this, 2);
        clockJoined = false;
    }
    releaseCameraRig();
    JNode::invalidate();
}

void JGameControl::addEventListener(IEventListener* listener) { listeners.push_back(listener); }

int JGameControl::removeEventListener(IEventListener* listener)
{
    int erased = 0;
    if (walking > 0) {
        // Blanked during a walk, compacted after it.
        for (IEventListener*& entry : listeners)
            if (entry && entry == listener) {
                entry = nullptr;
                ++erased;
            }
        return erased;
    }
    const std::size_t before = listeners.size();
    std::erase(listeners, listener);
    return int(before - listeners.size());
}

void JGameControl::notifyListeners(int action, float value)
{
    // Listeners added meanwhile wait for the next action.
    const std::size_t count = listeners.size();
    ++walking;
    for (std::size_t i = 0; i < count; ++i)
        if (IEventListener* listener = listeners[i])
            listener->onControlEvent(action, value);
    if (--walking == 0)
        std::erase(listeners, nullptr);
}

JAircraft* JGameControl::playerAircraft() const
{
    IGameWorld* world = getGameWorld();
    JGameObject* player = world ? world->playerAircraft() : nullptr;
    if (!polling)
        return dynamic_cast<JAircraft*>(player);
    if (player != castPlayer) {
        castPlayer = player;
        castAircraft = dynamic_cast<JAircraft*>(player);
    }
    return castAircraft;
}

bool JGameControl::towerAiming(JAircraft* a) const { return a && a->lifeState == LifeState::Active && requestedMode == CameraMode::Tower; }

void JGameControl::updateUpsideDown()
{
    JAircraft* a = playerAircraft();
    upsideDown = a && a->getMatrix()._22 < 0.0f;
}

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
        ~CPolling() { control.polling = false; }
    } pollingNow(*this);
    CInputDevices& devices = getInputDevices();
    bool resynced = true;
    for (std::size_t i = 0; i < devices.devices.size(); ++i) {
        IDirectInputDevice8A* device = devices.devices[i];
        if (!device)
            continue;
        const int kind = i < devices.kinds.size() ? devices.kinds[i] : kInputKeyboard;
        device->Acquire();
        device->Poll();
        DIDEVICEOBJECTDATA data[16];
        DWORD count = 16;
        if (FAILED(device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &count, 0)))
            continue;
        std::uint32_t seen[16];
        std::size_t seenCount = 0;
        for (DWORD e = 0; e < count && e < 16; ++e) {
            handleEvent(kind, data[e].dwOfs, data[e].dwData);
            seen[seenCount++] = data[e].dwOfs;
        }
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
        for (std::uint32_t code = 1; code < 256; ++code)
            if ((keys[code] & 0x80) && unseen(code) &&
                (modifierKey(code) || heldAction(findBindingAction(code, kind))))
                handleEvent(kind, code, 0x80);
        return;
    }
    if (kind != kInputController)
        return;
    std::vector<std::uint8_t> state(c_dfDIJoystick2.dwDataSize);
    if (FAILED(device->GetDeviceState(DWORD(state.size()), state.data())))
        return;
    for (std::uint32_t axis : {std::uint32_t(DIJOFS_X), std::uint32_t(DIJOFS_Y)}) {
        std::int32_t value = 0;
        std::memcpy(&value, state.data() + axis, sizeof(value));
        const int action = findBindingAction(axis, kind);
        if ((action == ActStickX || action == ActStickY) && stickValue(value) != 0 && unseen(axis))
            handleEvent(kind, axis, std::uint32_t(value));
    }
    for (std::uint32_t code = DIJOFS_BUTTON0; code < DIJOFS_BUTTON0 + 32 && code < state.size(); ++code)
        if ((state[code] & 0x80) && unseen(code) && heldAction(findBindingAction(code, kind)))
            handleEvent(kind, code, 0x80);
}

void JGameControl::handleEvent(int kind, std::uint32_t code, std::uint32_t data)
{
    int action = findBindingAction(code, kind);
    const bool pressed = (data & 0x80) != 0;
    const bool keyboard = kind == kInputKeyboard;

    // Alt+F4 belongs to the window, whose close request opens the quit
    // prompt; only this event is dropped.
    if (keyboard && altHeld && code == kKeyF4)
        return;
    if (keyboard) {
        if (code == kKeyLeftShift || code == kKeyRightShift)
            shiftHeld = viewerKeys.shift = pressed;
        else if (code == kKeyLeftCtrl || code == kKeyRightCtrl)
            ctrlHeld = pressed;
        else if (code == kKeyLeftAlt || code == kKeyRightAlt)
            altHeld = viewerKeys.alt = pressed;
    }

    if (promptState != PromptNone) {
        if (keyboard)
            handlePromptKey(code, pressed);
        return;
    }

    if (controlDisabled) {
        if (!keyboard || code != kKeyEscape || !pressed || noSkip())
            return;
        IMissionState* mission = getMissionState();
        if (mission && mission->stopPreanimation())
            return;
        IPlayerHud* hud = getPlayerHud();
        if (hud && hud->isWideScreenShown() && hud->hideWideScreen()) {
            if (!viewerEnabled() && requestedMode != CameraMode::Chase)
                changeMode(CameraMode::Chase);
            cameraLock = kSkipCameraLockMs;
            cameraTimer = 0;
        }
        return;
    }

    if (action < 0)
        return;

    if (kind == kInputMouseStick && (action == ActStickX || action == ActStickY)) {
        if (requestedMode == CameraMode::Orbit)
            return;
        const float d = float(std::int32_t(data));
        const float change = std::fabs(d * float(mouseStickSensitivity) * 0.0001f);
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
            if ((d <= 0.0f && !inverse) || (d >= 0.0f && inverse)) {
                input.pitchInput = clampUnit(input.pitchInput + change);
                as = ActDown;
            } else {
                input.pitchInput = clampUnit(input.pitchInput - change);
                as = ActUp;
            }
        }
        notifyListeners(as, 1.0f);
        return;
    }

    float value = pressed ? 1.0f : 0.0f;
    applyAction(kind, action, data, pressed, value);
    notifyListeners(action, value);
}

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
        if (pressed) {
            const int step = action == ActThrottleUp ? 1 : -1;
            input.throttleStep = std::clamp(input.throttleStep + step, -1, 1);
            viewerKeys.fovStep = std::clamp(viewerKeys.fovStep + step, 2, 12);
        } else {
            input.throttleStep = 0;
        }
        break;
    case ActGears:
        if (pressed && a && a->gearAtRest)
            gearRequested = !gearRequested;
        break;
    case ActFire:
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
        if (pressed && a)
            a->selectWeapon(action - ActWeapon1 + 1);
        break;
    case ActDevices:
        if (pressed) {
            panelMode = (panelMode + 1) % 2;
            radarShown = panelMode == 0;
            if (IPlayerHud* hud = getPlayerHud()) {
                hud->setLightPanel(panelMode);
                hud->showRadar(radarShown);
            }
        }
        break;
    case ActRadar:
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
            if (next == CameraMode::Tower && (!userAircraft || userAircraft->towers.empty()))
                next = CameraMode::Side;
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
            if (action == ActStickY && v == 0)
                updateUpsideDown();
        }
        break;
    case ActStickZ:
        if (controller)
            listenerValue = float(std::int32_t(data)) * 0.0001f;
        break;
    case ActJumpCamera:
        if (pressed && isCheatOn(CheatJumpingCamera) && a && userAircraft == a) {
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
        if (action >= ActCam2 && action <= ActCam8 && pressed)
            setCameraMode(cameraModeFrom(action - ActCam2 + 1));
        break;
    }
}

void JGameControl::setCameraMode(CameraMode mode)
{
    if (viewerEnabled())
        return;
    JAircraft* a = userAircraft;
    if (mode == CameraMode::Bomb && (!a || !a->getTrackedWeapon()))
        return;
    if (mode == CameraMode::Tower && (!a || a->towers.empty()))
        return;
    if (mode == CameraMode::Tower) {
        JAutoPilot* pilot = a->getPilot();
        if (requestedMode == CameraMode::Tower) {
            a->switchTower();
            if (!a->damaged && pilot)
                pilot->dropManeuvers(15);
        }
        if (JTower* tower = a->getCurrentTower())
            if (Brak::JCamera* camera = tower->getCamera()) {
                setMainCamera(camera);
                camera->connectTransform(getShakeValue());
            }
        towerView = true;
        if (pilot)
            pilot->aiDriven = true;
        fireOn = false;
    }
    if (mode != requestedMode)
        changeMode(mode);
}

void JGameControl::changeMode(CameraMode mode)
{
    JAircraft* a = userAircraft;
    if (requestedMode == CameraMode::Tower) {
        towerView = false;
        if (a && a->getPilot())
            a->getPilot()->aiDriven = false;
        towerFireOn = false;
    }
    if (a && a->model)
        a->model->setVisible(mode != CameraMode::Cockpit && mode != CameraMode::WideCockpit);
    resetCameraLook();
    const CameraMode old = requestedMode;
    onCameraModeChanged.raise(numberOf(mode), numberOf(old));
    requestedMode = mode;
}

void JGameControl::skipCutScene()
{
    IMissionState* mission = getMissionState();
    if (mission && mission->stopPreanimation())
        return;
    IPlayerHud* hud = getPlayerHud();
    if (hud && hud->isWideScreenShown() && hud->hideWideScreen()) {
        setCameraMode(CameraMode::Chase);
        cameraLock = kSkipCameraLockMs;
        cameraTimer = 0;
    }
}

void JGameControl::setBombView(bool on)
{
    bombViewShown = on;
    if (IPlayerHud* hud = getPlayerHud())
        hud->showBombView(on);
}

void JGameControl::setLastNormalMode()
{
    if (requestedMode != CameraMode::Point && requestedMode != CameraMode::Target)
        modeBeforeScript = requestedMode;
}

void JGameControl::resetInput()
{
    rollValue = yawValue = pitchValue = 0.0f;
    fireOn = fire2On = towerFireOn = false;
    upsideDownCopy = 0;
    upsideDown = false;
    maneuverFireHeld = maneuverStickHeld = false;
    maneuverRunning = false;
    fireLatch = false;
    input.throttleStep = 0;
    input.rightKey = input.leftKey = input.downKey = input.upKey = 0;
    input.yawRightKey = input.yawLeftKey = 0;
    input.rollInput = input.pitchInput = input.yawInput = 0.0f;
    input.timeStep = 0;
    input.stickX = input.stickY = 0;
    bonusWeapon = bonusUp = bonusDown = bonusRight = bonusThrottle = false;
    previousInput = input;
    autoTimeFactor = 1.0f;
    heldResync = true;
}

void JGameControl::setControlDisabled(bool on)
{
    controlDisabled = on;
    resetInput();
}

void JGameControl::setThrottle(bool keepStarter, float value)
{
    throttleValue = value;
    input.throttleAxis = previousInput.throttleAxis = value * 10000.0f;
    input.throttleStep = previousInput.throttleStep = 0;
    if (!keepStarter)
        starterValue = value >= 0.1f ? 0.5f : 0.0f;
}

void JGameControl::forceFeedbackGun(float x, float z)
{
    const float direction[2] = {x, z};
    ::forceFeedbackGun(direction);
}

void JGameControl::forceFeedbackBlast(float x, float z, float strength)
{
    const float direction[2] = {x, z};
    ::forceFeedbackBlast(direction, strength);
}

void JGameControl::forceFeedbackVibration(float angle, float strength) { ::forceFeedbackVibration(angle, strength); }

void JGameControl::forceFeedbackSwitch(bool on) { ::forceFeedbackSwitch(on); }

void JGameControl::update()
{
    ensureValid();
    pollInput();
    if (viewerEnabled())
        return;
    if ((GetAsyncKeyState(VK_LBUTTON) & 0x8000) && !noSkip())
        skipCutScene();

    JAircraft* a = playerAircraft();
    updateManeuverEnd(a);
    if (maneuverFireHeld && fireOn)
        fireLatch = true;
    else if (!maneuverFireHeld && !fireOn)
        fireLatch = false;
    const bool enemyTarget = a && a->target && a->target->kind == ObjectKind::Aircraft && a->target->country != a->country;
    startManeuver(a, enemyTarget);

    const int now = gameTimeNow();
    const float dt = float(now - lastFrameStamp);
    // Both stop at 0: only "still positive" is ever asked.
    maneuverTimer = std::max(maneuverTimer - (now - lastFrameStamp), 0);
    cameraLock = std::max(cameraLock - (now - lastFrameStamp), 0);
    frameTime = dt;
    if (a)
        a->flight.timeScale = std::clamp(approach(a->flight.timeScale, autoTimeFactor, dt * 0.001f), 0.0f, 10.0f);

    if (!towerView)
        updateThrottle(a, dt);
    updateSteering(a, dt);
    updateInputDecay(dt);

    if (input.timeStep != previousInput.timeStep)
        if (IGameClock* clock = getGameClock()) {
            if (input.timeStep == -1)
                clock->halveSpeed();
            else if (input.timeStep == 1)
                clock->doubleSpeed();
        }

    updateCameraTimers(now - lastFrameStamp);

    upsideDownCopy = upsideDown ? 1 : 0;
    lastFrameStamp = now;

    if (Brak::isCloseRequested() && promptState == PromptNone)
        setPromptState(PromptQuit);
}

void JGameControl::updateManeuverEnd(JAircraft* a)
{
    if (!maneuverRunning)
        return;
    const bool queued = a && a->getPilot() && a->getPilot()->isManeuvering();
    const bool end = maneuverTimer <= 0 ? !queued : (input.throttleStep != 1 && !bonusThrottle);
    if (!end)
        return;
    autoTimeFactor = 1.0f;
    if (IGameClock* clock = getGameClock())
        clock->setSpeed(1.0f);
    maneuverRunning = false;
    maneuverFireHeld = maneuverStickHeld = false;
    maneuverTimer = 0;
}

void JGameControl::startManeuver(JAircraft* a, bool enemyTarget)
{
    if (!a || maneuverRunning || fireLatch || maneuverTimer > 0)
        return;
    JAutoPilot* pilot = a->getPilot();
    if (!pilot || pilot->isManeuvering())
        return;
    const float pitch = input.pitchInput;
    const float roll = input.rollInput;
    const bool climb = ((maneuverStickHeld && (pitch > 0.0f || roll != 0.0f)) || bonusUp || bonusRight) &&
                       a->getAltitude() < a->getParameters().practAltitude;
    const bool other = ((maneuverStickHeld && pitch < 0.0f) || bonusDown) ? enemyTarget : false;
    const bool speed = (maneuverStickHeld && input.throttleStep == 1) || bonusThrottle;
    if (!climb && !other && !speed)
        return;
    if (!a->notBomber || std::fabs(a->getRollAngle()) >= kQuarterTurn)
        return;
    IGameWorld* world = getGameWorld();
    if (!world || world->results().takeBonus(0, 1) < 1)
        return;

    setLastNormalMode();
    maneuverRunning = true;
    JAutoPilot::setManeuverParameter(1, 1.0f);
    IGameClock* clock = getGameClock();
    auto queue = [&](std::initializer_list<std::uint32_t> elements) {
        for (std::uint32_t element : elements)
            pilot->addManeuver(element, 0);
    };
    auto speedUp = [&] {
        if (clock)
            clock->setSpeed(4.0f);
    };
    if (pitch > 0.0f || bonusUp) {
        queue({0x1000, 0x4000001, 0x7, 0x7, 0x1000});
        speedUp();
    } else if (pitch < 0.0f || bonusDown) {
        queue({0x4000001});
        JAutoPilot::setManeuverParameter(1, 5.0f);
        queue({0xE});
        autoTimeFactor = 1.0f;
    } else if (roll < 0.0f) {
        queue({0x1000, 0x4000001, 0x7, 0x10, 0x1000});
        speedUp();
    } else if (roll > 0.0f || bonusRight) {
        queue({0x1000, 0x4000001, 0x7, 0x30, 0x1000});
        speedUp();
    } else {
        maneuverTimer = 5000;
        autoTimeFactor = 3.0f;
    }
}

void JGameControl::updateThrottle(JAircraft* a, float dt)
{
    // Divided, so that a throttle stored as axis comes back unchanged.
    const float axis = input.throttleAxis / 10000.0f;
    const bool moved = std::fabs(axis - throttleValue) > 0.05f;
    const int step = input.throttleStep;
    if (step != 0)
        axisActive = false;
    else if (moved)
        axisActive = axis > 0.0f;
    const bool onGround = a && a->onGround;

    bool byStep = true;
    if (throttleValue >= 0.1f) {
        if (step == 0 && moved)
            throttleByAxis = true;
        else if (step != 0)
            throttleByAxis = false;
    } else if (starterValue >= 0.5f || (step != 1 && !axisActive)) {
        starterValue = std::max(starterValue - dt * 0.0001f, 0.0f);
        throttleValue = 0.0f;
    } else {
        throttleValue = 0.001f;
        starterValue = std::min(starterValue + dt * 0.001f, 0.5f);
        if (starterValue >= 0.5f)
            throttleValue = 0.1f;
        byStep = false;
    }
    if (byStep) {
        if (throttleByAxis) {
            throttleValue = onGround ? axis : std::max(axis, 0.3f);
        } else if (step == 1) {
            throttleValue = std::clamp(throttleValue + dt * 0.0005f, 0.3f, 1.0f);
        } else if (step == -1) {
            throttleValue = std::clamp(throttleValue - dt * 0.0005f, onGround ? 0.0f : 0.3f, 1.0f);
        }
    }
    if (throttleValue < 0.1f)
        throttleValue = 0.0f;
    input.throttleAxis = throttleValue * 10000.0f;
}

void JGameControl::updateSteering(JAircraft* a, float dt)
{
    const bool aiming = towerAiming(a);
    const float r = keyboardRate * dt * (aiming ? 1.0f : 2.0f);
    float towerYaw;
    if (input.stickX != previousInput.stickX) {
        towerYaw = float(input.stickX) * 0.0001f;
        rollValue = rollCentre = clampUnit(towerYaw);
    } else {
        rollValue = steer(rollValue, input.rollInput, rollCentre, r);
        towerYaw = rollValue;
    }
    if (input.stickY != previousInput.stickY)
        pitchValue = pitchCentre = clampUnit(float(input.stickY) * 0.0001f);
    else
        pitchValue = steer(pitchValue, input.pitchInput, pitchCentre, r);
    yawValue = steer(yawValue, input.yawInput, 0.0f, keyboardRate * dt);
    if (aiming)
        if (JTower* tower = a->getCurrentTower()) {
            tower->yawRate = towerYaw;
            tower->pitchRate = pitchValue;
        }
}

void JGameControl::updateInputDecay(float dt)
{
    const float step = keyboardRate * dt * 0.5f;
    if (!input.rightKey && !input.leftKey)
        input.rollInput = approach(input.rollInput, 0.0f, step);
    if (!input.upKey && !input.downKey)
        input.pitchInput = approach(input.pitchInput, 0.0f, step);
    if (input.pitchInput == 0.0f)
        updateUpsideDown();
}
