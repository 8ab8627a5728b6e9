/*
 * Polls the system keyboard through DirectInput into one member buffer. Construction only
 * registers for device notifications; validate opens and acquires the keyboard, invalidate closes
 * it, and getState reads between the two. The ready flag, raised only as validate ends, gates
 * every read.
 */
#include "engine/render/input/KeyboardStates.h"

#include "engine/render/core/DirectXException.h"
#include "engine/render/framework/Framework.h"
#include "platform/win32/System.h"

namespace Brak {

JKeyboardStates::JKeyboardStates() { registerDeviceNotify(this, 0); }

JKeyboardStates::~JKeyboardStates()
{
    unregisterDeviceNotify(this, 0);
    if (device)
        device->Unacquire();
}

void JKeyboardStates::clone(CRefPtr<JSceneGraphObject>& out, CloneMap*) const
{
    // Sharers also share the state buffer, so a read through one overwrites what another still
    // points at.
    out = const_cast<JKeyboardStates*>(this);
}

void JKeyboardStates::validate()
{
    // A failed re-validation must not leave a ready object without a device.
    ready = false;
    if (device)
        device->Unacquire();
    device = nullptr;
    directInput = nullptr;
    IDirectInput8A* input = nullptr;
    if (FAILED(DirectInput8Create(GetModuleHandleA(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8A,
            reinterpret_cast<LPVOID*>(&input), nullptr)))
        return;
    // Attach takes over the reference the create call returned; plain assignment would add a
    // second and leak it.
    directInput.Attach(input);
    IDirectInputDevice8A* keyboard = nullptr;
    if (FAILED(directInput->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr)))
        return;
    device.Attach(keyboard);
    // The data format must be set before Acquire. A failure here keeps the device but leaves ready
    // false, so getState returns null.
    if (FAILED(device->SetCooperativeLevel(getMainWindow(), DISCL_NONEXCLUSIVE | DISCL_FOREGROUND)) ||
        FAILED(device->SetDataFormat(&c_dfDIKeyboard)) || FAILED(device->Acquire()))
        return;
    ready = true;
}

void JKeyboardStates::invalidate()
{
    if (device)
        device->Unacquire();
    device = nullptr;
    directInput = nullptr;
}

const std::uint8_t* JKeyboardStates::getState()
{
    if (!ready)
        return nullptr;
    if (!device)
        raiseComError(E_POINTER);
    // Foreground access is lost with the focus, which makes this read fail.
    if (SUCCEEDED(device->GetDeviceState(DWORD(state.size()), state.data())))
        return state.data();
    // The window may have come back to the foreground: one re-acquire.
    if (FAILED(device->Acquire()))
        return nullptr;
    if (SUCCEEDED(device->GetDeviceState(DWORD(state.size()), state.data())))
        return state.data();
    return nullptr;
}

} // namespace Brak
