// GL helpers shared by effects and texture shaders. Internal to platform/.
#pragma once

#include "platform/d3d9/DeviceImpl.h"
#include "platform/d3dx9/EffectParser.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <string>

namespace Brak::d3dx9::fx {

// True when a GL context is current on this thread and the entry points are
// loaded (a device exists).
bool glReady();

// Compiles and links a vertex and fragment source; 0 with the info logs in
// log when either fails.
GLuint buildProgram(const std::string& vertex, const std::string& fragment, std::string& log);

// Opaque handles, never reused (by any effect or texture shader).
D3DXHANDLE newHandles(std::size_t count);

// The GLSL type of a numeric parameter or sampler ("vec3", "mat4x2",
// "sampler2D"), without its array count.
std::string glslType(const Parameter& p);

} // namespace Brak::d3dx9::fx

namespace Brak::d3dx9 {

// Preprocesses and parses an effect text; false with the messages in errors.
bool compileEffectText(LPCVOID source, UINT size, const D3DXMACRO* macros, ID3DXInclude* include, fx::Effect& effect,
    std::string& errors);
// A new buffer holding a copy of the bytes.
HRESULT makeBuffer(const void* data, std::size_t size, ID3DXBuffer** buffer);
// Compiler messages as a NUL-terminated buffer (nothing when errors is null).
HRESULT writeMessages(const std::string& text, ID3DXBuffer** errors);

} // namespace Brak::d3dx9

namespace Brak::d3dx9 {

// A float's bits as a DWORD and back, as effect values are stored.
inline DWORD floatBits(float f) { return std::bit_cast<DWORD>(f); }
inline float bitsFloat(DWORD v) { return std::bit_cast<float>(v); }

// Converts one value between BOOL, INT and FLOAT representations.
inline DWORD convert(D3DXPARAMETER_TYPE to, D3DXPARAMETER_TYPE from, DWORD v)
{
    if (to == from)
        return v;
    if (from == D3DXPT_FLOAT) {
        const float f = bitsFloat(v);
        return to == D3DXPT_BOOL ? (f != 0.0f ? 1 : 0) : DWORD(INT(f));
    }
    if (to == D3DXPT_FLOAT)
        return floatBits(from == D3DXPT_BOOL ? (v ? 1.0f : 0.0f) : float(INT(v)));
    return to == D3DXPT_BOOL ? (v ? 1 : 0) : v;
}

} // namespace Brak::d3dx9
