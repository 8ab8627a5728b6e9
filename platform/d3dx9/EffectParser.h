// The effect format (after the preprocessor), parsed without GL.
//
//   float4x4 worldViewProj : WorldViewProjection <string ui = "x";> = {...};
//   texture mainMap;
//   sampler2D mainSampler : register(s0) = sampler_state { Texture = <mainMap>; MinFilter = Linear; };
//   vertexshader vs { void main() { gl_Position = inPosition * worldViewProj; } }
//   pixelshader ps { void main() { oColor = texture(mainSampler, vec2(0.5)); } }
//   textureshader noise { uniform int time; void main() { oColor = vec4(texCoord, 0.0, 1.0); } }
//   technique t <int level = 1;> { pass p { VertexShader = vs; PixelShader = ps; CullMode = None; } }
//
// Identifiers are case-sensitive; semantics, state names, enumerants and
// annotation names are not. The first error ends the parse.
#pragma once

#include "platform/d3dx9/D3DXEffect.h"
#include "platform/d3dx9/EffectPreprocessor.h"

#include <string>
#include <vector>

namespace Brak::d3dx9::fx {

constexpr UINT kMaxElements = 4096;
// The values all parameters of an effect (or constants of a texture shader)
// hold in all: a short declaration may claim a large array.
constexpr std::size_t kMaxParameterValues = std::size_t(1) << 18;
constexpr UINT kMaxSamplerRegister = 7;

struct Annotation {
    std::string name;
    D3DXPARAMETER_TYPE type = D3DXPT_INT; // BOOL, INT, FLOAT or STRING
    UINT elements = 0; // 0: not an array
    std::vector<DWORD> values; // numbers (float bits for FLOAT)
    std::string text; // STRING
};

// What a state assignment sets.
enum class Target { RenderState, StageState, SamplerState, Texture, VertexShader, PixelShader, Transform };

struct Assignment {
    Target target = Target::RenderState;
    DWORD state = 0; // D3DRS_*, D3DTSS_*, D3DSAMP_* or D3DTS_*
    UINT index = 0; // stage or sampler
    DWORD value = 0; // a number, or float bits for a float state
    bool isFloat = false; // the state holds a float (DEPTHBIAS, BUMPENVMAT..)
    int parameter = -1; // <param>: read at BeginPass and CommitChanges
    int block = -1; // VertexShader/PixelShader: the block; -1 NULL
    std::vector<DWORD> matrix; // Transform: 16 float bits, row by row (or <param>)
};

struct Parameter {
    std::string name, semantic;
    D3DXPARAMETER_CLASS cls = D3DXPC_SCALAR;
    D3DXPARAMETER_TYPE type = D3DXPT_FLOAT;
    UINT rows = 1, columns = 1, elements = 0;
    std::vector<Annotation> annotations;
    std::vector<DWORD> initial; // rows*columns per element; empty: zero
    // Samplers.
    UINT samplerRegister = 0;
    bool hasSamplerState = false;
    int samplerTexture = -1; // the parameter sampler_state names
    std::vector<Assignment> samplerStates;

    bool numeric() const { return type == D3DXPT_BOOL || type == D3DXPT_INT || type == D3DXPT_FLOAT; }
    bool texture() const { return type >= D3DXPT_TEXTURE && type <= D3DXPT_TEXTURECUBE; }
    bool sampler() const { return type >= D3DXPT_SAMPLER && type <= D3DXPT_SAMPLERCUBE; }
    UINT count() const { return elements ? elements : 1; }
    UINT valuesPerElement() const { return rows * columns; }
};

enum class Stage { Vertex, Pixel, Texture };

struct ShaderBlock {
    Stage stage = Stage::Vertex;
    std::string name;
    std::string body; // GLSL without #version
    std::string source; // the include it came from ("" for the effect's own text)
    std::uint32_t line = 1; // the source line the body starts on
};

struct Pass {
    std::string name;
    std::vector<Annotation> annotations;
    std::vector<Assignment> assignments;
    int vertexShader = -1, pixelShader = -1; // both or neither
    bool shaders() const { return vertexShader >= 0; }
};

struct Technique {
    std::string name;
    std::vector<Annotation> annotations;
    std::vector<Pass> passes;
};

struct Effect {
    std::vector<Parameter> parameters;
    std::vector<ShaderBlock> blocks;
    std::vector<Technique> techniques;
};

// Names GLSL bodies see from the stand-in (inputs, outputs, internals).
bool declaredByStandIn(std::string_view name);

// Parses preprocessed text. False, with a "source(line,col): error: text"
// line appended to errors, on the first error.
bool parseEffect(const Preprocessed& text, Effect& effect, std::string& errors);

// Case-insensitive comparison of ASCII names.
bool sameName(std::string_view a, std::string_view b);

} // namespace Brak::d3dx9::fx
