/*
 * Converts script arguments to C++ values and copies results out: a VARIANT already of the wanted
 * type is read directly, any other goes through VariantChangeType, whose failure is thrown as
 * _com_error.
 */
#include "engine/core/script/DispatchRules.h"

#include "platform/win32/CodePage.h"

namespace Brak::dispatch {

namespace {

_variant_t coerce(const VARIANT& v, VARTYPE vt)
{
    _variant_t out;
    if (const HRESULT hr = VariantChangeType(&out, &v, 0, vt); FAILED(hr))
        _com_issue_error(hr);
    return out;
}

} // namespace

float toFloat(const VARIANT& v) { return v.vt == VT_R4 ? v.fltVal : coerce(v, VT_R4).fltVal; }
UINT toUInt(const VARIANT& v) { return v.vt == VT_UINT ? v.uintVal : coerce(v, VT_UINT).uintVal; }
DWORD toUI4(const VARIANT& v) { return v.vt == VT_UI4 ? v.ulVal : coerce(v, VT_UI4).ulVal; }
INT toInt(const VARIANT& v) { return v.vt == VT_INT ? v.intVal : coerce(v, VT_INT).intVal; }

bool toBool(const VARIANT& v)
{
    // Any non-zero boolVal counts, so 1 is true as well as VARIANT_TRUE, which is -1.
    if (v.vt == VT_BOOL)
        return v.boolVal != 0;
    return coerce(v, VT_BOOL).boolVal == VARIANT_TRUE;
}

std::string toString(const VARIANT& v)
{
    if (v.vt == VT_BSTR)
        return wideToMultiByte(CP_ACP, bstrView(v.bstrVal));
    // The named variant owns the BSTR and must outlive the view.
    const _variant_t text = coerce(v, VT_BSTR);
    return wideToMultiByte(CP_ACP, bstrView(text.bstrVal));
}

void setResult(VARIANT* result, const _variant_t& value)
{
    // VariantCopy clears the destination first, so result must hold an initialised VARIANT.
    if (const HRESULT hr = VariantCopy(result, &value); FAILED(hr))
        _com_issue_error(hr);
}

} // namespace Brak::dispatch
