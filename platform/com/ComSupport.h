// COM support classes: _com_error (the exception that carries a failed
// HRESULT), _bstr_t (a shared, counted BSTR with an 8-bit view in the ANSI
// code page) and _variant_t (a VARIANT that owns its contents).
#pragma once

#include "platform/com/OleAuto.h"

#include <string>

class _com_error {
public:
    explicit _com_error(HRESULT hr) : hr(hr) {}
    _com_error(const _com_error&) = default;
    _com_error& operator=(const _com_error&) = default;
    virtual ~_com_error() = default;
    HRESULT Error() const { return hr; }
    // "Unknown error 0x%08X" style text for logs.
    std::string ErrorMessage() const;
    // What went wrong in words, when the thrower said it ("" otherwise).
    virtual std::string Description() const { return {}; }

private:
    HRESULT hr;
};

// Throws _com_error(hr).
[[noreturn]] void _com_issue_error(HRESULT hr);

class _bstr_t {
public:
    _bstr_t() = default;
    _bstr_t(const _bstr_t& other);
    _bstr_t(_bstr_t&& other) noexcept;
    // 8-bit text in the ANSI code page.
    _bstr_t(const char* text);
    _bstr_t(const char16_t* text);
    // copy false adopts the BSTR (it will be freed here).
    _bstr_t(BSTR text, bool copy);
    ~_bstr_t();

    _bstr_t& operator=(const _bstr_t& other);
    _bstr_t& operator=(_bstr_t&& other) noexcept;

    // The BSTR stays owned by this object (null when empty).
    BSTR GetBSTR() const;
    operator const char16_t*() const { return GetBSTR(); }
    // The text in the ANSI code page; lives as long as this object's text.
    operator const char*() const;
    // A new BSTR the caller owns.
    BSTR copy() const;
    // Gives up the BSTR to the caller.
    BSTR Detach();
    void Attach(BSTR text);
    UINT length() const;

    friend bool operator==(const _bstr_t& a, const _bstr_t& b);

private:
    struct Data;
    void release();
    Data* data = nullptr;
};

class _variant_t : public tagVARIANT {
public:
    _variant_t() { VariantInit(this); }
    _variant_t(const VARIANT& source);
    _variant_t(const _variant_t& source);
    _variant_t(_variant_t&& source) noexcept;
    // vt VT_I4 (default), VT_INT or VT_ERROR.
    _variant_t(LONG value, VARTYPE vt = VT_I4);
    _variant_t(ULONG value, VARTYPE vt = VT_UI4);
    _variant_t(SHORT value);
    _variant_t(BYTE value);
    _variant_t(float value);
    _variant_t(double value);
    _variant_t(bool value);
    _variant_t(const char* text);
    _variant_t(const char16_t* text);
    _variant_t(const _bstr_t& text);
    // addRef false adopts the reference.
    _variant_t(IDispatch* object, bool addRef = true);
    _variant_t(IUnknown* object, bool addRef = true);
    ~_variant_t() { VariantClear(this); }

    _variant_t& operator=(const _variant_t& source);
    _variant_t& operator=(_variant_t&& source) noexcept;

    // Converts in place (or from source into this); throws _com_error.
    void ChangeType(VARTYPE vt, const _variant_t* source = nullptr);
    void Clear();
    // Takes over the contents of v (v is left VT_EMPTY).
    void Attach(VARIANT& v);
    VARIANT Detach();

    // Conversions; each throws _com_error when the value does not convert.
    operator float() const;
    operator double() const;
    operator LONG() const;
    operator ULONG() const;
    operator bool() const;
    operator _bstr_t() const;
    // New reference the caller owns (null allowed).
    operator IDispatch*() const;

private:
    _variant_t converted(VARTYPE vt) const;
};
