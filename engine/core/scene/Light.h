// Scene lights: light nodes with colour values, the point light's position
// and attenuation, and the spot light's cone. A light shines on the subtrees
// of the nodes it is attached to; the renderer's light scopes (see
// engine/render/light) switch it on and off while the tree is drawn.
//
// What a light does with the device goes through the light-device hook
// (ILightDevice): while a device is reset the light holds a slot of the
// device light table (deviceLightIndex, -1 without), and its record is built
// in camera space at most once per camera and frame. Without the hook, as
// in the core's tests, lights only flip their own flags.
//
// A light and the nodes it lights point at each other: the node holds a
// counted reference to the light, the light a plain pointer back, which the
// node removes when it is destroyed. Counting both ways would keep both
// alive forever.
#pragma once

#include "engine/core/scene/Node.h"
#include "engine/core/values/DeviceNotify.h"
#include "platform/d3d9/D3DTypes.h"

#include <array>
#include <cstdint>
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

// The per-draw light arrays of an effect. Each light writes x, y, z of its
// entry (w is left alone); a null array is skipped. Directional lights go
// to nextDirectional, point and spot lights to nextPoint; with total set,
// no index at or past it is written. nextSpot and deviceIds are carried for
// the effect upload and never written by lights.
struct EffectLightArrays {
    D3DXVECTOR4* diffuse = nullptr;
    D3DXVECTOR4* ambient = nullptr;
    D3DXVECTOR4* direction = nullptr;
    D3DXVECTOR4* position = nullptr;
    D3DXVECTOR4* attenuation = nullptr;
    std::int32_t* deviceIds = nullptr;
    int nextDirectional = 0;
    int nextPoint = 0;
    int nextSpot = 0;
    int total = 0;
};

// Determinant of the camera-space matrix of frame (a frame node): 1 for the
// camera's own frame, the view matrix's for none.
float getCameraSpaceScale(JNode* frame);

class JLight : public JNode, public ID3DDeviceNotify {
public:
    // A node without Transform with own Ambient, Diffuse and Specular values.
    JLight(const CVector3<float>& ambient, const CVector3<float>& diffuse, const CVector3<float>& specular);
    // Clone-map copy: the node copy and the colour slots; it lights nothing
    // until nodes are added.
    JLight(const JLight& source, CloneMap* cloneMap);
    ~JLight() override;

    // Passed on to every flare texture; the light itself keeps its state.
    void setInvalid(bool value) override;

    // Builds the light's device record in the current camera's space and
    // hands it to the light device (SetLight at deviceLightIndex).
    virtual void updateDeviceLight() = 0;
    // Writes the light's entry of the effect arrays; nothing here.
    virtual void addToEffectLights(EffectLightArrays& arrays);
    // What addToEffectLights does, without asking the light's class, while
    // the entry it keeps is current (built in this camera-space epoch):
    // true when done, false when addToEffectLights must build it.
    bool addKeptEffectEntry(EffectLightArrays& arrays) const
    {
        if (effectEpoch != getCameraSpaceEpoch() || effectKind == EffectKind::None)
            return false;
        const bool directional = effectKind == EffectKind::Directional;
        int& next = directional ? arrays.nextDirectional : arrays.nextPoint;
        const int i = next;
        if (arrays.total != 0 && i >= arrays.total)
            return true;
        next = i + 1;
        writeEffectEntry(arrays, i, directional);
        return true;
    }

    // Switches the light on or off: joins or leaves the active set, a light
    // switched on has a stale record rebuilt, then LightEnable. Without a
    // device slot (-1) no device call is made.
    void toggleDeviceLight();
    // Rebuilds the device record unless it was built for the current camera
    // and frame.
    void refreshDeviceLight();

    // Where the light goes in the effect arrays: the directional or the
    // point entries, or none (a light class of its own).
    enum class EffectKind { None, Directional, Point };
    EffectKind getEffectKind() const { return effectKind; }

    bool isEnabled() const { return enabled; }
    int getDeviceLightIndex() const { return deviceLightIndex; }
    // Scratch mark of the scope comparisons (never owns).
    JNode* getScopeMark() const { return scopeMark; }
    void setScopeMark(JNode* node) { scopeMark = node; }

    // Device notifications: a reset takes a device light slot, a loss
    // switches the light off and gives the slot back.
    void onResetDevice() override;
    void onLostDevice() override;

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

protected:
    // Script members (engine/core/script).
    const CDispatchMap* getDispatchMap() const override;
    // Registers the light for device notifications (registry 0) once valid,
    // and unregisters it before the node part lets go.
    void validate() override;
    void invalidate() override;

    // The diffuse, specular and ambient parts of a device record.
    void fillColours(D3DLIGHT9& record) const;
    // SetLight through the light device, while the light holds a slot.
    void setDeviceLight(const D3DLIGHT9& record) const;
    // The light's effect entry, kept like the device record: built at most
    // once per camera-space epoch (and again after the light was
    // validated).
    struct CEffectEntry {
        CVector3<float> diffuse;
        CVector3<float> ambient;
        CVector3<float> direction;
        CVector3<float> position;
        CVector3<float> attenuation;
    };
    // True when the entry is out of date; its colours are then refreshed,
    // and the caller fills in the rest.
    bool takeStaleEffectEntry();
    // Writes the entry at index (the direction only when asked).
    void writeEffectEntry(EffectLightArrays& arrays, int index, bool withDirection) const
    {
        writeXYZ(arrays.diffuse, index, effectEntry.diffuse);
        writeXYZ(arrays.ambient, index, effectEntry.ambient);
        if (withDirection)
            writeXYZ(arrays.direction, index, effectEntry.direction);
        writeXYZ(arrays.position, index, effectEntry.position);
        writeXYZ(arrays.attenuation, index, effectEntry.attenuation);
    }
    static void writeXYZ(D3DXVECTOR4* array, int index, const CVector3<float>& v)
    {
        if (!array)
            return;
        array[index].x = v.x;
        array[index].y = v.y;
        array[index].z = v.z;
    }
    CEffectEntry effectEntry;
    EffectKind effectKind = EffectKind::None;

private:
    friend class JNode;

    int deviceLightIndex = -1;
    bool enabled = false;
    JNode* scopeMark = nullptr;
    std::unordered_set<JNode*> litNodes;
    const JCamera* lastCamera = nullptr;
    std::uint32_t lastFrame = 0;
    // The camera-space epochs at which the record was last found current
    // and the effect geometry was built.
    std::uint32_t recordEpoch = 0;
    std::uint32_t effectEpoch = 0;
    CValueSlot<CVector3<float>> ambient;
    CValueSlot<CVector3<float>> diffuse;
    CValueSlot<CVector3<float>> specular;
    std::vector<CFlareElement> flares;
};

// A light that shines along its node's orientation.
class JDirectionalLight : public JLight {
public:
    JDirectionalLight(const CVector3<float>& ambient, const CVector3<float>& diffuse, const CVector3<float>& specular)
        : JLight(ambient, diffuse, specular)
    {
        effectKind = EffectKind::Directional;
    }
    JDirectionalLight(const JDirectionalLight& source, CloneMap* cloneMap) : JLight(source, cloneMap)
    {
        effectKind = EffectKind::Directional;
    }
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;
    // Hands the light to the current lens-flare queue when it has flares.
    void render(bool effectPass, IRenderContext& context) override;

    // Shines along the z axis of its frame, unnormalised.
    void updateDeviceLight() override;
    // Normalised z axis; the position far away against it, attenuation
    // (1, 0, 0).
    void addToEffectLights(EffectLightArrays& arrays) override;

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

    // Linear and quadratic attenuation follow the frame's uniform scale.
    void updateDeviceLight() override;
    // Position in camera space, attenuation scaled as in the device record;
    // spot lights enter as point lights.
    void addToEffectLights(EffectLightArrays& arrays) override;

    // Four numbers kept with every point light (5, 100, 50 and 0.1 unless
    // set); copies keep them, lighting does not read them.
    const std::array<float, 4>& getStoredValues() const { return storedValues; }
    void setStoredValues(const std::array<float, 4>& values) { storedValues = values; }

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
    // Also validates the position and attenuation values.
    void validate() override;

    // Type, colours, camera-space position, range and attenuation.
    void fillPointRecord(D3DLIGHT9& record, D3DLIGHTTYPE type, bool scaleAttenuation);

private:
    std::array<float, 4> storedValues{5.0f, 100.0f, 50.0f, 0.1f};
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

    // The point record with the frame's z axis, the cone, and attenuation
    // left unscaled.
    void updateDeviceLight() override;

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
