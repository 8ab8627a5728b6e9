/*
 * Tests how a JDispatchClass object answers IDispatch calls, from the building of its member table
 * to the result handed back, and how object arguments turn back into engine pointers. The
 * ScriptCall.h helpers call GetIDsOfNames and Invoke, which find a row in the object's
 * CDispatchMap and run its handler. The handlers cast the object back to Probe and leave their
 * trace in its two fields, which the tests then read. The last tests cover a component's clone
 * flag and the script site, a shared instance, so a test that registers an engine object there has
 * to clear it again.
 */
#include "ScriptCall.h"

#include "engine/core/scene/NodeComponent.h"
#include "engine/core/script/DispatchRules.h"
#include "engine/core/script/ScriptSite.h"
#include "engine/core/script/VariantCast.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace Brak;
using namespace ScriptTest;

namespace {

// A small class with a table of every member kind, recording its calls.
class Probe : public JDispatchClass {
public:
    // Handlers append here in call order, so a test sees which row ran and also that a refused
    // call ran nothing.
    std::vector<std::string> calls;
    float number = 0;

protected:
    const CDispatchMap* getDispatchMap() const override;
};

// Derived class with a table of its own: the base members are not reached.
class DerivedProbe : public Probe {
protected:
    const CDispatchMap* getDispatchMap() const override;
};

// Unchecked downcast. It holds because these handlers sit only in the two maps below, and those
// are returned only by Probe and DerivedProbe.
Probe& self(JDispatchClass* object) { return *static_cast<Probe*>(object); }

HRESULT probeDefault(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)
{
    // The lambda runs only once flags and argument count (0 here) have been accepted, so a refused
    // call leaves no trace in calls.
    return dispatch::method(flags, params, result, 0, [&] {
        self(object).calls.push_back("default");
        return dispatch::floatResult(self(object).number);
    });
}

// Records its three arguments in script order.
HRESULT probeThree(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)
{
    // Unlike dispatch::method, this form refuses a caller that passes a result VARIANT, with
    // DISP_E_MEMBERNOTFOUND.
    return dispatch::methodNoResult(flags, params, result, 3, [&] {
        std::string line = "three";
        // Index 0 is the first argument as the script wrote it, although rgvarg holds the
        // arguments reversed; dispatch::argument does the mapping.
        for (UINT i = 0; i < 3; ++i)
            line += " " + dispatch::toString(dispatch::argument(params, i));
        self(object).calls.push_back(line);
        return S_OK;
    });
}

HRESULT probeNumber(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)
{
    // One row serves both directions: the flags choose between the getter and the setter lambda.
    // The setter gets the single argument of a put.
    return dispatch::property(
        flags, params, result, [&] { return dispatch::floatResult(self(object).number); },
        [&](const VARIANT& v) {
            const float f = dispatch::toFloat(v); // may throw: nothing stored then
            self(object).number = f;
            return S_OK;
        });
}

HRESULT probeThrow(JDispatchClass*, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    // Not a _com_error, so it takes the general path in Invoke. The quotes in the text show that
    // it reaches the caller unaltered.
    throw std::runtime_error("cannot open \"x.scn\"");
}

HRESULT probeFirst(JDispatchClass* object, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    // Looks at neither flags nor arguments, so this handler accepts a call of any shape.
    self(object).calls.push_back("first");
    return S_OK;
}

HRESULT probeSecond(JDispatchClass* object, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    self(object).calls.push_back("second");
    return S_OK;
}

// A row with -1 takes the highest DISPID so far plus one. The explicit 0 therefore does not
// disturb the count (Number follows three as 2), while the explicit 5 moves it on, so fails
// becomes 6. Only the null name ends the table; an empty name does not.
const CDispatchMap::CEntry probeMembers[] = {
    {-1, u"three", probeThree},       // 1
    {0, u"getDefault", probeDefault}, // explicit 0, no growth
    {-1, u"Number", probeNumber},     // 2
    {-1, u"", probeSecond},           // skipped
    {5, u"", probeSecond},            // unnamed DISPID 5; grows the table
    {-1, u"fails", probeThrow},       // 6
    {-1, u"twice", probeFirst},       // 7
    {-1, u"TWICE", probeSecond},      // 8: the name now points here
    {10, u"nothing", nullptr},        // explicit, null handler
    {0, nullptr, nullptr},
};
const CDispatchMap probeMap(probeMembers);

const CDispatchMap::CEntry derivedMembers[] = {
    {-1, u"only", probeFirst},
    {0, nullptr, nullptr},
};
const CDispatchMap derivedMap(derivedMembers);

// Defined here because it needs the map, which needs the rows, which need the handlers. The map
// has static storage, so the pointer outlives the probe.
const CDispatchMap* Probe::getDispatchMap() const { return &probeMap; }
const CDispatchMap* DerivedProbe::getDispatchMap() const { return &derivedMap; }

// An automation object from elsewhere: answers IDispatch only.
struct Foreign : IDispatch {
    // Starts at 1 for the test's own stack variable. Release only counts and does not delete, so
    // the test can compare the count before and after a cast.
    ULONG count = 1;
    HRESULT QueryInterface(REFIID riid, void** out) override
    {
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            *out = this;
            // Each successful query hands out a reference, which the asker has to release again.
            ++count;
            return S_OK;
        }
        *out = reinterpret_cast<void*>(0x10); // must be ignored
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++count; }
    ULONG Release() override { return --count; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return DISP_E_MEMBERNOTFOUND;
    }
};

} // namespace

TEST(DispatchMap, RegistrationAssignsDispids)
{
    CRefPtr<Probe> probe(new Probe);
    // Six names for nine rows: the two empty names are not registered, and TWICE shares one entry
    // with twice because names ignore case.
    EXPECT_EQ(checkTable(probe.get(), {{1, u"three"},
                                       {0, u"getDefault"},
                                       {2, u"number"},
                                       {6, u"fails"},
                                       {8, u"twice"},
                                       {10, u"nothing"}}),
              "");
    // Slots run from DISPID -4 up to the highest one, here 10, which makes 4 + 1 + 10 = 15.
    EXPECT_EQ(probeMap.getSlotCount(), 15u);
    IDispatch* d = probe->getDispatch();
    // The earlier DISPID of a re-pointed name stays reachable by number.
    EXPECT_EQ(invokeId(d, 7, DISPATCH_METHOD, {}, false).hr, S_OK);
    EXPECT_EQ(invokeId(d, 5, DISPATCH_METHOD, {}, false).hr, S_OK); // the unnamed row
    EXPECT_EQ(probe->calls, (std::vector<std::string>{"first", "second"}));
    // The name resolves, but a row without a handler answers like a missing member.
    EXPECT_EQ(invokeId(d, 10, DISPATCH_METHOD, {}).hr, DISP_E_MEMBERNOTFOUND);
    // Covers both sides of the table and its holes: -5 and INT32_MIN lie below the first slot, -4
    // to -1 are slots without a member, 3, 4 and 9 are gaps left by the numbering, and 11 and 1000
    // lie past the end.
    for (DISPID id : {-5, -4, -3, -2, -1, 3, 4, 9, 11, 1000, INT32_MIN})
        EXPECT_EQ(invokeId(d, id, DISPATCH_METHOD, {}).hr, DISP_E_MEMBERNOTFOUND) << id;

    const CDispatchMap::CEntry empty[] = {{0, nullptr, nullptr}};
    const CDispatchMap none(empty);
    EXPECT_TRUE(none.getNames().empty());
    // Even an empty table has the slots -4 to 0.
    EXPECT_EQ(none.getSlotCount(), 5u);
    // One below the lowest slot, so the constructor throws instead of storing the row.
    const CDispatchMap::CEntry bad[] = {{-5, u"x", probeFirst}, {0, nullptr, nullptr}};
    EXPECT_THROW(CDispatchMap{bad}, std::invalid_argument);
}

TEST(DispatchMap, GetIDsOfNamesMarksEachUnknownName)
{
    CRefPtr<Probe> probe(new Probe);
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"NUMBER"), const_cast<LPOLESTR>(u"missing"),
                        const_cast<LPOLESTR>(u"three")};
    // Filled with 0, which differs from DISPID_UNKNOWN (-1), so the check on ids[1] proves that
    // the entry was written.
    DISPID ids[3] = {};
    // One unknown name fails the whole call, yet the lookup goes on: the name after it still gets
    // its DISPID.
    EXPECT_EQ(probe->GetIDsOfNames(IID_NULL, names, 3, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 2);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
    EXPECT_EQ(ids[2], 1);
    EXPECT_EQ(probe->GetIDsOfNames(IID_NULL, names, 0, 0, ids), S_OK);
    EXPECT_EQ(probe->GetIDsOfNames(IID_NULL, names, 0xFFFFFFFFu, 0, ids), S_OK); // negative count
    EXPECT_EQ(probe->GetIDsOfNames(IID_NULL, nullptr, 1, 0, ids), E_INVALIDARG);
}

TEST(DispatchMap, TablesDoNotChain)
{
    CRefPtr<DerivedProbe> derived(new DerivedProbe);
    IDispatch* d = derived->getDispatch();
    // Numbering starts at 1 again in each map, so DISPID 1 is "only" here and "three" on a plain
    // Probe.
    EXPECT_EQ(dispidOf(d, u"only"), 1);
    EXPECT_EQ(dispidOf(d, u"Number"), DISPID_UNKNOWN);
    // Probe has a default member at 0; the derived table leaves that slot empty and there is no
    // fallback to the base.
    EXPECT_EQ(invokeId(d, 0, DISPATCH_METHOD, {}).hr, DISP_E_MEMBERNOTFOUND);
}

TEST(DispatchRules, FlagsCountsOrderAndResults)
{
    CRefPtr<Probe> probe(new Probe);
    IDispatch* d = probe->getDispatch();
    struct Case {
        const char16_t* name;
        WORD flags;
        UINT argCount;
        bool withResult;
        HRESULT hr;
    };
    // Each row breaks one rule, except the last two, which succeed. Those combine METHOD with
    // PROPERTYGET, and a method or a property accepts the pair if its own flag is in it. A get
    // needs somewhere to put its value (E_POINTER), while a method may drop its result.
    const Case cases[] = {
        {u"three", DISPATCH_PROPERTYGET, 3, false, DISP_E_MEMBERNOTFOUND},
        {u"three", DISPATCH_METHOD, 2, false, DISP_E_BADPARAMCOUNT},
        {u"three", DISPATCH_METHOD, 4, false, DISP_E_BADPARAMCOUNT},
        {u"three", DISPATCH_METHOD, 3, true, DISP_E_MEMBERNOTFOUND}, // no result to give
        {u"number", DISPATCH_METHOD, 0, true, DISP_E_MEMBERNOTFOUND},
        {u"number", DISPATCH_PROPERTYPUTREF, 1, false, DISP_E_MEMBERNOTFOUND},
        {u"number", DISPATCH_PROPERTYPUT, 2, false, DISP_E_BADPARAMCOUNT},
        {u"number", DISPATCH_PROPERTYGET, 1, true, DISP_E_BADPARAMCOUNT},
        {u"number", DISPATCH_PROPERTYGET, 0, false, E_POINTER},
        {u"number", DISPATCH_METHOD | DISPATCH_PROPERTYGET, 0, true, S_OK},
        {u"getDefault", DISPATCH_METHOD | DISPATCH_PROPERTYGET, 0, false, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name))
                                        << " flags " << c.flags << " args " << c.argCount);
        // The arguments are integers that convert to any type the handlers want, so a failure can
        // only come from flags, count or result pointer.
        std::vector<VARIANT> args(c.argCount);
        for (VARIANT& a : args) {
            VariantInit(&a);
            a.vt = VT_I4;
            a.lVal = 1;
        }
        // No named arguments, even for a put: the handlers do not ask for the DISPID_PROPERTYPUT
        // name that COM callers usually send.
        DISPPARAMS params = {args.data(), nullptr, c.argCount, 0};
        _variant_t result;
        EXPECT_EQ(d->Invoke(dispidOf(d, c.name), IID_NULL, 0, c.flags, &params, c.withResult ? &result : nullptr,
                            nullptr, nullptr),
                  c.hr);
    }
    EXPECT_EQ(probe->calls, std::vector<std::string>{"default"}); // only the last case ran a method
    // The refused puts carried the value 1, so 0 shows that the setter did not run.
    EXPECT_EQ(probe->number, 0.0f);

    // Script order: the first argument is the last element of rgvarg.
    EXPECT_EQ(callNoResult(d, u"three", {_variant_t(LONG(1)), _variant_t(u"b"), _variant_t(2.5f)}).hr, S_OK);
    EXPECT_EQ(probe->calls.back(), "three 1 b 2.5");

    // A put followed by a get; the default member answers DISPID_VALUE.
    EXPECT_EQ(put(d, u"Number", _variant_t(u"4.5")), S_OK);
    const Answer got = get(d, u"number");
    EXPECT_EQ(got.hr, S_OK);
    EXPECT_EQ(got.result.vt, VT_R4);
    EXPECT_EQ(got.result.fltVal, 4.5f);
    EXPECT_EQ(invokeId(d, DISPID_VALUE, DISPATCH_METHOD, {}).result.fltVal, 4.5f);
    // A result VARIANT's old contents are cleared, not leaked.
    VARIANT old;
    VariantInit(&old);
    old.vt = VT_BSTR;
    old.bstrVal = SysAllocString(u"old");
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    EXPECT_EQ(d->Invoke(2, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &old, nullptr, nullptr), S_OK);
    // A float owns nothing, so old needs no VariantClear at the end.
    EXPECT_EQ(old.vt, VT_R4);
    // Null parameters are an empty list; a count without arguments is refused.
    EXPECT_EQ(d->Invoke(2, IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, &old, nullptr, nullptr), S_OK);
    DISPPARAMS broken = {nullptr, nullptr, 1, 0};
    EXPECT_EQ(d->Invoke(2, IID_NULL, 0, DISPATCH_PROPERTYPUT, &broken, nullptr, nullptr, nullptr), E_INVALIDARG);
}

TEST(DispatchRules, NoExceptionLeavesInvoke)
{
    CRefPtr<Probe> probe(new Probe);
    IDispatch* d = probe->getDispatch();
    // A failed coercion inside a handler: its HRESULT, nothing stored.
    probe->number = 3;
    // dispatch::toFloat throws before the assignment in probeNumber. "abc" is no number, and 1e300
    // is one but exceeds the float range of about 3.4e38.
    EXPECT_EQ(put(d, u"number", _variant_t(u"abc")), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(put(d, u"number", _variant_t(1e300)), DISP_E_OVERFLOW);
    EXPECT_EQ(probe->number, 3.0f);
    // Any other exception: DISP_E_EXCEPTION with its text.
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    // Zeroed, so that a non-zero scode below must come from Invoke.
    EXCEPINFO info{};
    EXPECT_EQ(d->Invoke(dispidOf(d, u"fails"), IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, &info, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(std::u16string(bstrView(info.bstrDescription)), u"cannot open \"x.scn\"");
    EXPECT_NE(info.scode, 0);
    // The caller of Invoke owns the strings in EXCEPINFO.
    SysFreeString(info.bstrDescription);
    // EXCEPINFO is optional: without it the text is lost but the HRESULT stays the same.
    EXPECT_EQ(d->Invoke(dispidOf(d, u"fails"), IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              DISP_E_EXCEPTION);
}

TEST(VariantCast, DesignatesEngineObjectsOnly)
{
    CRefPtr<DerivedProbe> derived(new DerivedProbe);
    // The variant takes a reference of its own, which makes 2 with the one held by derived.
    const _variant_t arg(derived->getDispatch());
    EXPECT_EQ(derived->getRefCount(), 2u);
    // The cast matches base classes too: a DerivedProbe is accepted as a Probe. The returned
    // pointer holds the third reference.
    CRefPtr<Probe> asProbe = variantCast<Probe>(arg);
    EXPECT_EQ(asProbe.get(), derived.get()); // the object itself, not a copy
    EXPECT_EQ(derived->getRefCount(), 3u);
    asProbe.reset();
    EXPECT_FALSE(variantCast<JNodeComponent>(arg)); // another class
    EXPECT_EQ(derived->getRefCount(), 2u);

    Foreign foreign;
    EXPECT_FALSE(variantCast<Probe>(_variant_t(static_cast<IDispatch*>(&foreign))));
    // Back to the starting count: the temporary variant released its reference and the failed cast
    // kept none.
    EXPECT_EQ(foreign.count, 1u);
    EXPECT_FALSE(variantCast<Probe>(_variant_t()));          // empty: null
    EXPECT_FALSE(variantCast<Probe>(_variant_t(static_cast<IDispatch*>(nullptr))));
    try {
        // A number is an error even when it is 0, unlike an empty variant or a null object, which
        // both give null.
        variantCast<Probe>(_variant_t(LONG(0)));
        FAIL();
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), DISP_E_TYPEMISMATCH);
    }
    // By reference to an object.
    IDispatch* held = derived->getDispatch();
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_DISPATCH;
    ref.ppdispVal = &held;
    EXPECT_EQ(variantCast<Probe>(ref).get(), derived.get());
    EXPECT_EQ(derived->getRefCount(), 2u);

    try {
        toVariant(static_cast<JDispatchClass*>(nullptr));
        FAIL();
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), E_POINTER);
    }
    {
        const _variant_t result = toVariant(derived);
        EXPECT_EQ(result.vt, VT_DISPATCH);
        EXPECT_EQ(derived->getRefCount(), 3u);
    }
    EXPECT_EQ(derived->getRefCount(), 2u);
    // DISPID 1 is "only" in derivedMembers, whose handler records "first".
    EXPECT_EQ(invokeWithArgument(derived->getDispatch(), 1, _variant_t(LONG(1))), S_OK);
    EXPECT_EQ(derived->calls, std::vector<std::string>{"first"});
}

TEST(ScriptSite, AnswersTheEngineItem)
{
    CScriptSite& site = CScriptSite::instance();
    void* out = nullptr;
    EXPECT_EQ(site.QueryInterface(IID_IActiveScriptSite, &out), S_OK);
    EXPECT_EQ(out, static_cast<IActiveScriptSite*>(&site));
    EXPECT_EQ(site.QueryInterface(IID_IDispatch, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // The count stays at 1, so the reference handed out by the query above needs no Release.
    EXPECT_EQ(site.AddRef(), 1u);
    LCID lcid;
    EXPECT_EQ(site.GetLCID(&lcid), E_NOTIMPL);

    // Non-null markers, so that the null checks below prove that the site clears both pointers
    // when it fails.
    IUnknown* item = reinterpret_cast<IUnknown*>(0x1);
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(0x1);
    // Out pointers are checked before the name.
    EXPECT_EQ(site.GetItemInfo(u"nothing", SCRIPTINFO_IUNKNOWN, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(site.GetItemInfo(u"nothing", SCRIPTINFO_ITYPEINFO, &item, nullptr), E_INVALIDARG);
    // The item name has to match as a whole; gengine as a prefix is not enough.
    EXPECT_EQ(site.GetItemInfo(u"gengine2", SCRIPTINFO_IUNKNOWN | SCRIPTINFO_ITYPEINFO, &item, &info),
              TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(info, nullptr);
    // No engine yet: success with null.
    item = reinterpret_cast<IUnknown*>(0x1);
    EXPECT_EQ(site.GetItemInfo(u"gengine", SCRIPTINFO_IUNKNOWN, &item, nullptr), S_OK);
    EXPECT_EQ(item, nullptr);

    CRefPtr<Probe> engine(new Probe);
    // Takes no reference: the count of 2 below is engine plus the one returned in item. The object
    // must therefore stay alive until it is unregistered.
    setScriptEngineObject(engine.get());
    EXPECT_EQ(site.GetItemInfo(u"GEngine", SCRIPTINFO_IUNKNOWN | SCRIPTINFO_ITYPEINFO, &item, &info), S_OK);
    EXPECT_EQ(item, static_cast<IUnknown*>(engine->getDispatch()));
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(engine->getRefCount(), 2u);
    item->Release();
    // Must come before engine goes out of scope, or the shared site would keep a dangling pointer.
    setScriptEngineObject(nullptr);
}

TEST(SceneMembers, ComponentDuplicateOnClone)
{
    struct Component : JNodeComponent {
        void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* map) const override { cloneAs(*this, out, map); }
        // Has to be spelled out, because the constructor below suppresses the implicit one that
        // new Component uses.
        Component() = default;
        Component(const Component& s, CloneMap* map) : JNodeComponent(s, map) {}
    };
    CRefPtr<Component> c(new Component);
    EXPECT_EQ(checkTable(c.get(), {{1, u"duplicateOnClone"}}), "");
    // Any non-zero number counts as true. It is stored as a bool, so the get below answers
    // VARIANT_TRUE (-1) and not 2.
    EXPECT_EQ(put(c->getDispatch(), u"DuplicateOnClone", _variant_t(LONG(2))), S_OK);
    EXPECT_TRUE(c->getDuplicateOnClone());
    const Answer a = get(c->getDispatch(), u"duplicateOnClone");
    EXPECT_EQ(a.result.vt, VT_BOOL);
    EXPECT_EQ(a.result.boolVal, VARIANT_TRUE);
    EXPECT_EQ(put(c->getDispatch(), u"duplicateOnClone", _variant_t(false)), S_OK);
    EXPECT_FALSE(c->getDuplicateOnClone());
}
