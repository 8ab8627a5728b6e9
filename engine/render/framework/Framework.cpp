/*
 * Runs the program around its frames: it makes the window and the Direct3D device, turns SDL
 * events into stored input state, drives the message loop and tears everything down again. All of
 * it works on one shared state object, reached through fw(). Create fills that object and Run then
 * pumps messages and draws frames while the window is active and the device ready. Run ends with
 * shutdownFramework once a quit is posted. Each SDL event handled gets a rising serial number, and
 * typed text, button presses, close requests and the still-page wait are all judged by comparing
 * these serials. A resize or a device change goes through the same release and restore calls as
 * the first set-up.
 */
#include "engine/render/framework/Framework.h"

#include "engine/core/scene/ProgramExit.h"
#include "engine/core/scene/ReleaseSteps.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/text/FormatString.h"
#include "engine/core/values/FontCharset.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/framework/FrameTimer.h"
#include "engine/render/framework/FrameTiming.h"
#include "engine/render/material/Material2.h"
#include "engine/render/shell/LoadingScreen.h"
#include "engine/render/sound/SoundLayer.h"
#include "engine/render/video/VideoTools.h"
#include "platform/d3d9/Window.h"
#include "platform/dinput/DInput.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Input.h"
#include "platform/win32/System.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace Brak {

namespace {

// The terminate signals (SIGINT, SIGTERM, SIGHUP) end the program as a
// quit; only the window's own close request asks the scene root first. The request lives beside the
// exit flag, where loaders and the video loop look at it. A message box
// that is up goes at once, answered as nobody's, and no later box waits.
extern "C" void onTerminateSignal(int)
{
    requestTermination();
    platform::closeMessageBoxes();
}

} // namespace

// Takes over only those signals that still have their default action. One that was ignored or
// already handled when the program started keeps that setting, so a program started with SIGHUP
// ignored goes on ignoring it.
void installTerminateHandlers()
{
    setTerminationThread();
    for (int sig : platform::kTerminateSignals) {
        // With a null new action sigaction only reads the present one.
        struct sigaction current {};
        if (sigaction(sig, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
            continue;
        // The flags stay zero, so without SA_RESTART a blocking system call that the signal
        // interrupts may return early instead of being resumed.
        struct sigaction action {};
        action.sa_handler = &onTerminateSignal;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }
}

namespace {

// Runs on the loop's side, not in the signal handler: the handler only leaves a request, and this
// takes it. The save must come before the quit is posted, because saveBeforeUnconfirmedQuit does
// nothing once quitPosted is set.
void quitOnTerminateSignal()
{
    if (takeTerminationRequest()) {
        saveBeforeUnconfirmedQuit();
        postQuitMessage(0);
    }
}

// The default table of window calls that sendCloseMessage goes through. Callers can replace single
// entries through getWindowCalls.
CWindowCalls sdlWindowCalls()
{
    CWindowCalls calls;
    calls.isMinimised = [](SDL_Window* w) { return (SDL_GetWindowFlags(w) & SDL_WINDOW_MINIMIZED) != 0; };
    calls.restore = SDL_RestoreWindow;
    calls.maximise = SDL_MaximizeWindow;
    return calls;
}

// The whole state of the framework. The interfaces and windows are plain pointers that no
// destructor releases, so shutdownFramework has to run before the object is overwritten.
struct CFramework {
    SDL_Window* window = nullptr;
    SDL_Window* focusWindow = nullptr;
    // True only for a window that Create made. A window handed in by the caller is hidden or
    // forgotten, but not destroyed here.
    bool ownWindow = false;
    // A window closed or destroyed while its device lived: hidden now,
    // destroyed after the device.
    SDL_Window* closedWindow = nullptr;
    std::string title = "D3D8 Application";

    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DCAPS9 caps{};
    D3DPRESENT_PARAMETERS params{};
    D3DSURFACE_DESC backBufferDesc{};
    DWORD behaviorFlags = 0;
    UINT adapterIndex = 0;
    bool windowed = false;
    DWORD windowStyle = 0;
    int windowWidth = 400, windowHeight = 300; // remembered for windowed mode
    int clientWidth = 400, clientHeight = 300;

    // Follows the window events: false while minimised or hidden. Run draws a frame only when both
    // this and ready are true.
    bool active = false;
    // True while the device can draw. It is cleared around a reset and in the clean-up, and set
    // again only after the whole step has succeeded.
    bool ready = false;
    bool frameMoving = true;
    bool singleStep = false;
    int menuDepth = 0;
    bool depthBuffer = true;
    std::string deviceStats;

    bool showCursor = false;
    bool closeRequested = false;
    // The serial of the last close message, and the messages the update of
    // the last frame shown had seen: a close at or below it is the scene's
    // question, which the screen shows.
    std::uint64_t closeMessage = 0;
    std::uint64_t drawnMessages = 0;
    bool allowClose = true;
    std::string typed;
    // One serial for each byte of typed, so both must always have the same length.
    std::vector<std::uint64_t> typedSerials;
    // The serial of each key's last press, by scan code; the press behind
    // the key message handled last (its text follows it) and that message.
    std::array<std::uint64_t, SDL_NUM_SCANCODES> keyPresses{};
    std::uint64_t typingPress = 0;
    std::uint64_t typingMessage = 0;
    std::uint64_t buttonPresses[3] = {};
    CShownInput shown;
    // Kept in units of 120 per notch until takeWheelNotches collects it.
    int wheel = 0;
    std::string pendingVideo;
    std::string secondVideo;
    CRefPtr<JVideoTools> videoTools;

    bool quitPosted = false;
    // Messages handled so far; a new one ends a still spell.
    std::uint64_t events = 0;
    // Set by Create until the first device has shown its first frame.
    bool soundPending = false;
    int exitCode = 0;
    int cursorX = 0, cursorY = 0;
    bool buttons[3] = {};
    // True from the first size change of a pump until pumpMessages ends that pump.
    bool sizeMoving = false;

    CFrameworkHooks hooks;
    void (*unconfirmedQuitHook)() = nullptr;
    bool unconfirmedQuitSaved = false;
    // False for a tool that only renders: the sound layer gets no device.
    bool soundDeviceWanted = true;
    CWindowCalls windowCalls = sdlWindowCalls();
};

// Built on first use, so it can be called before main's own set-up has run.
CFramework& fw()
{
    static CFramework f;
    return f;
}

// The code page that belongs to the font's character set, used for typed text and the window
// title. Latin 1 serves when the set has no entry.
UINT codePage()
{
    CHARSETINFO info{};
    if (!TranslateCharsetInfo(DWORD(getFontCharset()), &info, TCI_SRCCHARSET))
        return CP_LATIN1;
    return info.ciACP;
}

// The sound layer is reached only through a hook. Without one, every sound call of this framework
// does nothing.
void initSound(HWND window, bool hwAccel, DWORD channels, DWORD rate, DWORD bits)
{
    if (fw().hooks.initSoundLayer)
        fw().hooks.initSoundLayer(window, hwAccel, channels, rate, bits);
}

// When the device gives no back buffer, the previous description stays in place. GetBackBuffer
// adds a reference, which is released here because an open one would make a later Reset fail.
void readBackBufferDesc()
{
    CFramework& f = fw();
    IDirect3DSurface9* back = nullptr;
    if (SUCCEEDED(f.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) {
        back->GetDesc(&f.backBufferDesc);
        back->Release();
    }
}

// Full screen: no system pointer unless the game shows its cursor.
void applyFullscreenCursor()
{
    CFramework& f = fw();
    if (f.windowed || !f.device)
        return;
    SDL_ShowCursor(f.showCursor ? SDL_ENABLE : SDL_DISABLE);
    f.device->ShowCursor(f.showCursor ? TRUE : FALSE);
}

// The hidden window goes first, then the current one if it is ours. Both pointers are cleared for
// a borrowed window too, so nothing uses it afterwards. Call it only once the device is gone.
void destroyWindows()
{
    CFramework& f = fw();
    if (f.closedWindow) {
        SDL_DestroyWindow(f.closedWindow);
        f.closedWindow = nullptr;
    }
    if (f.window && f.ownWindow)
        SDL_DestroyWindow(f.window);
    f.window = nullptr;
    f.focusWindow = nullptr;
    f.ownWindow = false;
}

// The window goes away for everyone; the SDL window itself stays (hidden)
// while a device draws into it.
void closeWindow()
{
    CFramework& f = fw();
    if (!f.window)
        return;
    // A borrowed window is hidden even without a device, as it is not ours to destroy. Our own one
    // is remembered in closedWindow, and Cleanup3DEnvironment destroys it after releasing the
    // device.
    if (f.device || !f.ownWindow) {
        SDL_HideWindow(f.window);
        if (f.ownWindow)
            f.closedWindow = f.window;
        f.window = nullptr;
        f.focusWindow = nullptr;
        f.ownWindow = false;
    } else {
        destroyWindows();
    }
}

// The pure-device test has to come first: such a device also has the hardware flag set and would
// otherwise be named plain hardware. A device that is not HAL gets the "simulated" wording.
const char* vertexProcessingSuffix(DWORD flags, bool hal)
{
    if ((flags & D3DCREATE_HARDWARE_VERTEXPROCESSING) && (flags & D3DCREATE_PUREDEVICE))
        return hal ? " (pure hw vp)" : " (simulated pure hw vp)";
    if (flags & D3DCREATE_HARDWARE_VERTEXPROCESSING)
        return hal ? " (hw vp)" : " (simulated hw vp)";
    if (flags & D3DCREATE_MIXED_VERTEXPROCESSING)
        return hal ? " (mixed vp)" : " (simulated mixed vp)";
    return " (sw vp)";
}

// Pairs with exitSizeMove, which starts the timer again under the same condition.
void enterSizeMove()
{
    if (fw().frameMoving)
        getFrameTimer().stop();
}

// Ends a drag. The timer is started before any of the early returns, so that each stop in
// enterSizeMove gets its start. The remembered window size is updated even if no reset follows.
void exitSizeMove()
{
    CFramework& f = fw();
    if (f.frameMoving)
        getFrameTimer().start();
    if (!f.active || !f.windowed || !f.window)
        return;
    int w = 0, h = 0;
    SDL_GetWindowSize(f.window, &w, &h);
    f.windowWidth = w;
    f.windowHeight = h;
    // A drag that ends at the old size needs no reset, which would release and reload all device
    // resources for nothing.
    if (w == f.clientWidth && h == f.clientHeight)
        return;
    f.clientWidth = w;
    f.clientHeight = h;
    if (!f.device)
        return;
    // Cleared before the reset so that a failure finds it false: displayErrorMessage then posts
    // the quit itself, since no frame will run to answer a close request.
    f.ready = false;
    // A window side of 0 is raised to 1.
    f.params.BackBufferWidth = UINT(std::max(1, w));
    f.params.BackBufferHeight = UINT(std::max(1, h));
    if (FAILED(Resize3DEnvironment())) {
        displayErrorMessage(D3DAPPERR_RESIZEFAILED, MSGERR_APPMUSTEXIT);
        return;
    }
    f.ready = true;
}

// Adds text already in the game's code page, together with the serial of the press that typed it.
// The resize fills only the new places: "ab" with serials 5, 5 and then "c" from press 9 gives 5,
// 5, 9. A character of two bytes gets two entries.
void appendTypedText(const std::string& text, std::uint64_t press)
{
    CFramework& f = fw();
    f.typed += text;
    f.typedSerials.resize(f.typed.size(), press);
}

} // namespace

CFrameworkHooks& getFrameworkHooks() { return fw().hooks; }
// Replaced entries last until resetFramework, which puts the SDL calls back; the hooks above are
// kept across it.
CWindowCalls& getWindowCalls() { return fw().windowCalls; }

// ---- the window procedure ----

void handleEvent(const SDL_Event& event)
{
    CFramework& f = fw();
    // Counted before anything else, so that during the handling f.events is this message's own
    // serial. The first message has serial 1, which leaves 0 free to mean "never".
    ++f.events;
    // Keys, the mouse, joysticks and focus changes reach the input devices
    // (and the key table the keyboard reads).
    Brak::dinput::feedEvent(event);
    switch (event.type) {
    case SDL_QUIT:
        sendCloseMessage();
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            sendCloseMessage();
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
            f.active = false;
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_SHOWN:
            f.active = true;
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // Only the first size change stops the timer. The sizes in the events are ignored;
            // exitSizeMove asks the window for its final size when the pump ends.
            if (!f.sizeMoving) {
                f.sizeMoving = true;
                enterSizeMove();
            }
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            // While the device is not ready no frame repaints the window, so an uncovered window
            // is presented from here.
            if (f.device && !f.ready && f.windowed)
                f.device->Present(nullptr, nullptr, nullptr, nullptr);
            break;
        default:
            break;
        }
        break;
    // SDL delivers UTF-8, which goes through UTF-16 into the game's code page. A key message with
    // serial 40 followed by its text as 41 gives the text the key's press. Text that arrives at
    // any other point, say as 45, counts as its own press with serial 45.
    case SDL_TEXTINPUT:
        // The text of a key comes right after the key's message.
        appendTypedText(wideToMultiByte(codePage(), multiByteToWide(CP_UTF8, event.text.text)),
                        f.typingMessage + 1 == f.events ? f.typingPress : f.events);
        break;
    case SDL_KEYDOWN: {
        // A key's repeats belong to its press.
        std::uint64_t press = f.events;
        if (const auto code = std::size_t(event.key.keysym.scancode); code < f.keyPresses.size()) {
            // A press at message 10 with repeats at 14 and 18 yields 10 for all three. A repeat
            // whose first press was never seen, with 0 still stored, is taken as the press.
            if (!event.key.repeat || f.keyPresses[code] == 0)
                f.keyPresses[code] = f.events;
            press = f.keyPresses[code];
        }
        f.typingPress = press;
        f.typingMessage = f.events;
        // Keys that type a control character.
        switch (event.key.keysym.sym) {
        case SDLK_BACKSPACE: appendTypedText("\b", press); break;
        case SDLK_TAB: appendTypedText("\t", press); break;
        // Both Enter keys give a carriage return, as a Windows character message would.
        case SDLK_RETURN:
        case SDLK_KP_ENTER: appendTypedText("\r", press); break;
        case SDLK_ESCAPE: appendTypedText("\x1B", press); break;
        default: break;
        }
        break;
    }
    case SDL_MOUSEMOTION:
        f.cursorX = event.motion.x;
        f.cursorY = event.motion.y;
        // The position is remembered in any case, but the device's cursor is moved only while the
        // device can be used.
        if (f.active && f.ready && f.device)
            f.device->SetCursorPosition(f.cursorX, f.cursorY, 0);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const bool down = event.type == SDL_MOUSEBUTTONDOWN;
        // Only presses are tested. A release on a bar still goes through, so a button pressed on
        // the image and let go outside does not stay down. A refused press changes neither the
        // position nor the button state. The converted point is dropped: cursorX and cursorY stay
        // in window pixels.
        if (down && f.window) {
            // A press on a black bar around the image is outside the client area.
            int w = 0, h = 0;
            SDL_GetWindowSize(f.window, &w, &h);
            double bx = 0, by = 0;
            if (!clientToBackBuffer(event.button.x, event.button.y, w, h, f.backBufferDesc.Width, f.backBufferDesc.Height, bx, by))
                break;
        }
        f.cursorX = event.button.x;
        f.cursorY = event.button.y;
        const int button = event.button.button == SDL_BUTTON_LEFT    ? 0
                           : event.button.button == SDL_BUTTON_RIGHT ? 1
                           : event.button.button == SDL_BUTTON_MIDDLE ? 2
                                                                      : -1;
        // Further buttons have updated the position above but have no state of their own.
        if (button >= 0) {
            f.buttons[button] = down;
            // A release leaves the serial alone, so the last press can still be identified
            // afterwards.
            if (down)
                f.buttonPresses[button] = f.events;
        }
        break;
    }
    case SDL_MOUSEWHEEL: {
        int notches = event.wheel.y;
        // With flipped (natural) scrolling SDL reports the opposite sign; turning it back keeps
        // positive as away from the user.
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            notches = -notches;
        f.wheel += notches * 120;
        break;
    }
    default:
        break;
    }
}

// Handles all waiting messages, then a pending termination request, then a finished resize. It
// stops at a posted quit and leaves the rest in the queue. Callers must check quitPosted
// afterwards before they draw.
void pumpMessages()
{
    CFramework& f = fw();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        handleEvent(event);
        if (f.quitPosted)
            break;
    }
    quitOnTerminateSignal();
    // The resizes of one pump are one drag: reset once, at its end.
    if (f.sizeMoving) {
        f.sizeMoving = false;
        exitSizeMove();
    }
}

// A still page runs no frame between messages; it is drawn again at the
// latest after kStillRefresh, so that its timers move on, and for kSettle
// after every message, so that what the message set off (a new page, a
// pick) is drawn. The wait ends often enough to see a signal.
constexpr auto kStillRefresh = std::chrono::milliseconds(250);
constexpr auto kSettle = std::chrono::milliseconds(500);
constexpr auto kStillWait = std::chrono::milliseconds(50);

void noteFrameShown()
{
    CFramework& f = fw();
    // Noted before the queue is drained, because the messages read below came too late for this
    // frame's update. With 30 messages at the update and two more read here, drawnMessages is 30
    // while the input mark below says 32.
    f.drawnMessages = f.events;
    SDL_Event event;
    while (!f.quitPosted && SDL_PollEvent(&event))
        handleEvent(event);
    markInputShown();
}

// Records how much input had arrived when a frame was shown. The frame count is what CAskedInput
// compares to learn that its question has reached the screen.
void markInputShown()
{
    CFramework& f = fw();
    ++f.shown.frames;
    f.shown.messages = f.events;
    f.shown.deviceSequence = dinput::lastSequence();
}

const CShownInput& getShownInput() { return fw().shown; }

// Starts a question: input counts as an answer only if it came after a frame that showed it. The
// order is ask, then shownYet until it returns true, then takes for each input.
void CAskedInput::ask()
{
    askedAt = getShownInput().frames;
    shown = false;
}

// The mark is set once, by the first call that finds a newer frame, and not by the frame itself.
// Until that call has been made, takes refuses all input.
bool CAskedInput::shownYet()
{
    if (!shown && getShownInput().frames != askedAt) {
        shown = true;
        // Later input is found by a signed difference, which survives the wrap: with 4294967294
        // stored here, a sequence of 2 gives +4 and is accepted, while an equal or older one is
        // refused.
        since = getShownInput().deviceSequence;
    }
    return shown;
}

// The sequence numbers wrap around.
bool CAskedInput::takes(std::uint32_t sequence) const { return shown && std::int32_t(sequence - since) > 0; }

// Does the quitting that a frame would otherwise do, while the window is inactive or the device
// not ready. If both requests are there, the second finds the quit already posted and changes
// nothing.
void endWithoutFrame()
{
    CFramework& f = fw();
    // A hold waits for frames (a flight's closing seconds, the menu's first
    // update): the request from outside is taken now, the result that
    // waits saved as the unconfirmed quit saves it.
    if (takeTerminationRequest(true)) {
        saveBeforeUnconfirmedQuit();
        postQuitMessage(0);
    }
    // No scene root can answer a close request that came after the last
    // frame shown: it ends the loop here, unasked. One the screen asks
    // waits for its answer.
    if (f.closeRequested && f.closeMessage > f.drawnMessages) {
        // With 30 messages seen by the last frame, a close with serial 31 ends the loop here, and
        // one with serial 30 or less is left for the scene.
        f.closeRequested = false;
        saveBeforeUnconfirmedQuit();
        postQuitMessage(0);
    }
}

// One blocking wait, then the rest of the queue. The event that ended the wait must be handled
// here, since SDL has already removed it from the queue.
void waitWithoutFrame()
{
    // Minimised or hidden: wait for a message, run no frame. The wait ends
    // at least four times a second, so a signal is seen promptly.
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, 250))
        handleEvent(event);
    CFramework& f = fw();
    // Nothing is drawn: a window destroyed by another program is found here.
    platform::checkWindowOnDisplay(f.window);
    quitOnTerminateSignal();
    pumpMessages();
    // The messages may just have restored the window. Then the next frame can answer the requests,
    // so they are left alone.
    if (!(f.active && f.ready))
        endWithoutFrame();
}

// The message loop. Each pass does one of three things: waits a little on a still page, waits for
// messages while inactive, or pumps and draws a frame. The tear-down runs after the loop, and the
// exit code is that of the first quit posted.
int Run()
{
    using Clock = std::chrono::steady_clock;
    CFramework& f = fw();
    bool still = false;
    std::uint64_t seenEvents = f.events;
    Clock::time_point lastFrame = Clock::now();
    Clock::time_point lastEvent = lastFrame;
    while (!f.quitPosted) {
        // Taken only when the last frame reported itself as still. The pump in here may hide the
        // window or lose readiness, so both flags are tested again below.
        if (f.active && f.ready && still) {
            pumpMessages();
            if (f.quitPosted)
                break;
            const Clock::time_point now = Clock::now();
            // A new message ends the still spell, and the same pass goes on to draw.
            if (f.events != seenEvents) {
                seenEvents = f.events;
                lastEvent = now;
                still = false;
            } else if (now - lastEvent >= kSettle && now - lastFrame < kStillRefresh) {
                // The wait needs both 500 ms without a message and a frame younger than 250 ms.
                // With the last frame 10 ms old, 240 ms are left and the wait is cut to 50 ms;
                // once 250 ms have passed, the branch is skipped and a frame is drawn.
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(kStillRefresh - (now - lastFrame));
                SDL_Event event;
                // Less than a millisecond left is cut to 0 by the cast. The lower bound of 1 keeps
                // the loop from spinning without a wait until the refresh is due.
                if (SDL_WaitEventTimeout(&event, int(std::clamp(left, std::chrono::milliseconds(1), kStillWait).count())))
                    handleEvent(event);
                quitOnTerminateSignal();
                // An event handled just above has raised f.events, so the next pass sees it as new
                // and leaves the still spell.
                continue;
            }
        }
        if (!f.active) {
            waitWithoutFrame();
        } else {
            pumpMessages();
            if (f.quitPosted)
                break;
            if (f.ready) {
                // A failed frame does not break out of the loop. If closing is not allowed, this
                // only raises a request that has to be answered.
                if (FAILED(Frame()))
                    sendCloseMessage();
                lastFrame = Clock::now();
                // Covers the messages pumped before the frame and those read while it was shown;
                // both restart the settling time.
                if (f.events != seenEvents) {
                    seenEvents = f.events;
                    lastEvent = lastFrame;
                }
                still = takeStillFrame();
            }
        }
        if (!(f.active && f.ready) && !f.quitPosted)
            endWithoutFrame();
    }
    shutdownFramework();
    return f.exitCode;
}

// The order matters: the device goes before the Direct3D object that made it, and the windows
// last, because the device draws into them. Pointers are cleared on the way, so a second call
// finds nothing left to release.
void shutdownFramework()
{
    CFramework& f = fw();
    CReleaseSteps steps;
    steps.run(Cleanup3DEnvironment);
    if (f.d3d) {
        f.d3d->Release();
        f.d3d = nullptr;
    }
    // The same call with a null window that resetSoundDevice makes before it opens a device.
    steps.run([] { initSound(nullptr, true, 2, 22050, 16); });
    steps.run(destroyWindows);
    steps.raise();
}

// ---- creation ----

HRESULT Create(HWND window)
{
    // Sets up everything up to a device that has shown its first picture. With a null window it
    // makes its own; otherwise the given one is borrowed. From Direct3DCreate9 on, each failure
    // handled here releases d3d and clears it, so that the later shutdown does not release it
    // twice.
    CFramework& f = fw();
    installTerminateHandlers();
    installRenderCore();
    installMaterialTables();
    installSoundLayer();
    resetFrameTiming();
    f.adapterIndex = 0;
    f.active = false;
    f.ready = false;
    f.frameMoving = true;
    f.singleStep = false;
    f.clientWidth = 400;
    f.clientHeight = 300;
    f.quitPosted = false;
    f.exitCode = 0;
    if (window) {
        // The handle is an SDL window behind the Windows type, not a real HWND.
        f.window = reinterpret_cast<SDL_Window*>(window);
        f.ownWindow = false;
    }

    f.d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!f.d3d) {
        displayErrorMessage(D3DAPPERR_NODIRECT3D, MSGERR_APPMUSTEXIT);
        return D3DAPPERR_NODIRECT3D;
    }
    // Without a display SDL falls back to a driver that shows nothing, and
    // the game would run unseen.
    const char* picked = SDL_GetCurrentVideoDriver();
    if (fellBackToNoDisplay(SDL_GetHint(SDL_HINT_VIDEODRIVER), picked)) {
        f.d3d->Release();
        f.d3d = nullptr;
        throw std::runtime_error(formatString("no display available (SDL fell back to its \"%s\" video driver); "
                                              "set SDL_VIDEODRIVER=offscreen to run without one",
            picked));
    }

    const UINT adapterCount = enumerateDevices(*f.d3d);
    if (adapterCount == 0 || getAdapterList().empty()) {
        f.d3d->Release();
        f.d3d = nullptr;
        // ready is still false here, so showing the error also posts a quit with exit code 1.
        return displayErrorMessage(E_FAIL, MSGERR_APPMUSTEXIT);
    }
    f.adapterIndex = selectDevice(getAdapterList(), UINT(getAdapterList().size()), getDeviceSettings());
    const CD3DAdapterInfo& adapter = getAdapterList()[f.adapterIndex];
    f.windowed = adapter.devices[adapter.currentDevice].windowed;

    if (!f.window) {
        const std::string title = multiByteToUtf8(codePage(), f.title);
        Uint32 flags = SDL_WINDOW_OPENGL;
        int w = f.clientWidth, h = f.clientHeight;
        if (f.windowed) {
            f.windowStyle = WINDOWED_STYLE;
            flags |= SDL_WINDOW_RESIZABLE;
        } else {
            f.windowStyle = FULLSCREEN_STYLE;
            // The full-screen window covers the desktop, while the back buffer takes the size of
            // the chosen mode. The two can differ, which is why mouse points go through
            // clientToBackBuffer.
            flags |= SDL_WINDOW_BORDERLESS;
            w = int(adapter.desktopMode.Width);
            h = int(adapter.desktopMode.Height);
        }
        f.window = Brak::d3d9::createWindow(
            title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h, flags);
        if (!f.window) {
            f.d3d->Release();
            f.d3d = nullptr;
            return displayErrorMessage(D3DAPPERR_NOWINDOW, MSGERR_APPMUSTEXIT);
        }
        f.ownWindow = true;
        SDL_SetWindowMinimumSize(f.window, 100, 100);
    } else {
        f.windowStyle = f.windowed ? WINDOWED_STYLE : FULLSCREEN_STYLE;
    }
    if (!f.focusWindow)
        f.focusWindow = f.window;
    // The size is read back because the window system need not grant the one asked for. In a
    // window it becomes the back buffer size below.
    SDL_GetWindowSize(f.window, &f.windowWidth, &f.windowHeight);
    if (f.windowed) {
        f.clientWidth = f.windowWidth;
        f.clientHeight = f.windowHeight;
    }

    // The sound device opens once the first frame is shown.
    f.soundPending = true;
    const HRESULT hr = Initialize3DEnvironment();
    if (FAILED(hr)) {
        f.d3d->Release();
        f.d3d = nullptr;
        return displayErrorMessage(hr, MSGERR_APPMUSTEXIT);
    }
    getFrameTimer().reset();
    // Set only after everything has succeeded; an error before this point ends the program instead
    // of asking the scene.
    f.ready = true;
    return S_OK;
}

int createFramework() { return SUCCEEDED(Create(nullptr)) ? 0 : -1; }

// Tells SDL's own fallback from a choice. With no driver requested, or an empty request, a picked
// "dummy" or "offscreen" is a fallback. If "offscreen" was requested, the same pick is accepted.
// No picked driver at all also gives false.
bool fellBackToNoDisplay(const char* requestedDriver, const char* pickedDriver)
{
    if (requestedDriver && *requestedDriver)
        return false;
    return pickedDriver && (std::strcmp(pickedDriver, "offscreen") == 0 || std::strcmp(pickedDriver, "dummy") == 0);
}

// Creates the device for the adapter's current device entry and hands it to the engine. It sets
// active but not ready, which is left to Create and recreateDevice. On failure f.device is null
// and the error code goes back to the caller.
HRESULT Initialize3DEnvironment()
{
    CFramework& f = fw();
    CD3DAdapterInfo& adapter = getAdapterList()[f.adapterIndex];
    // At most two rounds: the second only after a failed HAL device was replaced by the reference
    // device. The references below are taken anew each round, because currentDevice has changed by
    // then.
    for (int attempt = 0;; ++attempt) {
        CD3DDeviceInfo& device = adapter.devices[adapter.currentDevice];
        const CD3DModeInfo& mode = device.modes[device.currentMode];
        f.windowed = device.windowed;

        const CVideoSettings& video = getVideoSettings();
        D3DPRESENT_PARAMETERS& p = f.params;
        // Cleared in every round, since CreateDevice may write values back into the structure.
        p = {};
        p.Windowed = f.windowed ? TRUE : FALSE;
        p.BackBufferCount = video.vsyncType == 2 ? 2 : 1;
        const D3DFORMAT format = f.windowed ? adapter.desktopMode.Format : mode.format;
        DWORD levels = 0;
        if (video.antiAliasing >= 1 &&
            SUCCEEDED(f.d3d->CheckDeviceMultiSampleType(adapter.ordinal, device.type, format, p.Windowed,
                D3DMULTISAMPLE_NONMASKABLE, &levels)) &&
            levels > 0) {
            p.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
            // Quality levels count from 0 up to one below the number reported. A setting of 4 with
            // only 2 levels gives min(4, 2) - 1 = 1.
            p.MultiSampleQuality = std::min<DWORD>(DWORD(video.antiAliasing), levels) - 1;
        }
        // Together with the buffer count above: type 1 presents at once with one back buffer, type
        // 2 waits for the refresh with two, and any other value waits with one.
        p.PresentationInterval = video.vsyncType == 1 ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_ONE;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.EnableAutoDepthStencil = f.depthBuffer ? TRUE : FALSE;
        // A window takes the desktop format's depth format and behaviour.
        const bool desktop = f.windowed && device.windowedDepthStencilFormat != D3DFMT_UNKNOWN;
        // If no depth format was found for the desktop format, a window falls back to the values
        // of the current mode.
        const DWORD behavior = desktop ? device.windowedBehaviorFlags : mode.behaviorFlags;
        p.AutoDepthStencilFormat = desktop ? device.windowedDepthStencilFormat : mode.depthStencilFormat;
        p.hDeviceWindow = reinterpret_cast<HWND>(f.window);
        if (f.windowed) {
            p.BackBufferWidth = UINT(f.clientWidth);
            p.BackBufferHeight = UINT(f.clientHeight);
        } else {
            p.BackBufferWidth = mode.width;
            p.BackBufferHeight = mode.height;
        }
        p.BackBufferFormat = format;

        HRESULT hr = f.d3d->CreateDevice(adapter.ordinal, device.type, reinterpret_cast<HWND>(f.focusWindow),
            behavior, &p, &f.device);
        if (FAILED(hr)) {
            f.device = nullptr;
            if (device.type == D3DDEVTYPE_HAL && attempt == 0) {
                displayErrorMessage(hr, MSGWARN_SWITCHEDTOREF);
                auto ref = std::find_if(adapter.devices.begin(), adapter.devices.end(),
                    [](const CD3DDeviceInfo& d) { return d.type == D3DDEVTYPE_REF; });
                if (ref != adapter.devices.end()) {
                    // The switch is written into the adapter list, so it outlasts this call until
                    // a new selection. Without a reference device in the list, the first error is
                    // returned.
                    adapter.currentDevice = UINT(ref - adapter.devices.begin());
                    continue;
                }
            }
            return hr;
        }

        if (f.windowed) {
            SDL_SetWindowSize(f.window, f.windowWidth, f.windowHeight);
            SDL_ShowWindow(f.window);
        }
        f.device->GetDeviceCaps(&f.caps);
        f.behaviorFlags = behavior;
        const bool hal = device.type == D3DDEVTYPE_HAL;
        // Gives for example "name (hw vp): adapter". The adapter's description is added for a HAL
        // device only.
        f.deviceStats = device.name + vertexProcessingSuffix(f.behaviorFlags, hal);
        if (hal)
            f.deviceStats += ": " + adapter.description;

        readBackBufferDesc();
        f.videoTools = new JVideoTools(f.device);
        applyFullscreenCursor();

        // The first frame shows the loading picture alone: sound, video and
        // fonts (and the libraries behind them) open only after it.
        if (f.soundPending) {
            drawLoadingPicture();
            f.soundPending = false;
            // A quit asked for meanwhile opens no sound device.
            if (!terminationRequested())
                resetSoundDevice();
        }
        beginLoading();

        // The engine gets the device first and is then told to load its resources. The clean-up
        // undoes this with a null device.
        setDevice(f.device);
        restoreDevice(true);
        f.active = true;
        return S_OK;
    }
}

// For a device that reports it must be reset. In a window the desktop format may have changed
// meanwhile, so it is read again before the reset; full screen keeps its parameters.
HRESULT handleDeviceNotReset()
{
    CFramework& f = fw();
    if (f.windowed) {
        CD3DAdapterInfo& adapter = getAdapterList()[f.adapterIndex];
        f.d3d->GetAdapterDisplayMode(adapter.ordinal, &adapter.desktopMode);
        f.params.BackBufferFormat = adapter.desktopMode.Format;
    }
    return Resize3DEnvironment();
}

// Resets the device with f.params, so callers write the new size or format there first. It does
// not touch ready. After a failure the engine's device resources stay released, and the caller
// must not draw.
HRESULT Resize3DEnvironment()
{
    CFramework& f = fw();
    if (!f.device)
        return E_POINTER;
    releaseLoadingSurfaces();
    // Direct3D 9 refuses a Reset while resources in its default pool are still alive, so
    // everything is let go before the call and restored after it.
    restoreDevice(false);
    const HRESULT hr = f.device->Reset(&f.params);
    if (FAILED(hr))
        return hr;
    readBackBufferDesc();
    applyFullscreenCursor();
    restoreDevice(true);
    // While paused nothing would advance after the reset, so a single step is requested. Starting
    // and stopping the timer leaves it stopped, as the pause expects.
    if (!f.frameMoving) {
        f.singleStep = true;
        getFrameTimer().start();
        getFrameTimer().stop();
    }
    return S_OK;
}

void Cleanup3DEnvironment()
{
    CFramework& f = fw();
    // Both flags are cleared even without a device, so that the loop draws no frame from here on.
    f.active = false;
    f.ready = false;
    if (!f.device)
        return;
    CReleaseSteps steps;
    steps.run(releaseLoadingSurfaces);
    steps.run([] { setDevice(nullptr); });
    // Made with this device, so it is dropped before the device is released.
    f.videoTools = nullptr;
    // What the last frame left bound holds a reference to the device, and
    // the device holds it: let go of both sides.
    for (DWORD stage = 0; stage < 8; ++stage)
        f.device->SetTexture(stage, nullptr);
    f.device->SetStreamSource(0, nullptr, 0, 0);
    f.device->SetIndices(nullptr);
    f.device->Release();
    f.device = nullptr;
    // Only now does no device draw into the hidden window any more.
    if (f.closedWindow) {
        SDL_DestroyWindow(f.closedWindow);
        f.closedWindow = nullptr;
    }
    steps.raise();
}

// Applies changed device settings: tears the old device down, chooses again and builds the new
// one. The window and the Direct3D object are kept. A failure leaves ready false, so the error
// message also ends the loop.
HRESULT recreateDevice()
{
    CFramework& f = fw();
    Cleanup3DEnvironment();
    if (!f.d3d)
        return displayErrorMessage(D3DAPPERR_NODIRECT3D, MSGERR_APPMUSTEXIT);
    f.adapterIndex = selectDevice(getAdapterList(), UINT(getAdapterList().size()), getDeviceSettings());
    const HRESULT hr = Initialize3DEnvironment();
    if (FAILED(hr))
        return displayErrorMessage(hr, MSGERR_APPMUSTEXIT);
    f.active = true;
    f.ready = true;
    return S_OK;
}

// The first call, with a null window and fixed values, is always made; the second passes the
// user's settings. Without a window, or in a tool that wants no sound, it stops after the first.
void resetSoundDevice()
{
    initSound(nullptr, true, 2, 22050, 16);
    if (!fw().window || !fw().soundDeviceWanted)
        return;
    const CAudioSettings& audio = getAudioSettings();
    initSound(reinterpret_cast<HWND>(fw().window), audio.hwAccel, audio.channels, audio.samplesPerSec, audio.bitsPerSample);
}

// Takes effect at the next resetSoundDevice; a sound device already open is not touched.
void setSoundDeviceWanted(bool wanted) { fw().soundDeviceWanted = wanted; }
bool isSoundDeviceWanted() { return fw().soundDeviceWanted; }

// ---- errors ----

std::string errorMessageText(HRESULT code, int kind)
{
    std::string text;
    // Compared as unsigned, because these codes have the top bit set and HRESULT is signed.
    switch (std::uint32_t(code)) {
    case 0x82000001u:
        text = "Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirectX is correctly "
               "installed on your\nsystem.  Also make sure that this program\nwas compiled with header files that match\n"
               "the installed DirectX DLLs.";
        break;
    case 0x82000003u: text = "Could not find any compatible Direct3D\ndevices."; break;
    case 0x82000004u:
        text = "This sample cannot run in a desktop\nwindow with the current display settings.\nPlease change your desktop "
               "settings to a\n16- or 32-bit display mode and re-run this\nsample.";
        break;
    case 0x82000005u: text = "No hardware-accelerated Direct3D devices\nwere found."; break;
    case 0x82000006u:
        text = "This sample requires functionality that is\nnot available on your Direct3D hardware\naccelerator.";
        break;
    case 0x82000007u:
        text = "Your Direct3D hardware accelerator cannot\nrender into a window.\nPress F2 while the app is running to see a\n"
               "list of available devices and modes.";
        break;
    case 0x82000008u:
        text = "Your Direct3D hardware accelerator cannot\nrender into a window with the current\ndesktop display "
               "settings.\nPress F2 while the app is running to see a\nlist of available devices and modes.";
        break;
    case 0x82000009u:
        text = "This sample requires functionality that is\nnot available on your Direct3D hardware\naccelerator with the "
               "current desktop display\nsettings.\nPress F2 while the app is running to see a\nlist of available devices "
               "and modes.";
        break;
    case 0x8200000Au:
        text = "A D3D object has a non-zero reference\ncount (meaning things were not properly\ncleaned up).";
        break;
    case 0x8200000Bu: text = "Could not load required media."; break;
    case 0x8200000Cu: text = "Could not reset the Direct3D device."; break;
    default:
        if (code == D3DERR_OUTOFVIDEOMEMORY)
            text = "Not enough video memory.";
        else if (code == E_OUTOFMEMORY)
            text = "Not enough memory.";
        else
            text = "Generic application error. Enable\ndebug output for detailed information.";
        break;
    }
    // The closing paragraph depends on the kind; any other kind leaves the text as it is.
    if (kind == MSGERR_APPMUSTEXIT)
        text += "\n\nThis sample will now exit.";
    else if (kind == MSGWARN_SWITCHEDTOREF)
        text += "\n\nSwitching to the reference rasterizer,\na software device that implements the entire\nDirect3D "
                "feature set, but runs very slowly.";
    return text;
}

// Shows the message and returns the code unchanged, so callers can return its result directly.
// Only the must-exit kind ends the program; the other one warns and goes on.
HRESULT displayErrorMessage(HRESULT code, int kind)
{
    CFramework& f = fw();
    const UINT page = codePage();
    const std::string text = errorMessageText(code, kind);
    const std::string caption = multiByteToUtf8(page, f.title);
    if (kind == MSGERR_APPMUSTEXIT) {
        MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
        // Nothing renders while not ready, so no scene root would ever see
        // the close request: end the loop here.
        if (!f.ready)
            postQuitMessage(1);
        // Must follow the quit above: sendCloseMessage may post a quit with code 0, and the first
        // code posted is the one that counts.
        if (f.window)
            sendCloseMessage();
    } else {
        MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
    }
    return code;
}

// ---- flags and accessors ----

void setAllowClose(bool allow) { fw().allowClose = allow; }
bool getAllowClose() { return fw().allowClose; }
bool isCloseRequested() { return fw().closeRequested; }
void clearCloseRequest() { fw().closeRequested = false; }

// With closing allowed the window goes and the loop ends at once with code 0. Otherwise only the
// request is noted, and the window is brought back if it was minimised, so that the question can
// be seen.
void sendCloseMessage()
{
    CFramework& f = fw();
    f.closeRequested = true;
    // The serial of the message being handled, or of the last one when called from elsewhere.
    // endWithoutFrame compares it with what the last frame had seen.
    f.closeMessage = f.events;
    if (f.allowClose) {
        closeWindow();
        postQuitMessage(0);
        return;
    }
    // Maximising alone leaves an iconified window iconified on X11.
    if (f.window && f.windowCalls.isMinimised(f.window)) {
        f.windowCalls.restore(f.window);
        f.windowCalls.maximise(f.window);
    }
}

void postQuitMessage(int code)
{
    CFramework& f = fw();
    // From here a signal changes nothing of the end: the tear-down runs whole.
    beginProgramEnd();
    // The first code stays: a quit with 1 after a fatal error is not turned into 0 by a later
    // close.
    if (f.quitPosted)
        return;
    f.quitPosted = true;
    f.exitCode = code;
}

bool isQuitPosted() { return fw().quitPosted; }

// Null means nothing to save. Unlike the framework hooks, this one is lost in resetFramework.
void setUnconfirmedQuitHook(void (*hook)()) { fw().unconfirmedQuitHook = hook; }

void saveBeforeUnconfirmedQuit()
{
    CFramework& f = fw();
    // The save is the end's first step: a signal now cuts none of it short.
    beginProgramEnd();
    // After a fatal error (the display lost while its clean-up runs) the
    // end stays as it is.
    if (f.quitPosted || f.unconfirmedQuitSaved || !f.unconfirmedQuitHook || std::uncaught_exceptions() > 0 ||
        std::current_exception())
        return;
    // Set before the call, so the hook runs at most once even if it throws or leads back here.
    f.unconfirmedQuitSaved = true;
    f.unconfirmedQuitHook();
}

// The title is kept in the game's code page and converted for SDL. Before a window exists it is
// only stored, and Create uses it.
void setWindowTitle(const std::string& title)
{
    CFramework& f = fw();
    f.title = title;
    if (f.window)
        SDL_SetWindowTitle(f.window, multiByteToUtf8(codePage(), title).c_str());
}

const std::string& getWindowTitle() { return fw().title; }

// In a window or without a device the wish is only remembered; the next device creation or reset
// applies it.
void showCursor(bool show)
{
    fw().showCursor = show;
    applyFullscreenCursor();
}

void setPendingVideo(const std::string& name) { fw().pendingVideo = name; }
void setSecondPendingVideo(const std::string& name) { fw().secondVideo = name; }
// Taking a name empties it, so each request is played once; an empty result means none is waiting.
std::string takePendingVideo() { return std::exchange(fw().pendingVideo, std::string()); }
std::string takeSecondPendingVideo() { return std::exchange(fw().secondVideo, std::string()); }
// Borrowed, and null whenever no device exists. A pointer kept across recreateDevice no longer
// belongs to the current device.
JVideoTools* getVideoTools() { return fw().videoTools.get(); }

const std::string& getTypedCharacters() { return fw().typed; }
const std::vector<std::uint64_t>& getTypedSerials() { return fw().typedSerials; }
// Both go together, because each byte of text needs its serial.
void clearTypedCharacters()
{
    fw().typed.clear();
    fw().typedSerials.clear();
}

// In window pixels, not back-buffer pixels, from the last motion or accepted button event.
void getCursorClientPosition(int& x, int& y)
{
    x = fw().cursorX;
    y = fw().cursorY;
}

bool isMouseButtonDown(int button) { return button >= 0 && button < 3 && fw().buttons[button]; }

// Buttons are 0 left, 1 right and 2 middle. 0 means never pressed or no such button, as serials
// start at 1.
std::uint64_t getMousePressSerial(int button) { return button >= 0 && button < 3 ? fw().buttonPresses[button] : 0; }

// Returns the notches since the last call and starts again from zero. Only whole multiples of 120
// are ever added, so the division leaves no rest: -240 gives -2.
int takeWheelNotches()
{
    const int notches = fw().wheel / 120;
    fw().wheel = 0;
    return notches;
}

HWND getMainWindow() { return reinterpret_cast<HWND>(fw().window); }
// With a device alive the window is only hidden here and destroyed after the device.
void destroyMainWindow() { closeWindow(); }
IDirect3D9* getFrameworkDirect3D() { return fw().d3d; }
// No reference is added, so callers must not release it, and it is null between clean-up and
// creation.
IDirect3DDevice9* getFrameworkDevice() { return fw().device; }
const D3DPRESENT_PARAMETERS& getPresentParameters() { return fw().params; }
const D3DSURFACE_DESC& getFrameworkBackBufferDesc() { return fw().backBufferDesc; }
const std::string& getDeviceStats() { return fw().deviceStats; }
DWORD getWindowStyle() { return fw().windowStyle; }
UINT getAdapterIndex() { return fw().adapterIndex; }
bool isWindowed() { return fw().windowed; }
bool isActive() { return fw().active; }
bool isReady() { return fw().ready; }
bool isFrameMoving() { return fw().frameMoving; }
bool isSingleStepPending() { return fw().singleStep; }
void clearSingleStep() { fw().singleStep = false; }
bool usesDepthBuffer() { return fw().depthBuffer; }

void pauseFrameMoving(bool pause)
{
    CFramework& f = fw();
    // Asking for the state already in force does nothing, so the timer is not stopped or started
    // twice.
    if (pause == !f.frameMoving)
        return;
    f.frameMoving = !pause;
    if (pause)
        getFrameTimer().stop();
    else
        getFrameTimer().start();
}

// The shutdown has to come first, because the assignment below would overwrite the window and
// device pointers without releasing them. The hooks are copied out and put back; everything else
// returns to its default.
void resetFramework()
{
    shutdownFramework();
    const CFrameworkHooks hooks = fw().hooks;
    fw() = CFramework();
    fw().hooks = hooks;
    resetFrameTiming();
}

} // namespace Brak
