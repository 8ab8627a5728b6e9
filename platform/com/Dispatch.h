// The automation interface IDispatch. Argument records (VARIANT, DISPPARAMS,
// EXCEPINFO) and type information are declared with the automation layer.
#pragma once

#include "platform/com/Unknown.h"

struct tagVARIANT;
using VARIANT = tagVARIANT;
struct tagDISPPARAMS;
using DISPPARAMS = tagDISPPARAMS;
struct tagEXCEPINFO;
using EXCEPINFO = tagEXCEPINFO;
struct ITypeInfo;

using DISPID = LONG;
using LCID = DWORD;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;

constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_PROPERTYPUT = -3;

constexpr WORD DISPATCH_METHOD = 0x1;
constexpr WORD DISPATCH_PROPERTYGET = 0x2;
constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

struct IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* exception, UINT* argError) = 0;

protected:
    ~IDispatch() = default;
};
