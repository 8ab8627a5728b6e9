// The player control's life and frame: made and dropped, its listeners, the
// camera-mode switch, the cut-scene skip and the per-frame update; the
// program-wide record it keeps. Input, steering, maneuvers, force feedback
// and the cameras are in the other GameControl files.
#include "game/mission/control/GameControl.h"

#include "engine/render/core/Viewport.h"
#include "engine/render/framework/Framework.h"
#include "game/mission/camera/CameraValues.h"
#include "game/mission/clock/GameClock.h"
#include "game/mission/clock/GamePause.h"
#include "game/mission/control/Cheats.h"
#include "game/mission/control/GameControlShared.h"
#include "game/mission/control/PlayerHud.h"
#include "game/mission/formula/MissionState.h"
#include "game/mission/input/Bindings.h"
#include "game/mission/input/DirectKeys.h"
#include "game/mission/input/InputDevices.h"
#include "game/mission/settings/GameSettings.h"
#include "game/objects/aircraft/Aircraft.h"
#include "platform/win32/Input.h"

#include <algorithm>
#include <cmath>

using namespace gamecontrol;

namespace {

// The pause code gets a plain function, so the control is looked up at call time and no pointer to
// an old one is kept.
void resetCurrentInput()
{
    if (JGameControl* current = getPlayerControl())
        current->resetInput();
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
    // The half keeps the rate above zero at the lowest setting: sensitivity 0 gives 0.001, 0.5
    // gives 0.002 and 1 gives 0.003.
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
    // Maps the setting to whole steps above a floor of 30: 0 gives 30, 0.5 gives 90 and 1 gives
    // 150.
    controlMemory().mouseStickSensitivity = 30 + int(std::lround(settings.MouseSensitivity * 120.0f));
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
    // When another control is already the recorded one, the reset hook stays in place for it.
    if (!getPlayerControl() || getPlayerControl() == this)
        setGamePauseInputReset(nullptr);
    closeMouseDevice(getMousePointer());
    shutdownInput();
    getInputDevices().joystickWanted = true;
}

int JGameControl::getActionByName(const char* text) { return ::getActionByName(text); }


CControlMemory& controlMemory()
{
    static CControlMemory memory;
    return memory;
}

void JGameControl::validate()
{
    JNode::validate();
    // The flag prevents a second join. Without a clock it stays false, so a later validate tries
    // again.
    if (!clockJoined)
        if (IGameClock* clock = getGameClock()) {
            clock->addClient(this, 2);
            clockJoined = true;
        }
    if (!getShakeValue()) {
        resetCameraValues();
    }
    // Starts the frame time here, so the first update does not count the game time that passed
    // before.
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

// Walks by index because a listener may add another and so move the vector's storage. The walking
// count is a depth: an action raised from inside a listener nests, and only the outermost walk
// removes the blanked entries, so the indexes of outer walks stay right.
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
    // Outside a poll the cast is made afresh and the cached pair is left alone.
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
    // _22 is the height part of the aircraft's own up axis; it turns negative once that axis
    // points below the horizon.
    upsideDown = a && a->getMatrix()._22 < 0.0f;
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
        // requestedMode still holds the old mode here, so this is true only for a repeated Tower
        // request. The switch comes before the camera is fetched below, which therefore belongs to
        // the new tower.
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
        // The autopilot flies while the player aims the gun; changeMode hands the aircraft back
        // when the tower view is left.
        if (pilot)
            pilot->aiDriven = true;
        fireOn = false;
    }
    // A repeated request ends here without raising the event.
    if (mode != requestedMode)
        changeMode(mode);
}

void JGameControl::changeMode(CameraMode mode)
{
    JAircraft* a = userAircraft;
    // Tests the mode being left, so entering Tower does not undo the tower state that
    // setCameraMode has just set.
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
    // Raised before requestedMode changes: a handler that asks for the camera mode still gets the
    // old one and must take the new one from its argument.
    onCameraModeChanged.raise(numberOf(mode), numberOf(old));
    requestedMode = mode;
}

// A pre-animation takes precedence, and when one was stopped the letterbox is left for another
// call. After the letterbox goes, the lock keeps scripted cameras from taking the chase view away
// for kSkipCameraLockMs.
void JGameControl::skipCutScene()
{
    IMissionState* mission = getMissionState();
    if (mission && mission->stopPreanimation())
        return;
    IPlayerHud* hud = getPlayerHud();
    if (hud && hud->isWideScreenShown() && hud->hideWideScreen()) {
        setCameraMode(CameraMode::Chase);
        controlMemory().cameraLock = kSkipCameraLockMs;
        cameraTimer = 0;
    }
}

void JGameControl::setViewport(Brak::JViewport* viewport)
{
    this->viewport = viewport;
    if (viewport && extraCamera)
        viewport->setCamera(extraCamera);
}

void JGameControl::setBombView(bool on)
{
    bombViewShown = on;
    if (IPlayerHud* hud = getPlayerHud())
        hud->showBombView(on);
}

void JGameControl::setLastNormalMode()
{
    // Script modes are not remembered, so going from Chase through Point to Target still returns
    // to Chase.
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
    // Both blocks become equal, so the reset itself does not look like a key change to code that
    // compares them, such as the time speed step in update. throttleAxis keeps its value.
    previousInput = input;
    controlMemory().autoTimeFactor = 1.0f;
    heldResync = true;
}

void JGameControl::setControlDisabled(bool on)
{
    controlDisabled = on;
    // Runs for enabling as well as disabling, so no held fire or steering carries over the switch.
    resetInput();
}

void JGameControl::update()
{
    ensureValid();
    pollInput();
    if (viewerEnabled())
        return;
    if (isDirectKeyDown(VK_LBUTTON) && !noSkip())
        skipCutScene();

    JAircraft* a = playerAircraft();
    updateManeuverEnd(a);
    // The latch sets when modifier and fire are held together and clears only when both are up.
    // Releasing just one of them leaves it as it was.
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
    controlMemory().cameraLock = std::max(controlMemory().cameraLock - (now - lastFrameStamp), 0);
    frameTime = dt;
    // The scale moves toward the maneuvers' time factor by a step based on elapsed seconds, 0.02
    // for a 20 ms frame, and is kept within 0 to 10.
    if (a)
        a->flight.timeScale =
            std::clamp(approach(a->flight.timeScale, controlMemory().autoTimeFactor, dt * 0.001f), 0.0f, 10.0f);

    // In the tower view the autopilot has the aircraft, so the player's throttle input is not
    // applied.
    if (!towerView)
        updateThrottle(a, dt);
    updateSteering(a, dt);
    updateInputDecay(dt);

    // Acts on a change only: holding the key alters the speed once, and releasing it, a change to
    // 0, does nothing.
    if (input.timeStep != previousInput.timeStep)
        if (IGameClock* clock = getGameClock()) {
            if (input.timeStep == -1)
                clock->halveSpeed();
            else if (input.timeStep == 1)
                clock->doubleSpeed();
        }

    updateCameraTimers(now - lastFrameStamp);

    upsideDownCopy = upsideDown ? 1 : 0;
    // Moved last, because the timers above all measure the same elapsed time from the old stamp.
    lastFrameStamp = now;

    // A close request does not replace a prompt that is already open.
    if (Brak::isCloseRequested() && promptState == PromptNone)
        setPromptState(PromptQuit);
}
