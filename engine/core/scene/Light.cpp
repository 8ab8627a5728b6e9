#include "engine/core/scene/Light.h"

namespace Brak {

JLight::JLight(const CVector3<float>& a, const CVector3<float>& d, const CVector3<float>& s)
    : JNode(static_cast<JAbstractValue<CMatrix>*>(nullptr)), ambient(a), diffuse(d), specular(s)
{
}

JLight::JLight(const JLight& source, CloneMap* cloneMap) : JNode(source, cloneMap)
{
    ambient.cloneFrom(source.ambient, cloneMap);
    diffuse.cloneFrom(source.diffuse, cloneMap);
    specular.cloneFrom(source.specular, cloneMap);
    flares.resize(source.flares.size());
    for (std::size_t i = 0; i < flares.size(); ++i) {
        cloneOrShare(source.flares[i].texture.get(), flares[i].texture, cloneMap);
        flares[i].size = source.flares[i].size;
    }
}

// Every lit node holds a reference to this light, so none is left by now.
JLight::~JLight() = default;

void JLight::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const { cloneAs(*this, out, cloneMap); }

void JLight::addLitNode(JNode& node)
{
    if (litNodes.insert(&node).second)
        node.lights.insert(CRefPtr<JLight>(this));
}

void JLight::removeLitNode(JNode& node)
{
    if (litNodes.erase(&node) == 0)
        return;
    // The node may hold the last reference to this light.
    CRefPtr<JLight> keep(this);
    node.lights.erase(keep);
}

void JDirectionalLight::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

namespace {
ILensFlareQueue* currentFlareQueue = nullptr;
} // namespace

void setLensFlareQueue(ILensFlareQueue* queue) { currentFlareQueue = queue; }
ILensFlareQueue* getLensFlareQueue() { return currentFlareQueue; }

void JLight::addFlare(JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>* texture, float size,
    JAbstractValue<CVector3<float>>* colour)
{
    flares.push_back(CFlareElement{texture, size, colour});
}

void JLight::setInvalid(bool value)
{
    for (const CFlareElement& flare : flares)
        if (flare.texture)
            flare.texture->setInvalid(value);
}

void JDirectionalLight::render(bool, IRenderContext&)
{
    if (getFlares().empty())
        return;
    if (ILensFlareQueue* queue = getLensFlareQueue())
        queue->queueFlares(*this);
}

JPointLight::JPointLight(const CVector3<float>& a, const CVector3<float>& d, const CVector3<float>& s,
    const CVector3<float>& p, const CVector3<float>& att)
    : JLight(a, d, s), position(p), attenuation(att)
{
}

JPointLight::JPointLight(const JPointLight& source, CloneMap* cloneMap) : JLight(source, cloneMap)
{
    position.cloneFrom(source.position, cloneMap);
    attenuation.cloneFrom(source.attenuation, cloneMap);
}

void JPointLight::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const { cloneAs(*this, out, cloneMap); }

JSpotLight::JSpotLight(const CVector3<float>& a, const CVector3<float>& d, const CVector3<float>& s,
    const CVector3<float>& p, const CVector3<float>& att, float th, float ph, float fo)
    : JPointLight(a, d, s, p, att), theta(th), phi(ph), falloff(fo)
{
}

JSpotLight::JSpotLight(const JSpotLight& source, CloneMap* cloneMap) : JPointLight(source, cloneMap)
{
    theta.cloneFrom(source.theta, cloneMap);
    phi.cloneFrom(source.phi, cloneMap);
    falloff.cloneFrom(source.falloff, cloneMap);
}

void JSpotLight::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const { cloneAs(*this, out, cloneMap); }

} // namespace Brak
