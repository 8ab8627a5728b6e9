// What the device benchmarks share: the vertex layout, device parameters,
// managed buffers and textures, and the raw OpenGL side (a target of the
// back buffer's formats, the same vertices and a textured, coloured program).
#pragma once

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/GlApi.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace benchgl {

struct Vertex {
    float x, y, z;
    D3DCOLOR colour;
    float u, v;
};
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

inline D3DPRESENT_PARAMETERS windowedParameters(UINT width, UINT height, UINT interval)
{
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    p.PresentationInterval = interval;
    return p;
}

inline IDirect3DVertexBuffer9* managedVertices(IDirect3DDevice9* device, const std::vector<Vertex>& vertices)
{
    IDirect3DVertexBuffer9* vb = nullptr;
    device->CreateVertexBuffer(UINT(vertices.size() * sizeof(Vertex)), D3DUSAGE_WRITEONLY, kFvf,
        D3DPOOL_MANAGED, &vb, nullptr);
    void* data = nullptr;
    vb->Lock(0, 0, &data, 0);
    std::memcpy(data, vertices.data(), vertices.size() * sizeof(Vertex));
    vb->Unlock();
    return vb;
}

inline IDirect3DTexture9* managedTexture(IDirect3DDevice9* device, int size, const std::vector<std::uint32_t>& texels)
{
    IDirect3DTexture9* texture = nullptr;
    device->CreateTexture(UINT(size), UINT(size), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
    D3DLOCKED_RECT locked{};
    texture->LockRect(0, &locked, nullptr, 0);
    for (int y = 0; y < size; ++y)
        std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch, &texels[std::size_t(y) * std::size_t(size)],
            std::size_t(size) * 4);
    texture->UnlockRect(0);
    return texture;
}

// The raw side's render target: colour texture and depth-stencil buffer,
// bound, with Direct3D's origin and depth range.
struct RawTarget {
    GLuint fbo = 0, colour = 0, depth = 0;
};

inline RawTarget rawTarget(int width, int height)
{
    using namespace Brak;
    RawTarget t;
    gl::ClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    gl::GenFramebuffers(1, &t.fbo);
    gl::GenTextures(1, &t.colour);
    gl::BindTexture(GL_TEXTURE_2D, t.colour);
    gl::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    gl::GenRenderbuffers(1, &t.depth);
    gl::BindRenderbuffer(GL_RENDERBUFFER, t.depth);
    gl::RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    gl::BindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.colour, 0);
    gl::FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t.depth);
    return t;
}

// A point-sampled texture of one level.
inline GLuint rawTexture(int size, const std::vector<std::uint32_t>& texels)
{
    using namespace Brak;
    GLuint texture = 0;
    gl::GenTextures(1, &texture);
    gl::BindTexture(GL_TEXTURE_2D, texture);
    gl::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size, size, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, texels.data());
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return texture;
}

// The vertices in a buffer of their own, with the layout of kFvf; the vertex
// array stays bound. Sets vao and vbo.
inline void rawVertices(const std::vector<Vertex>& vertices, GLuint& vao, GLuint& vbo)
{
    using namespace Brak;
    gl::GenVertexArrays(1, &vao);
    gl::BindVertexArray(vao);
    gl::GenBuffers(1, &vbo);
    gl::BindBuffer(GL_ARRAY_BUFFER, vbo);
    gl::BufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(), GL_STATIC_DRAW);
    gl::EnableVertexAttribArray(0);
    gl::VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    gl::EnableVertexAttribArray(1);
    gl::VertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(12));
    gl::EnableVertexAttribArray(2);
    gl::VertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(16));
}

// Texture times vertex colour, positions times the matrix "m" (row vectors).
// The program is left in use with its sampler on unit 0; 0 when it does not link.
inline GLuint rawProgram()
{
    using namespace Brak;
    const char* vs = "#version 330 core\nlayout(location=0) in vec3 p; layout(location=1) in vec4 c; layout(location=2) in vec2 t;\n"
                     "uniform mat4 m; out vec4 vc; out vec2 vt;\n"
                     "void main() { gl_Position = vec4(p, 1.0) * m; vc = c; vt = t; }\n";
    const char* fs = "#version 330 core\nin vec4 vc; in vec2 vt; uniform sampler2D s; out vec4 o;\n"
                     "void main() { o = texture(s, vt) * vc; }\n";
    const GLuint program = gl::CreateProgram();
    for (auto [type, source] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
        const GLuint shader = gl::CreateShader(type);
        gl::ShaderSource(shader, 1, &source, nullptr);
        gl::CompileShader(shader);
        gl::AttachShader(program, shader);
        gl::DeleteShader(shader);
    }
    gl::LinkProgram(program);
    GLint linked = 0;
    gl::GetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked)
        return 0;
    gl::UseProgram(program);
    gl::Uniform1i(gl::GetUniformLocation(program, "s"), 0);
    return program;
}

} // namespace benchgl
