// The Direct3D 9 device on OpenGL 3.3 core.
//
// Conventions, kept here and nowhere else:
// - Matrices are stored as Direct3D stores them (row vectors, v * M). The
//   generated GLSL also writes v * M, so every matrix upload passes
//   transpose = GL_TRUE (see uploadMatrix).
// - glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE): clip depth runs 0..1 and
//   framebuffer row 0 is the top row, as in Direct3D. Viewports, scissors
//   and read-backs therefore take Direct3D coordinates unchanged; Present
//   flips the image into the window. The vertex stage moves positions by
//   about half a pixel so that pixel centres sit on integer coordinates and
//   edges on pixel centres follow Direct3D's top-left rule (kPixelOffsetX/Y).
// - State changes mark only what they touch: a bit per part of the GL state,
//   the program key, and a change count per group of uniforms; a draw
//   applies just the marked parts.
// - Colours are A8R8G8B8 DWORDs; GL reads and writes them as GL_BGRA with
//   GL_UNSIGNED_INT_8_8_8_8_REV, vertex colours as GL_BGRA bytes.
// - The back buffer is an FBO (an unsized RGBA colour texture filled in BGRA
//   order, so that Mesa presents it as a plain copy, + 24/8 depth-stencil).
//   A multisampled back buffer draws into multisampled renderbuffers and is
//   resolved into the colour texture for Present and read-back.
// - Present keeps the back buffer's shape in the window (black bars) and,
//   when the driver ignores the swap interval, paces itself (FramePacer).
// - Reset is strict: it fails while the caller holds DEFAULT-pool resources.
// - State set between BeginStateBlock and EndStateBlock is recorded into
//   the block and leaves the device unchanged.
#include "platform/d3d9/DeviceImpl.h"
#include "platform/d3d9/Formats.h"
#include "platform/d3d9/FvfLayout.h"
#include "platform/d3d9/PassProfile.h"
#include "platform/d3d9/PresentRect.h"
#include "platform/d3d9/Window.h"
#include "platform/win32/System.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace Brak::d3d9 {

// Draws Direct3D 9 calls with OpenGL. Setters store values in state_ and mark what they touched,
// or write into recording_ while a state block is being recorded. A draw goes through prepareDraw,
// which picks a program (buildKey, programFor, findProgram), applies the marked GL state, uploads
// stale uniform groups and rebinds the vertex layout and textures. initialise creates the context
// and targets before any of this can work, and Reset rebuilds the targets and default state. A
// function that changes GL behind these marks has to set them again, or the next draw runs with
// the wrong bindings.
bool resetFailsForTests();
bool recordDrawForTests();
bool programsBrokenForTests();
bool renderTargetsFailForTests();
bool indexBuffersFailForTests();

// One place for every matrix upload: Direct3D storage order, transposed.
void uploadMatrices(GLint location, int rows, int columns, GLsizei count, const float* v)
{
    // GL reports location -1 for a uniform that the linked program does not use, so such uploads
    // end here.
    if (location < 0 || count <= 0)
        return;
    // A single row or column is a plain vector with nothing to transpose: 1 x 3 and 3 x 1 both go
    // to Uniform3fv.
    if (rows == 1 || columns == 1) {
        switch (rows * columns) {
        case 1: gl::Uniform1fv(location, count, v); break;
        case 2: gl::Uniform2fv(location, count, v); break;
        case 3: gl::Uniform3fv(location, count, v); break;
        default: gl::Uniform4fv(location, count, v); break;
        }
        return;
    }
    // glUniformMatrixCxR: C columns of R rows; transposed, it reads R rows
    // of C, as Direct3D stores them.
    using Upload = PFNGLUNIFORMMATRIX4FVPROC;
    // Indexed by rows - 2 and columns - 2, so both must lie in 2..4 here. Three rows of four
    // columns pick uploads[1][2], UniformMatrix4x3fv, which GL names by columns first.
    const Upload uploads[3][3] = {
        {gl::UniformMatrix2fv, gl::UniformMatrix3x2fv, gl::UniformMatrix4x2fv},
        {gl::UniformMatrix2x3fv, gl::UniformMatrix3fv, gl::UniformMatrix4x3fv},
        {gl::UniformMatrix2x4fv, gl::UniformMatrix3x4fv, gl::UniformMatrix4fv},
    };
    uploads[rows - 2][columns - 2](location, count, GL_TRUE, v);
}

namespace {

// Direct3D passes float states such as fog distances and depth bias as the bits of a DWORD.
// Copying the bytes reads them back without a value conversion: 0x3F800000 becomes 1.0f, not
// 1065353216.0f.
float asFloat(DWORD v)
{
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
// The reverse of asFloat, used to store float defaults in the DWORD state tables.
DWORD asDword(float f)
{
    DWORD v;
    std::memcpy(&v, &f, 4);
    return v;
}

// Splits A8R8G8B8 into r, g, b, a order for GL. For example 0x80FF0000 gives 1.0, 0.0, 0.0 and 128
// / 255, about 0.502.
void colourToFloats(D3DCOLOR c, float out[4])
{
    out[0] = float((c >> 16) & 0xFF) / 255.0f;
    out[1] = float((c >> 8) & 0xFF) / 255.0f;
    out[2] = float(c & 0xFF) / 255.0f;
    out[3] = float(c >> 24) / 255.0f;
}

// Passes the first element's address; the sixteen floats of the union lie row after row, as
// uploadMatrices expects.
void uploadMatrix(GLint location, const D3DMATRIX& m) { uploadMatrices(location, 4, 4, 1, &m.m[0][0]); }

// Maps a comparison to GL. D3DCMP_ALWAYS and values outside the list end in the default, so an
// unknown function lets every fragment pass.
GLenum compareFunc(DWORD f)
{
    switch (f) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

// D3DBLEND_ONE and unlisted values give GL_ONE. The two combined source modes, BOTHSRCALPHA and
// BOTHINVSRCALPHA, stand for a pair of factors; applyGlState splits them before it calls this.
GLenum blendFactor(DWORD f)
{
    switch (f) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
    }
}

// D3DBLENDOP_ADD takes the default branch, as does a value that is not an operation.
GLenum blendOp(DWORD op)
{
    switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

// Wrapping is the default branch, so D3DTADDRESS_WRAP and unknown modes repeat the texture.
GLint addressMode(DWORD a)
{
    switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
    }
}

constexpr GLenum kMaxAnisotropy = 0x84FE;           // GL_TEXTURE_MAX_ANISOTROPY
constexpr GLenum kMaxTextureMaxAnisotropy = 0x84FF; // GL_MAX_TEXTURE_MAX_ANISOTROPY

// Inverse of the upper 3x3 (for normals), returned transposed as a 3x3 in
// row-vector storage: n' = n * inverse(M)^T.
void normalMatrix(const D3DMATRIX& m, float out[9])
{
    // The nine letters name the upper 3x3 row by row. The cofactors of the first row are computed
    // first because they also give the determinant.
    const float a = m._11, b = m._12, c = m._13, d = m._21, e = m._22, f = m._23, g = m._31, h = m._32, i = m._33;
    const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const float det = a * A + b * B + c * C;
    // A matrix that flattens space has no inverse; a scale of 0 then gives zero normals instead of
    // infinities. With a scale of 2 on x alone, det is 2 and the diagonal becomes 0.5, 1, 1, which
    // keeps normals perpendicular to the stretched surface.
    const float s = std::fabs(det) > 1e-20f ? 1.0f / det : 0.0f;
    // inverse = adjugate / det; we want its transpose (the cofactor matrix).
    const float cof[9] = {A, B, C, -(b * i - c * h), a * i - c * g, -(a * h - b * g), b * f - c * e, -(a * f - c * d),
        a * e - b * d};
    for (int k = 0; k < 9; ++k)
        out[k] = cof[k] * s;
}

// What a render state change touches: GL groups (low bits), the program
// key, and at most one uniform group (in the high bits).
constexpr std::uint32_t kEffectGlMask = 0xFF;
// Sits just above the eight GL group bits, so one word can ask for both: D3DRS_ALPHABLENDENABLE
// marks kGlBlend and the program key.
constexpr std::uint32_t kEffectKey = 0x100;
// A separate flag is needed because uniform groups count from 0: the group number alone could not
// tell group 0 from no group.
constexpr std::uint32_t kEffectUniform = 0x200;
// The group number fills the bits from here up, so SetRenderState gets it back with a plain shift.
// A new effect flag must stay below this bit.
constexpr int kEffectGroupShift = 16;

// Tells SetRenderState what to mark when a value changes. The table is built on first use. A state
// that is not listed keeps 0: its value is stored and can be read back, but changing it marks
// nothing for the next draw.
const std::array<std::uint32_t, D3DRS_COUNT>& renderStateEffects()
{
    static const auto table = [] {
        std::array<std::uint32_t, D3DRS_COUNT> t{};
        // Bits are added, not assigned, so a state may appear in more than one list below.
        auto gl = [&](D3DRENDERSTATETYPE s, std::uint32_t bits) { t[s] |= bits; };
        auto key = [&](D3DRENDERSTATETYPE s) { t[s] |= kEffectKey; };
        // A state may name one group only. Adding a second would merge the two numbers bit by bit
        // into a different group.
        auto uniform = [&](D3DRENDERSTATETYPE s, int group) {
            t[s] |= kEffectUniform | (std::uint32_t(group) << kEffectGroupShift);
        };
        for (auto s : {D3DRS_ZENABLE, D3DRS_ZFUNC, D3DRS_ZWRITEENABLE})
            gl(s, kGlDepth);
        gl(D3DRS_ALPHABLENDENABLE, kGlBlend);
        for (auto s : {D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_BLENDOP})
            gl(s, kGlBlendFunc);
        gl(D3DRS_CULLMODE, kGlCull);
        for (auto s : {D3DRS_FILLMODE, D3DRS_DEPTHBIAS, D3DRS_SLOPESCALEDEPTHBIAS})
            gl(s, kGlFill);
        gl(D3DRS_COLORWRITEENABLE, kGlColorMask);
        // The scissor test is applied together with the framebuffer and viewport in applyGlState,
        // hence the target group.
        gl(D3DRS_SCISSORTESTENABLE, kGlTarget);
        // These values are read by buildKey, so a change may need a different generated program.
        // Blending and the colour write mask are among them because they decide whether the
        // stages' alpha can be seen at all. A state newly read in buildKey has to be added here,
        // or draws keep the old program.
        for (auto s : {D3DRS_LIGHTING, D3DRS_COLORVERTEX, D3DRS_SPECULARENABLE, D3DRS_NORMALIZENORMALS,
                 D3DRS_LOCALVIEWER, D3DRS_DIFFUSEMATERIALSOURCE, D3DRS_SPECULARMATERIALSOURCE,
                 D3DRS_AMBIENTMATERIALSOURCE, D3DRS_EMISSIVEMATERIALSOURCE, D3DRS_FOGENABLE, D3DRS_FOGTABLEMODE,
                 D3DRS_FOGVERTEXMODE, D3DRS_ALPHATESTENABLE, D3DRS_ALPHAFUNC, D3DRS_VERTEXBLEND,
                 D3DRS_INDEXEDVERTEXBLENDENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_COLORWRITEENABLE})
            key(s);
        // From here on the states are plain numbers to the program: a new value needs an upload
        // but no other program.
        uniform(D3DRS_AMBIENT, kUniformAmbient);
        uniform(D3DRS_TEXTUREFACTOR, kUniformTexFactor);
        for (auto s : {D3DRS_FOGCOLOR, D3DRS_FOGSTART, D3DRS_FOGEND, D3DRS_FOGDENSITY})
            uniform(s, kUniformFog);
        uniform(D3DRS_ALPHAREF, kUniformAlphaRef);
        return t;
    }();
    return table;
}

// Decides in applyGlState whether destination alpha is read from the buffer or taken as 1.
bool hasAlphaChannel(D3DFORMAT format) { return format == D3DFMT_A8R8G8B8 || format == D3DFMT_A1R5G5B5; }

// Colour formats that store no alpha at all.
bool withoutAlpha(D3DFORMAT format)
{
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_R8G8B8 || format == D3DFMT_R5G6B5 ||
           format == D3DFMT_X1R5G5B5;
}

// Largest cube face side.
constexpr UINT kMaxCubeEdge = 2048;

// Render-target textures: DEFAULT pool, a back-buffer format.
HRESULT checkRenderTargetTexture(D3DPOOL pool, D3DFORMAT format)
{
    // A wrong pool is a caller's mistake and gives D3DERR_INVALIDCALL; a format that cannot be
    // drawn into gives D3DERR_NOTAVAILABLE, which a caller can answer by trying another format.
    if (pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    if (format != D3DFMT_X8R8G8B8 && format != D3DFMT_A8R8G8B8 && format != D3DFMT_R5G6B5 &&
        format != D3DFMT_X1R5G5B5 && format != D3DFMT_A1R5G5B5)
        return D3DERR_NOTAVAILABLE;
    return renderTargetsFailForTests() ? D3DERR_NOTAVAILABLE : D3D_OK;
}

} // namespace

// Hashes the whole object, padding included. Two equal keys hash alike only if the bytes between
// and after the fields match too, which is why buildKey clears the key before filling it.
std::size_t FfKeyHash::operator()(const FfKey& key) const
{
    // FNV-1a over the key's bytes, a word at a time.
    static_assert(sizeof(FfKey) % 4 == 0);
    std::uint32_t words[sizeof(FfKey) / 4];
    std::memcpy(words, &key, sizeof(FfKey));
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint32_t w : words) {
        h ^= w;
        h *= 1099511628211ull;
    }
    // Folds the upper half into the lower, so that its bits still count where size_t has 32 bits
    // or a table uses only the low ones.
    return std::size_t(h ^ (h >> 32));
}

D3DMATRIX identityMatrix()
{
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// With row vectors the product a * b applies a first and b second; world times view is therefore
// multiply(world, view).
D3DMATRIX multiply(const D3DMATRIX& a, const D3DMATRIX& b)
{
    // The product goes into a matrix of its own, so the caller may assign it back to either
    // operand.
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

// ---- lifetime ----

Device::Device(Direct3D* d3d, D3DDEVTYPE type, SDL_Window* window)
    : d3d_(d3d), type_(type), capsEdit_(Direct3D::capsEdit()), window_(window)
{
    // Keeps the Direct3D object alive as long as the device; the destructor releases it as its
    // last step.
    d3d_->AddRef();
    D3DCAPS9 caps{};
    GetDeviceCaps(&caps);
    const DWORD anisotropic = D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    // Read from the caps after any edit, so that samplers never filter with a higher degree than
    // the device reports. Without either anisotropic filter cap the limit is 1, which bindStage
    // treats as no anisotropy.
    maxAnisotropy_ = (caps.TextureFilterCaps & anisotropic) ? std::max<DWORD>(caps.MaxAnisotropy, 1) : 1;
}

Device::~Device()
{
    // Lets go of the bound textures, buffers and other state before the context is deleted.
    state_ = DeviceState{};
    if (context_) {
        // GL deletes act on the current context, which may belong to another window at this point.
        SDL_GL_MakeCurrent(window_, context_);
        // programsBySource_ owns the programs, while programs_ holds plain pointers and may list
        // one program under several keys. Walking the owner deletes each program once; a failed
        // one has name 0, which GL ignores.
        for (auto& [source, program] : programsBySource_)
            gl::DeleteProgram(program->program);
        programs_.clear();
        programsBySource_.clear();
        if (copyProgram_)
            gl::DeleteProgram(copyProgram_);
        if (scaleProgram_)
            gl::DeleteProgram(scaleProgram_);
        if (scaleVao_)
            gl::DeleteVertexArrays(1, &scaleVao_);
        // The device's own framebuffer and its attachments are deleted after the references to
        // caller-made targets are dropped.
        releaseTargets();
        if (targetFbo_)
            gl::DeleteFramebuffers(1, &targetFbo_);
        destroyTargets();
        if (vao_)
            gl::DeleteVertexArrays(1, &vao_);
        gl::DeleteSamplers(8, samplers_.data());
        gl::forgetObjects();
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
        // Pairs with the SDL_GL_LoadLibrary in initialise, and only when that call succeeded.
        if (glLibraryHeld_)
            SDL_GL_UnloadLibrary();
    }
    backBuffer_.reset();
    depthSurface_.reset();
    // Last, because this may destroy the Direct3D object.
    d3d_->Release();
}

// Switches the window to desktop fullscreen when needsDesktopFullscreen asks for it, judging by
// the window's flags, its rectangle and that of its display. The display mode itself is not
// changed; Present scales the back buffer to the window instead.
void Device::enterDesktopFullscreen()
{
    const Uint32 flags = SDL_GetWindowFlags(window_);
    PresentRect window, display;
    SDL_GetWindowPosition(window_, &window.x, &window.y);
    SDL_GetWindowSize(window_, &window.width, &window.height);
    SDL_Rect bounds{};
    // SDL answers a negative index when it cannot tell the display, and the first display is used
    // then. If the bounds cannot be read either, display keeps its initial value.
    if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &bounds) == 0)
        display = {bounds.x, bounds.y, bounds.w, bounds.h};
    // SDL's desktop flag contains the plain fullscreen bit, so the whole pattern is compared. A
    // simple non-zero test would also accept a window in exclusive fullscreen.
    const bool fullscreen = (flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (needsDesktopFullscreen(fullscreen, (flags & SDL_WINDOW_BORDERLESS) != 0, window, display))
        SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
}

// Fills in the defaults, creates the context, then the targets and the default state. The order
// matters: functions are loaded once a context is current, and sample counts, swap interval and
// targets need those functions or that context. On failure the device is left partly built for the
// destructor to clean up.
HRESULT Device::initialise(const D3DPRESENT_PARAMETERS& parameters)
{
    params_ = parameters;
    // Done before the window size is read, so that a back buffer size of 0 takes the fullscreen
    // size.
    if (!params_.Windowed)
        enterDesktopFullscreen();
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    // A size of 0 means the window's size; a window reported as empty still gives one pixel, since
    // GL needs a non-empty target.
    if (params_.BackBufferWidth == 0)
        params_.BackBufferWidth = UINT(std::max(1, w));
    if (params_.BackBufferHeight == 0)
        params_.BackBufferHeight = UINT(std::max(1, h));
    if (params_.BackBufferFormat == D3DFMT_UNKNOWN)
        params_.BackBufferFormat = D3DFMT_X8R8G8B8;
    if (params_.BackBufferCount == 0)
        params_.BackBufferCount = 1;
    if (params_.BackBufferWidth > 8192 || params_.BackBufferHeight > 8192 || params_.BackBufferCount > 3)
        return D3DERR_INVALIDCALL;
    if (params_.EnableAutoDepthStencil && !isDepthFormat(params_.AutoDepthStencilFormat))
        return D3DERR_INVALIDCALL;

    // The window was made by createWindow, with these attributes.
    setWindowAttributes();
    SDL_GLContext context = SDL_GL_CreateContext(window_);
    if (!context)
        return D3DERR_NOTAVAILABLE;
    context_ = context;
    // The window may go before the device: SDL unloads the GL library with
    // its last GL window, so the device keeps its own hold on it.
    glLibraryHeld_ = SDL_GL_LoadLibrary(nullptr) == 0;
    SDL_GL_MakeCurrent(window_, context);
    const char* missing = nullptr;
    // Clip control is tested separately because it is not part of OpenGL 3.3 core, and depth range
    // and row order throughout the device depend on it.
    if (!gl::load(&missing) || !gl::ClipControl)
        return D3DERR_NOTAVAILABLE;
    // Asked for after the context is current: the first call may probe the driver's sample counts
    // and then uses this context rather than a hidden window.
    samples_ = samplesFor(params_);
    if (samples_ < 0)
        return D3DERR_INVALIDCALL;
    setSwapInterval();

    gl::ClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    gl::GenVertexArrays(1, &vao_);
    // Core profile GL draws nothing without a vertex array object. This one stays bound;
    // drawScaledBackBuffer swaps in its own and puts this one back.
    gl::BindVertexArray(vao_);
    gl::GenSamplers(8, samplers_.data());
    // Sampler i stays bound to unit i, so filters and addressing follow the stage and not the
    // texture. Whoever unbinds one, as Present does for unit 0, has to bind it again.
    for (GLuint i = 0; i < 8; ++i)
        gl::BindSampler(i, samplers_[i]);
    if (!createTargets())
        return D3DERR_OUTOFVIDEOMEMORY;
    backBuffer_ = std::make_unique<Surface>(this, Surface::Kind::BackBuffer);
    depthSurface_ = std::make_unique<Surface>(this, Surface::Kind::DepthStencil);
    setDefaultState();
    return D3D_OK;
}

// Builds the back buffer for params_ and samples_, which must be set first. With one sample, fbo_
// draws straight into the texture colour_. With more, fbo_ draws into msColour_ and resolveFbo_
// wraps colour_ as the place to resolve to. Returns false when a framebuffer is incomplete; the
// names stay set for destroyTargets.
bool Device::createTargets()
{
    const auto w = GLsizei(params_.BackBufferWidth), h = GLsizei(params_.BackBufferHeight);
    gl::GenTextures(1, &colour_);
    gl::BindTexture(GL_TEXTURE_2D, colour_);
    // Unsized, so that the driver may keep the order given here, which is
    // the window's (Mesa then stores B8G8R8A8): presenting is then a plain
    // copy with no shader to build, and uploads need no swizzle.
    gl::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    // The texture has one level. Without this limit GL would expect further levels and could treat
    // the texture as incomplete.
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // Sampled only when Present scales it.
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl::GenRenderbuffers(1, &depth_);
    gl::BindRenderbuffer(GL_RENDERBUFFER, depth_);
    bool complete = true;
    // Colour and depth must have the same sample count, or the framebuffer is incomplete; both use
    // samples_.
    if (samples_ > 1) {
        gl::RenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_DEPTH24_STENCIL8, w, h);
        gl::GenRenderbuffers(1, &msColour_);
        gl::BindRenderbuffer(GL_RENDERBUFFER, msColour_);
        gl::RenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_RGBA8, w, h);
        gl::GenFramebuffers(1, &resolveFbo_);
        gl::BindFramebuffer(GL_FRAMEBUFFER, resolveFbo_);
        gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
        // Each framebuffer is checked while it is bound, and the two results are combined below.
        complete = gl::CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    } else {
        gl::RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    }
    gl::GenFramebuffers(1, &fbo_);
    gl::BindFramebuffer(GL_FRAMEBUFFER, fbo_);
    if (samples_ > 1)
        gl::FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msColour_);
    else
        gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
    // Without an automatic depth buffer the storage exists but stays unattached, so draws and
    // clears find no depth.
    if (params_.EnableAutoDepthStencil)
        gl::FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
    complete = complete && gl::CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // Start from a black target, as a fresh swap chain shows.
    gl::Disable(GL_SCISSOR_TEST);
    // glClear obeys the scissor and the write masks, which may be left over from earlier draws
    // when Reset calls this. Opening them makes the whole target start black with depth 1.
    gl::ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl::DepthMask(GL_TRUE);
    gl::ClearColor(0, 0, 0, 1);
    gl::ClearDepth(1.0);
    gl::ClearStencil(0);
    gl::Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // The clear changed masks, scissor and framebuffer binding, so the next draw sets the whole GL
    // state again.
    glStateDirty_ = true;
    return complete;
}

void Device::destroyTargets()
{
    // Binding the window's framebuffer first means that none of the objects deleted below is still
    // in use as the target.
    gl::BindFramebuffer(GL_FRAMEBUFFER, 0);
    if (fbo_)
        gl::DeleteFramebuffers(1, &fbo_);
    if (colour_)
        gl::DeleteTextures(1, &colour_);
    if (depth_)
        gl::DeleteRenderbuffers(1, &depth_);
    if (msColour_)
        gl::DeleteRenderbuffers(1, &msColour_);
    if (resolveFbo_)
        gl::DeleteFramebuffers(1, &resolveFbo_);
    // Zeroed names make a second call harmless and let createTargets start afresh.
    fbo_ = colour_ = depth_ = msColour_ = resolveFbo_ = 0;
}

// Builds a new state with Direct3D's defaults, sized to params_, and marks everything for the next
// draw. Used by initialise and by Reset, so the caller's earlier settings are gone after a Reset.
void Device::setDefaultState()
{
    DeviceState s;
    auto& rs = s.renderStates;
    // Depth testing starts on only when the device made a depth buffer itself, as in Direct3D.
    rs[D3DRS_ZENABLE] = params_.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    // Fog and point size values are floats, stored as their bits; uploadGroup turns the fog values
    // back with asFloat.
    rs[D3DRS_FOGSTART] = asDword(0.0f);
    rs[D3DRS_FOGEND] = asDword(1.0f);
    rs[D3DRS_FOGDENSITY] = asDword(1.0f);
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_CLIPPING] = TRUE;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_LOCALVIEWER] = TRUE;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_POINTSIZE] = asDword(1.0f);
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    for (DWORD stage = 0; stage < 8; ++stage) {
        auto& t = s.stageStates[stage];
        // Stage 0 multiplies texture and vertex colour, and the disabled operation in stage 1 ends
        // the chain there.
        t[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        t[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Each stage starts with the texture coordinate set of its own number.
        t[D3DTSS_TEXCOORDINDEX] = stage;
        t[D3DTSS_COLORARG0] = t[D3DTSS_ALPHAARG0] = t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        auto& smp = s.samplerStates[stage];
        smp[D3DSAMP_ADDRESSU] = smp[D3DSAMP_ADDRESSV] = smp[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        smp[D3DSAMP_MAGFILTER] = smp[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        smp[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        smp[D3DSAMP_MAXANISOTROPY] = 1;
    }
    for (std::size_t i = 0; i < s.transforms.size(); ++i)
        s.transforms[i] = identityMatrix();
    s.viewport = {0, 0, params_.BackBufferWidth, params_.BackBufferHeight, 0.0f, 1.0f};
    s.scissorRect = {0, 0, LONG(params_.BackBufferWidth), LONG(params_.BackBufferHeight)};
    // Replacing the whole state also drops its references to textures, the vertex buffer and the
    // index buffer.
    state_ = std::move(s);
    glStateDirty_ = keyDirty_ = layoutDirty_ = true;
    // Matches the identity projection stored above. SetTransform only updates this flag when the
    // projection changes, so the two must agree from the start.
    projectionAffine_ = true;
    allChanged();
    textureDirty_.fill(true);
    samplerDirty_.fill(true);
}

// Makes each group's count differ from what the programs last uploaded, so that each program
// reloads its uniforms at its next draw.
void Device::allChanged()
{
    for (auto& g : generation_)
        ++g;
}

HRESULT Device::QueryInterface(REFIID riid, void** object)
{
    return queryUnknownOnly(this, riid, object);
}

// Counts live DEFAULT-pool resources. Each call must be paired with resourceDestroyed for the same
// pool, because Reset refuses to run until the count is back at 0.
void Device::resourceCreated(D3DPOOL pool)
{
    if (pool == D3DPOOL_DEFAULT)
        ++defaultPoolResources_;
}

void Device::resourceDestroyed(D3DPOOL pool)
{
    if (pool == D3DPOOL_DEFAULT)
        --defaultPoolResources_;
}

// Puts the device in the lost state. After lose(2), TestCooperativeLevel answers D3DERR_DEVICELOST
// twice and D3DERR_DEVICENOTRESET from then on, until Reset clears notReset_.
void Device::lose(int lostCalls)
{
    lostCalls_ = std::max(0, lostCalls);
    notReset_ = true;
}

// Asks GL for the degree rather than repeating the stored state, so it shows what bindStage really
// applied. Without a context, for a stage out of range, or when the driver does not know the
// parameter, the answer is 1.
float Device::samplerAnisotropy(DWORD stage)
{
    if (!context_ || stage >= samplers_.size())
        return 1.0f;
    SDL_GL_MakeCurrent(window_, context_);
    GLfloat degree = 1.0f;
    gl::GetSamplerParameterfv(samplers_[stage], kMaxAnisotropy, &degree);
    if (gl::GetError() != GL_NO_ERROR)
        degree = 1.0f;
    return degree;
}

// Each call while lost uses up one of the remaining lost answers, so calling it changes the
// device's state.
HRESULT Device::TestCooperativeLevel()
{
    if (lostCalls_ > 0) {
        --lostCalls_;
        return D3DERR_DEVICELOST;
    }
    return notReset_ ? D3DERR_DEVICENOTRESET : D3D_OK;
}

HRESULT Device::GetDirect3D(IDirect3D9** d3d)
{
    if (!d3d)
        return D3DERR_INVALIDCALL;
    d3d_->AddRef();
    *d3d = d3d_;
    return D3D_OK;
}

// The edit held by this device runs after the real values are filled in, and the constructor reads
// its anisotropy limit from the same result.
HRESULT Device::GetDeviceCaps(D3DCAPS9* caps)
{
    if (!caps)
        return D3DERR_INVALIDCALL;
    Direct3D::fillCaps(type_, *caps);
    if (capsEdit_)
        capsEdit_(*caps);
    return D3D_OK;
}

// In a window the mode is the desktop's. In fullscreen it is the back buffer's size and format
// with the desktop's refresh rate, since the display mode is never switched.
HRESULT Device::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode)
{
    if (swapChain != 0 || !mode)
        return D3DERR_INVALIDCALL;
    D3DDISPLAYMODE desktop{};
    d3d_->GetAdapterDisplayMode(0, &desktop);
    if (params_.Windowed) {
        *mode = desktop;
    } else {
        *mode = {params_.BackBufferWidth, params_.BackBufferHeight, desktop.RefreshRate, params_.BackBufferFormat};
    }
    return D3D_OK;
}

BOOL Device::ShowCursor(BOOL show)
{
    // The engine draws no device cursor image; the OS pointer stays as is.
    static BOOL shown = FALSE;
    // The flag is static, so all devices share it, and the first call reports the cursor as
    // hidden.
    const BOOL previous = shown;
    shown = show;
    return previous;
}

// Rebuilds the targets and the default state. It first drops the device's own hold on render
// targets, then checks that the caller holds none. The new parameters stay in a copy until the
// checks have passed. Success also ends the lost state and any open scene.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* parameters)
{
    if (!parameters)
        return D3DERR_INVALIDCALL;
    // While lost answers remain the device cannot come back yet. Once they are used up Reset may
    // run, even though notReset_ is still set.
    if (lostCalls_ > 0)
        return D3DERR_DEVICELOST;
    // The back buffer and the device's depth buffer become current again.
    releaseTargets();
    // The caller's own references to the back and depth buffers count as
    // DEFAULT-pool resources too.
    auto held = [](Surface& s) {
        // AddRef returns the new count. The device's own surfaces stand at 0 while nobody else
        // holds them, so the trial reference makes 1, and anything above it means the caller still
        // has one.
        const ULONG n = s.AddRef();
        s.Release();
        return n > 1;
    };
    if (defaultPoolResources_ > 0 || held(*backBuffer_) || held(*depthSurface_))
        return D3DERR_INVALIDCALL;
    if (resetFailsForTests())
        return D3DERR_DEVICELOST;
    // A recording that was never ended is thrown away, so the setters act on the device again.
    if (recording_) {
        recording_->Release();
        recording_ = nullptr;
    }
    // Works on a copy, so that params_ still describes the existing targets if a check below
    // fails.
    D3DPRESENT_PARAMETERS next = *parameters;
    if (!next.Windowed)
        enterDesktopFullscreen();
    else if (!params_.Windowed)
        SDL_SetWindowFullscreen(window_, 0);
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    if (next.BackBufferWidth == 0)
        next.BackBufferWidth = UINT(std::max(1, w));
    if (next.BackBufferHeight == 0)
        next.BackBufferHeight = UINT(std::max(1, h));
    if (next.BackBufferFormat == D3DFMT_UNKNOWN)
        next.BackBufferFormat = D3DFMT_X8R8G8B8;
    if (next.BackBufferWidth > 8192 || next.BackBufferHeight > 8192)
        return D3DERR_INVALIDCALL;
    if (next.EnableAutoDepthStencil && !isDepthFormat(next.AutoDepthStencilFormat))
        return D3DERR_INVALIDCALL;
    // Needed from here on: the sample counts, the deletes and the new targets all use GL.
    SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(context_));
    const GLsizei samples = samplesFor(next);
    if (samples < 0)
        return D3DERR_INVALIDCALL;
    // The old targets go only after the last check. From here a failure leaves the device without
    // complete targets, reported as D3DERR_OUTOFVIDEOMEMORY.
    destroyTargets();
    params_ = next;
    samples_ = samples;
    if (!createTargets())
        return D3DERR_OUTOFVIDEOMEMORY;
    // The separate framebuffer for caller-made targets may still have the old colour or depth
    // buffer attached; its next use attaches the new ones.
    targetFboDirty_ = true;
    setSwapInterval();
    // A size of 0 was replaced by the window's size, and the caller learns the result here.
    parameters->BackBufferWidth = params_.BackBufferWidth;
    parameters->BackBufferHeight = params_.BackBufferHeight;
    setDefaultState();
    notReset_ = false;
    inScene_ = false;
    return D3D_OK;
}

// The rectangles, the window and the dirty region are ignored: the whole back buffer goes to the
// device's window. The frame pacer runs after the swap. A lost device, or one not yet reset,
// answers D3DERR_DEVICELOST and shows nothing.
HRESULT Device::Present(const RECT*, const RECT*, HWND, const void*)
{
    if (lostCalls_ > 0 || notReset_)
        return D3DERR_DEVICELOST;
    {
        CPassScope pass("back-buffer scaling");
        presentBackBuffer();
    }
    passFrameEnded();
    pacer_.afterSwap();
    return D3D_OK;
}

// Resolves the back buffer if it is multisampled, then copies or scales it into the window and
// swaps. Size decides the way: an image shown at its own size is blitted, any other is drawn as a
// textured rectangle.
void Device::presentBackBuffer()
{
    int w = 0, h = 0;
    // The drawable size is in pixels and may exceed the window size on high-density displays.
    SDL_GL_GetDrawableSize(window_, &w, &h);
    // Fetched before the bindings below, because resolving binds framebuffers of its own. It also
    // fills colour_, which the scaled path samples.
    const GLuint source = resolvedFramebuffer();
    gl::BindFramebuffer(GL_READ_FRAMEBUFFER, source);
    gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl::Disable(GL_SCISSOR_TEST);
    // Neither the blit nor the clear may be limited by the colour mask that the last draw left.
    gl::ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Keep the image's shape: scale uniformly, black bars around it.
    const auto bw = GLint(params_.BackBufferWidth), bh = GLint(params_.BackBufferHeight);
    const PresentRect r = presentRectangle(w, h, params_.BackBufferWidth, params_.BackBufferHeight);
    // Bars are cleared only when the image leaves some of the window free. A back buffer of 800 x
    // 600 in a window of 1920 x 1080 fills 1440 x 1080 and leaves 240 columns on each side.
    if (r.width != w || r.height != h) {
        gl::ClearColor(0, 0, 0, 1);
        gl::Clear(GL_COLOR_BUFFER_BIT);
    }
    if (r.width == bw && r.height == bh) {
        // Row 0 of the back buffer is its top: flip into the window. The
        // driver copies rows for this.
        gl::BlitFramebuffer(0, 0, bw, bh, r.x, h - r.y, r.x + r.width, h - r.y - r.height, GL_COLOR_BUFFER_BIT,
            GL_NEAREST);
    } else {
        drawScaledBackBuffer(r, h);
    }
    SDL_GL_SwapWindow(window_);
    // Puts the back buffer's framebuffer back and has the next draw set all GL state, since
    // scissor, masks and, in the scaled case, much more were changed.
    gl::BindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glStateDirty_ = true;
}

void Device::drawScaledBackBuffer(const PresentRect& r, int windowHeight)
{
    // A scaling blit goes through the driver's general blitter, twice the
    // cost of this draw on the software rasteriser, which takes its fast
    // path for a textured rectangle into a target without depth.
    if (!scaleProgram_) {
        // No vertex buffer is read: vertex numbers 0 to 3 give the corners (-1,-1), (1,-1), (-1,1)
        // and (1,1), a strip covering the viewport.
        static const char* const vertex =
            "#version 330 core\n"
            "out vec2 uv;\n"
            "void main() {\n"
            "    vec2 p = vec2(float((gl_VertexID & 1) * 2 - 1), float(gl_VertexID & 2) - 1.0);\n"
            "    uv = p * 0.5 + 0.5;\n"
            "    gl_Position = vec4(p, 0.0, 1.0);\n"
            "}\n";
        static const char* const fragment = "#version 330 core\n"
                                            "uniform sampler2D source;\n"
                                            "in vec2 uv;\n"
                                            "out vec4 colour;\n"
                                            "void main() { colour = texture(source, uv); }\n";
        // Built at the first scaled Present and kept until the destructor. The shader reads no
        // attributes, but the core profile still wants a vertex array, so it gets an empty one and
        // the layout in vao_ stays as it was.
        scaleProgram_ = linkProgram(vertex, fragment);
        gl::GenVertexArrays(1, &scaleVao_);
    }
    // Upper-left clip control: clip y = +1 is the window's row 0, its
    // bottom, where the image's last row (v = 1) belongs.
    gl::Viewport(r.x, windowHeight - r.y - r.height, r.width, r.height);
    gl::DepthRange(0.0, 1.0);
    gl::Disable(GL_DEPTH_TEST);
    gl::Disable(GL_STENCIL_TEST);
    gl::Disable(GL_BLEND);
    gl::Disable(GL_CULL_FACE);
    gl::PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    gl::ActiveTexture(GL_TEXTURE0);
    gl::BindTexture(GL_TEXTURE_2D, colour_);
    // A bound sampler object overrides the texture's own filters. Without this, stage 0's filter
    // would be used instead of the linear one set in createTargets.
    gl::BindSampler(0, 0);
    gl::UseProgram(scaleProgram_);
    gl::BindVertexArray(scaleVao_);
    gl::DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Vertex array and sampler 0 are set once and then assumed to be in place, so they are put
    // back here by hand. The other changes are covered by marks.
    gl::BindVertexArray(vao_);
    gl::BindSampler(0, samplers_[0]);
    gl::UseProgram(0);
    restoreActiveTexture();
    // No program is in use now; forgetting both kinds of bound program makes the next draw select
    // one again.
    current_ = nullptr;
    boundShader_ = 0;
    keyDirty_ = true;
}

// Any interval other than immediate waits for one refresh. The pacer is told whether waiting is
// wanted, whether the driver accepted the setting, and the refresh rate, with 0 for unknown.
void Device::setSwapInterval()
{
    const bool wait = params_.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE;
    const bool set = SDL_GL_SetSwapInterval(wait ? 1 : 0) == 0;
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window_);
    const int rate = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 ? mode.refresh_rate : 0;
    pacer_.configure(wait, set, rate);
}

// Returns the sample count to create: 0 for no multisampling, -1 for a request the device cannot
// meet. The callers turn -1 into D3DERR_INVALIDCALL.
GLsizei Device::samplesFor(const D3DPRESENT_PARAMETERS& p) const
{
    const D3DMULTISAMPLE_TYPE type = p.MultiSampleType;
    if (type == D3DMULTISAMPLE_NONE)
        return 0;
    // Multisampling needs the discard swap effect, as in Direct3D.
    if (p.SwapEffect != D3DSWAPEFFECT_DISCARD)
        return -1;
    const std::vector<int>& counts = supportedSampleCounts();
    // With the non-maskable type, quality is an index into the supported counts. If those are 2, 4
    // and 8, quality 1 means 4 samples and quality 3 is refused.
    if (type == D3DMULTISAMPLE_NONMASKABLE)
        return p.MultiSampleQuality < counts.size() ? GLsizei(counts[p.MultiSampleQuality]) : -1;
    // Any other type is itself the sample count. It has to be one the driver keeps exactly, and it
    // has a single quality level, 0.
    if (p.MultiSampleQuality == 0 && std::find(counts.begin(), counts.end(), int(type)) != counts.end())
        return GLsizei(type);
    return -1;
}

// Returns a framebuffer whose pixels can be read one sample each. Without multisampling that is
// fbo_ itself. Otherwise the samples are merged into colour_ first, so the result is valid only
// until the next draw.
GLuint Device::resolvedFramebuffer()
{
    if (samples_ <= 1)
        return fbo_;
    const auto w = GLint(params_.BackBufferWidth), h = GLint(params_.BackBufferHeight);
    gl::BindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo_);
    gl::Disable(GL_SCISSOR_TEST);
    gl::ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Source and destination have the same size, which GL requires when a blit resolves multiple
    // samples.
    gl::BlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl::BindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glStateDirty_ = true;
    return resolveFbo_;
}

// Compares in lower case, since the driver reports names such as "llvmpipe (LLVM ...)" with more
// text around them. A null name counts as hardware.
bool isSoftwareRasteriser(const char* renderer)
{
    if (!renderer)
        return false;
    std::string name(renderer);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return name.find("llvmpipe") != std::string::npos || name.find("softpipe") != std::string::npos;
}

DWORD usableAnisotropy(const char* renderer, int glMaximum)
{
    // A software rasteriser walks the whole pixel footprint: any degree
    // above one costs seconds on a surface seen edge-on.
    if (isSoftwareRasteriser(renderer) || glMaximum < 2)
        return 1;
    // Capped at 16: a driver limit of 8 stays 8, and one of 64 gives 16.
    return DWORD(std::min(glMaximum, 16));
}

const AdapterFacts& adapterFacts()
{
    // Probed once, on the first call, and kept for the life of the process. If no context can be
    // made, the empty facts are kept as well, with no sample counts to offer.
    static const AdapterFacts facts = [] {
        AdapterFacts found;
        // Any 3.3 context answers; without one, a hidden window lends one.
        SDL_Window* probeWindow = nullptr;
        SDL_GLContext probeContext = nullptr;
        if (!SDL_GL_GetCurrentContext()) {
            probeWindow = createWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
            probeContext = probeWindow ? SDL_GL_CreateContext(probeWindow) : nullptr;
            if (!probeContext) {
                if (probeWindow)
                    SDL_DestroyWindow(probeWindow);
                return found;
            }
            SDL_GL_MakeCurrent(probeWindow, probeContext);
        }
        const char* missing = nullptr;
        if (gl::load(&missing)) {
            // Empties the error queue, so that the checks below see only errors from their own
            // queries.
            while (gl::GetError() != GL_NO_ERROR) {
            }
            const auto* renderer = reinterpret_cast<const char*>(gl::GetString(GL_RENDERER));
            found.renderer = renderer ? renderer : "";
            // Anisotropic filtering is an extension before GL 4.6: a driver
            // without it answers the query with an error.
            GLint anisotropy = 0;
            gl::GetIntegerv(kMaxTextureMaxAnisotropy, &anisotropy);
            if (gl::GetError() != GL_NO_ERROR)
                anisotropy = 0;
            found.glMaxAnisotropy = anisotropy;
            found.maxAnisotropy = usableAnisotropy(renderer, anisotropy);
            GLint most = 0;
            gl::GetIntegerv(GL_MAX_SAMPLES, &most);
            GLuint buffer = 0;
            gl::GenRenderbuffers(1, &buffer);
            gl::BindRenderbuffer(GL_RENDERBUFFER, buffer);
            // A driver may round a count up; only counts it keeps as asked
            // for both the colour and the depth buffer are offered.
            for (GLint n = 2; n <= std::min(most, 16); ++n) {
                GLint colour = 0, depth = 0;
                gl::RenderbufferStorageMultisample(GL_RENDERBUFFER, n, GL_RGBA8, 4, 4);
                // Allocates a small buffer with n samples and asks how many it really got. If a
                // request for 3 yields 4, then 3 is left out; 4 is tested on its own turn.
                gl::GetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &colour);
                gl::RenderbufferStorageMultisample(GL_RENDERBUFFER, n, GL_DEPTH24_STENCIL8, 4, 4);
                gl::GetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &depth);
                if (gl::GetError() == GL_NO_ERROR && colour == n && depth == n)
                    found.sampleCounts.push_back(n);
            }
            gl::BindRenderbuffer(GL_RENDERBUFFER, 0);
            gl::DeleteRenderbuffers(1, &buffer);
        }
        // Clears up only what was made here; a context that was already current is left current.
        if (probeContext) {
            SDL_GL_MakeCurrent(probeWindow, nullptr);
            SDL_GL_DeleteContext(probeContext);
            SDL_DestroyWindow(probeWindow);
        }
        return found;
    }();
    return facts;
}

// Lists the counts in rising order, which gives the non-maskable quality levels their meaning in
// samplesFor.
const std::vector<int>& supportedSampleCounts() { return adapterFacts().sampleCounts; }

HRESULT Device::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface)
{
    if (!surface || swapChain != 0 || index >= params_.BackBufferCount)
        return D3DERR_INVALIDCALL;
    // The surface belongs to the device, and each index below BackBufferCount returns this same
    // one. The added reference keeps Reset from running until the caller releases it.
    backBuffer_->AddRef();
    *surface = backBuffer_.get();
    return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** surface)
{
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // depthImplicit_ tells two cases of an empty depthTarget_ apart: true means the device's own
    // depth buffer, false means that the caller set none, and then there is nothing to return.
    if (!depthImplicit_) {
        if (!depthTarget_)
            return D3DERR_NOTFOUND;
        depthTarget_->AddRef();
        *surface = depthTarget_.get();
        return D3D_OK;
    }
    if (!params_.EnableAutoDepthStencil)
        return D3DERR_NOTFOUND;
    depthSurface_->AddRef();
    *surface = depthSurface_.get();
    return D3D_OK;
}

// ---- creation ----

HRESULT Device::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
    D3DPOOL pool, IDirect3DVolumeTexture9** texture, void*)
{
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (width == 0 || height == 0 || depth == 0 || width > kMaxVolumeExtent || height > kMaxVolumeExtent ||
        depth > kMaxVolumeExtent || !isTextureFormat(format) || pool > D3DPOOL_SCRATCH)
        return D3DERR_INVALIDCALL;
    // Volumes are never render targets, depth buffers or made with mips by the device.
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_AUTOGENMIPMAP)) ||
        ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED))
        return D3DERR_INVALIDCALL;
    // Counts the levels down to 1 x 1 x 1, following the longest side. For 64 x 16 x 4 the loop
    // stops at 7: 64, 32, 16, 8, 4, 2, 1. The shorter sides stay at 1 from the level where they
    // reach it.
    UINT full = 1;
    while ((width >> full) || (height >> full) || (depth >> full))
        ++full;
    // A request for 0 levels means the full chain, and a longer request is cut to it.
    levels = levels == 0 ? full : std::min(levels, full);
    // Summed in 64 bits over all levels before anything is allocated, so that a large volume
    // cannot wrap around and slip below the limit.
    std::uint64_t bytes = 0;
    for (UINT i = 0; i < levels; ++i)
        bytes += std::uint64_t(formatImageBytes(format, std::max(1u, width >> i), std::max(1u, height >> i))) *
                 std::max(1u, depth >> i);
    if (bytes > kMaxVolumeBytes)
        return D3DERR_OUTOFVIDEOMEMORY;
    *texture = new VolumeTexture(this, width, height, depth, levels, usage, format, pool);
    return D3D_OK;
}

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
    IDirect3DTexture9** texture, void*)
{
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (width == 0 || height == 0 || width > 8192 || height > 8192 || !isTextureFormat(format) || pool > D3DPOOL_SCRATCH)
        return D3DERR_INVALIDCALL;
    // Direct3D does not allow dynamic textures in the managed pool.
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    // Pool and format rules for targets come after the general checks, and their error code is
    // passed on as it is.
    if (usage & D3DUSAGE_RENDERTARGET) {
        const HRESULT hr = checkRenderTargetTexture(pool, format);
        if (FAILED(hr))
            return hr;
    }
    // The number of levels down to 1 x 1: a texture of 256 x 64 has 9.
    UINT full = 1;
    while ((width >> full) || (height >> full))
        ++full;
    // A texture whose mips are generated shows the caller one level only, whatever number was
    // asked for.
    if (usage & D3DUSAGE_AUTOGENMIPMAP)
        levels = 1;
    else if (levels == 0 || levels > full)
        levels = levels == 0 ? full : (levels > full ? full : levels);
    *texture = new Texture(this, width, height, levels, usage, format, pool);
    return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer, void*)
{
    if (!buffer)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    // The limit is 2^28 bytes, or 256 MiB.
    if (length == 0 || length > (1u << 28) || pool > D3DPOOL_SCRATCH)
        return D3DERR_INVALIDCALL;
    *buffer = new VertexBuffer(this, length, usage, fvf, pool, GL_ARRAY_BUFFER);
    return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer, void*)
{
    if (!buffer)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (length == 0 || length > (1u << 28) || pool > D3DPOOL_SCRATCH ||
        (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    if (indexBuffersFailForTests())
        return D3DERR_OUTOFVIDEOMEMORY;
    *buffer = new IndexBuffer(this, length, usage, format, pool, GL_ELEMENT_ARRAY_BUFFER);
    return D3D_OK;
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
    IDirect3DSurface9** surface, void*)
{
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // Scratch surfaces hold whole images (up to 30000 pixels a side, 512 MiB
    // in all); the others are limited like textures.
    const UINT limit = pool == D3DPOOL_SCRATCH ? 30000 : 8192;
    // Plain surfaces may not be managed, as in Direct3D. The size limit depends on the pool, and
    // the byte check below still applies to both.
    if (width == 0 || height == 0 || width > limit || height > limit || !isTextureFormat(format) ||
        pool == D3DPOOL_MANAGED || pool > D3DPOOL_SCRATCH)
        return D3DERR_INVALIDCALL;
    if (formatImageBytes(format, width, height) > (std::size_t(512) << 20))
        return E_OUTOFMEMORY;
    *surface = new Surface(this, width, height, format, pool);
    return D3D_OK;
}

HRESULT Device::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
    IDirect3DCubeTexture9** texture, void*)
{
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (edge == 0 || edge > kMaxCubeEdge || !isTextureFormat(format) || pool > D3DPOOL_SCRATCH ||
        (usage & D3DUSAGE_DEPTHSTENCIL) || ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED))
        return D3DERR_INVALIDCALL;
    if (usage & D3DUSAGE_RENDERTARGET) {
        const HRESULT hr = checkRenderTargetTexture(pool, format);
        if (FAILED(hr))
            return hr;
    }
    // A cube has one side length, so it alone sets the chain: an edge of 256 gives 9 levels for
    // each face.
    UINT full = 1;
    while (edge >> full)
        ++full;
    if (usage & D3DUSAGE_AUTOGENMIPMAP)
        levels = 1;
    else
        levels = levels == 0 ? full : std::min(levels, full);
    *texture = new CubeTexture(this, edge, levels, usage, format, pool);
    return D3D_OK;
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
    DWORD, BOOL, IDirect3DSurface9** surface, void*)
{
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // D16 is named separately, in addition to the formats isDepthFormat accepts.
    if (width == 0 || height == 0 || width > 8192 || height > 8192 || multiSample != D3DMULTISAMPLE_NONE ||
        (format != D3DFMT_D16 && !isDepthFormat(format)))
        return D3DERR_INVALIDCALL;
    *surface = new Surface(this, width, height, format, Surface::DepthTag{});
    return D3D_OK;
}

// ---- render targets ----

HRESULT Device::setColourTarget(Surface* surface)
{
    // Surfaces of another device belong to another context and cannot be attached here.
    if (surface->owner() != this)
        return D3DERR_INVALIDCALL;
    // The back buffer is stored as a null colourTarget_. targetWidth, currentFramebuffer and the
    // rest read null as the device's own buffer, and no reference to it is held that could get in
    // the way of Reset.
    if (surface->kind() == Surface::Kind::BackBuffer) {
        colourTarget_ = ComRef<IDirect3DSurface9>();
    } else {
        if (surface->kind() != Surface::Kind::TextureLevel || glTextureFormat(surface->desc().Format).viaArgb)
            return D3DERR_INVALIDCALL;
        colourTarget_ = ComRef<IDirect3DSurface9>(surface);
    }
    targetFboDirty_ = true;
    keyDirty_ = true; // whether the target keeps alpha
    // Direct3D makes the viewport and the scissor rectangle the whole new target.
    state_.viewport = D3DVIEWPORT9{0, 0, targetWidth(), targetHeight(), 0.0f, 1.0f};
    state_.scissorRect = RECT{0, 0, LONG(targetWidth()), LONG(targetHeight())};
    // Depth is marked as well as the target, because the depth test is applied only where the new
    // target has depth.
    glDirty_ |= kGlTarget | kGlDepth;
    // The vertex stage moves positions by a fraction of the viewport's size, so a new size needs a
    // new upload.
    changed(kUniformViewport);
    return D3D_OK;
}

HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* surface)
{
    auto* target = static_cast<Surface*>(surface);
    if (index != 0 || !target)
        return D3DERR_INVALIDCALL;
    // A texture level has to come from a texture created as a render target. The check stands here
    // and not in setColourTarget, so setAnyRenderTarget can draw into other textures too.
    if (target->kind() == Surface::Kind::TextureLevel && !(target->desc().Usage & D3DUSAGE_RENDERTARGET))
        return D3DERR_INVALIDCALL;
    return setColourTarget(target);
}

HRESULT Device::setAnyRenderTarget(IDirect3DSurface9* surface)
{
    if (!surface)
        return D3DERR_INVALIDCALL;
    return setColourTarget(static_cast<Surface*>(surface));
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** surface)
{
    if (!surface || index != 0)
        return D3DERR_INVALIDCALL;
    // Turns the stored null back into the back buffer surface, and adds the reference that the
    // caller releases.
    IDirect3DSurface9* target = colourTarget_ ? colourTarget_.get() : backBuffer_.get();
    target->AddRef();
    *surface = target;
    return D3D_OK;
}

HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* surface)
{
    auto* depth = static_cast<Surface*>(surface);
    if (depth && (!depth->isDepth() || depth->owner() != this))
        return D3DERR_INVALIDCALL;
    // Three cases come out of this: the device's own depth surface sets the flag and holds no
    // reference, a surface made by the caller is held in depthTarget_, and null leaves both empty,
    // so drawing goes on without depth.
    depthImplicit_ = depth && depth->kind() == Surface::Kind::DepthStencil;
    depthTarget_ = depth && !depthImplicit_ ? ComRef<IDirect3DSurface9>(depth) : ComRef<IDirect3DSurface9>();
    targetFboDirty_ = true;
    glDirty_ |= kGlTarget | kGlDepth;
    return D3D_OK;
}

void Device::releaseTargets()
{
    // Does nothing when the device's own buffers are already current, so it leaves no needless
    // marks.
    if (colourTarget_ || depthTarget_ || !depthImplicit_) {
        colourTarget_ = ComRef<IDirect3DSurface9>();
        depthTarget_ = ComRef<IDirect3DSurface9>();
        depthImplicit_ = true;
        targetFboDirty_ = true;
        glDirty_ |= kGlTarget | kGlDepth;
    }
}

// Size of what is drawn into now: the texture level's size if one is set, otherwise the back
// buffer's. SetViewport checks against it.
UINT Device::targetWidth() const
{
    return colourTarget_ ? static_cast<Surface*>(colourTarget_.get())->desc().Width : params_.BackBufferWidth;
}

UINT Device::targetHeight() const
{
    return colourTarget_ ? static_cast<Surface*>(colourTarget_.get())->desc().Height : params_.BackBufferHeight;
}

// Used by Clear to refuse depth clears and by applyGlState to leave the depth test off.
bool Device::targetHasDepth() const
{
    return depthImplicit_ ? params_.EnableAutoDepthStencil != 0 : bool(depthTarget_);
}

bool Device::targetHasStencil() const
{
    // A depth buffer without stencil bits in the requested format reports none, although the
    // device's own storage is always 24/8.
    if (depthImplicit_)
        return params_.EnableAutoDepthStencil && hasStencil(params_.AutoDepthStencilFormat);
    return depthTarget_ && hasStencil(static_cast<Surface*>(depthTarget_.get())->desc().Format);
}

void Device::prepareTargetForDrawing()
{
    // The texture drawn into gets its current pixels first and is read
    // back before its CPU copy is used again.
    if (colourTarget_)
        static_cast<Surface*>(colourTarget_.get())->texture()->prepareTarget();
}

// Chooses the framebuffer for the current colour and depth pair. With both of the device's own it
// is fbo_. Any other pair shares targetFbo_, whose attachments are replaced when targetFboDirty_
// says the pair changed.
GLuint Device::currentFramebuffer()
{
    if (!colourTarget_ && depthImplicit_)
        return fbo_;
    if (!targetFbo_) {
        gl::GenFramebuffers(1, &targetFbo_);
        targetFboDirty_ = true;
    }
    if (targetFboDirty_) {
        targetFboDirty_ = false;
        gl::BindFramebuffer(GL_FRAMEBUFFER, targetFbo_);
        if (colourTarget_) {
            auto* target = static_cast<Surface*>(colourTarget_.get());
            TextureStore* texture = target->texture();
            // The texture brings its pixels up to date and gives its GL name, which must exist
            // before it can be attached.
            const GLuint name = texture->prepareTarget();
            gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, texture->glFace(target->face()), name,
                GLint(target->level()));
        } else if (samples_ > 1) {
            gl::FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msColour_);
        } else {
            gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
        }
        // Both attachments are taken off first. A D16 surface fills only the depth point, so the
        // stencil of an earlier surface would otherwise stay attached.
        gl::FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        if (depthImplicit_) {
            if (params_.EnableAutoDepthStencil)
                gl::FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
        } else if (depthTarget_) {
            // D16 has no stencil and goes to the depth point alone; the other formats fill both.
            auto* depth = static_cast<Surface*>(depthTarget_.get());
            const GLenum attachment =
                depth->desc().Format == D3DFMT_D16 ? GL_DEPTH_ATTACHMENT : GL_DEPTH_STENCIL_ATTACHMENT;
            gl::FramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, depth->renderbuffer());
        }
    }
    return targetFbo_;
}

// ---- surfaces and pixels ----

void Device::readBackBuffer(std::vector<std::uint32_t>& pixels)
{
    const UINT w = params_.BackBufferWidth, h = params_.BackBufferHeight;
    pixels.resize(std::size_t(w) * h);
    gl::BindFramebuffer(GL_FRAMEBUFFER, resolvedFramebuffer());
    gl::PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl::ReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
    gl::BindFramebuffer(GL_FRAMEBUFFER, fbo_);
    // The framebuffer binding changed, so the next draw binds its own target again.
    glDirty_ |= kGlTarget;
    // A format without alpha reads as opaque, whatever the GL texture holds in that channel.
    if (params_.BackBufferFormat != D3DFMT_A8R8G8B8)
        for (auto& p : pixels)
            p |= 0xFF000000u;
}

// Writes a rectangle of A8R8G8B8 pixels, packed without gaps between rows. They go into the
// texture colour_, and on a multisampled back buffer they are then drawn into the samples as well,
// since drawing continues there.
void Device::writeBackBuffer(const RECT& rect, const std::uint32_t* pixels)
{
    gl::ActiveTexture(GL_TEXTURE0);
    gl::BindTexture(GL_TEXTURE_2D, colour_);
    gl::PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl::PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl::TexSubImage2D(GL_TEXTURE_2D, 0, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, GL_BGRA,
        GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
    if (samples_ > 1)
        copyIntoMultisampled(rect);
    restoreActiveTexture();
}

// Links the device's two helper programs, the one that scales and the one that copies. Deleting
// the shaders right after attaching is allowed: GL keeps them until the program itself is deleted.
GLuint Device::linkProgram(const char* vertex, const char* fragment)
{
    const GLuint program = gl::CreateProgram();
    for (auto [type, text] : {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, fragment}}) {
        const GLuint shader = gl::CreateShader(type);
        gl::ShaderSource(shader, 1, &text, nullptr);
        gl::CompileShader(shader);
        gl::AttachShader(program, shader);
        gl::DeleteShader(shader);
    }
    gl::LinkProgram(program);
    return program;
}

void Device::copyIntoMultisampled(const RECT& rect)
{
    // A blit cannot write a multisampled buffer: draw the rectangle of the
    // colour texture (bound to unit 0) into it, pixel for pixel.
    if (!copyProgram_) {
        static const char* const vertex = "#version 330 core\n"
                                          "void main() {\n"
                                          "    gl_Position = vec4(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1), 0.0, 1.0);\n"
                                          "}\n";
        static const char* const fragment = "#version 330 core\n"
                                            "uniform sampler2D source;\n"
                                            "out vec4 colour;\n"
                                            "void main() { colour = texelFetch(source, ivec2(gl_FragCoord.xy), 0); }\n";
        copyProgram_ = linkProgram(vertex, fragment);
    }
    // The viewport, not the scissor, bounds the copy: the software
    // rasteriser's scissor lets half a pixel through at the top and left
    // of a multisampled target.
    gl::BindFramebuffer(GL_FRAMEBUFFER, fbo_);
    gl::Viewport(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    gl::DepthRange(0.0, 1.0);
    gl::Disable(GL_SCISSOR_TEST);
    gl::Disable(GL_DEPTH_TEST);
    gl::Disable(GL_STENCIL_TEST);
    gl::Disable(GL_BLEND);
    gl::Disable(GL_CULL_FACE);
    gl::PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    gl::ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl::UseProgram(copyProgram_);
    // Vertex numbers 0, 1 and 2 give (-1,-1), (3,-1) and (-1,3), one triangle that covers the
    // whole viewport without a diagonal seam. The viewport cuts off the rest.
    gl::DrawArrays(GL_TRIANGLES, 0, 3);
    // The fixed-function program and every GL state are set again at the
    // next draw.
    gl::UseProgram(0);
    current_ = nullptr;
    boundShader_ = 0;
    glStateDirty_ = keyDirty_ = true;
}

// Chooses a custom program for the draws that follow, or fixed function with null. The program is
// put in use only in prepareDraw. Its half-pixel offset is marked as unsent, so the next draw
// uploads it again.
void Device::setShaderProgram(ShaderProgram* program)
{
    shader_ = program;
    if (program)
        program->halfPixelUploaded = false;
}

// Binds a custom program unless it is already bound. current_ is cleared and the key marked, so
// that a later fixed-function draw binds its own program again.
void Device::useShaderProgram(GLuint program)
{
    if (boundShader_ == program)
        return;
    gl::UseProgram(program);
    boundShader_ = program;
    current_ = nullptr;
    keyDirty_ = true;
}

// To be called after other code has used GL directly. It assumes nothing is left in place:
// program, GL state, vertex layout and texture bindings are set again at the next draw. Sampler
// settings live in sampler objects and are not marked.
void Device::glStateChanged()
{
    gl::UseProgram(0);
    current_ = nullptr;
    boundShader_ = 0;
    glStateDirty_ = keyDirty_ = layoutDirty_ = true;
    std::fill(textureDirty_.begin(), textureDirty_.end(), true);
}

void Device::restoreActiveTexture()
{
    // Stage 0's binding was replaced; rebind at the next draw.
    textureDirty_[0] = true;
    gl::BindTexture(GL_TEXTURE_2D, 0);
}

HRESULT Device::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface)
{
    auto* src = static_cast<Surface*>(renderTarget);
    auto* dst = static_cast<Surface*>(destSurface);
    if (!src || !dst || src->kind() != Surface::Kind::BackBuffer)
        return D3DERR_INVALIDCALL;
    const D3DSURFACE_DESC sd = src->desc(), dd = dst->desc();
    // The copy goes to system memory and does not scale, so the two sizes must match exactly.
    if (dd.Pool != D3DPOOL_SYSTEMMEM || sd.Width != dd.Width || sd.Height != dd.Height)
        return D3DERR_INVALIDCALL;
    std::vector<std::uint32_t> pixels;
    readBackBuffer(pixels);
    return dst->writeArgb(RECT{0, 0, LONG(dd.Width), LONG(dd.Height)}, pixels.data()) ? D3D_OK : D3DERR_INVALIDCALL;
}

namespace {
// Accepts a rectangle that is not empty and lies fully inside w x h. The signs are checked before
// the casts to unsigned, so a negative edge cannot turn into a large positive one.
bool validRect(const RECT& r, UINT w, UINT h)
{
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && UINT(r.right) <= w && UINT(r.bottom) <= h;
}

// One column (or row) of a linear stretch: the two source texels and the
// second one's weight in 1/256 (the usual texture filter precision).
struct StretchTap {
    LONG first, second;
    std::uint32_t weight;
};

// Destination pixel i samples the source at (i + 0.5) * src / dst - 0.5,
// clamped to the source rectangle, as a linear texture filter does.
std::vector<StretchTap> stretchTaps(LONG src, LONG dst)
{
    std::vector<StretchTap> taps(std::size_t(dst), StretchTap{0, 0, 0});
    for (LONG i = 0; i < dst; ++i) {
        // Whole-number form of the position, with no rounding yet. Stretching 4 texels to 2
        // pixels, pixel 0 gives 1 * 4 - 2 = 2, which over 2 * dst = 4 is position 0.5.
        const long long scaled = (2LL * i + 1) * src - dst; // position * 2 * dst
        if (scaled <= 0)
            continue;
        // For that pixel (2 * 256 + 2) / 4 = 128, so it blends texels 0 and 1 half and half. The
        // low eight bits are the weight, the rest the texel number.
        const long long position = (scaled * 256 + dst) / (2LL * dst); // in 1/256, rounded
        const LONG first = LONG(position >> 8);
        // At the far edge there is no next texel, so both taps name the last one and no read goes
        // past the row. At the near edge the untouched {0, 0, 0} does the same for the first.
        if (first >= src - 1)
            taps[std::size_t(i)] = {src - 1, src - 1, 0};
        else
            taps[std::size_t(i)] = {first, first + 1, std::uint32_t(position & 0xFF)};
    }
    return taps;
}

// A8R8G8B8 spread over four 16-bit lanes, so that a weighted sum of two
// pixels in 1/256 steps fits each lane.
std::uint64_t spread(std::uint32_t c)
{
    std::uint64_t v = c;
    // Moves the bytes apart in two steps: 0xAARRGGBB becomes 0x0000AARR0000GGBB and then
    // 0x00AA00RR00GG00BB. Each channel now has eight free bits above it.
    v = (v | (v << 16)) & 0x0000FFFF0000FFFFull;
    return (v | (v << 8)) & 0x00FF00FF00FF00FFull;
}

// Blends two spread, vertically weighted pixels (lanes up to 255 * 256) by
// weight/256 and rounds back to A8R8G8B8.
std::uint32_t blendAcross(std::uint64_t a, std::uint64_t b, std::uint32_t weight)
{
    // Two lanes are handled at a time, with 32 bits for each. The largest sum is 255 * 256 * 256
    // plus half, well below 2^32, so no lane spills into the next. The shift by 16 removes both
    // weights, and half makes it round to nearest.
    constexpr std::uint64_t lanes = 0x0000FFFF0000FFFFull, half = 0x0000800000008000ull;
    const std::uint64_t keep = 256 - weight;
    const std::uint64_t even = ((a & lanes) * keep + (b & lanes) * weight + half) >> 16;         // B, R
    const std::uint64_t odd = (((a >> 16) & lanes) * keep + ((b >> 16) & lanes) * weight + half) >> 16; // G, A
    return std::uint32_t((even & 0xFF) | ((even >> 16) & 0xFF0000) | ((odd & 0xFF) << 8) | ((odd >> 8) & 0xFF000000));
}
} // namespace

HRESULT Device::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest, const RECT* destRect,
    D3DTEXTUREFILTERTYPE filter)
{
    auto* src = static_cast<Surface*>(source);
    auto* dst = static_cast<Surface*>(dest);
    if (!src || !dst || src == dst || src->kind() == Surface::Kind::DepthStencil ||
        dst->kind() == Surface::Kind::DepthStencil)
        return D3DERR_INVALIDCALL;
    // Missing rectangles stand for the whole surface; both must lie inside their surfaces, because
    // nothing is clipped.
    const D3DSURFACE_DESC sd = src->desc(), dd = dst->desc();
    const RECT sr = sourceRect ? *sourceRect : RECT{0, 0, LONG(sd.Width), LONG(sd.Height)};
    const RECT dr = destRect ? *destRect : RECT{0, 0, LONG(dd.Width), LONG(dd.Height)};
    if (!validRect(sr, sd.Width, sd.Height) || !validRect(dr, dd.Width, dd.Height))
        return D3DERR_INVALIDCALL;
    // The buffers are members and keep their memory between calls, so repeated stretches do not
    // allocate them anew. Their contents mean nothing after the call.
    std::vector<std::uint32_t>& pixels = stretchSource_;
    if (!src->readArgb(pixels))
        return D3DERR_INVALIDCALL;
    const LONG sw = sr.right - sr.left, sh = sr.bottom - sr.top, dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    auto row = [&](LONG sy) { return &pixels[std::size_t(sr.top + sy) * sd.Width + std::size_t(sr.left)]; };
    // Whole rows of the same size: the source's own rows are the picture.
    if (sw == dw && sh == dh && sw == LONG(sd.Width))
        return dst->writeArgb(dr, row(0)) ? D3D_OK : D3DERR_INVALIDCALL;
    stretchResult_.resize(std::size_t(dw) * dh);
    std::uint32_t* out = stretchResult_.data();
    if (filter == D3DTEXF_LINEAR && (sw != dw || sh != dh)) {
        // Two passes per row: the two source rows blended into a row of
        // spread pixels, then the columns; one rounding at the end.
        const std::vector<StretchTap> across = stretchTaps(sw, dw), down = stretchTaps(sh, dh);
        std::vector<std::uint64_t> blended(std::size_t(sw), 0);
        for (LONG y = 0; y < dh; ++y) {
            const StretchTap& ty = down[std::size_t(y)];
            // Neighbouring output rows often use the same two source rows with the same weight
            // when enlarging; the blended row is then used again.
            if (y == 0 || ty.first != down[std::size_t(y - 1)].first || ty.weight != down[std::size_t(y - 1)].weight) {
                const std::uint32_t* upper = row(ty.first);
                const std::uint32_t* lower = row(ty.second);
                const std::uint64_t keep = 256 - ty.weight, weight = ty.weight;
                for (LONG x = 0; x < sw; ++x)
                    blended[std::size_t(x)] = spread(upper[x]) * keep + spread(lower[x]) * weight;
            }
            std::uint32_t* target = &out[std::size_t(y) * dw];
            for (LONG x = 0; x < dw; ++x) {
                const StretchTap& tx = across[std::size_t(x)];
                target[x] = blendAcross(blended[std::size_t(tx.first)], blended[std::size_t(tx.second)], tx.weight);
            }
        }
    } else {
        // Destination columns in runs that show one source column, found
        // once; a destination row from the same source row as the one above
        // is a copy of it.
        struct Run {
            LONG column, end;
        };
        std::vector<Run> runs;
        for (LONG x = 0; x < dw; ++x) {
            // Point sampling rounds down: stretching 2 columns to 5 shows the columns 0, 0, 0, 1,
            // 1, which are stored as two runs ending at 3 and 5. The product is taken in 64 bits.
            const LONG column = LONG((long long)x * sw / dw);
            if (runs.empty() || runs.back().column != column)
                runs.push_back({column, x + 1});
            else
                runs.back().end = x + 1;
        }
        for (LONG y = 0; y < dh; ++y) {
            const LONG sy = LONG((long long)y * sh / dh);
            std::uint32_t* target = &out[std::size_t(y) * dw];
            // The same rounding applied to the row above. If it names the same source row, the
            // finished row just before this one in the buffer is copied.
            if (y > 0 && sy == LONG((long long)(y - 1) * sh / dh)) {
                std::memcpy(target, target - dw, std::size_t(dw) * 4);
                continue;
            }
            const std::uint32_t* line = row(sy);
            LONG x = 0;
            // x is not reset between runs: each one fills from where the last ended up to its own
            // end, so together they cover the row.
            for (const Run& run : runs)
                for (const std::uint32_t colour = line[run.column]; x < run.end; ++x)
                    target[x] = colour;
        }
    }
    return dst->writeArgb(dr, out) ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT Device::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color)
{
    auto* dst = static_cast<Surface*>(surface);
    if (!dst || dst->kind() == Surface::Kind::DepthStencil)
        return D3DERR_INVALIDCALL;
    const D3DSURFACE_DESC dd = dst->desc();
    const RECT r = rect ? *rect : RECT{0, 0, LONG(dd.Width), LONG(dd.Height)};
    if (!validRect(r, dd.Width, dd.Height))
        return D3DERR_INVALIDCALL;
    // Fills a buffer with the colour and writes it like any other picture, so the conversion to
    // the surface's format happens in writeArgb.
    std::vector<std::uint32_t> fill(std::size_t(r.right - r.left) * (r.bottom - r.top), color);
    return dst->writeArgb(r, fill.data()) ? D3D_OK : D3DERR_INVALIDCALL;
}

// ---- frame ----

HRESULT Device::BeginScene()
{
    // Scenes do not nest: a second begin fails, as does an end without a begin.
    if (inScene_)
        return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

HRESULT Device::EndScene()
{
    if (!inScene_)
        return D3DERR_INVALIDCALL;
    inScene_ = false;
    gl::Finish();
    return D3D_OK;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    // While draws are being recorded the call reports success before any argument is checked or GL
    // is touched.
    if (recordDrawForTests())
        return D3D_OK;
    if ((count && !rects) || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
        return D3DERR_INVALIDCALL;
    // Asking to clear depth or stencil that the target lacks fails the whole call, colour
    // included, as nothing has been cleared yet.
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !targetHasDepth())
        return D3DERR_INVALIDCALL;
    if ((flags & D3DCLEAR_STENCIL) && !targetHasStencil())
        return D3DERR_INVALIDCALL;
    prepareTargetForDrawing();
    // The target may have changed since the last draw applied its state, so the framebuffer is
    // bound here and not assumed.
    gl::BindFramebuffer(GL_FRAMEBUFFER, currentFramebuffer());
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) {
        float c[4];
        colourToFloats(color, c);
        gl::ClearColor(c[0], c[1], c[2], c[3]);
        // glClear obeys the write masks, but a Direct3D clear ignores D3DRS_COLORWRITEENABLE and
        // D3DRS_ZWRITEENABLE. The masks are opened here and marked at the end for the next draw to
        // restore.
        gl::ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        gl::ClearDepth(std::clamp(z, 0.0f, 1.0f));
        gl::DepthMask(GL_TRUE);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_STENCIL) {
        gl::ClearStencil(GLint(stencil));
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    // Only the viewport is cleared (and the scissor rectangle when the test
    // is on), cut further by each rectangle.
    const D3DVIEWPORT9& vp = state_.viewport;
    LONG vx1 = LONG(vp.X), vy1 = LONG(vp.Y), vx2 = LONG(vp.X + vp.Width), vy2 = LONG(vp.Y + vp.Height);
    if (state_.renderStates[D3DRS_SCISSORTESTENABLE]) {
        const RECT& sr = state_.scissorRect;
        vx1 = std::max(vx1, sr.left);
        vy1 = std::max(vy1, sr.top);
        vx2 = std::min(vx2, sr.right);
        vy2 = std::min(vy2, sr.bottom);
    }
    gl::Enable(GL_SCISSOR_TEST);
    // Cuts a rectangle to the area computed above. With a viewport spanning columns 100 to 300, a
    // rectangle from 50 to 150 clears 100 to 150. An empty result returns early, as GL rejects
    // negative scissor sizes.
    auto clearRect = [&](LONG x1, LONG y1, LONG x2, LONG y2) {
        x1 = std::max(x1, vx1);
        y1 = std::max(y1, vy1);
        x2 = std::min(x2, vx2);
        y2 = std::min(y2, vy2);
        if (x1 >= x2 || y1 >= y2)
            return;
        gl::Scissor(x1, y1, x2 - x1, y2 - y1);
        gl::Clear(mask);
    };
    if (count == 0)
        clearRect(vx1, vy1, vx2, vy2);
    for (DWORD i = 0; i < count; ++i)
        clearRect(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
    gl::Disable(GL_SCISSOR_TEST);
    // Clearing changed the framebuffer, scissor and masks; these marks make the next draw set them
    // again.
    glDirty_ |= kGlTarget | kGlDepth | kGlColorMask;
    return D3D_OK;
}

// ---- state ----

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    if (!matrix || DWORD(state) >= 512)
        return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->state.transforms[state] = *matrix;
        recording_->mask.transforms[state] = true;
        return D3D_OK;
    }
    D3DMATRIX& slot = state_.transforms[state];
    // An identical matrix marks nothing, which saves recomputing the products at the next draw.
    if (std::memcmp(&slot, matrix, sizeof(D3DMATRIX)) == 0)
        return D3D_OK;
    slot = *matrix;
    // D3DTS_WORLD is also entry 0 of the blend palette, so setting it marks both this group and
    // the plain world-view group below.
    if (state >= D3DTS_WORLD && state < D3DTS_WORLDMATRIX(kBlendPaletteSize))
        changed(kUniformBlend);
    if (state == D3DTS_WORLD) {
        changed(kUniformWorldView);
    } else if (state == D3DTS_VIEW) {
        changed(kUniformWorldView);
        changed(kUniformBlend);
        changed(kUniformLights); // lights are uploaded in view space
    } else if (state == D3DTS_PROJECTION) {
        changed(kUniformProjection);
        // A last column of 0, 0, 0, 1 leaves w at 1 for each point, as in an orthographic
        // projection. The key then takes device depth as the fog coordinate instead of w.
        const bool affine = slot._14 == 0.0f && slot._24 == 0.0f && slot._34 == 0.0f && slot._44 == 1.0f;
        if (affine != projectionAffine_) {
            projectionAffine_ = affine;
            keyDirty_ = true; // table fog reads depth or w
        }
    } else if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE0 + 7) {
        changed(kUniformTexMatrix);
    }
    return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix)
{
    if (!matrix || DWORD(state) >= 512)
        return D3DERR_INVALIDCALL;
    *matrix = state_.transforms[state];
    return D3D_OK;
}

HRESULT Device::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    if (!matrix || DWORD(state) >= 512)
        return D3DERR_INVALIDCALL;
    // The current matrix is read from the device even while a block is being recorded; the product
    // then goes through SetTransform, which records or applies it.
    const D3DMATRIX product = multiply(*matrix, state_.transforms[state]);
    return SetTransform(state, &product);
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport)
{
    // Measured against the target that is set now. Since a new target also replaces the viewport,
    // SetRenderTarget has to come before the viewport meant for it.
    const UINT width = targetWidth(), height = targetHeight();
    if (!viewport || viewport->Width == 0 || viewport->Height == 0 || viewport->X + viewport->Width > width ||
        viewport->Y + viewport->Height > height || viewport->X >= width || viewport->Y >= height)
        return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->state.viewport = *viewport;
        recording_->mask.viewport = true;
        return D3D_OK;
    }
    state_.viewport = *viewport;
    // The viewport is both GL state and a uniform: the half-pixel offset and pretransformed
    // positions depend on its size.
    glDirty_ |= kGlTarget;
    changed(kUniformViewport);
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport)
{
    if (!viewport)
        return D3DERR_INVALIDCALL;
    *viewport = state_.viewport;
    return D3D_OK;
}

HRESULT Device::SetScissorRect(const RECT* rect)
{
    if (!rect || rect->left > rect->right || rect->top > rect->bottom)
        return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->state.scissorRect = *rect;
        recording_->mask.scissorRect = true;
        return D3D_OK;
    }
    state_.scissorRect = *rect;
    glDirty_ |= kGlTarget;
    return D3D_OK;
}

HRESULT Device::GetScissorRect(RECT* rect)
{
    if (!rect)
        return D3DERR_INVALIDCALL;
    *rect = state_.scissorRect;
    return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* material)
{
    if (!material)
        return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->state.material = *material;
        recording_->mask.material = true;
        return D3D_OK;
    }
    state_.material = *material;
    changed(kUniformMaterial);
    return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL9* material)
{
    if (!material)
        return D3DERR_INVALIDCALL;
    *material = state_.material;
    return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light)
{
    if (!light || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL || index > 0xFFFF)
        return D3DERR_INVALIDCALL;
    if (recording_) {
        // A block keeps two marks for each light: first for its values, second for whether it is
        // on. Applying it then changes only what was recorded.
        recording_->state.lights[index].light = *light;
        recording_->mask.lights[index].first = true;
        return D3D_OK;
    }
    state_.lights[index].light = *light;
    // The types of the enabled lights are part of the program key, so a light that changes its
    // type may need another program.
    keyDirty_ = true;
    changed(kUniformLights);
    return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT9* light)
{
    const auto it = state_.lights.find(index);
    if (!light || it == state_.lights.end())
        return D3DERR_INVALIDCALL;
    *light = it->second.light;
    return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable)
{
    if (index > 0xFFFF)
        return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->state.lights[index].enabled = enable != 0;
        recording_->mask.lights[index].second = true;
        return D3D_OK;
    }
    // Creates the entry only if the light is new; a light set earlier keeps its values and is
    // merely switched.
    auto [it, added] = state_.lights.try_emplace(index);
    if (added) {
        // Enabling a light never set gives the default white directional light.
        it->second.light.Type = D3DLIGHT_DIRECTIONAL;
        it->second.light.Diffuse = {1, 1, 1, 0};
        it->second.light.Direction = {0, 0, 1};
    }
    it->second.enabled = enable != 0;
    keyDirty_ = true;
    changed(kUniformLights);
    return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable)
{
    const auto it = state_.lights.find(index);
    if (!enable || it == state_.lights.end())
        return D3DERR_INVALIDCALL;
    *enable = it->second.enabled ? TRUE : FALSE;
    return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    if (DWORD(state) >= D3DRS_COUNT)
        return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->state.renderStates[state] = value;
        recording_->mask.renderStates[state] = true;
        return D3D_OK;
    }
    // Setting the value a state already has marks nothing. Callers that repeat their states before
    // each draw therefore cause no GL work.
    if (state_.renderStates[state] == value)
        return D3D_OK;
    state_.renderStates[state] = value;
    const std::uint32_t effect = renderStateEffects()[state];
    glDirty_ |= effect & kEffectGlMask;
    if (effect & kEffectKey)
        keyDirty_ = true;
    // Shifting leaves just the group number, as the table stores nothing above it.
    if (effect & kEffectUniform)
        changed(int(effect >> kEffectGroupShift));
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    if (!value || DWORD(state) >= D3DRS_COUNT)
        return D3DERR_INVALIDCALL;
    *value = state_.renderStates[state];
    return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture)
{
    if (!texture || stage >= 8)
        return D3DERR_INVALIDCALL;
    *texture = state_.textures[stage].get();
    // An empty stage gives a null pointer and success, and only a real texture gets the added
    // reference.
    if (*texture)
        (*texture)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture)
{
    if (stage >= 8)
        return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->state.textures[stage] = ComRef<IDirect3DBaseTexture9>(texture);
        recording_->mask.textures[stage] = true;
        return D3D_OK;
    }
    if (state_.textures[stage].get() == texture)
        return D3D_OK;
    // The kind is read first, because the assignment may release the last reference to the old
    // texture. The key stores the kind of texture in each stage, not which texture it is, so
    // exchanging two of the same kind keeps the program.
    const BYTE hadKind = textureKind(state_.textures[stage].get());
    state_.textures[stage] = ComRef<IDirect3DBaseTexture9>(texture);
    if (hadKind != textureKind(texture))
        keyDirty_ = true;
    textureDirty_[stage] = true;
    return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value)
{
    if (!value || stage >= 8 || DWORD(type) >= D3DTSS_COUNT)
        return D3DERR_INVALIDCALL;
    *value = state_.stageStates[stage][type];
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    if (stage >= 8 || DWORD(type) >= D3DTSS_COUNT)
        return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->state.stageStates[stage][type] = value;
        recording_->mask.stageStates[stage][type] = true;
        return D3D_OK;
    }
    if (state_.stageStates[stage][type] == value)
        return D3D_OK;
    state_.stageStates[stage][type] = value;
    // Operations, arguments and coordinate choices are written into the generated code and need
    // another key. The bump matrix is only an uploaded value.
    switch (type) {
    case D3DTSS_COLOROP:
    case D3DTSS_COLORARG1:
    case D3DTSS_COLORARG2:
    case D3DTSS_ALPHAOP:
    case D3DTSS_ALPHAARG1:
    case D3DTSS_ALPHAARG2:
    case D3DTSS_TEXCOORDINDEX:
    case D3DTSS_TEXTURETRANSFORMFLAGS: keyDirty_ = true; break;
    case D3DTSS_BUMPENVMAT00:
    case D3DTSS_BUMPENVMAT01:
    case D3DTSS_BUMPENVMAT10:
    case D3DTSS_BUMPENVMAT11: changed(kUniformBumpEnv); break;
    default: break; // not emulated
    }
    return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value)
{
    if (!value || sampler >= 8 || DWORD(type) >= D3DSAMP_COUNT)
        return D3DERR_INVALIDCALL;
    *value = state_.samplerStates[sampler][type];
    return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    if (sampler >= 8 || DWORD(type) >= D3DSAMP_COUNT)
        return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->state.samplerStates[sampler][type] = value;
        recording_->mask.samplerStates[sampler][type] = true;
        return D3D_OK;
    }
    if (state_.samplerStates[sampler][type] == value)
        return D3D_OK;
    state_.samplerStates[sampler][type] = value;
    // Marks the whole sampler; bindStage then sets all of its GL parameters from the stored
    // states.
    samplerDirty_[sampler] = true;
    return D3D_OK;
}

HRESULT Device::SetFVF(DWORD fvf)
{
    if (recording_) {
        recording_->state.fvf = fvf;
        recording_->mask.fvf = true;
        return D3D_OK;
    }
    if (state_.fvf != fvf) {
        state_.fvf = fvf;
        // The vertex format decides both the attribute pointers and the inputs of the generated
        // vertex shader.
        keyDirty_ = layoutDirty_ = true;
    }
    return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* fvf)
{
    if (!fvf)
        return D3DERR_INVALIDCALL;
    *fvf = state_.fvf;
    return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride)
{
    // There is one vertex stream. Other stream numbers are refused instead of being stored without
    // effect.
    if (stream != 0 || stride > 255)
        return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->state.stream = ComRef<IDirect3DVertexBuffer9>(buffer);
        recording_->state.streamOffset = offset;
        recording_->state.streamStride = stride;
        recording_->mask.stream = true;
        return D3D_OK;
    }
    if (state_.stream.get() == buffer && state_.streamOffset == offset && state_.streamStride == stride)
        return D3D_OK;
    state_.stream = ComRef<IDirect3DVertexBuffer9>(buffer);
    state_.streamOffset = offset;
    state_.streamStride = stride;
    // The buffer, offset and stride are all part of the GL attribute pointers, which
    // bindVertexLayout sets anew.
    layoutDirty_ = true;
    return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* indices)
{
    if (recording_) {
        recording_->state.indices = ComRef<IDirect3DIndexBuffer9>(indices);
        recording_->mask.indices = true;
        return D3D_OK;
    }
    // No mark is needed: DrawIndexedPrimitive binds the index buffer at each call.
    state_.indices = ComRef<IDirect3DIndexBuffer9>(indices);
    return D3D_OK;
}

// ---- state blocks ----

void StateMask::setAll()
{
    // Marks the whole state except the lights, which have no fixed number; CreateStateBlock adds
    // those that exist.
    renderStates.fill(true);
    for (auto& s : stageStates)
        s.fill(true);
    for (auto& s : samplerStates)
        s.fill(true);
    transforms.fill(true);
    textures.fill(true);
    material = viewport = scissorRect = fvf = stream = indices = true;
    // Any list built before no longer matches the flags, so applyState reads the flags themselves
    // until compile runs again.
    compiled = false;
}

// Turns the large flag tables into a short list of what is set. A recorded block usually holds a
// few states, and applyState then visits just those instead of testing hundreds of flags and 512
// transforms. The single flags and the lights are not listed; applyState checks them directly.
void StateMask::compile()
{
    entries.clear();
    for (DWORD i = 0; i < D3DRS_COUNT; ++i)
        if (renderStates[i])
            entries.push_back({Kind::Render, 0, std::uint16_t(i)});
    for (DWORD st = 0; st < 8; ++st) {
        for (DWORD i = 0; i < D3DTSS_COUNT; ++i)
            if (stageStates[st][i])
                entries.push_back({Kind::Stage, std::uint8_t(st), std::uint16_t(i)});
        for (DWORD i = 0; i < D3DSAMP_COUNT; ++i)
            if (samplerStates[st][i])
                entries.push_back({Kind::Sampler, std::uint8_t(st), std::uint16_t(i)});
        if (textures[st])
            entries.push_back({Kind::Texture, std::uint8_t(st), 0});
    }
    for (DWORD i = 0; i < 512; ++i)
        if (transforms[i])
            entries.push_back({Kind::Transform, 0, std::uint16_t(i)});
    compiled = true;
}

HRESULT Device::CreateStateBlock(DWORD type, IDirect3DStateBlock9** block)
{
    if (!block || type < D3DSBT_ALL || type > D3DSBT_VERTEXSTATE)
        return D3DERR_INVALIDCALL;
    auto* created = new StateBlock(this);
    // Every type captures the whole state: a superset of what it names.
    created->mask.setAll();
    // Covers the lights the device knows at this moment. One that is first set later is not part
    // of the block.
    for (const auto& [index, slot] : state_.lights)
        created->mask.lights[index] = {true, true};
    created->Capture();
    *block = created;
    return D3D_OK;
}

HRESULT Device::BeginStateBlock()
{
    // One recording at a time. From here on the setters write into the block and return before
    // they touch state_.
    if (recording_)
        return D3DERR_INVALIDCALL;
    recording_ = new StateBlock(this);
    return D3D_OK;
}

HRESULT Device::EndStateBlock(IDirect3DStateBlock9** block)
{
    if (!block || !recording_)
        return D3DERR_INVALIDCALL;
    // The mask is final once recording ends, so its list is built once here.
    recording_->mask.compile();
    *block = recording_;
    // The reference held since BeginStateBlock passes to the caller with the pointer, and the
    // setters act on the device again.
    recording_ = nullptr;
    return D3D_OK;
}

// Sends each recorded value through the public setters, so values that have not changed are
// skipped and the right marks are set. No recording may be open, or the setters would write into
// that block; StateBlock::Apply checks this first.
void Device::applyState(const DeviceState& s, const StateMask& m)
{
    if (m.compiled) {
        for (const StateMask::Entry& e : m.entries) {
            switch (e.kind) {
            case StateMask::Kind::Render:
                SetRenderState(D3DRENDERSTATETYPE(e.index), s.renderStates[e.index]);
                break;
            case StateMask::Kind::Stage:
                SetTextureStageState(e.stage, D3DTEXTURESTAGESTATETYPE(e.index),
                                     s.stageStates[e.stage][e.index]);
                break;
            case StateMask::Kind::Sampler:
                SetSamplerState(e.stage, D3DSAMPLERSTATETYPE(e.index), s.samplerStates[e.stage][e.index]);
                break;
            case StateMask::Kind::Texture:
                SetTexture(e.stage, s.textures[e.stage].get());
                break;
            case StateMask::Kind::Transform:
                SetTransform(D3DTRANSFORMSTATETYPE(e.index), &s.transforms[e.index]);
                break;
            }
        }
    } else {
        for (DWORD i = 0; i < D3DRS_COUNT; ++i)
            if (m.renderStates[i])
                SetRenderState(D3DRENDERSTATETYPE(i), s.renderStates[i]);
        for (DWORD st = 0; st < 8; ++st) {
            for (DWORD i = 0; i < D3DTSS_COUNT; ++i)
                if (m.stageStates[st][i])
                    SetTextureStageState(st, D3DTEXTURESTAGESTATETYPE(i), s.stageStates[st][i]);
            for (DWORD i = 0; i < D3DSAMP_COUNT; ++i)
                if (m.samplerStates[st][i])
                    SetSamplerState(st, D3DSAMPLERSTATETYPE(i), s.samplerStates[st][i]);
            if (m.textures[st])
                SetTexture(st, s.textures[st].get());
        }
        for (DWORD i = 0; i < 512; ++i)
            if (m.transforms[i])
                SetTransform(D3DTRANSFORMSTATETYPE(i), &s.transforms[i]);
    }
    if (m.material)
        SetMaterial(&s.material);
    // SetViewport checks the size against the current target, so a viewport recorded for a larger
    // target is refused here and the present one stays.
    if (m.viewport)
        SetViewport(&s.viewport);
    if (m.scissorRect)
        SetScissorRect(&s.scissorRect);
    for (const auto& [index, which] : m.lights) {
        const auto it = s.lights.find(index);
        if (it == s.lights.end())
            continue;
        // The values go before the switch: LightEnable on a light the device does not know would
        // first create the default white one.
        if (which.first)
            SetLight(index, &it->second.light);
        if (which.second)
            LightEnable(index, it->second.enabled);
    }
    if (m.fvf)
        SetFVF(s.fvf);
    if (m.stream)
        SetStreamSource(0, s.stream.get(), s.streamOffset, s.streamStride);
    if (m.indices)
        SetIndices(s.indices.get());
}

// Copies from the device the fields the mask names and leaves the others in s alone. This is how
// Capture refreshes a block without widening it.
void Device::captureState(DeviceState& s, const StateMask& m) const
{
    for (DWORD i = 0; i < D3DRS_COUNT; ++i)
        if (m.renderStates[i])
            s.renderStates[i] = state_.renderStates[i];
    for (DWORD st = 0; st < 8; ++st) {
        for (DWORD i = 0; i < D3DTSS_COUNT; ++i)
            if (m.stageStates[st][i])
                s.stageStates[st][i] = state_.stageStates[st][i];
        for (DWORD i = 0; i < D3DSAMP_COUNT; ++i)
            if (m.samplerStates[st][i])
                s.samplerStates[st][i] = state_.samplerStates[st][i];
        if (m.textures[st])
            s.textures[st] = state_.textures[st];
    }
    for (DWORD i = 0; i < 512; ++i)
        if (m.transforms[i])
            s.transforms[i] = state_.transforms[i];
    if (m.material)
        s.material = state_.material;
    if (m.viewport)
        s.viewport = state_.viewport;
    if (m.scissorRect)
        s.scissorRect = state_.scissorRect;
    for (const auto& [index, which] : m.lights) {
        const auto it = state_.lights.find(index);
        // A light the device no longer has keeps the values stored in the block before.
        if (it == state_.lights.end())
            continue;
        if (which.first)
            s.lights[index].light = it->second.light;
        if (which.second)
            s.lights[index].enabled = it->second.enabled;
    }
    if (m.fvf)
        s.fvf = state_.fvf;
    if (m.stream) {
        s.stream = state_.stream;
        s.streamOffset = state_.streamOffset;
        s.streamStride = state_.streamStride;
    }
    if (m.indices)
        s.indices = state_.indices;
}

StateBlock::StateBlock(Device* device) : device_(device) { device_->AddRef(); }
StateBlock::~StateBlock()
{
    // Releases the block's textures and buffers while the device is certain to exist; releasing
    // the device afterwards may destroy it.
    state = DeviceState{};
    device_->Release();
}

HRESULT StateBlock::QueryInterface(REFIID riid, void** object)
{
    return queryUnknownOnly(this, riid, object);
}

HRESULT StateBlock::GetDevice(IDirect3DDevice9** device)
{
    if (!device)
        return D3DERR_INVALIDCALL;
    device_->AddRef();
    *device = device_;
    return D3D_OK;
}

HRESULT StateBlock::Capture()
{
    // Refused while a recording is open.
    if (device_->recording_)
        return D3DERR_INVALIDCALL;
    device_->captureState(state, mask);
    return D3D_OK;
}

HRESULT StateBlock::Apply()
{
    // Applying now would send the values into the open recording instead of the device.
    if (device_->recording_)
        return D3DERR_INVALIDCALL;
    device_->applyState(state, mask);
    return D3D_OK;
}

// ---- drawing ----

void Device::applyGlState()
{
    const auto& rs = state_.renderStates;
    if (glStateDirty_) {
        // The single flag stands for every group and is used after code that changed GL in many
        // places.
        glDirty_ = kGlAll;
        glStateDirty_ = false;
    }
    // Marks are taken and cleared before the work begins, so that a mark made while the state is
    // being applied stays for the next draw.
    const std::uint32_t dirty = glDirty_;
    glDirty_ = 0;
    if (dirty & kGlTarget) {
        gl::BindFramebuffer(GL_FRAMEBUFFER, currentFramebuffer());
        const D3DVIEWPORT9& vp = state_.viewport;
        gl::Viewport(GLint(vp.X), GLint(vp.Y), GLsizei(vp.Width), GLsizei(vp.Height));
        gl::DepthRange(vp.MinZ, vp.MaxZ);
        if (rs[D3DRS_SCISSORTESTENABLE]) {
            const RECT& sr = state_.scissorRect;
            gl::Enable(GL_SCISSOR_TEST);
            // A rectangle recorded by the caller may be empty but not negative in size; the clamp
            // keeps GL from ever seeing a negative one.
            gl::Scissor(GLint(sr.left), GLint(sr.top), GLsizei(std::max(sr.right - sr.left, LONG(0))),
                GLsizei(std::max(sr.bottom - sr.top, LONG(0))));
        } else {
            gl::Disable(GL_SCISSOR_TEST);
        }
    }
    if (dirty & kGlDepth) {
        // With the depth test off GL writes no depth either, whatever the depth mask says, which
        // matches Direct3D with D3DRS_ZENABLE off.
        if (rs[D3DRS_ZENABLE] != D3DZB_FALSE && targetHasDepth()) {
            gl::Enable(GL_DEPTH_TEST);
            gl::DepthFunc(compareFunc(rs[D3DRS_ZFUNC]));
        } else {
            gl::Disable(GL_DEPTH_TEST);
        }
        gl::DepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    }
    if (dirty & kGlBlend) {
        if (rs[D3DRS_ALPHABLENDENABLE])
            gl::Enable(GL_BLEND);
        else
            gl::Disable(GL_BLEND);
    }
    if (dirty & kGlBlendFunc) {
        DWORD src = rs[D3DRS_SRCBLEND], dst = rs[D3DRS_DESTBLEND];
        // The combined modes set both factors and override D3DRS_DESTBLEND: BOTHSRCALPHA means
        // source alpha and its inverse, BOTHINVSRCALPHA the same two exchanged.
        if (src == D3DBLEND_BOTHSRCALPHA) {
            src = D3DBLEND_SRCALPHA;
            dst = D3DBLEND_INVSRCALPHA;
        } else if (src == D3DBLEND_BOTHINVSRCALPHA) {
            src = D3DBLEND_INVSRCALPHA;
            dst = D3DBLEND_SRCALPHA;
        }
        // A back buffer without alpha reads destination alpha as 1,
        // whatever the GL target holds there.
        const bool destAlphaOne = !hasAlphaChannel(params_.BackBufferFormat);
        // With destination alpha fixed at 1, its inverse is 0, and the saturated factor min(source
        // alpha, 1 - 1) is 0 as well.
        auto factor = [destAlphaOne](DWORD f) {
            if (destAlphaOne) {
                if (f == D3DBLEND_DESTALPHA)
                    return GLenum(GL_ONE);
                if (f == D3DBLEND_INVDESTALPHA || f == D3DBLEND_SRCALPHASAT)
                    return GLenum(GL_ZERO);
            }
            return blendFactor(f);
        };
        gl::BlendFunc(factor(src), factor(dst));
        gl::BlendEquation(blendOp(rs[D3DRS_BLENDOP]));
    }
    if (dirty & kGlCull) {
        // Direct3D's front faces are clockwise on screen; CULLMODE names the
        // winding that is dropped.
        if (rs[D3DRS_CULLMODE] == D3DCULL_NONE) {
            gl::Disable(GL_CULL_FACE);
        } else {
            gl::Enable(GL_CULL_FACE);
            gl::CullFace(GL_BACK);
            // GL is told which winding is the front and drops the other. D3DCULL_CCW makes
            // clockwise the front, so counter-clockwise triangles disappear.
            gl::FrontFace(rs[D3DRS_CULLMODE] == D3DCULL_CCW ? GL_CW : GL_CCW);
        }
    }
    if (dirty & kGlFill) {
        const GLenum fill = rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                            : rs[D3DRS_FILLMODE] == D3DFILL_POINT   ? GL_POINT
                                                                    : GL_FILL;
        gl::PolygonMode(GL_FRONT_AND_BACK, fill);
        // Direct3D gives the bias as a depth between 0 and 1, GL in steps of the depth buffer.
        // With 24 bits a step is 2^-24, so a bias of 0.0001 becomes about 1678 steps.
        const float bias = asFloat(rs[D3DRS_DEPTHBIAS]), slope = asFloat(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
        if (bias != 0.0f || slope != 0.0f) {
            gl::Enable(GL_POLYGON_OFFSET_FILL);
            gl::Enable(GL_POLYGON_OFFSET_LINE);
            gl::PolygonOffset(slope, bias * float(1 << 24));
        } else {
            gl::Disable(GL_POLYGON_OFFSET_FILL);
            gl::Disable(GL_POLYGON_OFFSET_LINE);
        }
    }
    if (dirty & kGlColorMask) {
        const DWORD cw = rs[D3DRS_COLORWRITEENABLE];
        // The bits 1, 2, 4 and 8 stand for red, green, blue and alpha. A value of 0x7 writes
        // colour and keeps the target's alpha.
        gl::ColorMask(cw & 1 ? GL_TRUE : GL_FALSE, cw & 2 ? GL_TRUE : GL_FALSE, cw & 4 ? GL_TRUE : GL_FALSE,
            cw & 8 ? GL_TRUE : GL_FALSE);
    }
}

void Device::buildKey(FfKey& key) const
{
    // Clears padding and unused fields too. The hash reads raw bytes, and leftovers from the stack
    // would make equal states look different.
    std::memset(&key, 0, sizeof(key));
    const auto& rs = state_.renderStates;
    const DWORD fvf = state_.fvf;
    key.fvf = fvf;
    // Pretransformed vertices are already in screen space, so lighting, texture transforms and
    // vertex blending are left out of their keys.
    const bool transformed = (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
    key.lighting = !transformed && rs[D3DRS_LIGHTING] ? 1 : 0;
    key.colorVertex = rs[D3DRS_COLORVERTEX] ? 1 : 0;
    key.specular = rs[D3DRS_SPECULARENABLE] ? 1 : 0;
    key.normalize = rs[D3DRS_NORMALIZENORMALS] ? 1 : 0;
    key.localViewer = rs[D3DRS_LOCALVIEWER] ? 1 : 0;
    // Material sources and light types enter the key only when lighting is on. Unlit draws that
    // differ in nothing else then share one program.
    if (key.lighting) {
        // Valid sources are 0 to 2: material, first and second vertex colour. Anything larger is
        // cut to 2.
        key.diffuseSource = BYTE(std::min<DWORD>(rs[D3DRS_DIFFUSEMATERIALSOURCE], 2));
        key.ambientSource = BYTE(std::min<DWORD>(rs[D3DRS_AMBIENTMATERIALSOURCE], 2));
        key.specularSource = BYTE(std::min<DWORD>(rs[D3DRS_SPECULARMATERIALSOURCE], 2));
        key.emissiveSource = BYTE(std::min<DWORD>(rs[D3DRS_EMISSIVEMATERIALSOURCE], 2));
        int n = 0;
        // Takes the first eight enabled lights. uploadGroup walks the same container with the same
        // limit, so slot n here and uniform element n describe the same light; the two loops must
        // stay alike.
        for (const auto& [index, slot] : state_.lights)
            if (slot.enabled && n < 8)
                key.lightTypes[n++] = BYTE(slot.light.Type);
    }
    if (rs[D3DRS_FOGENABLE]) {
        // Table fog is per pixel: pretransformed vertices give their z, an
        // affine projection device depth, a perspective one w. Vertex fog
        // uses eye distance, and pretransformed vertices bring their own
        // factor in specular alpha.
        auto known = [](DWORD mode) { return mode >= D3DFOG_EXP && mode <= D3DFOG_LINEAR; };
        const DWORD table = rs[D3DRS_FOGTABLEMODE], vertex = rs[D3DRS_FOGVERTEXMODE];
        // Table fog wins over vertex fog when both are set.
        if (known(table)) {
            key.fogMode = BYTE(table);
            key.fogSource = transformed ? kFogVertexZ : projectionAffine_ ? kFogDepth : kFogW;
        } else if (known(vertex) && !transformed) {
            key.fogMode = BYTE(vertex);
            key.fogSource = kFogEyeDistance;
        } else {
            // A value outside Direct3D's fog modes 1 to 3. It marks the case in which the fog
            // factor comes with the vertex instead of being computed.
            key.fogMode = 4;
        }
    }
    // Vertex blending: VERTEXBLEND k blends k + 1 matrices; with indexed
    // blending, 0 (disabled) takes the one matrix the first index names.
    const DWORD blend = rs[D3DRS_VERTEXBLEND];
    if (!transformed && blend <= D3DVBF_3WEIGHTS) {
        key.indexedBlend = rs[D3DRS_INDEXEDVERTEXBLENDENABLE] ? 1 : 0;
        // Weights of 2 give 3 matrices. Weights of 0 give 1 matrix with indexed blending and 0
        // without it, which means the ordinary world matrix.
        key.blendMatrices = blend != D3DVBF_DISABLE || key.indexedBlend ? BYTE(blend + 1) : 0;
    }
    // Left at 0 the key has no alpha test. With the test on, the clamp keeps the function between
    // NEVER and ALWAYS, so it can never look like off.
    if (rs[D3DRS_ALPHATESTENABLE])
        key.alphaFunc = BYTE(std::clamp<DWORD>(rs[D3DRS_ALPHAFUNC], D3DCMP_NEVER, D3DCMP_ALWAYS));
    // Without blending or an alpha test, alpha reaches only the target's
    // alpha channel: a target without one (or with alpha writes masked)
    // leaves the stages' alpha work, texture reads included, dead.
    bool alphaDead = false;
    if (!rs[D3DRS_ALPHABLENDENABLE] && !rs[D3DRS_ALPHATESTENABLE]) {
        const D3DFORMAT target = colourTarget_ ? static_cast<Surface*>(colourTarget_.get())->desc().Format
                                               : params_.BackBufferFormat;
        alphaDead = !(rs[D3DRS_COLORWRITEENABLE] & 0x8u) || withoutAlpha(target);
    }
    // A program of its own for the dead alpha pays only where it drops a
    // texture read: a stage whose alpha reads its texture and whose colour
    // does not. Elsewhere it would differ by an ALU operation per pixel and
    // cost a program switch whenever blending goes on or off.
    auto readsTexture = [](BYTE arg) { return (arg & D3DTA_SELECTMASK) == D3DTA_TEXTURE; };
    bool dropsRead = false;
    for (DWORD st = 0; st < 8; ++st) {
        const auto& t = state_.stageStates[st];
        auto& ks = key.stages[st];
        ks.colorOp = BYTE(t[D3DTSS_COLOROP]);
        // The first disabled stage ends the chain. Later stages stay zero in the key, so settings
        // left over in them do not lead to extra programs.
        if (ks.colorOp == D3DTOP_DISABLE || ks.colorOp == 0)
            break;
        ks.colorArg1 = BYTE(t[D3DTSS_COLORARG1]);
        ks.colorArg2 = BYTE(t[D3DTSS_COLORARG2]);
        ks.alphaOp = BYTE(t[D3DTSS_ALPHAOP]);
        ks.alphaArg1 = BYTE(t[D3DTSS_ALPHAARG1]);
        ks.alphaArg2 = BYTE(t[D3DTSS_ALPHAARG2]);
        // Holds the kind of texture and not just whether there is one, because the shader needs a
        // different sampler type for 2D, cube and volume textures.
        ks.hasTexture = textureKind(state_.textures[st].get());
        ks.texCoordIndex = t[D3DTSS_TEXCOORDINDEX];
        ks.transformFlags = transformed ? 0 : t[D3DTSS_TEXTURETRANSFORMFLAGS];
        const bool colour = readsTexture(ks.colorArg1) || readsTexture(ks.colorArg2);
        // A disabled alpha operation reads nothing, so its arguments do not count as a texture
        // read.
        const bool alpha = ks.alphaOp != D3DTOP_DISABLE && ks.alphaOp != 0 &&
                           (readsTexture(ks.alphaArg1) || readsTexture(ks.alphaArg2));
        dropsRead = dropsRead || (alpha && !colour);
    }
    // Both conditions are needed: the alpha result cannot be seen, and leaving it out saves at
    // least one texture read.
    key.alphaUnseen = alphaDead && dropsRead ? 1 : 0;
}

// Remembers the last two keys in front of the map. Draws that alternate between two states, A B A
// B, then find their program by comparing keys, without hashing.
FfProgram* Device::programFor(const FfKey& key)
{
    const FfKeyEqual equal;
    if (recentPrograms_[0].program && equal(recentPrograms_[0].key, key))
        return recentPrograms_[0].program;
    if (recentPrograms_[1].program && equal(recentPrograms_[1].key, key)) {
        // The hit moves to the front, so the older of the two is the one replaced at the next
        // miss.
        std::swap(recentPrograms_[0], recentPrograms_[1]);
        return recentPrograms_[0].program;
    }
    FfProgram* found = findProgram(key);
    recentPrograms_[1] = recentPrograms_[0];
    recentPrograms_[0] = {key, found};
    return found;
}

// Looks up the key, then the generated source, and compiles only when both are new. The result is
// never null; a program that did not compile comes back with failed set.
FfProgram* Device::findProgram(const FfKey& key)
{
    auto it = programs_.find(key);
    if (it != programs_.end())
        return it->second;
    std::string vs, fs;
    generateFixedFunction(key, vs, fs);
    if (programsBrokenForTests())
        fs += "this does not compile\n";
    // States that leave the generated code alone share its program.
    std::string source = vs + '\0' + fs;
    // The zero byte between the two texts keeps different pairs from joining into the same string.
    // On a match the key is stored too, so the next lookup skips generating code.
    if (auto same = programsBySource_.find(source); same != programsBySource_.end()) {
        programs_.emplace(key, same->second.get());
        return same->second.get();
    }
    auto program = std::make_unique<FfProgram>();
    std::string log;
    // Collects the messages in log and goes on after an error, so one report can show problems in
    // both shaders. An empty log means success.
    auto compile = [&log](GLenum type, const std::string& code) {
        const GLuint shader = gl::CreateShader(type);
        const char* text = code.c_str();
        gl::ShaderSource(shader, 1, &text, nullptr);
        gl::CompileShader(shader);
        GLint ok = 0;
        gl::GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char info[2048] = {};
            gl::GetShaderInfoLog(shader, sizeof(info), nullptr, info);
            log += std::string(type == GL_VERTEX_SHADER ? "vertex" : "fragment") + " shader failed to compile:\n" +
                   info + "\n" + code;
        }
        return shader;
    };
    const GLuint v = compile(GL_VERTEX_SHADER, vs), f = compile(GL_FRAGMENT_SHADER, fs);
    program->program = gl::CreateProgram();
    gl::AttachShader(program->program, v);
    gl::AttachShader(program->program, f);
    gl::LinkProgram(program->program);
    gl::DeleteShader(v);
    gl::DeleteShader(f);
    GLint ok = 0;
    gl::GetProgramiv(program->program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char info[2048] = {};
        gl::GetProgramInfoLog(program->program, sizeof(info), nullptr, info);
        log += std::string("program failed to link:\n") + info + "\n";
    }
    if (!log.empty()) {
        // Reported once per state combination; its draws fail.
        OutputDebugStringA(("Direct3D fixed-function " + log).c_str());
        gl::DeleteProgram(program->program);
        program->program = 0;
        // The failure is stored under key and source like a working program. Later draws in this
        // state fail at once instead of compiling again.
        program->failed = true;
        FfProgram* raw = program.get();
        programs_.emplace(key, raw);
        programsBySource_.emplace(std::move(source), std::move(program));
        return raw;
    }
    const GLuint p = program->program;
    // A uniform the program does not use gets -1, which uploadGroup and uploadMatrices test before
    // uploading.
    auto loc = [p](const char* name) { return gl::GetUniformLocation(p, name); };
    program->worldView = loc("uWorldView");
    program->proj = loc("uProj");
    program->normalMatrix = loc("uNormalMatrix");
    program->viewport = loc("uViewport");
    program->halfPixel = loc("uHalfPixel");
    program->matDiffuse = loc("uMatDiffuse");
    program->matAmbient = loc("uMatAmbient");
    program->matSpecular = loc("uMatSpecular");
    program->matEmissive = loc("uMatEmissive");
    program->matPower = loc("uMatPower");
    program->ambient = loc("uAmbient");
    program->lightPos = loc("uLightPos");
    program->lightDir = loc("uLightDir");
    program->lightDiffuse = loc("uLightDiffuse");
    program->lightSpecular = loc("uLightSpecular");
    program->lightAmbient = loc("uLightAmbient");
    program->lightAtt = loc("uLightAtt");
    program->lightSpot = loc("uLightSpot");
    program->texFactor = loc("uTexFactor");
    program->fogColor = loc("uFogColor");
    program->fogParams = loc("uFogParams");
    program->alphaRef = loc("uAlphaRef");
    program->texMatrix = loc("uTexMatrix");
    program->blendWorldView = loc("uBlendWorldView");
    program->blendNormal = loc("uBlendNormal");
    // The number of matrices to upload: none without blending, the full palette when vertices
    // carry indices, otherwise the fixed set for weighted blending.
    program->blendCount = key.blendMatrices == 0 ? 0 : key.indexedBlend ? kBlendPaletteSize : kBlendMatrices;
    program->bumpEnv = loc("uBumpEnv");
    // glUniform acts on the program in use, so this one is bound here, and current_ follows to
    // keep the record true. prepareDraw then sees it as already bound.
    gl::UseProgram(p);
    current_ = program.get();
    boundShader_ = 0;
    for (int i = 0; i < 8; ++i) {
        // Builds the names uTex0 to uTex7. Sampler i reads texture unit i for good, the unit
        // bindStage uses for stage i.
        const char name[] = {'u', 'T', 'e', 'x', char('0' + i), '\0'};
        const GLint l = loc(name);
        if (l >= 0)
            gl::Uniform1i(l, i);
    }
    FfProgram* raw = program.get();
    programs_.emplace(key, raw);
    programsBySource_.emplace(std::move(source), std::move(program));
    return raw;
}

// Compares counts instead of clearing a flag, since each program has its own uniforms. If the
// material changes while program B draws, A still holds the older count and uploads the material
// when its turn comes.
void Device::uploadUniforms(FfProgram& p)
{
    for (int g = 0; g < kUniformGroupCount; ++g) {
        if (p.uploaded[std::size_t(g)] == generation_[std::size_t(g)])
            continue;
        // Recorded before the upload, and also for groups the program does not use, so these are
        // not looked at again until they change.
        p.uploaded[std::size_t(g)] = generation_[std::size_t(g)];
        uploadGroup(p, g);
    }
}

void Device::uploadGroup(const FfProgram& p, int group)
{
    const auto& rs = state_.renderStates;
    float c[4];
    switch (group) {
    case kUniformWorldView: {
        // Skips the matrix product when the program uses neither result, as with pretransformed
        // vertices.
        if (p.worldView < 0 && p.normalMatrix < 0)
            break;
        const D3DMATRIX worldView = multiply(state_.transforms[D3DTS_WORLD], state_.transforms[D3DTS_VIEW]);
        uploadMatrix(p.worldView, worldView);
        if (p.normalMatrix >= 0) {
            float n[9];
            normalMatrix(worldView, n);
            gl::UniformMatrix3fv(p.normalMatrix, 1, GL_TRUE, n);
        }
        break;
    }
    case kUniformBlend: {
        if (p.blendCount == 0)
            break;
        std::array<D3DMATRIX, kBlendPaletteSize> worldView;
        std::array<float, 9 * kBlendPaletteSize> normals;
        const D3DMATRIX& view = state_.transforms[D3DTS_VIEW];
        // Only the first blendCount entries are filled and uploaded; the rest of the two arrays
        // stays unset.
        for (int i = 0; i < p.blendCount; ++i) {
            worldView[std::size_t(i)] = multiply(state_.transforms[D3DTS_WORLDMATRIX(DWORD(i))], view);
            normalMatrix(worldView[std::size_t(i)], &normals[9 * std::size_t(i)]);
        }
        uploadMatrices(p.blendWorldView, 4, 4, p.blendCount, &worldView[0].m[0][0]);
        if (p.blendNormal >= 0)
            gl::UniformMatrix3fv(p.blendNormal, p.blendCount, GL_TRUE, normals.data());
        break;
    }
    case kUniformProjection: uploadMatrix(p.proj, state_.transforms[D3DTS_PROJECTION]); break;
    case kUniformViewport: {
        const D3DVIEWPORT9& vp = state_.viewport;
        if (p.viewport >= 0) {
            const float v[4] = {float(vp.X), float(vp.Y), float(vp.Width), float(vp.Height)};
            gl::Uniform4fv(p.viewport, 1, v);
        }
        // The pixel offset in clip units (y points up there).
        if (p.halfPixel >= 0)
            gl::Uniform2f(p.halfPixel, 2.0f * kPixelOffsetX / float(vp.Width), -2.0f * kPixelOffsetY / float(vp.Height));
        break;
    }
    case kUniformMaterial: {
        const D3DMATERIAL9& m = state_.material;
        if (p.matDiffuse >= 0)
            gl::Uniform4fv(p.matDiffuse, 1, &m.Diffuse.r);
        if (p.matAmbient >= 0)
            gl::Uniform4fv(p.matAmbient, 1, &m.Ambient.r);
        if (p.matSpecular >= 0)
            gl::Uniform4fv(p.matSpecular, 1, &m.Specular.r);
        if (p.matEmissive >= 0)
            gl::Uniform4fv(p.matEmissive, 1, &m.Emissive.r);
        if (p.matPower >= 0)
            gl::Uniform1f(p.matPower, m.Power);
        break;
    }
    case kUniformAmbient:
        if (p.ambient >= 0) {
            colourToFloats(rs[D3DRS_AMBIENT], c);
            gl::Uniform4fv(p.ambient, 1, c);
        }
        break;
    case kUniformLights: {
        // An unlit program has neither uniform and needs none of the work below.
        if (p.lightDiffuse < 0 && p.lightAmbient < 0)
            break;
        const D3DMATRIX& view = state_.transforms[D3DTS_VIEW];
        float pos[8][3] = {}, dir[8][3] = {}, diffuse[8][4] = {}, specular[8][4] = {}, ambient[8][4] = {}, att[8][4] = {},
              spot[8][4] = {};
        int n = 0;
        for (const auto& [index, slot] : state_.lights) {
            if (!slot.enabled || n >= 8)
                continue;
            const D3DLIGHT9& l = slot.light;
            const D3DVECTOR& lp = l.Position;
            const D3DVECTOR& ld = l.Direction;
            for (int k = 0; k < 3; ++k) {
                // Positions move with the view, so the fourth row is added. Directions are only
                // turned, so it is left out on the next line.
                pos[n][k] = lp.x * view.m[0][k] + lp.y * view.m[1][k] + lp.z * view.m[2][k] + view.m[3][k];
                dir[n][k] = ld.x * view.m[0][k] + ld.y * view.m[1][k] + ld.z * view.m[2][k];
            }
            const float len = std::sqrt(dir[n][0] * dir[n][0] + dir[n][1] * dir[n][1] + dir[n][2] * dir[n][2]);
            // A zero direction has no length to divide by and stays zero.
            if (len > 0)
                for (float& d : dir[n])
                    d /= len;
            std::memcpy(diffuse[n], &l.Diffuse, 16);
            std::memcpy(specular[n], &l.Specular, 16);
            std::memcpy(ambient[n], &l.Ambient, 16);
            att[n][0] = l.Attenuation0;
            att[n][1] = l.Attenuation1;
            att[n][2] = l.Attenuation2;
            // The light's range shares the vector with the three attenuation factors.
            att[n][3] = l.Range;
            // Direct3D gives whole cone angles while the shader compares against the axis, hence
            // the half. A cone of 60 degrees gives cos 30, about 0.866.
            spot[n][0] = std::cos(l.Theta * 0.5f);
            spot[n][1] = std::cos(l.Phi * 0.5f);
            spot[n][2] = l.Falloff;
            ++n;
        }
        // GL takes the arrays only up to the lights in use; elements beyond n keep older values.
        if (n > 0) {
            if (p.lightPos >= 0)
                gl::Uniform3fv(p.lightPos, n, &pos[0][0]);
            if (p.lightDir >= 0)
                gl::Uniform3fv(p.lightDir, n, &dir[0][0]);
            if (p.lightDiffuse >= 0)
                gl::Uniform4fv(p.lightDiffuse, n, &diffuse[0][0]);
            if (p.lightSpecular >= 0)
                gl::Uniform4fv(p.lightSpecular, n, &specular[0][0]);
            if (p.lightAmbient >= 0)
                gl::Uniform4fv(p.lightAmbient, n, &ambient[0][0]);
            if (p.lightAtt >= 0)
                gl::Uniform4fv(p.lightAtt, n, &att[0][0]);
            if (p.lightSpot >= 0)
                gl::Uniform4fv(p.lightSpot, n, &spot[0][0]);
        }
        break;
    }
    case kUniformTexFactor:
        if (p.texFactor >= 0) {
            colourToFloats(rs[D3DRS_TEXTUREFACTOR], c);
            gl::Uniform4fv(p.texFactor, 1, c);
        }
        break;
    case kUniformFog:
        if (p.fogColor >= 0) {
            colourToFloats(rs[D3DRS_FOGCOLOR], c);
            gl::Uniform4fv(p.fogColor, 1, c);
        }
        if (p.fogParams >= 0) {
            const float f[4] = {asFloat(rs[D3DRS_FOGSTART]), asFloat(rs[D3DRS_FOGEND]), asFloat(rs[D3DRS_FOGDENSITY]), 0};
            gl::Uniform4fv(p.fogParams, 1, f);
        }
        break;
    case kUniformAlphaRef:
        // The reference stays on the 0 to 255 scale and is not divided by 255. Only the low byte
        // counts.
        if (p.alphaRef >= 0)
            gl::Uniform1f(p.alphaRef, float(rs[D3DRS_ALPHAREF] & 0xFF));
        break;
    case kUniformTexMatrix:
        // The eight texture matrices lie next to each other in the transform table, so one call
        // uploads them all.
        if (p.texMatrix >= 0)
            gl::UniformMatrix4fv(p.texMatrix, 8, GL_TRUE, &state_.transforms[D3DTS_TEXTURE0].m[0][0]);
        break;
    case kUniformBumpEnv:
        if (p.bumpEnv >= 0) {
            // Relies on the four bump matrix states having consecutive numbers from
            // D3DTSS_BUMPENVMAT00 on; each stage becomes one vec4.
            float m[8][4];
            for (int st = 0; st < 8; ++st)
                for (int k = 0; k < 4; ++k)
                    m[st][k] = asFloat(state_.stageStates[st][D3DTSS_BUMPENVMAT00 + k]);
            gl::Uniform4fv(p.bumpEnv, 8, &m[0][0]);
        }
        break;
    default: break;
    }
}

using Brak::d3d9::FvfLayout;
using Brak::d3d9::layoutOf;

// Describes the vertices of the current format to GL. A vertex buffer must be set, which
// prepareDraw has checked. The attribute numbers are fixed: 0 position, 1 normal, 2 diffuse, 3
// specular, 4 to 11 texture coordinates, 12 weights, 13 indices.
void Device::bindVertexLayout()
{
    auto* vb = static_cast<VertexBuffer*>(state_.stream.get());
    const FvfLayout l = layoutOf(state_.fvf);
    // A stride of 0 falls back to the size the vertex format itself implies.
    const GLsizei stride = GLsizei(state_.streamStride ? state_.streamStride : l.stride);
    // Has to be bound before the pointers are set, because GL stores the currently bound buffer
    // with each attribute.
    gl::BindBuffer(GL_ARRAY_BUFFER, vb->name());
    // With a buffer bound, GL reads the pointer argument as a byte offset into it.
    auto at = [&](UINT offset) { return reinterpret_cast<const void*>(std::uintptr_t(state_.streamOffset + offset)); };
    auto attribute = [&](GLuint index, bool present, GLint size, GLenum type, bool normalised, UINT offset) {
        if (present) {
            gl::EnableVertexAttribArray(index);
            gl::VertexAttribPointer(index, size, type, normalised ? GL_TRUE : GL_FALSE, stride, at(offset));
        } else {
            gl::DisableVertexAttribArray(index);
        }
    };
    attribute(0, true, l.positionSize, GL_FLOAT, false, 0);
    attribute(1, l.hasNormal, 3, GL_FLOAT, false, l.normal);
    // Direct3D colours lie in memory as blue, green, red, alpha. GL_BGRA as the component count
    // makes GL put them in order, which needs normalised bytes.
    attribute(2, l.hasDiffuse, GL_BGRA, GL_UNSIGNED_BYTE, true, l.diffuse);
    if (!l.hasDiffuse)
        gl::VertexAttrib4f(2, 1.0f, 1.0f, 1.0f, 1.0f); // effect shaders read opaque white
    // Blend weights and indices (effect shaders and fixed-function blending).
    attribute(12, l.weights > 0, l.weights, GL_FLOAT, false, 12);
    // Weights start after the 12 bytes of x, y, z, and the indices follow them: with two weights
    // at 12 + 2 * 4 = 20. UBYTE4 indices arrive as 0 to 255. The colour form arrives scaled to
    // 0..1 and in BGRA order.
    if (l.indexFormat == D3DFVF_LASTBETA_UBYTE4)
        attribute(13, true, 4, GL_UNSIGNED_BYTE, false, 12 + UINT(l.weights) * 4);
    else
        attribute(13, l.indexFormat != 0, GL_BGRA, GL_UNSIGNED_BYTE, true, 12 + UINT(l.weights) * 4);
    attribute(3, l.hasSpecular, GL_BGRA, GL_UNSIGNED_BYTE, true, l.specular);
    // Sets missing coordinate sets too, which switches off attributes left on by an earlier
    // format.
    for (int i = 0; i < 8; ++i)
        attribute(GLuint(4 + i), i < l.texCount, l.texSize[i], GL_FLOAT, false, l.tex[i]);
    layoutDirty_ = false;
}


// Puts the stage's texture on its unit and, if marked, sets the sampler from the stored states.
// Changed textures are noticed here, since a texture can be altered while it stays set.
void Device::bindStage(DWORD st)
{
    IDirect3DBaseTexture9* base = state_.textures[st].get();
    if (textureKind(base) == kVolumeTextureKind) {
        // Volumes check their own changes when bound.
        gl::ActiveTexture(GL_TEXTURE0 + st);
        static_cast<VolumeTexture*>(static_cast<IDirect3DVolumeTexture9*>(base))->bind();
        textureDirty_[st] = false;
    } else {
        // 2D and cube textures (a texture drawn into keeps its GL pixels).
        TextureStore* texture = textureStoreOf(base);
        // Rebinds when the stage got another texture, and also when the same texture reports
        // changes of its own.
        if (textureDirty_[st] || (texture && texture->dirty())) {
            textureDirty_[st] = false;
            gl::ActiveTexture(GL_TEXTURE0 + st);
            if (texture)
                texture->bind();
            else
                gl::BindTexture(GL_TEXTURE_2D, 0);
        }
    }
    // Sampler settings are independent of the texture, so a new texture alone leaves them as they
    // are.
    if (!samplerDirty_[st])
        return;
    samplerDirty_[st] = false;
    const auto& s = state_.samplerStates[st];
    const GLuint sm = samplers_[st];
    gl::SamplerParameteri(sm, GL_TEXTURE_WRAP_S, addressMode(s[D3DSAMP_ADDRESSU]));
    gl::SamplerParameteri(sm, GL_TEXTURE_WRAP_T, addressMode(s[D3DSAMP_ADDRESSV]));
    gl::SamplerParameteri(sm, GL_TEXTURE_WRAP_R, addressMode(s[D3DSAMP_ADDRESSW]));
    float border[4];
    colourToFloats(s[D3DSAMP_BORDERCOLOR], border);
    gl::SamplerParameterfv(sm, GL_TEXTURE_BORDER_COLOR, border);
    // D3DTEXF_ANISOTROPIC lies above LINEAR, so the comparison treats it as linear; the degree is
    // set separately below.
    const bool magLinear = s[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
    const bool minLinear = s[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
    // GL joins both filters in one value. Linear within a level and point between levels gives
    // GL_LINEAR_MIPMAP_NEAREST; with no mip filter only the base level is read.
    GLint minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
    if (s[D3DSAMP_MIPFILTER] == D3DTEXF_POINT)
        minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else if (s[D3DSAMP_MIPFILTER] >= D3DTEXF_LINEAR)
        minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    gl::SamplerParameteri(sm, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    gl::SamplerParameteri(sm, GL_TEXTURE_MIN_FILTER, minFilter);
    // Never more than the caps claim: a device without the anisotropic
    // filter caps filters such a sampler linearly.
    const bool aniso = s[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || s[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
    // A request for 16 on a device limited to 8 gives 8, and a request for 0 gives 1. Samplers
    // without an anisotropic filter go back to 1, so an earlier degree does not linger.
    const DWORD degree = aniso ? std::clamp<DWORD>(s[D3DSAMP_MAXANISOTROPY], 1, maxAnisotropy_) : 1;
    if (maxAnisotropy_ > 1) {
        gl::SamplerParameterf(sm, kMaxAnisotropy, float(degree));
        gl::GetError(); // anisotropy is optional
    }
}

// Gets GL ready for a draw and works out its mode and vertex count. S_FALSE means go on and draw;
// any other result is the caller's return value, including D3D_OK for a draw that is silently
// dropped. Program, GL state, uniforms, layout and textures are each touched only if marked.
HRESULT Device::prepareDraw(D3DPRIMITIVETYPE type, UINT primitiveCount, GLenum& mode, GLsizei& count)
{
    prepareTargetForDrawing();
    // Turns primitives into vertices: 4 triangles take 12 as a list, but 6 as a strip or fan,
    // since each one after the first adds a single vertex.
    switch (type) {
    case D3DPT_POINTLIST: mode = GL_POINTS; count = GLsizei(primitiveCount); break;
    case D3DPT_LINELIST: mode = GL_LINES; count = GLsizei(primitiveCount * 2); break;
    case D3DPT_LINESTRIP: mode = GL_LINE_STRIP; count = GLsizei(primitiveCount + 1); break;
    case D3DPT_TRIANGLELIST: mode = GL_TRIANGLES; count = GLsizei(primitiveCount * 3); break;
    case D3DPT_TRIANGLESTRIP: mode = GL_TRIANGLE_STRIP; count = GLsizei(primitiveCount + 2); break;
    case D3DPT_TRIANGLEFAN: mode = GL_TRIANGLE_FAN; count = GLsizei(primitiveCount + 2); break;
    default: return D3DERR_INVALIDCALL;
    }
    if (notReset_)
        return D3D_OK; // a lost device draws nothing and says nothing
    // The upper limit keeps the count small enough for GL's signed type: 0xFFFFF triangles are
    // 3145725 vertices. The count worked out above is not used when this fails.
    if (primitiveCount == 0 || primitiveCount > 0xFFFFF || !state_.stream || state_.fvf == 0)
        return D3DERR_INVALIDCALL;
    if (shader_) {
        useShaderProgram(shader_->program);
        ShaderProgram& sp = *shader_;
        const D3DVIEWPORT9& vp = state_.viewport;
        // The same offset uploadGroup sends to fixed-function programs. It depends on the
        // viewport's size, so it is compared with what this program last received.
        const float half[2] = {2.0f * kPixelOffsetX / float(vp.Width), -2.0f * kPixelOffsetY / float(vp.Height)};
        if (!sp.halfPixelUploaded || half[0] != sp.uploadedHalfPixel[0] || half[1] != sp.uploadedHalfPixel[1]) {
            if (sp.halfPixel >= 0)
                gl::Uniform2f(sp.halfPixel, half[0], half[1]);
            sp.uploadedHalfPixel[0] = half[0];
            sp.uploadedHalfPixel[1] = half[1];
            sp.halfPixelUploaded = true;
        }
        const auto& rs = state_.renderStates;
        // A function of 0 stands for no alpha test, as in the fixed-function key. The reference is
        // again 0 to 255.
        const float alpha[2] = {
            rs[D3DRS_ALPHATESTENABLE] ? float(std::clamp<DWORD>(rs[D3DRS_ALPHAFUNC], D3DCMP_NEVER, D3DCMP_ALWAYS)) : 0.0f,
            float(rs[D3DRS_ALPHAREF] & 0xFF)};
        // Uniforms belong to the program and survive a switch, so values it already has are not
        // sent again.
        if (alpha[0] != sp.uploadedAlphaTest[0] || alpha[1] != sp.uploadedAlphaTest[1]) {
            if (sp.alphaTest >= 0)
                gl::Uniform2f(sp.alphaTest, alpha[0], alpha[1]);
            sp.uploadedAlphaTest[0] = alpha[0];
            sp.uploadedAlphaTest[1] = alpha[1];
        }
    } else if (keyDirty_ || !current_) {
        FfKey key;
        buildKey(key);
        FfProgram* program = programFor(key);
        if (program->failed)
            return D3DERR_INVALIDCALL; // the key stays dirty: the next draw tries its own state
        // The program may already be in use: findProgram binds a new one itself, and two keys may
        // share one program.
        if (program != current_ || boundShader_) {
            gl::UseProgram(program->program);
            current_ = program;
            boundShader_ = 0;
        }
        keyDirty_ = false;
    }
    // Follows the program choice, which can fail; the GL state stays marked then and is applied by
    // the next draw that works.
    if (glStateDirty_ || glDirty_)
        applyGlState();
    // Comes after the program is bound, because glUniform writes to the program in use. Custom
    // programs get their uniforms elsewhere.
    if (!shader_)
        uploadUniforms(*current_);
    if (layoutDirty_)
        bindVertexLayout();
    // A stage without a texture and with nothing to rebind has no work.
    for (DWORD st = 0; st < 8; ++st)
        if (state_.textures[st] || textureDirty_[st] || samplerDirty_[st])
            bindStage(st);
    return S_FALSE; // ready to draw
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    if (recordDrawForTests())
        return D3D_OK;
    GLenum mode;
    GLsizei count;
    const HRESULT hr = prepareDraw(type, primitiveCount, mode, count);
    // Errors and silently dropped draws both end here with the result prepareDraw chose.
    if (hr != S_FALSE)
        return hr;
    gl::DrawArrays(mode, GLint(startVertex), count);
    return D3D_OK;
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT, UINT, UINT startIndex,
    UINT primitiveCount)
{
    if (recordDrawForTests())
        return D3D_OK;
    // A device waiting for Reset is let through without an index buffer, so that prepareDraw can
    // answer D3D_OK as it does for other draws.
    if (!state_.indices && !notReset_)
        return D3DERR_INVALIDCALL;
    GLenum mode;
    GLsizei count;
    const HRESULT hr = prepareDraw(type, primitiveCount, mode, count);
    if (hr != S_FALSE)
        return hr;
    auto* ib = static_cast<IndexBuffer*>(state_.indices.get());
    const bool wide = ib->format() == D3DFMT_INDEX32;
    const std::size_t size = wide ? 4 : 2;
    // Keeps the read inside the index buffer. Starting at index 6 with two triangles of 16-bit
    // indices needs (6 + 6) * 2 = 24 bytes. The sum is made in size_t, so large start values do
    // not wrap where that has 64 bits.
    if ((std::size_t(startIndex) + std::size_t(count)) * size > ib->length())
        return D3DERR_INVALIDCALL;
    gl::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib->name());
    // The start becomes a byte offset into the bound buffer, and GL adds baseVertexIndex to each
    // index it reads; the base may be negative.
    gl::DrawElementsBaseVertex(mode, count, wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
        reinterpret_cast<const void*>(std::uintptr_t(startIndex * size)), baseVertexIndex);
    return D3D_OK;
}

// ---- validation ----

namespace {

// The range covers the operations from DISABLE to BLENDCURRENTALPHA; two more that lie outside it
// are named singly.
bool supportedStageOp(DWORD op)
{
    return (op >= D3DTOP_DISABLE && op <= D3DTOP_BLENDCURRENTALPHA) || op == D3DTOP_DOTPRODUCT3 ||
           op == D3DTOP_BUMPENVMAP;
}

bool supportedStageArg(DWORD arg)
{
    // First no unknown bits may be set, then the source itself must be one of those up to
    // D3DTA_TEMP. Complement and alpha replicate may be added to any of them.
    return (arg & ~(D3DTA_SELECTMASK | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE)) == 0 &&
           (arg & D3DTA_SELECTMASK) <= D3DTA_TEMP;
}

bool supportedAddress(DWORD mode) { return mode >= D3DTADDRESS_WRAP && mode <= D3DTADDRESS_BORDER; }

} // namespace

// Gives code outside this file the same answer that ValidateDevice uses.
bool stageOperationSupported(DWORD op) { return supportedStageOp(op); }

// Checks the current states in the order stages, blending, vertex blending and returns the code
// for the first problem. *numPasses stays 0 unless everything passes.
HRESULT Device::ValidateDevice(DWORD* numPasses)
{
    if (!numPasses)
        return D3DERR_INVALIDCALL;
    *numPasses = 0;
    const auto& rs = state_.renderStates;
    for (DWORD st = 0; st < 8; ++st) {
        const auto& t = state_.stageStates[st];
        // Stages after the first disabled one are not drawn, so their settings are not checked;
        // buildKey ends at the same place.
        if (t[D3DTSS_COLOROP] == D3DTOP_DISABLE)
            break;
        if (!supportedStageOp(t[D3DTSS_COLOROP]))
            return D3DERR_UNSUPPORTEDCOLOROPERATION;
        if (!supportedStageArg(t[D3DTSS_COLORARG1]) || !supportedStageArg(t[D3DTSS_COLORARG2]))
            return D3DERR_UNSUPPORTEDCOLORARG;
        if (!supportedStageOp(t[D3DTSS_ALPHAOP]))
            return D3DERR_UNSUPPORTEDALPHAOPERATION;
        if (!supportedStageArg(t[D3DTSS_ALPHAARG1]) || !supportedStageArg(t[D3DTSS_ALPHAARG2]))
            return D3DERR_UNSUPPORTEDALPHAARG;
        if (t[D3DTSS_RESULTARG] != D3DTA_CURRENT)
            return D3DERR_UNSUPPORTEDCOLORARG;
        // Addressing and filters matter only for a stage that has a texture.
        if (!state_.textures[st])
            continue;
        const auto& s = state_.samplerStates[st];
        if (!supportedAddress(s[D3DSAMP_ADDRESSU]) || !supportedAddress(s[D3DSAMP_ADDRESSV]) ||
            !supportedAddress(s[D3DSAMP_ADDRESSW]))
            return D3DERR_CONFLICTINGRENDERSTATE;
        if (s[D3DSAMP_MAGFILTER] > D3DTEXF_ANISOTROPIC || s[D3DSAMP_MINFILTER] > D3DTEXF_ANISOTROPIC ||
            s[D3DSAMP_MIPFILTER] > D3DTEXF_LINEAR)
            return D3DERR_UNSUPPORTEDTEXTUREFILTER;
    }
    if (rs[D3DRS_ALPHABLENDENABLE]) {
        const DWORD src = rs[D3DRS_SRCBLEND], dst = rs[D3DRS_DESTBLEND];
        const bool srcOk = src >= D3DBLEND_ZERO && src <= D3DBLEND_BOTHINVSRCALPHA;
        // The combined source modes set the destination factor themselves, so whatever
        // D3DRS_DESTBLEND holds is accepted with them.
        const bool dstOk = (dst >= D3DBLEND_ZERO && dst <= D3DBLEND_INVDESTCOLOR) || src >= D3DBLEND_BOTHSRCALPHA;
        if (!srcOk || !dstOk || rs[D3DRS_BLENDOP] < D3DBLENDOP_ADD || rs[D3DRS_BLENDOP] > D3DBLENDOP_MAX)
            return D3DERR_CONFLICTINGRENDERSTATE;
    }
    // Vertex blending of up to four matrices (0WEIGHTS and tweening are not
    // drawn).
    if (rs[D3DRS_VERTEXBLEND] > D3DVBF_3WEIGHTS)
        return D3DERR_CONFLICTINGRENDERSTATE;
    *numPasses = 1;
    return D3D_OK;
}

} // namespace Brak::d3d9
