#include "engine/render/core/DeviceEnumeration.h"

#include "engine/render/core/RenderDevice.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace Brak {

namespace {

constexpr UINT kMaxAdapters = 8;

// A format's check result for one device type.
struct CFormatUse {
    bool usable = false;
    DWORD behaviorFlags = 0;
    D3DFORMAT depth = D3DFMT_UNKNOWN;
};

CFormatUse checkFormat(IDirect3D9& d3d, UINT adapter, D3DDEVTYPE type, const D3DCAPS9& caps, D3DFORMAT format, BOOL windowed)
{
    CFormatUse use;
    if (FAILED(d3d.CheckDeviceType(adapter, type, format, format, windowed)))
        return use;
    use.behaviorFlags = behaviorFlagsFor(caps);
    if (!acceptsBehavior(use.behaviorFlags))
        return use;
    use.depth = chooseDepthStencilFormat([&](D3DFORMAT depth) {
        return SUCCEEDED(d3d.CheckDeviceFormat(adapter, type, format, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depth)) &&
            SUCCEEDED(d3d.CheckDepthStencilMatch(adapter, type, format, format, depth));
    });
    use.usable = use.depth != D3DFMT_UNKNOWN;
    return use;
}

} // namespace

std::vector<CD3DAdapterInfo>& getAdapterList()
{
    static std::vector<CD3DAdapterInfo> adapters;
    return adapters;
}

std::vector<D3DDISPLAYMODE> filterDisplayModes(const std::vector<D3DDISPLAYMODE>& modes)
{
    std::vector<D3DDISPLAYMODE> kept;
    for (const D3DDISPLAYMODE& mode : modes) {
        if (mode.Width < 640 || mode.Height < 400)
            continue;
        const bool listed = std::any_of(kept.begin(), kept.end(), [&](const D3DDISPLAYMODE& k) {
            return k.Width == mode.Width && k.Height == mode.Height && k.Format == mode.Format;
        });
        if (!listed)
            kept.push_back(mode);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
        if (a.Format != b.Format)
            return a.Format > b.Format;
        if (a.Width != b.Width)
            return a.Width < b.Width;
        return a.Height < b.Height;
    });
    return kept;
}

D3DFORMAT chooseDepthStencilFormat(const std::function<bool(D3DFORMAT)>& usable)
{
    for (D3DFORMAT format : {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16, D3DFMT_D15S1})
        if (usable(format))
            return format;
    return D3DFMT_UNKNOWN;
}

DWORD behaviorFlagsFor(const D3DCAPS9& caps)
{
    if (!(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT))
        return D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    DWORD flags = D3DCREATE_HARDWARE_VERTEXPROCESSING;
    if (caps.DevCaps & D3DDEVCAPS_PUREDEVICE)
        flags |= D3DCREATE_PUREDEVICE;
    return flags;
}

bool acceptsBehavior(DWORD behaviorFlags) { return !(behaviorFlags & D3DCREATE_MIXED_VERTEXPROCESSING); }

UINT enumerateDevices(IDirect3D9& d3d)
{
    std::vector<CD3DAdapterInfo>& adapters = getAdapterList();
    adapters.clear();
    const UINT count = std::min(d3d.GetAdapterCount(), kMaxAdapters);
    for (UINT ordinal = 0; ordinal < count; ++ordinal) {
        CD3DAdapterInfo adapter;
        adapter.ordinal = ordinal;
        D3DADAPTER_IDENTIFIER9 identifier{};
        if (SUCCEEDED(d3d.GetAdapterIdentifier(ordinal, 0, &identifier)))
            adapter.description.assign(identifier.Description, strnlen(identifier.Description, sizeof(identifier.Description)));
        d3d.GetAdapterDisplayMode(ordinal, &adapter.desktopMode);

        std::vector<D3DDISPLAYMODE> all;
        for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}) {
            const UINT modeCount = d3d.GetAdapterModeCount(ordinal, format);
            for (UINT i = 0; i < modeCount; ++i) {
                D3DDISPLAYMODE mode{};
                if (SUCCEEDED(d3d.EnumAdapterModes(ordinal, format, i, &mode)))
                    all.push_back(mode);
            }
        }
        const std::vector<D3DDISPLAYMODE> modes = filterDisplayModes(all);

        for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF}) {
            CD3DDeviceInfo device;
            device.type = type;
            device.name = type == D3DDEVTYPE_HAL ? "HAL" : "REF";
            if (FAILED(d3d.GetDeviceCaps(ordinal, type, &device.caps)))
                continue;
            std::map<D3DFORMAT, CFormatUse> uses;
            for (const D3DDISPLAYMODE& mode : modes)
                if (!uses.count(mode.Format))
                    uses[mode.Format] = checkFormat(d3d, ordinal, type, device.caps, mode.Format, FALSE);
            for (const D3DDISPLAYMODE& mode : modes) {
                const CFormatUse& use = uses[mode.Format];
                if (use.usable)
                    device.modes.push_back({mode.Width, mode.Height, mode.RefreshRate, mode.Format, use.behaviorFlags, use.depth});
            }
            const CFormatUse desktop = checkFormat(d3d, ordinal, type, device.caps, adapter.desktopMode.Format, TRUE);
            device.canDoWindowed = desktop.usable;
            device.windowedBehaviorFlags = desktop.behaviorFlags;
            device.windowedDepthStencilFormat = desktop.depth;
            if (!device.modes.empty() || device.canDoWindowed)
                adapter.devices.push_back(std::move(device));
        }
        if (!adapter.devices.empty())
            adapters.push_back(std::move(adapter));
    }
    return UINT(adapters.size());
}

UINT selectDevice(std::vector<CD3DAdapterInfo>& adapters, UINT adapterCount, const CDeviceSettings& settings)
{
    adapterCount = std::min(adapterCount, UINT(adapters.size()));
    if (adapterCount == 0)
        return 0;
    UINT index = settings.adapterIndex;
    if (index >= adapterCount) {
        index = 0;
        adapters[0].currentDevice = 0;
        if (!adapters[0].devices.empty())
            adapters[0].devices[0].currentMode = 0;
    }
    CD3DAdapterInfo& adapter = adapters[index];
    if (adapter.devices.empty())
        return index;
    if (settings.deviceIndex < adapter.devices.size()) {
        adapter.currentDevice = settings.deviceIndex;
        CD3DDeviceInfo& device = adapter.devices[adapter.currentDevice];
        device.currentMode = 0;
        for (UINT i = 0; i < device.modes.size(); ++i) {
            const CD3DModeInfo& mode = device.modes[i];
            const D3DDISPLAYMODE display{mode.width, mode.height, mode.refreshRate, mode.format};
            if (mode.width == settings.fullscreenWidth && mode.height == settings.fullscreenHeight &&
                UINT(getVideoMemoryBits(display)) == settings.bitsPerPixel) {
                device.currentMode = i;
                break;
            }
        }
    } else {
        adapter.currentDevice = 0;
        adapter.devices[0].currentMode = 0;
    }
    CD3DDeviceInfo& device = adapter.devices[adapter.currentDevice];
    device.windowed = device.canDoWindowed && settings.windowed != 0;
    return index;
}

} // namespace Brak
