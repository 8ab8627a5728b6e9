// Per-draw cost of the Direct3D device against raw OpenGL doing the same
// work in the same run: 2,000 draws of 10 textured triangles at 320x240,
// each draw with its own texture (two alternate), world transform and
// blending state. Every iteration runs device, GL, GL, device (A-B-B-A) and
// times each frame in wall-clock time up to glFinish, since llvmpipe draws
// in its own threads. Counters: milliseconds per frame of each side and the
// median over rounds of their ratio (goal: at most 1.1).
#include "bench/support/Brief.h"
#include "BenchGl.h"
#include "bench/support/Goals.h"
#include "platform/d3d9/Window.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace Brak;
using Clock = std::chrono::steady_clock;

// Two GL contexts on one hidden window draw the same vertices, textures and matrices: the device
// works in the context it created, the raw side in a second one with its own framebuffer, buffers
// and program. Both live in a static scene that is built on first use and reused by later
// repetitions. Each frame method makes its own context current before it starts its clock, so the
// switch is not timed, and returns the seconds its frame took. The benchmark adds these up per
// side and keeps one ratio per round.
constexpr int kWidth = 320, kHeight = 240, kDraws = 2000, kTrianglesPerDraw = 10, kTextureSize = 32;

using benchgl::kFvf;
using benchgl::Vertex;

// Ten small triangles around the origin, clockwise on screen.
std::vector<Vertex> makeTriangles()
{
    std::vector<Vertex> vertices;
    for (int i = 0; i < kTrianglesPerDraw; ++i) {
        const float x = -0.05f + 0.01f * float(i), y = 0.0f, s = 0.02f;
        // Alpha 160 is about 0.63, so the blended draws really mix with the target. The colour
        // runs from yellow (255, 255, 0) at i = 0 to (255, 75, 180) at i = 9.
        const D3DCOLOR c = D3DCOLOR_ARGB(160, 255, 255 - 20 * i, 20 * i);
        // Bottom left, top, bottom right: this winding has to survive culling on both sides.
        // Direct3D drops counter-clockwise triangles by default, and rawFrame declares clockwise
        // as the front.
        vertices.push_back({x - s, y - s, 0.5f, c, 0, 1});
        vertices.push_back({x, y + s, 0.5f, c, 0.5f, 0});
        vertices.push_back({x + s, y - s, 0.5f, c, 1, 1});
    }
    return vertices;
}

std::vector<std::uint32_t> makeTexture(std::uint32_t light)
{
    std::vector<std::uint32_t> texels(kTextureSize * kTextureSize);
    // Bit 2 of x ^ y gives a checkerboard of 4x4 texel squares: (5, 1) gives 4 and is light, (5,
    // 6) gives 3 and is dark.
    for (int y = 0; y < kTextureSize; ++y)
        for (int x = 0; x < kTextureSize; ++x)
            texels[y * kTextureSize + x] = ((x ^ y) & 4) ? light : 0xFF404040u;
    return texels;
}

// One world matrix per draw: a translation over the target.
std::vector<D3DMATRIX> makeWorlds()
{
    std::vector<D3DMATRIX> worlds(kDraws);
    for (int i = 0; i < kDraws; ++i) {
        D3DMATRIX& m = worlds[std::size_t(i)];
        std::memset(&m, 0, sizeof(m));
        m._11 = m._22 = m._33 = m._44 = 1.0f;
        // The draws fill a grid of 50 columns and 40 rows from -0.9 to 0.9: i = 1999 is column 49,
        // row 39 and lands at (0.9, 0.9). The divisors 49 and 39 fit kDraws = 2000, so change them
        // together. The translation sits in the fourth row, as Direct3D's row vectors need.
        m._41 = -0.9f + 1.8f * float(i % 50) / 49.0f;
        m._42 = -0.9f + 1.8f * float(i / 50) / 39.0f;
    }
    return worlds;
}

struct Scene {
    SDL_Window* window = nullptr;
    // Framebuffers and vertex array objects are not shared between GL contexts, so the raw ones
    // below can be used only while rawContext is current.
    SDL_GLContext deviceContext = nullptr, rawContext = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DTexture9* textures[2] = {};
    GLuint rawFbo = 0, rawColour = 0, rawDepth = 0, rawVao = 0, rawVbo = 0, rawTextures[2] = {}, rawProgram = 0;
    // -1 is GL's location for a missing uniform; uploads to it are ignored without an error.
    GLint rawMatrix = -1;
    std::vector<D3DMATRIX> worlds = makeWorlds();
    // Stays false after any early return of the constructor, so the benchmark must check it before
    // it touches another member.
    bool ok = false;

    Scene()
    {
        // The final 0 keeps a driver already chosen in the environment. SDL reads the variable
        // when its video part starts, so it has to be set before the window is made.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (!d3d)
            return;
        window = Brak::d3d9::createWindow("bench", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        D3DPRESENT_PARAMETERS p = benchgl::windowedParameters(kWidth, kHeight, D3DPRESENT_INTERVAL_IMMEDIATE);
        if (!window || FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, reinterpret_cast<HWND>(window), 0, &p, &device)))
            return;
        // Taken before setUpRaw, because creating the second context makes that one current.
        deviceContext = SDL_GL_GetCurrentContext();
        const auto vertices = makeTriangles();
        const std::vector<std::uint32_t> texels[2] = {makeTexture(0xFFFFFFFFu), makeTexture(0xFFFFC080u)};
        vb = benchgl::managedVertices(device, vertices);
        for (int t = 0; t < 2; ++t)
            textures[t] = benchgl::managedTexture(device, kTextureSize, texels[t]);
        ok = setUpRaw(vertices, texels);
    }

    bool setUpRaw(const std::vector<Vertex>& vertices, const std::vector<std::uint32_t> (&texels)[2])
    {
        // SDL makes the new context current, so the objects created below belong to it and not to
        // the device's context.
        rawContext = SDL_GL_CreateContext(window);
        if (!rawContext)
            return false;
        const benchgl::RawTarget target = benchgl::rawTarget(kWidth, kHeight);
        rawFbo = target.fbo;
        rawColour = target.colour;
        rawDepth = target.depth;
        for (int t = 0; t < 2; ++t)
            rawTextures[t] = benchgl::rawTexture(kTextureSize, texels[t]);
        benchgl::rawVertices(vertices, rawVao, rawVbo);
        rawProgram = benchgl::rawProgram();
        const GLint linked = rawProgram != 0;
        if (linked)
            rawMatrix = gl::GetUniformLocation(rawProgram, "m");
        // Hands the window back to the device's context, whether or not the program was built.
        SDL_GL_MakeCurrent(window, deviceContext);
        return linked != 0;
    }

    double deviceFrame()
    {
        SDL_GL_MakeCurrent(window, deviceContext);
        IDirect3DDevice9* d = device;
        const auto start = Clock::now();
        // Depth is cleared although the depth test is off, as in rawFrame, so both sides clear the
        // same buffers. Blue 64 matches the raw side's 0.25, since 0.25 * 255 = 63.75 rounds to
        // 64.
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 64), 1.0f, 0);
        d->BeginScene();
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        // With Direct3D's defaults for the other arguments of stage 0, these three calls give
        // texture times vertex colour in both colour and alpha.
        d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        d->SetFVF(kFvf);
        d->SetStreamSource(0, vb, 0, sizeof(Vertex));
        for (int i = 0; i < kDraws; ++i) {
            // The low bit of i flips with each draw, so neither the texture nor the blend switch
            // repeats from one draw to the next, and a check for unchanged state cannot skip them.
            d->SetTexture(0, textures[i & 1]);
            d->SetTransform(D3DTS_WORLD, &worlds[std::size_t(i)]);
            d->SetRenderState(D3DRS_ALPHABLENDENABLE, (i & 1) ? TRUE : FALSE);
            d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, kTrianglesPerDraw);
        }
        d->EndScene(); // waits for the frame
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    double rawFrame()
    {
        SDL_GL_MakeCurrent(window, rawContext);
        const auto start = Clock::now();
        gl::BindFramebuffer(GL_FRAMEBUFFER, rawFbo);
        gl::Viewport(0, 0, kWidth, kHeight);
        gl::ClearColor(0, 0, 0.25f, 1);
        gl::ClearDepth(1.0);
        gl::Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl::Disable(GL_DEPTH_TEST);
        gl::BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        gl::Enable(GL_CULL_FACE);
        // GL culls back faces by default, so naming clockwise as the front keeps the triangles
        // that the device keeps.
        gl::FrontFace(GL_CW);
        gl::UseProgram(rawProgram);
        gl::BindVertexArray(rawVao);
        gl::ActiveTexture(GL_TEXTURE0);
        for (int i = 0; i < kDraws; ++i) {
            gl::BindTexture(GL_TEXTURE_2D, rawTextures[i & 1]);
            // GL_TRUE makes GL read the 16 floats row by row, so the translation stays in the
            // fourth row of the shader's matrix.
            gl::UniformMatrix4fv(rawMatrix, 1, GL_TRUE, &worlds[std::size_t(i)].m[0][0]);
            if (i & 1)
                gl::Enable(GL_BLEND);
            else
                gl::Disable(GL_BLEND);
            gl::DrawArrays(GL_TRIANGLES, 0, kTrianglesPerDraw * 3);
        }
        // Blocks until the drawing is complete, so that the clock covers the rendering and not
        // just the calls that queue it.
        gl::Finish();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

void BM_PerDrawDeviceVersusRawGL(benchmark::State& state)
{
    benchsupport::setGoals(state, "ratio<=1.1");
    Scene& s = scene();
    if (!s.ok) {
        state.SkipWithError("no device");
        return;
    }
    double deviceSeconds = 0, rawSeconds = 0;
    std::vector<double> ratios; // one per A-B-B-A round: robust to bursts of other load
    for (auto _ : state) {
        double device = s.deviceFrame();
        // Both raw frames lie between the two device frames. If each frame took one unit longer
        // than the last, the extra time would be 0 + 3 for the device and 1 + 2 for GL, and the
        // ratio would stay fair.
        const double raw = s.rawFrame() + s.rawFrame();
        device += s.deviceFrame();
        deviceSeconds += device;
        rawSeconds += raw;
        ratios.push_back(device / raw);
    }
    // Each iteration draws two frames per side, so 100 iterations make 200 frames.
    const double frames = 2.0 * double(state.iterations());
    // Puts the median in the middle slot without a full sort; of four ratios it picks the third
    // smallest. With no ratios the range is empty and the call does nothing, which is why the
    // counter below tests for that case.
    std::nth_element(ratios.begin(), ratios.begin() + std::ptrdiff_t(ratios.size() / 2), ratios.end());
    state.counters["device_ms"] = 1000.0 * deviceSeconds / frames;
    state.counters["gl_ms"] = 1000.0 * rawSeconds / frames;
    state.counters["ratio"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
    state.counters["draws/s"] = benchmark::Counter(double(kDraws) * frames / deviceSeconds);
    SDL_GL_MakeCurrent(s.window, s.deviceContext);
}
BENCHMARK(BM_PerDrawDeviceVersusRawGL)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(benchsupport::minTime(3.0))->Repetitions(benchsupport::repetitions(3));

} // namespace
