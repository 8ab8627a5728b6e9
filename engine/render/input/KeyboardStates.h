// Brak::JKeyboardStates: a snapshot of the whole keyboard through
// DirectInput 8: 256 bytes, one per DIK code, the high bit set while the
// key is down. Keyboards are shared by clones, never copied.
#pragma once

#include "engine/core/scene/SceneGraphObject.h"
#include "engine/core/values/DeviceNotify.h"
#include "platform/com/ComPtr.h"
#include "platform/dinput/DInput.h"

#include <array>
#include <cstdint>

namespace Brak {

class JKeyboardStates : public JSceneGraphObject, public ID3DDeviceNotify {
public:
    // Not ready, no interfaces; registers in device registry 0.
    JKeyboardStates();
    // Unregisters; the references release the device and the interface.
    ~JKeyboardStates() override;
    JKeyboardStates(const JKeyboardStates&) = delete;
    JKeyboardStates& operator=(const JKeyboardStates&) = delete;

    // This object, one more reference.
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    // The 256 state bytes, or null when there is no state: not ready, or
    // the read and one re-acquire failed. Raises the COM error E_POINTER when
    // ready without a device (read after an invalidation that was not
    // followed by a validation).
    const std::uint8_t* getState();

    bool isReady() const { return ready; }
    IDirectInput8A* getDirectInput() const { return directInput; }
    IDirectInputDevice8A* getDevice() const { return device; }

protected:
    // Creates the input objects: DirectInput8Create, CreateDevice,
    // SetCooperativeLevel, SetDataFormat, Acquire. Ready only when every
    // step succeeded; the flag is cleared before the first.
    void validate() override;
    // Unacquires and releases the device, then the DirectInput interface.
    // The ready flag is left as it was.
    void invalidate() override;

private:
    _com_ptr_t<IDirectInput8A> directInput;
    _com_ptr_t<IDirectInputDevice8A> device;
    std::array<std::uint8_t, 256> state{};
    bool ready = false;
};

} // namespace Brak
