/*
 * Checks how the transform, conversion, alpha and material controllers behave when script reads
 * and writes their members through IDispatch. A test builds a controller, sends puts and gets by
 * name with the helpers from ScriptCall.h, then looks at the same object from C++ through its
 * slots, getters and getValue(). The recurring question is whether a put copied the argument into
 * the controller's own value or connected the argument as a live input. To tell the two apart, the
 * tests change the source object after the put and read the controller again.
 */
#include "ScriptCall.h"

#include "engine/core/script/VariantCast.h"
#include "engine/core/values/AlphaController.h"
#include "engine/core/values/Clock.h"
#include "engine/core/values/Interpolator.h"
#include "engine/core/values/MaterialController.h"
#include "engine/core/values/MulValue.h"
#include "engine/core/values/NoiseController.h"
#include "engine/core/values/Path.h"
#include "engine/core/values/TransformControllers.h"
#include "engine/core/values/VectorBlender.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <typeinfo>

using namespace Brak;
using namespace ScriptTest;

namespace {

using Vector = CVector3<float>;
using Quaternion = CQuaternion<float>;

// Wraps a plain value in a stored JValue, the kind of object that vector, rotation and matrix
// members copy rather than connect.
template <class T>
CRefPtr<JValue<T>> make(const T& v)
{
    return CRefPtr<JValue<T>>(new JValue<T>(v));
}

// The variant has to hold its own reference to the object. In the tables of bad arguments the
// temporary from make() is gone once the table is built, and only the variant still keeps the
// object alive for the later put.
template <class T>
_variant_t arg(const CRefPtr<T>& object)
{
    return _variant_t(object->getDispatch());
}

// The float parameter fixes the variant's type, so f(100) sends a float although the literal is an
// int.
_variant_t f(float v) { return _variant_t(v); }

// The stored value a get returned (a new object each time).
template <class T>
CRefPtr<JValue<T>> resultValue(const Answer& a)
{
    // EXPECT is used because the fatal ASSERT macros work only in functions returning void. A
    // wrong result type therefore gives a null pointer, and the caller stops with ASSERT_TRUE
    // before dereferencing it.
    EXPECT_EQ(a.hr, S_OK);
    EXPECT_EQ(a.result.vt, VT_DISPATCH);
    return a.result.vt == VT_DISPATCH ? variantCast<JValue<T>>(a.result) : nullptr;
}

// Compares the bytes, not the numbers: there is no tolerance, and 0.0f differs from -0.0f. This
// suits checks that a matrix was left untouched or copied exactly.
bool same(const CMatrix& a, const CMatrix& b) { return std::memcmp(a.m, b.m, sizeof a.m) == 0; }

// Cuts each char16_t down to a char, which is enough for the ASCII member names shown in the
// traces.
std::string narrow(const char16_t* s) { return std::string(s, s + std::char_traits<char16_t>::length(s)); }

// A vector that follows a float: from (0,0,0) to `to` as the float goes 0..1.
CRefPtr<JInterpolator<Vector>> follower(JAbstractValue<float>* alpha, const Vector& to)
{
    // The result is a computed value, not a stored one, so a put connects it. With `to` = (2,4,6)
    // and the float at 0.5 it yields (1,2,3).
    return CRefPtr<JInterpolator<Vector>>(new JInterpolator<Vector>(alpha, Vector(), to));
}

} // namespace

// Compares each class's ids and names with the expected list; an empty string from checkTable
// means no difference. The ids are part of what is checked, so reordering or renumbering members
// fails here.
TEST(ControllerMembers, MemberTables)
{
    EXPECT_EQ(checkTable(CRefPtr<JPRSTransform>(new JPRSTransform).get(),
                         {{1, u"Position"}, {2, u"Rotation"}, {3, u"Scale"}, {4, u"Shear"}}),
              "");
    EXPECT_EQ(checkTable(CRefPtr<JConvertTransform3D2D>(new JConvertTransform3D2D(CMatrix::identity())).get(),
                         {{1, u"Source"}}),
              "");
    EXPECT_EQ(checkTable(CRefPtr<JAlpha>(new JAlpha(1, 1000, 0)).get(),
                         {{1, u"LoopCount"}, {2, u"IncreasingAlphaDuration"}, {3, u"Time"}, {4, u"Extrapolate"},
                          {5, u"Invert"}}),
              "");
    EXPECT_EQ(checkTable(CRefPtr<JMaterial>(new JMaterial).get(),
                         {{1, u"Ambient"}, {2, u"Diffuse"}, {3, u"Specular"}, {4, u"Glossiness"}, {5, u"Emissive"},
                          {6, u"Opacity"}}),
              "");

    // A clone keeps its class's table; no controller has a default member.
    CRefPtr<JPRSTransform> prs(new JPRSTransform);
    CRefPtr<JSceneGraphObject> copy;
    // The clone comes back through a base class pointer, so the check below also shows that the
    // table is found from the object's real class.
    prs->clone(copy, nullptr);
    EXPECT_EQ(checkTable(copy.get(), {{1, u"Position"}, {2, u"Rotation"}, {3, u"Scale"}, {4, u"Shear"}}), "");
    // Method and property-get are both allowed here, so the refusal comes from the missing default
    // member and not from the kind of call.
    EXPECT_EQ(invokeId(prs->getDispatch(), DISPID_VALUE, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}).hr,
              DISP_E_MEMBERNOTFOUND);
}

// These value classes have no members of their own, and share a table whose one entry is
// duplicateOnClone. The list mixes stored, blended, interpolated, path and product values over
// several value types, so a template that missed the fallback would show up.
TEST(ControllerMembers, ValuesWithoutTablesAnswerTheComponentMember)
{
    CRefPtr<JValue<float>> alpha(new JValue<float>(0.5f));
    CRefPtr<JValue<Vector>> a = make(Vector(1, 2, 3));
    CRefPtr<JValue<CMatrix>> m = make(CMatrix::identity());
    const CRefPtr<JSceneGraphObject> objects[] = {
        alpha,
        new J3DNoiseController(alpha.get()),
        new JValueBlender<Vector>(a.get(), a.get(), alpha.get()),
        new JValueBlender<Quaternion>(),
        follower(alpha.get(), Vector(1, 1, 1)),
        new JInterpolator<bool>(alpha.get()),
        new JPath<float>(),
        new JPathInterpolator<float>(),
        new JMulValue<CMatrix, CMatrix, CMatrix>(m.get(), CMatrix::identity()),
        new JMulValue<float, float, float>(2.0f, 3.0f),
    };
    for (const auto& object : objects) {
        // typeid on a reference to a polymorphic object gives the real class, so a failure names
        // the controller and not the common base.
        const auto& value = *object;
        SCOPED_TRACE(typeid(value).name());
        EXPECT_EQ(checkTable(object.get(), {{1, u"duplicateOnClone"}}), "");
    }
}

// Runs one sequence on the three vector members: copy a stored value, connect a computed one, read
// it back, then return to a stored value. The order matters, since the last step needs a connected
// slot to replace.
TEST(ControllerMembers, TransformPutCopiesAStoredValueAndConnectsAnyOther)
{
    struct Row {
        // The pointer to a slot getter lets one loop body check the script member against the C++
        // slot it should reach.
        const char16_t* name;
        const CValueSlot<Vector>& (JPRSTransform::*slot)() const;
    };
    const Row rows[] = {
        {u"Position", &JPRSTransform::getPositionSlot},
        {u"Scale", &JPRSTransform::getScaleSlot},
        {u"Shear", &JPRSTransform::getShearSlot},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(narrow(row.name));
        CRefPtr<JPRSTransform> prs(new JPRSTransform);
        IDispatch* d = prs->getDispatch();
        // The slot is held by reference, so later checks see its current state. `own` remembers
        // the value object the transform started with; finding the same pointer after a put proves
        // the contents were copied into it.
        const CValueSlot<Vector>& slot = (prs.get()->*row.slot)();
        JAbstractValue<Vector>* own = slot.get();

        // A stored vector is a snapshot: the transform keeps its own value.
        auto v = make(Vector(0.5f, 0.25f, 2));
        EXPECT_EQ(put(d, row.name, arg(v)), S_OK);
        EXPECT_EQ(slot.get(), own);
        EXPECT_FALSE(slot.isConnected());
        // Taken after the put and before the source changes. If the transform had kept a link to
        // v, writing (7,7,7) would alter the matrix.
        const CMatrix snapshot = prs->getValue();
        v->setValue(Vector(7, 7, 7));
        EXPECT_TRUE(same(prs->getValue(), snapshot));
        EXPECT_EQ(slot.getValueOr(Vector()), Vector(0.5f, 0.25f, 2));

        // Any other vector value is connected and followed.
        CRefPtr<JValue<float>> alpha(new JValue<float>(0));
        auto moving = follower(alpha.get(), Vector(2, 4, 6));
        EXPECT_EQ(put(d, row.name, arg(moving)), S_OK);
        EXPECT_EQ(slot.get(), moving.get());
        EXPECT_TRUE(slot.isConnected());
        // The float moves only after the connection is made, so the get has to evaluate the chain:
        // halfway from (0,0,0) to (2,4,6) is (1,2,3).
        alpha->setValue(0.5f);
        auto got = resultValue<Vector>(get(d, row.name));
        ASSERT_TRUE(got);
        EXPECT_EQ(got->getValue(), Vector(1, 2, 3)); // evaluated before the copy

        // A get is a new detached object each time.
        auto again = resultValue<Vector>(get(d, row.name));
        EXPECT_NE(again.get(), got.get());
        // Writing x on the returned copy must not reach the interpolator, which still yields
        // (1,2,3).
        EXPECT_EQ(put(got->getDispatch(), u"x", f(100)), S_OK);
        EXPECT_EQ(moving->getValue(), Vector(1, 2, 3));

        // A stored vector put on a connected input replaces it with an own one.
        EXPECT_EQ(put(d, row.name, arg(make(Vector(1, 1, 1)))), S_OK);
        EXPECT_FALSE(slot.isConnected());
        EXPECT_EQ(slot.getValueOr(Vector()), Vector(1, 1, 1));
    }
}

// Each bad put must return its own error code and leave slots and matrix as they were. An object
// of the wrong value type, or a null one, gives DISP_E_BADVARTYPE; an argument that is no object
// at all gives DISP_E_TYPEMISMATCH.
TEST(ControllerMembers, TransformRejectsOtherArgumentsAndChangesNothing)
{
    CRefPtr<JPRSTransform> prs(new JPRSTransform);
    IDispatch* d = prs->getDispatch();
    const CValueSlot<Vector>& position = prs->getPositionSlot();
    const CValueSlot<Quaternion>& rotation = prs->getRotationSlot();
    JAbstractValue<Vector>* ownPosition = position.get();
    JAbstractValue<Quaternion>* ownRotation = rotation.get();
    struct Bad {
        const char16_t* name;
        _variant_t argument;
        HRESULT hr;
    };
    const Bad bad[] = {
        {u"Position", arg(make(Quaternion(0, 0, 0, 1))), DISP_E_BADVARTYPE},
        {u"Position", arg(make(CMatrix::identity())), DISP_E_BADVARTYPE},
        {u"Rotation", arg(make(Vector(1, 2, 3))), DISP_E_BADVARTYPE},
        {u"Position", _variant_t(), DISP_E_BADVARTYPE},                      // empty: a null object
        {u"Position", _variant_t(static_cast<IDispatch*>(nullptr)), DISP_E_BADVARTYPE},
        {u"Position", _variant_t(LONG(1)), DISP_E_TYPEMISMATCH},             // a number is no object
        {u"Scale", _variant_t(u"1,1,1"), DISP_E_TYPEMISMATCH},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(narrow(b.name));
        EXPECT_EQ(put(d, b.name, b.argument), b.hr);
    }
    // Checked once after all the rows, so a single put that slipped through would be caught here.
    EXPECT_EQ(position.get(), ownPosition);
    EXPECT_EQ(rotation.get(), ownRotation);
    EXPECT_FALSE(position.isConnected());
    EXPECT_TRUE(same(prs->getValue(), CMatrix::identity()));

    // Flags and counts.
    const auto v = arg(make(Vector(1, 2, 3)));
    // A put takes exactly one argument, so both two and none are refused.
    EXPECT_EQ(invoke(d, u"Position", DISPATCH_PROPERTYPUT, {v, v}, false).hr, DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(invoke(d, u"Position", DISPATCH_PROPERTYPUT, {}, false).hr, DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(invoke(d, u"Position", DISPATCH_PROPERTYGET, {v}).hr, DISP_E_BADPARAMCOUNT);
    // The argument count is right here, but the call passes no place for the result, which a get
    // needs.
    EXPECT_EQ(invoke(d, u"Position", DISPATCH_PROPERTYGET, {}, false).hr, E_POINTER);
    EXPECT_EQ(invoke(d, u"Position", DISPATCH_METHOD, {}).hr, DISP_E_MEMBERNOTFOUND);
    // Objects are assigned with a plain put; the by-reference form is not offered, even for
    // members that can connect.
    EXPECT_EQ(invoke(d, u"Position", DISPATCH_PROPERTYPUTREF, {v}, false).hr, DISP_E_MEMBERNOTFOUND);
    EXPECT_TRUE(same(prs->getValue(), CMatrix::identity()));
    // Both bits: a put.
    EXPECT_EQ(invoke(d, u"Position", DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYGET, {v}).hr, S_OK);
    // Row vectors put the translation in the fourth row, so _42 is the y of (1,2,3). The value
    // shows that the call wrote the position even though the get bit was also set.
    EXPECT_EQ(prs->getValue()._42, 2.0f);
}

TEST(ControllerMembers, TransformRotationAndConversionSource)
{
    CRefPtr<JPRSTransform> prs(new JPRSTransform);
    IDispatch* d = prs->getDispatch();
    // A quarter turn about z: both z and w are the sine and cosine of 45 degrees, about 0.7071.
    const Quaternion quarter(0, 0, 0.70710678f, 0.70710678f);
    auto q = make(quarter);
    // Written as "rotation" and read as "ROTATION", so this also covers name lookup that ignores
    // case.
    EXPECT_EQ(put(d, u"rotation", arg(q)), S_OK);
    q->setValue(Quaternion::identity());
    auto rotation = resultValue<Quaternion>(get(d, u"ROTATION"));
    ASSERT_TRUE(rotation);
    EXPECT_EQ(rotation->getValue(), quarter);

    // Source: a stored matrix is copied, the transform (a computed matrix) connected.
    CMatrix moved;
    D3DXMatrixTranslation(&moved, 3, 4, 5);
    CRefPtr<JConvertTransform3D2D> convert(new JConvertTransform3D2D(CMatrix::identity()));
    IDispatch* c = convert->getDispatch();
    auto m = make(moved);
    EXPECT_EQ(put(c, u"Source", arg(m)), S_OK);
    m->setValue(CMatrix::identity());
    // The conversion moves the x and y translation from the fourth row to the third, where a 2D
    // transform keeps it: 3 and 4 from the translation (3,4,5).
    EXPECT_EQ(convert->getValue()._31, 3.0f);
    EXPECT_EQ(convert->getValue()._32, 4.0f);
    auto source = resultValue<CMatrix>(get(c, u"Source"));
    ASSERT_TRUE(source);
    EXPECT_TRUE(same(source->getValue(), moved));

    // A fresh transform, so the source starts as identity and the earlier rotation plays no part.
    prs = new JPRSTransform;
    EXPECT_EQ(put(c, u"Source", arg(prs)), S_OK);
    EXPECT_EQ(convert->getSourceSlot().get(), prs.get());
    EXPECT_TRUE(same(convert->getValue(), CMatrix::identity()));
    // The put goes to the transform, not to the conversion. The new offset appears in convert
    // because the source is connected and read again.
    EXPECT_EQ(put(prs->getDispatch(), u"Position", arg(make(Vector(1, 2, 3)))), S_OK);
    EXPECT_EQ(convert->getValue()._31, 1.0f);
    EXPECT_EQ(convert->getValue()._32, 2.0f);
    EXPECT_EQ(put(c, u"Source", arg(make(Vector()))), DISP_E_BADVARTYPE);
    EXPECT_EQ(convert->getSourceSlot().get(), prs.get());
}

TEST(ControllerMembers, AlphaFieldsGoThroughTheSetters)
{
    CRefPtr<JAlpha> alpha(new JAlpha(1, 1000, 0));
    IDispatch* d = alpha->getDispatch();
    EXPECT_EQ(alpha->getValue(), 0.0f);

    struct Row {
        const char16_t* name;
        _variant_t put;
        VARTYPE type;
        LONG expected; // VT_INT value, or VT_BOOL value
    };
    // The rows run in order on one alpha, and the last put to a field is what the later checks
    // rely on: loop count -1, duration 1000, extrapolate and invert off.
    const Row rows[] = {
        {u"LoopCount", _variant_t(2.5), VT_INT, 2}, // half to even
        {u"LoopCount", _variant_t(u"-1"), VT_INT, -1},
        {u"IncreasingAlphaDuration", _variant_t(LONG(400)), VT_INT, 400},
        {u"IncreasingAlphaDuration", _variant_t(1000.0f), VT_INT, 1000},
        {u"Extrapolate", _variant_t(LONG(5)), VT_BOOL, VARIANT_TRUE},
        {u"Extrapolate", _variant_t(u"false"), VT_BOOL, 0},
        {u"Invert", _variant_t(true), VT_BOOL, VARIANT_TRUE},
        {u"invert", _variant_t(LONG(0)), VT_BOOL, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(narrow(row.name));
        EXPECT_EQ(put(d, row.name, row.put), S_OK);
        const Answer got = get(d, row.name);
        EXPECT_EQ(got.hr, S_OK);
        EXPECT_EQ(got.result.vt, row.type);
        // The result's type decides which variant field holds the answer. VARIANT_TRUE is -1, so a
        // put of 5 must come back as -1 and not as 5.
        EXPECT_EQ(row.type == VT_INT ? LONG(got.result.intVal) : LONG(got.result.boolVal), row.expected);
    }
    EXPECT_EQ(alpha->getLoopCount(), -1);
    EXPECT_EQ(alpha->getIncreasingAlphaDuration(), 1000);

    // A failed conversion leaves the field alone.
    EXPECT_EQ(put(d, u"LoopCount", _variant_t(u"many")), DISP_E_TYPEMISMATCH);
    // 1e12 is a valid number but does not fit a 32-bit integer, hence overflow and not a type
    // mismatch.
    EXPECT_EQ(put(d, u"Time", _variant_t(1e12)), DISP_E_OVERFLOW);
    EXPECT_EQ(put(d, u"Extrapolate", _variant_t(u"maybe")), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(alpha->getLoopCount(), -1);
    EXPECT_FALSE(alpha->getExtrapolate());
    EXPECT_EQ(invoke(d, u"Time", DISPATCH_PROPERTYGET, {_variant_t(LONG(1))}).hr, DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(invoke(d, u"Time", DISPATCH_METHOD, {}).hr, DISP_E_MEMBERNOTFOUND);

    // Puts mark the alpha changed: a finished alpha extrapolates at once.
    EXPECT_EQ(put(d, u"LoopCount", _variant_t(LONG(1))), S_OK);
    // With one loop of 1000, time 1500 is past the end. The value stays at 1 until extrapolation
    // is on, then becomes 1500/1000 = 1.5, and inverting gives 1 - 1.5 = -0.5.
    EXPECT_EQ(put(d, u"Time", _variant_t(LONG(1500))), S_OK);
    EXPECT_EQ(alpha->getValue(), 1.0f);
    EXPECT_EQ(put(d, u"Extrapolate", _variant_t(true)), S_OK);
    EXPECT_EQ(alpha->getValue(), 1.5f);
    EXPECT_EQ(put(d, u"Invert", _variant_t(true)), S_OK);
    EXPECT_EQ(alpha->getValue(), -0.5f);
}

TEST(ControllerMembers, AlphaTimePutAppliesOnTheNextReadAndGetDoesNotEvaluate)
{
    CRefPtr<JAlpha> alpha(new JAlpha(1, 1000, 0));
    IDispatch* d = alpha->getDispatch();
    EXPECT_EQ(alpha->getValue(), 0.0f);
    advanceClock(100);
    // Not read since the frame move: Time is as of the last evaluation.
    EXPECT_EQ(get(d, u"Time").result.intVal, 0);
    // This read evaluates the alpha for the new frame, which is what moves Time from 0 to 100. The
    // tolerance allows for rounding in 100/1000.
    EXPECT_NEAR(alpha->getValue(), 0.1f, 1e-6f);
    EXPECT_EQ(get(d, u"Time").result.intVal, 100);

    EXPECT_EQ(put(d, u"Time", _variant_t(LONG(500))), S_OK);
    EXPECT_EQ(alpha->getValue(), 0.5f); // same frame
    // The clock carries on from the time that was put: 500 + 250 = 750, so the value is 0.75.
    advanceClock(250);
    EXPECT_EQ(alpha->getValue(), 0.75f);
    EXPECT_EQ(get(d, u"Time").result.intVal, 750);
}

TEST(ControllerMembers, MaterialColoursAreValueOrController)
{
    CRefPtr<JMaterial> material(new JMaterial);
    IDispatch* d = material->getDispatch();
    struct Row {
        const char16_t* name;
        const CValueSlot<Vector>& (JMaterial::*slot)() const;
        // A pointer to the material field, so each row ties a script name to its slot and to the
        // colour it must end up in.
        D3DCOLORVALUE D3DMATERIAL9::*colour;
    };
    const Row rows[] = {
        {u"Ambient", &JMaterial::getAmbientSlot, &D3DMATERIAL9::Ambient},
        {u"Diffuse", &JMaterial::getDiffuseSlot, &D3DMATERIAL9::Diffuse},
        {u"Specular", &JMaterial::getSpecularSlot, &D3DMATERIAL9::Specular},
        {u"Emissive", &JMaterial::getEmissiveSlot, &D3DMATERIAL9::Emissive},
    };
    // Shared by the followers of all four colours and kept at 0 during the loop, so that one
    // change afterwards moves them together.
    CRefPtr<JValue<float>> t(new JValue<float>(0));
    for (const Row& row : rows) {
        SCOPED_TRACE(narrow(row.name));
        const CValueSlot<Vector>& slot = (material.get()->*row.slot)();
        JAbstractValue<Vector>* own = slot.get();
        auto v = make(Vector(0.25f, 0.5f, 0.75f));
        EXPECT_EQ(put(d, row.name, arg(v)), S_OK);
        EXPECT_EQ(slot.get(), own);
        v->setValue(Vector());
        const D3DCOLORVALUE c = material->getValue().*row.colour;
        EXPECT_EQ(c.r, 0.25f);
        EXPECT_EQ(c.g, 0.5f);
        EXPECT_EQ(c.b, 0.75f);

        auto moving = follower(t.get(), Vector(1, 1, 1));
        EXPECT_EQ(put(d, row.name, arg(moving)), S_OK);
        EXPECT_TRUE(slot.isConnected());
        auto got = resultValue<Vector>(get(d, row.name));
        ASSERT_TRUE(got);
        EXPECT_EQ(got->getValue(), Vector(0, 0, 0));
        // A stored D3DCOLORVALUE is an object but not a vector value, while a bare number is no
        // object; hence the two codes. Neither may drop the connection made above.
        EXPECT_EQ(put(d, row.name, arg(make(D3DCOLORVALUE{1, 1, 1, 1}))), DISP_E_BADVARTYPE);
        EXPECT_EQ(put(d, row.name, _variant_t(1.0f)), DISP_E_TYPEMISMATCH);
        EXPECT_EQ(slot.get(), moving.get());
    }
    t->setValue(0.5f);
    const D3DMATERIAL9 m = material->getValue();
    // One change of t reaches colours connected in different passes of the loop. Diffuse alpha
    // stays 1 because it comes from Opacity, which was not touched.
    EXPECT_EQ(m.Ambient.r, 0.5f);
    EXPECT_EQ(m.Emissive.b, 0.5f);
    EXPECT_EQ(m.Diffuse.a, 1.0f);
}

// Unlike the colours, these members accept a plain number as well as a value object, and they
// connect a stored float instead of copying it.
TEST(ControllerMembers, MaterialNumbersAreNumberOrValue)
{
    CRefPtr<JMaterial> material(new JMaterial);
    IDispatch* d = material->getDispatch();
    const CValueSlot<float>& opacity = material->getOpacitySlot();
    JAbstractValue<float>* own = opacity.get();

    // Any number is the constant, zero included; empty reads as 0.
    struct Row {
        _variant_t argument;
        float stored;
    };
    const Row numbers[] = {
        {_variant_t(0.0), 0.0f},
        {_variant_t(0.5f), 0.5f},
        {_variant_t(LONG(0)), 0.0f},
        {_variant_t(u"0.25"), 0.25f},
        {_variant_t(false), 0.0f},
        {_variant_t(LONG(2)), 2.0f},
        {_variant_t(), 0.0f},
    };
    for (const Row& row : numbers) {
        EXPECT_EQ(put(d, u"Opacity", row.argument), S_OK);
        // A number goes into the slot's own value object, so the pointer stays the same for every
        // row.
        EXPECT_EQ(opacity.get(), own);
        EXPECT_EQ(material->getValue().Diffuse.a, row.stored);
        const Answer got = get(d, u"Opacity");
        // The get answers with a float whatever type was put, even for text, a boolean or an empty
        // variant.
        EXPECT_EQ(got.result.vt, VT_R4);
        EXPECT_EQ(got.result.fltVal, row.stored);
    }

    // A float value is connected: an alpha, or a stored float (followed too).
    CRefPtr<JAlpha> alpha(new JAlpha(1, 1000, 0));
    // Stopped, so that only setTime moves it: 250/1000 gives 0.25 and 750/1000 gives 0.75.
    alpha->setRunning(false);
    alpha->setTime(250);
    EXPECT_EQ(put(d, u"Opacity", arg(alpha)), S_OK);
    EXPECT_EQ(opacity.get(), alpha.get());
    EXPECT_TRUE(opacity.isConnected());
    EXPECT_EQ(material->getValue().Diffuse.a, 0.25f);
    alpha->setTime(750);
    EXPECT_EQ(material->getValue().Diffuse.a, 0.75f);
    EXPECT_EQ(get(d, u"Opacity").result.fltVal, 0.75f);

    CRefPtr<JValue<float>> gloss(new JValue<float>(8));
    EXPECT_EQ(put(d, u"Glossiness", arg(gloss)), S_OK);
    // Glossiness must follow this change from 8 to 16, which a copy would miss; it arrives in the
    // material as Power.
    gloss->setValue(16);
    EXPECT_EQ(material->getValue().Power, 16.0f);
    EXPECT_EQ(get(d, u"Glossiness").result.fltVal, 16.0f);

    // Anything else changes nothing.
    struct Bad {
        _variant_t argument;
        HRESULT hr;
    };
    // The code tells what failed: an object without a float value is DISP_E_BADVARTYPE, and
    // something that is neither a usable number nor an object is DISP_E_TYPEMISMATCH. 1e300
    // belongs to the second group because it is beyond the range of a float.
    const Bad bad[] = {
        {arg(make(Vector(1, 1, 1))), DISP_E_BADVARTYPE}, // an object, but no float value
        {arg(CRefPtr<JMaterial>(new JMaterial)), DISP_E_BADVARTYPE},
        {_variant_t(static_cast<IDispatch*>(nullptr)), DISP_E_BADVARTYPE},
        {_variant_t(u"opaque"), DISP_E_TYPEMISMATCH}, // neither number nor object
        {_variant_t(1e300), DISP_E_TYPEMISMATCH},   // no float, and no object either
    };
    for (const Bad& b : bad)
        EXPECT_EQ(put(d, u"Opacity", b.argument), b.hr);
    // The alpha connected earlier must still be in place after all the refused puts.
    EXPECT_EQ(opacity.get(), alpha.get());

    // A number replaces a connected value by an own constant.
    EXPECT_EQ(put(d, u"Opacity", _variant_t(0.0f)), S_OK);
    // Zero must count as a real constant here: it ends the connection and makes the material fully
    // transparent, instead of being taken for no value.
    EXPECT_FALSE(opacity.isConnected());
    EXPECT_EQ(material->getValue().Diffuse.a, 0.0f);
}
