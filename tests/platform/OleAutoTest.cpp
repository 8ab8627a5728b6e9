#include "platform/com/ComSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

std::u16string text(BSTR b) { return std::u16string(bstrView(b)); }

// A counted automation object whose default member answers a fixed value.
struct FakeObject : IDispatch {
    ULONG count = 1;
    VARIANT defaultValue{};
    bool hasDefault = false;

    FakeObject() { VariantInit(&defaultValue); }
    ~FakeObject() { VariantClear(&defaultValue); }
    HRESULT QueryInterface(REFIID riid, void** out) override
    {
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            *out = static_cast<IDispatch*>(this);
            ++count;
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++count; }
    ULONG Release() override { return --count; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override
    {
        if (id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET) || !hasDefault)
            return DISP_E_MEMBERNOTFOUND;
        return VariantCopy(result, &defaultValue);
    }
};

} // namespace

TEST(Bstr, LengthPrefixAndNulls)
{
    BSTR b = SysAllocString(u"abc");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 3u);
    EXPECT_EQ(SysStringByteLen(b), 6u);
    EXPECT_EQ(b[3], u'\0');
    std::uint32_t prefix;
    std::memcpy(&prefix, reinterpret_cast<char*>(b) - 4, 4);
    EXPECT_EQ(prefix, 6u);
    SysFreeString(b);

    BSTR embedded = SysAllocStringLen(u"a\0b", 3);
    EXPECT_EQ(text(embedded), std::u16string(u"a\0b", 3));
    SysFreeString(embedded);
    BSTR zeros = SysAllocStringLen(nullptr, 2);
    EXPECT_EQ(text(zeros), std::u16string(2, u'\0'));
    SysFreeString(zeros);

    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysAllocStringLen(nullptr, 1u << 31), nullptr);
    SysFreeString(nullptr);
}

TEST(Variant, CopyAndClearOwnContents)
{
    FakeObject object;
    VARIANT a, b;
    VariantInit(&a);
    VariantInit(&b);
    a.vt = VT_DISPATCH;
    a.pdispVal = &object;
    object.AddRef();
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    EXPECT_EQ(object.count, 3u);
    // Copying a string over an object releases the object.
    VARIANT s;
    VariantInit(&s);
    s.vt = VT_BSTR;
    s.bstrVal = SysAllocString(u"hi");
    ASSERT_EQ(VariantCopy(&b, &s), S_OK);
    EXPECT_EQ(object.count, 2u);
    EXPECT_NE(b.bstrVal, s.bstrVal);
    EXPECT_EQ(text(b.bstrVal), u"hi");
    EXPECT_EQ(VariantClear(&a), S_OK);
    EXPECT_EQ(object.count, 1u);
    EXPECT_EQ(a.vt, VT_EMPTY);
    VariantClear(&b);
    VariantClear(&s);

    VARIANT bad;
    VariantInit(&bad);
    bad.vt = 0x0FF0;
    EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantCopy(&a, &bad), DISP_E_BADVARTYPE);
}

TEST(Variant, NumericCoercions)
{
    struct Case {
        _variant_t source;
        VARTYPE target;
        HRESULT hr;
        double expected;
    };
    const Case cases[] = {
        {_variant_t(2.5), VT_I4, S_OK, 2},   // half to even
        {_variant_t(3.5), VT_I4, S_OK, 4},
        {_variant_t(-2.5f), VT_INT, S_OK, -2},
        {_variant_t(1.25f), VT_R8, S_OK, 1.25},
        {_variant_t(LONG(7)), VT_R4, S_OK, 7},
        {_variant_t(LONG(-1)), VT_UI4, DISP_E_OVERFLOW, 0},
        {_variant_t(4294967296.0), VT_UINT, DISP_E_OVERFLOW, 0},
        {_variant_t(4294967295.0), VT_UINT, S_OK, 4294967295.0},
        {_variant_t(1e300), VT_R4, DISP_E_OVERFLOW, 0},
        {_variant_t(std::nan("")), VT_I4, DISP_E_OVERFLOW, 0},
        {_variant_t(true), VT_I4, S_OK, -1},
        {_variant_t(true), VT_R4, S_OK, -1},
        {_variant_t(u" 12.5 "), VT_R4, S_OK, 12.5},
        {_variant_t(u"1e3"), VT_UI4, S_OK, 1000},
        {_variant_t(u"12abc"), VT_R4, DISP_E_TYPEMISMATCH, 0},
        {_variant_t(u""), VT_R4, DISP_E_TYPEMISMATCH, 0},
        {_variant_t(u"inf"), VT_R8, DISP_E_TYPEMISMATCH, 0},
        {_variant_t(), VT_R4, S_OK, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "source vt " << c.source.vt << " -> " << c.target);
        _variant_t out;
        ASSERT_EQ(VariantChangeType(&out, &c.source, 0, c.target), c.hr);
        if (c.hr != S_OK) {
            EXPECT_EQ(out.vt, VT_EMPTY); // untouched on failure
            continue;
        }
        EXPECT_EQ(out.vt, c.target);
        _variant_t asDouble;
        ASSERT_EQ(VariantChangeType(&asDouble, &out, 0, VT_R8), S_OK);
        EXPECT_EQ(asDouble.dblVal, c.expected);
    }
    _variant_t null;
    null.vt = VT_NULL;
    _variant_t out;
    EXPECT_EQ(VariantChangeType(&out, &null, 0, VT_R4), DISP_E_TYPEMISMATCH);
}

TEST(Variant, BoolAndStringCoercions)
{
    struct Case {
        _variant_t source;
        bool expected;
    };
    const Case toBool[] = {{_variant_t(0.0f), false}, {_variant_t(0.5f), true},   {_variant_t(LONG(2)), true},
                           {_variant_t(u"True"), true}, {_variant_t(u"#FALSE#"), false}, {_variant_t(u"0"), false},
                           {_variant_t(), false}};
    for (const Case& c : toBool) {
        _variant_t out;
        ASSERT_EQ(VariantChangeType(&out, &c.source, 0, VT_BOOL), S_OK);
        EXPECT_EQ(out.boolVal, c.expected ? VARIANT_TRUE : VARIANT_FALSE);
    }
    _variant_t out;
    const _variant_t word(u"maybe");
    EXPECT_EQ(VariantChangeType(&out, &word, 0, VT_BOOL), DISP_E_TYPEMISMATCH);

    const auto str = [](const _variant_t& v, WORD flags = 0) {
        _variant_t s;
        EXPECT_EQ(VariantChangeType(&s, &v, flags, VT_BSTR), S_OK);
        return text(s.bstrVal);
    };
    EXPECT_EQ(str(_variant_t(LONG(-42))), u"-42");
    EXPECT_EQ(str(_variant_t(0.1f)), u"0.1");
    EXPECT_EQ(str(_variant_t(2.5)), u"2.5");
    EXPECT_EQ(str(_variant_t(true)), u"-1");
    EXPECT_EQ(str(_variant_t(true), VARIANT_ALPHABOOL), u"True");
    EXPECT_EQ(str(_variant_t()), u"");
}

TEST(Variant, ObjectCoercions)
{
    FakeObject object;
    _variant_t v(static_cast<IDispatch*>(&object));
    EXPECT_EQ(object.count, 2u);
    _variant_t out;
    // No default member: an object is no number.
    EXPECT_EQ(VariantChangeType(&out, &v, 0, VT_R4), DISP_E_TYPEMISMATCH);
    object.hasDefault = true;
    object.defaultValue.vt = VT_I4;
    object.defaultValue.lVal = 9;
    ASSERT_EQ(VariantChangeType(&out, &v, 0, VT_R4), S_OK);
    EXPECT_EQ(out.fltVal, 9.0f);
    EXPECT_EQ(VariantChangeType(&out, &v, VARIANT_NOVALUEPROP, VT_R4), DISP_E_TYPEMISMATCH);
    // A default that is again an object does not convert.
    object.defaultValue.vt = VT_DISPATCH;
    object.defaultValue.pdispVal = nullptr;
    EXPECT_EQ(VariantChangeType(&out, &v, 0, VT_R4), DISP_E_TYPEMISMATCH);
    object.defaultValue.vt = VT_EMPTY;
    EXPECT_EQ(object.count, 2u);

    // To an object: empty gives null, numbers and null refuse.
    _variant_t empty;
    ASSERT_EQ(VariantChangeType(&out, &empty, 0, VT_DISPATCH), S_OK);
    EXPECT_EQ(out.vt, VT_DISPATCH);
    EXPECT_EQ(out.pdispVal, nullptr);
    _variant_t number(LONG(5));
    EXPECT_EQ(VariantChangeType(&out, &number, 0, VT_DISPATCH), DISP_E_TYPEMISMATCH);
    _variant_t null;
    null.vt = VT_NULL;
    EXPECT_EQ(VariantChangeType(&out, &null, 0, VT_DISPATCH), DISP_E_TYPEMISMATCH);
    _variant_t unknown(static_cast<IUnknown*>(&object));
    ASSERT_EQ(VariantChangeType(&out, &unknown, 0, VT_DISPATCH), S_OK);
    EXPECT_EQ(out.pdispVal, static_cast<IDispatch*>(&object));
    out.Clear();
    unknown.Clear();
    v.Clear();
    EXPECT_EQ(object.count, 1u);
}

TEST(Variant, ChangeTypeInPlaceAndByReference)
{
    _variant_t v(u"3");
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_R4), S_OK);
    EXPECT_EQ(v.vt, VT_R4);
    EXPECT_EQ(v.fltVal, 3.0f);

    float f = 1.5f;
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_R4;
    ref.pfltVal = &f;
    _variant_t out;
    ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_R8), S_OK);
    EXPECT_EQ(out.dblVal, 1.5);
    VARIANT inner;
    VariantInit(&inner);
    inner.vt = VT_I2;
    inner.iVal = 4;
    ref.vt = VT_BYREF | VT_VARIANT;
    ref.pvarVal = &inner;
    ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_UINT), S_OK);
    EXPECT_EQ(out.uintVal, 4u);
    EXPECT_EQ(VariantChangeType(&out, &inner, 0, VT_BYREF | VT_I4), DISP_E_TYPEMISMATCH);
}

TEST(ComSupport, VariantAndBstrWrappers)
{
    const _variant_t number(2.5f);
    EXPECT_EQ(static_cast<LONG>(number), 2);
    EXPECT_THROW(static_cast<void>(static_cast<LONG>(_variant_t(u"x"))), _com_error);
    try {
        _variant_t(u"x").ChangeType(VT_R4);
        FAIL();
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), DISP_E_TYPEMISMATCH);
    }
    const _bstr_t a("caf\xE9");
    EXPECT_EQ(std::u16string(bstrView(a.GetBSTR())), u"caf\u00E9");
    EXPECT_STREQ(static_cast<const char*>(a), "caf\xE9");
    const _bstr_t wide(u"\u4E2D!");
    EXPECT_STREQ(static_cast<const char*>(wide), "?!"); // not in the ANSI page
    _bstr_t shared = a;
    EXPECT_EQ(shared.GetBSTR(), a.GetBSTR());
    BSTR detached = shared.Detach(); // shared with a: a copy
    EXPECT_NE(detached, a.GetBSTR());
    SysFreeString(detached);
    const _variant_t s(a);
    EXPECT_EQ(static_cast<_bstr_t>(s), a);
}
