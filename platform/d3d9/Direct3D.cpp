// IDirect3D9: one adapter (the SDL display 0), its modes and capabilities,
// and device creation on an SDL window.
#include "platform/d3d9/DeviceImpl.h"
#include "platform/d3d9/Formats.h"
#include "platform/d3d9/Window.h"

#include <SDL2/SDL.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Brak::d3d9 {
namespace {

struct Hooks {
    // Separate from failRef, so one device type can be refused while the other still succeeds.
    bool failHal = false;
    bool failRef = false;
    bool failReset = false;
    bool breakPrograms = false;
    bool failRenderTargets = false;
    bool failIndexBuffers = false;
    // Empty by default. GetDeviceCaps tests it before the call, because calling an empty
    // std::function throws.
    std::function<void(D3DCAPS9&)> editCaps;
    bool recordDraws = false;
    // Grows only while recordDraws is on, and setRecordDraws sets it back to 0.
    int recordedDraws = 0;
};
Hooks hooks;

// The software GL driver stores each draw's state in the frame's scene, in
// blocks it frees once the frame is drawn. Handed back to the system at
// once (heap trimmed, large blocks unmapped), they return next frame as
// fresh pages, a fault each, which made a frame of many small draws several
// times slower. The heap keeps them instead.
void keepFrameMemoryInTheHeap()
{
#if defined(__GLIBC__)
    // The initialiser of a function-level static runs once, on the first call; later calls cost
    // only a check. mallopt acts on the whole process, not just on the driver's allocations.
    static const bool done = [] {
        // Blocks below 16 MiB come from the heap instead of their own mapping. Setting the
        // threshold by hand also stops glibc from adjusting it at run time.
        mallopt(M_MMAP_THRESHOLD, 16 << 20);
        // The heap's top is handed back only when more than 64 MiB lie free there.
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
        return true;
    }();
    (void)done;
#endif
}

// Also the list of render-target formats: CheckDeviceFormat and the multisample and depth checks
// use it, so a format added here is offered in all of them.
bool isBackBufferFormat(D3DFORMAT f)
{
    return f == D3DFMT_X8R8G8B8 || f == D3DFMT_A8R8G8B8 || f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5 ||
           f == D3DFMT_A1R5G5B5;
}
// A display mode has no alpha, so D3DFMT_A8R8G8B8 passes as a back buffer but not as an adapter
// format.
bool isAdapterFormat(D3DFORMAT f) { return f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5; }
bool isDeviceType(D3DDEVTYPE t) { return t == D3DDEVTYPE_HAL || t == D3DDEVTYPE_REF; }

} // namespace

bool resetFailsForTests() { return hooks.failReset; }
bool programsBrokenForTests() { return hooks.breakPrograms; }
bool renderTargetsFailForTests() { return hooks.failRenderTargets; }
bool indexBuffersFailForTests() { return hooks.failIndexBuffers; }
// Counts the draw if recording is on, and the result tells the caller whether it is.
bool recordDrawForTests()
{
    if (hooks.recordDraws)
        ++hooks.recordedDraws;
    return hooks.recordDraws;
}

Direct3D::Direct3D() = default;
// Pairs with the video start in Direct3DCreate9. SDL counts subsystem starts, so video stays up
// while another user still holds it.
Direct3D::~Direct3D() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

HRESULT Direct3D::QueryInterface(REFIID riid, void** object)
{
    return queryUnknownOnly(this, riid, object);
}

HRESULT Direct3D::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* id)
{
    if (adapter != 0 || !id)
        return D3DERR_INVALIDCALL;
    // Clears the members that are not set below, so the caller never reads leftovers from its own
    // memory.
    std::memset(id, 0, sizeof(*id));
    std::snprintf(id->Driver, sizeof(id->Driver), "opengl");
    // SDL returns null when no video driver is running, and null must not reach %s.
    std::snprintf(id->Description, sizeof(id->Description), "OpenGL 3.3 (%s)", SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "none");
    std::snprintf(id->DeviceName, sizeof(id->DeviceName), "\\\\.\\DISPLAY1");
    id->DriverVersion = 0x0009000000000000LL;
    id->WHQLLevel = 1;
    return D3D_OK;
}

HRESULT Direct3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode)
{
    if (adapter != 0 || !mode)
        return D3DERR_INVALIDCALL;
    SDL_DisplayMode desktop{};
    // If SDL fails or reports an empty size, the mode falls back to 1024x768, so callers get a
    // usable size with D3D_OK.
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0 || desktop.w <= 0 || desktop.h <= 0) {
        desktop.w = 1024;
        desktop.h = 768;
    }
    mode->Width = UINT(desktop.w);
    mode->Height = UINT(desktop.h);
    // SDL reports 0 for an unknown rate; 60 stands in for it.
    mode->RefreshRate = desktop.refresh_rate > 0 ? UINT(desktop.refresh_rate) : 60;
    // Fixed, whatever depth the desktop really has.
    mode->Format = D3DFMT_X8R8G8B8;
    return D3D_OK;
}

std::vector<D3DDISPLAYMODE> Direct3D::modes(D3DFORMAT format) const
{
    std::vector<D3DDISPLAYMODE> list;
    // An unsupported format gives an empty list, hence a mode count of 0 and an enumeration that
    // fails at every index.
    if (!isAdapterFormat(format))
        return list;
    // Full screen is a desktop-sized window with the back buffer scaled into
    // it, so every usual size works, plus the desktop's own.
    static const UINT sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1152, 864}, {1280, 720}, {1280, 960},
        {1280, 1024}, {1366, 768}, {1440, 900}, {1600, 900}, {1600, 1200}, {1680, 1050}, {1920, 1080}};
    D3DDISPLAYMODE desktop{};
    // The interface method is not const, but it changes nothing in the object, so the cast does no
    // harm.
    const_cast<Direct3D*>(this)->GetAdapterDisplayMode(0, &desktop);
    for (const auto& size : sizes)
        list.push_back({size[0], size[1], desktop.RefreshRate, format});
    // The desktop size may already be in the table. A 1920x1080 desktop is listed twice here and
    // once after the clean-up, leaving 13 modes; a 2560x1440 desktop makes 14.
    list.push_back({desktop.Width, desktop.Height, desktop.RefreshRate, format});
    std::sort(list.begin(), list.end(), [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
        return a.Width != b.Width ? a.Width < b.Width : a.Height < b.Height;
    });
    // std::unique removes only neighbouring equals, so the sort by width and then height must come
    // first.
    list.erase(std::unique(list.begin(), list.end(),
                   [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) { return a.Width == b.Width && a.Height == b.Height; }),
        list.end());
    return list;
}

UINT Direct3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format)
{
    return adapter == 0 ? UINT(modes(format).size()) : 0;
}

HRESULT Direct3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode)
{
    if (adapter != 0 || !displayMode)
        return D3DERR_INVALIDCALL;
    const auto list = modes(format);
    // Valid indices run from 0 to the count for the same format minus 1.
    if (mode >= list.size())
        return D3DERR_INVALIDCALL;
    *displayMode = list[mode];
    return D3D_OK;
}

// The last parameter, windowed or full screen, makes no difference to the answer.
HRESULT Direct3D::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat, BOOL)
{
    if (adapter != 0 || !isDeviceType(type))
        return D3DERR_INVALIDCALL;
    if (!isAdapterFormat(adapterFormat) || !isBackBufferFormat(backBufferFormat))
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT Direct3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
    D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat)
{
    // The order of the cases matters: volumes are settled first, so a volume render target is
    // refused there and never reaches the render-target test, which looks at the format alone.
    if (adapter != 0 || !isDeviceType(type))
        return D3DERR_INVALIDCALL;
    if (!isAdapterFormat(adapterFormat))
        return D3DERR_NOTAVAILABLE;
    // Volumes: any texture format, never a target, mips not made.
    if (resourceType == D3DRTYPE_VOLUMETEXTURE)
        return !isTextureFormat(checkFormat) || (usage & ~(D3DUSAGE_DYNAMIC | D3DUSAGE_AUTOGENMIPMAP))
                   ? D3DERR_NOTAVAILABLE
                   : (usage & D3DUSAGE_AUTOGENMIPMAP) ? D3DOK_NOAUTOGEN : D3D_OK;
    // Depth formats exist only as plain surfaces; asking for a depth texture is refused.
    if (usage & D3DUSAGE_DEPTHSTENCIL)
        return isDepthFormat(checkFormat) && resourceType == D3DRTYPE_SURFACE ? D3D_OK : D3DERR_NOTAVAILABLE;
    if (usage & D3DUSAGE_RENDERTARGET)
        return isBackBufferFormat(checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
    if (resourceType != D3DRTYPE_TEXTURE && resourceType != D3DRTYPE_SURFACE && resourceType != D3DRTYPE_CUBETEXTURE)
        return D3DERR_NOTAVAILABLE;
    if (!isTextureFormat(checkFormat))
        return D3DERR_NOTAVAILABLE;
    // D3DOK_NOAUTOGEN is a success code: the format can be used, but its mip levels are not
    // generated.
    if ((usage & D3DUSAGE_AUTOGENMIPMAP) && formatInfo(checkFormat).compressed)
        return D3DOK_NOAUTOGEN;
    return D3D_OK;
}

HRESULT Direct3D::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat, BOOL,
    D3DMULTISAMPLE_TYPE multiSample, DWORD* qualityLevels)
{
    // Set before any check, so each failing path leaves 0 levels.
    if (qualityLevels)
        *qualityLevels = 0;
    if (adapter != 0 || !isDeviceType(type))
        return D3DERR_INVALIDCALL;
    if (!isBackBufferFormat(surfaceFormat) && !isDepthFormat(surfaceFormat))
        return D3DERR_NOTAVAILABLE;
    // Only the sample counts a back buffer really gets: the non-maskable
    // type has one quality level per count, a counted type one level.
    const std::vector<int>& counts = supportedSampleCounts();
    // With counts of 2, 4 and 8, the non-maskable type gets 3 levels, type 4 gets 1, and type 3
    // stays at 0 and is refused. With no counts, only D3DMULTISAMPLE_NONE passes.
    DWORD levels = 0;
    if (multiSample == D3DMULTISAMPLE_NONE)
        levels = 1;
    else if (multiSample == D3DMULTISAMPLE_NONMASKABLE)
        levels = DWORD(counts.size());
    else if (std::find(counts.begin(), counts.end(), int(multiSample)) != counts.end())
        levels = 1;
    if (levels == 0)
        return D3DERR_NOTAVAILABLE;
    if (qualityLevels)
        *qualityLevels = levels;
    return D3D_OK;
}

// Any depth format goes with any back-buffer format; no pair is refused for differing bit depths.
HRESULT Direct3D::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
    D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat)
{
    if (adapter != 0 || !isDeviceType(type))
        return D3DERR_INVALIDCALL;
    if (!isAdapterFormat(adapterFormat) || !isBackBufferFormat(renderTargetFormat) || !isDepthFormat(depthStencilFormat))
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

void Direct3D::fillCaps(D3DDEVTYPE type, D3DCAPS9& caps)
{
    // A zero bit means "not supported", and the masks built with |= below need to start from zero.
    std::memset(&caps, 0, sizeof(caps));
    caps.DeviceType = type;
    caps.Caps2 = D3DCAPS2_CANAUTOGENMIPMAP | D3DCAPS2_DYNAMICTEXTURES;
    caps.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    caps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE | D3DDEVCAPS_HWRASTERIZATION;
    caps.PrimitiveMiscCaps = D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW | D3DPMISCCAPS_BLENDOP;
    // One value steers the raster bit, the filter bits and MaxAnisotropy, so the three agree.
    const DWORD anisotropy = adapterFacts().maxAnisotropy;
    caps.RasterCaps = D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_DEPTHBIAS |
                      D3DPRASTERCAPS_SCISSORTEST |
                      (anisotropy > 1 ? D3DPRASTERCAPS_ANISOTROPY : 0);
    // All eight comparison functions, one bit each.
    caps.ZCmpCaps = caps.AlphaCmpCaps = 0xFF;
    // What applyGlState and ValidateDevice accept: every factor up to the
    // "both" pairs as source, up to INVDESTCOLOR as destination.
    for (DWORD f = D3DBLEND_ZERO; f <= D3DBLEND_BOTHINVSRCALPHA; ++f)
        caps.SrcBlendCaps |= D3DPBLENDCAPS(D3DBLEND(f));
    for (DWORD f = D3DBLEND_ZERO; f <= D3DBLEND_INVDESTCOLOR; ++f)
        caps.DestBlendCaps |= D3DPBLENDCAPS(D3DBLEND(f));
    caps.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP |
                       D3DPTEXTURECAPS_VOLUMEMAP | D3DPTEXTURECAPS_MIPVOLUMEMAP | D3DPTEXTURECAPS_CUBEMAP |
                       D3DPTEXTURECAPS_MIPCUBEMAP;
    // The anisotropic filter only where the driver has it at a usable cost.
    const DWORD anisotropic = D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    const DWORD filters = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
                          D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR |
                          (anisotropy > 1 ? anisotropic : 0);
    caps.TextureFilterCaps = caps.CubeTextureFilterCaps = filters;
    // Volume textures get the same filters without the anisotropic ones, whatever the driver
    // offers.
    caps.VolumeTextureFilterCaps = filters & ~anisotropic;
    caps.TextureAddressCaps = caps.VolumeTextureAddressCaps =
        D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP | D3DPTADDRESSCAPS_BORDER;
    caps.MaxTextureWidth = caps.MaxTextureHeight = 8192;
    caps.MaxVolumeExtent = 2048;
    caps.MaxTextureRepeat = 8192;
    caps.MaxTextureAspectRatio = 8192;
    caps.MaxAnisotropy = anisotropy;
    caps.MaxVertexW = 1e10f;
    // The low bits hold the number of texture-coordinate sets a vertex may carry, the same 8 at
    // which the shader generator stops.
    caps.FVFCaps = 8;
    // Asks the same predicate for each operation, so the advertised set follows
    // stageOperationSupported.
    for (DWORD op = D3DTOP_DISABLE; op <= D3DTOP_LERP; ++op)
        if (stageOperationSupported(op))
            caps.TextureOpCaps |= D3DTEXOPCAPS(D3DTEXTUREOP(op));
    caps.MaxTextureBlendStages = 8;
    caps.MaxSimultaneousTextures = 8;
    caps.VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                                D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER;
    caps.MaxActiveLights = 8;
    // Fixed-function vertex blending: up to 4 matrices per vertex, indexed
    // from a palette of 64 world matrices.
    caps.MaxVertexBlendMatrices = 4;
    // The highest index, not the count, hence one less than the palette size.
    caps.MaxVertexBlendMatrixIndex = 63;
    caps.MaxPointSize = 64.0f;
    caps.MaxPrimitiveCount = 0xFFFFF;
    caps.MaxVertexIndex = 0xFFFFFF;
    caps.MaxStreams = 1;
    caps.MaxStreamStride = 255;
}

HRESULT Direct3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps)
{
    if (adapter != 0 || !isDeviceType(type) || !caps)
        return D3DERR_INVALIDCALL;
    fillCaps(type, *caps);
    // Runs last, so an edit sees the finished values and can take away or add any of them.
    if (hooks.editCaps)
        hooks.editCaps(*caps);
    return D3D_OK;
}

const std::function<void(D3DCAPS9&)>& Direct3D::capsEdit() { return hooks.editCaps; }

// Checks the arguments, then the test switches, then the window, and only then builds a device.
// *device is null on each failure after the first check.
HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD,
    D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device)
{
    if (!device)
        return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (adapter != 0 || !isDeviceType(type) || !parameters)
        return D3DERR_INVALIDCALL;
    if ((type == D3DDEVTYPE_HAL && hooks.failHal) || (type == D3DDEVTYPE_REF && hooks.failRef))
        return D3DERR_NOTAVAILABLE;
    // The window in the parameters wins over the focus window. Either handle is really an
    // SDL_Window pointer.
    HWND hwnd = parameters->hDeviceWindow ? parameters->hDeviceWindow : focusWindow;
    auto* window = reinterpret_cast<SDL_Window*>(hwnd);
    // The window must have been created with SDL_WINDOW_OPENGL, since the flag cannot be added
    // afterwards.
    if (!window || !(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL))
        return D3DERR_INVALIDCALL;
    keepFrameMemoryInTheHeap();
    auto* created = new Device(this, type, window);
    const HRESULT hr = created->initialise(*parameters);
    // The failed device's reference is dropped here; the caller gets the error code and no pointer
    // to release.
    if (FAILED(hr)) {
        created->Release();
        return hr;
    }
    // The caller sees the sizes the device chose (0 = the window's).
    created->GetDisplayMode(0, nullptr);
    parameters->BackBufferWidth = created->backBufferWidth();
    parameters->BackBufferHeight = created->backBufferHeight();
    *device = created;
    return D3D_OK;
}

} // namespace Brak::d3d9

// Returns null for a wrong SDK version or when video does not start. Otherwise the caller owns the
// object and must release it.
IDirect3D9* Direct3DCreate9(UINT sdkVersion)
{
    if (sdkVersion != D3D_SDK_VERSION)
        return nullptr;
    if (Brak::d3d9::initVideo() != 0)
        return nullptr;
    return new Brak::d3d9::Direct3D();
}

namespace Brak::d3d9test {
// Device types other than HAL and REF are ignored.
void setCreateDeviceFails(D3DDEVTYPE type, bool fails)
{
    if (type == D3DDEVTYPE_HAL)
        d3d9::hooks.failHal = fails;
    else if (type == D3DDEVTYPE_REF)
        d3d9::hooks.failRef = fails;
}
// The cast holds only for devices made by this layer's CreateDevice.
void loseDevice(IDirect3DDevice9* device, int lostCalls)
{
    if (device)
        static_cast<d3d9::Device*>(device)->lose(lostCalls);
}
float getSamplerAnisotropy(IDirect3DDevice9* device, DWORD stage)
{
    return device ? static_cast<d3d9::Device*>(device)->samplerAnisotropy(stage) : 1.0f;
}
bool isCpuCopyReleased(IDirect3DBaseTexture9* texture)
{
    // A texture without a store answers false, the same as one whose copy is still there.
    const d3d9::TextureStore* store = d3d9::textureStoreOf(texture);
    return store && store->cpuCopyReleased();
}
bool holdsCpuCopy(IDirect3DResource9* buffer)
{
    if (!buffer)
        return false;
    // GetType tells which interface the resource has. The cast goes down to that interface first
    // and then to the class behind it.
    switch (buffer->GetType()) {
    case D3DRTYPE_VERTEXBUFFER:
        return static_cast<d3d9::VertexBuffer*>(static_cast<IDirect3DVertexBuffer9*>(buffer))->holdsCpuCopy();
    case D3DRTYPE_INDEXBUFFER:
        return static_cast<d3d9::IndexBuffer*>(static_cast<IDirect3DIndexBuffer9*>(buffer))->holdsCpuCopy();
    default: return false;
    }
}
void setResetFails(bool fails) { d3d9::hooks.failReset = fails; }
// Stopping clears the count as well, so read getRecordedDraws before switching off.
void setRecordDraws(bool record)
{
    d3d9::hooks.recordDraws = record;
    d3d9::hooks.recordedDraws = 0;
}
int getRecordedDraws() { return d3d9::hooks.recordedDraws; }
void setBreakFixedFunctionPrograms(bool broken) { d3d9::hooks.breakPrograms = broken; }
void setCapsEdit(std::function<void(D3DCAPS9&)> edit) { d3d9::hooks.editCaps = std::move(edit); }
void setRenderTargetCreationFails(bool fails) { d3d9::hooks.failRenderTargets = fails; }
void setIndexBufferCreationFails(bool fails) { d3d9::hooks.failIndexBuffers = fails; }
// Assigns a fresh Hooks, which also removes the caps edit and the draw count.
void clearHooks() { d3d9::hooks = {}; }
} // namespace Brak::d3d9test
