// The adapter, device and mode list that the framework selects from.
#pragma once

#include "engine/render/framework/DeviceSettings.h"
#include "platform/d3d9/D3D9.h"

#include <functional>
#include <string>
#include <vector>

namespace Brak {

// A full-screen mode with how a device renders in it.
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
    std::string name; // "HAL" or "REF"
    D3DCAPS9 caps{};
    bool canDoWindowed = false;
    bool windowed = false; // the selection's choice
    // The desktop format's behaviour and depth format, for windowed use.
    DWORD windowedBehaviorFlags = 0;
    D3DFORMAT windowedDepthStencilFormat = D3DFMT_UNKNOWN;
    std::vector<CD3DModeInfo> modes;
    UINT currentMode = 0;
};

struct CD3DAdapterInfo {
    UINT ordinal = 0;
    std::string description;
    D3DDISPLAYMODE desktopMode{};
    std::vector<CD3DDeviceInfo> devices;
    UINT currentDevice = 0;
};

// The list built by enumerateDevices.
std::vector<CD3DAdapterInfo>& getAdapterList();

// Builds the adapter list (at most 8 adapters; adapters without a usable
// device are dropped); returns the number of adapters kept.
UINT enumerateDevices(IDirect3D9& d3d);

// Chooses adapter, device and mode from the settings; returns the adapter
// index. The list must not be empty.
UINT selectDevice(std::vector<CD3DAdapterInfo>& adapters, UINT adapterCount, const CDeviceSettings& settings);

// Modes of at least 640 x 400, each width/height/format once, sorted by
// format (higher code first), width, then height.
std::vector<D3DDISPLAYMODE> filterDisplayModes(const std::vector<D3DDISPLAYMODE>& modes);

// The first of D32, D24X8, D24S8, D24X4S4, D16, D15S1 that usable accepts;
// D3DFMT_UNKNOWN when none.
D3DFORMAT chooseDepthStencilFormat(const std::function<bool(D3DFORMAT)>& usable);

// Hardware transform and lighting: hardware vertex processing, pure when
// supported; else software.
DWORD behaviorFlagsFor(const D3DCAPS9& caps);
// False for mixed vertex processing, which the engine does not use.
bool acceptsBehavior(DWORD behaviorFlags);

} // namespace Brak
