// Script members of the lights: the colours of every light, the position
// and attenuation of point lights. Tables do not chain, so a point light
// answers only its own two members, and directional and spot lights have
// empty tables: they answer no member at all.
#include "engine/core/scene/Light.h"
#include "engine/core/script/DispatchMap.h"
#include "engine/core/script/ValueProperties.h"

namespace Brak {

namespace {

using namespace dispatch;

using Vector = CVector3<float>;

template <class C, const CValueSlot<Vector>& (C::*Slot)() const, void (C::*Set)(const Vector&),
          void (C::*Connect)(JAbstractValue<Vector>*)>
constexpr DispatchHandler lightVector = slotValueOrController<C, Vector, Slot, Set, Connect, zeroVector>;

const CDispatchMap::CEntry lightMembers[] = {
    {-1, u"Ambient", lightVector<JLight, &JLight::getAmbientSlot, &JLight::setAmbient, &JLight::connectAmbient>},
    {-1, u"Diffuse", lightVector<JLight, &JLight::getDiffuseSlot, &JLight::setDiffuse, &JLight::connectDiffuse>},
    {-1, u"Specular",
     lightVector<JLight, &JLight::getSpecularSlot, &JLight::setSpecular, &JLight::connectSpecular>},
    {0, nullptr, nullptr},
};

const CDispatchMap::CEntry pointLightMembers[] = {
    {-1, u"Position",
     lightVector<JPointLight, &JPointLight::getPositionSlot, &JPointLight::setPosition,
                 &JPointLight::connectPosition>},
    {-1, u"Attenuation",
     lightVector<JPointLight, &JPointLight::getAttenuationSlot, &JPointLight::setAttenuation,
                 &JPointLight::connectAttenuation>},
    {0, nullptr, nullptr},
};

const CDispatchMap::CEntry noMembers[] = {
    {0, nullptr, nullptr},
};

const CDispatchMap lightMap(lightMembers);
const CDispatchMap pointLightMap(pointLightMembers);
const CDispatchMap directionalLightMap(noMembers);
const CDispatchMap spotLightMap(noMembers);

} // namespace

const CDispatchMap* JLight::getDispatchMap() const { return &lightMap; }
const CDispatchMap* JDirectionalLight::getDispatchMap() const { return &directionalLightMap; }
const CDispatchMap* JPointLight::getDispatchMap() const { return &pointLightMap; }
const CDispatchMap* JSpotLight::getDispatchMap() const { return &spotLightMap; }

} // namespace Brak
