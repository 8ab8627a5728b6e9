/*
 * Provides DirectInput 8 keyboards, mice, joysticks and force-feedback effects on top of SDL.
 * Events enter through feedEvent, which offers each to the live devices; an acquired device turns
 * it into current state for GetDeviceState and, if it has a buffer, into entries for
 * GetDeviceData. A caller sets a data format before it acquires, and an exclusive cooperative
 * level before it creates effects. Losing the focus ends the acquisition of a foreground device
 * until Acquire is called again. An effect holds a reference to its device, which in turn lists
 * its effects so they can be halted together.
 */
#include "platform/dinput/DInput.h"

#include "platform/dinput/Haptic.h"
#include "platform/win32/Input.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

// Devices recognise these formats by address, not by content, so SetDataFormat refuses a copy. The
// fourth number is the record size GetDeviceState insists on: 256, 272 or 20 bytes.
const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), 16, 2, 256, 256, nullptr};
const DIDATAFORMAT c_dfDIJoystick2 = {sizeof(DIDATAFORMAT), 16, 1, 272, 164, nullptr};
const DIDATAFORMAT c_dfDIMouse2 = {sizeof(DIDATAFORMAT), 16, 2, 20, 11, nullptr};

namespace {

Brak::dinput::TestSwitches switches;
// Counts CreateDevice calls since the last setTestSwitches, failed ones included, so that a switch
// can pick out one call by its number.
unsigned createDeviceCalls = 0;
// One counter for all devices, so entries taken from the keyboard's and the mouse's rings can be
// put in order against each other.
DWORD sequence = 0;

// SDL's joystick and haptic subsystems, held by every DirectInput object and
// every open controller.
int sdlUsers = 0;
// Remembers whether the haptic subsystem came up, so that dropSdl quits only what was started.
bool hapticUp = false;

void holdSdl()
{
    // Only the first holder starts the subsystems. Each call needs one dropSdl to match it, and
    // the last of those shuts them down.
    if (sdlUsers++ > 0)
        return;
    SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    hapticUp = SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;
}

void dropSdl()
{
    if (--sdlUsers > 0)
        return;
    if (hapticUp)
        SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    hapticUp = false;
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

// Half to even, as the FPU rounds.
long long roundEven(double value) { return static_cast<long long>(std::nearbyint(value)); }

// Microseconds to SDL's milliseconds; INFINITE stays infinite.
std::uint32_t toMs(DWORD us) { return us == INFINITE ? SDL_HAPTIC_INFINITY : std::uint32_t(roundEven(us / 1000.0)); }
// SDL keeps these times in 16 bits, so long ones stop at 65535 ms. Ties go to the even number:
// 1500 and 2500 microseconds both give 2 ms.
std::uint16_t toMs16(DWORD us) { return std::uint16_t(std::min<long long>(roundEven(us / 1000.0), 0xFFFF)); }
// DirectInput levels (10000 full) to SDL's (32767 full).
std::int16_t toLevel(double level)
{
    // Full level 10000 gives 32767, and 5000 gives 16383.5, which rounds to 16384. Levels beyond
    // full are cut at the limits, the same distance on both sides.
    return std::int16_t(std::clamp<long long>(roundEven(level * 32767.0 / 10000.0), -32767, 32767));
}
std::uint16_t toUnsignedLevel(double level)
{
    // As toLevel, but a negative level becomes 0.
    return std::uint16_t(std::clamp<long long>(roundEven(level * 32767.0 / 10000.0), 0, 32767));
}

// The reference count behind every object here. An object starts with one reference, which belongs
// to whoever created it, and deletes itself when the last is released; the protected destructor
// keeps other code from deleting it directly.
class CCounted {
protected:
    virtual ~CCounted() = default;
    ULONG addRef() { return ++count; }
    ULONG release()
    {
        // Kept in a local because the member is gone once the object has deleted itself.
        const ULONG left = --count;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<ULONG> count{1};
};

enum class Kind { keyboard, mouse, joystick };

// SDL joystick axes 0-7 in the extended joystick record.
constexpr DWORD joystickAxisOffsets[8] = {DIJOFS_X, DIJOFS_Y, DIJOFS_SLIDER0, DIJOFS_Z, DIJOFS_RX, DIJOFS_RY,
    DIJOFS_RZ, DIJOFS_SLIDER1};
// In the same order as joystickAxisOffsets, since EnumObjects uses one index for both.
const char* const joystickAxisNames[8] = {"X Axis", "Y Axis", "Slider", "Z Axis", "X Rotation", "Y Rotation",
    "Z Rotation", "Slider 2"};
// Bounds both the buttons array and buttonCount; the joystick record has room for them from byte
// 48 on.
constexpr int maxJoystickButtons = 128;
constexpr int mouseButtons = 5;

// The SDL scan code of each key code (0: none), and the key names.
struct CKeyNames {
    std::array<int, 256> scancode{};
    CKeyNames()
    {
        // Turns the platform's scan code table around. If several scan codes give the same key
        // code the lowest is kept, as the loop runs upwards and fills only empty entries.
        for (int sc = 1; sc < SDL_NUM_SCANCODES; ++sc)
            if (const int code = platform::keyCodeOfScancode(sc); code && !scancode[std::size_t(code)])
                scancode[std::size_t(code)] = sc;
    }
};
const CKeyNames& keyNames()
{
    // Built on the first call and shared from then on.
    static const CKeyNames names;
    return names;
}

class CDevice;
// Never destroyed: a device that a static owner releases at exit still
// finds the list it leaves.
std::vector<CDevice*>& liveDevices()
{
    static auto* devices = new std::vector<CDevice*>;
    return *devices;
}

// Settings and state of one axis. For a mouse the offsets 0, 4 and 8 stand for X, Y and the wheel.
struct CAxis {
    DWORD offset = 0; // in the joystick record
    DWORD type = 0;
    bool relative = false;
    LONG min = 0;
    LONG max = 65535;
    // In hundredths of a percent of the stick's travel from the centre: 1000 is 10 percent.
    DWORD deadZone = 0;
    LONG value = 0; // absolute: last reported; relative: total
    // False until the axis has sent its first change; before that setAbsoluteAxis compares with
    // the centre and not with value.
    bool reported = false;
};

class CEffect;

class CDevice final : public IDirectInputDevice8A, private CCounted {
public:
    // Takes over an opened joystick, which the destructor closes. Keyboard and mouse pass null.
    CDevice(Kind kind, SDL_Joystick* joystick) : kind(kind), joystick(joystick)
    {
        if (joystick) {
            // A hold of its own, so the controller keeps working when the IDirectInput8A object
            // that made it is released first.
            holdSdl();
            instance = SDL_JoystickInstanceID(joystick);
            // The offset and name tables have 8 entries; further axes are dropped, and handle
            // ignores their events.
            const int axisCount = std::min(SDL_JoystickNumAxes(joystick), 8);
            hapticAxes = Brak::dinput::getHapticBackend().getAxisCount(joystick);
            for (int i = 0; i < axisCount; ++i) {
                CAxis a;
                a.offset = joystickAxisOffsets[i];
                // The first hapticAxes axes are marked as actuators, so with 2 of them the X and Y
                // axes carry the flag.
                a.type = DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(DWORD(i)) | (i < hapticAxes ? DIDFT_FFACTUATOR : 0);
                axes.push_back(a);
            }
            buttonCount = std::clamp(SDL_JoystickNumButtons(joystick), 0, maxJoystickButtons);
        } else if (kind == Kind::mouse) {
            for (DWORD i = 0; i < 3; ++i) {
                CAxis a;
                a.offset = i * 4;
                a.type = DIDFT_RELAXIS | DIDFT_MAKEINSTANCE(i);
                a.relative = true;
                axes.push_back(a);
            }
            buttonCount = mouseButtons;
        }
        // From here on feedEvent reaches the device, until the destructor takes it off the list.
        liveDevices().push_back(this);
    }

    HRESULT QueryInterface(REFIID riid, void** object) override { return queryUnknownOnly(this, riid, object); }
    ULONG AddRef() override { return addRef(); }
    ULONG Release() override { return release(); }

    HRESULT GetCapabilities(DIDEVCAPS* caps) override
    {
        // The caller must fill in dwSize beforehand; another size means another version of the
        // structure.
        if (!caps || caps->dwSize != sizeof(DIDEVCAPS))
            return DIERR_INVALIDPARAM;
        caps->dwFlags = DIDC_ATTACHED | (hapticAxes > 0 ? DIDC_FORCEFEEDBACK : 0);
        caps->dwDevType = deviceType();
        caps->dwAxes = DWORD(axes.size());
        caps->dwButtons = kind == Kind::keyboard ? 128 : DWORD(buttonCount);
        caps->dwPOVs = 0;
        return DI_OK;
    }

    DWORD deviceType() const
    {
        // EnumDevices reports the same three values for its entries, so a change here has to be
        // made there too.
        switch (kind) {
        case Kind::keyboard: return DI8DEVTYPE_KEYBOARD | 0x400;
        case Kind::mouse: return DI8DEVTYPE_MOUSE | 0x100;
        default: return DI8DEVTYPE_JOYSTICK | 0x100;
        }
    }

    HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, LPVOID ref, DWORD flags) override
    {
        if (!callback)
            return DIERR_INVALIDPARAM;
        // The low byte of flags selects object types, and 0 there admits all. The actuator flag
        // lies outside that byte and is tested separately.
        const DWORD kinds = flags & 0xFF;
        const bool actuatorsOnly = flags & DIDFT_FFACTUATOR;
        // Gives one object to the callback if the filters admit it. False means the callback asked
        // to stop; a filtered object returns true so the enumeration goes on.
        auto offer = [&](DWORD offset, DWORD type, const std::string& name) {
            if (kinds && !(DIDFT_GETTYPE(type) & kinds))
                return true;
            if (actuatorsOnly && !(type & DIDFT_FFACTUATOR))
                return true;
            DIDEVICEOBJECTINSTANCEA object{};
            object.dwSize = sizeof(object);
            object.dwOfs = offset;
            object.dwType = type;
            std::snprintf(object.tszName, sizeof(object.tszName), "%s", name.c_str());
            return callback(&object, ref) != DIENUM_STOP;
        };
        if (kind == Kind::keyboard) {
            // The key code serves as both offset and instance number. Codes without an SDL scan
            // code are left out, as they have no name.
            for (DWORD code = 1; code < 256; ++code)
                if (const int sc = keyNames().scancode[code])
                    if (!offer(code, DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(code),
                            SDL_GetScancodeName(SDL_Scancode(sc))))
                        break;
            return DI_OK;
        }
        // Button offsets depend on the chosen format. A mouse without the mouse format set, or
        // with none at all, reports its buttons at the joystick offsets.
        const bool mouseFormat = format == &c_dfDIMouse2;
        for (std::size_t i = 0; i < axes.size(); ++i) {
            const std::string name = kind == Kind::mouse ? std::string(i == 0 ? "X Axis" : i == 1 ? "Y Axis" : "Wheel")
                                                         : joystickAxisNames[i];
            if (!offer(axes[i].offset, axes[i].type, name))
                return DI_OK;
        }
        for (int b = 0; b < buttonCount; ++b)
            if (!offer(buttonOffset(b, mouseFormat), DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(DWORD(b)),
                    "Button " + std::to_string(b + 1)))
                break;
        return DI_OK;
    }

    HRESULT SetProperty(REFGUID property, const DIPROPHEADER* header) override
    {
        if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER))
            return DIERR_INVALIDPARAM;
        // Both properties apply to the whole device and can't change while it is acquired.
        if (property == DIPROP_BUFFERSIZE || property == DIPROP_AXISMODE) {
            if (header->dwSize != sizeof(DIPROPDWORD) || header->dwHow != DIPH_DEVICE)
                return DIERR_INVALIDPARAM;
            if (isAcquired())
                return DIERR_ACQUIRED;
            const DWORD value = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
            if (property == DIPROP_BUFFERSIZE) {
                // 0 turns buffering off: push then stores nothing and GetDeviceData answers
                // DIERR_NOTBUFFERED. Larger wishes are cut to 1024 without an error.
                bufferSize = std::min<DWORD>(value, 1024);
                return DI_OK;
            }
            if (value != DIPROPAXISMODE_ABS && value != DIPROPAXISMODE_REL)
                return DIERR_INVALIDPARAM;
            if (kind == Kind::keyboard)
                return DI_PROPNOEFFECT;
            // A position means nothing in the other mode, so each axis starts afresh.
            for (CAxis& a : axes) {
                a.relative = value == DIPROPAXISMODE_REL;
                a.value = 0;
                a.reported = false;
            }
            return DI_OK;
        }
        if (property != DIPROP_RANGE && property != DIPROP_DEADZONE)
            return DIERR_UNSUPPORTED;
        if (kind == Kind::keyboard)
            return DIERR_UNSUPPORTED;
        // Range and dead zone may go to one axis, by offset or by id, or to all of them. Ids match
        // with or without the actuator flag, so a caller needn't know whether the axis has a
        // motor.
        std::vector<CAxis*> targets;
        for (CAxis& a : axes) {
            const bool match = header->dwHow == DIPH_DEVICE ||
                (header->dwHow == DIPH_BYOFFSET && header->dwObj == a.offset) ||
                (header->dwHow == DIPH_BYID && (header->dwObj & ~DIDFT_FFACTUATOR) == (a.type & ~DIDFT_FFACTUATOR));
            if (match)
                targets.push_back(&a);
        }
        if (header->dwHow != DIPH_DEVICE && header->dwObj != 0 && targets.empty())
            return DIERR_OBJECTNOTFOUND;
        if (property == DIPROP_RANGE) {
            if (header->dwSize != sizeof(DIPROPRANGE))
                return DIERR_INVALIDPARAM;
            const auto* range = reinterpret_cast<const DIPROPRANGE*>(header);
            // An empty or reversed range is refused, because setAbsoluteAxis clamps between the
            // two bounds and needs min below max.
            if (range->lMin >= range->lMax)
                return DIERR_INVALIDPARAM;
            for (CAxis* a : targets) {
                a->min = range->lMin;
                a->max = range->lMax;
            }
            return DI_OK;
        }
        if (header->dwSize != sizeof(DIPROPDWORD))
            return DIERR_INVALIDPARAM;
        const DWORD zone = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
        // 10000 is the whole travel, so more than that makes no sense as a dead zone.
        if (zone > 10000)
            return DIERR_INVALIDPARAM;
        for (CAxis* a : targets)
            a->deadZone = zone;
        return DI_OK;
    }

    HRESULT Acquire() override
    {
        if (switches.failAcquire)
            return E_FAIL;
        if (!format)
            return DIERR_INVALIDPARAM;
        // A foreground device can't be acquired while the program lacks the focus; the caller has
        // to try again later.
        if (foregroundOnly && !platform::isForeground())
            return DIERR_OTHERAPPHASPRIO;
        // A second Acquire changes nothing and keeps the buffered entries. After a focus loss
        // isAcquired is false, so the call goes through and starts anew.
        if (isAcquired())
            return DI_NOEFFECT;
        acquired = true;
        // isAcquired compares this number with the current one; a difference means the focus went
        // away in between.
        acquiredAt = platform::getFocusLossCount();
        ring.clear();
        overflow = false;
        // Drops leftover movement, so the first read reports only what happened since this call.
        mouseMotion = {};
        return DI_OK;
    }

    HRESULT Unacquire() override
    {
        // Asked before the flag is cleared. After a focus loss it is already false, and the caller
        // gets DI_NOEFFECT.
        const bool was = isAcquired();
        acquired = false;
        ring.clear();
        overflow = false;
        return was ? DI_OK : DI_NOEFFECT;
    }

    HRESULT GetDeviceState(DWORD size, LPVOID data) override
    {
        if (!data || !format || size != format->dwDataSize)
            return DIERR_INVALIDPARAM;
        // The flag still being set while isAcquired says no means the focus was lost. That case
        // gets DIERR_INPUTLOST; a device that was never acquired, or was given up, gets
        // DIERR_NOTACQUIRED.
        if (!isAcquired())
            return acquired ? DIERR_INPUTLOST : DIERR_NOTACQUIRED;
        if (kind == Kind::keyboard) {
            // The keyboard state comes from the platform's key table and not from events seen by
            // this device. The size check has already ensured 256 bytes.
            platform::copyKeyTable(static_cast<std::uint8_t*>(data));
            return DI_OK;
        }
        auto* bytes = static_cast<std::uint8_t*>(data);
        // Fields of the record that no axis or button fills read as 0.
        std::memset(bytes, 0, size);
        if (format == &c_dfDIMouse2) {
            DIMOUSESTATE2 state{};
            state.lX = mouseMotion[0];
            state.lY = mouseMotion[1];
            state.lZ = mouseMotion[2];
            for (int b = 0; b < mouseButtons; ++b)
                state.rgbButtons[b] = buttons[std::size_t(b)] ? 0x80 : 0;
            // Movement is reported once: motions of 3 and 4 before a read give 7, and the next
            // read gives 0 unless the mouse moved again. The ring is not touched.
            mouseMotion = {};
            std::memcpy(bytes, &state, sizeof(state));
            return DI_OK;
        }
        // Reached by joysticks and by a mouse with the joystick format, whose axes lie at offsets
        // 0, 4 and 8 of the record.
        for (CAxis& a : axes) {
            const LONG v = a.value;
            std::memcpy(bytes + a.offset, &v, sizeof(v));
            if (a.relative)
                a.value = 0;
        }
        // Buttons begin at byte 48 of the joystick record; the second condition keeps the writes
        // inside the caller's buffer.
        for (int b = 0; b < buttonCount && 48 + b < int(size); ++b)
            bytes[48 + b] = buttons[std::size_t(b)] ? 0x80 : 0;
        return DI_OK;
    }

    HRESULT GetDeviceData(DWORD objectSize, DIDEVICEOBJECTDATA* data, DWORD* count, DWORD flags) override
    {
        // Peeking is the only flag supported, and objectSize must match because entries are copied
        // as whole structures.
        if (!count || objectSize != sizeof(DIDEVICEOBJECTDATA) || (flags & ~DIGDD_PEEK))
            return DIERR_INVALIDPARAM;
        if (!format)
            return DIERR_NOTINITIALIZED;
        if (bufferSize == 0)
            return DIERR_NOTBUFFERED;
        if (!isAcquired()) {
            *count = 0;
            return acquired ? DIERR_INPUTLOST : DIERR_NOTACQUIRED;
        }
        // count is the room on entry and the number of entries on return: room for 10 with 3
        // waiting gives 3.
        const std::size_t n = std::min<std::size_t>(*count, ring.size());
        // A null data pointer copies nothing, yet the entries are still removed unless the caller
        // peeks, so it can be used to empty the ring.
        if (data)
            std::copy_n(ring.begin(), n, data);
        // An overflow comes along with the entries, not in place of them. It is reported until a
        // call that isn't a peek clears it.
        const HRESULT result = overflow ? DI_BUFFEROVERFLOW : DI_OK;
        if (!(flags & DIGDD_PEEK)) {
            ring.erase(ring.begin(), ring.begin() + std::ptrdiff_t(n));
            overflow = false;
        }
        *count = DWORD(n);
        return result;
    }

    HRESULT SetDataFormat(const DIDATAFORMAT* newFormat) override
    {
        if (switches.failSetDataFormat)
            return E_FAIL;
        // A mouse may also use the joystick format; a keyboard and a joystick have one format
        // each.
        const bool fits = kind == Kind::keyboard ? newFormat == &c_dfDIKeyboard
            : kind == Kind::mouse ? newFormat == &c_dfDIMouse2 || newFormat == &c_dfDIJoystick2
                                  : newFormat == &c_dfDIJoystick2;
        if (!fits)
            return DIERR_INVALIDPARAM;
        // Button entries carry offsets of the current format, so a change while acquired would mix
        // two layouts in one ring.
        if (isAcquired())
            return DIERR_ACQUIRED;
        format = newFormat;
        return DI_OK;
    }

    HRESULT SetCooperativeLevel(HWND, DWORD flags) override
    {
        if (switches.failSetCooperativeLevel)
            return E_FAIL;
        // Exactly one flag of each pair is needed: both or neither equals none of the allowed
        // values and is refused.
        const DWORD access = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
        const DWORD place = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
        if ((access != DISCL_EXCLUSIVE && access != DISCL_NONEXCLUSIVE) ||
            (place != DISCL_FOREGROUND && place != DISCL_BACKGROUND))
            return DIERR_INVALIDPARAM;
        if (isAcquired())
            return DIERR_ACQUIRED;
        // Force feedback needs exclusive access, so this is where the haptic device is opened. It
        // is opened once and stays open until the device is destroyed, also after a later switch
        // to non-exclusive.
        if (access == DISCL_EXCLUSIVE && joystick && hapticAxes > 0 && haptic < 0) {
            haptic = Brak::dinput::getHapticBackend().open(joystick);
            if (haptic < 0)
                return DIERR_OTHERAPPHASPRIO;
        }
        // Set only after the haptic device could be opened, so a refused call leaves the old level
        // in force.
        foregroundOnly = place == DISCL_FOREGROUND;
        return DI_OK;
    }

    HRESULT CreateEffect(REFGUID type, const DIEFFECT* effect, IDirectInputEffect** out, IUnknown* outer) override;

    HRESULT Poll() override
    {
        if (!format)
            return DIERR_NOTINITIALIZED;
        if (!isAcquired())
            return acquired ? DIERR_INPUTLOST : DIERR_NOTACQUIRED;
        // There is nothing to fetch, as input arrives through feedEvent; the call only tells
        // whether the device is still acquired.
        return DI_NOEFFECT;
    }

    // A focus loss since the acquisition unacquires a foreground device and
    // empties its ring.
    bool isAcquired()
    {
        if (acquired && foregroundOnly && acquiredAt != platform::getFocusLossCount()) {
            ring.clear();
            overflow = false;
            // acquired itself stays set. That lets callers tell a lost device from one never
            // acquired, and the answer stays false until Acquire records the new count.
            return false;
        }
        return acquired;
    }

    void handle(const SDL_Event& event);
    void stopEffects();

    Kind kind;
    SDL_Joystick* joystick = nullptr;
    // SDL events name a controller by this id and not by its index, so handle compares it to pick
    // out the device's own events.
    SDL_JoystickID instance = -1;
    int hapticAxes = 0;
    // Handle of the haptic backend, negative while none is open.
    int haptic = -1;
    // Not owned. Each effect enters and removes itself, and holds a reference to the device, so
    // the list is empty by the time the device is destroyed.
    std::vector<CEffect*> effects;

private:
    ~CDevice() override;

    static DWORD buttonOffset(int button, bool mouseFormat)
    {
        return (mouseFormat ? DIMOFS_BUTTON0 : DIJOFS_BUTTON0) + DWORD(button);
    }

    void push(DWORD offset, DWORD data, DWORD timestamp, const CAxis* axis)
    {
        if (bufferSize == 0 || !isAcquired())
            return;
        // Successive movements of one axis share an entry: relative amounts add up, so 3 and then
        // 4 become 7, while a position replaces the older one. Any other entry in between starts a
        // new one. Buttons and keys pass no axis, so a press and its release stay apart.
        if (axis && !ring.empty() && ring.back().dwOfs == offset) {
            DIDEVICEOBJECTDATA& last = ring.back();
            last.dwData = axis->relative ? DWORD(LONG(last.dwData) + LONG(data)) : data;
            last.dwTimeStamp = timestamp;
            // A merged entry counts as new and moves up to the latest number.
            last.dwSequence = ++sequence;
            return;
        }
        // A full ring gives up its oldest entry, so the latest input survives and the caller
        // learns of the gap through the overflow flag.
        if (ring.size() >= bufferSize) {
            ring.pop_front();
            overflow = true;
        }
        ring.push_back({offset, data, timestamp, ++sequence, 0});
    }

    void moveAxis(CAxis& a, LONG amount, DWORD timestamp)
    {
        if (!isAcquired())
            return;
        // A relative axis sends just the amount, an absolute one its running total: after 5 and
        // then 3 the second event carries 3 or 8.
        a.value += amount;
        const DWORD offset = a.offset;
        push(offset, DWORD(a.relative ? amount : a.value), timestamp, &a);
    }

    void setAbsoluteAxis(CAxis& a, Sint16 raw, DWORD timestamp)
    {
        // Maps SDL's -32767 to 32767 onto the axis range. With 0 to 65535 the centre is 32767.5,
        // so a raw 0 gives 32768 and 32767 gives 65535; a raw -32768 falls just below the range
        // and is clamped to 0.
        const double half = (double(a.max) - double(a.min)) / 2.0;
        const double centre = (double(a.max) + double(a.min)) / 2.0;
        LONG v = LONG(std::clamp<long long>(roundEven(centre + raw * half / 32767.0), a.min, a.max));
        // Within the dead zone the axis reads as centred. A zone of 1000 covers raw values up to
        // 3276; 3277 passes unchanged, without being rescaled to start at the centre.
        if (a.deadZone && std::abs(raw) * 10000.0 / 32767.0 < double(a.deadZone))
            v = LONG(roundEven(centre));
        if (a.relative) {
            // A controller axis read as relative reports its changes.
            const LONG change = a.reported ? v - a.value : 0;
            a.value = v;
            a.reported = true;
            if (change)
                push(a.offset, DWORD(change), timestamp, &a);
            return;
        }
        // Before its first change an axis rests at the centre.
        if (a.reported ? a.value == v : v == LONG(roundEven(centre)))
            return;
        a.value = v;
        a.reported = true;
        push(a.offset, DWORD(v), timestamp, &a);
    }

    void setButton(int button, bool down, DWORD timestamp)
    {
        // buttonCount is at most maxJoystickButtons, so this also keeps the index inside the
        // array.
        if (button < 0 || button >= buttonCount)
            return;
        // Stored whether or not the device has a buffer, since GetDeviceState reads it from here.
        buttons[std::size_t(button)] = down;
        push(buttonOffset(button, format == &c_dfDIMouse2), down ? 0x80 : 0, timestamp, nullptr);
    }

    // Null until SetDataFormat succeeds, and then the address of one of the c_df formats. Acquire
    // fails without it.
    const DIDATAFORMAT* format = nullptr;
    bool foregroundOnly = false;
    // The raw flag; ask isAcquired instead, which also takes account of a focus loss.
    bool acquired = false;
    std::uint32_t acquiredAt = 0;
    DWORD bufferSize = 0;
    // Oldest entry first, with at most bufferSize entries.
    std::deque<DIDEVICEOBJECTDATA> ring;
    bool overflow = false;
    std::vector<CAxis> axes;
    int buttonCount = 0;
    std::array<bool, maxJoystickButtons> buttons{};
    // X, Y and wheel movement since the last read in the mouse format. The joystick format reads
    // the totals in axes instead.
    std::array<LONG, 3> mouseMotion{};
};

// The effect's parameters as DirectInput last got them.
struct CEffectParameters {
    // Holds only the coordinate system of direction, Cartesian or polar.
    DWORD flags = 0;
    DWORD duration = 0;
    DWORD gain = DI_FFNOMINALMAX;
    DWORD startDelay = 0;
    DWORD axisCount = 0;
    LONG direction[3] = {};
    bool hasEnvelope = false;
    DIENVELOPE envelope{};
    DICONSTANTFORCE constant{};
    DIPERIODIC periodic{};
};

// An effect loaded into the haptic backend. Its reference keeps the device alive, so the device
// pointer is valid as long as the effect exists.
class CEffect final : public IDirectInputEffect, private CCounted {
public:
    CEffect(CDevice* device, bool periodic) : device(device), periodic(periodic)
    {
        device->AddRef();
        device->effects.push_back(this);
    }

    HRESULT QueryInterface(REFIID riid, void** object) override { return queryUnknownOnly(this, riid, object); }
    ULONG AddRef() override { return addRef(); }
    ULONG Release() override { return release(); }

    // Takes the parts of source that flags name; false for a malformed one.
    bool take(const DIEFFECT& source, DWORD flags)
    {
        // Works on a copy that replaces the parameters only at the end, so a refused call leaves
        // the effect as it was.
        CEffectParameters next = parameters;
        if (flags & DIEP_DURATION)
            next.duration = source.dwDuration;
        if (flags & DIEP_GAIN) {
            if (source.dwGain > DI_FFNOMINALMAX)
                return false;
            next.gain = source.dwGain;
        }
        if (flags & DIEP_STARTDELAY)
            next.startDelay = source.dwStartDelay;
        // Handled before the direction, which is checked against the axis count, including one set
        // in this same call.
        if (flags & DIEP_AXES) {
            if (source.cAxes == 0 || source.cAxes > 3 || !source.rgdwAxes)
                return false;
            next.axisCount = source.cAxes;
        }
        if (flags & DIEP_DIRECTION) {
            const DWORD system = source.dwFlags & (DIEFF_CARTESIAN | DIEFF_POLAR | DIEFF_SPHERICAL);
            // Exactly one system must be named, and spherical is refused. A polar direction is a
            // single angle and needs an effect with two axes.
            if (!source.rglDirection || (system != DIEFF_CARTESIAN && system != DIEFF_POLAR))
                return false;
            if (system == DIEFF_POLAR && next.axisCount != 2)
                return false;
            next.flags = system;
            std::fill(std::begin(next.direction), std::end(next.direction), 0);
            // The smaller count wins, and with axisCount at most 3 the copy stays inside the
            // array. Two values for a three-axis effect leave the third at 0.
            const DWORD n = system == DIEFF_POLAR ? 1 : std::min<DWORD>(source.cAxes, next.axisCount);
            for (DWORD i = 0; i < n; ++i)
                next.direction[i] = source.rglDirection[i];
        }
        if (flags & DIEP_ENVELOPE) {
            // Naming the envelope but passing null removes an earlier one.
            next.hasEnvelope = source.lpEnvelope != nullptr;
            if (source.lpEnvelope)
                next.envelope = *source.lpEnvelope;
        }
        if (flags & DIEP_TYPESPECIFICPARAMS) {
            if (!source.lpvTypeSpecificParams)
                return false;
            // The kind fixed at creation decides which structure is expected, and its size must
            // match exactly.
            if (periodic) {
                if (source.cbTypeSpecificParams != sizeof(DIPERIODIC))
                    return false;
                std::memcpy(&next.periodic, source.lpvTypeSpecificParams, sizeof(DIPERIODIC));
            } else {
                if (source.cbTypeSpecificParams != sizeof(DICONSTANTFORCE))
                    return false;
                std::memcpy(&next.constant, source.lpvTypeSpecificParams, sizeof(DICONSTANTFORCE));
            }
        }
        parameters = next;
        return true;
    }

    SDL_HapticEffect toSdl() const
    {
        const CEffectParameters& p = parameters;
        SDL_HapticDirection direction{};
        if (p.flags & DIEFF_POLAR) {
            direction.type = SDL_HAPTIC_POLAR;
            // Both libraries count polar angles in hundredths of a degree, so the value passes
            // unscaled.
            direction.dir[0] = p.direction[0];
        } else {
            direction.type = SDL_HAPTIC_CARTESIAN;
            for (int i = 0; i < 3; ++i)
                direction.dir[i] = p.direction[i];
        }
        // SDL has no gain for a single effect, so it is multiplied into each level: a magnitude of
        // 10000 with a gain of 5000 is sent as 16384, half strength.
        const double gain = p.gain / double(DI_FFNOMINALMAX);
        SDL_HapticEffect e{};
        if (periodic) {
            // CreateEffect admits the triangle as its only periodic type, so the wave needs no
            // choice here.
            e.type = SDL_HAPTIC_TRIANGLE;
            SDL_HapticPeriodic& w = e.periodic;
            w.direction = direction;
            w.length = toMs(p.duration);
            w.delay = toMs16(p.startDelay);
            w.period = toMs16(p.periodic.dwPeriod);
            w.magnitude = toLevel(p.periodic.dwMagnitude * gain);
            w.offset = toLevel(p.periodic.lOffset * gain);
            // Brought within one turn: 45000 becomes 9000, or 90 degrees.
            w.phase = std::uint16_t(p.periodic.dwPhase % 36000);
            // Without an envelope the attack and fade lengths stay 0 and the level is constant
            // from start to end.
            if (p.hasEnvelope) {
                w.attack_length = toMs16(p.envelope.dwAttackTime);
                w.attack_level = toUnsignedLevel(p.envelope.dwAttackLevel * gain);
                w.fade_length = toMs16(p.envelope.dwFadeTime);
                w.fade_level = toUnsignedLevel(p.envelope.dwFadeLevel * gain);
            }
        } else {
            e.type = SDL_HAPTIC_CONSTANT;
            SDL_HapticConstant& c = e.constant;
            c.direction = direction;
            c.length = toMs(p.duration);
            c.delay = toMs16(p.startDelay);
            c.level = toLevel(p.constant.lMagnitude * gain);
            if (p.hasEnvelope) {
                c.attack_length = toMs16(p.envelope.dwAttackTime);
                c.attack_level = toUnsignedLevel(p.envelope.dwAttackLevel * gain);
                c.fade_length = toMs16(p.envelope.dwFadeTime);
                c.fade_level = toUnsignedLevel(p.envelope.dwFadeLevel * gain);
            }
        }
        return e;
    }

    HRESULT Start(DWORD iterations, DWORD) override
    {
        // Both are needed: the effect's own handle and the open haptic device it was loaded into.
        if (handle < 0 || device->haptic < 0)
            return DIERR_NOTDOWNLOADED;
        if (!device->isAcquired())
            return DIERR_NOTEXCLUSIVEACQUIRED;
        const std::uint32_t times = iterations == INFINITE ? SDL_HAPTIC_INFINITY : iterations;
        return Brak::dinput::getHapticBackend().runEffect(device->haptic, handle, times) ? DI_OK : E_FAIL;
    }

    HRESULT Stop() override
    {
        if (handle < 0 || device->haptic < 0)
            return DIERR_NOTDOWNLOADED;
        if (!device->isAcquired())
            return DIERR_NOTEXCLUSIVEACQUIRED;
        return Brak::dinput::getHapticBackend().stopEffect(device->haptic, handle) ? DI_OK : E_FAIL;
    }

    HRESULT SetParameters(const DIEFFECT* effect, DWORD flags) override
    {
        // take stores the new values before the handle is looked at, so they are kept even when
        // the answer is DIERR_NOTDOWNLOADED.
        if (!effect || effect->dwSize != sizeof(DIEFFECT) || !take(*effect, flags))
            return DIERR_INVALIDPARAM;
        if (handle < 0 || device->haptic < 0)
            return DIERR_NOTDOWNLOADED;
        // Sends the whole effect, built from the stored parameters, even if flags named just one
        // of them.
        if (!Brak::dinput::getHapticBackend().updateEffect(device->haptic, handle, toSdl()))
            return E_FAIL;
        if (flags & DIEP_START)
            return Start(1, 0);
        return DI_OK;
    }

    // Stops it without going through the acquisition (focus loss).
    void halt()
    {
        // Stop can't be used for this: once the focus is gone isAcquired is false, and Stop would
        // refuse while the motor keeps running.
        if (handle >= 0 && device->haptic >= 0)
            Brak::dinput::getHapticBackend().stopEffect(device->haptic, handle);
    }

    CDevice* device;
    bool periodic;
    int handle = -1;
    CEffectParameters parameters;

private:
    ~CEffect() override
    {
        // The order matters: Release may destroy the device and close its haptic handle, so the
        // effect must be unloaded and off the list first.
        if (handle >= 0 && device->haptic >= 0)
            Brak::dinput::getHapticBackend().destroyEffect(device->haptic, handle);
        std::erase(device->effects, this);
        device->Release();
    }
};

HRESULT CDevice::CreateEffect(REFGUID type, const DIEFFECT* effect, IDirectInputEffect** out, IUnknown* outer)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (outer)
        return DIERR_NOINTERFACE;
    if (type != GUID_ConstantForce && type != GUID_Triangle)
        return DIERR_DEVICENOTREG;
    // No more axes than the device has motors for. Keyboards and mice have none, so every axis
    // count fails for them here.
    if (!effect || effect->dwSize != sizeof(DIEFFECT) || !(effect->dwFlags & DIEFF_OBJECTOFFSETS) ||
        effect->cAxes == 0 || effect->cAxes > DWORD(std::max(hapticAxes, 0)))
        return DIERR_INVALIDPARAM;
    // No haptic device is open before SetCooperativeLevel has granted exclusive access.
    if (haptic < 0)
        return DIERR_NOTEXCLUSIVEACQUIRED;
    // Starts with one reference. The failing paths below release it, and its destructor then
    // leaves the effects list and gives back the device reference.
    auto* made = new CEffect(this, type == GUID_Triangle);
    // Trigger settings are left out, as take has no support for them.
    if (!made->take(*effect, DIEP_ALLPARAMS & ~DIEP_TRIGGERBUTTON & ~DIEP_TRIGGERREPEATINTERVAL)) {
        made->Release();
        return DIERR_INVALIDPARAM;
    }
    made->handle = Brak::dinput::getHapticBackend().newEffect(haptic, made->toSdl());
    if (made->handle < 0) {
        made->Release();
        return DIERR_DEVICEFULL;
    }
    *out = made;
    return DI_OK;
}

CDevice::~CDevice()
{
    // Leaves the list first, so feedEvent can't reach a device that is being taken apart. The
    // haptic handle was opened from the joystick and is closed before it, and SDL is let go last.
    std::erase(liveDevices(), this);
    if (haptic >= 0)
        Brak::dinput::getHapticBackend().close(haptic);
    if (joystick) {
        SDL_JoystickClose(joystick);
        dropSdl();
    }
}

void CDevice::stopEffects()
{
    for (CEffect* e : effects)
        e->halt();
}

void CDevice::handle(const SDL_Event& event)
{
    // SDL's time in milliseconds, passed on as the timestamp of the buffered entries.
    const DWORD time = event.common.timestamp;
    switch (kind) {
    case Kind::keyboard:
        // Auto-repeat is dropped, so a held key gives one press and one release. The key code is
        // used as the offset; keys without one are ignored.
        if ((event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) && !event.key.repeat)
            if (const int code = platform::keyCodeOfScancode(event.key.keysym.scancode))
                push(DWORD(code), event.type == SDL_KEYDOWN ? 0x80 : 0, time, nullptr);
        return;
    case Kind::mouse:
        // SDL can make mouse events out of touches; these are left out here and for the wheel and
        // the buttons.
        if (event.type == SDL_MOUSEMOTION && event.motion.which != SDL_TOUCH_MOUSEID) {
            // Movement is kept twice: here for reads in the mouse format, and in the axes for the
            // joystick format and the ring.
            if (isAcquired()) {
                mouseMotion[0] += event.motion.xrel;
                mouseMotion[1] += event.motion.yrel;
            }
            if (event.motion.xrel)
                moveAxis(axes[0], event.motion.xrel, time);
            if (event.motion.yrel)
                moveAxis(axes[1], event.motion.yrel, time);
        } else if (event.type == SDL_MOUSEWHEEL && event.wheel.which != SDL_TOUCH_MOUSEID) {
            // A flipped wheel reports the opposite sign, which is turned back so that direction
            // doesn't depend on the system's setting. Each notch counts 120, so two give 240.
            const LONG notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
            if (notches && isAcquired()) {
                mouseMotion[2] += notches * 120;
                moveAxis(axes[2], notches * 120, time);
            }
        } else if ((event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) &&
                   event.button.which != SDL_TOUCH_MOUSEID) {
            int b = -1;
            // SDL numbers the middle button before the right one, whereas here right is 1 and
            // middle is 2, so the numbers are mapped one by one.
            switch (event.button.button) {
            case SDL_BUTTON_LEFT: b = 0; break;
            case SDL_BUTTON_RIGHT: b = 1; break;
            case SDL_BUTTON_MIDDLE: b = 2; break;
            case SDL_BUTTON_X1: b = 3; break;
            case SDL_BUTTON_X2: b = 4; break;
            default: break;
            }
            if (b >= 0 && isAcquired())
                setButton(b, event.type == SDL_MOUSEBUTTONDOWN, time);
        }
        return;
    case Kind::joystick:
        if (event.type == SDL_JOYAXISMOTION && event.jaxis.which == instance) {
            // Axes beyond those the constructor set up are ignored.
            if (event.jaxis.axis < axes.size() && isAcquired())
                setAbsoluteAxis(axes[event.jaxis.axis], event.jaxis.value, time);
        } else if ((event.type == SDL_JOYBUTTONDOWN || event.type == SDL_JOYBUTTONUP) &&
                   event.jbutton.which == instance) {
            if (isAcquired())
                setButton(event.jbutton.button, event.type == SDL_JOYBUTTONDOWN, time);
        }
        return;
    }
}

// The joystick of an instance GUID; -1 when it names none attached.
int joystickIndexOf(REFGUID guid)
{
    // Indices shift as controllers come and go, so the GUID is matched against the instance ids of
    // those attached now.
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (Brak::dinput::joystickInstanceGuid(SDL_JoystickGetDeviceInstanceID(i)) == guid)
            return i;
    return -1;
}

class CDirectInput final : public IDirectInput8A, private CCounted {
public:
    CDirectInput() { holdSdl(); }

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (object && riid == IID_IDirectInput8A) {
            AddRef();
            *object = static_cast<IDirectInput8A*>(this);
            return S_OK;
        }
        // Other interfaces are left to the shared helper, which the devices and effects use for
        // all of theirs.
        return queryUnknownOnly(this, riid, object);
    }
    ULONG AddRef() override { return addRef(); }
    ULONG Release() override { return release(); }

    HRESULT CreateDevice(REFGUID device, IDirectInputDevice8A** out, IUnknown* outer) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // Counted before the switches are tested: with failCreateDeviceNumber at 2, the second
        // call fails and the others go on, while 0 makes every call fail.
        ++createDeviceCalls;
        if (switches.failCreateDevice &&
            (switches.failCreateDeviceNumber == 0 || switches.failCreateDeviceNumber == createDeviceCalls))
            return E_FAIL;
        if (outer)
            return DIERR_NOINTERFACE;
        if (device == GUID_SysKeyboard) {
            *out = new CDevice(Kind::keyboard, nullptr);
            return DI_OK;
        }
        if (device == GUID_SysMouse) {
            *out = new CDevice(Kind::mouse, nullptr);
            return DI_OK;
        }
        const int index = joystickIndexOf(device);
        if (index < 0)
            return DIERR_DEVICENOTREG;
        // The opened joystick passes to the new device, which closes it when destroyed.
        SDL_Joystick* joystick = SDL_JoystickOpen(index);
        if (!joystick)
            return DIERR_DEVICENOTREG;
        *out = new CDevice(Kind::joystick, joystick);
        return DI_OK;
    }

    HRESULT EnumDevices(DWORD devClass, LPDIENUMDEVICESCALLBACKA callback, LPVOID ref, DWORD flags) override
    {
        if (!callback || devClass > DI8DEVCLASS_GAMECTRL)
            return DIERR_INVALIDPARAM;
        const bool forceFeedbackOnly = flags & DIEDFL_FORCEFEEDBACK;
        // The list is complete before the first callback runs, so a callback that opens or
        // releases devices can't disturb the walk through the joysticks.
        std::vector<DIDEVICEINSTANCEA> found;
        auto add = [&](REFGUID guid, DWORD type, const char* name) {
            DIDEVICEINSTANCEA d{};
            d.dwSize = sizeof(d);
            d.guidInstance = guid;
            d.guidProduct = guid;
            d.dwDevType = type;
            std::snprintf(d.tszInstanceName, sizeof(d.tszInstanceName), "%s", name ? name : "");
            std::snprintf(d.tszProductName, sizeof(d.tszProductName), "%s", name ? name : "");
            found.push_back(d);
        };
        const bool all = devClass == DI8DEVCLASS_ALL || devClass == DI8DEVCLASS_DEVICE;
        if ((all || devClass == DI8DEVCLASS_KEYBOARD) && !forceFeedbackOnly)
            add(GUID_SysKeyboard, DI8DEVTYPE_KEYBOARD | 0x400, "Keyboard");
        if ((all || devClass == DI8DEVCLASS_POINTER) && !forceFeedbackOnly)
            add(GUID_SysMouse, DI8DEVTYPE_MOUSE | 0x100, "Mouse");
        if (all || devClass == DI8DEVCLASS_GAMECTRL) {
            for (int i = 0; i < SDL_NumJoysticks(); ++i) {
                if (forceFeedbackOnly) {
                    // The force axes are known only from an opened joystick. SDL counts the
                    // openings, so closing it here doesn't cut off a device that is using the same
                    // controller.
                    SDL_Joystick* j = SDL_JoystickOpen(i);
                    const int ffAxes = j ? Brak::dinput::getHapticBackend().getAxisCount(j) : 0;
                    if (j)
                        SDL_JoystickClose(j);
                    if (ffAxes == 0)
                        continue;
                }
                add(Brak::dinput::joystickInstanceGuid(SDL_JoystickGetDeviceInstanceID(i)),
                    DI8DEVTYPE_JOYSTICK | 0x100, SDL_JoystickNameForIndex(i));
            }
        }
        for (const DIDEVICEINSTANCEA& d : found)
            if (callback(&d, ref) == DIENUM_STOP)
                break;
        return DI_OK;
    }

private:
    ~CDirectInput() override { dropSdl(); }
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
    // Only the exact version is accepted; the two tests tell a caller that is too old from one
    // that is too new.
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

void setTestSwitches(const TestSwitches& value)
{
    switches = value;
    // Starts the count again, so a call number in the new switches is counted from this point.
    createDeviceCalls = 0;
}
TestSwitches getTestSwitches() { return switches; }

void feedEvent(const SDL_Event& event)
{
    // Must come first: the devices read the platform's key table and focus-loss count, and
    // isAcquired below has to see a loss this event reports.
    platform::feedInputEvent(event);
    const bool focusLost = event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_LOST;
    // A device released by nobody here; the copy guards against none the less.
    const std::vector<CDevice*> devices = liveDevices();
    for (CDevice* d : devices) {
        if (focusLost) {
            d->isAcquired(); // empties the ring of a foreground device
            // Effects stop on every device, also on those set to work in the background.
            d->stopEffects();
        } else {
            d->handle(event);
        }
    }
}

DWORD lastSequence() { return sequence; }

GUID joystickInstanceGuid(std::int32_t instanceId)
{
    // Unsigned, so the shifts below also work for a negative id.
    const auto id = static_cast<std::uint32_t>(instanceId);
    // A fixed part followed by the id, highest byte first: id 258 ends in 0, 0, 1, 2. SDL gives a
    // controller a new id each time it is attached, so the GUID holds only until it is unplugged.
    return GUID{0x4A4F5953, 0x4252, 0x414B,
        {0x53, 0x44, 0x4C, 0x00, std::uint8_t(id >> 24), std::uint8_t(id >> 16), std::uint8_t(id >> 8), std::uint8_t(id)}};
}

} // namespace Brak::dinput
