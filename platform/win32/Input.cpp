/*
 * Keeps keyboard and mouse state from SDL events and answers Win32-style queries from it. Key
 * events come in by two routes, the event watch and feedInputEvent, and both end in setKey, which
 * turns an SDL scan code into a key code and stores it in the key table. Mouse buttons come
 * through the watch alone. A focus loss empties the keys on both routes, but only setForeground
 * changes the foreground flag and the loss count. The queries renew the watch before they pump, so
 * that the pumped events reach the tables.
 */
#include "platform/win32/Input.h"

#include <SDL2/SDL.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Written by whichever thread pushes an event (the event watch runs on it)
// and read by the main thread, the video's skip check among others: every
// entry is atomic.
// The mouse buttons, indexed by virtual key.
std::array<std::atomic<bool>, 256> keyDown{};
// The key table, indexed by key code.
std::array<std::atomic<std::uint8_t>, 256> keyTable{};
// Both change only in setForeground; the count lets a caller notice a loss even when focus has
// come back since.
std::atomic<bool> foreground = true;
std::atomic<std::uint32_t> focusLosses = 0;

// SDL scan codes (USB usage numbers) to the keyboard's own scan codes.
struct CScanPair {
    SDL_Scancode scancode;
    std::uint8_t code;
};
// Codes from 0x80 up are extended keys, the base code with the high bit added: right Ctrl is 0x9D,
// left Ctrl 0x1D. A key missing here never reaches the key table.
constexpr CScanPair scanPairs[] = {
    {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03}, {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06}, {SDL_SCANCODE_6, 0x07}, {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09}, {SDL_SCANCODE_9, 0x0A}, {SDL_SCANCODE_0, 0x0B}, {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D}, {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F}, {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12}, {SDL_SCANCODE_R, 0x13}, {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_Y, 0x15}, {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17}, {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_LEFTBRACKET, 0x1A}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_LCTRL, 0x1D}, {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_S, 0x1F},
    {SDL_SCANCODE_D, 0x20}, {SDL_SCANCODE_F, 0x21}, {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_J, 0x24}, {SDL_SCANCODE_K, 0x25}, {SDL_SCANCODE_L, 0x26}, {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28}, {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B}, {SDL_SCANCODE_Z, 0x2C}, {SDL_SCANCODE_X, 0x2D}, {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F}, {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33}, {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36}, {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_CAPSLOCK, 0x3A}, {SDL_SCANCODE_F1, 0x3B}, {SDL_SCANCODE_F2, 0x3C},
    {SDL_SCANCODE_F3, 0x3D}, {SDL_SCANCODE_F4, 0x3E}, {SDL_SCANCODE_F5, 0x3F}, {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41}, {SDL_SCANCODE_F8, 0x42}, {SDL_SCANCODE_F9, 0x43}, {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45}, {SDL_SCANCODE_SCROLLLOCK, 0x46}, {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49}, {SDL_SCANCODE_KP_MINUS, 0x4A}, {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C}, {SDL_SCANCODE_KP_6, 0x4D}, {SDL_SCANCODE_KP_PLUS, 0x4E}, {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50}, {SDL_SCANCODE_KP_3, 0x51}, {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53}, {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58}, {SDL_SCANCODE_KP_ENTER, 0x9C}, {SDL_SCANCODE_RCTRL, 0x9D},
    {SDL_SCANCODE_KP_DIVIDE, 0xB5}, {SDL_SCANCODE_PRINTSCREEN, 0xB7}, {SDL_SCANCODE_RALT, 0xB8},
    {SDL_SCANCODE_PAUSE, 0xC5}, {SDL_SCANCODE_HOME, 0xC7}, {SDL_SCANCODE_UP, 0xC8}, {SDL_SCANCODE_PAGEUP, 0xC9},
    {SDL_SCANCODE_LEFT, 0xCB}, {SDL_SCANCODE_RIGHT, 0xCD}, {SDL_SCANCODE_END, 0xCF}, {SDL_SCANCODE_DOWN, 0xD0},
    {SDL_SCANCODE_PAGEDOWN, 0xD1}, {SDL_SCANCODE_INSERT, 0xD2}, {SDL_SCANCODE_DELETE, 0xD3},
    {SDL_SCANCODE_LGUI, 0xDB}, {SDL_SCANCODE_RGUI, 0xDC}, {SDL_SCANCODE_APPLICATION, 0xDD},
};

// Turns the pairs into an array indexed by SDL scan code, so a lookup needs no search. Scan codes
// without a pair stay 0, which readers take as "no key code".
constexpr std::array<std::uint8_t, SDL_NUM_SCANCODES> makeScanTable()
{
    std::array<std::uint8_t, SDL_NUM_SCANCODES> table{};
    for (const CScanPair& pair : scanPairs)
        table[std::size_t(pair.scancode)] = pair.code;
    return table;
}
constexpr std::array<std::uint8_t, SDL_NUM_SCANCODES> scanTable = makeScanTable();
// The virtual keys answered from the key table, and their key codes.
int tableCodeOfVirtualKey(int vk)
{
    // These codes must agree with scanPairs, since setKey stores under the codes from there. 0
    // sends the caller to the mouse button array instead.
    switch (vk) {
    case VK_ESCAPE: return 0x01;
    case VK_SPACE: return 0x39;
    case VK_PRIOR: return 0xC9;
    case VK_NEXT: return 0xD1;
    case VK_F10: return 0x44;
    case VK_F11: return 0x57;
    case VK_F12: return 0x58;
    case 'X': return 0x2D;
    case 'Z': return 0x2C;
    default: return 0;
    }
}

// The key-up of a key released while another window has the focus does not arrive here, so without
// this the key would stay down. Entries are cleared one by one; a reader on another thread may see
// some cleared and others not yet.
void clearKeys()
{
    for (auto& k : keyTable)
        k.store(0, std::memory_order_relaxed);
    for (auto& k : keyDown)
        k.store(false, std::memory_order_relaxed);
}

// The virtual key of a mouse button event, or -1 for other events and for extra buttons such as
// the side ones.
int virtualKey(const SDL_Event& event)
{
    switch (event.type) {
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

// Events injected with a key symbol only: the scan code of the symbol on a
// US layout, 0 when unknown.
int scancodeOfSymbol(SDL_Keycode sym)
{
    // SDL builds the symbols of keys without a character from the scan code plus a mask bit: F10
    // is 0x40000043, and removing the mask leaves scan code 0x43.
    if (sym & SDLK_SCANCODE_MASK)
        return int(sym & ~SDLK_SCANCODE_MASK);
    // Letters run in the same order in both numberings: 'c' is 2 past 'a', so it gives the scan
    // code 2 past SDL_SCANCODE_A.
    if (sym >= SDLK_a && sym <= SDLK_z)
        return SDL_SCANCODE_A + int(sym - SDLK_a);
    // 0 is handled apart below: it comes before 1 among the symbols but after 9 among the scan
    // codes.
    if (sym >= SDLK_1 && sym <= SDLK_9)
        return SDL_SCANCODE_1 + int(sym - SDLK_1);
    switch (sym) {
    case SDLK_0: return SDL_SCANCODE_0;
    case SDLK_SPACE: return SDL_SCANCODE_SPACE;
    case SDLK_ESCAPE: return SDL_SCANCODE_ESCAPE;
    case SDLK_RETURN: return SDL_SCANCODE_RETURN;
    case SDLK_TAB: return SDL_SCANCODE_TAB;
    case SDLK_BACKSPACE: return SDL_SCANCODE_BACKSPACE;
    case SDLK_DELETE: return SDL_SCANCODE_DELETE;
    default: return 0;
    }
}

void setKey(const SDL_Event& event)
{
    // The scan code names the key's position whatever the layout; the symbol is used only when an
    // event carries no scan code.
    int scancode = event.key.keysym.scancode;
    if (scancode == SDL_SCANCODE_UNKNOWN)
        scancode = scancodeOfSymbol(event.key.keysym.sym);
    // Injected events can hold any number, and this one indexes scanTable.
    if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES)
        return;
    // Code 0 is not stored, so entry 0 of the key table stays clear. Escape goes to entry 0x01. A
    // repeated key-down just stores 0x80 again.
    if (const std::uint8_t code = scanTable[std::size_t(scancode)])
        keyTable[code].store(event.type == SDL_KEYDOWN ? 0x80 : 0, std::memory_order_relaxed);
}

// Keeps the mouse buttons and keys while no event pump runs (the video
// playing loop); the foreground flag follows the pump only.
int SDLCALL watchEvent(void*, SDL_Event* event)
{
    const int key = virtualKey(*event);
    // virtualKey lets only button-down and button-up through, so one comparison decides the state.
    if (key >= 0)
        keyDown[std::size_t(key)] = event->type == SDL_MOUSEBUTTONDOWN;
    else if (event->type == SDL_KEYDOWN || event->type == SDL_KEYUP)
        setKey(*event);
    else if (event->type == SDL_WINDOWEVENT && event->window.event == SDL_WINDOWEVENT_FOCUS_LOST)
        clearKeys();
    // SDL ignores what an event watch returns; the event stays in the queue for the pump.
    return 0;
}

// The message a queued event stands for, 0 for none.
UINT messageOf(const SDL_Event& event)
{
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
        return WM_KILLFOCUS;
    if (event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE))
        return WM_CLOSE;
    // The condition covers both Alt and F10: either makes it a system key. Releases have no such
    // split and are all WM_KEYUP.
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
    // Closing SDL's event subsystem drops the watch: add it again each time.
    // The new copy goes in before the old one leaves, so an event pushed
    // from another thread meanwhile is never missed (seen twice at worst,
    // which stores the same state again). The two copies differ by their
    // user data; after a restart of the subsystem the removal finds none.
    if (!SDL_WasInit(SDL_INIT_EVENTS))
        return;
    // Only the addresses matter. The first call adds the watch with token 1 and finds no token 0
    // to remove; the next adds 0 and removes 1. These are plain variables, so calls must not
    // overlap.
    static int tokens[2];
    static int current = 0;
    SDL_AddEventWatch(watchEvent, &tokens[1 - current]);
    SDL_DelEventWatch(watchEvent, &tokens[current]);
    current = 1 - current;
}

// Each entry is read atomically, but the copy as a whole is not one instant: a key may change
// while it runs.
void copyKeyTable(std::uint8_t* out)
{
    for (std::size_t i = 0; i < keyTable.size(); ++i)
        out[i] = keyTable[i].load(std::memory_order_relaxed);
}

int keyCodeOfScancode(int scancode)
{
    return scancode > 0 && scancode < SDL_NUM_SCANCODES ? scanTable[std::size_t(scancode)] : 0;
}

void feedInputEvent(const SDL_Event& event)
{
    // The watch may have stored the same key already; storing it again changes nothing. Mouse
    // buttons are left to the watch.
    if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP)
        setKey(event);
    else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
        setForeground(false);
    else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
        setForeground(true);
}

bool isForeground() { return foreground; }

void setForeground(bool value)
{
    // The keys are emptied before the flag drops. Each call with false adds to the count, even if
    // the flag was already false.
    if (!value) {
        clearKeys();
        ++focusLosses;
    }
    foreground = value;
}

std::uint32_t getFocusLossCount() { return focusLosses; }

} // namespace platform

SHORT GetAsyncKeyState(int key)
{
    // The watch must be in place before the pump, or the events pumped now would not reach the
    // tables. Without SDL's event subsystem the last stored state is returned.
    platform::watchKeys();
    if (SDL_WasInit(SDL_INIT_EVENTS))
        SDL_PumpEvents();
    if (const int code = tableCodeOfVirtualKey(key); code != 0)
        return keyTable[std::size_t(code)].load(std::memory_order_relaxed) & 0x80 ? SHORT(0x8000) : SHORT(0);
    // Guards the index into the 256 entries. Keys that are neither in the table list nor mouse
    // buttons read as up, since nothing sets their entries.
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
    // Copies up to 256 of the oldest events and leaves them queued; later ones are not looked at.
    // On an error the count is negative and the loop does not run.
    const int count = SDL_PeepEvents(events, 256, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (int i = 0; i < count; ++i) {
        const UINT m = messageOf(events[i]);
        // The range skips events without ending the search: with first and last both WM_KEYDOWN, a
        // close request ahead of the key press is passed over.
        if (m == 0 || ((first || last) && (m < first || m > last)))
            continue;
        *message = MSG{};
        message->message = m;
        // wParam holds SDL's key symbol, not a virtual key. Escape is 0x1B in both, but F10 is
        // 0x40000043 here and VK_F10 is 0x79.
        if (m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYDOWN)
            message->wParam = WPARAM(events[i].key.keysym.sym);
        // SDL's event time, counted in milliseconds from SDL's start.
        message->time = events[i].common.timestamp;
        return TRUE;
    }
    return FALSE;
}

// Blocks the calling thread and pumps no events meanwhile.
void Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
