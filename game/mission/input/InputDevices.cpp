/*
 * Opens the player's devices through DirectInput and keeps them in one shared record, with the
 * system mouse as a separate pointer record. initInput creates the DirectInput object, and each
 * enumeration passes its kind to addDevice through enumerationKind; addDevice configures a device
 * and appends it to the parallel lists. The control file is loaded last, because it needs the
 * stored number. openMouseDevice uses the same DirectInput object, so a mouse device can be opened
 * only while the layer is up.
 */
#include "game/mission/input/InputDevices.h"

#include "engine/render/framework/Framework.h"
#include "game/mission/input/ControlFile.h"
#include "game/mission/input/ForceFeedback.h"
#include "platform/com/ComSupport.h"
#include "platform/win32/System.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

constexpr DWORD bufferedEvents = 16;
constexpr LONG axisRange = 10000;
constexpr DWORD deadZone = 1000;
constexpr DWORD keyboardType = DI8DEVTYPE_KEYBOARD;
constexpr int namedButtons = 31;

CInputDevices devices;
CMousePointer mouse;

void setDwordProperty(IDirectInputDevice8A* device, REFGUID property, DWORD value)
{
    DIPROPDWORD p{};
    p.diph = {sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE};
    p.dwData = value;
    device->SetProperty(property, &p.diph);
}

BOOL nameKey(LPCDIDEVICEOBJECTINSTANCEA object, LPVOID)
{
    // A keyboard's object offsets are its DIK codes, so a name is found under the code that the
    // binding table stores.
    devices.keyNames[object->dwOfs] = object->tszName;
    return DIENUM_CONTINUE;
}

BOOL setAxisRange(LPCDIDEVICEOBJECTINSTANCEA object, LPVOID ref)
{
    DIPROPRANGE range{};
    // DIPH_BYID addresses this one axis by its type and instance, unlike the device-wide header in
    // setDwordProperty.
    range.diph = {sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), object->dwType, DIPH_BYID};
    range.lMin = -axisRange;
    range.lMax = axisRange;
    static_cast<IDirectInputDevice8A*>(ref)->SetProperty(DIPROP_RANGE, &range.diph);
    return DIENUM_CONTINUE;
}

// Returns DIENUM_CONTINUE on failure too, so one bad device does not end the enumeration. Devices
// and kinds are appended together at the end, which keeps their indices matched.
BOOL addDevice(LPCDIDEVICEINSTANCEA instance, LPVOID)
{
    CInputDevices& d = devices;
    IDirectInputDevice8A* made = nullptr;
    if (FAILED(d.input->CreateDevice(instance->guidInstance, &made, nullptr)) || !made) {
        // Unplugged since it was listed, say: play without it.
        const std::string line = std::string("Input device \"") + instance->tszInstanceName + "\" cannot be opened\n";
        OutputDebugStringA(line.c_str());
        return DIENUM_CONTINUE;
    }
    _com_ptr_t<IDirectInputDevice8A> device(made, false);
    // Buffered reading needs a size above the default of 0, and it must be set before the device
    // is acquired.
    setDwordProperty(device, DIPROP_BUFFERSIZE, bufferedEvents);
    // The low byte of dwDevType is the device type; the subtype above it would spoil the
    // comparison.
    if ((instance->dwDevType & 0xFF) == keyboardType) {
        device->SetDataFormat(&c_dfDIKeyboard);
        device->EnumObjects(nameKey, nullptr, DIDFT_ALL);
        device->SetCooperativeLevel(Brak::getMainWindow(), DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    } else {
        // A mouse used as a stick gets the joystick format too, so both kinds report the same
        // object offsets.
        device->SetDataFormat(&c_dfDIJoystick2);
        // Button 1 has offset 48, so the names run from 48 "Button1" to 78 "Button31".
        for (int n = 1; n <= namedButtons; ++n)
            d.joystickNames[std::uint32_t(DIJOFS_BUTTON0 + n - 1)] = "Button" + std::to_string(n);
        if (d.enumerationKind == kInputController)
            device->EnumObjects(setAxisRange, device.GetInterfacePtr(), DIDFT_AXIS);
        d.joystickPresent = true;
    }
    DIDEVCAPS caps{};
    caps.dwSize = sizeof(caps);
    // The first device that setUpForceFeedback accepts fills the record, and later ones are not
    // tried. The device also joins the ordinary list below, so it still steers.
    if (SUCCEEDED(device->GetCapabilities(&caps)) && !getForceFeedback().device &&
        (caps.dwFlags & DIDC_FORCEFEEDBACK))
        setUpForceFeedback(device);
    // The dead zone counts in ten-thousandths of the range from the centre: 1000 ignores the inner
    // tenth of an axis.
    setDwordProperty(device, DIPROP_DEADZONE, deadZone);
    // A mouse reports motion and not a position, so its axes are read as relative.
    setDwordProperty(device, DIPROP_AXISMODE,
        d.enumerationKind == kInputMouseStick ? DIPROPAXISMODE_REL : DIPROPAXISMODE_ABS);
    d.devices.push_back(device);
    d.kinds.push_back(d.enumerationKind);
    return DIENUM_CONTINUE;
}

void enumerate(int kind, DWORD deviceClass)
{
    devices.enumerationKind = kind;
    devices.input->EnumDevices(deviceClass, addDevice, nullptr, DIEDFL_ATTACHEDONLY);
}

// Moves value and previous together by whole sizes while both lie on one
// side outside 0..size, as a loop adding or taking size would.
void wrap(std::int64_t& value, std::int64_t& previous, std::int64_t size)
{
    if (size <= 0)
        return;
    if (value < 0 && previous < 0) {
        // Rounds up to the number of sizes that brings the larger value to 0 or above. With size
        // 800, value -5 and previous -10, k is (5 + 799) / 800 = 1, giving 795 and 790.
        const std::int64_t k = (-std::max(value, previous) + size - 1) / size;
        value += k * size;
        previous += k * size;
    } else if (value > size && previous > size) {
        const std::int64_t k = (std::min(value, previous) - size + size - 1) / size;
        value -= k * size;
        previous -= k * size;
    }
}

std::int32_t clampToInt32(std::int64_t v)
{
    return std::int32_t(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

} // namespace

CInputDevices& getInputDevices() { return devices; }

void resetInputDevices()
{
    // The devices are unacquired and released first; the assignments below then reset what is
    // left, including joystickWanted.
    shutdownInput();
    closeMouseDevice(mouse);
    devices = CInputDevices();
    mouse = CMousePointer();
}

void initInput(int controlFileNumber)
{
    if (controlFileNumber < 0)
        throw std::invalid_argument("control file number " + std::to_string(controlFileNumber) + " is negative");
    CInputDevices& d = devices;
    // While the layer is up, a call keeps the number it was opened with and just reloads that
    // file.
    const bool opening = d.controlFileNumber == -1;
    if (opening) {
        d.controlFileNumber = controlFileNumber;
        d.joystickPresent = false;
        IDirectInput8A* input = nullptr;
        if (FAILED(DirectInput8Create(GetModuleHandleA(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8A,
                reinterpret_cast<LPVOID*>(&input), nullptr)) ||
            !input) {
            // The next call tries again.
            d.controlFileNumber = -1;
            throw _com_error(E_POINTER);
        }
        // Attach takes over the reference that DirectInput8Create returned.
        d.input.Attach(input);
        enumerate(kInputKeyboard, DI8DEVCLASS_KEYBOARD);
        if (d.joystickWanted) {
            // Compares list sizes, so the mouse steps in also when controllers were listed but
            // none could be opened.
            const std::size_t before = d.devices.size();
            enumerate(kInputController, DI8DEVCLASS_GAMECTRL);
            if (d.devices.size() == before)
                enumerate(kInputMouseStick, DI8DEVCLASS_POINTER);
        }
    }
    try {
        loadControlFile();
    } catch (...) {
        // A layer opened here is closed again, so a failed start leaves
        // no device behind.
        if (opening)
            shutdownInput();
        throw;
    }
}

void shutdownInput()
{
    CInputDevices& d = devices;
    d.controlFileNumber = -1;
    // The mouse pointer's device is not in this list; closeMouseDevice releases it.
    for (const auto& device : d.devices)
        if (device)
            device->Unacquire();
    d.devices.clear();
    d.kinds.clear();
    d.input = nullptr;
    releaseForceFeedback();
    d.keyNames.clear();
    d.joystickNames.clear();
}

CMousePointer& getMousePointer() { return mouse; }

void closeMouseDevice(CMousePointer& m)
{
    if (m.device) {
        m.device->Unacquire();
        m.device = nullptr;
    }
}

void openMouseDevice(CMousePointer& m)
{
    closeMouseDevice(m);
    IDirectInputDevice8A* made = nullptr;
    if (devices.input && SUCCEEDED(devices.input->CreateDevice(GUID_SysMouse, &made, nullptr)) && made) {
        _com_ptr_t<IDirectInputDevice8A> device(made, false);
        // The record receives the device only after both settings succeed; otherwise the local
        // pointer releases it.
        if (SUCCEEDED(device->SetDataFormat(&c_dfDIMouse2)) &&
            SUCCEEDED(device->SetCooperativeLevel(Brak::getMainWindow(), DISCL_NONEXCLUSIVE | DISCL_FOREGROUND))) {
            device->Acquire();
            m.device = device;
        }
    }
    // Runs without a device too, so the cursor starts in the centre, or at 0 while width and
    // height are 0.
    m.x = m.previousX = m.width / 2;
    m.y = m.previousY = m.height / 2;
    m.wheel = m.previousWheel = 0;
    m.buttons.fill(0);
    m.previousButtons.fill(0);
    pollMousePointer(m);
}

void pollMousePointer(CMousePointer& m)
{
    if (!m.device)
        return;
    // Acquired at each poll, since the device is lost with the focus. If reading fails, current
    // and previous values both stay as they were.
    m.device->Acquire();
    DIMOUSESTATE2 state{};
    if (FAILED(m.device->GetDeviceState(sizeof(state), &state)))
        return;
    std::int64_t previousX = m.x;
    std::int64_t previousY = m.y;
    std::int64_t x = previousX + state.lX;
    std::int64_t y = previousY + state.lY;
    m.previousWheel = m.wheel;
    m.previousButtons = m.buttons;
    m.wheel = clampToInt32(std::int64_t(m.wheel) + state.lZ);
    std::copy(std::begin(state.rgbButtons), std::end(state.rgbButtons), m.buttons.begin());
    // previousX moves along with x, so their difference remains the true motion. With width 800, x
    // 798 and a motion of 5 gives 803, kept for this poll; a further 2 makes 805 and 803, which
    // wrap to 5 and 3.
    wrap(x, previousX, m.width);
    wrap(y, previousY, m.height);
    m.x = clampToInt32(x);
    m.y = clampToInt32(y);
    m.previousX = clampToInt32(previousX);
    m.previousY = clampToInt32(previousY);
}
