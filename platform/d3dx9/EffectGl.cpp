/*
 * Wraps the OpenGL calls and naming rules that effects and texture shaders share. buildProgram
 * turns two source strings into a linked program and gathers the driver's messages in one log, and
 * glslType spells a parameter's type the way those sources need it. newHandles draws from one
 * counter for the whole process. The GL calls need a current context, which glReady tests.
 */
#include "platform/d3dx9/EffectGl.h"

#include <SDL2/SDL.h>

namespace Brak::d3dx9::fx {

// The second test matters because a context can be current before the entry points are loaded, and
// calling through a null pointer would crash.
bool glReady() { return SDL_GL_GetCurrentContext() != nullptr && gl::CreateShader != nullptr; }

GLuint buildProgram(const std::string& vertex, const std::string& fragment, std::string& log)
{
    auto compile = [&log](GLenum type, const std::string& source) {
        const GLuint shader = gl::CreateShader(type);
        const char* text = source.c_str();
        gl::ShaderSource(shader, 1, &text, nullptr);
        gl::CompileShader(shader);
        GLint ok = 0;
        gl::GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            GLint length = 0;
            // The reported length counts the closing NUL and is 0 when there is no log; at least
            // one byte keeps the buffer valid and terminated.
            gl::GetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
            std::string info(std::size_t(std::max(length, 1)), '\0');
            gl::GetShaderInfoLog(shader, GLsizei(info.size()), nullptr, info.data());
            log += std::string(type == GL_VERTEX_SHADER ? "vertex" : "fragment") + " shader failed to compile:\n" +
                   info.c_str() + "\n";
        }
        return shader;
    };
    const GLuint v = compile(GL_VERTEX_SHADER, vertex), f = compile(GL_FRAGMENT_SHADER, fragment);
    // Both stages are compiled before this test so that one call reports the errors of both. A
    // non-empty log means failure, so the caller must pass it in empty.
    if (!log.empty()) {
        gl::DeleteShader(v);
        gl::DeleteShader(f);
        return 0;
    }
    const GLuint program = gl::CreateProgram();
    gl::AttachShader(program, v);
    gl::AttachShader(program, f);
    gl::LinkProgram(program);
    // An attached shader is only marked here; GL frees it once the program goes.
    gl::DeleteShader(v);
    gl::DeleteShader(f);
    GLint ok = 0;
    gl::GetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        gl::GetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        std::string info(std::size_t(std::max(length, 1)), '\0');
        gl::GetProgramInfoLog(program, GLsizei(info.size()), nullptr, info.data());
        log += std::string("program failed to link:\n") + info.c_str() + "\n";
        gl::DeleteProgram(program);
        return 0;
    }
    return program;
}

D3DXHANDLE newHandles(std::size_t count)
{
    // Far from small integers and from null.
    static std::atomic<std::uintptr_t> next{0x100000};
    // Returns the first of count consecutive values: asking for 3 gives 0x100000, and the next
    // call starts at 0x100003.
    return reinterpret_cast<D3DXHANDLE>(next.fetch_add(count));
}

std::string glslType(const Parameter& p)
{
    switch (p.type) {
    case D3DXPT_SAMPLER2D: return "sampler2D";
    case D3DXPT_SAMPLER3D: return "sampler3D";
    case D3DXPT_SAMPLERCUBE: return "samplerCube";
    case D3DXPT_BOOL: return "bool";
    default: break;
    }
    const UINT n = p.rows * p.columns;
    if (n == 1)
        return p.type == D3DXPT_INT ? "int" : "float";
    if (p.rows == 1 || p.columns == 1)
        return (p.type == D3DXPT_INT ? "ivec" : "vec") + std::to_string(n);
    // R rows by C columns: matCxR, read as v * M.
    return "mat" + std::to_string(p.columns) + "x" + std::to_string(p.rows);
}

} // namespace Brak::d3dx9::fx
