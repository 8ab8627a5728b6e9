// The keyboard device over the platform key table: creation checks, key
// codes, and acquisition across focus changes.
#include "platform/dinput/DInput.h"
#include "platform/dinput/Haptic.h"
#include "platform/win32/Input.h"
#include "platform/win32/System.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

SDL_Event keyEvent(SDL_Scancode scancode, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = scancode;
    return e;
}

SDL_Event focusEvent(bool gained)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    return e;
}

class DInput : public testing::Test {
protected:
    void SetUp() override
    {
        platform::setForeground(true);
        platform::setForeground(false); // empties the table
        platform::setForeground(true);
    }
    void TearDown() override
    {
        Brak::dinput::setTestSwitches({});
        platform::setForeground(true);
    }

    // A keyboard set up as the game does it; null on any failure.
    static IDirectInputDevice8A* keyboard(IDirectInput8A** input)
    {
        *input = nullptr;
        if (FAILED(DirectInput8Create(GetModuleHandleA(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8A,
                reinterpret_cast<LPVOID*>(input), nullptr)))
            return nullptr;
        IDirectInputDevice8A* device = nullptr;
        if (FAILED((*input)->CreateDevice(GUID_SysKeyboard, &device, nullptr)))
            return nullptr;
        EXPECT_EQ(device->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
        EXPECT_EQ(device->SetDataFormat(&c_dfDIKeyboard), DI_OK);
        return device;
    }
};

TEST(ModuleHandle, ProgramModuleIsOneNonNullHandle)
{
    EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
    EXPECT_EQ(GetModuleHandleA(nullptr), GetModuleHandleA(nullptr));
    EXPECT_EQ(GetModuleHandleA("other.dll"), nullptr);
}

TEST(KeyCodes, ScanCodesMapToTheKeyboardsOwnNumbers)
{
    struct Case {
        SDL_Scancode scancode;
        int code;
    };
    // The default game bindings, and the extended keys with the high bit.
    const Case cases[] = {
        {SDL_SCANCODE_UP, DIK_UP}, {SDL_SCANCODE_DOWN, DIK_DOWN}, {SDL_SCANCODE_LEFT, DIK_LEFT},
        {SDL_SCANCODE_RIGHT, DIK_RIGHT}, {SDL_SCANCODE_A, DIK_A}, {SDL_SCANCODE_D, DIK_D}, {SDL_SCANCODE_W, DIK_W},
        {SDL_SCANCODE_S, DIK_S}, {SDL_SCANCODE_G, DIK_G}, {SDL_SCANCODE_SPACE, DIK_SPACE}, {SDL_SCANCODE_E, DIK_E},
        {SDL_SCANCODE_Q, DIK_Q}, {SDL_SCANCODE_1, DIK_1}, {SDL_SCANCODE_2, DIK_2}, {SDL_SCANCODE_3, DIK_3},
        {SDL_SCANCODE_I, DIK_I}, {SDL_SCANCODE_R, DIK_R}, {SDL_SCANCODE_B, DIK_B}, {SDL_SCANCODE_C, DIK_C},
        {SDL_SCANCODE_F1, DIK_F1}, {SDL_SCANCODE_F8, DIK_F8}, {SDL_SCANCODE_LCTRL, DIK_LCONTROL},
        {SDL_SCANCODE_LALT, DIK_LMENU}, {SDL_SCANCODE_LSHIFT, DIK_LSHIFT}, {SDL_SCANCODE_Z, DIK_Z},
        {SDL_SCANCODE_X, DIK_X}, {SDL_SCANCODE_V, DIK_V}, {SDL_SCANCODE_F, DIK_F}, {SDL_SCANCODE_ESCAPE, DIK_ESCAPE},
        {SDL_SCANCODE_PAGEUP, DIK_PRIOR}, {SDL_SCANCODE_PAGEDOWN, DIK_NEXT}, {SDL_SCANCODE_6, DIK_6},
        {SDL_SCANCODE_5, DIK_5}, {SDL_SCANCODE_4, DIK_4}, {SDL_SCANCODE_TAB, DIK_TAB},
        {SDL_SCANCODE_GRAVE, DIK_GRAVE}, {SDL_SCANCODE_7, DIK_7}, {SDL_SCANCODE_0, DIK_0},
        {SDL_SCANCODE_RCTRL, DIK_RCONTROL}, {SDL_SCANCODE_RALT, DIK_RMENU}, {SDL_SCANCODE_F12, DIK_F12},
        {SDL_SCANCODE_KP_ENTER, DIK_NUMPADENTER}, {SDL_SCANCODE_DELETE, DIK_DELETE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::keyCodeOfScancode(c.scancode), c.code) << SDL_GetScancodeName(c.scancode);
    // The numbers the bindings name, pinned once.
    EXPECT_EQ(DIK_UP, 200);
    EXPECT_EQ(DIK_NEXT, 209);
    EXPECT_EQ(DIK_RMENU, 184);
    EXPECT_EQ(DIK_GRAVE, 41);
    EXPECT_EQ(platform::keyCodeOfScancode(SDL_SCANCODE_UNKNOWN), 0);
    EXPECT_EQ(platform::keyCodeOfScancode(-1), 0);
    EXPECT_EQ(platform::keyCodeOfScancode(SDL_NUM_SCANCODES), 0);
}

TEST_F(DInput, CreationRefusesOtherVersionsInterfacesDevicesAndFormats)
{
    void* out = reinterpret_cast<void*>(1);
    const HINSTANCE module = GetModuleHandleA(nullptr);
    EXPECT_EQ(DirectInput8Create(module, 0x0700, IID_IDirectInput8A, &out, nullptr), DIERR_OLDDIRECTINPUTVERSION);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(DirectInput8Create(module, 0x0900, IID_IDirectInput8A, &out, nullptr), DIERR_BETADIRECTINPUTVERSION);
    EXPECT_EQ(DirectInput8Create(module, 0x0800, IID_IUnknown, &out, nullptr), DIERR_NOINTERFACE);
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8A, &out, nullptr), DIERR_INVALIDPARAM);
    EXPECT_EQ(DirectInput8Create(module, 0x0800, IID_IDirectInput8A, nullptr, nullptr), E_POINTER);

    IDirectInput8A* input = nullptr;
    IDirectInputDevice8A* device = keyboard(&input);
    ASSERT_NE(device, nullptr);
    IDirectInputDevice8A* other = reinterpret_cast<IDirectInputDevice8A*>(1);
    EXPECT_EQ(input->CreateDevice(GUID_ConstantForce, &other, nullptr), DIERR_DEVICENOTREG);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(input->CreateDevice(Brak::dinput::joystickInstanceGuid(12345), &other, nullptr), DIERR_DEVICENOTREG);

    const DIDATAFORMAT copy = c_dfDIKeyboard;
    EXPECT_EQ(device->SetDataFormat(&copy), DIERR_INVALIDPARAM);
    EXPECT_EQ(device->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE), DIERR_INVALIDPARAM);
    EXPECT_EQ(device->SetCooperativeLevel(nullptr, DISCL_FOREGROUND | DISCL_BACKGROUND | DISCL_NONEXCLUSIVE),
        DIERR_INVALIDPARAM);

    std::array<std::uint8_t, 256> state{};
    EXPECT_EQ(device->GetDeviceState(256, state.data()), DIERR_NOTACQUIRED);
    ASSERT_EQ(device->Acquire(), DI_OK);
    EXPECT_EQ(device->Acquire(), DI_NOEFFECT);
    EXPECT_EQ(device->GetDeviceState(255, state.data()), DIERR_INVALIDPARAM);
    EXPECT_EQ(device->GetDeviceState(256, nullptr), DIERR_INVALIDPARAM);
    EXPECT_EQ(device->GetDeviceState(256, state.data()), DI_OK);
    EXPECT_EQ(device->Unacquire(), DI_OK);
    EXPECT_EQ(device->GetDeviceState(256, state.data()), DIERR_NOTACQUIRED);
    device->Release();
    input->Release();
}

TEST_F(DInput, EachCreationStepFailsOnRequest)
{
    using Switches = Brak::dinput::TestSwitches;
    bool Switches::*const steps[] = {&Switches::failCreate, &Switches::failCreateDevice,
        &Switches::failSetCooperativeLevel, &Switches::failSetDataFormat, &Switches::failAcquire};
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        Switches s;
        s.*steps[i] = true;
        Brak::dinput::setTestSwitches(s);
        IDirectInput8A* input = nullptr;
        IDirectInputDevice8A* device = nullptr;
        HRESULT failed = S_OK;
        HRESULT hr = DirectInput8Create(GetModuleHandleA(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8A,
            reinterpret_cast<LPVOID*>(&input), nullptr);
        if (FAILED(hr))
            failed = hr;
        else if (FAILED(hr = input->CreateDevice(GUID_SysKeyboard, &device, nullptr)))
            failed = hr;
        else if (FAILED(hr = device->SetCooperativeLevel(nullptr, 6)))
            failed = hr;
        else if (FAILED(hr = device->SetDataFormat(&c_dfDIKeyboard)))
            failed = hr;
        else if (FAILED(hr = device->Acquire()))
            failed = hr;
        EXPECT_EQ(failed, E_FAIL) << "step " << i;
        // Exactly this step failed: the ones before it made their objects.
        EXPECT_EQ(input != nullptr, i > 0) << "step " << i;
        EXPECT_EQ(device != nullptr, i > 1) << "step " << i;
        if (device)
            device->Release();
        if (input)
            input->Release();
    }
}

TEST_F(DInput, StateFollowsTheFedKeysAndFocus)
{
    IDirectInput8A* input = nullptr;
    IDirectInputDevice8A* device = keyboard(&input);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->Acquire(), DI_OK);
    std::array<std::uint8_t, 256> state{};

    platform::feedInputEvent(keyEvent(SDL_SCANCODE_UP, true));
    platform::feedInputEvent(keyEvent(SDL_SCANCODE_A, true));
    ASSERT_EQ(device->GetDeviceState(256, state.data()), DI_OK);
    EXPECT_EQ(state[DIK_UP], 0x80);
    EXPECT_EQ(state[DIK_A], 0x80);
    EXPECT_EQ(state[DIK_DOWN], 0);
    platform::feedInputEvent(keyEvent(SDL_SCANCODE_A, false));
    ASSERT_EQ(device->GetDeviceState(256, state.data()), DI_OK);
    EXPECT_EQ(state[DIK_A], 0);
    EXPECT_EQ(state[DIK_UP], 0x80);

    // Focus loss: the keys go up, the device is unacquired, and stays so in
    // the background.
    platform::feedInputEvent(focusEvent(false));
    EXPECT_FALSE(platform::isForeground());
    std::array<std::uint8_t, 256> table{};
    table.fill(0xFF);
    platform::copyKeyTable(table.data());
    EXPECT_EQ(table[DIK_UP], 0);
    EXPECT_EQ(device->GetDeviceState(256, state.data()), DIERR_INPUTLOST);
    EXPECT_EQ(device->Acquire(), DIERR_OTHERAPPHASPRIO);

    platform::feedInputEvent(focusEvent(true));
    platform::feedInputEvent(keyEvent(SDL_SCANCODE_DOWN, true));
    EXPECT_EQ(device->GetDeviceState(256, state.data()), DIERR_INPUTLOST) << "needs a new Acquire";
    ASSERT_EQ(device->Acquire(), DI_OK);
    ASSERT_EQ(device->GetDeviceState(256, state.data()), DI_OK);
    EXPECT_EQ(state[DIK_DOWN], 0x80);
    EXPECT_EQ(state[DIK_UP], 0);
    platform::feedInputEvent(keyEvent(SDL_SCANCODE_DOWN, false));
    device->Release();
    input->Release();
}

TEST_F(DInput, BackgroundDeviceKeepsItsAcquisitionAcrossFocusLoss)
{
    IDirectInput8A* input = nullptr;
    IDirectInputDevice8A* device = keyboard(&input);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
    ASSERT_EQ(device->Acquire(), DI_OK);
    platform::feedInputEvent(focusEvent(false));
    std::array<std::uint8_t, 256> state{};
    EXPECT_EQ(device->GetDeviceState(256, state.data()), DI_OK);
    device->Release();
    input->Release();
}

// Virtual joysticks and a recording haptic backend for one test.
class DInputDevices : public DInput {
protected:
    void SetUp() override
    {
        DInput::SetUp();
        SDL_InitSubSystem(SDL_INIT_JOYSTICK);
        Brak::dinput::setHapticBackend(&haptics);
        ASSERT_EQ(DirectInput8Create(GetModuleHandleA(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8A,
                      reinterpret_cast<LPVOID*>(&input), nullptr),
            DI_OK);
    }
    void TearDown() override
    {
        for (IUnknown* d : made)
            d->Release();
        input->Release();
        for (auto it = sticks.rbegin(); it != sticks.rend(); ++it)
            SDL_JoystickDetachVirtual(*it);
        Brak::dinput::setHapticBackend(nullptr);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        DInput::TearDown();
    }
    SDL_JoystickID attach(int axes, int buttons)
    {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, axes, buttons, 0);
        EXPECT_GE(index, 0);
        sticks.push_back(index);
        return SDL_JoystickGetDeviceInstanceID(index);
    }
    IDirectInputDevice8A* create(REFGUID guid, const DIDATAFORMAT* format, DWORD buffer = 16)
    {
        IDirectInputDevice8A* d = nullptr;
        EXPECT_EQ(input->CreateDevice(guid, &d, nullptr), DI_OK);
        if (!d)
            return nullptr;
        made.push_back(d);
        EXPECT_EQ(d->SetDataFormat(format), DI_OK);
        DIPROPDWORD size{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, buffer};
        EXPECT_EQ(d->SetProperty(DIPROP_BUFFERSIZE, &size.diph), DI_OK);
        return d;
    }
    static std::vector<DIDEVICEOBJECTDATA> take(IDirectInputDevice8A* d, HRESULT* result = nullptr)
    {
        DIDEVICEOBJECTDATA data[32];
        DWORD n = 32;
        const HRESULT hr = d->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &n, 0);
        if (result)
            *result = hr;
        return FAILED(hr) ? std::vector<DIDEVICEOBJECTDATA>{} : std::vector<DIDEVICEOBJECTDATA>(data, data + n);
    }
    static SDL_Event axis(SDL_JoystickID stick, int a, int value)
    {
        SDL_Event e{};
        e.type = SDL_JOYAXISMOTION;
        e.jaxis.which = stick;
        e.jaxis.axis = Uint8(a);
        e.jaxis.value = Sint16(value);
        return e;
    }

    IDirectInput8A* input = nullptr;
    Brak::dinput::CRecordingHaptics haptics;
    std::vector<IUnknown*> made;
    std::vector<int> sticks;
};

BOOL collect(LPCDIDEVICEINSTANCEA d, LPVOID ref)
{
    static_cast<std::vector<DIDEVICEINSTANCEA>*>(ref)->push_back(*d);
    return DIENUM_CONTINUE;
}

TEST_F(DInputDevices, EnumerationListsEachClassAndTheNthCreationCanFail)
{
    const SDL_JoystickID plain = attach(2, 4);
    const SDL_JoystickID feedback = attach(3, 8);
    haptics.addStick(feedback, 2);
    struct Case {
        DWORD deviceClass, flags;
        std::vector<GUID> guids;
    };
    const GUID plainGuid = Brak::dinput::joystickInstanceGuid(plain);
    const GUID feedbackGuid = Brak::dinput::joystickInstanceGuid(feedback);
    const Case cases[] = {
        {DI8DEVCLASS_KEYBOARD, DIEDFL_ATTACHEDONLY, {GUID_SysKeyboard}},
        {DI8DEVCLASS_POINTER, DIEDFL_ATTACHEDONLY, {GUID_SysMouse}},
        {DI8DEVCLASS_GAMECTRL, DIEDFL_ATTACHEDONLY, {plainGuid, feedbackGuid}},
        {DI8DEVCLASS_GAMECTRL, DIEDFL_FORCEFEEDBACK, {feedbackGuid}},
        {DI8DEVCLASS_ALL, 0, {GUID_SysKeyboard, GUID_SysMouse, plainGuid, feedbackGuid}},
    };
    for (const Case& c : cases) {
        std::vector<DIDEVICEINSTANCEA> found;
        ASSERT_EQ(input->EnumDevices(c.deviceClass, collect, &found, c.flags), DI_OK);
        ASSERT_EQ(found.size(), c.guids.size()) << c.deviceClass;
        for (std::size_t i = 0; i < found.size(); ++i)
            EXPECT_TRUE(found[i].guidInstance == c.guids[i]) << c.deviceClass << " " << i;
    }
    std::vector<DIDEVICEINSTANCEA> keyboards;
    input->EnumDevices(DI8DEVCLASS_KEYBOARD, collect, &keyboards, 0);
    EXPECT_EQ(keyboards.at(0).dwDevType & 0xFF, 0x13u);

    IDirectInputDevice8A* pad = create(feedbackGuid, &c_dfDIJoystick2);
    DIDEVCAPS caps{};
    caps.dwSize = sizeof(caps);
    ASSERT_EQ(pad->GetCapabilities(&caps), DI_OK);
    EXPECT_TRUE(caps.dwFlags & DIDC_FORCEFEEDBACK);
    EXPECT_EQ(caps.dwAxes, 3u);
    EXPECT_EQ(caps.dwButtons, 8u);

    Brak::dinput::TestSwitches s;
    s.failCreateDevice = true;
    s.failCreateDeviceNumber = 2;
    Brak::dinput::setTestSwitches(s);
    const GUID order[] = {GUID_SysKeyboard, plainGuid, GUID_SysMouse};
    for (std::size_t i = 0; i < 3; ++i) {
        IDirectInputDevice8A* d = nullptr;
        EXPECT_EQ(input->CreateDevice(order[i], &d, nullptr), i == 1 ? E_FAIL : DI_OK) << i;
        if (d)
            d->Release();
    }
}

TEST_F(DInputDevices, RingsMergeAxisEventsAndReportOverflow)
{
    const SDL_JoystickID stick = attach(3, 8);
    IDirectInputDevice8A* pad = create(Brak::dinput::joystickInstanceGuid(stick), &c_dfDIJoystick2, 3);
    DIPROPRANGE range{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, -100, 100};
    ASSERT_EQ(pad->SetProperty(DIPROP_RANGE, &range.diph), DI_OK);
    HRESULT hr = S_OK;
    Brak::dinput::feedEvent(axis(stick, 0, 32767));
    take(pad, &hr);
    EXPECT_EQ(hr, DIERR_NOTACQUIRED) << "nothing is kept before the acquisition";
    ASSERT_EQ(pad->Acquire(), DI_OK);

    // One axis in a row merges into its newest value.
    Brak::dinput::feedEvent(axis(stick, 0, 32767));
    Brak::dinput::feedEvent(axis(stick, 0, -16384));
    Brak::dinput::feedEvent(axis(stick, 1, 16384));
    Brak::dinput::feedEvent(axis(stick, 0, 0));
    auto events = take(pad, &hr);
    EXPECT_EQ(hr, DI_OK);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].dwOfs, DIJOFS_X);
    EXPECT_EQ(LONG(events[0].dwData), -50);
    EXPECT_EQ(events[1].dwOfs, DIJOFS_Y);
    EXPECT_EQ(LONG(events[1].dwData), 50);
    EXPECT_EQ(LONG(events[2].dwData), 0);
    EXPECT_LT(events[0].dwSequence, events[2].dwSequence);

    // Full: the oldest goes and the next read says so, once.
    for (int b = 0; b < 5; ++b) {
        SDL_Event e{};
        e.type = SDL_JOYBUTTONDOWN;
        e.jbutton.which = stick;
        e.jbutton.button = Uint8(b);
        Brak::dinput::feedEvent(e);
    }
    DIDEVICEOBJECTDATA one;
    DWORD n = 1;
    EXPECT_EQ(pad->GetDeviceData(sizeof(one), &one, &n, DIGDD_PEEK), DI_BUFFEROVERFLOW);
    EXPECT_EQ(one.dwOfs, DIJOFS_BUTTON(2));
    events = take(pad, &hr);
    EXPECT_EQ(hr, DI_BUFFEROVERFLOW);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].dwOfs, DIJOFS_BUTTON(4));
    EXPECT_EQ(events[2].dwData, 0x80u);
    take(pad, &hr);
    EXPECT_EQ(hr, DI_OK);

    // The mouse read as a stick sums its motion; the wheel is 120 a notch.
    IDirectInputDevice8A* mouse = create(GUID_SysMouse, &c_dfDIJoystick2);
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.xrel = 3;
    Brak::dinput::feedEvent(motion);
    motion.motion.xrel = -5;
    Brak::dinput::feedEvent(motion);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 1;
    Brak::dinput::feedEvent(wheel);
    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.button = SDL_BUTTON_X2;
    Brak::dinput::feedEvent(button);
    events = take(mouse);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(LONG(events[0].dwData), -2);
    EXPECT_EQ(events[1].dwOfs, DIJOFS_Z);
    EXPECT_EQ(LONG(events[1].dwData), 120);
    EXPECT_EQ(events[2].dwOfs, DIJOFS_BUTTON(4));
}

TEST_F(DInputDevices, FocusLossEmptiesForegroundRingsOnly)
{
    IDirectInputDevice8A* front = create(GUID_SysKeyboard, &c_dfDIKeyboard);
    IDirectInputDevice8A* back = create(GUID_SysKeyboard, &c_dfDIKeyboard);
    ASSERT_EQ(front->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
    ASSERT_EQ(front->Acquire(), DI_OK);
    ASSERT_EQ(back->Acquire(), DI_OK) << "no level: background";
    Brak::dinput::feedEvent(keyEvent(SDL_SCANCODE_A, true));
    SDL_Event repeat = keyEvent(SDL_SCANCODE_A, true);
    repeat.key.repeat = 1;
    Brak::dinput::feedEvent(repeat);
    Brak::dinput::feedEvent(focusEvent(false));
    Brak::dinput::feedEvent(keyEvent(SDL_SCANCODE_A, false));
    HRESULT hr = S_OK;
    EXPECT_TRUE(take(front, &hr).empty());
    EXPECT_EQ(hr, DIERR_INPUTLOST);
    const auto events = take(back);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].dwOfs, DWORD(DIK_A));
    EXPECT_EQ(events[0].dwData, 0x80u);
    EXPECT_EQ(events[1].dwData, 0u);

    Brak::dinput::feedEvent(focusEvent(true));
    ASSERT_EQ(front->Acquire(), DI_OK);
    EXPECT_TRUE(take(front, &hr).empty());
    EXPECT_EQ(hr, DI_OK);
}

TEST_F(DInputDevices, SystemMouseStateIsTheMotionSinceTheLastRead)
{
    IDirectInputDevice8A* mouse = create(GUID_SysMouse, &c_dfDIMouse2);
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.xrel = 3;
    motion.motion.yrel = -1;
    Brak::dinput::feedEvent(motion);
    Brak::dinput::feedEvent(motion);
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.button = SDL_BUTTON_LEFT;
    Brak::dinput::feedEvent(press);
    DIMOUSESTATE2 state{};
    ASSERT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);
    EXPECT_EQ(state.lX, 6);
    EXPECT_EQ(state.lY, -2);
    EXPECT_EQ(state.rgbButtons[0], 0x80);
    ASSERT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);
    EXPECT_EQ(state.lX, 0);
    EXPECT_EQ(state.rgbButtons[0], 0x80);
    EXPECT_EQ(mouse->GetDeviceState(16, &state), DIERR_INVALIDPARAM);
}

TEST_F(DInputDevices, EffectsNeedTheExclusiveLevelAndReachSdlConverted)
{
    const SDL_JoystickID stick = attach(3, 8);
    haptics.addStick(stick, 2);
    IDirectInputDevice8A* pad = create(Brak::dinput::joystickInstanceGuid(stick), &c_dfDIJoystick2);

    DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
    LONG direction[2] = {3, -4};
    DICONSTANTFORCE force{10000};
    DIENVELOPE envelope{sizeof(DIENVELOPE), 5000, 1500, 0, 2500};
    DIEFFECT e{sizeof(DIEFFECT), DIEFF_OBJECTOFFSETS | DIEFF_CARTESIAN, 1500, 0, 5000, DIEB_NOTRIGGER, 0, 2, axes,
        direction, &envelope, sizeof(force), &force, 0};
    IDirectInputEffect* effect = nullptr;
    EXPECT_EQ(pad->CreateEffect(GUID_ConstantForce, &e, &effect, nullptr), DIERR_NOTEXCLUSIVEACQUIRED);
    ASSERT_EQ(pad->SetCooperativeLevel(nullptr, DISCL_EXCLUSIVE | DISCL_FOREGROUND), DI_OK);
    ASSERT_EQ(pad->CreateEffect(GUID_ConstantForce, &e, &effect, nullptr), DI_OK);
    made.insert(made.begin(), effect);
    const auto created = haptics.callsOf("new");
    ASSERT_EQ(created.size(), 1u);
    const SDL_HapticConstant& c = created[0].parameters.constant;
    EXPECT_EQ(created[0].parameters.type, SDL_HAPTIC_CONSTANT);
    EXPECT_EQ(c.direction.dir[0], 3);
    EXPECT_EQ(c.direction.dir[1], -4);
    EXPECT_EQ(c.length, 2u) << "1.5 ms rounds to even";
    EXPECT_EQ(c.level, 16384) << "full force at half gain";
    EXPECT_EQ(c.attack_level, 8192);
    EXPECT_EQ(c.attack_length, 2);
    EXPECT_EQ(c.fade_length, 2);

    EXPECT_EQ(effect->Start(1, 0), DIERR_NOTEXCLUSIVEACQUIRED);
    ASSERT_EQ(pad->Acquire(), DI_OK);
    EXPECT_EQ(effect->Start(INFINITE, 0), DI_OK);
    ASSERT_EQ(haptics.callsOf("run").size(), 1u);
    EXPECT_EQ(haptics.callsOf("run")[0].iterations, SDL_HAPTIC_INFINITY);

    // Only the named parameters change; DIEP_START plays it once.
    LONG angle[2] = {27000, 0};
    DIEFFECT polar = e;
    polar.dwFlags = DIEFF_OBJECTOFFSETS | DIEFF_POLAR;
    polar.rglDirection = angle;
    force.lMagnitude = -2000;
    ASSERT_EQ(effect->SetParameters(&polar, DIEP_DIRECTION | DIEP_START), DI_OK);
    const auto updated = haptics.callsOf("update");
    ASSERT_EQ(updated.size(), 1u);
    EXPECT_EQ(updated[0].parameters.constant.direction.type, SDL_HAPTIC_POLAR);
    EXPECT_EQ(updated[0].parameters.constant.direction.dir[0], 27000);
    EXPECT_EQ(updated[0].parameters.constant.level, 16384);
    EXPECT_EQ(haptics.callsOf("run").back().iterations, 1u);
    EXPECT_EQ(effect->SetParameters(nullptr, DIEP_DIRECTION), DIERR_INVALIDPARAM);

    // Losing the focus stops every effect.
    const std::size_t stops = haptics.callsOf("stop").size();
    Brak::dinput::feedEvent(focusEvent(false));
    EXPECT_EQ(haptics.callsOf("stop").size(), stops + 1);
    EXPECT_EQ(effect->Start(1, 0), DIERR_NOTEXCLUSIVEACQUIRED);
}

} // namespace
