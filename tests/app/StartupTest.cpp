// Start-up in-process on a headless device: the loading screen read back
// after the device is made, frames on an injected timer, the shell's root,
// the close protocol, a lost device, a failed device and fatal exceptions.
#include "ShellFixture.h"

#include "app/ShellRoot.h"
#include "game/objects/aircraft/AircraftParameters.h"
#include "game/objects/weapons/EquipmentTable.h"
#include "game/objects/ground/ObjectDescriptions.h"
#include "engine/core/scene/Group.h"
#include "engine/core/values/Clock.h"
#include "engine/core/values/DeviceNotify.h"
#include "engine/render/core/RenderDevice.h"
#include "platform/com/ComSupport.h"
#include "engine/render/framework/FrameTiming.h"
#include "engine/render/shell/VersionText.h"
#include "engine/ui/menu/UIState.h"
#include "engine/world/terra/Terra.h"
#include "game/mission/clock/SubClock.h"
#include "game/mission/scores/ScoresDescription.h"
#include "game/mission/scores/WeaponLimits.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <regex>
#include <stdexcept>

namespace {

using shelltest::ShellTest;

// Drops the top byte, so pixels read back compare with plain 0xRRGGBB literals whatever their
// alpha.
constexpr std::uint32_t rgb(std::uint32_t pixel) { return pixel & 0xFFFFFFu; }

// Compares the three colour channels one by one and ignores the top byte. The tolerance is
// inclusive: with 4, 0x2060A0 matches 0x2464A4 but not 0x2060A5.
bool near(std::uint32_t a, std::uint32_t b, int tolerance = 4)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

// Leaves the start-up itself to each test, so that files, video settings, hooks or device failures
// can be put in place before start() or runProgram().
class Startup : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // A small window; the injected clock moves only when told.
        Brak::getDeviceSettings().windowed = 1;
        // The lambda reads the member at each call, so adding to "now" is all it takes to move
        // time.
        Brak::setTimeSource([this] { return now; });
        // Differs on purpose from the 10 that the first test expects after start-up; a start-up
        // that left the step alone would be noticed.
        setClockBaseStep(40);
    }

    // Writes the game folder, then starts the program in it. A device that can not be made comes
    // back as false, while a broken table leaves as an exception, which
    // StartupTables::startError() turns into text.
    bool start(const std::string& splash = defaultSplash)
    {
        writeGameFolder(splash);
        CApplicationOptions options;
        options.folder = dir.path().string();
        return startApplication(options, settings);
    }

    // One frame after dt seconds of the injected clock.
    HRESULT frame(double dt)
    {
        // The clock moves before the frame runs, so this very frame sees dt as its elapsed time.
        now += dt;
        return Brak::Frame();
    }

    // In seconds. It starts far from zero, so application time has to come out as a difference:
    // 0.080 after four short frames, not 1000.080.
    double now = 1000.0;
    Brak::CGlobalSettings settings;
};

TEST_F(Startup, LoadingScreenThenTheShellRoot)
{
    ASSERT_TRUE(start());
    EXPECT_EQ(Brak::getWindowTitle(), "Test Title");
    // The main window handle is an SDL_Window behind a cast, so SDL itself is asked for the title
    // besides the framework's own record.
    EXPECT_STREQ(SDL_GetWindowTitle(reinterpret_cast<SDL_Window*>(Brak::getMainWindow())), "Test Title");
    EXPECT_EQ(Brak::getWindowStyle(), Brak::WINDOWED_STYLE);
    EXPECT_FALSE(Brak::getAllowClose());
    EXPECT_EQ(Brak::getVersionText(), "Version 1.0");
    // Game clocks step 10 ms from now on.
    EXPECT_EQ(getClockBaseStep(), 10);

    UINT w = 0, h = 0;
    // Fills in w and h as well. Both are asserted before "at" is used, because the index y * w + x
    // relies on them.
    auto pixels = readBack(w, h);
    ASSERT_EQ(w, 400u);
    ASSERT_EQ(h, 300u);
    auto at = [&](UINT x, UINT y) { return rgb(pixels[std::size_t(y) * w + x]); };
    // The "menu" picture stretched over everything, the bar still empty.
    EXPECT_TRUE(near(at(5, 5), 0x2060A0)) << std::hex << at(5, 5);
    // This point lies inside the bar's rectangle, 40..360 by 260..280, so the background colour
    // here means that nothing is filled yet.
    EXPECT_TRUE(near(at(200, 270), 0x2060A0)) << std::hex << at(200, 270);
    // The text, bold and white, centred on (200, 100).
    int white = 0, left = 400, right = 0;
    // Only the rows around the text are scanned. The wide tolerance of 40 also takes in edge
    // pixels that are not quite white.
    for (UINT y = 95; y < 135; ++y)
        for (UINT x = 0; x < 400; ++x)
            if (near(at(x, y), 0xFFFFFF, 40)) {
                ++white;
                left = std::min(left, int(x));
                right = std::max(right, int(x));
            }
    // The centring check needs this one: with no white pixel at all, left stays 400 and right 0,
    // whose mean is 200 and would pass.
    EXPECT_GT(white, 40);
    EXPECT_LT(std::abs((left + right) / 2 - 200), 12) << left << " " << right;

    // A tenth of the bar: 0.5 inside a 0.2 section, bar 40..360 at 260..280.
    Brak::beginProgressSection(0.2f);
    Brak::advanceProgress(0.5f);
    // 0.2 * 0.5 is 0.1 of the whole, and 0.1 of the bar's 320 pixels is 32. The filled part
    // therefore covers x 40 to 71: 71 is red below and 73 still shows the picture.
    EXPECT_EQ(Brak::getProgressPixels(), 32);
    pixels = readBack(w, h);
    EXPECT_TRUE(near(at(41, 270), 0xFF0000)) << std::hex << at(41, 270);
    EXPECT_TRUE(near(at(71, 270), 0xFF0000)) << std::hex << at(71, 270);
    EXPECT_TRUE(near(at(73, 270), 0x2060A0)) << std::hex << at(73, 270);
    // Five pixels above the bar's top edge, so the fill keeps to its rectangle vertically too.
    EXPECT_TRUE(near(at(41, 255), 0x2060A0));

    // Frames draw the shell's root.
    ASSERT_EQ(frame(0.02), S_OK);
    pixels = readBack(w, h);
    EXPECT_EQ(at(5, 5), rgb(JShellRoot::clearColor));
    // This pixel was red a moment ago; the root's clear colour here shows that nothing of the
    // loading screen is drawn over the frame.
    EXPECT_EQ(at(41, 270), rgb(JShellRoot::clearColor));
}

TEST_F(Startup, TheFirstFrameReleasesTheBarAndTheBackgroundOnlyWhenMultisampled)
{
    // Gives the bar a picture of its own, so that there is a bar surface whose release can be
    // watched.
    const std::string splash = "ProgressBar { BaseResolution 400 300 ImageFile \"bar.tga\" Rect 40 260 360 280 }\n";
    for (const bool multisampled : {false, true}) {
        SCOPED_TRACE(multisampled ? "multisampled" : "single sample");
        // Each pass needs a start-up of its own, since the sample count is settled when the device
        // is made. The window mode is therefore set again and the anti-aliasing chosen before
        // startApplication().
        resetAll();
        Brak::getDeviceSettings().windowed = 1;
        Brak::getVideoSettings().antiAliasing = multisampled ? 2 : 0;
        writeGameFolder(splash);
        dir.write("Media/ui/intro/bar.tga", shelltest::solidTga(8, 8, 0xFF0000));
        CApplicationOptions options;
        options.folder = dir.path().string();
        ASSERT_TRUE(startApplication(options, settings));
        // Guards the test itself: if the device did not follow the setting, both passes would
        // check the same case.
        ASSERT_EQ(Brak::getFrameworkBackBufferDesc().MultiSampleType != D3DMULTISAMPLE_NONE, multisampled);
        Brak::advanceProgress(0.5f);
        ASSERT_TRUE(Brak::hasLoadingBackgroundSurface());
        ASSERT_TRUE(Brak::hasProgressBarSurface());

        ASSERT_EQ(frame(0.02), S_OK);
        EXPECT_FALSE(Brak::hasProgressBarSurface());
        // The bar's surface goes in both passes, but the background goes at the first frame only
        // with multisampling; with a single sample it stays until finishLoading().
        EXPECT_EQ(Brak::hasLoadingBackgroundSurface(), !multisampled);
        // Later frames keep it; finishing the loading releases it.
        ASSERT_EQ(frame(0.02), S_OK);
        EXPECT_EQ(Brak::hasLoadingBackgroundSurface(), !multisampled);
        // In the multisampled pass the background is gone already, so this also covers finishing
        // with nothing left to release.
        Brak::finishLoading();
        EXPECT_FALSE(Brak::hasLoadingSurfaces());
    }
}

TEST_F(Startup, FramesRunOnTheInjectedTimerClampedAndSmoothed)
{
    ASSERT_TRUE(start());
    // Taken after start-up, so that only the frames below count in the differences.
    const std::uint32_t clock0 = Brak::getClock().getTime();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(frame(0.020), S_OK);
    EXPECT_NEAR(Brak::getFrameTime(), 0.020, 1e-9);
    // A stall of 3 s is cut to 0.25 s and the median keeps it away.
    ASSERT_EQ(frame(3.0), S_OK);
    EXPECT_NEAR(Brak::getFrameTime(), 0.020, 1e-9);
    // 1 / 0.25 s is 4.0 frames a second: the statistics see the clamped frame, although the
    // smoothed frame time above does not show it.
    EXPECT_NE(Brak::formatFpsStats().find("Min: 4.0"), std::string::npos) << Brak::formatFpsStats();
    // Four frames of the smoothed 20 ms make 80 ms. The stall adds no more to the game clock than
    // a normal frame does.
    EXPECT_EQ(Brak::getClock().getTime() - clock0, 80u);
    EXPECT_NEAR(Brak::getApplicationTime(), 0.080, 1e-9);

    // Two more slow frames: now the median follows.
    ASSERT_EQ(frame(0.2), S_OK);
    ASSERT_EQ(frame(0.2), S_OK);
    // The six times so far, sorted, are 0.02, 0.02, 0.02, 0.2, 0.2 and 0.25. With an even count
    // the median is the mean of the middle two, (0.02 + 0.2) / 2 = 0.110.
    EXPECT_NEAR(Brak::getFrameTime(), 0.110, 1e-9);

    // Statistics after more than half a second of application time.
    for (int i = 0; i < 6; ++i)
        frame(0.1);
    // The rate and the device type are matched by shape only; the size and colour depth must be
    // those of the test window.
    EXPECT_TRUE(std::regex_match(Brak::getFrameStats(), std::regex(R"(\d+\.\d\d fps \(400x300x32\) \(D\w+\))")))
        << Brak::getFrameStats();

    // Paused: rendered and presented, but no time moves.
    const std::uint32_t clock1 = Brak::getClock().getTime();
    Brak::pauseFrameMoving(true);
    frame(0.1);
    // The injected clock did move by 0.1 s, so it is the pause that holds the game clock.
    EXPECT_EQ(Brak::getClock().getTime(), clock1);
    Brak::pauseFrameMoving(false);
}

TEST_F(Startup, MouseSampledOncePerFrame)
{
    ASSERT_TRUE(start());
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 100;
    motion.motion.y = 225;
    // Handed straight to the handler, without SDL's queue. The state is looked at only after the
    // next frame has sampled it.
    Brak::handleEvent(motion);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 2;
    Brak::handleEvent(wheel);
    SDL_Event down{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.button = SDL_BUTTON_LEFT;
    down.button.x = 100;
    down.button.y = 225;
    Brak::handleEvent(down);
    ASSERT_EQ(frame(0.02), S_OK);
    const Brak::CMouseState& m = Brak::getMouseState();
    // Window pixels become -1..1 on both axes: 100 of 400 gives 0.25 * 2 - 1 = -0.5.
    EXPECT_FLOAT_EQ(m.x, -0.5f);
    // The vertical axis points up: 225 of 300 is three quarters of the way down, hence 1 - 0.75 *
    // 2 = -0.5.
    EXPECT_FLOAT_EQ(m.y, -0.5f);
    EXPECT_EQ(m.wheel, 2);
    EXPECT_EQ(m.buttons[0], 1);
    // Once the frame is over the previous state already equals the current one, so outside a frame
    // the two can not be compared to find a change.
    EXPECT_EQ(Brak::getPreviousMouseState().wheel, 2);
    ASSERT_EQ(frame(0.02), S_OK);
    // Wheel steps belong to the one frame that sampled them; without new events the next frame
    // reads 0.
    EXPECT_EQ(Brak::getMouseState().wheel, 0);
}

TEST_F(Startup, CloseRequestEndsTheLoopThroughTheShellRoot)
{
    ASSERT_TRUE(start());
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    Brak::pumpMessages();
    // The event only raises a flag. No quit is posted and the window stays, because the scene root
    // is to decide.
    EXPECT_TRUE(Brak::isCloseRequested());
    EXPECT_FALSE(Brak::isQuitPosted());
    EXPECT_NE(Brak::getMainWindow(), nullptr);
    ASSERT_EQ(frame(0.02), S_OK); // the root polls the flag
    // The root takes the request down as it posts the quit, so one close is answered once.
    EXPECT_FALSE(Brak::isCloseRequested());
    EXPECT_TRUE(Brak::isQuitPosted());
    // The quit is posted already, so the loop ends by itself with code 0. Running the application
    // also takes down the device and the scene root, as the next two checks show.
    EXPECT_EQ(runApplication(), 0);
    EXPECT_EQ(Brak::getFrameworkDevice(), nullptr);
    EXPECT_EQ(Brak::getSceneRoot(), nullptr);
}

TEST_F(Startup, CloseWhileMinimisedOrHiddenEndsTheLoop)
{
    // The three ways a close can arrive: a signal caught by the program, SDL's quit event, and the
    // close event of the window itself.
    enum class Close { sigterm, quitEvent, windowManager };
    const struct {
        const char* name;
        bool minimised; // else hidden
        Close close;
    } cases[] = {
        {"minimised, SIGTERM", true, Close::sigterm},
        {"minimised, quit event", true, Close::quitEvent},
        {"minimised, window manager", true, Close::windowManager},
        {"hidden, SIGTERM", false, Close::sigterm},
        {"hidden, window manager", false, Close::windowManager},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts the program afresh, so the window mode and the time source are set
        // again before start().
        resetAll();
        Brak::getDeviceSettings().windowed = 1;
        Brak::setTimeSource([this] { return now; });
        ASSERT_TRUE(start());
        std::vector<std::string> calls;
        // The window calls are replaced by recorders: the test decides whether the window counts
        // as minimised, and the order of restore and maximise can be checked.
        Brak::CWindowCalls& window = Brak::getWindowCalls();
        window.isMinimised = [&](SDL_Window*) { return c.minimised; };
        window.restore = [&](SDL_Window*) { calls.push_back("restore"); };
        window.maximise = [&](SDL_Window*) { calls.push_back("maximise"); };
        // Emptied first, so that no event left from making the window is handled after the state
        // set below.
        Brak::pumpMessages(); // what making the window queued
        SDL_Event state{};
        state.type = SDL_WINDOWEVENT;
        state.window.event = c.minimised ? SDL_WINDOWEVENT_MINIMIZED : SDL_WINDOWEVENT_HIDDEN;
        Brak::handleEvent(state);
        // The whole test rests on this: while inactive, no frame runs in which the root could poll
        // the close flag.
        ASSERT_FALSE(Brak::isActive());

        if (c.close == Close::sigterm) {
            // With no new action given, sigaction only reports the handler in place.
            struct sigaction current {};
            ::sigaction(SIGTERM, nullptr, &current);
            // Must stop the test here: raising the signal under the default action would end the
            // whole test process.
            ASSERT_NE(current.sa_handler, SIG_DFL) << "SIGTERM is caught";
            std::raise(SIGTERM);
        } else {
            SDL_Event close{};
            if (c.close == Close::quitEvent) {
                close.type = SDL_QUIT;
            } else {
                close.type = SDL_WINDOWEVENT;
                close.window.event = SDL_WINDOWEVENT_CLOSE;
            }
            SDL_PushEvent(&close);
        }
        // Returning at all is the main check; a close that nobody noticed would leave the loop
        // running for ever.
        EXPECT_EQ(runApplication(), 0);
        // A close request shows the window to ask; a signal quits at once.
        const bool asks = c.minimised && c.close != Close::sigterm;
        // Order matters: the window is restored before it is maximised. A hidden window gets
        // neither call, however the close arrives.
        const std::vector<std::string> expected = asks ? std::vector<std::string>{"restore", "maximise"} : std::vector<std::string>{};
        EXPECT_EQ(calls, expected);
        EXPECT_EQ(Brak::getFrameworkDevice(), nullptr);
    }
}

// Every end that nobody confirmed runs the save hook once, before the loop
// ends: the terminate signals, the window's close while nothing renders,
// the menu toolkit's return with nothing open. A quit posted already (the
// game's confirmed quit) and a second signal run it no more.
TEST_F(Startup, UnconfirmedQuitsRunTheSaveHookOnceFirst)
{
    // "posted" is the counter-case: the quit is there before the signal, so the hook must not run.
    enum class End { signal, closeHidden, modalReturn, posted };
    const struct {
        const char* name;
        End end;
        int signal;
        int saves;
    } cases[] = {
        {"SIGTERM", End::signal, SIGTERM, 1},
        {"SIGINT", End::signal, SIGINT, 1},
        {"SIGHUP", End::signal, SIGHUP, 1},
        {"close while hidden", End::closeHidden, 0, 1},
        {"modal return with nothing open", End::modalReturn, 0, 1},
        {"quit posted, then SIGTERM", End::posted, SIGTERM, 0},
    };
    // Static because the hook is a lambda without captures. Both values are therefore cleared by
    // hand for each case.
    static int saves = 0;
    static bool postedBeforeSave = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        Brak::getDeviceSettings().windowed = 1;
        Brak::setTimeSource([this] { return now; });
        ASSERT_TRUE(start());
        ASSERT_EQ(frame(0.02), S_OK);
        saves = 0;
        postedBeforeSave = false;
        Brak::setUnconfirmedQuitHook([] {
            ++saves;
            // Remembers whether a quit was ever posted by the time the hook ran; the save has to
            // come before the quit.
            postedBeforeSave = postedBeforeSave || Brak::isQuitPosted();
        });
        switch (c.end) {
        case End::signal: {
            struct sigaction current {};
            ::sigaction(c.signal, nullptr, &current);
            // An ignored signal is refused as well as an uncaught one: the first would never end
            // the loop, the second would end the process.
            ASSERT_TRUE(current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN) << "the signal is caught";
            std::raise(c.signal);
            // Handles the first signal now, so that the second one below meets a program that is
            // already quitting and must not save again.
            Brak::pumpMessages();
            std::raise(c.signal);
            break;
        }
        case End::closeHidden: {
            Brak::pumpMessages(); // what making the window queued
            SDL_Event event{};
            event.type = SDL_WINDOWEVENT;
            event.window.event = SDL_WINDOWEVENT_HIDDEN;
            Brak::handleEvent(event);
            // The same event object is reused: hidden is handled at once, while the close goes
            // through the queue for runApplication() to find.
            event.window.event = SDL_WINDOWEVENT_CLOSE;
            SDL_PushEvent(&event);
            break;
        }
        case End::modalReturn:
            Brak::UI::modalReturn();
            break;
        case End::posted:
            // Posted before the signal is raised; the other order would be the plain signal case,
            // with one save.
            Brak::postQuitMessage(0);
            std::raise(c.signal);
            break;
        }
        EXPECT_EQ(runApplication(), 0);
        // Takes away a termination request that the last signal may have left, so that it does not
        // end the next case early.
        Brak::takeTerminationRequest();
        EXPECT_EQ(saves, c.saves);
        EXPECT_FALSE(postedBeforeSave);
    }
}

TEST_F(Startup, LostDeviceSkipsFramesUntilItCanBeReset)
{
    ASSERT_TRUE(start());
    ASSERT_EQ(frame(0.02), S_OK);
    const std::uint32_t frames = Brak::getRenderFrameCounter();
    // The device stays lost for two checks. The frames that meet it still return S_OK, since a
    // lost device is not an error.
    Brak::d3d9test::loseDevice(Brak::getFrameworkDevice(), 2);
    EXPECT_EQ(frame(0.02), S_OK);
    EXPECT_EQ(frame(0.02), S_OK);
    EXPECT_EQ(Brak::getRenderFrameCounter(), frames);
    EXPECT_EQ(frame(0.02), S_OK); // not reset: reset now
    EXPECT_EQ(frame(0.02), S_OK);
    // Four frames add only one to the counter: two were skipped, and the third was spent on the
    // reset.
    EXPECT_EQ(Brak::getRenderFrameCounter(), frames + 1);
}

// A close a frame has shown is the question on the screen: it waits for its
// answer while the device is lost and no frame runs; a close that comes
// meanwhile ends the loop, as it does while the window is hidden.
TEST_F(Startup, ACloseTheScreenAskedWaitsWhileTheDeviceIsLost)
{
    ASSERT_TRUE(start());
    // A root that leaves the close to a question it shows.
    Brak::setSceneRoot(Brak::CRefPtr<Brak::JNode>(new Brak::JGroup()));
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    Brak::handleEvent(close);
    // This frame is what makes the close an asked one; only then is the device lost.
    ASSERT_EQ(frame(0.02), S_OK);
    Brak::d3d9test::loseDevice(Brak::getFrameworkDevice(), 3);
    EXPECT_EQ(frame(0.02), S_OK);
    // The first close has been shown, so the lost device alone must not turn it into a quit.
    EXPECT_FALSE(Brak::isQuitPosted());
    EXPECT_TRUE(Brak::isCloseRequested());
    // The second close comes when no frame can show a question, and so it is taken as a quit.
    Brak::handleEvent(close);
    EXPECT_EQ(frame(0.02), S_OK);
    EXPECT_TRUE(Brak::isQuitPosted());
    Brak::setSceneRoot(nullptr);
}

// A frame whose update makes the device anew (a flight starting in the
// pilot's own video mode) draws and presents with the new device; the
// sanitizer build reports a touch of the released one.
TEST_F(Startup, AFrameWhoseUpdateRecreatesTheDeviceGoesOnWithTheNewOne)
{
    // Makes the device anew in its first update only, in the middle of a frame; the second frame
    // shows that ordinary frames follow.
    struct JRecreating : Brak::JNode {
        int updates = 0;
        void update() override
        {
            if (updates++ == 0) {
                EXPECT_EQ(Brak::recreateDevice(), S_OK);
            }
        }
    };
    ASSERT_TRUE(start());
    ASSERT_EQ(frame(0.02), S_OK);
    // The test keeps a reference of its own, so the update count can be read whatever the scene
    // does with the node.
    Brak::CRefPtr<JRecreating> root(new JRecreating);
    Brak::setSceneRoot(root);
    const std::uint32_t frames = Brak::getRenderFrameCounter();
    EXPECT_EQ(frame(0.02), S_OK);
    EXPECT_EQ(frame(0.02), S_OK);
    // One update for each frame: making the device anew neither repeats the update nor drops the
    // frame, as the counter below confirms.
    EXPECT_EQ(root->updates, 2);
    EXPECT_EQ(Brak::getRenderFrameCounter(), frames + 2);
    Brak::setSceneRoot(nullptr);
}

TEST_F(Startup, TheDeviceGoesAtShutDownWithResourcesStillBound)
{
    ASSERT_TRUE(start());
    ASSERT_EQ(frame(0.02), S_OK);
    IDirect3DDevice9* device = Brak::getFrameworkDevice();
    ASSERT_NE(device, nullptr);
    // A frame's last bindings, held by the device alone.
    IDirect3DTexture9* texture = nullptr;
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vertices, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr), D3D_OK);
    // Each resource is bound and then released by the test, which leaves the device's bindings as
    // the only thing that keeps them alive.
    device->SetTexture(7, texture);
    device->SetStreamSource(0, vertices, 0, 16);
    device->SetIndices(indices);
    texture->Release();
    vertices->Release();
    indices->Release();
    // The device holds its Direct3D object until it goes.
    IDirect3D9* d3d = nullptr;
    // Adds a reference for the test, beside the one the device holds. That makes the device's end
    // visible from outside.
    ASSERT_EQ(device->GetDirect3D(&d3d), D3D_OK);
    Brak::shutdownFramework();
    EXPECT_EQ(Brak::getFrameworkDevice(), nullptr);
    // Release returns the references that remain. Zero means the test held the last one, so the
    // device has given up its own.
    EXPECT_EQ(d3d->Release(), 0u) << "the device is still alive";
}

TEST_F(Startup, FailedDeviceEndsStartUpWithAFailure)
{
    Brak::d3d9test::setCreateDeviceFails(D3DDEVTYPE_HAL, true);
    // With the hardware device alone failing, start-up would go on with the reference device, as
    // the next test shows.
    Brak::d3d9test::setCreateDeviceFails(D3DDEVTYPE_REF, true);
    EXPECT_FALSE(start());
    // One box for each failed attempt: first the warning about the switch, then the message that
    // ends the program.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].text.find("Switching to the reference rasterizer"), std::string::npos);
    EXPECT_NE(boxes[1].text.find("This sample will now exit."), std::string::npos);
    EXPECT_EQ(boxes[1].caption, "Test Title");
    EXPECT_EQ(Brak::getFrameworkDevice(), nullptr);
    // The window was there before the device was tried, so a failed start has to take it down too.
    EXPECT_EQ(Brak::getMainWindow(), nullptr);
}

TEST_F(Startup, HalFailureFallsBackToTheReferenceDevice)
{
    Brak::d3d9test::setCreateDeviceFails(D3DDEVTYPE_HAL, true);
    ASSERT_TRUE(start());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONWARNING);
    // rfind with position 0 finds the text only at the very start, so the statistics must begin
    // with REF.
    EXPECT_EQ(Brak::getDeviceStats().rfind("REF (simulated ", 0), 0u) << Brak::getDeviceStats();
}

TEST_F(Startup, FatalExceptionIsLoggedOnceAndShownWithoutBlocking)
{
    writeGameFolder();
    // No strings: start-up fails after the error log is open.
    dir.write("Media/locale/settings.txt", "charset russian\n");
    // This package holds the settings and no strings. Its character set differs from the loose
    // file's on purpose, so the last check can tell which one was read.
    writePackage("data0000.bpk", {{"locale/settings.txt", "charset ansi\n"}});
    CApplicationOptions options;
    options.folder = dir.path().string();
    // Unlike startApplication(), runProgram() lets no exception out here: it logs the error, shows
    // the box and returns 1.
    EXPECT_EQ(runProgram(options), 1);
    const std::string log = readFile("Storage/errorlog.txt");
    // regex_match has to cover the whole log, so a second entry would fail the test as surely as a
    // wrong one.
    EXPECT_TRUE(std::regex_match(log,
        std::regex(R"(## \d\d/\d\d/\d\d # \d\d:\d\d:\d\d ## std::runtime_error # Can not open resource file "locale/strings.txt"\r\n)")))
        << log;
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Unhandled Exception!");
    EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONERROR);
    EXPECT_EQ(boxes[0].text, "std::runtime_error\r\nCan not open resource file \"locale/strings.txt\"\r\n\r\nDo you wish to debug?");
    // "Media" came first: its character set won.
    EXPECT_EQ(Brak::getFontCharset(), 204);
}

// A device object that fails to release, and a flight that fails to go:
// after a fatal error every release step still runs, and none of their
// errors leaves the handler.
TEST_F(Startup, FailedReleasesAfterAFatalErrorStayInTheHandler)
{
    // Fails with a different kind of error at each step: a standard exception when the device is
    // lost, a COM error when it is destroyed.
    struct CFailingRelease final : Brak::ID3DDeviceNotify {
        void onCreateDevice() override {}
        void onResetDevice() override {}
        void onLostDevice() override
        {
            ++losses;
            throw std::runtime_error("lost");
        }
        void onDestroyDevice() override
        {
            ++destroys;
            _com_issue_error(E_POINTER);
        }
        int losses = 0;
        int destroys = 0;
    };
    // Static, like the counter below, so that the hooks can reach it without captures. The counts
    // are cleared by hand for that reason.
    static CFailingRelease failing;
    static int flightReleases;
    failing.losses = failing.destroys = 0;
    flightReleases = 0;
    writeGameFolder();
    // The object is registered just before the fatal error, so the device exists and the release
    // steps will call the failing object.
    getStartupHooks().openStartMenu = [] {
        Brak::registerDeviceNotify(&failing, 0);
        throw std::runtime_error("menu");
    };
    getStartupHooks().releaseCurrentFlight = [] {
        ++flightReleases;
        throw std::logic_error("flight");
    };
    CApplicationOptions options;
    options.folder = dir.path().string();
    // Neither 0 nor 1, so a value that was never assigned shows up in the next check.
    int code = -1;
    EXPECT_NO_THROW(code = runProgram(options));
    EXPECT_EQ(code, 1);
    // Once each: the error thrown on loss does not stop the destroy step, and neither step is
    // tried again.
    EXPECT_EQ(failing.losses, 1);
    EXPECT_EQ(failing.destroys, 1);
    EXPECT_EQ(flightReleases, 1);
    EXPECT_EQ(Brak::getDevice(), nullptr);
    // The program's end keeps registrations; this test's object goes.
    Brak::setProgramExiting(false);
    // Comes after the exiting flag is taken back, because registrations are kept while the program
    // counts as exiting.
    Brak::unregisterDeviceNotify(&failing, 0);
    const std::string log = readFile("Storage/errorlog.txt");
    // The log names the error that started it all, not the ones thrown during the release.
    EXPECT_NE(log.find("std::runtime_error # menu\r\n"), std::string::npos) << log;
}

TEST_F(Startup, AMissingFirstPackageIsNamed)
{
    // The demo folder keeps its locale files in the first package.
    dir.write("Media/readme.txt", "no locale here\n");
    // writeGameFolder() is left out here, so the folder holds only the loose readme and no
    // package.
    CApplicationOptions options;
    options.folder = dir.path().string();
    EXPECT_EQ(runProgram(options), 1);
    const std::string log = readFile("Storage/errorlog.txt");
    // The message adds the folder and the package's name to the plain "can not open" text, so a
    // player can see what is absent.
    EXPECT_NE(log.find("Can not open resource file \"locale/settings.txt\": the game folder \"" +
                       dir.path().string() + "\" has no package \"data0000.bpk\""),
              std::string::npos)
        << log;
}

TEST_F(Startup, ABrokenObjectDescriptionFileStopsTheGameNamingIt)
{
    writeGameFolder();
    // The optional keys out of order.
    dir.write("Media/scenario/objdesc.txt", "\"Models/Buildings/house.scn\"\n{\n    { house 20 1 isTarget true falling true }\n}\n");
    CApplicationOptions options;
    options.folder = dir.path().string();
    EXPECT_EQ(runProgram(options), 1);
    const std::string log = readFile("Storage/errorlog.txt");
    EXPECT_NE(log.find("scenario/objdesc.txt"), std::string::npos) << log;
    EXPECT_NE(log.find("line 3"), std::string::npos) << log;
    EXPECT_NE(log.find("Attempt to leave section before all data is read"), std::string::npos) << log;
    // The descriptions outlive the program's run, so whatever was read before the error is cleared
    // for the tests that follow.
    clearObjectDescriptions();
}

// The scoring tables, broken by hand and placed loose in "Media": start-up
// ends with one error-log line naming the file, line and column.
class BrokenScoringTable : public Startup {
protected:
    // Runs the whole program on one broken table and returns the log. The score tables and the
    // selected settings are cleared afterwards, since they too outlive the run.
    std::string run(const char* file, const char* text)
    {
        writeGameFolder();
        dir.write(file, text);
        CApplicationOptions options;
        options.folder = dir.path().string();
        EXPECT_EQ(runProgram(options), 1);
        Scores::clearMissionScoreTable();
        Scores::selectScoreSettings("");
        const std::string log = readFile("Storage/errorlog.txt");
        // Each entry ends in one line feed, so the count shows that the error was logged exactly
        // once.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        return log;
    }
};

TEST_F(BrokenScoringTable, ScoresDescription)
{
    const std::string log =
        run("Media/scenario/scoresDesc.txt", "missions { _default { bulletCost -0.01 initialScores 0 } }");
    // Column 53 is the place just after "initialScores": the reader stops at the first key it does
    // not accept there, not at the closing brace.
    EXPECT_NE(log.find("scoresDesc.txt\", line 1, column 53 - Attempt to leave section before all data is read"),
              std::string::npos)
        << log;
}

TEST_F(BrokenScoringTable, WeaponLimits)
{
    // The same two keys as in TheScoringTablesAreRead, but with rockets before bombs; the order of
    // the keys matters. Column 24 is just after "bombs".
    const std::string log = run("Media/scenario/missions/weaponLimits.txt", "demo1 { rockets 8 bombs 4 }");
    EXPECT_NE(log.find("weaponLimits.txt\", line 1, column 24 - Attempt to leave section before all data is read"),
              std::string::npos)
        << log;
}

TEST_F(Startup, TerrainKeysInGlobalSettingsPassStartUp)
{
    // Starts from the defaults, so the values checked below can only come from the file.
    Brak::JTerra::settings() = {};
    dir.write("Media/global.txt", "Brak\n{\n    Terra\n    {\n        DetailRangeMultiplier 2.5\n"
                                  "        DetailTextures false\n    }\n}\n");
    // The file has to be in place before this, because the settings are read during start-up.
    ASSERT_TRUE(start());
    EXPECT_EQ(Brak::JTerra::settings().detailRangeMultiplier, 2.5f);
    EXPECT_FALSE(Brak::JTerra::settings().detailTextures);
    // The settings and the reader are shared by the whole process; both are put back for later
    // tests.
    Brak::JTerra::settings() = {};
    Brak::setTerraSettingReader(nullptr);
}

} // namespace

namespace {

// For tests that look at the tables after start-up. They are global, so they are cleared after
// each test, before the base fixture takes the rest down.
class StartupTables : public Startup {
protected:
    void TearDown() override
    {
        clearAircraftParameters();
        clearEquipmentTable();
        Startup::TearDown();
    }
    // The start-up's error, or "".
    std::string startError()
    {
        try {
            // The result is dropped, so a start that returns false without throwing gives "" as
            // well. Tests that expect "" therefore look at the tables too.
            start();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(StartupTables, TheEquipmentTableThenTheAircraftTable)
{
    dir.write("Media/Scenario/equipment.txt", "GunItem M4 { bore 7.7 rate 1 range 1 ammunition 600 movable false "
                                              "minDamage 1 maxDamage 2 maxDistance 1000 bulletSpeed 800 "
                                              "bulletsPerSecond 10 accuracy 1 }\n");
    dir.write("Media/Scenario/aircrafts.txt", "hawk { enginePower 1 practAltitude 2 cruisVel 3 maxVel 4 mass 5 "
                                              "sightCnt 0 engSound e armo 0 { rocketCnt 0 bombCnt 0 torpedoCnt 0 } }\n");
    EXPECT_EQ(startError(), "");
    EXPECT_NE(findEquipmentItem("M4"), nullptr);
    // The file says "hawk" and the search "Hawk": the case of the letters does not matter in the
    // lookup.
    EXPECT_NE(findAircraftParameters("Hawk"), nullptr);
}

TEST_F(StartupTables, TheScoringTablesAreRead)
{
    dir.write("Media/scenario/scoresDesc.txt", "missions { _default { objects { fighter bomber } } demo1 }\n");
    dir.write("Media/scenario/missions/weaponLimits.txt", "demo1 { bombs 4 rockets 8 }\n");
    EXPECT_EQ(startError(), "");
    // "bomber" stands second in the objects list and gets the number 2.
    EXPECT_EQ(Scores::getScoreOType("bomber"), 2);
    // The _default section counts as an entry beside demo1, even though demo1 has no section of
    // its own.
    EXPECT_EQ(Scores::missionScoreTableSize(), 2u);
    // Only bombs and rockets are given; the limits left out come back as -1, which keeps them
    // apart from a limit of 0.
    EXPECT_EQ(Scores::findWeaponLimits("demo1"), (Scores::CWeaponLimits{-1, 4, 8, -1}));
    Scores::clearWeaponLimits();
    Scores::clearMissionScoreTable();
    Scores::selectScoreSettings("");
}

TEST_F(StartupTables, AHostileAircraftTableStopsStartUpNamingIt)
{
    // The count is one more than a signed 32-bit integer can hold. The text also breaks off after
    // it, so the "out of range" error shows that the count is refused when it is read.
    dir.write("Media/Scenario/aircrafts.txt", "hawk { enginePower 1 practAltitude 2 cruisVel 3 maxVel 4 mass 5 "
                                              "sightCnt 2147483648 engSound e");
    const std::string error = startError();
    EXPECT_NE(error.find("Scenario/aircrafts.txt\", line 1, column"), std::string::npos) << error;
    EXPECT_NE(error.find("out of range"), std::string::npos) << error;
}

TEST_F(StartupTables, ABadEquipmentTableStopsStartUpBeforeTheAircraftTable)
{
    dir.write("Media/Scenario/equipment.txt", "GunItem M4 {");
    // This table is valid, as in the first test of this fixture, so it would be filled if start-up
    // ever got that far.
    dir.write("Media/Scenario/aircrafts.txt", "hawk { enginePower 1 practAltitude 2 cruisVel 3 maxVel 4 mass 5 "
                                              "sightCnt 0 engSound e armo 0 { rocketCnt 0 bombCnt 0 torpedoCnt 0 } }\n");
    EXPECT_NE(startError().find("Scenario/equipment.txt"), std::string::npos);
    // Nothing was read from the good table: the equipment comes first, and its error ends start-up
    // there.
    EXPECT_EQ(aircraftParameterCount(), 0u);
}

} // namespace
