#include "platform/win32/Input.h"

#include <SDL2/SDL.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Indexed by virtual key.
std::array<std::atomic<bool>, 256> keyDown{};

int virtualKey(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        switch (event.key.keysym.sym) {
        case SDLK_ESCAPE: return VK_ESCAPE;
        case SDLK_SPACE: return VK_SPACE;
        default: return -1;
        }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        switch (event.button.button) {
        case SDL_BUTTON_LEFT: return VK_LBUTTON;
        case SDL_BUTTON_RIGHT: return VK_RBUTTON;
        case SDL_BUTTON_MIDDLE: return VK_MBUTTON;
        default: return -1;
        }
    default:
        return -1;
    }
}

int SDLCALL watchEvent(void*, SDL_Event* event)
{
    const int key = virtualKey(*event);
    if (key >= 0)
        keyDown[std::size_t(key)] = event->type == SDL_KEYDOWN || event->type == SDL_MOUSEBUTTONDOWN;
    else if (event->type == SDL_WINDOWEVENT && event->window.event == SDL_WINDOWEVENT_FOCUS_LOST)
        for (auto& k : keyDown)
            k = false;
    return 0;
}

// The message a queued event stands for, 0 for none.
UINT messageOf(const SDL_Event& event)
{
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
        return WM_KILLFOCUS;
    if (event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE))
        return WM_CLOSE;
    if (event.type == SDL_KEYDOWN)
        return (event.key.keysym.mod & KMOD_ALT) || event.key.keysym.sym == SDLK_F10 ? WM_SYSKEYDOWN : WM_KEYDOWN;
    if (event.type == SDL_KEYUP)
        return WM_KEYUP;
    return 0;
}

} // namespace

namespace platform {

void watchKeys()
{
    // Closing SDL's event subsystem drops the watch: add it again each time
    // (removing it first keeps one).
    if (!SDL_WasInit(SDL_INIT_EVENTS))
        return;
    SDL_DelEventWatch(watchEvent, nullptr);
    SDL_AddEventWatch(watchEvent, nullptr);
}

} // namespace platform

SHORT GetAsyncKeyState(int key)
{
    platform::watchKeys();
    if (SDL_WasInit(SDL_INIT_EVENTS))
        SDL_PumpEvents();
    if (key < 0 || key > 255)
        return 0;
    return keyDown[std::size_t(key)] ? SHORT(0x8000) : SHORT(0);
}

BOOL PeekMessageA(MSG* message, HWND window, UINT first, UINT last, UINT remove)
{
    (void)window;
    platform::watchKeys();
    if (!message || remove != PM_NOREMOVE || !SDL_WasInit(SDL_INIT_EVENTS))
        return FALSE;
    SDL_PumpEvents();
    SDL_Event events[256];
    const int count = SDL_PeepEvents(events, 256, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (int i = 0; i < count; ++i) {
        const UINT m = messageOf(events[i]);
        if (m == 0 || ((first || last) && (m < first || m > last)))
            continue;
        *message = MSG{};
        message->message = m;
        if (m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYDOWN)
            message->wParam = WPARAM(events[i].key.keysym.sym);
        message->time = events[i].common.timestamp;
        return TRUE;
    }
    return FALSE;
}

void Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
