// OpenGL 3.3 core entry points of the device, loaded through SDL once a
// context is current. They live in Brak::gl (gl::Clear, gl::DrawArrays, …) so
// they never clash with a system libGL's exported names.
#pragma once

#include <GL/glcorearb.h>

#include <cstddef>

// The one list behind the pointers: each entry gives a pointer type and a GL name without its gl
// prefix, and X decides what to make of them. X(PFNGLCLEARPROC, Clear) becomes an extern
// declaration below, a null definition in GlApi.cpp and a lookup of "glClear" in load, so a new
// function needs one new line. Spell the name as GL does, since the lookup string is built from
// it. Every entry is mandatory, as load stops at the first it cannot find; a function that may be
// absent has to stay out, as ClipControl does.
#define BRAK_GL_FUNCTIONS(X) \
    X(PFNGLGETSTRINGPROC, GetString) \
    X(PFNGLGETINTEGERVPROC, GetIntegerv) \
    X(PFNGLGETERRORPROC, GetError) \
    X(PFNGLENABLEPROC, Enable) \
    X(PFNGLDISABLEPROC, Disable) \
    X(PFNGLVIEWPORTPROC, Viewport) \
    X(PFNGLSCISSORPROC, Scissor) \
    X(PFNGLCLEARCOLORPROC, ClearColor) \
    X(PFNGLCLEARDEPTHPROC, ClearDepth) \
    X(PFNGLCLEARSTENCILPROC, ClearStencil) \
    X(PFNGLCLEARPROC, Clear) \
    X(PFNGLCOLORMASKPROC, ColorMask) \
    X(PFNGLDEPTHMASKPROC, DepthMask) \
    X(PFNGLDEPTHFUNCPROC, DepthFunc) \
    X(PFNGLDEPTHRANGEPROC, DepthRange) \
    X(PFNGLBLENDFUNCPROC, BlendFunc) \
    X(PFNGLBLENDEQUATIONPROC, BlendEquation) \
    X(PFNGLCULLFACEPROC, CullFace) \
    X(PFNGLFRONTFACEPROC, FrontFace) \
    X(PFNGLPOLYGONMODEPROC, PolygonMode) \
    X(PFNGLPOLYGONOFFSETPROC, PolygonOffset) \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers) \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers) \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer) \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D) \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer) \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus) \
    X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer) \
    X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers) \
    X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers) \
    X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer) \
    X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage) \
    X(PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC, RenderbufferStorageMultisample) \
    X(PFNGLGETRENDERBUFFERPARAMETERIVPROC, GetRenderbufferParameteriv) \
    X(PFNGLGENTEXTURESPROC, GenTextures) \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures) \
    X(PFNGLBINDTEXTUREPROC, BindTexture) \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture) \
    X(PFNGLTEXIMAGE2DPROC, TexImage2D) \
    X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D) \
    X(PFNGLTEXIMAGE3DPROC, TexImage3D) \
    X(PFNGLTEXPARAMETERIPROC, TexParameteri) \
    X(PFNGLTEXPARAMETERIVPROC, TexParameteriv) \
    X(PFNGLGENERATEMIPMAPPROC, GenerateMipmap) \
    X(PFNGLPIXELSTOREIPROC, PixelStorei) \
    X(PFNGLREADPIXELSPROC, ReadPixels) \
    X(PFNGLGETTEXIMAGEPROC, GetTexImage) \
    X(PFNGLGENSAMPLERSPROC, GenSamplers) \
    X(PFNGLDELETESAMPLERSPROC, DeleteSamplers) \
    X(PFNGLBINDSAMPLERPROC, BindSampler) \
    X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri) \
    X(PFNGLSAMPLERPARAMETERFPROC, SamplerParameterf) \
    X(PFNGLSAMPLERPARAMETERFVPROC, SamplerParameterfv) \
    X(PFNGLGETSAMPLERPARAMETERFVPROC, GetSamplerParameterfv) \
    X(PFNGLGENBUFFERSPROC, GenBuffers) \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers) \
    X(PFNGLBINDBUFFERPROC, BindBuffer) \
    X(PFNGLBUFFERDATAPROC, BufferData) \
    X(PFNGLBUFFERSUBDATAPROC, BufferSubData) \
    X(PFNGLGETBUFFERSUBDATAPROC, GetBufferSubData) \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays) \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays) \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray) \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray) \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray) \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer) \
    X(PFNGLVERTEXATTRIB4FPROC, VertexAttrib4f) \
    X(PFNGLCREATESHADERPROC, CreateShader) \
    X(PFNGLSHADERSOURCEPROC, ShaderSource) \
    X(PFNGLCOMPILESHADERPROC, CompileShader) \
    X(PFNGLGETSHADERIVPROC, GetShaderiv) \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog) \
    X(PFNGLDELETESHADERPROC, DeleteShader) \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram) \
    X(PFNGLATTACHSHADERPROC, AttachShader) \
    X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation) \
    X(PFNGLLINKPROGRAMPROC, LinkProgram) \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv) \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog) \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram) \
    X(PFNGLUSEPROGRAMPROC, UseProgram) \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation) \
    X(PFNGLUNIFORM1IPROC, Uniform1i) \
    X(PFNGLUNIFORM1FPROC, Uniform1f) \
    X(PFNGLUNIFORM2FPROC, Uniform2f) \
    X(PFNGLUNIFORM4FVPROC, Uniform4fv) \
    X(PFNGLUNIFORM3FVPROC, Uniform3fv) \
    X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv) \
    X(PFNGLUNIFORMMATRIX3FVPROC, UniformMatrix3fv) \
    X(PFNGLUNIFORMMATRIX2FVPROC, UniformMatrix2fv) \
    X(PFNGLUNIFORMMATRIX2X3FVPROC, UniformMatrix2x3fv) \
    X(PFNGLUNIFORMMATRIX2X4FVPROC, UniformMatrix2x4fv) \
    X(PFNGLUNIFORMMATRIX3X2FVPROC, UniformMatrix3x2fv) \
    X(PFNGLUNIFORMMATRIX3X4FVPROC, UniformMatrix3x4fv) \
    X(PFNGLUNIFORMMATRIX4X2FVPROC, UniformMatrix4x2fv) \
    X(PFNGLUNIFORMMATRIX4X3FVPROC, UniformMatrix4x3fv) \
    X(PFNGLUNIFORM1FVPROC, Uniform1fv) \
    X(PFNGLUNIFORM2FVPROC, Uniform2fv) \
    X(PFNGLUNIFORM1IVPROC, Uniform1iv) \
    X(PFNGLUNIFORM2IVPROC, Uniform2iv) \
    X(PFNGLUNIFORM3IVPROC, Uniform3iv) \
    X(PFNGLUNIFORM4IVPROC, Uniform4iv) \
    X(PFNGLDRAWBUFFERSPROC, DrawBuffers) \
    X(PFNGLDRAWARRAYSPROC, DrawArrays) \
    X(PFNGLDRAWELEMENTSPROC, DrawElements) \
    X(PFNGLDRAWELEMENTSBASEVERTEXPROC, DrawElementsBaseVertex) \
    X(PFNGLFINISHPROC, Finish) \
    X(PFNGLGENQUERIESPROC, GenQueries) \
    X(PFNGLDELETEQUERIESPROC, DeleteQueries) \
    X(PFNGLBEGINQUERYPROC, BeginQuery) \
    X(PFNGLENDQUERYPROC, EndQuery) \
    X(PFNGLGETQUERYOBJECTUIVPROC, GetQueryObjectuiv) \
    X(PFNGLSTENCILFUNCPROC, StencilFunc) \
    X(PFNGLSTENCILOPPROC, StencilOp) \
    X(PFNGLSTENCILMASKPROC, StencilMask) \
    X(PFNGLISENABLEDPROC, IsEnabled)

namespace Brak::gl {
// Each name is a variable holding a function address, not a function, which is what lets load put
// a counting wrapper in its place without a change at the call sites. The variables are defined in
// GlApi.cpp and start as null, so none may be called before load has set it.
#define BRAK_GL_DECLARE(type, name) extern type name;
BRAK_GL_FUNCTIONS(BRAK_GL_DECLARE)
#undef BRAK_GL_DECLARE

// Loads every entry point of the current context; false names the first
// missing one in *missing. glClipControl is optional (null when absent).
// The entry points that make and delete objects count what they make.
bool load(const char** missing);
// Became core in OpenGL 4.5, so a 3.3 context may lack it. Its absence neither fails load nor
// writes *missing, so test the pointer for null before calling. A load that fails on a listed
// function returns before reaching this one and leaves its old value.
extern PFNGLCLIPCONTROLPROC ClipControl;

// Every kind of object the entry points above make, with the pair of calls
// that makes and deletes it.
#define BRAK_GL_OBJECT_KINDS(X) \
    X(Buffer, GenBuffers, DeleteBuffers) \
    X(Texture, GenTextures, DeleteTextures) \
    X(VertexArray, GenVertexArrays, DeleteVertexArrays) \
    X(Framebuffer, GenFramebuffers, DeleteFramebuffers) \
    X(Renderbuffer, GenRenderbuffers, DeleteRenderbuffers) \
    X(Sampler, GenSamplers, DeleteSamplers) \
    X(Query, GenQueries, DeleteQueries) \
    X(Shader, CreateShader, DeleteShader) \
    X(Program, CreateProgram, DeleteProgram)

// The values run from 0 in list order, Buffer = 0 up to Program = 8, and GlApi.cpp uses them
// directly as indexes into its array of name sets, so they must stay without gaps. A new kind
// needs one line in BRAK_GL_OBJECT_KINDS. Both its calls must also be in BRAK_GL_FUNCTIONS,
// because the wrappers replace those pointers, and their signatures must be ones that Counting is
// specialised for.
enum class ObjectKind {
#define BRAK_GL_KIND(kind, make, drop) kind,
    BRAK_GL_OBJECT_KINDS(BRAK_GL_KIND)
#undef BRAK_GL_KIND
};
#define BRAK_GL_ONE(kind, make, drop) +1
// Each kind expands to +1, so the nine entries give 0 +1 +1 and so on, which is 9. The constant
// sizes the array of name sets, which therefore grows with the list.
inline constexpr int kObjectKinds = 0 BRAK_GL_OBJECT_KINDS(BRAK_GL_ONE);
#undef BRAK_GL_ONE

// The objects of a kind made through these entry points and not deleted
// yet; the kind's name ("Texture").
std::size_t liveObjects(ObjectKind kind);
// The text is the enumerator's own spelling in a string literal, so the caller may keep the
// pointer and must not free it. A value outside the enumeration gives an empty string, not null.
// No GL call is made, so it works before load.
const char* objectKindName(ObjectKind kind);
// Forgets every counted object: their context is going.
void forgetObjects();
} // namespace Brak::gl
