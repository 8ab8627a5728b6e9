// Script members of the controllers: the PRS transform, the 3D-to-2D
// conversion, the alpha and the material. Inputs are value-or-controller
// or number-or-value properties (ValueProperties.h); the alpha's fields
// are plain properties set through its setters.
#include "engine/core/script/DispatchMap.h"
#include "engine/core/script/ValueProperties.h"
#include "engine/core/values/AlphaController.h"
#include "engine/core/values/MaterialController.h"
#include "engine/core/values/TransformControllers.h"

namespace Brak {

namespace {

using namespace dispatch;

using Vector = CVector3<float>;
using Quaternion = CQuaternion<float>;

// ---- PRS transform and 3D-to-2D conversion

template <const CValueSlot<Vector>& (JPRSTransform::*Slot)() const, void (JPRSTransform::*Set)(const Vector&),
          void (JPRSTransform::*Connect)(JAbstractValue<Vector>*), Vector (*Fallback)()>
constexpr DispatchHandler prsVector = slotValueOrController<JPRSTransform, Vector, Slot, Set, Connect, Fallback>;

// Rows with -1 are numbered in table order. CDispatchMap starts with five slots for DISPIDs -4 to
// 0, so Position gets 5 - 4 = 1, Rotation 2, Scale 3 and Shear 4. Moving or inserting a row
// renumbers those after it for callers that hold a DISPID. The last row's null name stops the
// constructor's loop, so its 0 is not registered as a DISPID; without that row the loop would run
// past the array.
const CDispatchMap::CEntry prsMembers[] = {
    {-1, u"Position",
     prsVector<&JPRSTransform::getPositionSlot, &JPRSTransform::setPosition, &JPRSTransform::connectPosition,
               zeroVector>},
    {-1, u"Rotation",
     slotValueOrController<JPRSTransform, Quaternion, &JPRSTransform::getRotationSlot, &JPRSTransform::setRotation,
                           &JPRSTransform::connectRotation, identityQuaternion>},
    {-1, u"Scale",
     prsVector<&JPRSTransform::getScaleSlot, &JPRSTransform::setScale, &JPRSTransform::connectScale, unitVector>},
    {-1, u"Shear",
     prsVector<&JPRSTransform::getShearSlot, &JPRSTransform::setShear, &JPRSTransform::connectShear, zeroVector>},
    {0, nullptr, nullptr},
};

// Source gets DISPID 1, the same number as Position above. The two don't clash, because each class
// answers through its own map.
const CDispatchMap::CEntry convertMembers[] = {
    {-1, u"Source",
     slotValueOrController<JConvertTransform3D2D, CMatrix, &JConvertTransform3D2D::getSourceSlot,
                           &JConvertTransform3D2D::setSource, &JConvertTransform3D2D::connectSource, identityMatrix>},
    {0, nullptr, nullptr},
};

// ---- alpha

// An integer field: put VT_INT through the setter, get VT_INT. Time reads
// as of the last evaluation: a get does not evaluate.
template <std::int32_t (JAlpha::*Get)() const, void (JAlpha::*Set)(std::int32_t)>
HRESULT alphaInt(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)
{
    // The cast is unchecked. It holds because this handler stands only in alphaMembers, whose map
    // JAlpha::getDispatchMap returns; in another class's table it would treat a foreign object as
    // a JAlpha.
    JAlpha& alpha = static_cast<JAlpha&>(*object);
    // Both lambdas hold references to locals of this call, so they must not be kept after property
    // returns.
    return property(
        flags, params, result, [&] { return intResult((alpha.*Get)()); },
        [&](const VARIANT& v) {
            // The conversion comes before the setter, so a value that can't become an INT throws
            // _com_error while the field still has its old value. A string "12" arrives at the
            // setter as 12.
            const INT i = toInt(v);
            (alpha.*Set)(i);
            // The setter returns void, so S_OK tells the script only that the value was converted
            // and the setter did not throw.
            return S_OK;
        });
}

// A flag: put VT_BOOL through the setter, get VT_BOOL.
template <bool (JAlpha::*Get)() const, void (JAlpha::*Set)(bool)>
HRESULT alphaBool(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)
{
    // The same precondition as in alphaInt: object must be a JAlpha.
    JAlpha& alpha = static_cast<JAlpha&>(*object);
    return property(
        flags, params, result, [&] { return boolResult((alpha.*Get)()); },
        [&](const VARIANT& v) {
            // A number is accepted too: 5 is coerced to VARIANT_TRUE and gives true, 0 gives
            // false. A failed coercion throws before the setter runs.
            const bool b = toBool(v);
            (alpha.*Set)(b);
            return S_OK;
        });
}

// The accessors are template arguments, so each row instantiates its own plain function that fits
// DispatchHandler and needs no data in the row. DISPIDs run from LoopCount 1 to Invert 5.
const CDispatchMap::CEntry alphaMembers[] = {
    {-1, u"LoopCount", alphaInt<&JAlpha::getLoopCount, &JAlpha::setLoopCount>},
    {-1, u"IncreasingAlphaDuration",
     alphaInt<&JAlpha::getIncreasingAlphaDuration, &JAlpha::setIncreasingAlphaDuration>},
    {-1, u"Time", alphaInt<&JAlpha::getTime, &JAlpha::setTime>},
    {-1, u"Extrapolate", alphaBool<&JAlpha::getExtrapolate, &JAlpha::setExtrapolate>},
    {-1, u"Invert", alphaBool<&JAlpha::getInvert, &JAlpha::setInvert>},
    {0, nullptr, nullptr},
};

// ---- material

template <const CValueSlot<Vector>& (JMaterial::*Slot)() const, void (JMaterial::*Set)(const Vector&),
          void (JMaterial::*Connect)(JAbstractValue<Vector>*), Vector (*Fallback)()>
constexpr DispatchHandler materialColour = slotValueOrController<JMaterial, Vector, Slot, Set, Connect, Fallback>;

// The colours take a vector handler, Glossiness and Opacity a number handler. The fallback differs
// by row, so check it when copying one: Specular and Emissive name zeroVector where Ambient and
// Diffuse name unitVector. DISPIDs run from Ambient 1 to Opacity 6.
const CDispatchMap::CEntry materialMembers[] = {
    {-1, u"Ambient",
     materialColour<&JMaterial::getAmbientSlot, &JMaterial::setAmbient, &JMaterial::connectAmbient, unitVector>},
    {-1, u"Diffuse",
     materialColour<&JMaterial::getDiffuseSlot, &JMaterial::setDiffuse, &JMaterial::connectDiffuse, unitVector>},
    {-1, u"Specular",
     materialColour<&JMaterial::getSpecularSlot, &JMaterial::setSpecular, &JMaterial::connectSpecular, zeroVector>},
    {-1, u"Glossiness",
     slotNumberOrValue<JMaterial, &JMaterial::getGlossinessSlot, &JMaterial::setGlossiness,
                       &JMaterial::connectGlossiness, zeroFloat>},
    {-1, u"Emissive",
     materialColour<&JMaterial::getEmissiveSlot, &JMaterial::setEmissive, &JMaterial::connectEmissive, zeroVector>},
    {-1, u"Opacity",
     slotNumberOrValue<JMaterial, &JMaterial::getOpacitySlot, &JMaterial::setOpacity, &JMaterial::connectOpacity,
                       oneFloat>},
    {0, nullptr, nullptr},
};

// The maps are filled during static initialisation, so they can be used only after this file's
// initialisers have run. Each constructor copies names and handlers out of its table.
const CDispatchMap prsMap(prsMembers);
const CDispatchMap convertMap(convertMembers);
const CDispatchMap alphaMap(alphaMembers);
const CDispatchMap materialMap(materialMembers);

} // namespace

// All objects of the class share this one map, which holds no object state; invoke is handed the
// object on each call. The pointer stays owned by this file and must not be deleted.
const CDispatchMap* JPRSTransform::getDispatchMap() const { return &prsMap; }
const CDispatchMap* JConvertTransform3D2D::getDispatchMap() const { return &convertMap; }
const CDispatchMap* JAlpha::getDispatchMap() const { return &alphaMap; }
const CDispatchMap* JMaterial::getDispatchMap() const { return &materialMap; }

} // namespace Brak
