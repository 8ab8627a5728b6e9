#include "engine/render/framework/FrameTiming.h"

#include "engine/core/text/FormatString.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/core/Frame.h"
#include "engine/render/framework/FrameTimer.h"
#include "engine/render/framework/Framework.h"
#include "engine/render/shell/LoadingScreen.h"
#include "platform/d3d9/PresentRect.h"
#include "platform/d3dx9/D3DXTex.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

namespace Brak {

namespace {

struct CTiming {
    CFrameTimeWindow window;
    double frameTime = 0.0;
    double appTime = 0.0;
    int fixedStep = 0;
    std::string fixedPattern;
    int captureCounter = 0;
    int ringSaves = 0;
    IDirect3DSurface9* captureSurface = nullptr;
    int ringLength = 0;
    int ringInterval = 0;
    int ringWrite = 0;
    int ringCaptured = 0;
    double ringTime = 0.0;
    std::vector<IDirect3DSurface9*> ring;
    CMouseState mouse;
    CMouseState previous;
    double fps = 0.0;
    int frameCount = 0;
    double lastFpsTime = 0.0;
    std::string stats;
};

CTiming& timing()
{
    static CTiming t;
    return t;
}

std::function<void(bool, bool)>& captureListener()
{
    static std::function<void(bool, bool)> listener;
    return listener;
}

// True when the frame ring copies the frame under way.
bool ringTakesFrame(const CTiming& t)
{
    return t.ringLength != 0 && std::nearbyint((t.ringTime + t.frameTime) * 1000.0) >= t.ringInterval;
}

void release(IDirect3DSurface9*& surface)
{
    if (surface) {
        surface->Release();
        surface = nullptr;
    }
}

std::string captureName(const std::string& pattern, int counter)
{
    char buffer[1024];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(buffer, sizeof(buffer), pattern.c_str(), counter);
#pragma GCC diagnostic pop
    return buffer;
}

// The name of the counter's capture, the counter moved past the names of
// files that exist, and then one further.
std::string nextCaptureName(const std::string& pattern, int& counter)
{
    std::string name = captureName(pattern, counter);
    for (int tries = 0; tries < 100000 && std::filesystem::exists(name); ++tries)
        name = captureName(pattern, ++counter);
    ++counter;
    return name;
}

// Makes surface a system-memory copy target matching the back buffer.
bool matchSurface(IDirect3DDevice9* device, const D3DSURFACE_DESC& back, IDirect3DSurface9*& surface)
{
    if (surface) {
        D3DSURFACE_DESC desc{};
        surface->GetDesc(&desc);
        if (desc.Format != back.Format || desc.Width != back.Width || desc.Height != back.Height)
            release(surface);
    }
    if (!surface &&
        FAILED(device->CreateOffscreenPlainSurface(back.Width, back.Height, back.Format, D3DPOOL_SYSTEMMEM, &surface, nullptr)))
        surface = nullptr;
    return surface != nullptr;
}

// Copies the back buffer into surface (re-made when it no longer matches).
bool copyBackBuffer(IDirect3DDevice9* device, IDirect3DSurface9*& surface)
{
    IDirect3DSurface9* back = nullptr;
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)))
        return false;
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    const bool ok = matchSurface(device, desc, surface) && SUCCEEDED(device->GetRenderTargetData(back, surface));
    back->Release();
    return ok;
}

const char* depthSuffix(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_D16: return " (D16)";
    case D3DFMT_D15S1: return " (D15S1)";
    case D3DFMT_D24X8: return " (D24X8)";
    case D3DFMT_D24S8: return " (D24S8)";
    case D3DFMT_D24X4S4: return " (D24X4S4)";
    case D3DFMT_D32: return " (D32)";
    default: return "";
    }
}

void sampleMouse(CMouseState& state)
{
    int cx = 0, cy = 0;
    getCursorClientPosition(cx, cy);
    const D3DSURFACE_DESC& back = getFrameworkBackBufferDesc();
    double bx = cx, by = cy;
    // Client pixels to back-buffer pixels (full screen scales the buffer).
    if (SDL_Window* window = reinterpret_cast<SDL_Window*>(getMainWindow())) {
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        clientToBackBuffer(cx, cy, w, h, back.Width, back.Height, bx, by);
    }
    normaliseMouse(state, bx, by, back.Width, back.Height);
    state.wheel = takeWheelNotches();
    for (int i = 0; i < 3; ++i)
        state.buttons[i] = isMouseButtonDown(i) ? 1 : 0;
}

} // namespace

double CFrameTimeWindow::add(double elapsed)
{
    double* history = arrays[working];
    double* next = arrays[1 - working];
    if (count == size) {
        for (int i = 1; i < size; ++i)
            next[i] = history[i - 1];
        history[size - 1] = elapsed;
    } else {
        for (int i = 1; i <= count; ++i)
            next[i] = history[i - 1];
        history[count] = elapsed;
        ++count;
    }
    next[0] = elapsed;
    std::sort(history, history + count);
    const double median = (count % 2) ? history[count / 2] : (history[count / 2 - 1] + history[count / 2]) * 0.5;
    shortest = history[0];
    longest = history[count - 1];
    working = 1 - working;
    return median;
}

void normaliseMouse(CMouseState& state, double x, double y, double width, double height)
{
    state.x = width > 0 ? float(2.0 * x / width - 1.0) : 0.0f;
    state.y = height > 0 ? float(1.0 - 2.0 * y / height) : 0.0f;
}

bool clientToBackBuffer(double x, double y, int windowWidth, int windowHeight, unsigned backWidth, unsigned backHeight,
    double& backX, double& backY)
{
    backX = x;
    backY = y;
    if (windowWidth <= 0 || windowHeight <= 0 || backWidth == 0 || backHeight == 0)
        return true;
    const d3d9::PresentRect r = d3d9::presentRectangle(windowWidth, windowHeight, backWidth, backHeight);
    backX = (x - r.x) * backWidth / r.width;
    backY = (y - r.y) * backHeight / r.height;
    return r.contains(x, y);
}

HRESULT Frame()
{
    CTiming& t = timing();
    IDirect3DDevice9* device = getFrameworkDevice();
    if (device) {
        const HRESULT hr = device->TestCooperativeLevel();
        if (FAILED(hr)) {
            if (hr == D3DERR_DEVICELOST) {
                endWithoutFrame();
                return S_OK;
            }
            if (hr == D3DERR_DEVICENOTRESET)
                return handleDeviceNotReset();
            return hr;
        }
    }

    const double elapsed = std::min(getFrameTimer().getElapsedTime(), maxElapsedTime);
    t.frameTime = t.window.add(elapsed);
    if (t.fixedStep != 0)
        t.frameTime = t.fixedStep * 0.001;

    const bool moved = isFrameMoving() || isSingleStepPending();
    if (moved) {
        t.appTime += t.frameTime;
        sampleMouse(t.mouse);
        frameMove(std::uint32_t(std::max(0.0, std::nearbyint(t.frameTime * 1000.0))));
        clearTypedCharacters();
        clearSingleStep();
    }

    // The update may have made the device anew (a flight starting in the
    // pilot's video mode): the one taken above may be released.
    device = getFrameworkDevice();
    if (!device)
        return S_OK;
    if (const auto& listener = captureListener())
        listener(t.fixedStep != 0, ringTakesFrame(t));
    renderFrame();
    device = getFrameworkDevice();
    if (!device)
        return S_OK;
    if (hasLoadingSurfaces())
        releaseLoadingSurfacesAfterFrame(getFrameworkBackBufferDesc().MultiSampleType != D3DMULTISAMPLE_NONE);
    if (moved)
        t.previous = t.mouse;

    if (t.fixedStep != 0 && copyBackBuffer(device, t.captureSurface)) {
        D3DXSaveSurfaceToFileA(nextCaptureName(t.fixedPattern, t.captureCounter).c_str(), D3DXIFF_BMP, t.captureSurface, nullptr, nullptr);
    }
    if (t.ringLength != 0) {
        const bool taken = ringTakesFrame(t);
        t.ringTime += t.frameTime;
        if (taken) {
            if (copyBackBuffer(device, t.ring[std::size_t(t.ringWrite)])) {
                t.ringTime = 0.0;
                t.ringWrite = (t.ringWrite + 1) % t.ringLength;
                ++t.ringCaptured;
            }
        }
    }

    ++t.frameCount;
    if (t.appTime - t.lastFpsTime > 0.5) {
        t.fps = t.frameCount / (t.appTime - t.lastFpsTime);
        t.frameCount = 0;
        t.lastFpsTime = t.appTime;
        const D3DSURFACE_DESC& back = getFrameworkBackBufferDesc();
        t.stats = formatString("%.02f fps (%dx%dx%d)", t.fps, int(back.Width), int(back.Height), getVideoMemoryBits(D3DDISPLAYMODE{back.Width, back.Height, 0, back.Format}));
        if (usesDepthBuffer())
            t.stats += depthSuffix(getPresentParameters().AutoDepthStencilFormat);
    }

    device->Present(nullptr, nullptr, nullptr, nullptr);
    noteFrameShown();
    return S_OK;
}

double getFrameTime() { return timing().frameTime; }
double getApplicationTime() { return timing().appTime; }
const CMouseState& getMouseState() { return timing().mouse; }
const CMouseState& getPreviousMouseState() { return timing().previous; }

void setPreviousMousePosition(float x, float y)
{
    timing().previous.x = x;
    timing().previous.y = y;
}

void setMouseStates(const CMouseState& current, const CMouseState& previous)
{
    timing().mouse = current;
    timing().previous = previous;
}

void startFixedStepCapture(const std::string& pattern, int ms)
{
    timing().fixedStep = ms;
    timing().fixedPattern = pattern;
}

void stopFixedStepCapture()
{
    timing().fixedStep = 0;
    release(timing().captureSurface);
}

int frameRingLimit()
{
    const D3DSURFACE_DESC& back = getFrameworkBackBufferDesc();
    const std::int64_t width = back.Width ? std::int64_t(back.Width) : 1024;
    const std::int64_t height = back.Height ? std::int64_t(back.Height) : 768;
    return int(std::max<std::int64_t>(1, frameRingBytes / (width * height * 4)));
}

void startFrameBuffer(int frames, int intervalMs)
{
    CTiming& t = timing();
    if (t.ringLength != 0 || frames <= 0)
        return;
    frames = std::min(frames, frameRingLimit());
    t.ringLength = frames;
    t.ringInterval = intervalMs;
    t.ringWrite = 0;
    t.ringCaptured = 0;
    t.ringTime = 0.0;
    t.ring.assign(std::size_t(frames), nullptr);
}

void stopFrameBuffer()
{
    CTiming& t = timing();
    t.ringLength = 0;
    t.ringInterval = 0;
    t.ringWrite = 0;
    t.ringCaptured = 0;
    for (IDirect3DSurface9*& surface : t.ring)
        release(surface);
    t.ring.clear();
}

void saveBufferedFrames(const std::string& pattern)
{
    CTiming& t = timing();
    if (t.ringLength == 0)
        return;
    ++t.ringSaves;
    const int n = std::min(t.ringCaptured, t.ringLength - 1);
    for (int i = 0; i < n; ++i) {
        const int slot = (t.ringWrite - n + i + t.ringLength) % t.ringLength;
        if (IDirect3DSurface9* surface = t.ring[std::size_t(slot)]) {
            D3DXSaveSurfaceToFileA(nextCaptureName(pattern, t.captureCounter).c_str(), D3DXIFF_BMP, surface, nullptr, nullptr);
        }
    }
}

int getCaptureCounter() { return timing().captureCounter; }

void setFrameCaptureListener(std::function<void(bool fixedStep, bool ring)> listener)
{
    captureListener() = std::move(listener);
}

CCaptureSettings getCaptureSettings()
{
    const CTiming& t = timing();
    return {t.fixedStep, t.fixedPattern, t.ringLength, t.ringInterval, t.ringSaves};
}

std::string formatFpsStats()
{
    const CTiming& t = timing();
    auto inverse = [](double v) { return v > 0.0 ? 1.0 / v : 0.0; };
    return formatString("FPS Med: %.1f (time %.1f), Max: %.1f, Min: %.1f", inverse(t.frameTime), t.frameTime * 1000.0,
        inverse(t.window.getShortest()), inverse(t.window.getLongest()));
}

const std::string& getFrameStats() { return timing().stats; }
double getFps() { return timing().fps; }

void resetFrameTiming()
{
    stopFixedStepCapture();
    stopFrameBuffer();
    timing() = CTiming();
}

} // namespace Brak
