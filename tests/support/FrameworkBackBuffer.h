// The framework device's back buffer read through a system-memory copy, for
// tests that run the whole shell or a flight.
#pragma once

#include "engine/render/framework/Framework.h"
#include "platform/d3d9/D3D9.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

// A8R8G8B8 rows, width and height set; empty without a device.
inline std::vector<std::uint32_t> readFrameworkBackBuffer(UINT& width, UINT& height)
{
    std::vector<std::uint32_t> pixels;
    IDirect3DDevice9* device = Brak::getFrameworkDevice();
    if (!device)
        return pixels;
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* copy = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    device->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
    device->GetRenderTargetData(back, copy);
    D3DLOCKED_RECT locked{};
    copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    pixels.resize(std::size_t(desc.Width) * desc.Height);
    for (UINT y = 0; y < desc.Height; ++y)
        for (UINT x = 0; x < desc.Width; ++x)
            pixels[std::size_t(y) * desc.Width + x] =
                reinterpret_cast<const std::uint32_t*>(static_cast<const BYTE*>(locked.pBits) + std::size_t(y) * locked.Pitch)[x];
    copy->UnlockRect();
    copy->Release();
    back->Release();
    width = desc.Width;
    height = desc.Height;
    return pixels;
}

} // namespace testsupport
