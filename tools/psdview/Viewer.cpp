#include "platform/d3d9/Window.h"
#include "tools/psdview/Viewer.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/files/StorageFolder.h"
#include "engine/core/scene/ReleaseSteps.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/ui/LayeredImageLoader.h"
#include "engine/ui/image/FatalFileError.h"
#include "engine/ui/widgets/Widgets.h"
#include "platform/d3dx9/D3DXTex.h"
#include "tools/common/ToolMain.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace viewer {

namespace {

void throwFatal(const std::string& text) { throw std::runtime_error(text); }

} // namespace

bool mountGameFolder(const std::filesystem::path& folder)
{
    bool mounted = false;
    if (std::filesystem::is_directory(folder / "Media"))
        mounted |= Brak::mountResourceComponent((folder / "Media").string().c_str());
    const std::vector<std::string> packages = Brak::gamePackageNames(folder.string());
    for (const auto& package : packages)
        mounted |= Brak::mountResourceComponent((folder / package).string().c_str());
    // The storage folder the game would use.
    const std::string storage = Brak::findStorageFolder(folder.string());
    if (!storage.empty() && std::filesystem::is_directory(storage))
        mounted |= Brak::mountResourceComponent(storage.c_str());
    return mounted;
}

void unmountAll()
{
    Brak::clearResourceCaches();
    Brak::shutdownResourceSystem();
    Brak::setSceneFileTypes(nullptr);
}

void layeredImageSize(const std::string& name, const char* folder, std::uint32_t& width, std::uint32_t& height)
{
    if (!Brak::resourceFileExists(name, folder))
        throw std::runtime_error("File " + name + " not found");
    Brak::CRefPtr<JMappedMemory> file;
    Brak::openResourceFile(file, name, folder);
    const auto* bytes = file ? file->getData() : nullptr;
    if (!bytes || file->getSize() < 26 || std::string(reinterpret_cast<const char*>(bytes), 4) != "8BPS")
        throw std::runtime_error("File " + name + ": not a layered image (no 8BPS header)");
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 | std::uint32_t(bytes[at + 2]) << 8 |
               std::uint32_t(bytes[at + 3]);
    };
    height = u32(14);
    width = u32(18);
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        throw std::runtime_error("File " + name + ": image size " + std::to_string(width) + "x" + std::to_string(height) +
                                 " out of range (1.." + std::to_string(kMaxSide) + ")");
}

void installUi()
{
    Brak::registerRenderSceneTypes();
    Brak::UI::installLayeredImageLoader();
    Brak::UI::registerWidgets();
    Brak::UI::setFatalFileErrorHandler(&throwFatal);
}

CViewerDevice::~CViewerDevice()
{
    if (device) {
        // A destructor: what the device's objects fail to release is let go.
        Brak::CReleaseSteps steps;
        steps.run([] { Brak::setDevice(nullptr); });
        Brak::resetRenderCore();
        device->Release();
    }
    if (d3d)
        d3d->Release();
    if (window)
        SDL_DestroyWindow(window);
    if (videoStarted)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void CViewerDevice::open(const std::string& title, std::uint32_t w, std::uint32_t h, bool offScreen, UINT presentInterval)
{
    if (offScreen)
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (Brak::d3d9::initVideo() != 0)
        throw std::runtime_error(std::string("no video: ") + SDL_GetError());
    videoStarted = true;
    width = w;
    height = h;
    window = Brak::d3d9::createWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, int(w), int(h),
        SDL_WINDOW_OPENGL | (offScreen ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN));
    if (!window)
        throw std::runtime_error(std::string("no window: ") + SDL_GetError());
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = w;
    p.BackBufferHeight = h;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = reinterpret_cast<HWND>(window);
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    p.PresentationInterval = presentInterval;
    if (!d3d || FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, reinterpret_cast<HWND>(window),
                    D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device)) || !device)
        throw std::runtime_error("no Direct3D device");
    Brak::installRenderCore();
    Brak::setDevice(device);
    Brak::restoreDevice(true);
}

void CViewerDevice::clear(D3DCOLOR colour)
{
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, 1.0f, 0);
}

void CViewerDevice::present() { device->Present(nullptr, nullptr, nullptr, nullptr); }

void saveShot(IDirect3DDevice9* device, const std::string& path)
{
    IDirect3DSurface9* back = nullptr;
    if (!device || FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back)
        throw std::runtime_error("no back buffer to save");
    tool::COutputFile output(path);
    const HRESULT hr = D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_PNG, back, nullptr, nullptr);
    back->Release();
    if (FAILED(hr))
        throw std::runtime_error("cannot write " + path);
    output.keep();
}

void CViewerDevice::saveShot(const std::string& path) { viewer::saveShot(device, path); }

bool CViewerDevice::pollEvents(float& mouseX, float& mouseY, bool& leftDown, std::int32_t& wheel, std::string& typed,
                               bool* rightDown)
{
    bool running = !tool::interrupted();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_QUIT: running = false; break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                running = false;
            break;
        case SDL_MOUSEMOTION:
            mouseX = 2.0f * float(event.motion.x) / float(width) - 1.0f;
            mouseY = 1.0f - 2.0f * float(event.motion.y) / float(height);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (event.button.button == SDL_BUTTON_LEFT)
                leftDown = event.type == SDL_MOUSEBUTTONDOWN;
            else if (event.button.button == SDL_BUTTON_RIGHT && rightDown)
                *rightDown = event.type == SDL_MOUSEBUTTONDOWN;
            break;
        case SDL_MOUSEWHEEL: wheel += event.wheel.y; break;
        case SDL_TEXTINPUT:
            for (const char* c = event.text.text; *c; ++c)
                if (static_cast<unsigned char>(*c) < 0x80)
                    typed += *c;
            break;
        case SDL_KEYDOWN:
            switch (event.key.keysym.sym) {
            case SDLK_BACKSPACE: typed += '\b'; break;
            case SDLK_TAB: typed += '\t'; break;
            case SDLK_RETURN: typed += '\r'; break;
            case SDLK_ESCAPE: typed += '\x1b'; break;
            default: break;
            }
            break;
        default: break;
        }
    }
    return running;
}

} // namespace viewer
