/*
 * Tests the script members of the value classes: matrix, vector, quaternion, colour, material and
 * vertex buffer description. Each test wraps a value in a JValue, calls members through its
 * IDispatch and then reads the C++ value directly, so that what the script sees and what is stored
 * are checked apart. Arithmetic members change the object in place and give no result, whereas
 * copies and queries do. The last two tests show that such edits are not passed on to dependent
 * values and that a clone loses these members.
 */
#include "ScriptCall.h"

#include "engine/core/script/VariantCast.h"
#include "engine/core/values/MulValue.h"
#include "engine/core/values/Value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace Brak;
using namespace ScriptTest;

namespace {

using Vector = CVector3<float>;
using Quaternion = CQuaternion<float>;

template <class T>
CRefPtr<JValue<T>> make(const T& v)
{
    // T is deduced from the argument, so make(D3DMATERIAL9{}) gives a JValue<D3DMATERIAL9>.
    return CRefPtr<JValue<T>>(new JValue<T>(v));
}

template <class T>
_variant_t arg(const CRefPtr<T>& object)
{
    // Takes a reference, which keeps an object alive that was made only for this argument.
    return _variant_t(object->getDispatch());
}

// The explicit type matters: without it a ULONG becomes VT_UI4.
_variant_t u(UINT v) { return _variant_t(ULONG(v), VT_UINT); }
_variant_t f(float v) { return _variant_t(v); }

CMatrix scaling(float x, float y, float z)
{
    CMatrix m;
    D3DXMatrixScaling(&m, x, y, z);
    return m;
}

CMatrix translation(float x, float y, float z)
{
    // D3DX keeps the offset in the last row (_41, _42, _43), since vectors multiply from the left.
    CMatrix m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

// The value object a result VARIANT holds (one reference of its own).
template <class T>
CRefPtr<JValue<T>> resultValue(const Answer& a)
{
    // These checks do not stop the test, so callers follow up with ASSERT_TRUE before they use the
    // pointer.
    EXPECT_EQ(a.hr, S_OK);
    EXPECT_EQ(a.result.vt, VT_DISPATCH);
    return variantCast<JValue<T>>(a.result);
}

// Stricter than comparing floats: 0.0 and -0.0 differ. It suits results that must come from the
// very same D3DX computation.
bool sameBits(const CMatrix& a, const CMatrix& b) { return std::memcmp(a.m, b.m, sizeof a.m) == 0; }

} // namespace

TEST(ValueMembers, MemberTables)
{
    // getCopy has the explicit DISPID 0, which makes it the default member; the others count up
    // from 1.
    EXPECT_EQ(checkTable(make(CMatrix::identity()).get(),
                         {{0, u"getCopy"}, {1, u"getItem"}, {2, u"setItem"}, {3, u"mul"}, {4, u"equal"},
                          {5, u"identity"}, {6, u"transpose"}, {7, u"inverse"}, {8, u"translate"},
                          {9, u"isIdentity"}, {10, u"getDeterminant"}}),
              "");
    EXPECT_EQ(checkTable(make(Vector()).get(),
                         {{0, u"getCopy"}, {1, u"x"}, {2, u"y"}, {3, u"z"}, {4, u"mul"}, {5, u"rotate"},
                          {6, u"scale"}, {7, u"dot"}, {8, u"cross"}, {9, u"add"}, {10, u"minus"}, {11, u"addVal"},
                          {12, u"minusVal"}, {13, u"negative"}, {14, u"normalize"}, {15, u"interpolate"},
                          {16, u"interpolateHermite"}}),
              "");
    EXPECT_EQ(checkTable(make(Quaternion()).get(),
                         {{0, u"getCopy"}, {1, u"x"}, {2, u"y"}, {3, u"z"}, {4, u"w"}, {5, u"asMatrix"},
                          {6, u"getLengthSquared"}, {7, u"getLength"}, {8, u"normalize"}, {9, u"interpolate"},
                          {10, u"mul"}, {11, u"mulVal"}}),
              "");
    EXPECT_EQ(checkTable(make(D3DCOLORVALUE{}).get(), {{1, u"r"}, {2, u"g"}, {3, u"b"}, {4, u"a"}}), "");
    EXPECT_EQ(checkTable(make(D3DMATERIAL9{}).get(),
                         {{1, u"Diffuse"}, {2, u"Ambient"}, {3, u"Specular"}, {4, u"Emissive"}, {5, u"Power"}}),
              "");
    EXPECT_EQ(checkTable(make(D3DVERTEXBUFFER_DESC{}).get(),
                         {{1, u"Format"}, {2, u"Type"}, {3, u"Usage"}, {4, u"Pool"}, {5, u"Size"}, {6, u"FVF"}}),
              "");
    // The colour has no default member.
    EXPECT_EQ(invokeId(make(D3DCOLORVALUE{})->getDispatch(), DISPID_VALUE, DISPATCH_METHOD, {}).hr,
              DISP_E_MEMBERNOTFOUND);
}

TEST(ValueMembers, MatrixElementsByRowAndColumn)
{
    CMatrix start;
    // Element (row, column) holds 4 * row + column, so a swap of the two indices would show: (3,
    // 0) is 12 but (0, 3) is 3.
    for (int i = 0; i < 16; ++i)
        start.m[i / 4][i % 4] = float(i);
    auto m = make(start);
    IDispatch* d = m->getDispatch();
    // Script indices start at 0, while the names of the matrix fields start at 1.
    EXPECT_EQ(call(d, u"getItem", {u(3), u(0)}).result.fltVal, 12.0f); // _41
    EXPECT_EQ(call(d, u"getItem", {u(1), u(2)}).result.fltVal, 6.0f);  // _23
    EXPECT_EQ(call(d, u"getItem", {u(1), u(2)}).result.vt, VT_R4);
    EXPECT_EQ(callNoResult(d, u"setItem", {u(0), u(3), f(5)}).hr, S_OK);
    EXPECT_EQ(m->getValue()._14, 5.0f);
    // Arguments are converted, not matched by type: a signed 3, the string "0" and the integer -7
    // all pass.
    EXPECT_EQ(callNoResult(d, u"setItem", {_variant_t(LONG(3)), _variant_t(u"0"), _variant_t(LONG(-7))}).hr, S_OK);
    EXPECT_EQ(m->getValue()._41, -7.0f);
    // Without a result the arguments are still converted.
    EXPECT_EQ(callNoResult(d, u"getItem", {u(2), u(2)}).hr, S_OK);
    EXPECT_EQ(callNoResult(d, u"getItem", {_variant_t(u"row"), u(2)}).hr, DISP_E_TYPEMISMATCH);

    // Out of range and unconvertible arguments change nothing.
    const CMatrix before = m->getValue();
    struct Bad {
        const char16_t* member;
        _variant_t row, column, value;
        HRESULT hr;
    };
    // Conversion comes before the range check. A signed -1 cannot become unsigned and overflows,
    // whereas 0xFFFFFFFF converts and then fails as an index. The value is converted before
    // anything is stored too, so "x" leaves element (0, 0) alone.
    const Bad bad[] = {
        {u"setItem", u(4), u(0), f(1), DISP_E_BADINDEX},
        {u"setItem", u(0), u(4), f(1), DISP_E_BADINDEX},
        {u"setItem", _variant_t(LONG(-1)), u(0), f(1), DISP_E_OVERFLOW},
        {u"setItem", u(0xFFFFFFFFu), u(0), f(1), DISP_E_BADINDEX},
        {u"setItem", u(0), u(0), _variant_t(u"x"), DISP_E_TYPEMISMATCH},
        {u"getItem", u(0), u(1000000), {}, DISP_E_BADINDEX},
    };
    for (const Bad& b : bad) {
        // setItem must be called without a result, or it would answer DISP_E_MEMBERNOTFOUND
        // instead of the expected code. Building a u16string compares the text, not the pointers.
        const Answer a = std::u16string(b.member) == u"setItem"
                             ? callNoResult(d, b.member, {b.row, b.column, b.value})
                             : call(d, b.member, {b.row, b.column});
        EXPECT_EQ(a.hr, b.hr);
    }
    EXPECT_TRUE(sameBits(m->getValue(), before));
    // Wrong counts, a result asked of a member that gives none.
    EXPECT_EQ(callNoResult(d, u"setItem", {u(0), u(0), f(1), f(2)}).hr, DISP_E_BADPARAMCOUNT);
    // The count is right here; asking for a result is what gets the call refused.
    EXPECT_EQ(call(d, u"setItem", {u(0), u(0), f(1)}).hr, DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(call(d, u"identity").hr, DISP_E_MEMBERNOTFOUND);
    EXPECT_TRUE(sameBits(m->getValue(), before));
}

TEST(ValueMembers, MatrixArithmetic)
{
    auto m = make(scaling(2, 3, 4));
    IDispatch* d = m->getDispatch();
    // The product of the diagonal: 2 * 3 * 4 = 24.
    EXPECT_EQ(call(d, u"getDeterminant").result.fltVal, 24.0f);
    EXPECT_EQ(callNoResult(d, u"identity").hr, S_OK);
    Answer isId = call(d, u"isIdentity");
    // An integer 0 or 1, unlike equal below, which answers a VT_BOOL with VARIANT_TRUE (-1).
    EXPECT_EQ(isId.result.vt, VT_INT);
    EXPECT_EQ(isId.result.intVal, 1);
    auto offset = make(Vector(1, 2, 3));
    // Applied to the identity, so the outcome is the pure translation.
    EXPECT_EQ(callNoResult(d, u"translate", {arg(offset)}).hr, S_OK);
    EXPECT_TRUE(sameBits(m->getValue(), translation(1, 2, 3)));
    EXPECT_EQ(call(d, u"isIdentity").result.intVal, 0);

    // equal: bit patterns, so -0.0 differs from 0.0.
    auto copy = resultValue<CMatrix>(call(d, u"getCopy"));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), m.get());
    Answer eq = call(d, u"equal", {arg(copy)});
    EXPECT_EQ(eq.result.vt, VT_BOOL);
    EXPECT_EQ(eq.result.boolVal, VARIANT_TRUE);
    // Element (0, 1) of a translation is 0.0, so only its sign bit changes.
    EXPECT_EQ(callNoResult(d, u"setItem", {u(0), u(1), f(-0.0f)}).hr, S_OK);
    EXPECT_EQ(call(d, u"equal", {arg(copy)}).result.boolVal, VARIANT_FALSE);

    // mul ignores the old contents; a x b applies a first.
    auto a = make(scaling(2, 2, 2));
    auto b = make(translation(1, 0, 0));
    EXPECT_EQ(callNoResult(d, u"mul", {arg(a), arg(b)}).hr, S_OK);
    CMatrix expected;
    // Computed by the same D3DX call, so the bits can be compared. With a first, x = 1 is doubled
    // to 2 and then moved to 3.
    D3DXMatrixMultiply(&expected, &a->getValue(), &b->getValue());
    EXPECT_TRUE(sameBits(m->getValue(), expected));
    // m is both operands and the target here, so both must be read before the result is written.
    EXPECT_EQ(callNoResult(d, u"mul", {arg(m), arg(m)}).hr, S_OK); // aliasing is fine
    const CMatrix once = expected;
    D3DXMatrixMultiply(&expected, &once, &once);
    EXPECT_TRUE(sameBits(m->getValue(), expected));

    EXPECT_EQ(callNoResult(d, u"inverse").hr, S_OK);
    // m now maps x to 4x + 3, which is 2x + 1 applied twice. The inverse is (x - 3) / 4, so its
    // _41 is -0.75.
    const CMatrix squared = expected;
    D3DXMatrixInverse(&expected, nullptr, &squared);
    EXPECT_TRUE(sameBits(m->getValue(), expected));
    EXPECT_EQ(callNoResult(d, u"transpose").hr, S_OK);
    // expected still holds the inverse before the transpose, so its _41 has to turn up as _14.
    EXPECT_EQ(m->getValue()._14, expected._41);
    // A singular matrix stays as it is.
    auto singular = make(scaling(1, 0, 1));
    // The zero scale on y makes the determinant 0. The script is not told: the call answers S_OK.
    EXPECT_EQ(callNoResult(singular->getDispatch(), u"inverse").hr, S_OK);
    EXPECT_TRUE(sameBits(singular->getValue(), scaling(1, 0, 1)));

    // Object arguments of another class, null or foreign: refused, nothing changes.
    const CMatrix before = m->getValue();
    // A vector where a matrix belongs. Both operands are checked before m is written, as the next
    // line shows with a good first operand.
    EXPECT_EQ(callNoResult(d, u"mul", {arg(offset), arg(b)}).hr, DISP_E_BADVARTYPE);
    EXPECT_EQ(callNoResult(d, u"mul", {arg(a), _variant_t()}).hr, DISP_E_BADVARTYPE);
    EXPECT_EQ(callNoResult(d, u"translate", {arg(m)}).hr, DISP_E_BADVARTYPE);
    EXPECT_EQ(call(d, u"equal", {_variant_t(LONG(0))}).hr, DISP_E_TYPEMISMATCH);
    EXPECT_TRUE(sameBits(m->getValue(), before));
}

TEST(ValueMembers, DefaultMemberReturnsADetachedCopy)
{
    auto v = make(Vector(1, 2, 3));
    // Scripts often send both flags when they evaluate an object, so the default member has to
    // accept the pair.
    const Answer a = invokeId(v->getDispatch(), DISPID_VALUE, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {});
    auto copy = resultValue<Vector>(a);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), v.get());
    EXPECT_EQ(copy->getRefCount(), 2u); // the result VARIANT and this pointer
    // Writing to the copy shows that the two objects share no storage.
    EXPECT_EQ(put(copy->getDispatch(), u"x", f(9)), S_OK);
    EXPECT_EQ(v->getValue(), Vector(1, 2, 3));
    EXPECT_EQ(copy->getValue(), Vector(9, 2, 3));
    // Without a result the new object is released at once (checked by the leak sanitiser).
    EXPECT_EQ(callNoResult(v->getDispatch(), u"getCopy").hr, S_OK);
    // An object is no number: its default member is a method, not a property.
    EXPECT_EQ(put(v->getDispatch(), u"y", arg(copy)), DISP_E_TYPEMISMATCH);
}

TEST(ValueMembers, VectorArithmetic)
{
    auto v = make(Vector(1, 0, 0));
    IDispatch* d = v->getDispatch();
    EXPECT_EQ(get(d, u"X").result.fltVal, 1.0f);
    EXPECT_EQ(get(d, u"x").result.vt, VT_R4);
    // The object is the left operand: x cross y gives +z, and the other order would give -z.
    EXPECT_EQ(callNoResult(d, u"cross", {arg(make(Vector(0, 1, 0)))}).hr, S_OK);
    EXPECT_EQ(v->getValue(), Vector(0, 0, 1));

    auto move = make(translation(5, 6, 7));
    // rotate ignores the offset of the matrix, so a pure translation changes nothing; mul applies
    // it and gives (5, 6, 8).
    EXPECT_EQ(callNoResult(d, u"rotate", {arg(move)}).hr, S_OK);
    EXPECT_EQ(v->getValue(), Vector(0, 0, 1));
    EXPECT_EQ(callNoResult(d, u"mul", {arg(move)}).hr, S_OK);
    EXPECT_EQ(v->getValue(), Vector(5, 6, 8));

    auto other = make(Vector(1, 2, 3));
    // 5 * 1 + 6 * 2 + 8 * 3 = 41.
    EXPECT_EQ(call(d, u"dot", {arg(other)}).result.fltVal, 5 + 12 + 24.0f);
    struct Step {
        const char16_t* member;
        _variant_t argument;
        Vector expected;
    };
    // The steps build on each other, so their order matters: (5, 6, 8) plus (1, 2, 3) is (6, 8,
    // 11), then back, doubled to (10, 12, 16), plus 1 and minus 2 for each component.
    // Interpolating with factor 0 keeps the vector.
    const Step steps[] = {
        {u"add", arg(other), {6, 8, 11}},      {u"minus", arg(other), {5, 6, 8}},
        {u"scale", f(2), {10, 12, 16}},        {u"addVal", f(1), {11, 13, 17}},
        {u"minusVal", _variant_t(u"2"), {9, 11, 15}}, {u"interpolate", {}, {9, 11, 15}},
    };
    for (const Step& s : steps) {
        // interpolate takes a target and a factor, so it is called apart and its row leaves the
        // argument empty.
        if (std::u16string(s.member) == u"interpolate")
            EXPECT_EQ(callNoResult(d, s.member, {arg(other), f(0)}).hr, S_OK);
        else
            EXPECT_EQ(callNoResult(d, s.member, {s.argument}).hr, S_OK);
        EXPECT_EQ(v->getValue(), s.expected) << std::string(s.member, s.member + 5);
    }
    // Factor 1 lands on the target itself.
    EXPECT_EQ(callNoResult(d, u"interpolate", {arg(other), f(1)}).hr, S_OK);
    EXPECT_EQ(v->getValue(), Vector(1, 2, 3));
    EXPECT_EQ(callNoResult(d, u"negative").hr, S_OK);
    EXPECT_EQ(v->getValue(), Vector(-1, -2, -3));

    auto t1 = make(Vector(1, 0, 0));
    auto p2 = make(Vector(4, 4, 4));
    // The object is the start point; the arguments are its tangent, the end point, the end tangent
    // and the factor. Factor 1 gives the end point whatever the tangents are.
    EXPECT_EQ(callNoResult(d, u"interpolateHermite", {arg(t1), arg(p2), arg(t1), f(1)}).hr, S_OK);
    EXPECT_EQ(v->getValue(), Vector(4, 4, 4));
    EXPECT_EQ(callNoResult(d, u"interpolateHermite", {arg(t1), arg(p2), arg(t1)}).hr, DISP_E_BADPARAMCOUNT);

    // Length 5, so the result is 3 / 5 and 4 / 5. Neither has an exact float form, hence the
    // tolerant comparison.
    auto n = make(Vector(3, 0, 4));
    EXPECT_EQ(callNoResult(n->getDispatch(), u"normalize").hr, S_OK);
    EXPECT_FLOAT_EQ(n->getValue().x, 0.6f);
    EXPECT_FLOAT_EQ(n->getValue().z, 0.8f);
    // A zero vector has no direction; it stays zero instead of turning into NaN.
    auto zero = make(Vector(0, 0, 0));
    EXPECT_EQ(callNoResult(zero->getDispatch(), u"normalize").hr, S_OK);
    EXPECT_EQ(zero->getValue(), Vector(0, 0, 0));
}

TEST(ValueMembers, QuaternionMembers)
{
    auto q = make(Quaternion(0, 0, 0, 1));
    IDispatch* d = q->getDispatch();
    EXPECT_EQ(call(d, u"getLength").result.fltVal, 1.0f);
    auto m = resultValue<CMatrix>(call(d, u"asMatrix"));
    ASSERT_TRUE(m);
    EXPECT_TRUE(sameBits(m->getValue(), CMatrix::identity()));
    // With w already 1 all four components are 1, so the squared length is 4 and the length 2.
    for (const char16_t* c : {u"x", u"y", u"z"})
        EXPECT_EQ(put(d, c, f(1)), S_OK);
    EXPECT_EQ(call(d, u"getLength").result.fltVal, 2.0f);
    EXPECT_EQ(call(d, u"getLengthSquared").result.fltVal, 4.0f);
    // Scales w along with the other components: 1 * 0.5.
    EXPECT_EQ(callNoResult(d, u"mulVal", {f(0.5f)}).hr, S_OK);
    EXPECT_EQ(get(d, u"w").result.fltVal, 0.5f);

    auto a = make(Quaternion(0.6f, 0, 0, 0.8f));
    auto b = make(Quaternion(0, 0.8f, 0, 0.6f));
    Quaternion expected;
    // Quaternion products depend on the order, so this fixes it: the object goes first, the
    // argument second.
    D3DXQuaternionMultiply(&expected, &a->getValue(), &b->getValue());
    EXPECT_EQ(callNoResult(a->getDispatch(), u"mul", {arg(b)}).hr, S_OK);
    EXPECT_EQ(std::memcmp(&a->getValue(), &expected, sizeof expected), 0);
    // A copy, because interpolate overwrites the value in place.
    const Quaternion before = a->getValue();
    EXPECT_EQ(callNoResult(a->getDispatch(), u"interpolate", {arg(b), f(0)}).hr, S_OK);
    // Factor 0 should keep the start, but the interpolation may round, so a small tolerance is
    // allowed.
    EXPECT_NEAR(a->getValue().x, before.x, 1e-6f);
    EXPECT_EQ(callNoResult(a->getDispatch(), u"interpolate", {arg(m), f(0)}).hr, DISP_E_BADVARTYPE);

    auto zero = make(Quaternion(0, 0, 0, 0));
    EXPECT_EQ(callNoResult(zero->getDispatch(), u"normalize").hr, S_OK);
    EXPECT_EQ(zero->getValue().w, 0.0f);
    EXPECT_FALSE(std::isnan(zero->getValue().x));
}

TEST(ValueMembers, ColourMaterialAndBufferDescription)
{
    auto colour = make(D3DCOLORVALUE{0.1f, 0.2f, 0.3f, 0.4f});
    EXPECT_EQ(put(colour->getDispatch(), u"A", f(0.5f)), S_OK);
    EXPECT_EQ(get(colour->getDispatch(), u"a").result.fltVal, 0.5f);

    auto material = make(D3DMATERIAL9{});
    IDispatch* d = material->getDispatch();
    // The source was given alpha 0.5 through "A" above, so the check on specular.a covers the
    // edited value.
    EXPECT_EQ(put(d, u"Specular", arg(colour)), S_OK);
    const D3DCOLORVALUE& specular = material->getValue().Specular;
    EXPECT_EQ(specular.r, 0.1f);
    EXPECT_EQ(specular.a, 0.5f); // alpha too
    EXPECT_EQ(material->getValue().Diffuse.r, 0.0f);
    EXPECT_EQ(put(colour->getDispatch(), u"r", f(1)), S_OK);
    EXPECT_EQ(material->getValue().Specular.r, 0.1f); // copied, not connected
    // Three floats do not pass for a colour: the class of the object decides.
    EXPECT_EQ(put(d, u"Diffuse", arg(make(Vector(1, 1, 1)))), DISP_E_BADVARTYPE);
    auto got = resultValue<D3DCOLORVALUE>(get(d, u"specular"));
    ASSERT_TRUE(got);
    // A get hands out a copy, so a script that edits got.g has to put the colour back to change
    // the material.
    EXPECT_EQ(put(got->getDispatch(), u"g", f(9)), S_OK);
    EXPECT_EQ(material->getValue().Specular.g, 0.2f);
    EXPECT_EQ(put(d, u"Power", _variant_t(LONG(8))), S_OK);
    EXPECT_EQ(get(d, u"Power").result.fltVal, 8.0f);

    auto desc = make(D3DVERTEXBUFFER_DESC{});
    IDispatch* dd = desc->getDispatch();
    struct Field {
        const char16_t* name;
        VARTYPE getType;
    };
    // The type of a get follows the C type of the field: enumerations give VT_INT, DWORD fields
    // VT_UI4 and the UINT Size VT_UINT.
    const Field fields[] = {{u"Format", VT_INT}, {u"Type", VT_INT},   {u"Usage", VT_UI4},
                            {u"Pool", VT_INT},   {u"Size", VT_UINT}, {u"FVF", VT_UI4}};
    // Each field gets its own power of ten, so a member tied to the wrong field would show. Size
    // comes fifth and gets 10000.
    ULONG next = 1;
    for (const Field& field : fields) {
        EXPECT_EQ(put(dd, field.name, _variant_t(double(next))), S_OK);
        const Answer a = get(dd, field.name);
        EXPECT_EQ(a.result.vt, field.getType);
        // ulVal reads the same 32 bits for all three types, and the values are small enough to
        // look alike signed or unsigned.
        EXPECT_EQ(a.result.ulVal, next);
        next *= 10;
    }
    EXPECT_EQ(desc->getValue().Size, 10000u);
    // Format takes all 32 bits unsigned and shows them signed, so 0xFFFFFFFF reads as -1. Usage
    // below refuses a signed -1.
    EXPECT_EQ(put(dd, u"Format", u(0xFFFFFFFFu)), S_OK);
    EXPECT_EQ(get(dd, u"Format").result.intVal, -1);
    EXPECT_EQ(put(dd, u"Usage", _variant_t(LONG(-1))), DISP_E_OVERFLOW);
}

TEST(ValueMembers, EditsInPlaceWithoutPropagating)
{
    auto factor = make(scaling(2, 2, 2));
    CRefPtr<JMulValue<CMatrix, CMatrix, CMatrix>> product(
        new JMulValue<CMatrix, CMatrix, CMatrix>(factor.get(), CMatrix::identity()));
    // Reads the product once before the edit, so that it has a result (2 * 1) that can go stale.
    EXPECT_EQ(product->getValue()._11, 2.0f);
    EXPECT_EQ(callNoResult(factor->getDispatch(), u"setItem", {u(0), u(0), f(5)}).hr, S_OK);
    EXPECT_EQ(factor->getValue()._11, 5.0f);
    EXPECT_EQ(product->getValue()._11, 2.0f); // not told
    product->setSecond(CMatrix::identity());  // something else makes it re-evaluate
    EXPECT_EQ(product->getValue()._11, 5.0f);
}

TEST(ValueMembers, CloneKeepsOnlyTheComponentMembers)
{
    auto m = make(CMatrix::identity());
    CRefPtr<JSceneGraphObject> copy;
    m->clone(copy, nullptr);
    ASSERT_TRUE(copy);
    // typeid of a reference to a polymorphic class gives the dynamic type, here the class that
    // clone really made.
    const JSceneGraphObject& copied = *copy;
    // The clone is the base JValue_1, not JValue, so the matrix members in the table of m are gone
    // and only the inherited component table answers.
    EXPECT_EQ(typeid(copied), typeid(JValue_1<CMatrix>));
    EXPECT_EQ(checkTable(copy.get(), {{1, u"duplicateOnClone"}}), "");
    EXPECT_EQ(dispidOf(copy->getDispatch(), u"getItem"), DISPID_UNKNOWN);
}
