// OLE Automation records and functions: VARIANT, BSTR, DISPPARAMS,
// EXCEPINFO and the conversions between variant types.
//
// BSTR text is UTF-16 (char16_t). A BSTR points at its first character; a
// 32-bit byte length sits just before it and a NUL just after the text.
// The null BSTR is the empty string.
#pragma once

#include "platform/com/Dispatch.h"

#include <cstdint>
#include <string_view>

using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using SCODE = LONG;
using DATE = double;
using BSTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

inline constexpr IID IID_NULL = GUID_NULL;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

// VariantChangeType flags.
constexpr WORD VARIANT_NOVALUEPROP = 0x1;
constexpr WORD VARIANT_ALPHABOOL = 0x2;

constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = makeHResult(0x8002802Bu);

struct tagVARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        FLOAT* pfltVal;
        double* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        tagVARIANT* pvarVal;
        void* byref;
        char cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        char* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        ULONGLONG* pullVal;
        INT* pintVal;
        UINT* puintVal;
    };
};
using VARIANTARG = VARIANT;

struct tagDISPPARAMS {
    VARIANTARG* rgvarg;          // arguments, last one first
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct tagEXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    HRESULT (*pfnDeferredFillIn)(tagEXCEPINFO*);
    SCODE scode;
};

// BSTR functions. SysAllocString(null) and SysAllocStringLen(null, 0) give
// null; SysAllocStringLen(null, n) gives n zero characters. Allocation
// failure (or a length beyond 2^30 characters) gives null.
BSTR SysAllocString(LPCOLESTR text);
BSTR SysAllocStringLen(LPCOLESTR text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);

// Variant functions.
void VariantInit(VARIANTARG* v);
// Frees what v owns (BSTR, interface reference) and leaves VT_EMPTY.
// A type this layer does not know answers DISP_E_BADVARTYPE.
HRESULT VariantClear(VARIANTARG* v);
// dest = a copy of source: strings duplicated, interfaces referenced once
// more. dest is cleared first.
HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* source);
// dest = source converted to type vt (dest may be source). By-reference
// sources are read through. On failure dest is untouched. See README.md in
// this folder for the conversions.
HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* source, WORD flags, VARTYPE vt);

// Text of a BSTR as a UTF-16 view (null gives an empty view).
inline std::u16string_view bstrView(BSTR text)
{
    return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}
