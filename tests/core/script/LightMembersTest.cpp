/*
 * Tests the script members of the light classes: which names each class answers, and what a put or
 * get does to a vector slot. A put of a stored value copies it into the slot, while a put of a
 * computed value connects the slot to that object. Arguments travel as IDispatch variants made by
 * the helpers below, and results come back through variantCast.
 */
#include "ScriptCall.h"

#include "engine/core/scene/Light.h"
#include "engine/core/script/VariantCast.h"
#include "engine/core/values/Interpolator.h"

#include <gtest/gtest.h>

using namespace Brak;
using namespace ScriptTest;

namespace {

using Vector = CVector3<float>;

// The base class's own members, on a light with no device record.
struct CBareLight : JLight {
    using JLight::JLight;
    void updateDeviceLight() override {}
};

CRefPtr<JValue<Vector>> make(const Vector& v) { return CRefPtr<JValue<Vector>>(new JValue<Vector>(v)); }

template <class T>
_variant_t arg(const CRefPtr<T>& object)
{
    // The variant adds its own reference, so a temporary such as arg(make(...)) stays valid for
    // the whole call.
    return _variant_t(object->getDispatch());
}

CRefPtr<JPointLight> pointLight()
{
    return new JPointLight({0.1f, 0.1f, 0.1f}, {1, 1, 1}, {0, 0, 0}, {1, 2, 3}, {1, 0, 0});
}

} // namespace

TEST(LightMembers, EachLightClassAnswersOnlyItsOwnTable)
{
    const Vector white(1, 1, 1);
    // The pointer from get() is good because the temporary CRefPtr lives until the full expression
    // ends.
    EXPECT_EQ(checkTable(CRefPtr<JLight>(new CBareLight(white, white, white)).get(),
                         {{1, u"Ambient"}, {2, u"Diffuse"}, {3, u"Specular"}}),
              "");
    // DISPID 1 is Position here but Ambient on the plain light, so a DISPID means nothing without
    // its class.
    EXPECT_EQ(checkTable(pointLight().get(), {{1, u"Position"}, {2, u"Attenuation"}}), "");
    // Empty tables: the base class's colours are not reachable.
    CRefPtr<JDirectionalLight> sun(new JDirectionalLight(white, white, white));
    CRefPtr<JSpotLight> spot(new JSpotLight(white, white, white, {0, 0, 0}, {1, 0, 0}, 0.5f, 1.0f, 1.0f));
    // The casts give both list elements one type, which the braced list needs.
    for (JLight* light : {static_cast<JLight*>(sun.get()), static_cast<JLight*>(spot.get())}) {
        EXPECT_EQ(checkTable(light, {}), "");
        EXPECT_EQ(get(light->getDispatch(), u"Ambient").hr, DISP_E_UNKNOWNNAME);
        EXPECT_EQ(invokeId(light->getDispatch(), 1, DISPATCH_PROPERTYGET, {}).hr, DISP_E_MEMBERNOTFOUND);
    }
}

TEST(LightMembers, ColoursAndPositionAreValueOrController)
{
    CRefPtr<JPointLight> light = pointLight();
    IDispatch* d = light->getDispatch();

    // Point light members: a stored vector is copied in.
    auto where = make(Vector(4, 5, 6));
    EXPECT_EQ(put(d, u"Position", arg(where)), S_OK);
    where->setValue(Vector());
    EXPECT_EQ(*light->getPosition(), Vector(4, 5, 6));
    EXPECT_FALSE(light->getPositionSlot().isConnected());
    // A computed vector is followed; a get is a detached snapshot.
    CRefPtr<JValue<float>> t(new JValue<float>(0.5f));
    // Runs from zero to (1, 0.5, 0) as t goes from 0 to 1.
    CRefPtr<JInterpolator<Vector>> fade(new JInterpolator<Vector>(t.get(), Vector(), Vector(1, 0.5f, 0)));
    EXPECT_EQ(put(d, u"attenuation", arg(fade)), S_OK);
    EXPECT_EQ(light->getAttenuationSlot().get(), fade.get());
    // Changed after the put: the get sees the end value (1, 0.5, 0) only if the slot follows fade.
    t->setValue(1.0f);
    const Answer got = get(d, u"Attenuation");
    ASSERT_EQ(got.result.vt, VT_DISPATCH);
    auto copy = variantCast<JValue<Vector>>(got.result);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getValue(), Vector(1, 0.5f, 0));
    copy->setValue(Vector(9, 9, 9));
    EXPECT_EQ(*light->getAttenuation(), Vector(1, 0.5f, 0));
    // Anything else changes nothing.
    EXPECT_EQ(put(d, u"Position", _variant_t()), DISP_E_BADVARTYPE);
    EXPECT_EQ(put(d, u"Position", _variant_t(LONG(3))), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(put(d, u"Position", arg(t)), DISP_E_BADVARTYPE);
    EXPECT_EQ(*light->getPosition(), Vector(4, 5, 6));

    // The colours of a plain light.
    CRefPtr<JLight> plain(new CBareLight(Vector(0, 0, 0), Vector(1, 1, 1), Vector(0, 0, 0)));
    EXPECT_EQ(put(plain->getDispatch(), u"Diffuse", arg(make(Vector(0.5f, 0.25f, 0)))), S_OK);
    EXPECT_EQ(*plain->getDiffuse(), Vector(0.5f, 0.25f, 0));
    // The same controller may feed several lights; fade still drives the point light.
    EXPECT_EQ(put(plain->getDispatch(), u"Specular", arg(fade)), S_OK);
    EXPECT_EQ(plain->getSpecularSlot().get(), fade.get());
    EXPECT_EQ(variantCast<JValue<Vector>>(get(plain->getDispatch(), u"Ambient").result)->getValue(), Vector());
}
