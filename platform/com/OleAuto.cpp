#include "platform/com/OleAuto.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace {

constexpr UINT maxBstrLength = 1u << 30;

struct BstrHeader {
    std::uint32_t byteLength;
};

// A source value, read through any reference, in one of a few shapes.
struct Scalar {
    enum Kind { Empty, Null, Signed, Unsigned, Real, Bool, Text, Object, Error } kind = Empty;
    std::int64_t s = 0;
    std::uint64_t u = 0;
    double r = 0;
    bool singlePrecision = false;
    bool b = false;
    std::u16string text;
    IUnknown* object = nullptr; // not owned
    bool isDispatch = false;
    SCODE scode = 0;
};

bool knownType(VARTYPE vt)
{
    switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE:
    case VT_BSTR: case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_UNKNOWN: case VT_DECIMAL: case VT_I1:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
        return true;
    default:
        return false;
    }
}

HRESULT readScalar(const VARIANT& v, Scalar& out)
{
    const bool byRef = (v.vt & VT_BYREF) != 0;
    const VARTYPE vt = v.vt & ~VT_BYREF;
    if (byRef && !v.byref)
        return E_INVALIDARG;
    if (byRef && vt == VT_VARIANT) {
        const VARIANT& inner = *v.pvarVal;
        if (inner.vt == (VT_BYREF | VT_VARIANT))
            return DISP_E_BADVARTYPE;
        return readScalar(inner, out);
    }
    if (byRef && (vt == VT_EMPTY || vt == VT_NULL))
        return DISP_E_BADVARTYPE;
#define BRAK_READ(field, pfield) (byRef ? *v.pfield : v.field)
    switch (vt) {
    case VT_EMPTY: out.kind = Scalar::Empty; return S_OK;
    case VT_NULL: out.kind = Scalar::Null; return S_OK;
    case VT_I1: out.kind = Scalar::Signed; out.s = static_cast<signed char>(BRAK_READ(cVal, pcVal)); return S_OK;
    case VT_I2: out.kind = Scalar::Signed; out.s = BRAK_READ(iVal, piVal); return S_OK;
    case VT_I4: out.kind = Scalar::Signed; out.s = BRAK_READ(lVal, plVal); return S_OK;
    case VT_INT: out.kind = Scalar::Signed; out.s = BRAK_READ(intVal, pintVal); return S_OK;
    case VT_I8: out.kind = Scalar::Signed; out.s = BRAK_READ(llVal, pllVal); return S_OK;
    case VT_UI1: out.kind = Scalar::Unsigned; out.u = BRAK_READ(bVal, pbVal); return S_OK;
    case VT_UI2: out.kind = Scalar::Unsigned; out.u = BRAK_READ(uiVal, puiVal); return S_OK;
    case VT_UI4: out.kind = Scalar::Unsigned; out.u = BRAK_READ(ulVal, pulVal); return S_OK;
    case VT_UINT: out.kind = Scalar::Unsigned; out.u = BRAK_READ(uintVal, puintVal); return S_OK;
    case VT_UI8: out.kind = Scalar::Unsigned; out.u = BRAK_READ(ullVal, pullVal); return S_OK;
    case VT_R4:
        out.kind = Scalar::Real;
        out.r = BRAK_READ(fltVal, pfltVal);
        out.singlePrecision = true;
        return S_OK;
    case VT_R8: out.kind = Scalar::Real; out.r = BRAK_READ(dblVal, pdblVal); return S_OK;
    case VT_BOOL: out.kind = Scalar::Bool; out.b = BRAK_READ(boolVal, pboolVal) != 0; return S_OK;
    case VT_BSTR: out.kind = Scalar::Text; out.text = bstrView(BRAK_READ(bstrVal, pbstrVal)); return S_OK;
    case VT_DISPATCH:
        out.kind = Scalar::Object;
        out.object = BRAK_READ(pdispVal, ppdispVal);
        out.isDispatch = true;
        return S_OK;
    case VT_UNKNOWN: out.kind = Scalar::Object; out.object = BRAK_READ(punkVal, ppunkVal); return S_OK;
    case VT_ERROR: out.kind = Scalar::Error; out.scode = BRAK_READ(scode, pscode); return S_OK;
    case VT_CY: case VT_DATE: case VT_DECIMAL: return DISP_E_TYPEMISMATCH;
    default: return DISP_E_BADVARTYPE;
    }
#undef BRAK_READ
}

bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Decimal number in the invariant format: optional sign, digits, optional
// fraction and exponent; blanks around it allowed.
bool parseNumber(std::u16string_view text, double& out)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    if (begin == end)
        return false;
    std::string ascii;
    for (std::size_t i = begin; i < end; ++i) {
        const char16_t c = text[i];
        if (!((c >= u'0' && c <= u'9') || c == u'.' || c == u'+' || c == u'-' || c == u'e' || c == u'E'))
            return false;
        ascii += static_cast<char>(c);
    }
    char* stop = nullptr;
    out = std::strtod(ascii.c_str(), &stop);
    return stop == ascii.c_str() + ascii.size();
}

bool equalsNoCase(std::u16string_view text, const char* word)
{
    const std::size_t n = std::strlen(word);
    if (text.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != static_cast<char16_t>(word[i]))
            return false;
    }
    return true;
}

// Integer range of a target type.
bool integerRange(VARTYPE vt, long double& low, long double& high, bool& isUnsigned)
{
    isUnsigned = false;
    switch (vt) {
    case VT_I1: low = -128; high = 127; return true;
    case VT_I2: low = -32768; high = 32767; return true;
    case VT_I4: case VT_INT: low = -2147483648.0L; high = 2147483647.0L; return true;
    case VT_I8: low = -9223372036854775808.0L; high = 9223372036854775807.0L; return true;
    case VT_UI1: isUnsigned = true; low = 0; high = 255; return true;
    case VT_UI2: isUnsigned = true; low = 0; high = 65535; return true;
    case VT_UI4: case VT_UINT: isUnsigned = true; low = 0; high = 4294967295.0L; return true;
    case VT_UI8: isUnsigned = true; low = 0; high = 18446744073709551615.0L; return true;
    default: return false;
    }
}

void storeInteger(VARIANT& out, VARTYPE vt, std::uint64_t bits)
{
    out.vt = vt;
    switch (vt) {
    case VT_I1: out.cVal = static_cast<char>(bits); break;
    case VT_I2: out.iVal = static_cast<SHORT>(bits); break;
    case VT_I4: out.lVal = static_cast<LONG>(bits); break;
    case VT_INT: out.intVal = static_cast<INT>(bits); break;
    case VT_I8: out.llVal = static_cast<LONGLONG>(bits); break;
    case VT_UI1: out.bVal = static_cast<BYTE>(bits); break;
    case VT_UI2: out.uiVal = static_cast<USHORT>(bits); break;
    case VT_UI4: out.ulVal = static_cast<ULONG>(bits); break;
    case VT_UINT: out.uintVal = static_cast<UINT>(bits); break;
    case VT_UI8: out.ullVal = bits; break;
    default: break;
    }
}

// Rounds half to even, as the platform's integer coercions do.
double roundHalfEven(double x)
{
    const double r = std::nearbyint(x); // default rounding mode: to nearest, ties to even
    return r;
}

HRESULT toInteger(const Scalar& s, VARTYPE vt, VARIANT& out)
{
    long double low, high;
    bool isUnsigned;
    if (!integerRange(vt, low, high, isUnsigned))
        return DISP_E_TYPEMISMATCH;
    switch (s.kind) {
    case Scalar::Empty: storeInteger(out, vt, 0); return S_OK;
    case Scalar::Bool:
        // VARIANT_TRUE keeps its bit pattern: -1, or all ones unsigned.
        storeInteger(out, vt, s.b ? ~std::uint64_t(0) : 0);
        return S_OK;
    case Scalar::Signed:
        if (static_cast<long double>(s.s) < low || static_cast<long double>(s.s) > high)
            return DISP_E_OVERFLOW;
        storeInteger(out, vt, static_cast<std::uint64_t>(s.s));
        return S_OK;
    case Scalar::Unsigned:
        if (static_cast<long double>(s.u) > high)
            return DISP_E_OVERFLOW;
        storeInteger(out, vt, s.u);
        return S_OK;
    case Scalar::Real: {
        if (!std::isfinite(s.r))
            return DISP_E_OVERFLOW;
        const long double r = roundHalfEven(s.r);
        if (r < low || r > high)
            return DISP_E_OVERFLOW;
        if (isUnsigned)
            storeInteger(out, vt, static_cast<std::uint64_t>(r));
        else
            storeInteger(out, vt, static_cast<std::uint64_t>(static_cast<std::int64_t>(r)));
        return S_OK;
    }
    default: return DISP_E_TYPEMISMATCH;
    }
}

HRESULT toReal(const Scalar& s, double& out)
{
    switch (s.kind) {
    case Scalar::Empty: out = 0; return S_OK;
    case Scalar::Bool: out = s.b ? -1.0 : 0.0; return S_OK;
    case Scalar::Signed: out = static_cast<double>(s.s); return S_OK;
    case Scalar::Unsigned: out = static_cast<double>(s.u); return S_OK;
    case Scalar::Real: out = s.r; return S_OK;
    default: return DISP_E_TYPEMISMATCH;
    }
}

BSTR allocText(const std::string& ascii)
{
    std::u16string wide(ascii.begin(), ascii.end());
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::string formatReal(double r, bool singlePrecision)
{
    if (std::isnan(r))
        return "NaN";
    if (std::isinf(r))
        return r < 0 ? "-Infinity" : "Infinity";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, singlePrecision ? "%.7G" : "%.15G", r);
    return buffer;
}

HRESULT convertScalar(Scalar s, VARIANT& out, WORD flags, VARTYPE vt);

// An object's default member (DISPID_VALUE, a property get) in place of
// the object. Objects without one, or whose default is again an object,
// do not convert.
HRESULT defaultValue(const Scalar& s, WORD flags, Scalar& value, VARIANT& holder)
{
    if (!s.object || (flags & VARIANT_NOVALUEPROP))
        return DISP_E_TYPEMISMATCH;
    IDispatch* dispatch = nullptr;
    if (s.isDispatch) {
        dispatch = static_cast<IDispatch*>(s.object);
        dispatch->AddRef();
    } else if (FAILED(s.object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) || !dispatch) {
        return DISP_E_TYPEMISMATCH;
    }
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    VariantInit(&holder);
    const HRESULT hr = dispatch->Invoke(DISPID_VALUE, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &holder, nullptr, nullptr);
    dispatch->Release();
    if (FAILED(hr))
        return DISP_E_TYPEMISMATCH;
    if (FAILED(readScalar(holder, value)) || value.kind == Scalar::Object)
        return DISP_E_TYPEMISMATCH;
    return S_OK;
}

HRESULT convertScalar(Scalar s, VARIANT& out, WORD flags, VARTYPE vt)
{
    VariantInit(&out);
    if (s.kind == Scalar::Object && vt != VT_DISPATCH && vt != VT_UNKNOWN) {
        VARIANT holder;
        Scalar value;
        HRESULT hr = defaultValue(s, flags, value, holder);
        if (SUCCEEDED(hr))
            hr = convertScalar(value, out, flags | VARIANT_NOVALUEPROP, vt);
        VariantClear(&holder);
        return hr;
    }
    if (s.kind == Scalar::Null)
        return vt == VT_NULL ? (out.vt = VT_NULL, S_OK) : DISP_E_TYPEMISMATCH;
    if (s.kind == Scalar::Error)
        return vt == VT_ERROR ? (out.vt = VT_ERROR, out.scode = s.scode, S_OK) : DISP_E_TYPEMISMATCH;
    if (s.kind == Scalar::Text && vt != VT_BSTR) {
        if (vt == VT_BOOL) {
            if (equalsNoCase(s.text, "true") || equalsNoCase(s.text, "#true#")) {
                out.vt = VT_BOOL;
                out.boolVal = VARIANT_TRUE;
                return S_OK;
            }
            if (equalsNoCase(s.text, "false") || equalsNoCase(s.text, "#false#")) {
                out.vt = VT_BOOL;
                out.boolVal = VARIANT_FALSE;
                return S_OK;
            }
        }
        if (vt == VT_EMPTY || vt == VT_DISPATCH || vt == VT_UNKNOWN)
            return DISP_E_TYPEMISMATCH;
        double number = 0;
        if (!parseNumber(s.text, number))
            return DISP_E_TYPEMISMATCH;
        Scalar parsed;
        parsed.kind = Scalar::Real;
        parsed.r = number;
        return convertScalar(parsed, out, flags, vt);
    }

    switch (vt) {
    case VT_EMPTY:
        return s.kind == Scalar::Empty ? S_OK : DISP_E_TYPEMISMATCH;
    case VT_NULL:
        return DISP_E_TYPEMISMATCH;
    case VT_I1: case VT_I2: case VT_I4: case VT_INT: case VT_I8:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UINT: case VT_UI8:
        return toInteger(s, vt, out);
    case VT_R4: {
        double r = 0;
        if (const HRESULT hr = toReal(s, r); FAILED(hr))
            return hr;
        if (std::isfinite(r) && std::fabs(r) > FLT_MAX)
            return DISP_E_OVERFLOW;
        out.vt = VT_R4;
        out.fltVal = static_cast<float>(r);
        return S_OK;
    }
    case VT_R8: {
        double r = 0;
        if (const HRESULT hr = toReal(s, r); FAILED(hr))
            return hr;
        out.vt = VT_R8;
        out.dblVal = r;
        return S_OK;
    }
    case VT_BOOL: {
        double r = 0;
        if (s.kind == Scalar::Bool)
            r = s.b ? 1 : 0;
        else if (s.kind == Scalar::Signed)
            r = s.s != 0;
        else if (s.kind == Scalar::Unsigned)
            r = s.u != 0;
        else if (const HRESULT hr = toReal(s, r); FAILED(hr))
            return hr;
        out.vt = VT_BOOL;
        out.boolVal = r != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    case VT_BSTR: {
        BSTR text = nullptr;
        switch (s.kind) {
        case Scalar::Empty: text = SysAllocStringLen(u"", 0); break;
        case Scalar::Text: text = SysAllocStringLen(s.text.data(), static_cast<UINT>(s.text.size())); break;
        case Scalar::Signed: text = allocText(std::to_string(s.s)); break;
        case Scalar::Unsigned: text = allocText(std::to_string(s.u)); break;
        case Scalar::Real: text = allocText(formatReal(s.r, s.singlePrecision)); break;
        case Scalar::Bool:
            text = allocText((flags & VARIANT_ALPHABOOL) ? (s.b ? "True" : "False") : (s.b ? "-1" : "0"));
            break;
        default: return DISP_E_TYPEMISMATCH;
        }
        if (!text)
            return E_OUTOFMEMORY;
        out.vt = VT_BSTR;
        out.bstrVal = text;
        return S_OK;
    }
    case VT_DISPATCH:
        if (s.kind == Scalar::Empty) {
            out.vt = VT_DISPATCH;
            out.pdispVal = nullptr;
            return S_OK;
        }
        if (s.kind != Scalar::Object)
            return DISP_E_TYPEMISMATCH;
        if (!s.object) {
            out.vt = VT_DISPATCH;
            out.pdispVal = nullptr;
            return S_OK;
        }
        if (s.isDispatch) {
            s.object->AddRef();
            out.pdispVal = static_cast<IDispatch*>(s.object);
        } else {
            IDispatch* dispatch = nullptr;
            if (FAILED(s.object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) || !dispatch)
                return DISP_E_TYPEMISMATCH;
            out.pdispVal = dispatch;
        }
        out.vt = VT_DISPATCH;
        return S_OK;
    case VT_UNKNOWN:
        if (s.kind == Scalar::Empty) {
            out.vt = VT_UNKNOWN;
            out.punkVal = nullptr;
            return S_OK;
        }
        if (s.kind != Scalar::Object)
            return DISP_E_TYPEMISMATCH;
        if (s.object)
            s.object->AddRef();
        out.vt = VT_UNKNOWN;
        out.punkVal = s.object;
        return S_OK;
    case VT_ERROR:
    case VT_CY:
    case VT_DATE:
    case VT_DECIMAL:
        return DISP_E_TYPEMISMATCH;
    default:
        return DISP_E_BADVARTYPE;
    }
}

} // namespace

BSTR SysAllocStringLen(LPCOLESTR text, UINT length)
{
    if (!text && length == 0)
        return nullptr;
    if (length >= maxBstrLength)
        return nullptr;
    const std::size_t bytes = sizeof(BstrHeader) + (std::size_t(length) + 1) * sizeof(OLECHAR);
    auto* block = static_cast<unsigned char*>(std::malloc(bytes));
    if (!block)
        return nullptr;
    const BstrHeader header{static_cast<std::uint32_t>(length * sizeof(OLECHAR))};
    std::memcpy(block, &header, sizeof header);
    auto* chars = reinterpret_cast<OLECHAR*>(block + sizeof(BstrHeader));
    if (text)
        std::memcpy(chars, text, length * sizeof(OLECHAR));
    else
        std::memset(chars, 0, length * sizeof(OLECHAR));
    chars[length] = 0;
    return chars;
}

BSTR SysAllocString(LPCOLESTR text)
{
    if (!text)
        return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(std::char_traits<char16_t>::length(text)));
}

void SysFreeString(BSTR text)
{
    if (text)
        std::free(reinterpret_cast<unsigned char*>(text) - sizeof(BstrHeader));
}

UINT SysStringByteLen(BSTR text)
{
    if (!text)
        return 0;
    BstrHeader header;
    std::memcpy(&header, reinterpret_cast<unsigned char*>(text) - sizeof(BstrHeader), sizeof header);
    return header.byteLength;
}

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

void VariantInit(VARIANTARG* v)
{
    if (!v)
        return;
    v->vt = VT_EMPTY;
    v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
    v->llVal = 0;
}

HRESULT VariantClear(VARIANTARG* v)
{
    if (!v)
        return E_INVALIDARG;
    if (!(v->vt & VT_BYREF)) {
        if (!knownType(v->vt))
            return DISP_E_BADVARTYPE;
        if (v->vt == VT_BSTR)
            SysFreeString(v->bstrVal);
        else if ((v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN) && v->punkVal)
            v->punkVal->Release();
    } else if (!knownType(v->vt & ~VT_BYREF) && (v->vt & ~VT_BYREF) != VT_VARIANT) {
        return DISP_E_BADVARTYPE;
    }
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* source)
{
    if (!dest || !source)
        return E_INVALIDARG;
    if (dest == source)
        return S_OK;
    const VARTYPE vt = source->vt;
    if (!(vt & VT_BYREF) && !knownType(vt))
        return DISP_E_BADVARTYPE;
    VARIANT copy = *source;
    if (vt == VT_BSTR && source->bstrVal) {
        copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
        if (!copy.bstrVal)
            return E_OUTOFMEMORY;
    }
    if (const HRESULT hr = VariantClear(dest); FAILED(hr)) {
        if (vt == VT_BSTR)
            SysFreeString(copy.bstrVal);
        return hr;
    }
    if ((vt == VT_DISPATCH || vt == VT_UNKNOWN) && copy.punkVal)
        copy.punkVal->AddRef();
    *dest = copy;
    return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* source, WORD flags, VARTYPE vt)
{
    if (!dest || !source)
        return E_INVALIDARG;
    if (vt & (VT_BYREF | VT_ARRAY))
        return DISP_E_TYPEMISMATCH;
    if (source->vt == vt && dest == source)
        return S_OK;
    if (source->vt == vt)
        return VariantCopy(dest, source);
    Scalar s;
    if (const HRESULT hr = readScalar(*source, s); FAILED(hr))
        return hr;
    VARIANT result;
    if (const HRESULT hr = convertScalar(std::move(s), result, flags, vt); FAILED(hr))
        return hr;
    if (const HRESULT hr = VariantClear(dest); FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    *dest = result;
    return S_OK;
}
