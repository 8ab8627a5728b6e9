// The rules every member handler follows: flag tests, argument counts,
// arguments in script order, scalar coercions and results. Coercion
// failures throw _com_error, which the dispatch map turns into the HRESULT.
#pragma once

#include "platform/com/ComSupport.h"

#include <string>
#include <utility>

namespace Brak::dispatch {

// The script's i-th argument (rgvarg holds them last first).
inline const VARIANT& argument(const DISPPARAMS* params, UINT i) { return params->rgvarg[params->cArgs - 1 - i]; }

// Scalar coercions (VariantChangeType with flags 0 unless the argument has
// the type already).
float toFloat(const VARIANT& v);   // VT_R4
UINT toUInt(const VARIANT& v);     // VT_UINT: indices and sizes
DWORD toUI4(const VARIANT& v);     // VT_UI4: enumerations and flags
INT toInt(const VARIANT& v);       // VT_INT
// VT_BOOL argument: true when non-zero; others: true when the coerced
// value is VARIANT_TRUE.
bool toBool(const VARIANT& v);
// VT_BSTR, then the ANSI code page.
std::string toString(const VARIANT& v);

// Result builders.
inline _variant_t floatResult(float f) { return _variant_t(f); }
inline _variant_t boolResult(bool b) { return _variant_t(b); }
inline _variant_t intResult(INT i) { return _variant_t(i, VT_INT); }
inline _variant_t ui4Result(DWORD u) { return _variant_t(u, VT_UI4); }
inline _variant_t uintResult(UINT u) { return _variant_t(u, VT_UINT); }

// Copies value into result (VariantCopy clears what result held); a
// failure throws _com_error.
void setResult(VARIANT* result, const _variant_t& value);

// A method that produces nothing: DISPATCH_METHOD, exactly count
// arguments and no result VARIANT, else nothing is done. body() returns
// the HRESULT.
template <class Body>
HRESULT methodNoResult(WORD flags, const DISPPARAMS* params, const VARIANT* result, UINT count, Body&& body)
{
    if (!(flags & DISPATCH_METHOD))
        return DISP_E_MEMBERNOTFOUND;
    if (params->cArgs != count)
        return DISP_E_BADPARAMCOUNT;
    if (result)
        return DISP_E_MEMBERNOTFOUND;
    return std::forward<Body>(body)();
}

// A method with a result: body() returns the result as a _variant_t; it is
// copied out only when asked for (a new object is otherwise released).
template <class Body>
HRESULT method(WORD flags, const DISPPARAMS* params, VARIANT* result, UINT count, Body&& body)
{
    if (!(flags & DISPATCH_METHOD))
        return DISP_E_MEMBERNOTFOUND;
    if (params->cArgs != count)
        return DISP_E_BADPARAMCOUNT;
    const _variant_t value = std::forward<Body>(body)();
    if (result)
        setResult(result, value);
    return S_OK;
}

// A property: put (1 argument) is tested before get (none). put(arg)
// returns the HRESULT, get() the value. A get without a result VARIANT
// answers E_POINTER.
template <class Get, class Put>
HRESULT property(WORD flags, const DISPPARAMS* params, VARIANT* result, Get&& get, Put&& put)
{
    if (flags & DISPATCH_PROPERTYPUT) {
        if (params->cArgs != 1)
            return DISP_E_BADPARAMCOUNT;
        return std::forward<Put>(put)(argument(params, 0));
    }
    if (flags & DISPATCH_PROPERTYGET) {
        if (params->cArgs != 0)
            return DISP_E_BADPARAMCOUNT;
        if (!result)
            return E_POINTER;
        setResult(result, std::forward<Get>(get)());
        return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
}

} // namespace Brak::dispatch
