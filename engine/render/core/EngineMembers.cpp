// Script members of the engine: mounting packages, opening scenes, the
// scene root, the factories and the creating members.
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Light.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/script/DispatchMap.h"
#include "engine/core/script/Factories.h"
#include "engine/core/script/ValueProperties.h"
#include "engine/core/values/MaterialController.h"
#include "engine/render/core/Engine.h"

namespace Brak {

namespace {

using namespace dispatch;
using V3 = CVector3<float>;
using Q = CQuaternion<float>;

// A creating member that takes either of two argument counts.
template <class Body>
HRESULT methodOfCounts(WORD flags, const DISPPARAMS* params, VARIANT* result, UINT first, UINT second, Body&& body)
{
    if (!(flags & DISPATCH_METHOD))
        return DISP_E_MEMBERNOTFOUND;
    if (params->cArgs != first && params->cArgs != second)
        return DISP_E_BADPARAMCOUNT;
    const _variant_t value = std::forward<Body>(body)();
    if (result)
        setResult(result, value);
    return S_OK;
}

#define BRAK_HANDLER(name) \
    HRESULT name(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)

BRAK_HANDLER(addResourceComponent)
{
    (void)object;
    return methodNoResult(flags, params, result, 1, [&] {
        const std::string path = toString(argument(params, 0));
        return mountResourceComponent(path.c_str()) ? S_OK : E_FAIL;
    });
}

BRAK_HANDLER(openScene)
{
    (void)object;
    return method(flags, params, result, 1, [&] { return toVariant(loadScene(toString(argument(params, 0)), nullptr)); });
}

BRAK_HANDLER(setRoot)
{
    return methodNoResult(flags, params, result, 1, [&] {
        // Anything but a scene clears the root.
        const CRefPtr<JScene> scene = variantCast<JScene>(argument(params, 0));
        static_cast<JEngine*>(object)->setRoot(scene.get());
        return S_OK;
    });
}

BRAK_HANDLER(getRoot)
{
    (void)object;
    if (!(flags & DISPATCH_METHOD))
        return DISP_E_MEMBERNOTFOUND;
    if (params->cArgs != 0)
        return DISP_E_BADPARAMCOUNT;
    if (!result)
        return S_OK;
    // No root, or one that is no scene: E_POINTER.
    setResult(result, toVariant(CRefPtr<JScene>(dynamic_cast<JScene*>(getSceneRoot().get()))));
    return S_OK;
}

template <class Factory>
BRAK_HANDLER(createFactory)
{
    (void)object;
    return method(flags, params, result, 0, [] { return toVariant(CRefPtr<Factory>(new Factory())); });
}

BRAK_HANDLER(createPointLight)
{
    (void)object;
    return methodOfCounts(flags, params, result, 0, 5, [&] {
        const bool given = params->cArgs == 5;
        const V3 ambient = given ? valueArgument<V3>(params, 0) : V3(0, 0, 0);
        const V3 diffuse = given ? valueArgument<V3>(params, 1) : V3(1, 1, 1);
        const V3 specular = given ? valueArgument<V3>(params, 2) : V3(1, 1, 1);
        const V3 position = given ? valueArgument<V3>(params, 3) : V3(0, 0, 0);
        const V3 attenuation = given ? valueArgument<V3>(params, 4) : V3(1, 0, 0);
        CRefPtr<JPointLight> light(new JPointLight(ambient, diffuse, specular, position, attenuation));
        light->setTransform(CMatrix::identity());
        return toVariant(light);
    });
}

BRAK_HANDLER(createSpotLight)
{
    (void)object;
    return methodOfCounts(flags, params, result, 0, 8, [&] {
        const bool given = params->cArgs == 8;
        const V3 ambient = given ? valueArgument<V3>(params, 0) : V3(0, 0, 0);
        const V3 diffuse = given ? valueArgument<V3>(params, 1) : V3(1, 1, 1);
        const V3 specular = given ? valueArgument<V3>(params, 2) : V3(1, 1, 1);
        const V3 position = given ? valueArgument<V3>(params, 3) : V3(0, 0, 0);
        const V3 attenuation = given ? valueArgument<V3>(params, 4) : V3(1, 0, 0);
        const float theta = given ? toFloat(argument(params, 5)) : 0.0f;
        const float phi = given ? toFloat(argument(params, 6)) : 3.1415927f;
        const float falloff = given ? toFloat(argument(params, 7)) : 1.0f;
        CRefPtr<JSpotLight> light(
            new JSpotLight(ambient, diffuse, specular, position, attenuation, theta, phi, falloff));
        light->setTransform(CMatrix::identity());
        return toVariant(light);
    });
}

BRAK_HANDLER(createCamera)
{
    (void)object;
    return methodOfCounts(flags, params, result, 0, 4, [&] {
        const bool given = params->cArgs == 4;
        const float fov = given ? toFloat(argument(params, 0)) : 0.5235988f;
        const float nearPlane = given ? toFloat(argument(params, 1)) : 0.3f;
        const float farPlane = given ? toFloat(argument(params, 2)) : 10000.0f;
        const DWORD mode = given ? toUI4(argument(params, 3)) : 0;
        CRefPtr<JCamera> camera(new JCamera(fov, nearPlane, farPlane, mode));
        camera->setTransform(CMatrix::identity());
        return toVariant(camera);
    });
}

BRAK_HANDLER(createColour)
{
    (void)object;
    return method(flags, params, result, 4, [&] {
        D3DCOLORVALUE c;
        c.r = toFloat(argument(params, 0));
        c.g = toFloat(argument(params, 1));
        c.b = toFloat(argument(params, 2));
        c.a = toFloat(argument(params, 3));
        return newValue(c);
    });
}

BRAK_HANDLER(createD3DMaterial)
{
    (void)object;
    return method(flags, params, result, 5, [&] {
        D3DMATERIAL9 m{};
        m.Diffuse = valueArgument<D3DCOLORVALUE>(params, 0);
        m.Ambient = valueArgument<D3DCOLORVALUE>(params, 1);
        m.Specular = valueArgument<D3DCOLORVALUE>(params, 2);
        m.Emissive = valueArgument<D3DCOLORVALUE>(params, 3);
        m.Power = toFloat(argument(params, 4));
        return newValue(m);
    });
}

BRAK_HANDLER(createMaterial)
{
    (void)object;
    return method(flags, params, result, 6, [&] {
        const V3 ambient = valueArgument<V3>(params, 0);
        const V3 diffuse = valueArgument<V3>(params, 1);
        const V3 specular = valueArgument<V3>(params, 2);
        const V3 emissive = valueArgument<V3>(params, 3);
        const float glossiness = toFloat(argument(params, 4));
        const float opacity = toFloat(argument(params, 5));
        CRefPtr<JMaterial> material(new JMaterial());
        material->setAmbient(ambient);
        material->setDiffuse(diffuse);
        material->setSpecular(specular);
        material->setEmissive(emissive);
        material->setGlossiness(glossiness);
        material->setOpacity(opacity);
        return toVariant(material);
    });
}

BRAK_HANDLER(createVertexBufferDesc)
{
    (void)object;
    return method(flags, params, result, 0, [] { return newValue(D3DVERTEXBUFFER_DESC{}); });
}

BRAK_HANDLER(createVector3f)
{
    (void)object;
    return method(flags, params, result, 3, [&] {
        return newValue(V3(toFloat(argument(params, 0)), toFloat(argument(params, 1)), toFloat(argument(params, 2))));
    });
}

BRAK_HANDLER(createQuaternionf)
{
    (void)object;
    return method(flags, params, result, 4, [&] {
        return newValue(Q(toFloat(argument(params, 0)), toFloat(argument(params, 1)), toFloat(argument(params, 2)),
                          toFloat(argument(params, 3))));
    });
}

BRAK_HANDLER(createMatrix)
{
    (void)object;
    if (!(flags & DISPATCH_METHOD))
        return DISP_E_MEMBERNOTFOUND;
    if (params->cArgs != 16)
        return DISP_E_BADPARAMCOUNT;
    if (!result)
        return S_OK;
    float f[16];
    for (UINT i = 0; i < 16; ++i)
        f[i] = toFloat(argument(params, i));
    setResult(result, newValue(CMatrix(D3DXMATRIX(f))));
    return S_OK;
}

BRAK_HANDLER(createViewMatrix)
{
    (void)object;
    return method(flags, params, result, 3, [&] {
        const V3 eye = valueArgument<V3>(params, 0), at = valueArgument<V3>(params, 1), up = valueArgument<V3>(params, 2);
        CMatrix view, placement;
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixInverse(&placement, nullptr, &view);
        return newValue(placement);
    });
}

#undef BRAK_HANDLER

const CDispatchMap::CEntry engineMembers[] = {
    {-1, u"addResourceComponent", addResourceComponent},
    {-1, u"openScene", openScene},
    {-1, u"setRoot", setRoot},
    {-1, u"getRoot", getRoot},
    {-1, u"createMatrixFactory", createFactory<JMatrixFactory>},
    {-1, u"createVector3fFactory", createFactory<JVector3fFactory>},
    {-1, u"createQuaternionfFactory", createFactory<JQuaternionfFactory>},
    {-1, u"createPointLight", createPointLight},
    {-1, u"createSpotLight", createSpotLight},
    {-1, u"createCamera", createCamera},
    {-1, u"createD3DCOLORVALUE", createColour},
    {-1, u"createD3DMATERIAL9", createD3DMaterial},
    {-1, u"createMaterial", createMaterial},
    {-1, u"createD3DVERTEXBUFFER_DESC", createVertexBufferDesc},
    {-1, u"createVector3f", createVector3f},
    {-1, u"createQuaternionf", createQuaternionf},
    {-1, u"createMatrix", createMatrix},
    {-1, u"createViewMatrix", createViewMatrix},
    {0, nullptr, nullptr},
};

const CDispatchMap engineMap(engineMembers);

} // namespace

const CDispatchMap* JEngine::getDispatchMap() const { return &engineMap; }

} // namespace Brak
