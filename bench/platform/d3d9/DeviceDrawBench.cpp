// 20,000 textured, depth-tested, alpha-blended triangles at 800x600: once
// through the Direct3D device (fixed-function emulation), once through raw
// OpenGL calls with an equivalent hand-written shader, in the same run.
// Each iteration clears, draws and waits for the GPU (glFinish).
#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/GlApi.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace Brak;

constexpr int kWidth = 800, kHeight = 600, kTriangles = 20000, kTextureSize = 64;

struct Vertex {
    float x, y, z;
    D3DCOLOR colour;
    float u, v;
};
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

std::vector<Vertex> makeScene()
{
    std::vector<Vertex> vertices;
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 214013u + 2531011u;
        return float((seed >> 16) & 0x7FFF) / 32767.0f;
    };
    for (int i = 0; i < kTriangles; ++i) {
        const float cx = next() * 2 - 1, cy = next() * 2 - 1, z = next() * 0.9f + 0.05f, s = 0.04f + next() * 0.06f;
        const D3DCOLOR c = D3DCOLOR_ARGB(96 + unsigned(next() * 159), unsigned(next() * 255), unsigned(next() * 255), 255);
        // Clockwise on screen (clip-space y points up).
        vertices.push_back({cx - s, cy - s, z, c, 0, 1});
        vertices.push_back({cx, cy + s, z, c, 0.5f, 0});
        vertices.push_back({cx + s, cy - s, z, c, 1, 1});
    }
    return vertices;
}

std::vector<std::uint32_t> makeTexture()
{
    std::vector<std::uint32_t> texels(kTextureSize * kTextureSize);
    for (int y = 0; y < kTextureSize; ++y)
        for (int x = 0; x < kTextureSize; ++x)
            texels[y * kTextureSize + x] = ((x ^ y) & 8) ? 0xC0FFFFFFu : 0xFF808080u;
    return texels;
}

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
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (!d3d)
            return;
        window = SDL_CreateWindow("bench", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = kWidth;
        p.BackBufferHeight = kHeight;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.Windowed = TRUE;
        p.EnableAutoDepthStencil = TRUE;
        p.AutoDepthStencilFormat = D3DFMT_D24S8;
        p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        if (!window || FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, reinterpret_cast<HWND>(window), 0, &p, &device)))
            return;
        deviceContext = SDL_GL_GetCurrentContext();
        const auto vertices = makeScene();
        const auto texels = makeTexture();
        device->CreateVertexBuffer(UINT(vertices.size() * sizeof(Vertex)), D3DUSAGE_WRITEONLY, kFvf, D3DPOOL_MANAGED, &vb, nullptr);
        void* data = nullptr;
        vb->Lock(0, 0, &data, 0);
        std::memcpy(data, vertices.data(), vertices.size() * sizeof(Vertex));
        vb->Unlock();
        device->CreateTexture(kTextureSize, kTextureSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
        D3DLOCKED_RECT locked{};
        texture->LockRect(0, &locked, nullptr, 0);
        for (int y = 0; y < kTextureSize; ++y)
            std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch, &texels[y * kTextureSize], kTextureSize * 4);
        texture->UnlockRect(0);
        ok = setUpRaw(vertices, texels);
    }

    bool setUpRaw(const std::vector<Vertex>& vertices, const std::vector<std::uint32_t>& texels)
    {
        rawContext = SDL_GL_CreateContext(window);
        if (!rawContext)
            return false;
        gl::ClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        gl::GenFramebuffers(1, &rawFbo);
        gl::GenTextures(1, &rawColour);
        gl::BindTexture(GL_TEXTURE_2D, rawColour);
        gl::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        gl::GenRenderbuffers(1, &rawDepth);
        gl::BindRenderbuffer(GL_RENDERBUFFER, rawDepth);
        gl::RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kWidth, kHeight);
        gl::BindFramebuffer(GL_FRAMEBUFFER, rawFbo);
        gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, rawColour, 0);
        gl::FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rawDepth);
        gl::GenTextures(1, &rawTexture);
        gl::BindTexture(GL_TEXTURE_2D, rawTexture);
        gl::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTextureSize, kTextureSize, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, texels.data());
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl::GenVertexArrays(1, &rawVao);
        gl::BindVertexArray(rawVao);
        gl::GenBuffers(1, &rawVbo);
        gl::BindBuffer(GL_ARRAY_BUFFER, rawVbo);
        gl::BufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(), GL_STATIC_DRAW);
        gl::EnableVertexAttribArray(0);
        gl::VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
        gl::EnableVertexAttribArray(1);
        gl::VertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(12));
        gl::EnableVertexAttribArray(2);
        gl::VertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(16));
        const char* vs = "#version 330 core\nlayout(location=0) in vec3 p; layout(location=1) in vec4 c; layout(location=2) in vec2 t;\n"
                         "uniform mat4 m; out vec4 vc; out vec2 vt;\n"
                         "void main() { gl_Position = vec4(p, 1.0) * m; vc = c; vt = t; }\n";
        const char* fs = "#version 330 core\nin vec4 vc; in vec2 vt; uniform sampler2D s; out vec4 o;\n"
                         "void main() { o = texture(s, vt) * vc; }\n";
        rawProgram = gl::CreateProgram();
        for (auto [type, source] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
            const GLuint shader = gl::CreateShader(type);
            gl::ShaderSource(shader, 1, &source, nullptr);
            gl::CompileShader(shader);
            gl::AttachShader(rawProgram, shader);
            gl::DeleteShader(shader);
        }
        gl::LinkProgram(rawProgram);
        gl::UseProgram(rawProgram);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        gl::UniformMatrix4fv(gl::GetUniformLocation(rawProgram, "m"), 1, GL_TRUE, identity);
        gl::Uniform1i(gl::GetUniformLocation(rawProgram, "s"), 0);
        GLint linked = 0;
        gl::GetProgramiv(rawProgram, GL_LINK_STATUS, &linked);
        SDL_GL_MakeCurrent(window, deviceContext);
        return linked != 0;
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

void BM_DeviceFixedFunction(benchmark::State& state)
{
    Scene& s = scene();
    if (!s.ok) {
        state.SkipWithError("no device");
        return;
    }
    SDL_GL_MakeCurrent(s.window, s.deviceContext);
    IDirect3DDevice9* d = s.device;
    for (auto _ : state) {
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 64), 1.0f, 0);
        d->BeginScene();
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        d->SetTexture(0, s.texture);
        d->SetFVF(kFvf);
        d->SetStreamSource(0, s.vb, 0, sizeof(Vertex));
        d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, kTriangles);
        d->EndScene(); // waits for the frame
    }
    state.counters["triangles/s"] = benchmark::Counter(double(kTriangles) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DeviceFixedFunction)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_RawOpenGL(benchmark::State& state)
{
    Scene& s = scene();
    if (!s.ok) {
        state.SkipWithError("no device");
        return;
    }
    SDL_GL_MakeCurrent(s.window, s.rawContext);
    for (auto _ : state) {
        gl::BindFramebuffer(GL_FRAMEBUFFER, s.rawFbo);
        gl::Viewport(0, 0, kWidth, kHeight);
        gl::ClearColor(0, 0, 0.25f, 1);
        gl::ClearDepth(1.0);
        gl::DepthMask(GL_TRUE);
        gl::Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl::Enable(GL_DEPTH_TEST);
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
        gl::Finish();
    }
    state.counters["triangles/s"] = benchmark::Counter(double(kTriangles) * double(state.iterations()), benchmark::Counter::kIsRate);
    SDL_GL_MakeCurrent(s.window, s.deviceContext);
}
BENCHMARK(BM_RawOpenGL)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
