#include "engine/render/framework/DeviceList.h"

#include <algorithm>

namespace Brak {

int getFormatBits(D3DFORMAT format)
{
    return (format == D3DFMT_R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) ? 32 : 16;
}

std::vector<CD3DAdapterInfo> enumerateDevices(IDirect3D9& d3d)
{
    static const D3DFORMAT adapterFormats[] = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5};
    static const D3DFORMAT depthFormats[] = {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16, D3DFMT_D15S1};
    static const D3DDEVTYPE types[] = {D3DDEVTYPE_HAL, D3DDEVTYPE_REF};

    std::vector<CD3DAdapterInfo> adapters;
    const UINT count = std::min<UINT>(d3d.GetAdapterCount(), 8);
    for (UINT a = 0; a < count; ++a) {
        CD3DAdapterInfo adapter;
        adapter.ordinal = a;
        d3d.GetAdapterIdentifier(a, 0, &adapter.identifier);
        if (FAILED(d3d.GetAdapterDisplayMode(a, &adapter.desktopMode)))
            continue;

        std::vector<D3DDISPLAYMODE> modes;
        for (D3DFORMAT format : adapterFormats) {
            const UINT n = d3d.GetAdapterModeCount(a, format);
            for (UINT m = 0; m < n; ++m) {
                D3DDISPLAYMODE mode{};
                if (FAILED(d3d.EnumAdapterModes(a, format, m, &mode)))
                    continue;
                if (mode.Width < 640 || mode.Height < 400)
                    continue;
                const bool listed = std::any_of(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& o) {
                    return o.Width == mode.Width && o.Height == mode.Height && o.Format == mode.Format;
                });
                if (!listed)
                    modes.push_back(mode);
            }
        }
        std::stable_sort(modes.begin(), modes.end(), [](const D3DDISPLAYMODE& l, const D3DDISPLAYMODE& r) {
            if (l.Format != r.Format)
                return l.Format > r.Format;
            if (l.Width != r.Width)
                return l.Width < r.Width;
            return l.Height < r.Height;
        });

        for (D3DDEVTYPE type : types) {
            CD3DDeviceInfo device;
            device.type = type;
            device.name = type == D3DDEVTYPE_HAL ? "HAL" : "REF";
            if (FAILED(d3d.GetDeviceCaps(a, type, &device.caps)))
                continue;
            for (const D3DDISPLAYMODE& mode : modes) {
                if (FAILED(d3d.CheckDeviceType(a, type, mode.Format, mode.Format, FALSE)))
                    continue;
                DWORD behavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
                if (device.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) {
                    behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
                    if (device.caps.DevCaps & D3DDEVCAPS_PUREDEVICE)
                        behavior |= D3DCREATE_PUREDEVICE;
                }
                D3DFORMAT depth = D3DFMT_UNKNOWN;
                for (D3DFORMAT candidate : depthFormats) {
                    if (SUCCEEDED(d3d.CheckDeviceFormat(a, type, mode.Format, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, candidate)) &&
                        SUCCEEDED(d3d.CheckDepthStencilMatch(a, type, mode.Format, mode.Format, candidate))) {
                        depth = candidate;
                        break;
                    }
                }
                if (depth == D3DFMT_UNKNOWN)
                    continue;
                device.modes.push_back({mode.Width, mode.Height, mode.RefreshRate, mode.Format, behavior, depth});
            }
            if (device.modes.empty())
                continue;
            const D3DFORMAT desktop = adapter.desktopMode.Format;
            device.canDoWindowed = SUCCEEDED(d3d.CheckDeviceType(a, type, desktop, desktop, TRUE));
            adapter.devices.push_back(std::move(device));
        }
        if (!adapter.devices.empty())
            adapters.push_back(std::move(adapter));
    }
    return adapters;
}

UINT selectDevice(std::vector<CD3DAdapterInfo>& adapters, const CDeviceSettings& settings)
{
    if (adapters.empty())
        return 0;
    UINT a = settings.adapterIndex;
    if (a >= adapters.size()) {
        a = 0;
        adapters[0].currentDevice = 0;
        adapters[0].devices[0].currentMode = 0;
    } else {
        CD3DAdapterInfo& adapter = adapters[a];
        if (settings.deviceIndex < adapter.devices.size()) {
            adapter.currentDevice = settings.deviceIndex;
            CD3DDeviceInfo& device = adapter.devices[adapter.currentDevice];
            device.currentMode = 0;
            for (UINT m = 0; m < device.modes.size(); ++m) {
                const CD3DModeInfo& mode = device.modes[m];
                if (mode.width == settings.fullscreenWidth && mode.height == settings.fullscreenHeight &&
                    UINT(getFormatBits(mode.format)) == settings.bitsPerPixel) {
                    device.currentMode = m;
                    break;
                }
            }
        } else {
            adapter.currentDevice = 0;
            adapter.devices[0].currentMode = 0;
        }
    }
    CD3DDeviceInfo& device = adapters[a].devices[adapters[a].currentDevice];
    device.windowed = device.canDoWindowed ? settings.windowed != 0 : false;
    return a;
}

} // namespace Brak
