// COM identity: GUIDs and IUnknown.
#pragma once

#include "platform/win32/WinTypes.h"

#include <cstring>

// Gives interfaces their identity: GUIDs compared by value, and the reference-counting root that
// the device and its resources derive from. queryUnknownOnly answers QueryInterface for objects
// that expose nothing beyond IUnknown.
struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};

using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFGUID = const GUID&;
using REFCLSID = const CLSID&;

// The fields take 4 + 2 + 2 + 8 = 16 bytes with no padding between them, so comparing raw bytes is
// the same as comparing values.
inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }

// {00000000-0000-0000-C000-000000000046}
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00020400-0000-0000-C000-000000000046}
inline constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// The root COM interface. Implementations count references on the object
// that embeds the interface.
struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

// QueryInterface of an object that answers IUnknown only.
inline HRESULT queryUnknownOnly(IUnknown* self, REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid == IID_IUnknown) {
        // The reference is added before the pointer is handed out; the caller releases it.
        self->AddRef();
        *object = self;
        return S_OK;
    }
    *object = nullptr;
    // A refused request still writes null to the caller's pointer.
    return E_NOINTERFACE;
}
