// Control actions and key bindings. The player steers through 55 numbered
// actions; a binding table gives each action four input codes (primary key,
// primary controller object, secondary key, secondary controller object),
// and one reverse map per column turns an incoming code into its action.
// A key's code is its DIK code; a controller's is the object's offset in
// the extended joystick record (0 X, 4 Y, 8 Z, 24 slider, 48 + n button n).
// 0xFFFFFFFF is unbound. Actions 0..34 can be rebound and are saved in the
// control file; 35..54 keep their defaults. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

constexpr int kActionCount = 55;
constexpr int kConfigurableActionCount = 35;
constexpr std::uint32_t kUnboundCode = 0xFFFFFFFFu;

struct CBindings {
    std::array<std::array<std::uint32_t, 4>, kActionCount> table;
    // Code to action, one per column; the last writer wins.
    std::array<std::unordered_map<std::uint32_t, std::int32_t>, 4> maps;
    // The rebinding under way: the action (-1 none) and the pair (0
    // primary, 1 secondary).
    int pendingAction = -1;
    int pendingPair = 0;

    CBindings();
};

// The program-wide table; a fresh CBindings is the start state (all
// unbound).
CBindings& getBindings();

// The action of a name used by mission formulas ("throt" 45, "menu" 36),
// compared exactly; any other text gives 8.
int getActionByName(const char* text);
// Whether the name is one of those.
bool isActionName(const std::string& text);
int getConfigurableActionCount();

// Every cell unbound, the maps empty, then the default keys, controller
// objects and secondary keys.
void setDefaultBindings();
// Rebuilds the maps from the table after a load: the defaults of actions
// 35..54 in their default order, then the cells of actions 0..34 in order.
void rebuildBindingMaps();

// The action of a code from a device of the kind (0 keyboard, else a
// controller or the mouse as a stick); -1 for none.
int findBindingAction(std::uint32_t code, int deviceKind);

// The texts of an action's two pairs for the options page; a pair with
// nothing bound leaves its text as given (or names the default axis).
// Throws std::out_of_range for an action outside 0..54.
void getBindingText(int action, std::string& primary, std::string& secondary);

// Starts capturing a new code for the pair of an action and throws away
// whatever the devices have buffered. Throws std::out_of_range for an
// action outside 0..34 or a pair outside 0..1.
void beginRebind(int action, int pair);
// One step of the capture: true when nothing is pending any more (bound or
// cancelled with Escape), false while it still waits.
bool pollRebind();
