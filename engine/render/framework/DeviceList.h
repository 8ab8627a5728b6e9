// The adapters, device types and full-screen modes the framework chooses
// from, and the choice made from the device settings.
#pragma once

#include "engine/render/framework/DeviceSettings.h"
#include "platform/d3d9/D3D9.h"

#include <vector>

namespace Brak {

struct CD3DModeInfo {
    UINT width = 0;
    UINT height = 0;
    UINT refreshRate = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    DWORD behaviorFlags = 0;
    D3DFORMAT depthStencilFormat = D3DFMT_UNKNOWN;
};

struct CD3DDeviceInfo {
    D3DDEVTYPE type = D3DDEVTYPE_HAL;
    const char* name = "HAL"; // "HAL" or "REF"
    D3DCAPS9 caps{};
    bool canDoWindowed = false;
    bool windowed = false;
    std::vector<CD3DModeInfo> modes;
    UINT currentMode = 0;
};

struct CD3DAdapterInfo {
    UINT ordinal = 0;
    D3DADAPTER_IDENTIFIER9 identifier{};
    D3DDISPLAYMODE desktopMode{};
    std::vector<CD3DDeviceInfo> devices;
    UINT currentDevice = 0;
};

// Lists the adapters (at most 8) with their HAL and REF devices and modes:
// X8R8G8B8, R5G6B5 and X1R5G5B5 modes of at least 640 x 400, without
// repeats, sorted by format (higher code first), width, height; each mode
// with its behaviour flags and the first depth format of D32, D24X8, D24S8,
// D24X4S4, D16, D15S1 that fits. Devices and adapters with nothing usable
// are dropped.
std::vector<CD3DAdapterInfo> enumerateDevices(IDirect3D9& d3d);

// Picks adapter, device and mode from the settings: an adapter index out of
// range gives adapter 0, device 0, mode 0; a device index out of range
// device 0, mode 0; the first mode of the settings' size and bit depth
// (R8G8B8/A8R8G8B8/X8R8G8B8 count as 32 bits, all others as 16), else mode
// 0. The device is windowed when the settings ask and it can. Returns the
// adapter index (into the list).
UINT selectDevice(std::vector<CD3DAdapterInfo>& adapters, const CDeviceSettings& settings);

// 32 for R8G8B8, A8R8G8B8 and X8R8G8B8, else 16.
int getFormatBits(D3DFORMAT format);

} // namespace Brak
