// The keyboard device over the platform key table: creation checks, key
// codes, and acquisition across focus changes.
#include "platform/dinput/DInput.h"
#include "platform/win32/Input.h"
#include "platform/win32/System.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <array>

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
    IDirectInputDevice8A* mouse = reinterpret_cast<IDirectInputDevice8A*>(1);
    EXPECT_EQ(input->CreateDevice(GUID_SysMouse, &mouse, nullptr), DIERR_DEVICENOTREG);
    EXPECT_EQ(mouse, nullptr);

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

} // namespace
