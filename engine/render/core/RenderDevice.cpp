/*
 * Keeps the one Direct3D device, and what is derived from it, in a single state record and tells
 * registered objects about its life. setDevice reads the capabilities, creates the sprite and
 * announces creation; restoreDevice(true) must follow to set the default states and announce the
 * reset, and restoreDevice(false) announces the loss. Drawing code then goes through beginScene,
 * endScene and the world-transform cache, which skip device calls when the wanted state already
 * holds. Teardown collects its steps in CReleaseSteps, so that one failure does not keep the rest
 * from running.
 */
#include "engine/render/core/RenderDevice.h"

#include "engine/core/scene/Camera.h"
#include "engine/core/scene/ProgramExit.h"
#include "engine/core/scene/ReleaseSteps.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/render/core/DynamicBuffers.h"
#include "engine/render/core/TextureSettings.h"
#include "engine/render/light/LightScope.h"
#include "platform/com/ComPtr.h"
#include "platform/d3dx9/D3DXTex.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace Brak {

namespace {

// One registry: object -> serial of its registration, ordered by address.
using CRegistry = std::map<ID3DDeviceNotify*, std::uint64_t>;

struct CDeviceState {
    _com_ptr_t<IDirect3DDevice9> device;
    _com_ptr_t<IDirect3D9> d3d;
    _com_ptr_t<ID3DXSprite> sprite;
    D3DCAPS9 caps{};
    D3DSURFACE_DESC backBufferDesc{};
    D3DSURFACE_DESC depthStencilDesc{};
    // 2^-16, the same value depthResolutionOf gives for a format it does not list, so the getter
    // has a usable answer before a device is set.
    float depthResolution = 1.0f / 65536.0f;
    D3DVIEWPORT9 viewport{};
    // Raised by markViewportChanged and lowered by the next reset, which then calls
    // setViewportSize even when the size is the same.
    bool viewportChanged = false;
    D3DTEXTUREFILTERTYPE magFilter = D3DTEXF_POINT;
    D3DTEXTUREFILTERTYPE minFilter = D3DTEXF_POINT;
    D3DTEXTUREFILTERTYPE mipFilter = D3DTEXF_POINT;
    DWORD maxAnisotropy = 1;
    D3DCULL cullCCW = D3DCULL_NONE;
    D3DCULL cullCW = D3DCULL_NONE;
    // True from restoreDevice(true) until restoreDevice(false). A device that was just set still
    // has it false.
    bool reset = false;
    bool sceneOpen = false;
    float fogDensity = 0.0f;
    // Whose matrix the device's world transform is: unknown (nothing set
    // since the last frame end, reset or camera change), an explicit
    // matrix, or the camera-space matrix of transform owner appliedFrame
    // (null: the world frame).
    enum class CWorldOwner { Unknown, Explicit, Frame };
    CWorldOwner worldOwner = CWorldOwner::Unknown;
    // Null for the world frame but also in the Unknown and Explicit states, so it means something
    // only together with worldOwner. It is compared by address and holds no reference.
    JNode* appliedFrame = nullptr;
    CRegistry registries[2];
    // Grows with each new registration, so an object that leaves and comes back at the same
    // address carries a different serial.
    std::uint64_t nextSerial = 1;
};

CDeviceState& state()
{
    static CDeviceState s;
    return s;
}

// Picks out the two teardown notifications, whose failures notify collects until the pass is over.
// A failure in creation or reset leaves the pass at once.
bool releases(void (ID3DDeviceNotify::*operation)())
{
    return operation == &ID3DDeviceNotify::onLostDevice || operation == &ID3DDeviceNotify::onDestroyDevice;
}

// A notification pass over a snapshot of one registry: objects that left
// the registry (or left and came back) since the snapshot are skipped. Loss
// and destruction reach every object, however one of them fails.
void notify(int index, void (ID3DDeviceNotify::*operation)())
{
    CRegistry& registry = state().registries[index];
    const std::vector<std::pair<ID3DDeviceNotify*, std::uint64_t>> snapshot(registry.begin(), registry.end());
    CReleaseSteps steps;
    for (const auto& [object, serial] : snapshot) {
        // The object is looked up again by address and serial. One that was registered with serial
        // 5, left and came back with serial 9 is skipped: its new registration has already brought
        // it up to date, and calling it here would notify it twice.
        const auto it = registry.find(object);
        if (it == registry.end() || it->second != serial)
            continue;
        if (releases(operation))
            steps.run([&, object = object] { (object->*operation)(); });
        else
            (object->*operation)();
    }
    steps.raise();
}

class CDeviceRegistry final : public IDeviceNotifyRegistry {
public:
    void registerDeviceNotify(ID3DDeviceNotify* object, int registry) override
    {
        if (!object || registry < 0 || registry > 1)
            return;
        CDeviceState& s = state();
        // A second registration in the same registry keeps the old entry and serial and gets no
        // catch-up calls.
        if (!s.registries[registry].emplace(object, s.nextSerial).second)
            return;
        ++s.nextSerial;
        // A latecomer is brought to the device's present state at once: creation when there is a
        // device, and reset as well when the default states are in force.
        if (s.device) {
            object->onCreateDevice();
            if (s.reset)
                object->onResetDevice();
        }
    }

    void unregisterDeviceNotify(ID3DDeviceNotify* object, int registry) override
    {
        if (!object || registry < 0 || registry > 1)
            return;
        CDeviceState& s = state();
        // During program exit the registry is left untouched and the release calls below run
        // without the membership check.
        if (!programExiting()) {
            // An object that is not registered has nothing to release.
            if (s.registries[registry].erase(object) == 0)
                return;
        }
        // Loss comes before destruction, the reverse of creation then reset. The entry is already
        // erased, so a notification pass still under way skips this object.
        CReleaseSteps steps;
        if (s.reset)
            steps.run([object] { object->onLostDevice(); });
        if (s.device)
            steps.run([object] { object->onDestroyDevice(); });
        steps.raise();
    }

    IDirect3DDevice9* getDevice() override { return state().device; }
};

class CDeviceTransforms final : public IDeviceTransforms {
public:
    // Drawing is camera-relative: world transforms are camera-space
    // matrices, so the device view is the identity; the view matrix stays
    // with the engine. The world transform set for the last camera no
    // longer holds.
    void setViewTransforms(const CMatrix&, const CMatrix& projection) override
    {
        forgetWorldTransform();
        if (IDirect3DDevice9* device = getDevice()) {
            const CMatrix identity = CMatrix::identity();
            checkDirectX(device->SetTransform(D3DTS_VIEW, &identity));
            checkDirectX(device->SetTransform(D3DTS_PROJECTION, &projection));
        }
    }
};

CDeviceRegistry deviceRegistry;
CDeviceTransforms deviceTransforms;

void readSurfaceDescriptions()
{
    CDeviceState& s = state();
    IDirect3DSurface9* surface = nullptr;
    // Zeroed first, so a failed query leaves an empty description. For the depth buffer that means
    // an unknown format, and the resolution below becomes 2^-16. Each surface obtained is released
    // again, because a back-buffer reference still held would make a later Reset fail.
    s.backBufferDesc = D3DSURFACE_DESC{};
    if (SUCCEEDED(s.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface)) && surface) {
        surface->GetDesc(&s.backBufferDesc);
        surface->Release();
    }
    surface = nullptr;
    s.depthStencilDesc = D3DSURFACE_DESC{};
    if (SUCCEEDED(s.device->GetDepthStencilSurface(&surface)) && surface) {
        surface->GetDesc(&s.depthStencilDesc);
        surface->Release();
    }
    s.depthResolution = depthResolutionOf(s.depthStencilDesc.Format);
}

void deriveFromCaps()
{
    CDeviceState& s = state();
    const D3DCAPS9& c = s.caps;
    s.cullCCW = (c.PrimitiveMiscCaps & D3DPMISCCAPS_CULLCCW) ? D3DCULL_CCW : D3DCULL_NONE;
    s.cullCW = (c.PrimitiveMiscCaps & D3DPMISCCAPS_CULLCW) ? D3DCULL_CW : D3DCULL_NONE;
    const DWORD f = c.TextureFilterCaps;
    // The best filter the device offers wins: anisotropic, then linear, then point. A device with
    // only the linear minification bit gets D3DTEXF_LINEAR.
    s.minFilter = (f & D3DPTFILTERCAPS_MINFANISOTROPIC) ? D3DTEXF_ANISOTROPIC
        : (f & D3DPTFILTERCAPS_MINFLINEAR)              ? D3DTEXF_LINEAR
                                                        : D3DTEXF_POINT;
    s.magFilter = (f & D3DPTFILTERCAPS_MAGFANISOTROPIC) ? D3DTEXF_ANISOTROPIC
        : (f & D3DPTFILTERCAPS_MAGFLINEAR)              ? D3DTEXF_LINEAR
                                                        : D3DTEXF_POINT;
    // Direct3D 9 has no anisotropic filtering between mip levels, so linear is the best choice
    // here.
    s.mipFilter = (f & D3DPTFILTERCAPS_MIPFLINEAR) ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    s.maxAnisotropy = c.MaxAnisotropy;
}

bool sameObject(IUnknown* a, IUnknown* b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    // Two interface pointers to one COM object may differ; only their IUnknown pointers are sure
    // to match. Each successful query adds a reference, which is released before returning.
    IUnknown* ia = nullptr;
    IUnknown* ib = nullptr;
    a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ia));
    b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ib));
    const bool same = ia && ia == ib;
    if (ia)
        ia->Release();
    if (ib)
        ib->Release();
    return same;
}

// The texture binder of the texture values' stage states.
void bindTexture(std::uint32_t stage, IDirect3DBaseTexture9* texture)
{
    checkDirectX(requireDevice().SetTexture(stage, texture));
    ++getRenderStats().textureSets;
}

void setState(IDirect3DDevice9& device, D3DRENDERSTATETYPE type, DWORD value) { checkDirectX(device.SetRenderState(type, value)); }

} // namespace

CRenderStats& getRenderStats()
{
    static CRenderStats stats;
    return stats;
}

std::string formatRenderStats()
{
    const CRenderStats& s = getRenderStats();
    // Eleven 32-bit counters need at most 11 characters each, 121 together, and the labels take
    // 93, so the longest text of 214 characters fits with its terminator.
    char text[256];
    std::snprintf(text, sizeof(text),
        "dr: %d, prim: %d, vert: %d, tprim: %d, tvert: %d, setGeom: %d, setTex: %d, shadr: %d, ltD3D: %d, ltFX: %d, snds: %d",
        s.drawCalls, s.primitives, s.vertices, s.transparentPrimitives, s.transparentVertices, s.geometrySets, s.textureSets,
        s.shaderChanges, s.d3dLights, s.effectLights, s.sounds);
    return text;
}

CRenderCoreHooks& getRenderCoreHooks()
{
    static CRenderCoreHooks hooks;
    return hooks;
}

void installRenderCore()
{
    setDeviceNotifyRegistry(&deviceRegistry);
    setDeviceTransforms(&deviceTransforms);
    setTextureBinder(&bindTexture);
    installLights();
}

void setDevice(IDirect3DDevice9* device)
{
    CDeviceState& s = state();
    if (sameObject(s.device, device))
        return;
    installRenderCore();
    if (s.device) {
        CReleaseSteps steps;
        // Goes first so that objects hear of the loss before the destruction; it does nothing when
        // the device was never reset. The device pointer must stay set until these steps are done,
        // since restoreDevice returns early without one.
        steps.run([] { restoreDevice(false); });
        steps.run([] { notify(0, &ID3DDeviceNotify::onDestroyDevice); });
        steps.run([] { notify(1, &ID3DDeviceNotify::onDestroyDevice); });
        if (auto clear = getRenderCoreHooks().clearSharedTables)
            steps.run(clear);
        releaseQuadIndices();
        s.sprite = nullptr;
        s.d3d = nullptr;
        s.sceneOpen = false;
        s.device = nullptr;
        // Raised only once the members are cleared. A collected failure therefore leaves no device
        // current, and the new one is not taken.
        steps.raise();
    }
    if (!device)
        return;
    s.device = device;
    IDirect3D9* d3d = nullptr;
    checkDirectX(device->GetDirect3D(&d3d));
    // Attach takes over the reference that GetDirect3D added; a plain assignment would add a
    // second one. The sprite below is handled the same way.
    s.d3d.Attach(d3d);
    checkDirectX(device->GetDeviceCaps(&s.caps));
    readSurfaceDescriptions();
    deriveFromCaps();
    ID3DXSprite* sprite = nullptr;
    checkDirectX(D3DXCreateSprite(device, &sprite));
    s.sprite.Attach(sprite);
    // The shared tables are created before the objects of registry 1, the effects, hear of the
    // device.
    if (auto create = getRenderCoreHooks().createSharedTables)
        create();
    notify(1, &ID3DDeviceNotify::onCreateDevice);
    notify(0, &ID3DDeviceNotify::onCreateDevice);
}

void restoreDevice(bool reset)
{
    CDeviceState& s = state();
    if (s.reset == reset || !s.device)
        return;
    IDirect3DDevice9& device = *s.device;
    if (!reset) {
        // Lowered before the pass, so an object that registers during it is told of the creation
        // but not of a reset.
        s.reset = false;
        CReleaseSteps steps;
        steps.run([] { notify(0, &ID3DDeviceNotify::onLostDevice); });
        steps.run([] { notify(1, &ID3DDeviceNotify::onLostDevice); });
        // Runs even when an object failed above, because raise waits until the end. Direct3D 9
        // refuses a Reset while resources in the default pool are still alive.
        releaseDynamicBuffers();
        if (s.sprite)
            s.sprite->OnLostDevice();
        steps.raise();
        return;
    }
    // Raised before the notifications, so an object registered by one of them gets its own reset
    // call straight away.
    s.reset = true;
    // A new or reset device starts with Direct3D's default states, so the engine's own defaults
    // are all set again here.
    setState(device, D3DRS_ALPHABLENDENABLE, TRUE);
    // Where drawing code turns the alpha test on, pixels with alpha of at least 96 out of 255,
    // about 0.38, are kept. The test itself is not enabled here.
    setState(device, D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    setState(device, D3DRS_ALPHAREF, 96);
    // Ordinary transparency: with a source alpha of 0.25 the result is a quarter source and three
    // quarters of what is already there.
    setState(device, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    setState(device, D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    for (DWORD sampler = 0; sampler < 8; ++sampler) {
        checkDirectX(device.SetSamplerState(sampler, D3DSAMP_MAXANISOTROPY, s.maxAnisotropy));
        checkDirectX(device.SetSamplerState(sampler, D3DSAMP_MAGFILTER, s.magFilter));
        checkDirectX(device.SetSamplerState(sampler, D3DSAMP_MINFILTER, s.minFilter));
        checkDirectX(device.SetSamplerState(sampler, D3DSAMP_MIPFILTER, s.mipFilter));
        checkDirectX(device.SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP));
        checkDirectX(device.SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP));
        checkDirectX(device.SetSamplerState(sampler, D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP));
    }
    setState(device, D3DRS_DITHERENABLE, TRUE);
    setState(device, D3DRS_SPECULARENABLE, TRUE);
    setState(device, D3DRS_NORMALIZENORMALS, FALSE);
    setState(device, D3DRS_COLORVERTEX, TRUE);
    setState(device, D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    // With lighting on, the vertex's diffuse colour is added as emitted light while the diffuse
    // reflection comes from the material. This relies on D3DRS_COLORVERTEX being on.
    setState(device, D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_COLOR1);
    // Doubles the product of the two colours, so a value of 0.5 in one leaves the other unchanged:
    // 0.5 * 0.8 * 2 = 0.8. Alpha is multiplied without doubling.
    checkDirectX(device.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X));
    checkDirectX(device.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE));
    forgetWorldTransform();
    readSurfaceDescriptions();
    // Filled with the whole back buffer first, because the result of GetViewport below is not
    // checked.
    s.viewport = D3DVIEWPORT9{0, 0, s.backBufferDesc.Width, s.backBufferDesc.Height, 0.0f, 1.0f};
    device.GetViewport(&s.viewport);
    // Cameras read the size through the scene graph's viewport record; a
    // new size always reaches them.
    if (s.viewportChanged || getViewportWidth() != s.viewport.Width || getViewportHeight() != s.viewport.Height) {
        s.viewportChanged = false;
        setViewportSize(s.viewport.Width, s.viewport.Height);
    }
    if (s.sprite)
        s.sprite->OnResetDevice();
    createDynamicBuffers();
    // Objects hear of the reset last, when the default states, the viewport, the sprite and the
    // dynamic buffers are in place.
    notify(1, &ID3DDeviceNotify::onResetDevice);
    notify(0, &ID3DDeviceNotify::onResetDevice);
}

IDirect3DDevice9* getDevice() { return state().device; }

IDirect3DDevice9& requireDevice()
{
    IDirect3DDevice9* device = state().device;
    if (!device)
        raiseComError(E_POINTER);
    return *device;
}

IDirect3D9& getDirect3D()
{
    // Called for its check alone: without a device the pointer below is null. The getters that
    // follow use the same guard.
    requireDevice();
    return *state().d3d;
}

const D3DCAPS9& getDeviceCaps()
{
    requireDevice();
    return state().caps;
}

ID3DXSprite& getSprite()
{
    requireDevice();
    return *state().sprite;
}

const D3DSURFACE_DESC& getBackBufferDesc()
{
    requireDevice();
    return state().backBufferDesc;
}

const D3DSURFACE_DESC& getDepthStencilDesc()
{
    requireDevice();
    return state().depthStencilDesc;
}

D3DTEXTUREFILTERTYPE getDefaultMagFilter() { return state().magFilter; }
D3DTEXTUREFILTERTYPE getDefaultMinFilter() { return state().minFilter; }
D3DTEXTUREFILTERTYPE getDefaultMipFilter() { return state().mipFilter; }
D3DCULL getCullCCW() { return state().cullCCW; }
D3DCULL getCullCW() { return state().cullCW; }

bool isDeviceReset() { return state().reset; }
float getDepthResolution() { return state().depthResolution; }

float depthResolutionOf(D3DFORMAT format)
{
    // The result is one step of the depth buffer, so a 24-bit format gives 2^-24, about 6e-8.
    // Formats not listed, D16 among them, count as 16 bits.
    switch (format) {
    case D3DFMT_D32:
        return std::ldexp(1.0f, -32);
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
        return std::ldexp(1.0f, -24);
    default:
        return std::ldexp(1.0f, -16);
    }
}

void setFogDensity(float density)
{
    DWORD bits = 0;
    static_assert(sizeof(bits) == sizeof(density));
    // SetRenderState takes a DWORD but reads this state as a float, so the bits are copied, not
    // converted: 1.0f is passed as 0x3F800000, where a cast would pass 1.
    std::memcpy(&bits, &density, sizeof(bits));
    checkDirectX(requireDevice().SetRenderState(D3DRS_FOGDENSITY, bits));
    state().fogDensity = density;
}

float getFogDensity() { return state().fogDensity; }

HRESULT beginScene()
{
    CDeviceState& s = state();
    if (s.sceneOpen)
        return D3D_OK;
    const HRESULT hr = requireDevice().BeginScene();
    // The flag stays down after a failure, so the next drawing call tries to open the scene again.
    if (SUCCEEDED(hr))
        s.sceneOpen = true;
    return hr;
}

void (*&drawBehindHook())()
{
    // Handed out by reference, so callers set and clear the pending draw by assigning to the
    // result.
    static void (*hook)() = nullptr;
    return hook;
}

void endScene()
{
    CDeviceState& s = state();
    if (!s.sceneOpen)
        return;
    // The hook is emptied before the call, so it runs once. The scene still counts as open, so a
    // beginScene inside the draw does nothing.
    if (void (*behind)() = std::exchange(drawBehindHook(), nullptr))
        behind();
    // Lowered before the device call, so the scene counts as closed even if EndScene fails.
    s.sceneOpen = false;
    checkDirectX(requireDevice().EndScene());
}

bool isSceneOpen() { return state().sceneOpen; }

void setSceneOpen(bool open) { state().sceneOpen = open; }

const D3DVIEWPORT9& getViewport() { return state().viewport; }

void setViewport(const D3DVIEWPORT9& viewport)
{
    // The device comes first: without one requireDevice raises, and the cache keeps its old
    // viewport.
    checkDirectX(requireDevice().SetViewport(&viewport));
    state().viewport = viewport;
    setViewportSize(viewport.Width, viewport.Height);
}

void markViewportChanged() { state().viewportChanged = true; }

void applyWorldTransform(JNode* node)
{
    CDeviceState& s = state();
    JNode* owner = node ? node->getFrameNode() : nullptr;
    // Two nodes drawn in a row under the same frame node cost one SetTransform. A null owner, the
    // world frame, matches only while worldOwner is Frame, so a forgotten or explicit matrix is
    // never mistaken for it.
    if (s.worldOwner == CDeviceState::CWorldOwner::Frame && s.appliedFrame == owner)
        return;
    const CMatrix* cameraSpace = JNode::getCameraSpaceMatrix(owner);
    const CMatrix identity = CMatrix::identity();
    checkDirectX(requireDevice().SetTransform(D3DTS_WORLD, cameraSpace ? cameraSpace : &identity));
    s.worldOwner = CDeviceState::CWorldOwner::Frame;
    s.appliedFrame = owner;
}

void setWorldMatrix(const CMatrix* matrix)
{
    CDeviceState& s = state();
    const CMatrix identity = CMatrix::identity();
    checkDirectX(requireDevice().SetTransform(D3DTS_WORLD, matrix ? matrix : &identity));
    s.appliedFrame = nullptr;
    if (matrix) {
        s.worldOwner = CDeviceState::CWorldOwner::Explicit;
        return;
    }
    // The identity is the camera-space matrix of the camera's own frame. Recording that frame lets
    // a following applyWorldTransform for a node in it skip the device call; without a camera the
    // owner stays the world frame.
    s.worldOwner = CDeviceState::CWorldOwner::Frame;
    if (JCamera* camera = getCurrentCamera())
        s.appliedFrame = camera->getFrameNode();
}

void forgetWorldTransform()
{
    state().worldOwner = CDeviceState::CWorldOwner::Unknown;
    state().appliedFrame = nullptr;
}

JNode* getAppliedFrame() { return state().appliedFrame; }

bool isWorldTransformFromFrame() { return state().worldOwner == CDeviceState::CWorldOwner::Frame; }

HRESULT checkTextureRequirements(UINT* width, UINT* height, UINT* mipLevels, DWORD usage, D3DFORMAT* format, D3DPOOL pool)
{
    IDirect3DDevice9& device = requireDevice();
    HRESULT hr = D3DXCheckTextureRequirements(&device, width, height, mipLevels, usage, format, pool);
    // The mipmap rule below applies only when the caller asked for automatic mipmaps and D3DX
    // accepted the request.
    if (FAILED(hr) || !(usage & D3DUSAGE_AUTOGENMIPMAP))
        return hr;
    CDeviceState& s = state();
    // D3DOK_NOAUTOGEN is a success code, so SUCCEEDED is true for it. A caller has to compare the
    // value itself to learn that no mipmaps will be generated.
    if (!getTextureSettings().autoGenMipMaps || !(s.caps.Caps2 & D3DCAPS2_CANAUTOGENMIPMAP))
        return D3DOK_NOAUTOGEN;
    hr = s.d3d->CheckDeviceFormat(s.caps.AdapterOrdinal, s.caps.DeviceType, s.backBufferDesc.Format, usage, D3DRTYPE_TEXTURE,
        format ? *format : D3DFMT_UNKNOWN);
    // Direct3D 9 accepts only 0 or 1 levels for a texture that generates its own mipmaps, so the
    // count worked out so far gives way to 0.
    if (hr != D3DOK_NOAUTOGEN && mipLevels)
        *mipLevels = 0;
    return hr;
}

void transformNormal(CVector3<float>& out, const CVector3<float>& v, const CMatrix& m) { D3DXVec3TransformNormal(&out, &v, &m); }

void buildPerpendicularAxes(const CVector3<float>& direction, CVector3<float>& a, CVector3<float>& b)
{
    const float ax = std::fabs(direction.x), ay = std::fabs(direction.y), az = std::fabs(direction.z);
    if (ax == 0.0f && ay == 0.0f && az == 0.0f) {
        a = CVector3<float>(1, 0, 0);
        b = CVector3<float>(0, 1, 0);
        return;
    }
    // An axis away from the direction's largest component.
    const CVector3<float> auxiliary = (ax >= ay && ax >= az) ? CVector3<float>(0, 1, 0)
        : (ay >= az)                                         ? CVector3<float>(0, 0, 1)
                                                             : CVector3<float>(1, 0, 0);
    // The auxiliary axis is never parallel to direction, so neither product is zero. For (0, 0, 2)
    // it is (1, 0, 0), which gives a = (0, -1, 0) and b = (1, 0, 0). Since a is written before
    // direction is read again, the two must not be the same object.
    a = auxiliary.cross(direction).getNormalized();
    b = direction.cross(a).getNormalized();
}

int getVideoMemoryBits(const D3DDISPLAYMODE& mode)
{
    switch (mode.Format) {
    case D3DFMT_R8G8B8:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return 32;
    default:
        return 16;
    }
}

} // namespace Brak
