// Script members of scene-graph objects, nodes, groups, cameras and scenes,
// and of the three value factories.
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Group.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/core/script/DispatchMap.h"
#include "engine/core/script/Factories.h"
#include "engine/core/script/ValueProperties.h"

#include <cmath>
#include <stdexcept>

namespace Brak {

namespace {

using namespace dispatch;
using V3 = CVector3<float>;
using Q = CQuaternion<float>;

// Get widens the name into a BSTR. Put goes the other way through toString, so a character that
// the ANSI code page lacks does not survive being stored.
HRESULT objectName(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)
{
    auto* self = static_cast<JSceneGraphObject*>(object);
    return property(
        flags, params, result, [&] { return _variant_t(self->getName().c_str()); },
        [&](const VARIANT& v) {
            self->setName(toString(v));
            return S_OK;
        });
}

// Read and write differ in kind: get returns a new stored matrix, so editing it leaves the node
// alone until the script puts it back, while put takes either a matrix to copy or a computed value
// to connect.
HRESULT nodeTransform(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)
{
    auto* node = static_cast<JNode*>(object);
    return property(
        flags, params, result,
        [&] {
            // An empty slot reads as the identity, so the script gets a matrix in that case too.
            const CMatrix m = node->getTransformSlot().getValueOr(CMatrix::identity());
            return newValue<CMatrix>(m);
        },
        [&](const VARIANT& v) -> HRESULT {
            // Tested before the general value type so that a stored matrix is copied into the
            // node. Later edits to the script's matrix object therefore do not move the node.
            if (const CRefPtr<JValue<CMatrix>> stored = variantCast<JValue<CMatrix>>(v)) {
                const CMatrix m = stored->getValue();
                node->setTransform(m);
                return S_OK;
            }
            // Matrix values of other kinds are connected instead, so the node refers to the value
            // object rather than to the matrix it holds now.
            if (const CRefPtr<JAbstractValue<CMatrix>> value = variantCast<JAbstractValue<CMatrix>>(v)) {
                node->connectTransform(value.get());
                return S_OK;
            }
            // An argument that is no matrix value at all, such as a plain number, is refused and
            // the transform stays as it was.
            return DISP_E_BADVARTYPE;
        });
}

HRESULT groupAddChild(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)
{
    auto* group = static_cast<JGroup*>(object);
    return methodNoResult(flags, params, result, 1, [&]() -> HRESULT {
        // The reference pointer is held across both calls below, so the node cannot vanish between
        // being added and being attached.
        const CRefPtr<JNode> child = variantCast<JNode>(argument(params, 0));
        if (!child)
            return DISP_E_BADVARTYPE;
        // The group itself or one that holds it: refused like a non-node.
        try {
            group->addChild(child.get());
        } catch (const std::invalid_argument&) {
            return DISP_E_BADVARTYPE;
        }
        // Reached only when addChild has accepted the node; a refused child is never attached.
        // Keep this order when changing either call.
        group->attachChild(*child);
        return S_OK;
    });
}

// The mode travels as VT_INT in both directions. Put reinterprets the signed number as 32 unsigned
// bits, so -1 reaches setFOVMode as 4294967295.
HRESULT cameraFOVMode(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)
{
    auto* camera = static_cast<JCamera*>(object);
    return property(
        flags, params, result, [&] { return intResult(static_cast<INT>(camera->getFOVMode())); },
        [&](const VARIANT& v) {
            camera->setFOVMode(static_cast<std::uint32_t>(toInt(v)));
            return S_OK;
        });
}

// A number-or-value camera property; an emptied slot reads 0.
template <const CValueSlot<float>& (JCamera::*Slot)() const, void (JCamera::*Set)(float),
          void (JCamera::*Connect)(JAbstractValue<float>*)>
HRESULT cameraNumber(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)
{
    // The slot getter, setter and connector are template arguments, so each instantiation is an
    // ordinary function that a table row can point to, and FOV, NearPlane and FarPlane share this
    // one body.
    JCamera& camera = static_cast<JCamera&>(*object);
    // A number goes to Set and a value object to Connect; the get reads whatever the slot yields
    // at that moment.
    return numberOrValue(
        flags, params, result, [&] { return (camera.*Slot)().getValueOr(0.0f); }, [&](float v) { (camera.*Set)(v); },
        [&](JAbstractValue<float>* v) { (camera.*Connect)(v); });
}

HRESULT cameraActivate(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)
{
    // A caller that asks for a result is turned away with DISP_E_MEMBERNOTFOUND before the body
    // runs, so the current camera does not change.
    return methodNoResult(flags, params, result, 0, [&] {
        static_cast<JCamera*>(object)->makeCurrent();
        return S_OK;
    });
}

// Compares identity, not settings: two cameras with equal fields are still different, and with no
// current camera the answer is false.
HRESULT cameraIsActive(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)
{
    return method(flags, params, result, 0,
                  [&] { return boolResult(getCurrentCamera() == static_cast<JCamera*>(object)); });
}

// A property get that takes an argument. The shared property() rule insists on no arguments for a
// get, so the flag, count and result tests are written out here.
HRESULT sceneGetNamedNode(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)
{
    auto* scene = static_cast<JScene*>(object);
    // A call flagged as DISPATCH_METHOD alone is refused; one that carries both the method and the
    // property-get flag passes.
    if (!(flags & DISPATCH_PROPERTYGET))
        return DISP_E_MEMBERNOTFOUND;
    if (params->cArgs != 1)
        return DISP_E_BADPARAMCOUNT;
    // Coerced before the result pointer is tested, so an argument that cannot become a string
    // reports its coercion error even when no result was asked for.
    const std::string name = toString(argument(params, 0));
    if (!result)
        return E_POINTER;
    const auto it = scene->namedNodes.find(name);
    // An unknown name and an entry holding null both answer the integer 0 with S_OK, which a
    // script can test as false instead of handling an error.
    if (it == scene->namedNodes.end() || !it->second)
        setResult(result, intResult(0));
    else
        setResult(result, toVariant(it->second));
    return S_OK;
}

// A factory member: count float arguments, then make(floats) -> new value.
template <class T, UINT count, class Make>
HRESULT makeFrom(WORD flags, DISPPARAMS* params, VARIANT* result, Make&& make)
{
    // Flags and count are checked first, so the loop below reads exactly as many arguments as were
    // passed. A coercion that fails throws out of the body before any value is made.
    return method(flags, params, result, count, [&] {
        // C++ has no arrays of length zero, so the members without arguments get one unused
        // element.
        float f[count > 0 ? count : 1] = {};
        for (UINT i = 0; i < count; ++i)
            f[i] = toFloat(argument(params, i));
        // The make function sees the floats in script order, f[0] being the first argument, and
        // returns a plain value that is wrapped in a new stored object.
        return newValue<T>(make(f));
    });
}

// Declares a handler with the signature the tables need. The object parameter has no name because
// the factories keep no state; the bodies rely on the names flags, params and result.
#define BRAK_HANDLER(name) HRESULT name(JDispatchClass*, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)

BRAK_HANDLER(matrixCreate)
{
    return makeFrom<CMatrix, 0>(flags, params, result, [](const float*) { return CMatrix::identity(); });
}
BRAK_HANDLER(matrixCreateInit)
{
    // Without a result the matrix is made and released at once.
    return makeFrom<CMatrix, 16>(flags, params, result, [](const float* f) {
        // The sixteen numbers fill the matrix row by row: arguments 1 to 4 are the first row, and
        // arguments 13 to 15 are the translation in _41, _42 and _43.
        return CMatrix(D3DXMATRIX(f));
    });
}
// The D3DX function is picked in the table row, so the three projection members differ only there.
template <D3DXMATRIX* (*Function)(D3DXMATRIX*, float, float, float, float)>
BRAK_HANDLER(matrixFour)
{
    return makeFrom<CMatrix, 4>(flags, params, result, [](const float* f) {
        CMatrix m;
        // The numbers are passed on in D3DX order: vertical angle in radians, aspect ratio, near
        // and far plane for the FOV form; width, height, near and far plane for the other two.
        Function(&m, f[0], f[1], f[2], f[3]);
        return m;
    });
}
BRAK_HANDLER(matrixLookAt)
{
    return method(flags, params, result, 3, [&] {
        // Eye, target and up direction, in that order. The arguments are vector objects rather
        // than floats, which is why makeFrom does not fit here.
        const V3 eye = valueArgument<V3>(params, 0), at = valueArgument<V3>(params, 1), up = valueArgument<V3>(params, 2);
        CMatrix m;
        D3DXMatrixLookAtLH(&m, &eye, &at, &up);
        return newValue<CMatrix>(m);
    });
}
// Takes one vector object, not three numbers; createScaling does the same.
BRAK_HANDLER(matrixTranslation)
{
    return method(flags, params, result, 1, [&] {
        const V3 v = valueArgument<V3>(params, 0);
        CMatrix m;
        D3DXMatrixTranslation(&m, v.x, v.y, v.z);
        return newValue<CMatrix>(m);
    });
}
BRAK_HANDLER(matrixRotation)
{
    return makeFrom<CMatrix, 3>(flags, params, result, [](const float* f) {
        CMatrix m;
        // Yaw (about y), pitch (about x), roll (about z), in radians. D3DX applies the roll first,
        // then the pitch, then the yaw, so swapping arguments changes more than the axes.
        D3DXMatrixRotationYawPitchRoll(&m, f[0], f[1], f[2]);
        return m;
    });
}
template <D3DXMATRIX* (*Function)(D3DXMATRIX*, float)>
BRAK_HANDLER(matrixOne)
{
    return makeFrom<CMatrix, 1>(flags, params, result, [](const float* f) {
        CMatrix m;
        // One angle in radians, about the axis that the table row selects.
        Function(&m, f[0]);
        return m;
    });
}
BRAK_HANDLER(matrixScaling)
{
    return method(flags, params, result, 1, [&] {
        const V3 v = valueArgument<V3>(params, 0);
        CMatrix m;
        D3DXMatrixScaling(&m, v.x, v.y, v.z);
        return newValue<CMatrix>(m);
    });
}
BRAK_HANDLER(matrixScalingAndShear)
{
    return method(flags, params, result, 2, [&] {
        const V3 s = valueArgument<V3>(params, 0), h = valueArgument<V3>(params, 1);
        // Symmetric upper 3x3: scale on the diagonal, and each shear component in the two cells
        // joining the other two axes. With s = (1, 1, 1) and h = (0, 0, 0.5), cells 1 and 4 hold
        // 0.5, so the row vector (2, 0, 0) becomes (2, 1, 0).
        const float rows[16] = {s.x, h.z, h.y, 0, h.z, s.y, h.x, 0, h.y, h.x, s.z, 0, 0, 0, 0, 1};
        const CMatrix m{D3DXMATRIX(rows)};
        return newValue<CMatrix>(m);
    });
}

BRAK_HANDLER(vectorCreate)
{
    // Starts from the value type's default rather than from written-out zeros; createZero is the
    // member that spells them out.
    return makeFrom<V3, 0>(flags, params, result, [](const float*) { return CValueDefault<V3>::make(); });
}
BRAK_HANDLER(vectorCreateInit)
{
    return makeFrom<V3, 3>(flags, params, result, [](const float* f) { return V3(f[0], f[1], f[2]); });
}
BRAK_HANDLER(vectorCreateUnit)
{
    return makeFrom<V3, 3>(flags, params, result, [](const float* f) {
        const double x = f[0], y = f[1], z = f[2];
        // Worked in double precision so that squaring large or tiny floats neither overflows nor
        // vanishes. For (3, 0, 4) the sum is 25, the scale 0.2 and the result (0.6, 0, 0.8).
        const double scale = 1.0 / std::sqrt(x * x + y * y + z * z);
        return V3(static_cast<float>(x * scale), static_cast<float>(y * scale), static_cast<float>(z * scale));
    });
}
BRAK_HANDLER(vectorCreateZero)
{
    return makeFrom<V3, 0>(flags, params, result, [](const float*) { return V3(0, 0, 0); });
}

BRAK_HANDLER(quaternionCreate)
{
    return makeFrom<Q, 0>(flags, params, result, [](const float*) { return CValueDefault<Q>::make(); });
}
BRAK_HANDLER(quaternionCreateInit)
{
    // Component order is x, y, z, w, with the scalar part last.
    return makeFrom<Q, 4>(flags, params, result, [](const float* f) { return Q(f[0], f[1], f[2], f[3]); });
}
BRAK_HANDLER(quaternionRotationAxis)
{
    return method(flags, params, result, 2, [&] {
        const V3 axis = valueArgument<V3>(params, 0);
        // The angle is the second argument and is in radians; the mix of a vector and a number
        // rules out makeFrom.
        const float angle = toFloat(argument(params, 1));
        Q q;
        D3DXQuaternionRotationAxis(&q, &axis, angle);
        return newValue<Q>(q);
    });
}
BRAK_HANDLER(quaternionYawPitchRoll)
{
    return makeFrom<Q, 3>(flags, params, result, [](const float* f) {
        Q q;
        // Same argument order and turning order as the matrix member createRotation, so equal
        // angles describe the same rotation.
        D3DXQuaternionRotationYawPitchRoll(&q, f[0], f[1], f[2]);
        return q;
    });
}
BRAK_HANDLER(quaternionRotationMatrix)
{
    return method(flags, params, result, 1, [&] {
        // The matrix is meant to be a pure rotation; D3DX reads the quaternion from its upper 3x3
        // part.
        const CMatrix m = valueArgument<CMatrix>(params, 0);
        Q q;
        D3DXQuaternionRotationMatrix(&q, &m);
        return newValue<Q>(q);
    });
}

#undef BRAK_HANDLER

// Each table ends with a row of nulls, and new members go before it. Since tables do not chain,
// Name is not repeated by the node, group, camera and scene tables, and objects using those do not
// answer it.
const CDispatchMap::CEntry sceneGraphObjectMembers[] = {{-1, u"Name", objectName}, {0, nullptr, nullptr}};
const CDispatchMap::CEntry nodeMembers[] = {{-1, u"Transform", nodeTransform}, {0, nullptr, nullptr}};
const CDispatchMap::CEntry groupMembers[] = {{-1, u"addChild", groupAddChild}, {0, nullptr, nullptr}};
// The three numeric rows must pair slot, setter and connector of the same property; the compiler
// checks only their types, so a mixed-up row would still build.
const CDispatchMap::CEntry cameraMembers[] = {
    {-1, u"FOVMode", cameraFOVMode},
    {-1, u"FOV", cameraNumber<&JCamera::getFOVSlot, &JCamera::setFOV, &JCamera::connectFOV>},
    {-1, u"NearPlane", cameraNumber<&JCamera::getNearPlaneSlot, &JCamera::setNearPlane, &JCamera::connectNearPlane>},
    {-1, u"FarPlane", cameraNumber<&JCamera::getFarPlaneSlot, &JCamera::setFarPlane, &JCamera::connectFarPlane>},
    {-1, u"activate", cameraActivate},
    {-1, u"isActive", cameraIsActive},
    {0, nullptr, nullptr},
};
const CDispatchMap::CEntry sceneMembers[] = {{-1, u"getNamedNode", sceneGetNamedNode}, {0, nullptr, nullptr}};
// The template rows choose the D3DX function, so another four-number or one-angle matrix needs
// only a new row.
const CDispatchMap::CEntry matrixFactoryMembers[] = {
    {-1, u"create", matrixCreate},
    {-1, u"createInit", matrixCreateInit},
    {-1, u"createPerspectiveFOV", matrixFour<D3DXMatrixPerspectiveFovLH>},
    {-1, u"createPerspective", matrixFour<D3DXMatrixPerspectiveLH>},
    {-1, u"createOrtho", matrixFour<D3DXMatrixOrthoLH>},
    {-1, u"createLookAt", matrixLookAt},
    {-1, u"createTranslation", matrixTranslation},
    {-1, u"createRotation", matrixRotation},
    {-1, u"createRotationX", matrixOne<D3DXMatrixRotationX>},
    {-1, u"createRotationY", matrixOne<D3DXMatrixRotationY>},
    {-1, u"createRotationZ", matrixOne<D3DXMatrixRotationZ>},
    {-1, u"createScaling", matrixScaling},
    {-1, u"createScalingAndShear", matrixScalingAndShear},
    {0, nullptr, nullptr},
};
const CDispatchMap::CEntry vectorFactoryMembers[] = {
    {-1, u"create", vectorCreate},
    {-1, u"createInit", vectorCreateInit},
    {-1, u"createUnit", vectorCreateUnit},
    {-1, u"createZero", vectorCreateZero},
    {0, nullptr, nullptr},
};
const CDispatchMap::CEntry quaternionFactoryMembers[] = {
    {-1, u"create", quaternionCreate},
    {-1, u"createInit", quaternionCreateInit},
    {-1, u"createRotationAxis", quaternionRotationAxis},
    {-1, u"createRotationYawPitchRoll", quaternionYawPitchRoll},
    {-1, u"createRotationMatrix", quaternionRotationMatrix},
    {0, nullptr, nullptr},
};

// Objects receive the addresses of these maps, so both the maps and the tables under them have
// static lifetime.
const CDispatchMap sceneGraphObjectMap(sceneGraphObjectMembers);
const CDispatchMap nodeMap(nodeMembers);
const CDispatchMap groupMap(groupMembers);
const CDispatchMap cameraMap(cameraMembers);
const CDispatchMap sceneMap(sceneMembers);
const CDispatchMap matrixFactoryMap(matrixFactoryMembers);
const CDispatchMap vectorFactoryMap(vectorFactoryMembers);
const CDispatchMap quaternionFactoryMap(quaternionFactoryMembers);

} // namespace

// Being virtual, these overrides let the object's class choose the table, and that choice is what
// makes the static_casts in the handlers valid: a handler must be listed only for a class it can
// cast to.
const CDispatchMap* JSceneGraphObject::getDispatchMap() const { return &sceneGraphObjectMap; }
const CDispatchMap* JNode::getDispatchMap() const { return &nodeMap; }
const CDispatchMap* JGroup::getDispatchMap() const { return &groupMap; }
const CDispatchMap* JCamera::getDispatchMap() const { return &cameraMap; }
const CDispatchMap* JScene::getDispatchMap() const { return &sceneMap; }
const CDispatchMap* JMatrixFactory::getDispatchMap() const { return &matrixFactoryMap; }
const CDispatchMap* JVector3fFactory::getDispatchMap() const { return &vectorFactoryMap; }
const CDispatchMap* JQuaternionfFactory::getDispatchMap() const { return &quaternionFactoryMap; }

} // namespace Brak
