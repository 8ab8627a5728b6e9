// DirectInput 8 over SDL: the keyboard over the platform's key table, the
// game controllers (SDL joysticks), the system mouse (also read as a stick)
// and force-feedback effects (SDL's haptic API behind a replaceable
// backend, see platform/dinput/Haptic.h).
//
// - Events reach the devices through feedEvent, which the program's event
//   pump calls: keys give offset = DIK code, data 0x80 down or 0 up (repeats
//   are no events); joystick axes 0-7 give offsets 0, 4, 24, 8, 12, 16, 20,
//   28, buttons 48 + n; the mouse read as a stick gives motion at 0 and 4,
//   the wheel (120 a notch) at 8 and buttons at 48..52.
// - A device with a buffer size keeps a ring of events while acquired.
//   Consecutive events of one axis merge (absolute: the newer value,
//   relative: the sum). A full ring drops its oldest event, and the next
//   read answers DI_BUFFEROVERFLOW.
// - Foreground devices buffer only while the program has the focus; losing
//   it unacquires them, empties their rings and stops every effect. Devices
//   without a level read in the background. Any window handle is accepted.
// - SDL's joystick and haptic subsystems live from the first DirectInput
//   object to the last.
// Main thread only.
#pragma once

#include "platform/com/Unknown.h"

#include <cstdint>

union SDL_Event;

using LPVOID = void*;

constexpr DWORD DIRECTINPUT_VERSION = 0x0800;
constexpr DWORD INFINITE = 0xFFFFFFFFu;

constexpr DWORD DISCL_EXCLUSIVE = 0x01;
constexpr DWORD DISCL_NONEXCLUSIVE = 0x02;
constexpr DWORD DISCL_FOREGROUND = 0x04;
constexpr DWORD DISCL_BACKGROUND = 0x08;
constexpr DWORD DISCL_NOWINKEY = 0x10;

constexpr HRESULT DI_OK = S_OK;
constexpr HRESULT DI_NOEFFECT = S_FALSE;
constexpr HRESULT DI_BUFFEROVERFLOW = S_FALSE;
constexpr HRESULT DI_PROPNOEFFECT = S_FALSE;
constexpr HRESULT DIERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DIERR_NOINTERFACE = E_NOINTERFACE;
constexpr HRESULT DIERR_OLDDIRECTINPUTVERSION = makeHResult(0x8007047Eu);
constexpr HRESULT DIERR_BETADIRECTINPUTVERSION = makeHResult(0x80070481u);
constexpr HRESULT DIERR_DEVICENOTREG = makeHResult(0x80040154u);
constexpr HRESULT DIERR_NOTINITIALIZED = makeHResult(0x80070015u);
constexpr HRESULT DIERR_INPUTLOST = makeHResult(0x8007001Eu);
constexpr HRESULT DIERR_NOTACQUIRED = makeHResult(0x8007000Cu);
constexpr HRESULT DIERR_OTHERAPPHASPRIO = makeHResult(0x80070005u);
constexpr HRESULT DIERR_ACQUIRED = makeHResult(0x800700AAu);
constexpr HRESULT DIERR_UNSUPPORTED = E_NOTIMPL;
constexpr HRESULT DIERR_OBJECTNOTFOUND = makeHResult(0x80070002u);
constexpr HRESULT DIERR_NOTEXCLUSIVEACQUIRED = makeHResult(0x80040205u);
constexpr HRESULT DIERR_DEVICEFULL = makeHResult(0x80040201u);
constexpr HRESULT DIERR_NOTDOWNLOADED = makeHResult(0x80040206u);
constexpr HRESULT DIERR_NOTBUFFERED = makeHResult(0x80040207u);

// {BF798030-483A-4DA2-AA99-5D64ED369700}
inline constexpr IID IID_IDirectInput8A = {
    0xBF798030, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};
// {6F1D2B61-D5A0-11CF-BFC7-444553540000}
inline constexpr GUID GUID_SysKeyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// {6F1D2B60-D5A0-11CF-BFC7-444553540000}
inline constexpr GUID GUID_SysMouse = {0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// {13541C20-8E33-11D0-9AD0-00A0C9A06E35}
inline constexpr GUID GUID_ConstantForce = {0x13541C20, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
// {13541C24-8E33-11D0-9AD0-00A0C9A06E35}
inline constexpr GUID GUID_Triangle = {0x13541C24, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};

// Property identifiers (compared by value).
inline constexpr GUID DIPROP_BUFFERSIZE = {0x42524B01, 0, 0, {0x44, 0x49, 0x50, 0x52, 0x4F, 0x50, 0, 1}};
inline constexpr GUID DIPROP_AXISMODE = {0x42524B01, 0, 0, {0x44, 0x49, 0x50, 0x52, 0x4F, 0x50, 0, 2}};
inline constexpr GUID DIPROP_RANGE = {0x42524B01, 0, 0, {0x44, 0x49, 0x50, 0x52, 0x4F, 0x50, 0, 4}};
inline constexpr GUID DIPROP_DEADZONE = {0x42524B01, 0, 0, {0x44, 0x49, 0x50, 0x52, 0x4F, 0x50, 0, 5}};

// Device classes and types; the low byte of a type is its kind.
constexpr DWORD DI8DEVCLASS_ALL = 0;
constexpr DWORD DI8DEVCLASS_DEVICE = 1;
constexpr DWORD DI8DEVCLASS_POINTER = 2;
constexpr DWORD DI8DEVCLASS_KEYBOARD = 3;
constexpr DWORD DI8DEVCLASS_GAMECTRL = 4;
constexpr DWORD DI8DEVTYPE_MOUSE = 0x12;
constexpr DWORD DI8DEVTYPE_KEYBOARD = 0x13;
constexpr DWORD DI8DEVTYPE_JOYSTICK = 0x14;
constexpr DWORD DIEDFL_ALLDEVICES = 0x0;
constexpr DWORD DIEDFL_ATTACHEDONLY = 0x1;
constexpr DWORD DIEDFL_FORCEFEEDBACK = 0x100;
constexpr BOOL DIENUM_STOP = 0;
constexpr BOOL DIENUM_CONTINUE = 1;

// Object types: the kind bits, and the instance number from bit 8.
constexpr DWORD DIDFT_ALL = 0x0;
constexpr DWORD DIDFT_RELAXIS = 0x1;
constexpr DWORD DIDFT_ABSAXIS = 0x2;
constexpr DWORD DIDFT_AXIS = 0x3;
constexpr DWORD DIDFT_PSHBUTTON = 0x4;
constexpr DWORD DIDFT_BUTTON = 0xC;
constexpr DWORD DIDFT_FFACTUATOR = 0x01000000;
constexpr DWORD DIDFT_ANYINSTANCE = 0x00FFFF00;
constexpr DWORD DIDFT_MAKEINSTANCE(DWORD n) { return (n & 0xFFFF) << 8; }
constexpr DWORD DIDFT_GETINSTANCE(DWORD type) { return (type >> 8) & 0xFFFF; }
constexpr DWORD DIDFT_GETTYPE(DWORD type) { return type & 0xFF; }

constexpr DWORD DIPH_DEVICE = 0;
constexpr DWORD DIPH_BYOFFSET = 1;
constexpr DWORD DIPH_BYID = 2;
constexpr DWORD DIPROPAXISMODE_ABS = 0;
constexpr DWORD DIPROPAXISMODE_REL = 1;

constexpr DWORD DIDC_ATTACHED = 0x1;
constexpr DWORD DIDC_FORCEFEEDBACK = 0x100;

constexpr DWORD DIGDD_PEEK = 0x1;

// Effects.
constexpr DWORD DIEFF_OBJECTIDS = 0x01;
constexpr DWORD DIEFF_OBJECTOFFSETS = 0x02;
constexpr DWORD DIEFF_CARTESIAN = 0x10;
constexpr DWORD DIEFF_POLAR = 0x20;
constexpr DWORD DIEFF_SPHERICAL = 0x40;
constexpr DWORD DIEB_NOTRIGGER = 0xFFFFFFFFu;
constexpr DWORD DI_FFNOMINALMAX = 10000;
constexpr DWORD DIEP_DURATION = 0x001;
constexpr DWORD DIEP_SAMPLEPERIOD = 0x002;
constexpr DWORD DIEP_GAIN = 0x004;
constexpr DWORD DIEP_TRIGGERBUTTON = 0x008;
constexpr DWORD DIEP_TRIGGERREPEATINTERVAL = 0x010;
constexpr DWORD DIEP_AXES = 0x020;
constexpr DWORD DIEP_DIRECTION = 0x040;
constexpr DWORD DIEP_ENVELOPE = 0x080;
constexpr DWORD DIEP_TYPESPECIFICPARAMS = 0x100;
constexpr DWORD DIEP_STARTDELAY = 0x200;
constexpr DWORD DIEP_ALLPARAMS = 0x3FF;
constexpr DWORD DIEP_START = 0x20000000;
constexpr DWORD DIES_SOLO = 0x1;

// A data format, compared by address: the keyboard's (256 bytes, one per
// key code), the extended joystick's (DIJOYSTATE2) and the extended
// mouse's (DIMOUSESTATE2).
struct DIDATAFORMAT {
    DWORD dwSize;
    DWORD dwObjSize;
    DWORD dwFlags;
    DWORD dwDataSize;
    DWORD dwNumObjs;
    void* rgodf;
};
extern const DIDATAFORMAT c_dfDIKeyboard;
extern const DIDATAFORMAT c_dfDIJoystick2;
extern const DIDATAFORMAT c_dfDIMouse2;

// Offsets of the extended joystick record.
constexpr DWORD DIJOFS_X = 0;
constexpr DWORD DIJOFS_Y = 4;
constexpr DWORD DIJOFS_Z = 8;
constexpr DWORD DIJOFS_RX = 12;
constexpr DWORD DIJOFS_RY = 16;
constexpr DWORD DIJOFS_RZ = 20;
constexpr DWORD DIJOFS_SLIDER0 = 24;
constexpr DWORD DIJOFS_SLIDER1 = 28;
constexpr DWORD DIJOFS_BUTTON0 = 48;
constexpr DWORD DIJOFS_BUTTON(DWORD n) { return DIJOFS_BUTTON0 + n; }
// Offsets of the extended mouse record.
constexpr DWORD DIMOFS_X = 0;
constexpr DWORD DIMOFS_Y = 4;
constexpr DWORD DIMOFS_Z = 8;
constexpr DWORD DIMOFS_BUTTON0 = 12;

struct DIMOUSESTATE2 {
    LONG lX;
    LONG lY;
    LONG lZ;
    BYTE rgbButtons[8];
};
static_assert(sizeof(DIMOUSESTATE2) == 20);

struct DIDEVICEOBJECTDATA {
    DWORD dwOfs;
    DWORD dwData;
    DWORD dwTimeStamp;
    DWORD dwSequence;
    std::uintptr_t uAppData;
};

struct DIDEVICEINSTANCEA {
    DWORD dwSize;
    GUID guidInstance;
    GUID guidProduct;
    DWORD dwDevType;
    char tszInstanceName[260];
    char tszProductName[260];
    GUID guidFFDriver;
    WORD wUsagePage;
    WORD wUsage;
};
using DIDEVICEINSTANCE = DIDEVICEINSTANCEA;
using LPCDIDEVICEINSTANCEA = const DIDEVICEINSTANCEA*;
using LPDIENUMDEVICESCALLBACKA = BOOL (*)(LPCDIDEVICEINSTANCEA, LPVOID);

struct DIDEVICEOBJECTINSTANCEA {
    DWORD dwSize;
    GUID guidType;
    DWORD dwOfs;
    DWORD dwType;
    DWORD dwFlags;
    char tszName[260];
    DWORD dwFFMaxForce;
    DWORD dwFFForceResolution;
};
using DIDEVICEOBJECTINSTANCE = DIDEVICEOBJECTINSTANCEA;
using LPCDIDEVICEOBJECTINSTANCEA = const DIDEVICEOBJECTINSTANCEA*;
using LPDIENUMDEVICEOBJECTSCALLBACKA = BOOL (*)(LPCDIDEVICEOBJECTINSTANCEA, LPVOID);

struct DIDEVCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwDevType;
    DWORD dwAxes;
    DWORD dwButtons;
    DWORD dwPOVs;
    DWORD dwFFSamplePeriod;
    DWORD dwFFMinTimeResolution;
    DWORD dwFirmwareRevision;
    DWORD dwHardwareRevision;
    DWORD dwFFDriverVersion;
};

struct DIPROPHEADER {
    DWORD dwSize;
    DWORD dwHeaderSize;
    DWORD dwObj;
    DWORD dwHow;
};
struct DIPROPDWORD {
    DIPROPHEADER diph;
    DWORD dwData;
};
struct DIPROPRANGE {
    DIPROPHEADER diph;
    LONG lMin;
    LONG lMax;
};

struct DIENVELOPE {
    DWORD dwSize;
    DWORD dwAttackLevel;
    DWORD dwAttackTime; // microseconds
    DWORD dwFadeLevel;
    DWORD dwFadeTime;
};
struct DICONSTANTFORCE {
    LONG lMagnitude;
};
struct DIPERIODIC {
    DWORD dwMagnitude;
    LONG lOffset;
    DWORD dwPhase;  // hundredths of a degree
    DWORD dwPeriod; // microseconds
};
struct DIEFFECT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwDuration; // microseconds, INFINITE
    DWORD dwSamplePeriod;
    DWORD dwGain;
    DWORD dwTriggerButton;
    DWORD dwTriggerRepeatInterval;
    DWORD cAxes;
    DWORD* rgdwAxes;
    LONG* rglDirection;
    DIENVELOPE* lpEnvelope;
    DWORD cbTypeSpecificParams;
    LPVOID lpvTypeSpecificParams;
    DWORD dwStartDelay;
};

// A force-feedback effect. Start needs its device acquired with the
// exclusive level. Start(1) plays once; Start(INFINITE) until stopped.
struct IDirectInputEffect : IUnknown {
    virtual HRESULT Start(DWORD iterations, DWORD flags) = 0;
    virtual HRESULT Stop() = 0;
    // Changes the parameters that flags (DIEP_*) name; the rest stay.
    virtual HRESULT SetParameters(const DIEFFECT* effect, DWORD flags) = 0;

protected:
    ~IDirectInputEffect() = default;
};

struct IDirectInputDevice8A : IUnknown {
    virtual HRESULT GetCapabilities(DIDEVCAPS* caps) = 0;
    // Objects of the kinds in flags (DIDFT_ALL, DIDFT_AXIS,
    // DIDFT_AXIS | DIDFT_FFACTUATOR, ...), in object order.
    virtual HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, LPVOID ref, DWORD flags) = 0;
    // DIPROP_BUFFERSIZE and DIPROP_AXISMODE for the device; DIPROP_RANGE
    // and DIPROP_DEADZONE for the device or one axis (by id or offset).
    virtual HRESULT SetProperty(REFGUID property, const DIPROPHEADER* header) = 0;
    // Acquire needs a data format; a foreground device needs the focus.
    virtual HRESULT Acquire() = 0;
    virtual HRESULT Unacquire() = 0;
    // The keyboard: the key table (256 bytes). The mouse with the mouse
    // format: motion and wheel since the last read, and the buttons.
    virtual HRESULT GetDeviceState(DWORD size, LPVOID data) = 0;
    // Takes up to *count buffered events (DIGDD_PEEK leaves them); null
    // data with a count throws that many away. *count becomes the number
    // given.
    virtual HRESULT GetDeviceData(DWORD objectSize, DIDEVICEOBJECTDATA* data, DWORD* count, DWORD flags) = 0;
    virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
    // The flags must hold one of exclusive / non-exclusive and one of
    // foreground / background. Exclusive opens a controller's force
    // feedback.
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT CreateEffect(REFGUID type, const DIEFFECT* effect, IDirectInputEffect** out, IUnknown* outer) = 0;
    // Events arrive as they come; DI_NOEFFECT.
    virtual HRESULT Poll() = 0;

protected:
    ~IDirectInputDevice8A() = default;
};

struct IDirectInput8A : IUnknown {
    // GUID_SysKeyboard, GUID_SysMouse and the instances EnumDevices reports;
    // other devices give DIERR_DEVICENOTREG.
    virtual HRESULT CreateDevice(REFGUID device, IDirectInputDevice8A** out, IUnknown* outer) = 0;
    // One keyboard, the system mouse (pointer class), and every attached
    // SDL joystick (game-controller class), in SDL's order.
    virtual HRESULT EnumDevices(DWORD devClass, LPDIENUMDEVICESCALLBACKA callback, LPVOID ref, DWORD flags) = 0;

protected:
    ~IDirectInput8A() = default;
};

using IDirectInput8 = IDirectInput8A;
using IDirectInputDevice8 = IDirectInputDevice8A;

// version 0x0800 and IID_IDirectInput8A only.
HRESULT DirectInput8Create(HINSTANCE instance, DWORD version, REFIID iid, LPVOID* out, IUnknown* outer);

// DirectInput key codes.
constexpr int DIK_ESCAPE = 0x01;
constexpr int DIK_1 = 0x02;
constexpr int DIK_2 = 0x03;
constexpr int DIK_3 = 0x04;
constexpr int DIK_4 = 0x05;
constexpr int DIK_5 = 0x06;
constexpr int DIK_6 = 0x07;
constexpr int DIK_7 = 0x08;
constexpr int DIK_8 = 0x09;
constexpr int DIK_9 = 0x0A;
constexpr int DIK_0 = 0x0B;
constexpr int DIK_MINUS = 0x0C;
constexpr int DIK_EQUALS = 0x0D;
constexpr int DIK_BACK = 0x0E;
constexpr int DIK_TAB = 0x0F;
constexpr int DIK_Q = 0x10;
constexpr int DIK_W = 0x11;
constexpr int DIK_E = 0x12;
constexpr int DIK_R = 0x13;
constexpr int DIK_T = 0x14;
constexpr int DIK_Y = 0x15;
constexpr int DIK_U = 0x16;
constexpr int DIK_I = 0x17;
constexpr int DIK_O = 0x18;
constexpr int DIK_P = 0x19;
constexpr int DIK_LBRACKET = 0x1A;
constexpr int DIK_RBRACKET = 0x1B;
constexpr int DIK_RETURN = 0x1C;
constexpr int DIK_LCONTROL = 0x1D;
constexpr int DIK_A = 0x1E;
constexpr int DIK_S = 0x1F;
constexpr int DIK_D = 0x20;
constexpr int DIK_F = 0x21;
constexpr int DIK_G = 0x22;
constexpr int DIK_H = 0x23;
constexpr int DIK_J = 0x24;
constexpr int DIK_K = 0x25;
constexpr int DIK_L = 0x26;
constexpr int DIK_SEMICOLON = 0x27;
constexpr int DIK_APOSTROPHE = 0x28;
constexpr int DIK_GRAVE = 0x29;
constexpr int DIK_LSHIFT = 0x2A;
constexpr int DIK_BACKSLASH = 0x2B;
constexpr int DIK_Z = 0x2C;
constexpr int DIK_X = 0x2D;
constexpr int DIK_C = 0x2E;
constexpr int DIK_V = 0x2F;
constexpr int DIK_B = 0x30;
constexpr int DIK_N = 0x31;
constexpr int DIK_M = 0x32;
constexpr int DIK_COMMA = 0x33;
constexpr int DIK_PERIOD = 0x34;
constexpr int DIK_SLASH = 0x35;
constexpr int DIK_RSHIFT = 0x36;
constexpr int DIK_MULTIPLY = 0x37;
constexpr int DIK_LMENU = 0x38;
constexpr int DIK_SPACE = 0x39;
constexpr int DIK_CAPITAL = 0x3A;
constexpr int DIK_F1 = 0x3B;
constexpr int DIK_F2 = 0x3C;
constexpr int DIK_F3 = 0x3D;
constexpr int DIK_F4 = 0x3E;
constexpr int DIK_F5 = 0x3F;
constexpr int DIK_F6 = 0x40;
constexpr int DIK_F7 = 0x41;
constexpr int DIK_F8 = 0x42;
constexpr int DIK_F9 = 0x43;
constexpr int DIK_F10 = 0x44;
constexpr int DIK_NUMLOCK = 0x45;
constexpr int DIK_SCROLL = 0x46;
constexpr int DIK_NUMPAD7 = 0x47;
constexpr int DIK_NUMPAD8 = 0x48;
constexpr int DIK_NUMPAD9 = 0x49;
constexpr int DIK_SUBTRACT = 0x4A;
constexpr int DIK_NUMPAD4 = 0x4B;
constexpr int DIK_NUMPAD5 = 0x4C;
constexpr int DIK_NUMPAD6 = 0x4D;
constexpr int DIK_ADD = 0x4E;
constexpr int DIK_NUMPAD1 = 0x4F;
constexpr int DIK_NUMPAD2 = 0x50;
constexpr int DIK_NUMPAD3 = 0x51;
constexpr int DIK_NUMPAD0 = 0x52;
constexpr int DIK_DECIMAL = 0x53;
constexpr int DIK_F11 = 0x57;
constexpr int DIK_F12 = 0x58;
constexpr int DIK_NUMPADENTER = 0x9C;
constexpr int DIK_RCONTROL = 0x9D;
constexpr int DIK_DIVIDE = 0xB5;
constexpr int DIK_SYSRQ = 0xB7;
constexpr int DIK_RMENU = 0xB8;
constexpr int DIK_PAUSE = 0xC5;
constexpr int DIK_HOME = 0xC7;
constexpr int DIK_UP = 0xC8;
constexpr int DIK_PRIOR = 0xC9;
constexpr int DIK_LEFT = 0xCB;
constexpr int DIK_RIGHT = 0xCD;
constexpr int DIK_END = 0xCF;
constexpr int DIK_DOWN = 0xD0;
constexpr int DIK_NEXT = 0xD1;
constexpr int DIK_INSERT = 0xD2;
constexpr int DIK_DELETE = 0xD3;
constexpr int DIK_LWIN = 0xDB;
constexpr int DIK_RWIN = 0xDC;
constexpr int DIK_APPS = 0xDD;

namespace Brak::dinput {

// The creation steps a test can make fail (with E_FAIL).
struct TestSwitches {
    bool failCreate = false;              // DirectInput8Create
    bool failCreateDevice = false;        // CreateDevice
    // With failCreateDevice: only the n-th CreateDevice after the switches
    // were set fails (from 1); 0 fails every one.
    unsigned failCreateDeviceNumber = 0;
    bool failSetCooperativeLevel = false; // SetCooperativeLevel
    bool failSetDataFormat = false;       // SetDataFormat
    bool failAcquire = false;             // Acquire
};

// Read by each later call; tests put back the defaults when done.
void setTestSwitches(const TestSwitches& switches);
TestSwitches getTestSwitches();

// One event of the program's pump: keys, mouse motion, wheel and buttons,
// joystick axes and buttons, focus changes. Others are ignored.
void feedEvent(const SDL_Event& event);
// The sequence number of the newest buffered event (dwSequence), 0 before
// the first.
DWORD lastSequence();

// The instance GUID EnumDevices reports for an SDL joystick instance.
GUID joystickInstanceGuid(std::int32_t instanceId);

} // namespace Brak::dinput
