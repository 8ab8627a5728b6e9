// Brak::JEnvMapGen: environment maps of a subtree.
//
// The generator is a group whose children (the sky) are not drawn in the
// normal pass. An update with the update mode set queues the generator;
// at the start of the next frame render (renderQueued, installed as the
// render core's environment-map hook) the children are drawn once per
// cube face, through the six face cameras that validate attaches, into a
// cube map (kind 0), a hemisphere map (kind 2) or a parabolic map (kind 3)
// about the generator's +z. Kind 1 runs the face loop without a target.
//
// Update modes: 0 idle; 1 render once at the next update, then 0 (the
// mode at construction; a device loss arms it again); 2 every frame, with
// the renderer kept between frames.
//
// The map (JEnvMap, EnvMap.h) is the texture value through which materials
// use the result. It holds its generator; the generator only points back,
// and the map's end clears that pointer and lets the generator go.
//
// The frame queue holds plain pointers: a generator leaves it when it is
// invalidated or destroyed, so a world released or invalidated between its
// update and the frame render is not drawn.
#pragma once

#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Group.h"
#include "engine/world/sky/EnvMap.h"
#include "platform/d3dx9/D3DXRenderToEnvMap.h"

#include <array>
#include <cstdint>

namespace Brak {

class JEnvMapGen : public JGroup, public ID3DDeviceNotify {
public:
    enum : int { KindCube = 0, KindSphere = 1, KindHemisphere = 2, KindParabolic = 3 };
    enum : int { UpdateIdle = 0, UpdateOnce = 1, UpdateEveryFrame = 2 };

    // Face cameras: field of view pi/2, near 10, far 90000.
    static constexpr float faceFOV = 1.5707964f;
    static constexpr float faceNearPlane = 10.0f;
    static constexpr float faceFarPlane = 90000.0f;

    // A group without transform; size in texels; update mode 1.
    JEnvMapGen(int size, int kind);
    // Clone-map copy: the children but not the face cameras; no map, no
    // device objects, update mode 1.
    JEnvMapGen(const JEnvMapGen& source, CloneMap* cloneMap);
    ~JEnvMapGen() override;

    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    void update() override;
    // Nothing: the children are drawn into the map only.
    void render(bool effectPass, IRenderContext& context) override;

    // The map (made on the first call, with the current target); the same
    // map on every call.
    void getEnvMap(CRefPtr<JEnvMap>& out);

    // Draws the children into the map now (see the .cpp for the order).
    void renderFaces();

    // Draws every generator queued in this frame, in queue order, and
    // empties the queue (also when a drawing throws).
    static void renderQueued();
    // Makes renderQueued the render core's environment-map hook (every
    // generator does so when made).
    static void installRenderHook();
    // Empties the queue and clears the pass flag (tests).
    static void resetQueue();
    // Generators queued for this frame (tests).
    static std::size_t getQueuedCount();
    // True while the children of a generator are drawn into a map.
    static bool isEnvMapPass();

    int getSize() const { return size; }
    int getKind() const { return kind; }
    int getUpdateMode() const { return updateMode; }
    void setUpdateMode(int mode) { updateMode = mode; }
    JCamera* getFaceCamera(int face) const { return faceCameras.at(std::size_t(face)).get(); }
    ID3DXRenderToEnvMap* getRenderer() const { return renderer; }
    IDirect3DTexture9* getTarget2D() const { return target2D; }
    IDirect3DCubeTexture9* getTargetCube() const { return targetCube; }

    void onCreateDevice() override;
    void onDestroyDevice() override;
    void onResetDevice() override;
    void onLostDevice() override;

protected:
    void validate() override;
    void invalidate() override;

private:
    friend class JEnvMap;

    // Makes a new renderer, releasing the old one; null when it fails.
    void createRenderToEnvMap();
    // The renderer; raises the COM error E_POINTER without one.
    ID3DXRenderToEnvMap& requireRenderer();
    void removeFaceCameras();
    IDirect3DBaseTexture9* currentTarget() const;

    _com_ptr_t<ID3DXRenderToEnvMap> renderer;
    std::array<CRefPtr<JCamera>, 6> faceCameras;
    _com_ptr_t<IDirect3DTexture9> target2D;
    _com_ptr_t<IDirect3DCubeTexture9> targetCube;
    JEnvMap* map = nullptr;
    int size;
    int kind;
    int updateMode = UpdateOnce;
};

} // namespace Brak
