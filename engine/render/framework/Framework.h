// The application framework: the one main window and the one Direct3D
// device, the message loop and the window's messages. Its state is a set of
// process-wide globals behind free functions; main thread only.
//
// The window is an SDL window. Its events are the window messages: the
// window's close request is the close message (SIGINT, SIGTERM and SIGHUP
// quit), minimise/restore the size message, typed text the character
// message, the wheel the wheel message. The resize events pending in one pump of the
// queue make one size-move: the timer stops at the first and the device is
// reset once, after the last. Full screen is a borderless desktop-sized
// window with the back buffer scaled into it; mouse positions are mapped
// to back-buffer pixels.
#pragma once

#include "engine/render/core/DeviceEnumeration.h"
#include "platform/d3d9/D3D9.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

union SDL_Event;
struct SDL_Window;

namespace Brak {

class JVideoTools;

// Codes of the framework's own failures.
constexpr HRESULT D3DAPPERR_NODIRECT3D = makeHResult(0x82000001u);
constexpr HRESULT D3DAPPERR_NOWINDOW = makeHResult(0x82000002u);
constexpr HRESULT D3DAPPERR_NOCOMPATIBLEDEVICES = makeHResult(0x82000003u);
constexpr HRESULT D3DAPPERR_NOWINDOWABLEDEVICES = makeHResult(0x82000004u);
constexpr HRESULT D3DAPPERR_NOHARDWAREDEVICE = makeHResult(0x82000005u);
constexpr HRESULT D3DAPPERR_HALNOTCOMPATIBLE = makeHResult(0x82000006u);
constexpr HRESULT D3DAPPERR_NOWINDOWEDHAL = makeHResult(0x82000007u);
constexpr HRESULT D3DAPPERR_NODESKTOPHAL = makeHResult(0x82000008u);
constexpr HRESULT D3DAPPERR_NOHALTHISMODE = makeHResult(0x82000009u);
constexpr HRESULT D3DAPPERR_NONZEROREFCOUNT = makeHResult(0x8200000Au);
constexpr HRESULT D3DAPPERR_MEDIANOTFOUND = makeHResult(0x8200000Bu);
constexpr HRESULT D3DAPPERR_RESIZEFAILED = makeHResult(0x8200000Cu);

// Kinds of displayErrorMessage.
constexpr int MSGERR_APPMUSTEXIT = 1;
constexpr int MSGWARN_SWITCHEDTOREF = 2;

// Window styles, remembered as the framework chose them.
constexpr DWORD WINDOWED_STYLE = 0x80CE0000u;   // popup, caption, system menu, thick frame, minimise box
constexpr DWORD FULLSCREEN_STYLE = 0x90000000u; // popup, visible

// Creates Direct3D, the device list, the window (unless window is given),
// the sound device and the device. Failures go to the error display. When
// nobody asked for a video driver and SDL fell back to one without a
// display, throws std::runtime_error "no display available ...".
HRESULT Create(HWND window = nullptr);
// True when SDL's video driver picked is one with no display ("offscreen",
// "dummy") and none was requested (requested null or empty).
bool fellBackToNoDisplay(const char* requestedDriver, const char* pickedDriver);
// Create as the application main calls it: 0 on success, -1 on failure.
int createFramework();
// The message loop; returns the quit code. A close request that comes
// while no frame runs (minimised or hidden) ends the loop with 0: no scene
// root would see it.
int Run();
// Handles the messages waiting now and returns; Run calls it too.
void pumpMessages();
// While no frame runs (the window minimised or hidden, the device not
// ready or lost): a close request that no frame has shown and the request
// from outside end the loop, the latter held or not (see
// takeTerminationRequest), each saving first what the unconfirmed quit
// saves. A close a frame has shown is the scene's question, which waits
// for the player's answer.
void endWithoutFrame();
// Run's step while the window is minimised or hidden: waits up to 250 ms
// for a message, then the same.
void waitWithoutFrame();
// The window procedure: one event. Keys, mouse, wheel, joystick and focus
// events also go to the input devices (platform/dinput).
void handleEvent(const SDL_Event& event);

HRESULT Initialize3DEnvironment();
HRESULT Resize3DEnvironment();
// A device that can be reset again: windowed, the desktop format is read
// again; then Resize3DEnvironment.
HRESULT handleDeviceNotReset();
void Cleanup3DEnvironment();
// Releases the device, selects again from the device settings and creates
// a new device; failures go to the error display (exit kind).
HRESULT recreateDevice();
// Re-initialises the sound layer without a device, then with one for the
// main window and the audio settings.
void resetSoundDevice();
// Whether the window gets a sound device (default yes). A tool that only
// renders says no before Create, so that no audio device is opened at all;
// resetFramework says yes again.
void setSoundDeviceWanted(bool wanted);
bool isSoundDeviceWanted();
// Releases Direct3D and the window after the loop (Run does it; for a
// Create that failed, the application main calls it).
void shutdownFramework();

// Message box for a fatal or warning condition; returns code.
HRESULT displayErrorMessage(HRESULT code, int kind);
// The text of displayErrorMessage for a code and kind.
std::string errorMessageText(HRESULT code, int kind);

// The close protocol: with allow-close set a close request destroys the
// window and posts the quit message; otherwise it only raises the
// close-requested flag, which the scene roots poll.
void setAllowClose(bool allow);
bool getAllowClose();
bool isCloseRequested();
void clearCloseRequest();
// The close message, as a failed frame or the window's button sends it. A
// minimised window is restored and maximised when the close is refused.
void sendCloseMessage();
// Ends the loop with code.
void postQuitMessage(int code);
bool isQuitPosted();
// SIGINT, SIGTERM and SIGHUP from now on request the quit (Create installs them
// too; a signal that whoever started the program ignores stays ignored),
// and this thread is the one whose loaders stop for it.
void installTerminateHandlers();
// A quit the player did not confirm (a terminate signal, the window's close
// while no frame runs, the menu toolkit's quit, a lost display, the
// display's error) first runs the hook, which saves what the confirmed quit
// from the same place saves; so does a flight's own quit once its result is
// final, saving what the quit from its debriefing saves.
void setUnconfirmedQuitHook(void (*hook)());
// Runs the hook once per run; nothing when a quit is already posted or an
// error is under way.
void saveBeforeUnconfirmedQuit();

// Titles the window and every message box (code-page text of the font
// character set).
void setWindowTitle(const std::string& title);
const std::string& getWindowTitle();
void showCursor(bool show);

// Videos played once by the next loading phase.
void setPendingVideo(const std::string& name);
void setSecondPendingVideo(const std::string& name);
std::string takePendingVideo();
std::string takeSecondPendingVideo();
JVideoTools* getVideoTools();

// Characters typed since the last frame move (code-page text).
const std::string& getTypedCharacters();
// For each byte of those, the serial of the key press that typed it (a
// key's repeats are its press).
const std::vector<std::uint64_t>& getTypedSerials();
void clearTypedCharacters();

// The mouse as the window last saw it: client position and buttons (left,
// right, middle).
void getCursorClientPosition(int& x, int& y);
bool isMouseButtonDown(int button);
// The serial of the message that last pressed the button.
std::uint64_t getMousePressSerial(int button);

// Each message the loop handles is numbered, from 1 (its serial). What had
// come in when the last frame was shown: the frames shown so far, the
// messages handled and the input devices' newest event (its dwSequence).
// Input numbered after these was given once that picture was on the
// screen; a question the player is asked takes only such input.
struct CShownInput {
    std::uint64_t frames = 0;
    std::uint64_t messages = 0;
    std::uint32_t deviceSequence = 0;
};
const CShownInput& getShownInput();
// After a frame is shown: takes in the messages already waiting (given
// while it was drawn, before it showed), then markInputShown.
void noteFrameShown();
// Marks the input so far as given before the frame just shown.
void markInputShown();

// A question put to the player in a frame (a prompt, a key to bind) takes
// only device events given after the first frame that showed it.
class CAskedInput {
public:
    // Up from now: nothing counts until a frame has shown it.
    void ask();
    // Called each frame before the frame's events are read: true once a
    // frame has shown the question (the input mark of that frame kept).
    bool shownYet();
    // After shownYet: whether the device event numbered sequence was given
    // after the question showed.
    bool takes(std::uint32_t sequence) const;

private:
    std::uint64_t askedAt = 0;
    bool shown = false;
    std::uint32_t since = 0;
};
// Whole wheel notches since the last call (accumulator / 120, the remainder
// dropped); the accumulator is emptied.
int takeWheelNotches();

HWND getMainWindow();
// Destroys the main window (the exception handler does this in full screen).
void destroyMainWindow();
IDirect3D9* getFrameworkDirect3D();
IDirect3DDevice9* getFrameworkDevice();
const D3DPRESENT_PARAMETERS& getPresentParameters();
const D3DSURFACE_DESC& getFrameworkBackBufferDesc();
const std::string& getDeviceStats();
DWORD getWindowStyle();
UINT getAdapterIndex();
bool isWindowed();
bool usesDepthBuffer();

// Flags of the loop.
bool isActive();
bool isReady();
bool isFrameMoving();
bool isSingleStepPending();
void clearSingleStep();
// Pauses or resumes time (the timer stops and starts with it).
void pauseFrameMoving(bool pause);

// Work of other layers at fixed points; each may be null.
struct CFrameworkHooks {
    // The sound layer: (re)initialised without a device (window null) or
    // with one for window and the audio format.
    void (*initSoundLayer)(HWND window, bool hwAccel, DWORD channels, DWORD samplesPerSec, DWORD bitsPerSample) = nullptr;
};
CFrameworkHooks& getFrameworkHooks();

// The window-manager calls of the close message; tests replace them (a
// headless window can be neither minimised nor restored). resetFramework
// puts SDL's back.
struct CWindowCalls {
    std::function<bool(SDL_Window*)> isMinimised;
    std::function<void(SDL_Window*)> restore;
    std::function<void(SDL_Window*)> maximise;
};
CWindowCalls& getWindowCalls();

// Back to the start state, releasing whatever is left (tests).
void resetFramework();

} // namespace Brak
