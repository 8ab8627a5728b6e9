// The player's input devices: the keyboard, and either the game controllers
// or, when none is attached, the mouse read as a stick. They are opened
// through DirectInput once per input layer (initInput .. shutdownInput) and
// kept in one program-wide device list with a parallel list of kinds; the
// key names and the joystick-button names for the options page are filled
// here. The first force-feedback controller goes to ForceFeedback.h.
//
// Beside the list there is the system mouse record, read as a pointer by
// the camera modes. Main thread only.
#pragma once

#include "platform/com/ComPtr.h"
#include "platform/dinput/DInput.h"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// Device kinds of the kind list.
constexpr int kInputKeyboard = 0;
constexpr int kInputMouseStick = 1;
constexpr int kInputController = 2;

struct CInputDevices {
    _com_ptr_t<IDirectInput8A> input;
    std::vector<_com_ptr_t<IDirectInputDevice8A>> devices;
    std::vector<int> kinds; // one per device
    int enumerationKind = kInputKeyboard;
    // Whether game controllers are wanted at all ("JoymouseOn").
    bool joystickWanted = true;
    // A device other than a keyboard was added.
    bool joystickPresent = false;
    std::unordered_map<std::uint32_t, std::string> keyNames;
    std::unordered_map<std::uint32_t, std::string> joystickNames;
    // The control-file number; -1 while the layer is down.
    int controlFileNumber = -1;
};

// The program-wide record, and its start state for tests (releasing what
// it holds).
CInputDevices& getInputDevices();
void resetInputDevices();

// Sets the layer up with the pilot's control-file number when it is down,
// then (in every case) loads the control file. Throws std::invalid_argument
// for a negative number and _com_error E_POINTER when DirectInput cannot be
// created; a device that cannot be created is left out. A control file that
// does not read passes its error on, and a layer this call set up is shut
// down again first.
void initInput(int controlFileNumber);
// Releases every device, the DirectInput object and the force feedback,
// empties the name maps; the number becomes -1.
void shutdownInput();

// The system mouse read as a pointer: totals of x, y and the wheel, the
// buttons, and the values of the previous poll. width and height wrap the
// cursor (the player control copies the full-screen size there); 0 skips
// the wrap.
struct CMousePointer {
    _com_ptr_t<IDirectInputDevice8A> device;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t wheel = 0;
    std::array<std::uint8_t, 8> buttons{};
    std::int32_t previousX = 0;
    std::int32_t previousY = 0;
    std::int32_t previousWheel = 0;
    std::array<std::uint8_t, 8> previousButtons{};
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The program-wide mouse record.
CMousePointer& getMousePointer();
// Releases a previous device, opens the system mouse (non-exclusive,
// foreground), clears the record, centres the cursor and polls once. A
// mouse that cannot be created or set up leaves no device.
void openMouseDevice(CMousePointer& mouse);
void closeMouseDevice(CMousePointer& mouse);
// Adds the motion since the last poll and wraps the cursor; a value that
// has just left the range stays outside for one poll.
void pollMousePointer(CMousePointer& mouse);
