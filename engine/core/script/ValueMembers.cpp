// Script members of the stored values of matrices, vectors, quaternions,
// colours, fixed-function materials and vertex-buffer descriptions. They
// edit the stored value in place: values computed from it see the change
// the next time they re-evaluate for another reason.
#include "engine/core/script/DispatchRules.h"
#include "engine/core/script/TypeDispatchMaps.h"
#include "engine/core/script/ValueProperties.h"
#include "engine/core/script/VariantCast.h"
#include "engine/core/values/Value.h"

#include <cmath>
#include <cstring>

namespace Brak {

namespace {

using namespace dispatch;

using Vector = CVector3<float>;
using Quaternion = CQuaternion<float>;

// The stored value itself, for in-place edits.
template <class T>
struct ValueField : JAbstractValue_1<T> {
    // C++ lets a derived class name a protected base member only through itself. The pointer still
    // has the base's type, so stored() can apply it to a JAbstractValue_1<T> that is no
    // ValueField.
    static constexpr T JAbstractValue_1<T>::*field = &ValueField::value;
};

template <class T>
T& stored(JDispatchClass* object)
{
    // The cast is unchecked: object must really be a JValue<T>. The exact-type binding in
    // addValueDispatchMaps provides that, so a handler for one T must not appear in another type's
    // table. The returned reference points into the object, and writing through it signals nobody.
    JAbstractValue_1<T>& value = *static_cast<JValue<T>*>(object);
    return value.*ValueField<T>::field;
}

UINT checkedIndex(const VARIANT& v)
{
    const UINT i = toUInt(v);
    // The index is unsigned, so one comparison covers the whole range: 3 passes, 4 throws. The
    // exception leaves the handler before the matrix is touched.
    if (i > 3)
        _com_issue_error(DISP_E_BADINDEX);
    return i;
}

template <class T>
HRESULT getCopy(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)
{
    // The copy is a separate object; editing it leaves the original alone, which scripts need
    // because most members here edit in place.
    return method(flags, params, result, 0, [&] { return newValue(stored<T>(object)); });
}

// A float field of the stored record: put VT_R4, get VT_R4.
template <class T, auto Field>
HRESULT floatField(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)
{
    // Forming the reference early reads nothing, so it does no harm when property() then refuses
    // the call.
    T& value = stored<T>(object);
    return property(
        flags, params, result, [&] { return floatResult(value.*Field); },
        [&](const VARIANT& v) {
            // The coercion finishes before the assignment, so an argument that cannot become a
            // float leaves the field unchanged.
            value.*Field = toFloat(v);
            return S_OK;
        });
}

// An in-place member without arguments.
template <class T, void (*Edit)(T&)>
HRESULT edit0(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)
{
    // The edit function is a template argument, which gives each table row its own plain function.
    // The stored value is reached only after the flag and count tests pass.
    return methodNoResult(flags, params, result, 0, [&] {
        Edit(stored<T>(object));
        return S_OK;
    });
}

// An in-place member with one stored-value argument of type A.
template <class T, class A, void (*Edit)(T&, const A&)>
HRESULT editWith(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)
{
    return methodNoResult(flags, params, result, 1, [&] {
        // Copied before the edit because a script may pass the object to itself, as in v.add(v);
        // the edit then still reads the old operand while it writes the stored value.
        const A a = valueArgument<A>(params, 0);
        Edit(stored<T>(object), a);
        return S_OK;
    });
}

// An in-place member with one float argument.
template <class T, void (*Edit)(T&, float)>
HRESULT editWithFloat(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)
{
    return methodNoResult(flags, params, result, 1, [&] {
        // Coerced first, so a bad argument throws with the stored value intact.
        const float f = toFloat(argument(params, 0));
        Edit(stored<T>(object), f);
        return S_OK;
    });
}

// A method whose result is computed from the value alone.
template <class T, _variant_t (*Compute)(const T&)>
HRESULT compute0(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)
{
    // The computation runs even when the caller wants no result; a new object made by it is then
    // released.
    return method(flags, params, result, 0, [&] { return Compute(stored<T>(object)); });
}

// ---- matrix

HRESULT matrixGetItem(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)
{
    return method(flags, params, result, 2, [&] {
        // Row first, then column, both counted from 0: getItem(3, 0) reads _41, the x translation.
        const UINT row = checkedIndex(argument(params, 0));
        const UINT column = checkedIndex(argument(params, 1));
        return floatResult(stored<CMatrix>(object).m[row][column]);
    });
}

HRESULT matrixSetItem(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)
{
    return methodNoResult(flags, params, result, 3, [&] {
        const UINT row = checkedIndex(argument(params, 0));
        const UINT column = checkedIndex(argument(params, 1));
        // All three arguments are converted before the write, so a bad index or number changes
        // nothing.
        const float value = toFloat(argument(params, 2));
        stored<CMatrix>(object).m[row][column] = value;
        return S_OK;
    });
}

HRESULT matrixMul(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)
{
    return methodNoResult(flags, params, result, 2, [&] {
        const CMatrix a = valueArgument<CMatrix>(params, 0);
        const CMatrix b = valueArgument<CMatrix>(params, 1);
        // The stored matrix is overwritten with a times b; its old content counts only if the
        // script passes it as an argument, which the copies above allow. With D3DX row vectors, a
        // is applied first and b second.
        D3DXMatrixMultiply(&stored<CMatrix>(object), &a, &b);
        return S_OK;
    });
}

HRESULT matrixEqual(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)
{
    return method(flags, params, result, 1, [&] {
        const CMatrix other = valueArgument<CMatrix>(params, 0);
        // Compares bits, not numbers: 0 and -0 count as different, identical NaN patterns as
        // equal, and there is no tolerance for rounding.
        return boolResult(std::memcmp(stored<CMatrix>(object).m, other.m, sizeof other.m) == 0);
    });
}

void matrixIdentity(CMatrix& m) { D3DXMatrixIdentity(&m); }
void matrixTranspose(CMatrix& m)
{
    // The copy keeps input and output apart while the cells change places.
    const CMatrix source = m;
    D3DXMatrixTranspose(&m, &source);
}
// A singular matrix stays as it is.
void matrixInverse(CMatrix& m)
{
    CMatrix inverse;
    // D3DX returns null when there is no inverse. Writing to a temporary first is what keeps the
    // stored matrix whole in that case.
    if (D3DXMatrixInverse(&inverse, nullptr, &m))
        m = inverse;
}
void matrixTranslate(CMatrix& m, const Vector& v)
{
    // Adds to the translation row only, so the shift follows the existing transform and is not
    // rotated or scaled by it. A matrix with translation (10, 0, 0) moved by (1, 2, 3) ends with
    // (11, 2, 3).
    m._41 += v.x;
    m._42 += v.y;
    m._43 += v.z;
}
// Answers the integer 1 or 0, whereas equal answers a VT_BOOL.
_variant_t matrixIsIdentity(const CMatrix& m) { return intResult(D3DXMatrixIsIdentity(&m) ? 1 : 0); }
_variant_t matrixDeterminant(const CMatrix& m) { return floatResult(D3DXMatrixDeterminant(&m)); }

// The edit and compute helpers take their function from the row, so a new in-place member needs a
// small function and one row ahead of the nulls.
const CDispatchMap::CEntry matrixMembers[] = {
    {0, u"getCopy", getCopy<CMatrix>},
    {-1, u"getItem", matrixGetItem},
    {-1, u"setItem", matrixSetItem},
    {-1, u"mul", matrixMul},
    {-1, u"equal", matrixEqual},
    {-1, u"identity", edit0<CMatrix, matrixIdentity>},
    {-1, u"transpose", edit0<CMatrix, matrixTranspose>},
    {-1, u"inverse", edit0<CMatrix, matrixInverse>},
    {-1, u"translate", editWith<CMatrix, Vector, matrixTranslate>},
    {-1, u"isIdentity", compute0<CMatrix, matrixIsIdentity>},
    {-1, u"getDeterminant", compute0<CMatrix, matrixDeterminant>},
    {0, nullptr, nullptr},
};

// ---- vector

void vectorMul(Vector& v, const CMatrix& m)
{
    const Vector source = v;
    // Treats the vector as a point: translation applies and the result is divided by w. Under a
    // pure translation by (5, 0, 0), (1, 0, 0) becomes (6, 0, 0).
    D3DXVec3TransformCoord(&v, &source, &m);
}
void vectorRotate(Vector& v, const CMatrix& m)
{
    const Vector source = v;
    // Treats the vector as a direction: translation is ignored, so the same matrix leaves (1, 0,
    // 0) as it is. Scale in the matrix still changes the length.
    D3DXVec3TransformNormal(&v, &source, &m);
}
void vectorScale(Vector& v, float s) { v *= s; }
// The stored vector is the left operand; swapping the two flips the sign of the result.
void vectorCross(Vector& v, const Vector& o) { v = v.cross(o); }
void vectorAdd(Vector& v, const Vector& o) { v += o; }
void vectorMinus(Vector& v, const Vector& o) { v -= o; }
// Adds the same number to each component, unlike add, which takes a vector.
void vectorAddVal(Vector& v, float f) { v = {v.x + f, v.y + f, v.z + f}; }
void vectorMinusVal(Vector& v, float f) { v = {v.x - f, v.y - f, v.z - f}; }
// Depends on a default-constructed Vector being zero.
void vectorNegative(Vector& v) { v = Vector() - v; }
// Length in double precision; the zero vector stays as it is.
void vectorNormalize(Vector& v)
{
    const double length = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
    if (length == 0)
        return;
    // For (0, 3, 4) the length is 5 and the factor 0.2, giving (0, 0.6, 0.8). The test above keeps
    // this division away from zero.
    v *= static_cast<float>(1.0 / length);
}

HRESULT vectorDot(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)
{
    return method(flags, params, result, 1, [&] {
        const Vector o = valueArgument<Vector>(params, 0);
        const Vector& v = stored<Vector>(object);
        // Only reads the stored vector and answers in VT_R4; passing the vector itself yields its
        // squared length.
        return floatResult(v.x * o.x + v.y * o.y + v.z * o.z);
    });
}

HRESULT vectorInterpolate(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)
{
    return methodNoResult(flags, params, result, 2, [&] {
        const Vector o = valueArgument<Vector>(params, 0);
        const float s = toFloat(argument(params, 1));
        Vector& v = stored<Vector>(object);
        // Linear, and s is not clamped: from (0, 0, 0) towards (10, 0, 0), s = 0.25 gives x = 2.5
        // and s = 1.5 overshoots to 15.
        v = v + (o - v) * s;
        return S_OK;
    });
}

HRESULT vectorHermite(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)
{
    return methodNoResult(flags, params, result, 4, [&] {
        // Argument order is start tangent, end point, end tangent, then s. The start point is not
        // passed, because the stored vector plays that part.
        const Vector t1 = valueArgument<Vector>(params, 0);
        const Vector p2 = valueArgument<Vector>(params, 1);
        const Vector t2 = valueArgument<Vector>(params, 2);
        const float s = toFloat(argument(params, 3));
        Vector& v = stored<Vector>(object);
        // The start point is saved because the result replaces it: s = 0 leaves the vector where
        // it was and s = 1 puts it at p2. Repeated calls therefore start from the previous result,
        // not from the first point.
        const Vector p1 = v;
        D3DXVec3Hermite(&v, &p1, &t1, &p2, &t2, s);
        return S_OK;
    });
}

// The field rows name members of the D3DX base struct, which floatField applies to the derived
// vector.
const CDispatchMap::CEntry vectorMembers[] = {
    {0, u"getCopy", getCopy<Vector>},
    {-1, u"x", floatField<Vector, &D3DXVECTOR3::x>},
    {-1, u"y", floatField<Vector, &D3DXVECTOR3::y>},
    {-1, u"z", floatField<Vector, &D3DXVECTOR3::z>},
    {-1, u"mul", editWith<Vector, CMatrix, vectorMul>},
    {-1, u"rotate", editWith<Vector, CMatrix, vectorRotate>},
    {-1, u"scale", editWithFloat<Vector, vectorScale>},
    {-1, u"dot", vectorDot},
    {-1, u"cross", editWith<Vector, Vector, vectorCross>},
    {-1, u"add", editWith<Vector, Vector, vectorAdd>},
    {-1, u"minus", editWith<Vector, Vector, vectorMinus>},
    {-1, u"addVal", editWithFloat<Vector, vectorAddVal>},
    {-1, u"minusVal", editWithFloat<Vector, vectorMinusVal>},
    {-1, u"negative", edit0<Vector, vectorNegative>},
    {-1, u"normalize", edit0<Vector, vectorNormalize>},
    {-1, u"interpolate", vectorInterpolate},
    {-1, u"interpolateHermite", vectorHermite},
    {0, nullptr, nullptr},
};

// ---- quaternion

_variant_t quaternionAsMatrix(const Quaternion& q)
{
    CMatrix m;
    // Produces a separate matrix, so later edits of the quaternion do not reach it. A unit
    // quaternion is expected.
    D3DXMatrixRotationQuaternion(&m, &q);
    return newValue(m);
}
_variant_t quaternionLengthSquared(const Quaternion& q) { return floatResult(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w); }
_variant_t quaternionLength(const Quaternion& q)
{
    return floatResult(std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w));
}
// The zero quaternion stays as it is.
void quaternionNormalize(Quaternion& q)
{
    // Tested exactly, because a quaternion of length zero has no direction to scale to.
    if (q.x == 0 && q.y == 0 && q.z == 0 && q.w == 0)
        return;
    const Quaternion source = q;
    D3DXQuaternionNormalize(&q, &source);
}
void quaternionMul(Quaternion& q, const Quaternion& o)
{
    const Quaternion source = q;
    // In D3DX order the product means the stored rotation first, then the argument's. The copy
    // keeps the input apart from the output.
    D3DXQuaternionMultiply(&q, &source, &o);
}
// Scales the scalar part too, so the length changes by the same factor.
void quaternionMulVal(Quaternion& q, float f) { q = {q.x * f, q.y * f, q.z * f, q.w * f}; }

HRESULT quaternionInterpolate(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                              UINT*)
{
    return methodNoResult(flags, params, result, 2, [&] {
        const Quaternion target = valueArgument<Quaternion>(params, 0);
        const float t = toFloat(argument(params, 1));
        Quaternion& q = stored<Quaternion>(object);
        const Quaternion source = q;
        // Spherical interpolation between unit quaternions: t = 0 keeps the stored rotation and t
        // = 1 gives the target's. The stored value is replaced, so stepping repeatedly with t =
        // 0.5 halves the remaining angle each time instead of moving evenly.
        D3DXQuaternionSlerp(&q, &source, &target, t);
        return S_OK;
    });
}

const CDispatchMap::CEntry quaternionMembers[] = {
    {0, u"getCopy", getCopy<Quaternion>},
    {-1, u"x", floatField<Quaternion, &D3DXQUATERNION::x>},
    {-1, u"y", floatField<Quaternion, &D3DXQUATERNION::y>},
    {-1, u"z", floatField<Quaternion, &D3DXQUATERNION::z>},
    {-1, u"w", floatField<Quaternion, &D3DXQUATERNION::w>},
    {-1, u"asMatrix", compute0<Quaternion, quaternionAsMatrix>},
    {-1, u"getLengthSquared", compute0<Quaternion, quaternionLengthSquared>},
    {-1, u"getLength", compute0<Quaternion, quaternionLength>},
    {-1, u"normalize", edit0<Quaternion, quaternionNormalize>},
    {-1, u"interpolate", quaternionInterpolate},
    {-1, u"mul", editWith<Quaternion, Quaternion, quaternionMul>},
    {-1, u"mulVal", editWithFloat<Quaternion, quaternionMulVal>},
    {0, nullptr, nullptr},
};

// ---- colour and material block

const CDispatchMap::CEntry colourMembers[] = {
    {-1, u"r", floatField<D3DCOLORVALUE, &D3DCOLORVALUE::r>},
    {-1, u"g", floatField<D3DCOLORVALUE, &D3DCOLORVALUE::g>},
    {-1, u"b", floatField<D3DCOLORVALUE, &D3DCOLORVALUE::b>},
    {-1, u"a", floatField<D3DCOLORVALUE, &D3DCOLORVALUE::a>},
    {0, nullptr, nullptr},
};

// A colour of the block: put copies a colour value's four components,
// get returns a new colour value.
template <D3DCOLORVALUE D3DMATERIAL9::*Field>
HRESULT materialColour(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)
{
    D3DMATERIAL9& material = stored<D3DMATERIAL9>(object);
    // Get hands out a copy, so a script that writes material.Diffuse.r changes only that copy; it
    // has to put the colour back for the material to change.
    return property(
        flags, params, result, [&] { return newValue(material.*Field); },
        [&](const VARIANT&) {
            // Reads argument 0 directly instead of using the lambda's parameter. They are the same
            // one, since property() has already insisted on exactly one argument for a put.
            material.*Field = valueArgument<D3DCOLORVALUE>(params, 0);
            return S_OK;
        });
}

const CDispatchMap::CEntry materialMembers[] = {
    {-1, u"Diffuse", materialColour<&D3DMATERIAL9::Diffuse>},
    {-1, u"Ambient", materialColour<&D3DMATERIAL9::Ambient>},
    {-1, u"Specular", materialColour<&D3DMATERIAL9::Specular>},
    {-1, u"Emissive", materialColour<&D3DMATERIAL9::Emissive>},
    {-1, u"Power", floatField<D3DMATERIAL9, &D3DMATERIAL9::Power>},
    {0, nullptr, nullptr},
};

// ---- vertex-buffer description

// A 32-bit field: put coerces to PutType, get answers GetType.
template <auto Field, VARTYPE PutType, VARTYPE GetType>
HRESULT descField(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)
{
    // Edits the description record alone; nothing here touches a vertex buffer.
    D3DVERTEXBUFFER_DESC& desc = stored<D3DVERTEXBUFFER_DESC>(object);
    using FieldType = std::remove_reference_t<decltype(desc.*Field)>;
    return property(
        flags, params, result,
        [&] {
            // Enumerations and plain DWORD fields both pass through 32 bits here, so one template
            // serves all six rows.
            const auto bits = static_cast<std::uint32_t>(desc.*Field);
            if constexpr (GetType == VT_INT)
                return intResult(static_cast<INT>(bits));
            else
                return _variant_t(static_cast<ULONG>(bits), GetType);
        },
        [&](const VARIANT& v) {
            // PutType selects only the coercion; either way the same 32 bits are then cast to the
            // field's own type.
            const std::uint32_t bits = PutType == VT_UINT ? toUInt(v) : toUI4(v);
            desc.*Field = static_cast<FieldType>(bits);
            return S_OK;
        });
}

// The three enumeration fields are read back as VT_INT, the flag fields as VT_UI4 and the size as
// VT_UINT. A script that checks the variant type sees the difference.
const CDispatchMap::CEntry descMembers[] = {
    {-1, u"Format", descField<&D3DVERTEXBUFFER_DESC::Format, VT_UI4, VT_INT>},
    {-1, u"Type", descField<&D3DVERTEXBUFFER_DESC::Type, VT_UI4, VT_INT>},
    {-1, u"Usage", descField<&D3DVERTEXBUFFER_DESC::Usage, VT_UI4, VT_UI4>},
    {-1, u"Pool", descField<&D3DVERTEXBUFFER_DESC::Pool, VT_UI4, VT_INT>},
    {-1, u"Size", descField<&D3DVERTEXBUFFER_DESC::Size, VT_UINT, VT_UINT>},
    {-1, u"FVF", descField<&D3DVERTEXBUFFER_DESC::FVF, VT_UI4, VT_UI4>},
    {0, nullptr, nullptr},
};

const CDispatchMap matrixMap(matrixMembers);
const CDispatchMap vectorMap(vectorMembers);
const CDispatchMap quaternionMap(quaternionMembers);
const CDispatchMap colourMap(colourMembers);
const CDispatchMap materialMap(materialMembers);
const CDispatchMap descMap(descMembers);

} // namespace

void addValueDispatchMaps(TypeDispatchMaps& maps)
{
    // Keys are exact types, so a class derived from JValue<CMatrix> would not be found under this
    // entry. Each key must match the T that its table's handlers pass to stored(). The function
    // runs once, when findTypeDispatchMap first builds its table.
    maps[typeid(JValue<CMatrix>)] = &matrixMap;
    maps[typeid(JValue<Vector>)] = &vectorMap;
    maps[typeid(JValue<Quaternion>)] = &quaternionMap;
    maps[typeid(JValue<D3DCOLORVALUE>)] = &colourMap;
    maps[typeid(JValue<D3DMATERIAL9>)] = &materialMap;
    maps[typeid(JValue<D3DVERTEXBUFFER_DESC>)] = &descMap;
}

} // namespace Brak
