// Keyboard and mouse state, the message queue peek and Sleep, over SDL.
// The key table is kept from the events themselves (an event watch, and the
// program's event pump), so injected events count like real ones.
#pragma once

#include "platform/win32/WinTypes.h"

#include <cstdint>

union SDL_Event;

constexpr int VK_LBUTTON = 0x01;
constexpr int VK_RBUTTON = 0x02;
constexpr int VK_MBUTTON = 0x04;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_PRIOR = 0x21;
constexpr int VK_NEXT = 0x22;
constexpr int VK_F10 = 0x79;
constexpr int VK_F11 = 0x7A;
constexpr int VK_F12 = 0x7B;

constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_SYSKEYDOWN = 0x0104;

constexpr UINT PM_NOREMOVE = 0x0000;

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

// The high bit is set while the key or button is down: VK_SPACE,
// VK_ESCAPE, VK_PRIOR, VK_NEXT, VK_F10-VK_F12, 'X' and 'Z' (read from the
// key table) and the mouse buttons. Pending events are pumped first.
SHORT GetAsyncKeyState(int key);

// Looks for a pending message in [first, last] (0, 0: any) without taking
// it from the queue: WM_KILLFOCUS for a focus loss, WM_CLOSE for a close
// request (the window's, or a signal's), WM_SYSKEYDOWN for a key
// pressed with Alt (or F10), WM_KEYDOWN and WM_KEYUP for other keys. Only
// PM_NOREMOVE is supported: the main loop takes the messages later.
BOOL PeekMessageA(MSG* message, HWND window, UINT first, UINT last, UINT remove);

void Sleep(DWORD milliseconds);

namespace platform {

// Starts keeping the key table (every query does it too). Needs SDL's
// event subsystem; events before the first call are not seen.
void watchKeys();

// Copies the key table into out: 256 bytes indexed by DirectInput key code
// (the keyboard's scan codes, extended keys with the high bit set), 0x80
// while down. Safe while another thread pushes input events.
void copyKeyTable(std::uint8_t* out);
// The key code of an SDL scan code; 0 for keys that have none.
int keyCodeOfScancode(int scancode);
// Key down and up events set and clear their entry; focus events set the
// foreground flag. Other events are ignored.
void feedInputEvent(const SDL_Event& event);
// True at start; a focus loss clears it, empties the key table and counts
// one more loss; a focus gain sets it.
bool isForeground();
void setForeground(bool foreground);
std::uint32_t getFocusLossCount();


} // namespace platform
