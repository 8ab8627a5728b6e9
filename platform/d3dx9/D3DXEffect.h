// D3DX effects and texture shaders of the stand-in.
//
// Effect files are in our own format: FX-style parameters, samplers,
// annotations, techniques and passes, with GLSL 330 bodies for the vertex,
// pixel and texture shader blocks (see EffectParser.h for the grammar).
// D3DXCreateEffect checks everything but the GLSL; ValidateTechnique
// compiles and links a technique's programs.
//
// Handles (D3DXHANDLE) are opaque ids, never reused: a handle of another
// effect, or a name passed as a handle, is refused with D3DERR_INVALIDCALL.
#pragma once

#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DX9Math.h"

using D3DXHANDLE = LPCSTR;

// A macro given to the preprocessor: object-like, Definition may be null
// (empty). Lists end with an entry whose Name is null.
struct D3DXMACRO {
    LPCSTR Name;
    LPCSTR Definition;
};

enum D3DXINCLUDE_TYPE : DWORD {
    D3DXINC_LOCAL = 0, // #include "name"
    D3DXINC_SYSTEM = 1, // #include <name>
};

// Serves #include texts. Open hands out a text (not NUL-terminated) that
// stays valid until Close; the stand-in copies it and closes at once.
struct ID3DXInclude {
    virtual HRESULT Open(D3DXINCLUDE_TYPE includeType, LPCSTR fileName, LPCVOID parentData, LPCVOID* data,
        UINT* bytes) = 0;
    virtual HRESULT Close(LPCVOID data) = 0;

protected:
    ~ID3DXInclude() = default;
};
using LPD3DXINCLUDE = ID3DXInclude*;

// A block of bytes (compiler messages end with a NUL).
struct ID3DXBuffer : IUnknown {
    virtual LPVOID GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;

protected:
    ~ID3DXBuffer() = default;
};
using LPD3DXBUFFER = ID3DXBuffer*;

HRESULT D3DXCreateBuffer(DWORD numBytes, ID3DXBuffer** buffer);

enum D3DXPARAMETER_CLASS : DWORD {
    D3DXPC_SCALAR = 0,
    D3DXPC_VECTOR = 1,
    D3DXPC_MATRIX_ROWS = 2,
    D3DXPC_MATRIX_COLUMNS = 3,
    D3DXPC_OBJECT = 4,
    D3DXPC_STRUCT = 5,
};

enum D3DXPARAMETER_TYPE : DWORD {
    D3DXPT_VOID = 0,
    D3DXPT_BOOL = 1,
    D3DXPT_INT = 2,
    D3DXPT_FLOAT = 3,
    D3DXPT_STRING = 4,
    D3DXPT_TEXTURE = 5,
    D3DXPT_TEXTURE1D = 6,
    D3DXPT_TEXTURE2D = 7,
    D3DXPT_TEXTURE3D = 8,
    D3DXPT_TEXTURECUBE = 9,
    D3DXPT_SAMPLER = 10,
    D3DXPT_SAMPLER1D = 11,
    D3DXPT_SAMPLER2D = 12,
    D3DXPT_SAMPLER3D = 13,
    D3DXPT_SAMPLERCUBE = 14,
    D3DXPT_PIXELSHADER = 15,
    D3DXPT_VERTEXSHADER = 16,
};

struct D3DXEFFECT_DESC {
    LPCSTR Creator;
    UINT Parameters;
    UINT Techniques;
    UINT Functions; // shader blocks
};

// A parameter (samplers included), an element of an array parameter, or an
// annotation. Rows and Columns are those written in the type (float1x3: 1
// and 3; float3x1: 3 and 1); Elements is 0 for a non-array.
struct D3DXPARAMETER_DESC {
    LPCSTR Name;
    LPCSTR Semantic; // null when none
    D3DXPARAMETER_CLASS Class;
    D3DXPARAMETER_TYPE Type;
    UINT Rows;
    UINT Columns;
    UINT Elements;
    UINT Annotations;
    UINT StructMembers;
    DWORD Flags;
    UINT Bytes;
};

struct D3DXTECHNIQUE_DESC {
    LPCSTR Name;
    UINT Passes;
    UINT Annotations;
};

// pVertexShaderFunction/pPixelShaderFunction are null for a fixed-function
// pass, else non-null tokens of the pass's blocks (not byte code).
struct D3DXPASS_DESC {
    LPCSTR Name;
    UINT Annotations;
    const DWORD* pVertexShaderFunction;
    const DWORD* pPixelShaderFunction;
};

// Begin flags: which states are not saved for End to restore.
constexpr DWORD D3DXFX_DONOTSAVESTATE = 0x1;
constexpr DWORD D3DXFX_DONOTSAVESHADERSTATE = 0x2;
constexpr DWORD D3DXFX_DONOTSAVESAMPLERSTATE = 0x4;

struct ID3DXEffectPool; // not supported: pass null

struct ID3DXEffect : IUnknown {
    // Descriptions.
    virtual HRESULT GetDesc(D3DXEFFECT_DESC* desc) = 0;
    virtual HRESULT GetParameterDesc(D3DXHANDLE parameter, D3DXPARAMETER_DESC* desc) = 0;
    virtual HRESULT GetTechniqueDesc(D3DXHANDLE technique, D3DXTECHNIQUE_DESC* desc) = 0;
    virtual HRESULT GetPassDesc(D3DXHANDLE pass, D3DXPASS_DESC* desc) = 0;

    // Handles; null when there is no such object. A null parent means the
    // effect's top-level parameters.
    virtual D3DXHANDLE GetParameter(D3DXHANDLE parent, UINT index) = 0;
    virtual D3DXHANDLE GetParameterByName(D3DXHANDLE parent, LPCSTR name) = 0;
    virtual D3DXHANDLE GetParameterBySemantic(D3DXHANDLE parent, LPCSTR semantic) = 0;
    virtual D3DXHANDLE GetParameterElement(D3DXHANDLE parameter, UINT index) = 0;
    virtual D3DXHANDLE GetTechnique(UINT index) = 0;
    virtual D3DXHANDLE GetTechniqueByName(LPCSTR name) = 0;
    virtual D3DXHANDLE GetPass(D3DXHANDLE technique, UINT index) = 0;
    virtual D3DXHANDLE GetPassByName(D3DXHANDLE technique, LPCSTR name) = 0;
    // Annotations of a parameter, technique or pass; names in any case.
    virtual D3DXHANDLE GetAnnotation(D3DXHANDLE object, UINT index) = 0;
    virtual D3DXHANDLE GetAnnotationByName(D3DXHANDLE object, LPCSTR name) = 0;

    // Values. Setters check the parameter's type and size and write nothing
    // on D3DERR_INVALIDCALL; annotations are read-only.
    virtual HRESULT SetValue(D3DXHANDLE parameter, LPCVOID data, UINT bytes) = 0;
    virtual HRESULT GetValue(D3DXHANDLE parameter, LPVOID data, UINT bytes) = 0;
    virtual HRESULT SetBool(D3DXHANDLE parameter, BOOL value) = 0;
    virtual HRESULT GetBool(D3DXHANDLE parameter, BOOL* value) = 0;
    virtual HRESULT SetBoolArray(D3DXHANDLE parameter, const BOOL* values, UINT count) = 0;
    virtual HRESULT GetBoolArray(D3DXHANDLE parameter, BOOL* values, UINT count) = 0;
    virtual HRESULT SetInt(D3DXHANDLE parameter, INT value) = 0;
    virtual HRESULT GetInt(D3DXHANDLE parameter, INT* value) = 0;
    virtual HRESULT SetIntArray(D3DXHANDLE parameter, const INT* values, UINT count) = 0;
    virtual HRESULT GetIntArray(D3DXHANDLE parameter, INT* values, UINT count) = 0;
    virtual HRESULT SetFloat(D3DXHANDLE parameter, FLOAT value) = 0;
    virtual HRESULT GetFloat(D3DXHANDLE parameter, FLOAT* value) = 0;
    virtual HRESULT SetFloatArray(D3DXHANDLE parameter, const FLOAT* values, UINT count) = 0;
    virtual HRESULT GetFloatArray(D3DXHANDLE parameter, FLOAT* values, UINT count) = 0;
    virtual HRESULT SetVector(D3DXHANDLE parameter, const D3DXVECTOR4* vector) = 0;
    virtual HRESULT GetVector(D3DXHANDLE parameter, D3DXVECTOR4* vector) = 0;
    virtual HRESULT SetVectorArray(D3DXHANDLE parameter, const D3DXVECTOR4* vectors, UINT count) = 0;
    virtual HRESULT GetVectorArray(D3DXHANDLE parameter, D3DXVECTOR4* vectors, UINT count) = 0;
    virtual HRESULT SetMatrix(D3DXHANDLE parameter, const D3DXMATRIX* matrix) = 0;
    virtual HRESULT GetMatrix(D3DXHANDLE parameter, D3DXMATRIX* matrix) = 0;
    virtual HRESULT SetMatrixArray(D3DXHANDLE parameter, const D3DXMATRIX* matrices, UINT count) = 0;
    virtual HRESULT GetMatrixArray(D3DXHANDLE parameter, D3DXMATRIX* matrices, UINT count) = 0;
    virtual HRESULT SetMatrixTranspose(D3DXHANDLE parameter, const D3DXMATRIX* matrix) = 0;
    virtual HRESULT SetString(D3DXHANDLE parameter, LPCSTR string) = 0;
    virtual HRESULT GetString(D3DXHANDLE parameter, LPCSTR* string) = 0;
    virtual HRESULT SetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9* texture) = 0;
    virtual HRESULT GetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9** texture) = 0;
    // Only elements start..end-1 of an array parameter reach the shaders.
    virtual HRESULT SetArrayRange(D3DXHANDLE parameter, UINT start, UINT end) = 0;

    // Techniques.
    virtual HRESULT SetTechnique(D3DXHANDLE technique) = 0;
    virtual D3DXHANDLE GetCurrentTechnique() = 0;
    // Compiles and links the technique's shader passes (fixed-function
    // passes always pass); failures write the info log to the debug output.
    virtual HRESULT ValidateTechnique(D3DXHANDLE technique) = 0;
    virtual HRESULT FindNextValidTechnique(D3DXHANDLE technique, D3DXHANDLE* next) = 0;
    // True for active uniforms and samplers of the technique's programs,
    // their sampler_state textures and parameters its assignments name.
    virtual BOOL IsParameterUsed(D3DXHANDLE parameter, D3DXHANDLE technique) = 0;

    // Drawing: Begin saves what the passes assign (flags 0), End restores
    // it. BeginPass applies a pass and uploads every parameter; later value
    // changes reach the draws through CommitChanges.
    virtual HRESULT Begin(UINT* passes, DWORD flags) = 0;
    virtual HRESULT BeginPass(UINT pass) = 0;
    virtual HRESULT CommitChanges() = 0;
    virtual HRESULT EndPass() = 0;
    virtual HRESULT End() = 0;

    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    // The effect keeps everything across a device reset.
    virtual HRESULT OnLostDevice() = 0;
    virtual HRESULT OnResetDevice() = 0;

protected:
    ~ID3DXEffect() = default;
};
using LPD3DXEFFECT = ID3DXEffect*;

// Compiles an effect text (size bytes, no NUL needed). macros: a list ended
// by a null Name, defined before the text; include: serves #include (null:
// any #include is an error); flags 0; pool null. Errors:
// D3DXERR_INVALIDDATA with "source(line,col): error: text" lines in
// *errors (source empty for the effect's own text, else the include's
// name); D3DERR_INVALIDCALL for a text of size 0 (no message).
HRESULT D3DXCreateEffect(IDirect3DDevice9* device, LPCVOID source, UINT size, const D3DXMACRO* macros,
    ID3DXInclude* include, DWORD flags, ID3DXEffectPool* pool, ID3DXEffect** effect, ID3DXBuffer** errors);
// What D3DXCreateEffect checks of the text, with the same results and
// messages, without a device and without making an effect (our own call).
HRESULT D3DXCheckEffect(LPCVOID source, UINT size, const D3DXMACRO* macros, ID3DXInclude* include,
    ID3DXBuffer** errors);

// Constant tables of texture shaders and compiled shaders.
enum D3DXREGISTER_SET : DWORD {
    D3DXRS_BOOL = 0,
    D3DXRS_INT4 = 1,
    D3DXRS_FLOAT4 = 2,
    D3DXRS_SAMPLER = 3,
};

struct D3DXCONSTANTTABLE_DESC {
    LPCSTR Creator;
    DWORD Version;
    UINT Constants;
};

struct D3DXCONSTANT_DESC {
    LPCSTR Name;
    D3DXREGISTER_SET RegisterSet;
    UINT RegisterIndex;
    UINT RegisterCount;
    D3DXPARAMETER_CLASS Class;
    D3DXPARAMETER_TYPE Type;
    UINT Rows;
    UINT Columns;
    UINT Elements;
    UINT StructMembers;
    UINT Bytes;
    LPCVOID DefaultValue;
};

// The uniforms a compiled texture shader declares (active or not).
struct ID3DXConstantTable : IUnknown {
    virtual LPVOID GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;
    virtual HRESULT GetDesc(D3DXCONSTANTTABLE_DESC* desc) = 0;
    virtual HRESULT GetConstantDesc(D3DXHANDLE constant, D3DXCONSTANT_DESC* desc, UINT* count) = 0;
    virtual D3DXHANDLE GetConstant(D3DXHANDLE parent, UINT index) = 0;
    virtual D3DXHANDLE GetConstantByName(D3DXHANDLE parent, LPCSTR name) = 0;

protected:
    ~ID3DXConstantTable() = default;
};
using LPD3DXCONSTANTTABLE = ID3DXConstantTable*;

// A texture shader: its constants are the active uniforms of its program
// (texCoord and texelSize excepted). Setters write nothing on
// D3DERR_INVALIDCALL (wrong type or size).
struct ID3DXTextureShader : IUnknown {
    virtual HRESULT GetFunction(ID3DXBuffer** function) = 0;
    virtual HRESULT GetDesc(D3DXCONSTANTTABLE_DESC* desc) = 0;
    virtual HRESULT GetConstantDesc(D3DXHANDLE constant, D3DXCONSTANT_DESC* desc, UINT* count) = 0;
    virtual D3DXHANDLE GetConstant(D3DXHANDLE parent, UINT index) = 0;
    virtual D3DXHANDLE GetConstantByName(D3DXHANDLE parent, LPCSTR name) = 0;
    virtual HRESULT SetDefaults() = 0;
    virtual HRESULT SetValue(D3DXHANDLE constant, LPCVOID data, UINT bytes) = 0;
    virtual HRESULT SetBool(D3DXHANDLE constant, BOOL value) = 0;
    virtual HRESULT SetInt(D3DXHANDLE constant, INT value) = 0;
    virtual HRESULT SetIntArray(D3DXHANDLE constant, const INT* values, UINT count) = 0;
    virtual HRESULT SetFloat(D3DXHANDLE constant, FLOAT value) = 0;
    virtual HRESULT SetFloatArray(D3DXHANDLE constant, const FLOAT* values, UINT count) = 0;
    virtual HRESULT SetVector(D3DXHANDLE constant, const D3DXVECTOR4* vector) = 0;
    virtual HRESULT SetMatrix(D3DXHANDLE constant, const D3DXMATRIX* matrix) = 0;

protected:
    ~ID3DXTextureShader() = default;
};
using LPD3DXTEXTURESHADER = ID3DXTextureShader*;

// Compiles the textureshader block named function out of an effect text,
// running the effect preprocessor with macros and include. Only profile
// "tx_1_0" is known (others: D3DERR_INVALIDCALL). *shader receives the
// compiled function for D3DXCreateTextureShader; on failure *errors holds
// the messages (D3DXERR_INVALIDDATA). With a GL context current the GLSL is
// also compiled here, so a body that does not compile fails at once.
HRESULT D3DXCompileShader(LPCSTR source, UINT size, const D3DXMACRO* macros, ID3DXInclude* include, LPCSTR function,
    LPCSTR profile, DWORD flags, ID3DXBuffer** shader, ID3DXBuffer** errors, ID3DXConstantTable** constants);

// Makes a texture shader from a function that D3DXCompileShader produced
// (links its program in the current GL context).
HRESULT D3DXCreateTextureShader(const DWORD* function, ID3DXTextureShader** textureShader);

// Draws every texel of every level of the texture through the shader (the
// body reads texCoord, the texel centre with v = 0 on the top row) into a
// framebuffer of its own, and writes the result into the texture's memory.
// Formats: A8R8G8B8, X8R8G8B8, R5G6B5, A4R4G4B4, A8, L8.
HRESULT D3DXFillTextureTX(IDirect3DTexture9* texture, ID3DXTextureShader* textureShader);
