#include "platform/dinput/DInput.h"

#include "platform/win32/Input.h"

#include <atomic>
#include <cstring>

const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), 16, 2, 256, 256, nullptr};

namespace {

Brak::dinput::TestSwitches switches;

// The reference count shared by the two interface implementations below.
class CCounted {
protected:
    virtual ~CCounted() = default;
    ULONG addRef() { return ++count; }
    ULONG release()
    {
        const ULONG left = --count;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<ULONG> count{1};
};

class CKeyboardDevice final : public IDirectInputDevice8A, private CCounted {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override { return queryUnknownOnly(this, riid, object); }
    ULONG AddRef() override { return addRef(); }
    ULONG Release() override { return release(); }

    HRESULT Acquire() override
    {
        if (switches.failAcquire)
            return E_FAIL;
        if (!format || !levelSet)
            return DIERR_INVALIDPARAM;
        if (foregroundOnly && !platform::isForeground())
            return DIERR_OTHERAPPHASPRIO;
        if (isAcquired())
            return DI_NOEFFECT;
        acquired = true;
        acquiredAt = platform::getFocusLossCount();
        return DI_OK;
    }
    HRESULT Unacquire() override
    {
        if (!isAcquired()) {
            acquired = false;
            return DI_NOEFFECT;
        }
        acquired = false;
        return DI_OK;
    }
    HRESULT GetDeviceState(DWORD size, LPVOID data) override
    {
        if (!data || !format || size != format->dwDataSize)
            return DIERR_INVALIDPARAM;
        if (!isAcquired())
            return acquired ? DIERR_INPUTLOST : DIERR_NOTACQUIRED;
        platform::copyKeyTable(static_cast<std::uint8_t*>(data));
        return DI_OK;
    }
    HRESULT SetDataFormat(const DIDATAFORMAT* newFormat) override
    {
        if (switches.failSetDataFormat)
            return E_FAIL;
        if (newFormat != &c_dfDIKeyboard)
            return DIERR_INVALIDPARAM;
        if (isAcquired())
            return DIERR_INVALIDPARAM;
        format = newFormat;
        return DI_OK;
    }
    HRESULT SetCooperativeLevel(HWND, DWORD flags) override
    {
        if (switches.failSetCooperativeLevel)
            return E_FAIL;
        const DWORD access = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
        const DWORD place = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
        if ((access != DISCL_EXCLUSIVE && access != DISCL_NONEXCLUSIVE) ||
            (place != DISCL_FOREGROUND && place != DISCL_BACKGROUND))
            return DIERR_INVALIDPARAM;
        foregroundOnly = place == DISCL_FOREGROUND;
        levelSet = true;
        return DI_OK;
    }

private:
    // A focus loss since the acquisition unacquires a foreground device.
    bool isAcquired() const
    {
        return acquired && (!foregroundOnly || acquiredAt == platform::getFocusLossCount());
    }

    const DIDATAFORMAT* format = nullptr;
    bool levelSet = false;
    bool foregroundOnly = false;
    bool acquired = false;
    std::uint32_t acquiredAt = 0;
};

class CDirectInput final : public IDirectInput8A, private CCounted {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (object && riid == IID_IDirectInput8A) {
            AddRef();
            *object = static_cast<IDirectInput8A*>(this);
            return S_OK;
        }
        return queryUnknownOnly(this, riid, object);
    }
    ULONG AddRef() override { return addRef(); }
    ULONG Release() override { return release(); }

    HRESULT CreateDevice(REFGUID device, IDirectInputDevice8A** out, IUnknown* outer) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (switches.failCreateDevice)
            return E_FAIL;
        if (outer)
            return DIERR_NOINTERFACE;
        if (device != GUID_SysKeyboard)
            return DIERR_DEVICENOTREG;
        *out = new CKeyboardDevice;
        return DI_OK;
    }
};

} // namespace

HRESULT DirectInput8Create(HINSTANCE instance, DWORD version, REFIID iid, LPVOID* out, IUnknown* outer)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (switches.failCreate)
        return E_FAIL;
    if (!instance)
        return DIERR_INVALIDPARAM;
    if (version < DIRECTINPUT_VERSION)
        return DIERR_OLDDIRECTINPUTVERSION;
    if (version > DIRECTINPUT_VERSION)
        return DIERR_BETADIRECTINPUTVERSION;
    if (outer)
        return DIERR_NOINTERFACE;
    if (iid != IID_IDirectInput8A)
        return DIERR_NOINTERFACE;
    *out = static_cast<IDirectInput8A*>(new CDirectInput);
    return DI_OK;
}

namespace Brak::dinput {

void setTestSwitches(const TestSwitches& value) { switches = value; }
TestSwitches getTestSwitches() { return switches; }

} // namespace Brak::dinput
