// 20,000 textured, depth-tested, alpha-blended triangles at 800x600: through
// the Direct3D device (fixed-function emulation) and through raw OpenGL
// calls with an equivalent hand-written shader, in the same run, in the order
// device, raw, raw, device so that drift in the machine's speed cancels out.
// Each iteration clears, draws and waits for the GPU (glFinish). The software
// rasteriser draws in its own threads, so times are wall-clock times.
//
// A last case presents a cleared screen with the default interval of one
// and reports the cores the process uses meanwhile (the idle screen's cost).
#include "bench/support/Brief.h"
#include "BenchGl.h"
#include "platform/d3d9/Window.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace Brak;

// Times the same picture drawn by two renderers and keeps the results for a ratio. One Scene,
// built by the first case that asks for it, holds a hidden window with two GL contexts, the
// device's and one for the raw calls; each drawing case makes its own context current before it
// starts the clock. The four drawing cases leave their seconds per frame in two global arrays,
// which BM_DeviceOverRaw reads, so it has to run after them. The idle and StretchRect cases borrow
// the Scene's Direct3D objects, while the float loop needs no device.
constexpr int kWidth = 800, kHeight = 600, kTriangles = 20000, kTextureSize = 64;

using benchgl::kFvf;
using benchgl::Vertex;

// The seed is fixed, so every run draws the same triangles. next steps a linear congruential
// generator, whose unsigned product wraps modulo 2^32, and scales 15 of its bits to 0 to 1: the
// first step gives 2644521496, the bits 7584 and the value 0.231, so the first cx is about -0.537.
std::vector<Vertex> makeScene()
{
    std::vector<Vertex> vertices;
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 214013u + 2531011u;
        return float((seed >> 16) & 0x7FFF) / 32767.0f;
    };
    for (int i = 0; i < kTriangles; ++i) {
        // Positions are already in clip space. With s from 0.04 to 0.10 a triangle is 32 to 80
        // pixels wide on the 800 pixel target, and z stays within 0.05 to 0.95, clear of both ends
        // of the depth range.
        const float cx = next() * 2 - 1, cy = next() * 2 - 1, z = next() * 0.9f + 0.05f, s = 0.04f + next() * 0.06f;
        const D3DCOLOR c = D3DCOLOR_ARGB(96 + unsigned(next() * 159), unsigned(next() * 255), unsigned(next() * 255), 255);
        // Clockwise on screen (clip-space y points up).
        vertices.push_back({cx - s, cy - s, z, c, 0, 1});
        vertices.push_back({cx, cy + s, z, c, 0.5f, 0});
        vertices.push_back({cx + s, cy - s, z, c, 1, 1});
    }
    return vertices;
}

// A checkerboard of 8 by 8 texel squares: bit 3 of x ^ y is set where just one coordinate lies in
// an odd square. Texel (8, 0) is white with alpha 192, (8, 8) opaque grey.
std::vector<std::uint32_t> makeTexture()
{
    std::vector<std::uint32_t> texels(kTextureSize * kTextureSize);
    for (int y = 0; y < kTextureSize; ++y)
        for (int x = 0; x < kTextureSize; ++x)
            texels[y * kTextureSize + x] = ((x ^ y) & 8) ? 0xC0FFFFFFu : 0xFF808080u;
    return texels;
}

// ok becomes true only as the last step, once the device and the raw side are both set up, so a
// case has to check it before using any other member.
struct Scene {
    SDL_Window* window = nullptr;
    SDL_GLContext deviceContext = nullptr, rawContext = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DTexture9* texture = nullptr;
    GLuint rawFbo = 0, rawColour = 0, rawDepth = 0, rawVao = 0, rawVbo = 0, rawTexture = 0, rawProgram = 0;
    bool ok = false;

    Scene()
    {
        // The 0 keeps a driver already chosen in the environment. This has to come before SDL's
        // video starts.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (!d3d)
            return;
        window = Brak::d3d9::createWindow("bench", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        D3DPRESENT_PARAMETERS p = benchgl::windowedParameters(kWidth, kHeight, D3DPRESENT_INTERVAL_IMMEDIATE);
        if (!window || FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, reinterpret_cast<HWND>(window), 0, &p, &device)))
            return;
        deviceContext = SDL_GL_GetCurrentContext();
        const auto vertices = makeScene();
        const auto texels = makeTexture();
        vb = benchgl::managedVertices(device, vertices);
        texture = benchgl::managedTexture(device, kTextureSize, texels);
        ok = setUpRaw(vertices, texels);
    }

    bool setUpRaw(const std::vector<Vertex>& vertices, const std::vector<std::uint32_t>& texels)
    {
        // SDL makes the new context current, so the GL objects below are created in it. Vertex
        // arrays and framebuffers are not shared between contexts, so they can be used only while
        // rawContext is current.
        rawContext = SDL_GL_CreateContext(window);
        if (!rawContext)
            return false;
        const benchgl::RawTarget target = benchgl::rawTarget(kWidth, kHeight);
        rawFbo = target.fbo;
        rawColour = target.colour;
        rawDepth = target.depth;
        rawTexture = benchgl::rawTexture(kTextureSize, texels);
        benchgl::rawVertices(vertices, rawVao, rawVbo);
        rawProgram = benchgl::rawProgram();
        const GLint linked = rawProgram != 0;
        if (linked) {
            const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            gl::UniformMatrix4fv(gl::GetUniformLocation(rawProgram, "m"), 1, GL_TRUE, identity);
        }
        SDL_GL_MakeCurrent(window, deviceContext);
        return linked != 0;
    }
};

// Built once on first use; if the set-up fails, it is not tried again and each case that needs the
// scene skips.
Scene& scene()
{
    static Scene s;
    return s;
}

// Wall time per frame of each side's two runs (the last call of a run is
// the measured one), for the ratio.
double deviceSeconds[2], rawSeconds[2];

// Called right after the timed loop. Returns 0 without iterations, the value BM_DeviceOverRaw
// takes for a case that has not run.
double secondsPerIteration(std::chrono::steady_clock::time_point start, const benchmark::State& state)
{
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return state.iterations() ? total / double(state.iterations()) : 0.0;
}

void BM_DeviceFixedFunction(benchmark::State& state, int run)
{
    Scene& s = scene();
    if (!s.ok) {
        state.SkipWithError("no device");
        return;
    }
    SDL_GL_MakeCurrent(s.window, s.deviceContext);
    IDirect3DDevice9* d = s.device;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 64), 1.0f, 0);
        d->BeginScene();
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        // Stage 0 multiplies colour by default but passes the texture's alpha alone, so the alpha
        // operation has to be set to match the raw shader's texture times vertex colour.
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        d->SetTexture(0, s.texture);
        d->SetFVF(kFvf);
        d->SetStreamSource(0, s.vb, 0, sizeof(Vertex));
        d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, kTriangles);
        d->EndScene(); // waits for the frame
    }
    deviceSeconds[run] = secondsPerIteration(start, state);
    state.counters["triangles/s"] = benchmark::Counter(double(kTriangles) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RawOpenGL(benchmark::State& state, int run)
{
    Scene& s = scene();
    if (!s.ok) {
        state.SkipWithError("no device");
        return;
    }
    SDL_GL_MakeCurrent(s.window, s.rawContext);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        gl::BindFramebuffer(GL_FRAMEBUFFER, s.rawFbo);
        gl::Viewport(0, 0, kWidth, kHeight);
        // 0.25 of 255 rounds to 64, the blue that the device case clears to.
        gl::ClearColor(0, 0, 0.25f, 1);
        gl::ClearDepth(1.0);
        // glClear leaves depth alone while depth writes are masked, so the mask comes first.
        gl::DepthMask(GL_TRUE);
        gl::Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl::Enable(GL_DEPTH_TEST);
        // This comparison, and the culling below with clockwise fronts, match the Direct3D
        // defaults that the device case leaves in place.
        gl::DepthFunc(GL_LEQUAL);
        gl::Enable(GL_BLEND);
        gl::BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        gl::Enable(GL_CULL_FACE);
        gl::FrontFace(GL_CW);
        gl::UseProgram(s.rawProgram);
        gl::BindVertexArray(s.rawVao);
        gl::ActiveTexture(GL_TEXTURE0);
        gl::BindTexture(GL_TEXTURE_2D, s.rawTexture);
        gl::DrawArrays(GL_TRIANGLES, 0, kTriangles * 3);
        // Matches the wait in EndScene; without it the loop would time little more than the
        // handing over of commands.
        gl::Finish();
    }
    rawSeconds[run] = secondsPerIteration(start, state);
    state.counters["triangles/s"] = benchmark::Counter(double(kTriangles) * double(state.iterations()), benchmark::Counter::kIsRate);
    SDL_GL_MakeCurrent(s.window, s.deviceContext);
}

// The two sides' mean wall time per frame, device over raw.
void BM_DeviceOverRaw(benchmark::State& state)
{
    for (auto _ : state) {
    }
    // Each side's sum can stand for its mean, as the halves cancel: 6 and 8 ms against 5 and 5 ms
    // give 14 / 10 = 1.4.
    const double device = deviceSeconds[0] + deviceSeconds[1], raw = rawSeconds[0] + rawSeconds[1];
    if (deviceSeconds[0] == 0 || deviceSeconds[1] == 0 || rawSeconds[0] == 0 || rawSeconds[1] == 0) {
        state.SkipWithError("run all four device and raw cases first");
        return;
    }
    state.counters["device/raw"] = device / raw;
}

// The cases run in the order of registration. If each ran 1 ms slower than the one before, the
// device would gain 0 + 3 ms and the raw side 1 + 2 ms, the same sum.
BENCHMARK_CAPTURE(BM_DeviceFixedFunction, a1, 0)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(1.0))->UseRealTime();
BENCHMARK_CAPTURE(BM_RawOpenGL, b1, 0)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(1.0))->UseRealTime();
BENCHMARK_CAPTURE(BM_RawOpenGL, b2, 1)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(1.0))->UseRealTime();
BENCHMARK_CAPTURE(BM_DeviceFixedFunction, a2, 1)->Unit(benchmark::kMillisecond)->MinTime(benchsupport::minTime(1.0))->UseRealTime();
BENCHMARK(BM_DeviceOverRaw)->Iterations(benchsupport::iterations(1));

// User and system time of all threads together, so it can grow faster than the wall clock.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// A cleared 800x600 screen presented with the default interval: the cores
// the whole process (rasteriser threads included) uses per second of wall
// time. Unpaced, this is several; paced to the display, a small fraction.
void BM_IdlePresentCores(benchmark::State& state)
{
    Scene& s = scene(); // brings up video and the offscreen driver
    if (!s.ok) {
        state.SkipWithError("no device");
        return;
    }
    // The interval is part of a device's parameters and the shared device presents immediately, so
    // this case needs a window and a device of its own.
    SDL_Window* window = Brak::d3d9::createWindow("idle", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    D3DPRESENT_PARAMETERS p = benchgl::windowedParameters(kWidth, kHeight, D3DPRESENT_INTERVAL_ONE);
    IDirect3DDevice9* device = nullptr;
    if (!window || FAILED(s.d3d->CreateDevice(0, D3DDEVTYPE_HAL, reinterpret_cast<HWND>(window), 0, &p, &device))) {
        if (window)
            SDL_DestroyWindow(window);
        state.SkipWithError("no device");
        return;
    }
    auto frame = [device] {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        device->BeginScene();
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    };
    // The pacing starts once a driver that ignores the interval is found out.
    for (int i = 0; i < 40; ++i)
        frame();
    const double cpu = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        frame();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // CPU seconds per wall second: 0.2 s of CPU over 240 frames that take 4 s gives 0.05 cores.
    state.counters["cores"] = (processCpuSeconds() - cpu) / wall;
    state.counters["frames/s"] = double(state.iterations()) / wall;
    device->Release();
    SDL_DestroyWindow(window);
    SDL_GL_MakeCurrent(s.window, s.deviceContext);
}
BENCHMARK(BM_IdlePresentCores)->Iterations(benchsupport::iterations(240))->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

namespace {

// The loading screen's stretch: a 1024x768 picture onto a 1920x1080 screen
// with the linear filter. The device's StretchRect between two system-memory
// surfaces (all CPU work), against the per-pixel floating-point loop with
// four roundings per pixel that it replaced.
constexpr int kPictureWidth = 1024, kPictureHeight = 768, kScreenWidth = 1920, kScreenHeight = 1080;

// The argument picks the filter, and null rectangles mean the whole of both surfaces. The surfaces
// are made and released outside the timed loop.
void BM_StretchRect(benchmark::State& state)
{
    Scene& s = scene();
    if (!s.ok) {
        state.SkipWithError("no device");
        return;
    }
    SDL_GL_MakeCurrent(s.window, s.deviceContext);
    IDirect3DSurface9* picture = nullptr;
    IDirect3DSurface9* screen = nullptr;
    s.device->CreateOffscreenPlainSurface(kPictureWidth, kPictureHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &picture, nullptr);
    s.device->CreateOffscreenPlainSurface(kScreenWidth, kScreenHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &screen, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.device->StretchRect(picture, nullptr, screen, nullptr, D3DTEXTUREFILTERTYPE(state.range(0))));
    picture->Release();
    screen->Release();
}
BENCHMARK(BM_StretchRect)->Arg(D3DTEXF_LINEAR)->Arg(D3DTEXF_POINT)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StretchRectFloatLoop(benchmark::State& state)
{
    std::vector<std::uint32_t> pixels(std::size_t(kPictureWidth) * kPictureHeight, 0xFF336699u), out(std::size_t(kScreenWidth) * kScreenHeight);
    const int sw = kPictureWidth, sh = kPictureHeight, dw = kScreenWidth, dh = kScreenHeight;
    for (auto _ : state) {
        for (int y = 0; y < dh; ++y) {
            for (int x = 0; x < dw; ++x) {
                // Maps pixel centres to pixel centres: x = 960 gives 960.5 * 1024 / 1920 - 0.5 =
                // 511.77, so columns 511 and 512 are mixed with tx = 0.77. The clamp holds the
                // edges, as x = 0 gives -0.23 and x = 1919 gives 1023.23.
                const float fx = std::clamp((float(x) + 0.5f) * float(sw) / float(dw) - 0.5f, 0.0f, float(sw - 1));
                const float fy = std::clamp((float(y) + 0.5f) * float(sh) / float(dh) - 0.5f, 0.0f, float(sh - 1));
                // After the clamp the cast rounds down, and in the last column or row the
                // neighbour is the pixel itself, so no read goes past the picture.
                const int x0 = int(fx), y0 = int(fy), x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
                const float tx = fx - float(x0), ty = fy - float(y0);
                auto at = [&](int px, int py) { return pixels[std::size_t(py) * sw + std::size_t(px)]; };
                std::uint32_t result = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    auto ch = [&](std::uint32_t c) { return float((c >> shift) & 0xFF); };
                    const float top = ch(at(x0, y0)) * (1 - tx) + ch(at(x1, y0)) * tx;
                    const float bottom = ch(at(x0, y1)) * (1 - tx) + ch(at(x1, y1)) * tx;
                    // A weighted mean of bytes stays within 0 to 255, so a channel cannot spill
                    // into the next one.
                    result |= std::uint32_t(std::lround(top * (1 - ty) + bottom * ty)) << shift;
                }
                out[std::size_t(y) * dw + x] = result;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_StretchRectFloatLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
