// JGameControl: the player's side of a flight. The flight manager makes one
// per flight. Each frame it reads the input devices, turns their events
// into the numbered control actions and their effects (stick and keys with
// smoothing, throttle and engine start-up, weapons, HUD panels, camera
// requests, bonus maneuvers, time speed), passes every action to its
// listeners and answers the player's pilot through the player-control view.
//
// While a prompt ("Break this mission?", "Quit to system?", "Do you want to
// restart?") is open the game is paused and every event goes to the prompt;
// on the break prompt the keyboard types cheat codes.
//
// Per event the order is: action lookup, Alt+F4, modifier keys, prompt,
// cut-scene (control disabled), no action, mouse stick, effect, listeners.
// Main thread only.
#pragma once

#include "engine/core/scene/Node.h"
#include "game/objects/base/GameWorld.h"
#include "game/objects/base/NativeEvent.h"
#include "game/objects/base/PlayerControlView.h"

#include "engine/core/math/Quaternion.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Group.h"
#include "engine/render/camera/OrbitController.h"
#include "engine/render/framework/Framework.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

struct IDirectInputDevice8A;
class JAircraft;
class JFadingNoiseValue;
class JFollowCamValue;
class JGameObject;
class JMovieCamValue;

namespace Brak {
class JOrbitController;
class JViewport;
}

// The held keys the debug viewer's camera reads, with the field-of-view
// step (2..12, field of view = step x 10 degrees). Up and down move it along
// z, left and right along x, lower and raise along y.
struct CViewerKeys {
    bool up = false;
    bool down = false;
    bool left = false;
    bool right = false;
    bool fire2 = false;
    bool lower = false;
    bool raise = false;
    bool shift = false;
    bool alt = false;
    int fovStep = 12;
};

class JGameControl : public Brak::JNode, public IClockClient, public IPlayerControlView {
public:
    // Receives every control action with its value: the scaled axis value
    // for controller axes, else 1 pressed and 0 released.
    class IEventListener {
    public:
        virtual ~IEventListener() = default;
        virtual void onControlEvent(int action, float value) = 0;
    };

    // The prompt states.
    enum : int { PromptNone = 0, PromptBreak = 1, PromptQuit = 2, PromptRestart = 3 };

    // Sets up the input layer with the pilot's control file (its errors
    // pass out) and the fields from the game settings; clears the cheat
    // flags; installs itself as the player-control view.
    JGameControl(int controlFileNumber, float keyboardSensitivity);
    // Takes the view out, shuts the input layer down and wants game
    // controllers again.
    ~JGameControl() override;
    JGameControl(const JGameControl&) = delete;
    JGameControl& operator=(const JGameControl&) = delete;

    // The action of a mission formula's name (see getActionByName of the
    // bindings).
    static int getActionByName(const char* text);

    // Joins the game clock (group 2) and notes the game time.
    void validate() override;
    void invalidate() override;
    // The frame: poll, cut-scene skip, maneuvers, throttle, steering,
    // time speed, camera timer, the quit prompt on a close request.
    void update() override;
    // Reads every buffered event of every device and acts on it.
    void pollInput();

    // IClockClient: the per-step camera update (the camera rig's part).
    void tick(int stepMs) override;

    // Listeners, called in the order added. A listener removed during a
    // walk is not called; one added is called from the next action on.
    void addEventListener(IEventListener* listener);
    // Erases every entry equal to listener; the number erased.
    int removeEventListener(IEventListener* listener);

    // Opens prompt state 1..3, or closes the open one for 0.
    void setPromptState(int state);
    int getPromptState() const { return promptState; }
    int getPromptSelection() const { return promptSelection; }

    // Ends a running pre-animation, or takes the letterbox down and goes
    // back to the chase camera.
    void skipCutScene();
    void setBombView(bool on);
    // Remembers the requested mode to come back to after a script camera.
    void setLastNormalMode();
    // Clears the held keys, the steering and fire state and the maneuver
    // flags; the automatic time factor becomes 1.
    void resetInput();
    void setControlDisabled(bool on);
    bool isControlDisabled() const { return controlDisabled; }
    // Sets throttle and axis; unless keepStarter the starter becomes 0.5
    // from throttle 0.1 up and 0 below.
    void setThrottle(bool keepStarter, float value);
    float getThrottle() const { return throttleValue; }
    float getStarter() const { return starterValue; }

    // Requests a camera mode: refused with the debug viewer, Bomb without a
    // tracked weapon and Tower without gun towers; Tower again switches to
    // the next tower. A change raises onCameraModeChanged.
    void setCameraMode(CameraMode mode) override;
    // The same for a mode's number (0..10).
    void setCameraMode(int mode) { setCameraMode(cameraModeFrom(mode)); }
    // The requested mode's number.
    int getCameraMode() const { return numberOf(requestedMode); }
    CameraMode getLastNormalMode() const { return modeBeforeScript; }
    void setCameraTimer(int ms) { cameraTimer = ms; }
    int getCameraTimer() const { return cameraTimer; }

    // The aircraft whose camera and towers the control uses (the player's).
    void setUserAircraft(JAircraft* aircraft) { userAircraft = aircraft; }
    JAircraft* getUserAircraft() const { return userAircraft; }
    // The orbit controller the free-camera cheat frees (the camera rig's).
    void setFreeCamera(Brak::JOrbitController* orbit) { freeCamera = orbit; }
    // The HUD's viewport; it shows the rig's extra camera, also when the rig
    // was built before it.
    void setViewport(Brak::JViewport* viewport);
    Brak::JViewport* getViewport() const { return viewport; }

    // (new mode, old mode), as numbers.
    CNativeEvent<int, int> onCameraModeChanged;

    // Camera rig and scripted cameras.
    // Hangs the rig under aircraft and takes its cameras (nothing with the
    // debug viewer on).
    void buildCameraRig(JAircraft* aircraft);
    // Releases the rig's transforms and values; restores the cockpit
    // cameras' own transforms.
    void releaseCameraRig();
    // Once per frame: the viewer camera, the extra camera, the bomb view
    // and a requested mode.
    void applyCameraMode();
    // The point camera: looks at point from distance at pitch radians;
    // argument is its duration in seconds (0: until the view changes).
    void setPointCamera(const Brak::CVector3<float>& point, int argument, float distance, float pitch);
    // The target camera (a fly-by of target); argument as above.
    void setTargetCamera(JGameObject* target, int argument, float maxDistance, float placeDistance);
    // Amplitude 1 shakes by 10 degrees, fading out in one second.
    void shakeCamera(float amplitude);
    // The look toward the target and the zoom back to rest.
    void resetCameraLook();
    // The mode whose cameras are in place; None before the first frame.
    CameraMode getAppliedMode() const { return appliedMode; }
    int getScriptArgument() const { return scriptArgument; }
    void setZoomIn(bool on) { zoomIn = on; }
    float getZoom() const { return zoom; }
    // Added to the rig camera's pull-back.
    float verticalOffset = 0.0f;
    Brak::JGroup* getRigGroup() const { return rigGroup.get(); }
    Brak::JCamera* getRigCamera() const { return rigCamera; }
    Brak::JCamera* getScriptCamera() const { return scriptCamera.get(); }
    Brak::JCamera* getFollowCamera() const { return followCamera.get(); }
    Brak::JCamera* getCockpitCamera(int i) const { return cockpitCameras[std::size_t(i)]; }
    Brak::JCamera* getExtraCamera() const { return extraCamera; }
    Brak::JOrbitController* getOrbit() const { return orbit.get(); }
    Brak::JAbstractValue<Brak::CMatrix>* getRigTransform() const { return rigTransform.get(); }
    Brak::JAbstractValue<Brak::CMatrix>* getOrbitTransform() const { return orbitTransform.get(); }
    Brak::JAbstractValue<Brak::CMatrix>* getChaseTransform() const { return chaseTransform.get(); }
    Brak::JAbstractValue<Brak::CMatrix>* getSideTransform() const { return sideTransform.get(); }
    JAircraft* getRigAircraft() const { return rigAircraft; }
    // The program-wide camera values (null until made).
    static JFadingNoiseValue* getShakeValue();
    static JMovieCamValue* getMovieValue();
    static JMovieCamValue* getTargetValue();
    static JFollowCamValue* getFollowValue();
    // Drops them all (tests).
    static void resetCameraValues();

    // IPlayerControlView.
    bool promptOpen() override { return promptState != PromptNone; }
    bool bonusWeaponHeld() override { return bonusWeapon; }
    void forceFeedbackGun(float x, float z) override;
    float rollAxis() override { return rollValue; }
    float yawAxis() override { return yawValue; }
    float pitchAxis() override { return pitchValue; }
    float throttle() override { return throttleValue; }
    void setThrottle(float value) override { setThrottle(false, value); }
    bool gearRequest() override { return gearRequested; }
    void setGearRequest(bool on) override { gearRequested = on; }
    float furtherInput() override { return float(upsideDownCopy); }
    bool fire() override { return fireOn; }
    bool fire2() override { return fire2On; }
    bool towerFire() override { return towerFireOn; }
    float starter() override { return starterValue; }
    CameraMode cameraMode() override { return requestedMode; }
    bool bonusWeaponMode() override { return bonusWeapon; }
    void forceFeedbackBlast(float x, float z, float strength) override;
    void forceFeedbackVibration(float angle, float strength) override;
    void forceFeedbackSwitch(bool on) override;

    // The input block: what the devices set, copied at the start of each
    // poll into the previous block.
    struct CInputBlock {
        float throttleAxis = 7000.0f;
        int stickX = 0;
        int stickY = 0;
        int throttleStep = 0;
        int rightKey = 0;
        int leftKey = 0;
        int yawRightKey = 0;
        int yawLeftKey = 0;
        int downKey = 0;
        int upKey = 0;
        float rollInput = 0.0f;
        float yawInput = 0.0f;
        float pitchInput = 0.0f;
        int timeStep = 0;
    };
    const CInputBlock& getInput() const { return input; }
    const CInputBlock& getPreviousInput() const { return previousInput; }

    // State the HUD and the cameras read.
    float getRollValue() const { return rollValue; }
    float getYawValue() const { return yawValue; }
    float getPitchValue() const { return pitchValue; }
    bool isUpsideDown() const { return upsideDownCopy != 0; }
    bool isRadarShown() const { return radarShown; }
    int getPanelMode() const { return panelMode; }
    bool isBombViewShown() const { return bombViewShown; }
    bool isTowerView() const { return towerView; }
    bool isManeuverRunning() const { return maneuverRunning; }
    int getManeuverTimer() const { return maneuverTimer; }
    float getKeyboardRate() const { return keyboardRate; }
    float getFrameTime() const { return frameTime; }
    bool isThrottleByAxis() const { return throttleByAxis; }
    void setThrottleByAxis(bool on) { throttleByAxis = on; }
    const CViewerKeys& getViewerKeys() const { return viewerKeys; }
    const CViewerKeys& getPreviousViewerKeys() const { return previousViewerKeys; }

private:
    // One event of a device of kind, numbered sequence.
    void handleEvent(int kind, std::uint32_t code, std::uint32_t data, std::uint32_t sequence);
    // After the input was cleared: the keys and buttons still held on
    // device act again, except those with an event in seen.
    void resyncHeld(IDirectInputDevice8A* device, int kind, std::span<const std::uint32_t> seen);
    void applyAction(int kind, int action, std::uint32_t data, bool pressed, float& listenerValue);
    void notifyListeners(int action, float value);
    void handlePromptKey(std::uint32_t code, bool pressed);
    void typeCheatKey(std::uint32_t code);
    void showPromptSelection();
    void openPrompt(int state);
    void closePrompt();
    void updateUpsideDown();
    void updateManeuverEnd(JAircraft* a);
    void startManeuver(JAircraft* a, bool enemyTarget);
    void updateThrottle(JAircraft* a, float dt);
    void updateSteering(JAircraft* a, float dt);
    void updateInputDecay(float dt);
    // Changes the mode at once: leaves the tower view, shows or hides the
    // aircraft's model and raises onCameraModeChanged.
    void changeMode(CameraMode mode);
    bool towerAiming(JAircraft* a) const;
    void initCamera();
    // The camera steps of the frame (script camera end, bomb view end).
    void updateCameraTimers(int elapsedMs);
    void moveViewer();
    void placeExtraCamera();
    // The main viewport (the flight's), or null.
    Brak::JViewport* mainViewport() const;
    void setMainCamera(Brak::JCamera* camera);
    void updateLook(Brak::JCamera* node, float t);
    // The world's player as an aircraft (null when it is none). During a
    // poll the cast is made once per player, not once per event.
    JAircraft* playerAircraft() const;
    bool polling = false;
    mutable const JGameObject* castPlayer = nullptr;
    mutable JAircraft* castAircraft = nullptr;

    CameraMode requestedMode = CameraMode::Chase;
    CameraMode modeBeforeScript = CameraMode::Chase;
    int cameraTimer = 0;
    // The weapon camera's view in place: the game time it has lasted and
    // the time since its weapon burst or went.
    int weaponViewTime = 0;
    int weaponGoneTime = 0;
    int promptState = PromptNone;
    int promptSelection = 0;
    float throttleValue = 0.7f;
    float starterValue = 0.5f;
    float rollValue = 0.0f;
    float rollCentre = 0.0f;
    float yawValue = 0.0f;
    float pitchValue = 0.0f;
    float pitchCentre = 0.0f;
    bool towerView = false;
    float keyboardRate = 0.0f;
    JAircraft* userAircraft = nullptr;
    Brak::JViewport* viewport = nullptr;
    Brak::JOrbitController* freeCamera = nullptr;
    int maneuverTimer = 0;
    bool maneuverRunning = false;
    bool fireLatch = false;
    std::vector<IEventListener*> listeners;
    int walking = 0;
    int upsideDownCopy = 0;
    bool fireOn = false;
    bool fire2On = false;
    bool towerFireOn = false;
    // The maneuver modifier keys held: the one combined with fire, the one
    // combined with the stick.
    bool maneuverFireHeld = false;
    bool maneuverStickHeld = false;
    bool upsideDown = false;
    bool bombViewShown = false;
    bool radarShown = true;
    int panelMode = 0;
    bool gearRequested = false;
    bool bonusWeapon = false;
    bool bonusUp = false;
    bool bonusDown = false;
    bool bonusRight = false;
    bool bonusThrottle = false;
    float frameTime = 0.0f;
    bool controlDisabled = false;
    bool throttleByAxis = false;
    bool axisActive = false;
    CInputBlock input;
    CInputBlock previousInput;
    CViewerKeys viewerKeys;
    CViewerKeys previousViewerKeys;
    int lastFrameStamp = 0;
    bool clockJoined = false;
    // Set by every input reset: the held keys are read again at the next
    // poll that reaches the game.
    bool heldResync = false;
    // The open prompt takes only keys pressed after it showed.
    Brak::CAskedInput promptInput;

    // Camera rig.
    using MatrixValueRef = Brak::CRefPtr<Brak::JAbstractValue<Brak::CMatrix>>;
    Brak::CRefPtr<Brak::JGroup> rigGroup;
    MatrixValueRef orbitTransform;
    MatrixValueRef chaseTransform;
    MatrixValueRef sideTransform;
    MatrixValueRef rigTransform;
    Brak::CRefPtr<Brak::JOrbitController> orbit;
    Brak::JCamera* rigCamera = nullptr;
    std::array<Brak::JCamera*, 5> cockpitCameras{};
    Brak::JCamera* extraCamera = nullptr;
    Brak::CRefPtr<Brak::JCamera> scriptCamera;
    Brak::CRefPtr<Brak::JCamera> followCamera;
    // The own transforms of cockpit cameras 4 (cockpit view) and 3 (wide
    // cockpit view) before the rig shakes them; put back when it goes.
    Brak::CMatrix savedCockpitView = Brak::CMatrix::identity();
    Brak::CMatrix savedWideCockpitView = Brak::CMatrix::identity();
    JAircraft* rigAircraft = nullptr;
    CameraMode appliedMode = CameraMode::None;
    int scriptArgument = 0;
    bool secondFurther = false;
    // Look state.
    JGameObject* lookTarget = nullptr;
    float lookTime = 0.0f;
    Brak::CQuaternion<float> lookFrom = Brak::CQuaternion<float>::identity();
    Brak::CQuaternion<float> lookTo = Brak::CQuaternion<float>::identity();
    bool zoomIn = false;
    float zoom = 0.0f;
};

// What the player control keeps for the whole program, so that a restart
// keeps it too: the maneuvers' automatic time factor, the mouse stick's
// sensitivity, the Shift, Ctrl and Alt flags and the camera lock (while
// positive, ms, the scripted cameras leave the player's camera alone).
struct CControlMemory {
    float autoTimeFactor = 1.0f;
    int mouseStickSensitivity = 30;
    bool shiftHeld = false;
    bool ctrlHeld = false;
    bool altHeld = false;
    int cameraLock = 0;
};
CControlMemory& controlMemory();

// The player control of the current flight's record (game/mission/flight),
// or null: the player-control pointer the HUD, the game instance and the
// mission's actions read (the objects read it as getPlayerControlView).
JGameControl* getPlayerControl();
