#include "engine/world/sky/SunLight.h"

namespace Brak {

JSunLight::JSunLight(JHorizon* sky)
    : JDirectionalLight(CVector3<float>(0, 0, 0), CVector3<float>(1, 1, 1), CVector3<float>(1, 1, 1))
{
    CRefPtr<JSunLightColor> colour(new JSunLightColor(sky));
    connectDiffuse(colour.get());
    CRefPtr<JSunLightDirection> direction(new JSunLightDirection(sky));
    connectTransform(direction.get());
    // A sun this low gives no highlights. The choice is made once: a light
    // built at dusk keeps black highlights even after the sun rises.
    const float* angle = sky->getSunAngle();
    if (angleFromZenith(angle ? *angle : 0.0f) > 1.4835299f)
        setSpecular(CVector3<float>(0, 0, 0));
    else
        connectSpecular(colour.get());
    CRefPtr<JSkyLightColor> ambient(new JSkyLightColor(sky));
    connectAmbient(ambient.get());
}

} // namespace Brak
