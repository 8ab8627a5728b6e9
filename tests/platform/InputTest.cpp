// The key table and the message peek, fed with injected SDL events.
#include "platform/win32/Input.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class Input : public testing::Test {
protected:
    // Events must be initialised before the watch is set. The flush comes last so that each test
    // starts with an empty queue, on which the count in the peek test depends.
    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        platform::watchKeys();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override
    {
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }
    // SDL_PushEvent runs the event watches on the calling thread before it queues the event, so
    // the tests can read a key's state straight afterwards without an event loop.
    static void key(SDL_Keycode sym, bool down, Uint16 mod = KMOD_NONE)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    }
    static void button(Uint8 which, bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = which;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&e);
    }
    static void focusLost()
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
        SDL_PushEvent(&e);
    }
    // With a null buffer SDL_PeepEvents counts the matching events and removes none.
    static int queued() { return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT); }
};

TEST_F(Input, KeysAndTheLeftButtonAreDownFromPressToRelease)
{
    struct Case {
        int vk;
        // A plain function pointer is enough because key() and button() are static and the lambdas
        // capture nothing.
        void (*press)(bool down);
    };
    const Case cases[] = {
        {VK_SPACE, [](bool down) { key(SDLK_SPACE, down); }},
        {VK_ESCAPE, [](bool down) { key(SDLK_ESCAPE, down); }},
        {VK_F10, [](bool down) { key(SDLK_F10, down); }},
        {VK_F11, [](bool down) { key(SDLK_F11, down); }},
        {VK_F12, [](bool down) { key(SDLK_F12, down); }},
        {VK_PRIOR, [](bool down) { key(SDLK_PAGEUP, down); }},
        {VK_NEXT, [](bool down) { key(SDLK_PAGEDOWN, down); }},
        {'X', [](bool down) { key(SDLK_x, down); }},
        {'Z', [](bool down) { key(SDLK_z, down); }},
        {VK_LBUTTON, [](bool down) { button(SDL_BUTTON_LEFT, down); }},
    };
    for (const Case& c : cases) {
        // Only the high bit says that a key is down, so the other bits are masked off.
        EXPECT_EQ(GetAsyncKeyState(c.vk) & 0x8000, 0) << c.vk;
        c.press(true);
        EXPECT_NE(GetAsyncKeyState(c.vk) & 0x8000, 0) << c.vk;
        // Another key's release leaves it down.
        key(SDLK_a, false);
        EXPECT_NE(GetAsyncKeyState(c.vk) & 0x8000, 0) << c.vk;
        c.press(false);
        EXPECT_EQ(GetAsyncKeyState(c.vk) & 0x8000, 0) << c.vk;
    }
    // Codes outside the 256 virtual keys must read as up.
    EXPECT_EQ(GetAsyncKeyState(-1), 0);
    EXPECT_EQ(GetAsyncKeyState(0x1000), 0);
}

TEST_F(Input, PeekSeesFocusLossAndSystemKeysAndLeavesThemQueued)
{
    MSG msg{};
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_KILLFOCUS, WM_KILLFOCUS, PM_NOREMOVE));
    key(SDLK_a, true);  // a plain key is no system key
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_SYSKEYDOWN, WM_SYSKEYDOWN, PM_NOREMOVE));
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_KEYDOWN);

    // The Alt modifier carried by the event is what turns this press into WM_SYSKEYDOWN.
    key(SDLK_TAB, true, KMOD_LALT);
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_SYSKEYDOWN, WM_SYSKEYDOWN, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_SYSKEYDOWN);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_KILLFOCUS, WM_KILLFOCUS, PM_NOREMOVE));

    focusLost();
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_KILLFOCUS, WM_KILLFOCUS, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_KILLFOCUS);
    // Any message: the oldest.
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_KEYDOWN);
    // Peeking took nothing.
    EXPECT_EQ(queued(), 3);
}

TEST_F(Input, FocusLossReleasesEveryKey)
{
    key(SDLK_ESCAPE, true);
    ASSERT_NE(GetAsyncKeyState(VK_ESCAPE) & 0x8000, 0);
    // No release is pushed for Escape: a window that loses focus may never receive it, and the key
    // would otherwise stay down.
    focusLost();
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE) & 0x8000, 0);
}

// Events pushed from another thread (the event watch runs on the pushing
// thread) while this one reads keys, as the video's skip check does. The
// table must come out consistent; ThreadSanitizer checks the access.
TEST_F(Input, KeysPushedFromAnotherThreadAreReadSafely)
{
    std::atomic<bool> done = false;
    std::thread pusher([&] {
        for (int i = 0; i < 2000; ++i) {
            key(SDLK_SPACE, i % 2 == 0);
            key(SDLK_ESCAPE, i % 2 == 0);
            // Keeps the queue to about 128 events. Flushing loses no key change, since the watch
            // has already seen each event when it was pushed.
            if (i % 64 == 0)
                SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        }
        done = true;
    });
    std::uint8_t table[256];
    int reads = 0;
    // Reads until the pusher has finished, but at least 100 times in case it finishes first. The
    // values are ignored, as either state is valid meanwhile.
    while (!done || reads < 100) {
        GetAsyncKeyState(VK_SPACE);
        GetAsyncKeyState(VK_ESCAPE);
        platform::copyKeyTable(table);
        ++reads;
    }
    pusher.join();
    // The last events were releases.
    EXPECT_EQ(GetAsyncKeyState(VK_SPACE) & 0x8000, 0);
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE) & 0x8000, 0);
    key(SDLK_ESCAPE, true);
    platform::copyKeyTable(table);
    // The table is indexed by keyboard scan code, not virtual key: Escape is at 0x01 although
    // VK_ESCAPE is 0x1B, and Space is at 0x39. A key that is down holds 0x80.
    EXPECT_EQ(table[0x01], 0x80);
    EXPECT_EQ(table[0x39], 0);
    // Released so that the press cannot carry over into another test.
    key(SDLK_ESCAPE, false);
}

} // namespace
