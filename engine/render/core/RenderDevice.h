// The render core: the engine's view of the one Direct3D device.
//
// It holds the device and what is derived from it (capabilities, back- and
// depth-buffer descriptions, viewport, default filters, the shared sprite),
// opens the scene lazily once per frame and keeps the device-object
// registries. Registry 1 holds the effects, registry 0 everything else;
// creation and reset notify registry 1 first, loss and release registry 0
// first; within a registry objects follow their addresses. Notifications
// walk a snapshot and skip objects that left the registry meanwhile, so a
// notification may register or release other objects.
//
// The framework drives it with setDevice and restoreDevice. Main thread only.
#pragma once

#include "engine/core/math/Matrix.h"
#include "engine/core/math/Vector3.h"
#include "engine/core/values/DeviceNotify.h"
#include "engine/render/core/DirectXException.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DXSprite.h"

#include <string>

namespace Brak {

class JNode;

// Draw statistics, shown by formatRenderStats; drawing code counts into them.
struct CRenderStats {
    int drawCalls = 0;
    int primitives = 0;
    int vertices = 0;
    int transparentPrimitives = 0;
    int transparentVertices = 0;
    int geometrySets = 0;
    int textureSets = 0;
    int shaderChanges = 0;
    int d3dLights = 0;
    int effectLights = 0;
    int sounds = 0;
};
CRenderStats& getRenderStats();
// "dr: %d, prim: %d, ..." with the eleven counters.
std::string formatRenderStats();

// Work of other layers that the render core runs at fixed points; each hook
// may be null.
struct CRenderCoreHooks {
    void (*createSharedTables)() = nullptr;   // device set: effect parameter tables
    void (*clearSharedTables)() = nullptr;    // device released
    void (*renderEnvironmentMaps)() = nullptr; // start of the frame render
    void (*prepareSoundListener)() = nullptr; // start of the frame render
    void (*updateSounds)() = nullptr;         // end of the frame render
};
CRenderCoreHooks& getRenderCoreHooks();

// Installs the render core as the device-notify registry, as the target
// of camera transforms and as the texture binder, and the engine's light
// scopes. Safe to call more than once.
void installRenderCore();

// Makes device current (null releases everything); nothing when it is the
// current device already (same COM identity).
void setDevice(IDirect3DDevice9* device);
// true after creation or Reset: default states, reset notifications;
// false before Reset or when lost. Nothing when the state is already so.
void restoreDevice(bool reset);

// The current device, or null (not counted).
IDirect3DDevice9* getDevice();
// The current device; raises the COM error E_POINTER without one.
IDirect3DDevice9& requireDevice();
// These raise E_POINTER without device.
IDirect3D9& getDirect3D();
const D3DCAPS9& getDeviceCaps();
ID3DXSprite& getSprite();
const D3DSURFACE_DESC& getBackBufferDesc();
const D3DSURFACE_DESC& getDepthStencilDesc();

D3DTEXTUREFILTERTYPE getDefaultMagFilter();
D3DTEXTUREFILTERTYPE getDefaultMinFilter();
D3DTEXTUREFILTERTYPE getDefaultMipFilter();
// D3DCULL_CCW / D3DCULL_CW when the device culls that way, else D3DCULL_NONE.
D3DCULL getCullCCW();
D3DCULL getCullCW();

bool isDeviceReset();
// One unit of the depth buffer: 2^-32, 2^-24 or 2^-16 by depth format.
float getDepthResolution();
float depthResolutionOf(D3DFORMAT format);

// D3DRS_FOGDENSITY, remembered for the effects.
void setFogDensity(float density);
float getFogDensity();

// Opens the scene when none is open; every drawing path calls it first.
HRESULT beginScene();
// Closes the scene when one is open, after running a pending draw behind
// (below).
void endScene();
// A draw waiting to go behind the first opaque layer (the flight's sky
// behind its ground): the code drawing that layer runs and empties it right
// after; a scene that ends with it still set runs it then.
void (*&drawBehindHook())();
bool isSceneOpen();
// Records whether a scene is open without calling the device: for drawing
// that opens and closes its own scenes (the environment-map renderer).
void setSceneOpen(bool open);

// The viewport cache. setViewport sets it on the device and invalidates the
// viewport's dependents.
const D3DVIEWPORT9& getViewport();
void setViewport(const D3DVIEWPORT9& viewport);
// Asks the next reset to invalidate the viewport's dependents.
void markViewportChanged();

// The device world transform, keyed by transform owner (a frame node, null
// for the world frame). The device view is the identity, so the world
// transform of an owner is its camera-space matrix. applyWorldTransform
// sets node's owner's matrix (the identity for the camera's own frame)
// unless that owner's is set already; setWorldMatrix sets a matrix, which
// has no owner (null: the identity, owned by the current camera's frame).
// forgetWorldTransform makes the next one set again; the frame end, a reset
// and a camera made current do it.
void applyWorldTransform(JNode* node);
void setWorldMatrix(const CMatrix* matrix);
void forgetWorldTransform();
// The frame node whose matrix is the world transform, or null.
JNode* getAppliedFrame();
// True when the world transform is a frame's camera-space matrix (the
// applied frame's, or the world frame's when that is null); false after an
// explicit matrix and while nothing is set.
bool isWorldTransformFromFrame();

// D3DXCheckTextureRequirements on the device, with the automatic mipmap
// rule of the texture settings (see the .cpp).
HRESULT checkTextureRequirements(UINT* width, UINT* height, UINT* mipLevels, DWORD usage, D3DFORMAT* format, D3DPOOL pool);

void transformNormal(CVector3<float>& out, const CVector3<float>& v, const CMatrix& m);

// Two unit axes perpendicular to direction and to each other, built with an
// auxiliary axis chosen by direction's largest component. A zero direction
// gives the x and y axes.
void buildPerpendicularAxes(const CVector3<float>& direction, CVector3<float>& a, CVector3<float>& b);

// 32 for R8G8B8, A8R8G8B8 and X8R8G8B8, else 16.
int getVideoMemoryBits(const D3DDISPLAYMODE& mode);

} // namespace Brak
