// Scene lights: light nodes with colour values, the point light's position
// and attenuation, and the spot light's cone. Drawing them (device lights,
// lens flares) is the renderer's; here they are nodes that carry values and
// know the nodes they light.
//
// A light and the nodes it lights point at each other: the node holds a
// counted reference to the light, the light a plain pointer back, which the
// node removes when it is destroyed. Counting both ways would keep both
// alive forever.
#pragma once

#include "engine/core/scene/Node.h"
#include "engine/core/values/DeviceNotify.h"

#include <unordered_set>
#include <vector>

namespace Brak {

class JDirectionalLight;

// One lens-flare element: a texture drawn around the light's source on
// screen, size its angular radius in radians, tinted by colour times the
// light's specular colour (no colour: half the specular colour).
struct CFlareElement {
    CRefPtr<JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>> texture;
    float size = 0.0f;
    CRefPtr<JAbstractValue<CVector3<float>>> colour;
};

// Collects the flares of the directional lights a viewport draws. The
// renderer makes one current while a viewport renders; without one, lights
// queue nothing.
class ILensFlareQueue {
public:
    virtual void queueFlares(JDirectionalLight& light) = 0;

protected:
    ~ILensFlareQueue() = default;
};
void setLensFlareQueue(ILensFlareQueue* queue);
ILensFlareQueue* getLensFlareQueue();

class JLight : public JNode, public ID3DDeviceNotify {
public:
    // A node without Transform with own Ambient, Diffuse and Specular values.
    JLight(const CVector3<float>& ambient, const CVector3<float>& diffuse, const CVector3<float>& specular);
    // Clone-map copy: the node copy and the colour slots; it lights nothing
    // until nodes are added.
    JLight(const JLight& source, CloneMap* cloneMap);
    ~JLight() override;

    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    // Makes this light shine on node: the node joins the lit set and, when it
    // was not there, the light joins the node's lights.
    void addLitNode(JNode& node);
    // The reverse of addLitNode.
    void removeLitNode(JNode& node);
    const std::unordered_set<JNode*>& getLitNodes() const { return litNodes; }

    void setAmbient(const CVector3<float>& c) { ambient.set(*this, c); }
    void setDiffuse(const CVector3<float>& c) { diffuse.set(*this, c); }
    void setSpecular(const CVector3<float>& c) { specular.set(*this, c); }
    void connectAmbient(JAbstractValue<CVector3<float>>* v) { ambient.connect(*this, v); }
    void connectDiffuse(JAbstractValue<CVector3<float>>* v) { diffuse.connect(*this, v); }
    void connectSpecular(JAbstractValue<CVector3<float>>* v) { specular.connect(*this, v); }
    // The evaluated colour; null when the slot is empty.
    const CVector3<float>* getAmbient() const { return ambient.getValuePtr(); }
    const CVector3<float>* getDiffuse() const { return diffuse.getValuePtr(); }
    const CVector3<float>* getSpecular() const { return specular.getValuePtr(); }
    const CValueSlot<CVector3<float>>& getAmbientSlot() const { return ambient; }
    const CValueSlot<CVector3<float>>& getDiffuseSlot() const { return diffuse; }
    const CValueSlot<CVector3<float>>& getSpecularSlot() const { return specular; }

    // Lens flares (drawn for directional lights). A copy keeps each
    // element's texture (through the clone map) and size, not its colour.
    void addFlare(JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>* texture, float size,
        JAbstractValue<CVector3<float>>* colour = nullptr);
    const std::vector<CFlareElement>& getFlares() const { return flares; }
    // Passed on to every flare texture; the light itself keeps its state.
    void setInvalid(bool value) override;

protected:
    // Script members (engine/core/script).
    const CDispatchMap* getDispatchMap() const override;

private:
    friend class JNode;

    CValueSlot<CVector3<float>> ambient;
    CValueSlot<CVector3<float>> diffuse;
    CValueSlot<CVector3<float>> specular;
    std::unordered_set<JNode*> litNodes;
    std::vector<CFlareElement> flares;
};

// A light that shines along its node's orientation.
class JDirectionalLight : public JLight {
public:
    JDirectionalLight(const CVector3<float>& ambient, const CVector3<float>& diffuse, const CVector3<float>& specular)
        : JLight(ambient, diffuse, specular)
    {
    }
    JDirectionalLight(const JDirectionalLight& source, CloneMap* cloneMap) : JLight(source, cloneMap) {}
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;
    // Hands the light to the current lens-flare queue when it has flares.
    void render(bool effectPass, IRenderContext& context) override;

protected:
    // Script members (engine/core/script).
    const CDispatchMap* getDispatchMap() const override;
};

// A light at a position with distance attenuation (constant, linear,
// quadratic).
class JPointLight : public JLight {
public:
    JPointLight(const CVector3<float>& ambient, const CVector3<float>& diffuse, const CVector3<float>& specular,
        const CVector3<float>& position, const CVector3<float>& attenuation);
    JPointLight(const JPointLight& source, CloneMap* cloneMap);
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    void setPosition(const CVector3<float>& v) { position.set(*this, v); }
    void setAttenuation(const CVector3<float>& v) { attenuation.set(*this, v); }
    void connectPosition(JAbstractValue<CVector3<float>>* v) { position.connect(*this, v); }
    void connectAttenuation(JAbstractValue<CVector3<float>>* v) { attenuation.connect(*this, v); }
    const CVector3<float>* getPosition() const { return position.getValuePtr(); }
    const CVector3<float>* getAttenuation() const { return attenuation.getValuePtr(); }
    const CValueSlot<CVector3<float>>& getPositionSlot() const { return position; }
    const CValueSlot<CVector3<float>>& getAttenuationSlot() const { return attenuation; }

protected:
    // Script members (engine/core/script).
    const CDispatchMap* getDispatchMap() const override;

private:
    CValueSlot<CVector3<float>> position;
    CValueSlot<CVector3<float>> attenuation;
};

// A point light with a cone: inner angle Theta, outer angle Phi (radians)
// and the Falloff between them.
class JSpotLight : public JPointLight {
public:
    JSpotLight(const CVector3<float>& ambient, const CVector3<float>& diffuse, const CVector3<float>& specular,
        const CVector3<float>& position, const CVector3<float>& attenuation, float theta, float phi,
        float falloff);
    JSpotLight(const JSpotLight& source, CloneMap* cloneMap);
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    void setTheta(float v) { theta.set(*this, v); }
    void setPhi(float v) { phi.set(*this, v); }
    void setFalloff(float v) { falloff.set(*this, v); }
    void connectTheta(JAbstractValue<float>* v) { theta.connect(*this, v); }
    void connectPhi(JAbstractValue<float>* v) { phi.connect(*this, v); }
    void connectFalloff(JAbstractValue<float>* v) { falloff.connect(*this, v); }
    const float* getTheta() const { return theta.getValuePtr(); }
    const float* getPhi() const { return phi.getValuePtr(); }
    const float* getFalloff() const { return falloff.getValuePtr(); }
    const CValueSlot<float>& getThetaSlot() const { return theta; }
    const CValueSlot<float>& getPhiSlot() const { return phi; }
    const CValueSlot<float>& getFalloffSlot() const { return falloff; }

protected:
    // Script members (engine/core/script).
    const CDispatchMap* getDispatchMap() const override;

private:
    CValueSlot<float> theta;
    CValueSlot<float> phi;
    CValueSlot<float> falloff;
};

} // namespace Brak
