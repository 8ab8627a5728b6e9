/*
 * Keeps which key or controller object triggers which action, in two forms: a table from action to
 * codes, and one map per column from code to action. Columns 0 and 2 hold keys, 1 and 3 controller
 * objects; 0 and 1 form the primary pair, 2 and 3 the secondary. Lookup of an input goes through
 * the maps, display text through the table. A rebind starts with beginRebind, and pollRebind is
 * then called until it returns true; the pending action and pair stay in the shared bindings
 * object in between.
 */
#include "game/mission/input/Bindings.h"

#include "engine/render/framework/Framework.h"
#include "game/mission/input/InputDevices.h"
#include "platform/win32/System.h"

#include <cstring>
#include <stdexcept>

namespace {

struct CDefault {
    int action;
    // A DIK key code in the keyboard columns, a DIJOFS offset in the controller column; the
    // numbers overlap, so a code means nothing without its column.
    std::uint32_t code;
};

// The default keys in the order they are applied.
constexpr CDefault defaultKeys[] = {
    {6, DIK_W}, {7, DIK_S}, {2, DIK_LEFT}, {3, DIK_RIGHT}, {4, DIK_A}, {5, DIK_D}, {0, DIK_UP}, {1, DIK_DOWN},
    {8, DIK_G}, {37, DIK_LMENU}, {38, DIK_PRIOR}, {39, DIK_NEXT}, {40, DIK_6}, {41, DIK_5}, {42, DIK_4},
    {49, DIK_TAB}, {18, DIK_C}, {19, DIK_F1}, {20, DIK_F2}, {21, DIK_F3}, {22, DIK_F4}, {23, DIK_F5}, {24, DIK_F6},
    {25, DIK_F7}, {26, DIK_F8}, {9, DIK_SPACE}, {10, DIK_E}, {11, DIK_Q}, {12, DIK_1}, {13, DIK_2}, {14, DIK_3},
    {27, DIK_LCONTROL}, {28, DIK_LMENU}, {29, DIK_LSHIFT}, {17, DIK_B}, {16, DIK_R}, {15, DIK_I}, {36, DIK_ESCAPE},
    {30, DIK_R}, {31, DIK_Z}, {32, DIK_X}, {33, DIK_V}, {34, DIK_F}, {50, DIK_GRAVE}, {51, DIK_7}, {52, DIK_8},
    {53, DIK_9}, {54, DIK_0}};
// The default controller objects (column 1).
constexpr CDefault defaultObjects[] = {{45, DIJOFS_SLIDER0}, {46, DIJOFS_X}, {48, DIJOFS_Y}, {47, DIJOFS_Z},
    {9, DIJOFS_BUTTON(0)}, {10, DIJOFS_BUTTON(1)}, {8, DIJOFS_BUTTON(2)}, {18, DIJOFS_BUTTON(3)},
    {36, DIJOFS_BUTTON(4)}, {29, DIJOFS_BUTTON(5)}};
// The default secondary keys (column 2).
constexpr CDefault defaultSecondKeys[] = {{27, DIK_RCONTROL}, {28, DIK_RMENU}};

struct CDefaultColumn {
    const CDefault* begin;
    const CDefault* end;
    int column;
};
const CDefaultColumn defaultColumns[] = {
    {std::begin(defaultKeys), std::end(defaultKeys), 0},
    {std::begin(defaultObjects), std::end(defaultObjects), 1},
    {std::begin(defaultSecondKeys), std::end(defaultSecondKeys), 2},
};

struct CActionName {
    const char* name;
    int action;
};
constexpr CActionName actionNames[] = {{"up", 0}, {"down", 1}, {"left", 2}, {"right", 3}, {"yawleft", 4},
    {"yawright", 5}, {"throt_inc", 6}, {"throt_dec", 7}, {"throt", 45}, {"gears", 8}, {"fire", 9}, {"fire2", 10},
    {"switch_weapon", 11}, {"weapon1", 12}, {"weapon2", 13}, {"weapon3", 14}, {"devices", 15}, {"radar", 16},
    {"bomb_view", 17}, {"camera", 18}, {"cam1", 19}, {"cam2", 20}, {"cam3", 21}, {"cam4", 22}, {"cam5", 23},
    {"cam6", 24}, {"cam7", 25}, {"cam8", 26}, {"menu", 36}, {"bonusweapon", 30}, {"bonusup", 31},
    {"bonusdown", 32}, {"bonusright", 33}, {"bonusthrottle", 34}};

// Also the number of "gears", so the result of getActionByName alone cannot tell an unknown name
// from that one; isActionName can.
constexpr int unknownNameAction = 8;
constexpr std::uint32_t escapeCode = DIK_ESCAPE;
constexpr std::uint32_t firstButton = DIJOFS_BUTTON(0);
// Button offsets are consecutive, so one range test against these two bounds keeps axes and hats
// out of a rebind.
constexpr std::uint32_t lastBindableButton = DIJOFS_BUTTON(31);
constexpr DWORD drainedEvents = 16;

CBindings bindings;

// The map keeps one action per code, so the last bind of a shared code wins: DIK_R is listed for
// 16 and then 30, and lookup finds 30 while both rows keep the key. The action's former code is
// not removed from the map; callers clear it first.
void bind(int action, int column, std::uint32_t code)
{
    bindings.table[std::size_t(action)][std::size_t(column)] = code;
    bindings.maps[std::size_t(column)][code] = action;
}

// The cell that asks for a key takes only keys pressed after it showed.
Brak::CAskedInput& rebindInput()
{
    static Brak::CAskedInput asked;
    return asked;
}

// Acquires and polls the device and takes up to count events.
DWORD readEvents(IDirectInputDevice8A* device, DIDEVICEOBJECTDATA* out, DWORD count)
{
    device->Acquire();
    device->Poll();
    // In: the room in out; out: the number of events delivered. With flags 0 the events also leave
    // the device's buffer, so each is seen once.
    DWORD n = count;
    if (FAILED(device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), out, &n, 0)))
        return 0;
    return n;
}

} // namespace

CBindings::CBindings()
{
    for (auto& row : table)
        row.fill(kUnboundCode);
}

CBindings& getBindings() { return bindings; }

int getActionByName(const char* text)
{
    if (text)
        for (const CActionName& n : actionNames)
            if (std::strcmp(n.name, text) == 0)
                return n.action;
    const std::string line = std::string("Unknown control action name \"") + (text ? text : "") + "\"\n";
    OutputDebugStringA(line.c_str());
    return unknownNameAction;
}

bool isActionName(const std::string& text)
{
    for (const CActionName& n : actionNames)
        if (text == n.name)
            return true;
    return false;
}

int getConfigurableActionCount() { return kConfigurableActionCount; }

void setDefaultBindings()
{
    // bind writes only the cells the defaults list, so without this a custom code in any other
    // cell would survive the reset.
    for (auto& row : bindings.table)
        row.fill(kUnboundCode);
    for (auto& map : bindings.maps)
        map.clear();
    for (const CDefaultColumn& column : defaultColumns)
        for (const CDefault* d = column.begin; d != column.end; ++d)
            bind(d->action, column.column, d->code);
}

// Derives the maps from the table for configurable actions, and puts the other actions back to
// their defaults in both. Configurable actions go last, so they win a code that a fixed default
// also uses; among themselves the higher action number wins.
void rebuildBindingMaps()
{
    for (auto& map : bindings.maps)
        map.clear();
    for (const CDefaultColumn& column : defaultColumns)
        for (const CDefault* d = column.begin; d != column.end; ++d)
            if (d->action >= kConfigurableActionCount)
                bind(d->action, column.column, d->code);
    for (int a = 0; a < kConfigurableActionCount; ++a)
        for (std::size_t c = 0; c < 4; ++c)
            if (const std::uint32_t code = bindings.table[std::size_t(a)][c]; code != kUnboundCode)
                bindings.maps[c][code] = a;
}

int findBindingAction(std::uint32_t code, int deviceKind)
{
    // The primary column is searched before the secondary: 0 then 2 for the keyboard, 1 then 3 for
    // other devices.
    const std::size_t first = deviceKind == kInputKeyboard ? 0 : 1;
    for (const std::size_t c : {first, first + 2}) {
        const auto& map = bindings.maps[c];
        if (const auto it = map.find(code); it != map.end())
            return it->second;
    }
    return -1;
}

// In each pair a key takes precedence over a controller object. A string whose pair is unbound
// keeps what the caller passed in, except that the secondary of the steering and throttle actions
// falls back to an axis name.
void getBindingText(int action, std::string& primary, std::string& secondary)
{
    if (action < 0 || action >= kActionCount)
        throw std::out_of_range("control action " + std::to_string(action) + " out of range");
    const auto& row = bindings.table[std::size_t(action)];
    CInputDevices& names = getInputDevices();
    if (row[0] != kUnboundCode)
        primary = names.keyNames[row[0]];
    else if (row[1] != kUnboundCode)
        primary = names.joystickNames[row[1]];
    if (row[2] != kUnboundCode)
        secondary = names.keyNames[row[2]];
    else if (row[3] != kUnboundCode)
        secondary = names.joystickNames[row[3]];
    else if (action == 0 || action == 1)
        secondary = "AxisY";
    else if (action == 2 || action == 3)
        secondary = "AxisX";
    else if (action == 6 || action == 7)
        secondary = "Slider1";
}

void beginRebind(int action, int pair)
{
    if (action < 0 || action >= kConfigurableActionCount)
        throw std::out_of_range("control action " + std::to_string(action) + " cannot be rebound");
    if (pair < 0 || pair > 1)
        throw std::out_of_range("binding pair " + std::to_string(pair) + " out of range");
    bindings.pendingAction = action;
    bindings.pendingPair = pair;
    rebindInput().ask();
    // Empties up to 16 old events per device, so that pollRebind, which takes one event per device
    // and call, does not have to work through them first.
    DIDEVICEOBJECTDATA discarded[drainedEvents];
    for (const auto& device : getInputDevices().devices)
        if (device)
            readEvents(device, discarded, drainedEvents);
}

// Returns true when the capture is over, whether bound, cancelled or never begun, and false while
// it still waits. An event that does not qualify is consumed, and the next call looks at the
// following one.
bool pollRebind()
{
    const int action = bindings.pendingAction;
    if (action < 0)
        return true;
    if (!rebindInput().shownYet())
        return false;
    CInputDevices& input = getInputDevices();
    for (std::size_t i = 0; i < input.devices.size(); ++i) {
        if (!input.devices[i])
            continue;
        DIDEVICEOBJECTDATA event{};
        if (readEvents(input.devices[i], &event, 1) == 0)
            continue;
        // Only presses count: a release (of a key held when the capture
        // began, say) binds nothing.
        if (!(event.dwData & 0x80))
            continue;
        // Nor does a key pressed before the cell asked for one.
        if (!rebindInput().takes(event.dwSequence))
            continue;
        // kinds runs parallel to devices; a device without an entry there counts as a controller.
        const bool keyboard = i < input.kinds.size() && input.kinds[i] == kInputKeyboard;
        const std::uint32_t code = event.dwOfs;
        // Escape ends the capture with the old binding untouched, so it can never be bound here.
        if (keyboard && code == escapeCode) {
            bindings.pendingAction = -1;
            return true;
        }
        if (!keyboard && (code < firstButton || code > lastBindableButton))
            continue;
        const std::size_t j = keyboard ? 0 : 1;
        const std::size_t pairColumn = 2 * std::size_t(bindings.pendingPair);
        auto& row = bindings.table[std::size_t(action)];
        // Both columns of the pair are emptied, so a pair holds either a key or a button: binding
        // a button to the primary pair also drops its key.
        for (const std::size_t c : {pairColumn, pairColumn + 1}) {
            if (row[c] == kUnboundCode)
                continue;
            auto& map = bindings.maps[c];
            // The entry may belong to another action that shares the code. With the default DIK_R,
            // clearing row 16 must leave the map's entry for 30.
            if (const auto it = map.find(row[c]); it != map.end() && it->second == action)
                map.erase(it);
            row[c] = kUnboundCode;
        }
        // Takes the code from every row, in both columns of this device kind, so it triggers one
        // action afterwards. This must come before bind, since the loop also covers the action's
        // own row and would wipe the new cell.
        for (auto& other : bindings.table)
            for (const std::size_t c : {j, j + 2})
                if (other[c] == code) {
                    other[c] = kUnboundCode;
                    bindings.maps[c].erase(code);
                }
        // A button for the secondary pair gives j = 1 and pairColumn = 2, hence column 3; a key
        // for the same pair goes to column 2.
        bind(action, int(j + pairColumn), code);
        bindings.pendingAction = -1;
        return true;
    }
    return false;
}
