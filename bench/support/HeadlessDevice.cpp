#include "bench/support/HeadlessDevice.h"

#include "engine/render/core/RenderDevice.h"
#include "engine/render/material/Material2.h"
#include "platform/d3d9/Window.h"

#include <cstdlib>

namespace benchsupport {

bool openDevice(const CDeviceOptions& options, SDL_Window*& window, IDirect3D9*& d3d, IDirect3DDevice9*& device)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d)
        return false;
    window = Brak::d3d9::createWindow(
        "bench", 0, 0, options.width, options.height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = UINT(options.width);
    p.BackBufferHeight = UINT(options.height);
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    if (options.depthStencil) {
        p.EnableAutoDepthStencil = TRUE;
        p.AutoDepthStencilFormat = D3DFMT_D24S8;
    }
    p.PresentationInterval = options.interval;
    return window && SUCCEEDED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, reinterpret_cast<HWND>(window), 0, &p, &device));
}

void useDevice(IDirect3DDevice9* device, bool materialTables)
{
    Brak::installRenderCore();
    if (materialTables)
        Brak::installMaterialTables();
    Brak::setDevice(device);
    Brak::restoreDevice(true);
}

void closeDevice(SDL_Window* window, IDirect3D9* d3d, IDirect3DDevice9* device)
{
    // The render core's rings and quad indices keep the device alive; left
    // to static destruction they would release it after its GL context.
    if (device && Brak::getDevice() == device)
        Brak::setDevice(nullptr);
    if (device)
        device->Release();
    if (d3d)
        d3d->Release();
    if (window)
        SDL_DestroyWindow(window);
}

} // namespace benchsupport
