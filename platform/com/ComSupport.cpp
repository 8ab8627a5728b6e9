#include "platform/com/ComSupport.h"

#include "platform/win32/CodePage.h"

#include <cstdio>
#include <utility>

std::string _com_error::ErrorMessage() const
{
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "Unknown error 0x%08X", static_cast<unsigned>(hr));
    return buffer;
}

void _com_issue_error(HRESULT hr) { throw _com_error(hr); }

// ---- _bstr_t

struct _bstr_t::Data {
    BSTR wide = nullptr;
    std::string narrow;
    bool hasNarrow = false;
    unsigned count = 1;
};

_bstr_t::_bstr_t(const _bstr_t& other) : data(other.data)
{
    if (data)
        ++data->count;
}

_bstr_t::_bstr_t(_bstr_t&& other) noexcept : data(std::exchange(other.data, nullptr)) {}

_bstr_t::_bstr_t(const char* text)
{
    if (!text)
        return;
    const std::u16string wide = multiByteToWide(CP_ACP, text);
    data = new Data;
    data->wide = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (!data->wide && !wide.empty()) {
        delete std::exchange(data, nullptr);
        _com_issue_error(E_OUTOFMEMORY);
    }
}

_bstr_t::_bstr_t(const char16_t* text)
{
    if (!text)
        return;
    data = new Data;
    data->wide = SysAllocString(text);
}

_bstr_t::_bstr_t(BSTR text, bool copy)
{
    data = new Data;
    data->wide = copy ? SysAllocStringLen(text, SysStringLen(text)) : text;
}

_bstr_t::~_bstr_t() { release(); }

void _bstr_t::release()
{
    if (data && --data->count == 0) {
        SysFreeString(data->wide);
        delete data;
    }
    data = nullptr;
}

_bstr_t& _bstr_t::operator=(const _bstr_t& other)
{
    if (other.data)
        ++other.data->count;
    release();
    data = other.data;
    return *this;
}

_bstr_t& _bstr_t::operator=(_bstr_t&& other) noexcept
{
    if (this != &other) {
        release();
        data = std::exchange(other.data, nullptr);
    }
    return *this;
}

BSTR _bstr_t::GetBSTR() const { return data ? data->wide : nullptr; }

_bstr_t::operator const char*() const
{
    if (!data)
        return nullptr;
    if (!data->hasNarrow) {
        data->narrow = wideToMultiByte(CP_ACP, bstrView(data->wide));
        data->hasNarrow = true;
    }
    return data->narrow.c_str();
}

BSTR _bstr_t::copy() const
{
    BSTR text = GetBSTR();
    return text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
}

BSTR _bstr_t::Detach()
{
    if (!data)
        return nullptr;
    if (data->count != 1) {
        BSTR result = copy();
        release();
        return result;
    }
    BSTR result = std::exchange(data->wide, nullptr);
    release();
    return result;
}

void _bstr_t::Attach(BSTR text) { *this = _bstr_t(text, false); }

UINT _bstr_t::length() const { return SysStringLen(GetBSTR()); }

bool operator==(const _bstr_t& a, const _bstr_t& b) { return bstrView(a.GetBSTR()) == bstrView(b.GetBSTR()); }

// ---- _variant_t

namespace {

void check(HRESULT hr)
{
    if (FAILED(hr))
        _com_issue_error(hr);
}

} // namespace

_variant_t::_variant_t(const VARIANT& source)
{
    VariantInit(this);
    check(VariantCopy(this, &source));
}

_variant_t::_variant_t(const _variant_t& source) : _variant_t(static_cast<const VARIANT&>(source)) {}

_variant_t::_variant_t(_variant_t&& source) noexcept : tagVARIANT(source) { VariantInit(&source); }

_variant_t::_variant_t(LONG value, VARTYPE type)
{
    VariantInit(this);
    if (type != VT_I4 && type != VT_INT && type != VT_ERROR)
        _com_issue_error(E_INVALIDARG);
    vt = type;
    lVal = value;
}

_variant_t::_variant_t(ULONG value, VARTYPE type)
{
    VariantInit(this);
    if (type != VT_UI4 && type != VT_UINT)
        _com_issue_error(E_INVALIDARG);
    vt = type;
    ulVal = value;
}

_variant_t::_variant_t(SHORT value)
{
    VariantInit(this);
    vt = VT_I2;
    iVal = value;
}

_variant_t::_variant_t(BYTE value)
{
    VariantInit(this);
    vt = VT_UI1;
    bVal = value;
}

_variant_t::_variant_t(float value)
{
    VariantInit(this);
    vt = VT_R4;
    fltVal = value;
}

_variant_t::_variant_t(double value)
{
    VariantInit(this);
    vt = VT_R8;
    dblVal = value;
}

_variant_t::_variant_t(bool value)
{
    VariantInit(this);
    vt = VT_BOOL;
    boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

_variant_t::_variant_t(const char* text) : _variant_t(_bstr_t(text)) {}

_variant_t::_variant_t(const char16_t* text) : _variant_t(_bstr_t(text)) {}

_variant_t::_variant_t(const _bstr_t& text)
{
    VariantInit(this);
    BSTR copy = text.copy();
    if (!copy && text.GetBSTR())
        _com_issue_error(E_OUTOFMEMORY);
    vt = VT_BSTR;
    bstrVal = copy;
}

_variant_t::_variant_t(IDispatch* object, bool addRef)
{
    VariantInit(this);
    vt = VT_DISPATCH;
    pdispVal = object;
    if (object && addRef)
        object->AddRef();
}

_variant_t::_variant_t(IUnknown* object, bool addRef)
{
    VariantInit(this);
    vt = VT_UNKNOWN;
    punkVal = object;
    if (object && addRef)
        object->AddRef();
}

_variant_t& _variant_t::operator=(const _variant_t& source)
{
    check(VariantCopy(this, &source));
    return *this;
}

_variant_t& _variant_t::operator=(_variant_t&& source) noexcept
{
    if (this != &source) {
        VariantClear(this);
        static_cast<tagVARIANT&>(*this) = source;
        VariantInit(&source);
    }
    return *this;
}

void _variant_t::ChangeType(VARTYPE type, const _variant_t* source)
{
    check(VariantChangeType(this, source ? source : this, 0, type));
}

void _variant_t::Clear() { check(VariantClear(this)); }

void _variant_t::Attach(VARIANT& v)
{
    check(VariantClear(this));
    static_cast<tagVARIANT&>(*this) = v;
    VariantInit(&v);
}

VARIANT _variant_t::Detach()
{
    VARIANT result = *this;
    VariantInit(this);
    return result;
}

_variant_t _variant_t::converted(VARTYPE type) const
{
    _variant_t result;
    check(VariantChangeType(&result, this, 0, type));
    return result;
}

_variant_t::operator float() const { return vt == VT_R4 ? fltVal : converted(VT_R4).fltVal; }
_variant_t::operator double() const { return vt == VT_R8 ? dblVal : converted(VT_R8).dblVal; }
_variant_t::operator LONG() const { return vt == VT_I4 ? lVal : converted(VT_I4).lVal; }
_variant_t::operator ULONG() const { return vt == VT_UI4 ? ulVal : converted(VT_UI4).ulVal; }
_variant_t::operator bool() const { return (vt == VT_BOOL ? boolVal : converted(VT_BOOL).boolVal) != 0; }

_variant_t::operator _bstr_t() const
{
    if (vt == VT_BSTR)
        return _bstr_t(bstrVal, true);
    _variant_t text = converted(VT_BSTR);
    return _bstr_t(text.Detach().bstrVal, false);
}

_variant_t::operator IDispatch*() const
{
    _variant_t object = converted(VT_DISPATCH);
    return object.Detach().pdispVal;
}
