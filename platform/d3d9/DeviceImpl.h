// Internal classes of the Direct3D stand-in: the device, its resources and
// the fixed-function shader generator. Not for use outside platform/.
#pragma once

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/FramePacer.h"
#include "platform/d3d9/GlApi.h"
#include "platform/d3d9/PresentRect.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct SDL_Window;

namespace Brak::d3d9 {

class Device;

// Holds one COM reference.
template <class T>
class ComRef {
public:
    ComRef() = default;
    ComRef(T* p) : p_(p) { if (p_) p_->AddRef(); }
    ComRef(const ComRef& o) : ComRef(o.p_) {}
    ComRef& operator=(const ComRef& o)
    {
        ComRef copy(o);
        std::swap(p_, copy.p_);
        return *this;
    }
    ~ComRef() { if (p_) p_->Release(); }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// Reference counting for the implementation classes.
template <class Interface>
class RefCounted : public Interface {
public:
    virtual ~RefCounted() = default;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    std::atomic<ULONG> refs_{1};
};

class Texture;

// A resource keeps its device alive and is counted by pool.
class ResourceLink {
public:
    ResourceLink(Device* device, D3DPOOL pool);
    ~ResourceLink();
    ResourceLink(const ResourceLink&) = delete;
    ResourceLink& operator=(const ResourceLink&) = delete;
    Device* device() const { return device_; }
    D3DPOOL pool() const { return pool_; }
    // IDirect3DResource9::GetDevice: the device with a reference added.
    HRESULT getDevice(IDirect3DDevice9** out) const;

private:
    Device* device_;
    D3DPOOL pool_;
};

// The pixels of a 2D or cube texture: a CPU copy of every level of every
// face, mirrored in one GL texture. A changed CPU copy goes to GL at the
// next bind. A texture drawn into as a render target has newer pixels in
// GL; they are read back before the CPU copy is next used.
class TextureStore {
public:
    struct Level {
        UINT width, height;
        std::vector<BYTE> bytes;
        bool locked = false;
    };
    TextureStore(Device* device, UINT width, UINT height, UINT levels, UINT faces, DWORD usage, D3DFORMAT format,
        D3DPOOL pool, GLenum target);
    virtual ~TextureStore();
    TextureStore(const TextureStore&) = delete;
    TextureStore& operator=(const TextureStore&) = delete;
    // The COM object's count: level surfaces keep their texture alive.
    virtual void retain() = 0;
    virtual void drop() = 0;

    UINT levelCount() const { return levelCount_; }
    Level& level(UINT face, UINT index) { return levels_[std::size_t(face) * levelCount_ + index]; }
    D3DFORMAT format() const { return format_; }
    DWORD usage() const { return usage_; }
    D3DPOOL pool() const { return link_.pool(); }
    Device* owner() const { return link_.device(); }
    HRESULT lockLevel(UINT face, UINT index, D3DLOCKED_RECT* locked, const RECT* rect);
    HRESULT unlockLevel(UINT face, UINT index);
    void markDirty() { dirty_ = true; }
    bool dirty() const { return dirty_; }
    // Binds the texture to the active unit, uploading changed pixels first.
    void bind();
    // The GL texture holding the current pixels, to be drawn into: from now
    // on GL has the newer pixels.
    GLuint prepareTarget();
    // The GL target of a face: GL_TEXTURE_2D, or a face of the cube map.
    GLenum glFace(UINT face) const;
    // Brings the CPU copy up to date when GL has newer pixels, or back from
    // GL when it was let go after an upload.
    void readBack();
    // True while GL holds the only copy of the texels.
    bool cpuCopyReleased() const { return released_; }
    // The generated-mip filter: linear at first with D3DUSAGE_AUTOGENMIPMAP
    // (a store of none or an unknown filter is refused), none without it
    // (every store refused).
    D3DTEXTUREFILTERTYPE autoGenFilter() const
    {
        return (usage_ & D3DUSAGE_AUTOGENMIPMAP) ? autoGenFilter_ : D3DTEXF_NONE;
    }
    HRESULT storeAutoGenFilter(D3DTEXTUREFILTERTYPE filter)
    {
        if (!(usage_ & D3DUSAGE_AUTOGENMIPMAP) || filter == D3DTEXF_NONE || DWORD(filter) > 7)
            return D3DERR_INVALIDCALL;
        autoGenFilter_ = filter;
        return D3D_OK;
    }

protected:
    D3DTEXTUREFILTERTYPE autoGenFilter_ = D3DTEXF_LINEAR;
    ResourceLink link_;
    DWORD usage_;
    D3DFORMAT format_;
    GLenum target_;
    UINT levelCount_;
    std::vector<Level> levels_;
    GLuint name_ = 0;
    bool dirty_ = true;
    bool drawnInto_ = false;
    // Managed textures let their CPU copy go once GL has it; one locked
    // again after that keeps its copy from then on.
    bool released_ = false;
    bool keepCopy_ = false;

private:
    bool mayReleaseCopy() const;
    void releaseCopy();
    void restoreCopy();
};

class Surface final : public RefCounted<IDirect3DSurface9> {
public:
    enum class Kind { Memory, TextureLevel, BackBuffer, DepthStencil, DepthBuffer };
    // A lockable surface with its own CPU pixels.
    Surface(Device* device, UINT width, UINT height, D3DFORMAT format, D3DPOOL pool);
    // A view of one level of one face of a texture.
    Surface(TextureStore* texture, UINT face, UINT level);
    // The device's own back buffer or depth buffer (not counted by pool).
    Surface(Device* device, Kind kind);
    // A depth buffer of its own (DEFAULT pool), held in a GL renderbuffer.
    struct DepthTag {};
    Surface(Device* device, UINT width, UINT height, D3DFORMAT format, DepthTag);
    ~Surface() override;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;

    Kind kind() const { return kind_; }
    bool isDepth() const { return kind_ == Kind::DepthStencil || kind_ == Kind::DepthBuffer; }
    D3DSURFACE_DESC desc() const;
    // Reads the whole surface as A8R8G8B8 rows, top row first.
    bool readArgb(std::vector<std::uint32_t>& pixels);
    // Writes A8R8G8B8 pixels into a rectangle of the surface.
    bool writeArgb(const RECT& rect, const std::uint32_t* pixels);
    // Copies rows of the surface's own (uncompressed) format into a
    // rectangle of a memory surface or texture level: the bytes writeArgb
    // gives for the same pixels decoded. False, with nothing written, for
    // other kinds, a rectangle not inside or a compressed format.
    bool writePixels(const RECT& rect, const BYTE* src, std::ptrdiff_t pitch);
    Device* owner() const { return device_; }
    // Texture levels: the texture, face and level viewed.
    TextureStore* texture() const { return texture_; }
    UINT face() const { return face_; }
    UINT level() const { return level_; }
    // Depth buffers of their own: the GL renderbuffer.
    GLuint renderbuffer() const { return renderbuffer_; }

private:
    Kind kind_;
    Device* device_;
    std::unique_ptr<ResourceLink> link_;
    TextureStore* texture_ = nullptr;
    UINT face_ = 0;
    UINT level_ = 0;
    UINT width_ = 0, height_ = 0;
    D3DFORMAT format_ = D3DFMT_UNKNOWN;
    D3DPOOL pool_ = D3DPOOL_DEFAULT;
    std::vector<BYTE> pixels_;
    GLuint renderbuffer_ = 0;
    bool locked_ = false;
};

class Texture final : public RefCounted<IDirect3DTexture9>, public TextureStore {
public:
    Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);

    void retain() override { AddRef(); }
    void drop() override { Release(); }
    HRESULT QueryInterface(REFIID riid, void** object) override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return levelCount_; }
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) override { return storeAutoGenFilter(filter); }
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return autoGenFilter(); }
    void GenerateMipSubLevels() override { dirty_ = true; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;

    Level& level(UINT i) { return TextureStore::level(0, i); }
};

// A cube texture on GL_TEXTURE_CUBE_MAP.
class CubeTexture final : public RefCounted<IDirect3DCubeTexture9>, public TextureStore {
public:
    CubeTexture(Device* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);

    void retain() override { AddRef(); }
    void drop() override { Release(); }
    HRESULT QueryInterface(REFIID riid, void** object) override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    DWORD GetLevelCount() override { return levelCount_; }
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) override { return storeAutoGenFilter(filter); }
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return autoGenFilter(); }
    void GenerateMipSubLevels() override { dirty_ = true; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;
};

// The texture store behind a base texture pointer, or null for a volume.
TextureStore* textureStoreOf(IDirect3DBaseTexture9* texture);

// A 3D texture on GL_TEXTURE_3D. Levels keep the described format on the
// CPU (compressed ones as blocks, slice after slice) and reach GL decoded
// where GL has no such 3D format: a DXT volume is A8R8G8B8 inside.
class VolumeTexture final : public RefCounted<IDirect3DVolumeTexture9> {
public:
    VolumeTexture(Device* device, UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
        D3DPOOL pool);
    ~VolumeTexture() override;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VOLUMETEXTURE; }
    DWORD GetLevelCount() override { return DWORD(levels_.size()); }
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE) override { return D3D_OK; }
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override
    {
        return (usage_ & D3DUSAGE_AUTOGENMIPMAP) ? D3DTEXF_LINEAR : D3DTEXF_NONE;
    }
    void GenerateMipSubLevels() override {}
    HRESULT GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) override;
    HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override;
    HRESULT UnlockBox(UINT level) override;

    // Binds the texture to the active unit, uploading changed levels first.
    void bind();

private:
    struct Level {
        UINT width, height, depth;
        UINT rowPitch, slicePitch;
        std::vector<BYTE> bytes;
        bool locked = false;
    };
    ResourceLink link_;
    DWORD usage_;
    D3DFORMAT format_;
    std::vector<Level> levels_;
    GLuint name_ = 0;
    bool dirty_ = true;
};

// How a format reaches GL: internal format, layout, type and swizzle, or
// viaArgb when it is decoded to A8R8G8B8 on the CPU first.
struct GlTextureFormat {
    GLenum internal = GL_RGBA8, layout = GL_BGRA, type = GL_UNSIGNED_INT_8_8_8_8_REV;
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    bool viaArgb = false;
};
GlTextureFormat glTextureFormat(D3DFORMAT format);

// What a stage's texture is, as the fixed-function key holds it: 0 none,
// 1 a 2D texture, 2 a volume, 3 a cube.
constexpr BYTE kVolumeTextureKind = 2;
constexpr BYTE kCubeTextureKind = 3;
inline BYTE textureKind(IDirect3DBaseTexture9* texture)
{
    if (!texture)
        return 0;
    const D3DRESOURCETYPE type = texture->GetType();
    return type == D3DRTYPE_VOLUMETEXTURE ? kVolumeTextureKind : type == D3DRTYPE_CUBETEXTURE ? kCubeTextureKind : 1;
}

// Largest volume texture: a side, and bytes in all levels.
constexpr UINT kMaxVolumeExtent = 2048;
constexpr std::uint64_t kMaxVolumeBytes = 256ull << 20;

template <class Interface, class Desc>
class Buffer final : public RefCounted<Interface> {
public:
    Buffer(Device* device, UINT length, DWORD usage, DWORD fvfOrFormat, D3DPOOL pool, GLenum target);
    ~Buffer() override;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override;
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(Desc* desc) override;

    GLuint name() const { return name_; }
    UINT length() const { return length_; }
    DWORD format() const { return fvfOrFormat_; }
    // True while the buffer holds a CPU copy of its bytes: a dynamic one
    // always, a static one only while locked (GL keeps the bytes between).
    bool holdsCpuCopy() const { return !shadow_.empty(); }

private:
    bool keepsCopy() const;
    ResourceLink link_;
    DWORD usage_;
    DWORD fvfOrFormat_;
    GLenum target_;
    UINT length_;
    std::vector<BYTE> shadow_;
    GLuint name_ = 0;
    int locks_ = 0;
    UINT dirtyBegin_ = 0, dirtyEnd_ = 0;
    bool discard_ = false;
    bool zeros_ = true; // GL holds the zeros it was made with
};
using VertexBuffer = Buffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>;
using IndexBuffer = Buffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>;

struct LightSlot {
    D3DLIGHT9 light{};
    bool enabled = false;
};

// The 512 transform slots, kept in runs of 32 made on first write (zero
// until then): a block that records one matrix holds one run, not 32 KiB.
class TransformTable {
public:
    static constexpr std::size_t kSize = 512;

    TransformTable() = default;
    TransformTable(const TransformTable& other) { *this = other; }
    TransformTable& operator=(const TransformTable& other)
    {
        if (this != &other)
            for (std::size_t i = 0; i < runs_.size(); ++i)
                runs_[i] = other.runs_[i] ? std::make_unique<Run>(*other.runs_[i]) : nullptr;
        return *this;
    }
    TransformTable(TransformTable&&) noexcept = default;
    TransformTable& operator=(TransformTable&&) noexcept = default;

    D3DMATRIX& operator[](std::size_t index)
    {
        std::unique_ptr<Run>& run = runs_[index / kRun];
        if (!run)
            run = std::make_unique<Run>();
        return (*run)[index % kRun];
    }
    const D3DMATRIX& operator[](std::size_t index) const
    {
        static const D3DMATRIX zero{};
        const std::unique_ptr<Run>& run = runs_[index / kRun];
        return run ? (*run)[index % kRun] : zero;
    }
    std::size_t size() const { return kSize; }
    // Runs made so far.
    std::size_t runsHeld() const
    {
        std::size_t n = 0;
        for (const auto& run : runs_)
            n += run ? 1 : 0;
        return n;
    }

private:
    static constexpr std::size_t kRun = 32;
    using Run = std::array<D3DMATRIX, kRun>;
    std::array<std::unique_ptr<Run>, kSize / kRun> runs_;
};

// Every piece of state a state block can hold.
struct DeviceState {
    std::array<DWORD, D3DRS_COUNT> renderStates{};
    std::array<std::array<DWORD, D3DTSS_COUNT>, 8> stageStates{};
    std::array<std::array<DWORD, D3DSAMP_COUNT>, 8> samplerStates{};
    TransformTable transforms;
    D3DMATERIAL9 material{};
    D3DVIEWPORT9 viewport{};
    RECT scissorRect{};
    std::map<DWORD, LightSlot> lights;
    std::array<ComRef<IDirect3DBaseTexture9>, 8> textures;
    DWORD fvf = 0;
    ComRef<IDirect3DVertexBuffer9> stream;
    UINT streamOffset = 0, streamStride = 0;
    ComRef<IDirect3DIndexBuffer9> indices;
};

// Which members of a DeviceState a block holds.
struct StateMask {
    std::array<bool, D3DRS_COUNT> renderStates{};
    std::array<std::array<bool, D3DTSS_COUNT>, 8> stageStates{};
    std::array<std::array<bool, D3DSAMP_COUNT>, 8> samplerStates{};
    std::array<bool, 512> transforms{};
    bool material = false, viewport = false, scissorRect = false, fvf = false, stream = false, indices = false;
    std::array<bool, 8> textures{};
    std::map<DWORD, std::pair<bool, bool>> lights; // index -> (light set, enable set)
    void setAll();

    // The flags above as a list, in the order a block applies them; built
    // when recording ends, so applying a sparse block skips the full walk.
    enum class Kind : std::uint8_t { Render, Stage, Sampler, Texture, Transform };
    struct Entry {
        Kind kind;
        std::uint8_t stage;
        std::uint16_t index;
    };
    std::vector<Entry> entries;
    bool compiled = false;
    void compile();
};

class StateBlock final : public RefCounted<IDirect3DStateBlock9> {
public:
    explicit StateBlock(Device* device);
    ~StateBlock() override;
    HRESULT QueryInterface(REFIID riid, void** object) override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT Capture() override;
    HRESULT Apply() override;

    DeviceState state;
    StateMask mask;

private:
    Device* device_;
};

// Groups of fixed-function uniforms. The device counts changes per group;
// each program remembers the count it last uploaded, so a draw uploads only
// the groups that changed since that program last drew.
enum UniformGroup : int {
    kUniformWorldView, // world * view and its normal matrix
    kUniformProjection,
    kUniformViewport,
    kUniformMaterial,
    kUniformAmbient,
    kUniformLights,
    kUniformTexFactor,
    kUniformFog,
    kUniformAlphaRef,
    kUniformTexMatrix,
    kUniformBlend, // the world matrices of vertex blending, times the view
    kUniformBumpEnv, // BUMPENVMAT00-11 of every stage
    kUniformGroupCount
};

// A compiled fixed-function program and its uniform locations. A program
// whose source failed to compile or link is kept with failed set, so that
// later draws with the same state fail at once.
struct FfProgram {
    GLuint program = 0;
    bool failed = false;
    std::array<std::uint32_t, kUniformGroupCount> uploaded{};
    GLint worldView = -1, proj = -1, normalMatrix = -1, viewport = -1, halfPixel = -1;
    GLint matDiffuse = -1, matAmbient = -1, matSpecular = -1, matEmissive = -1, matPower = -1, ambient = -1;
    GLint lightPos = -1, lightDir = -1, lightDiffuse = -1, lightSpecular = -1, lightAmbient = -1, lightAtt = -1,
          lightSpot = -1;
    GLint texFactor = -1, fogColor = -1, fogParams = -1, alphaRef = -1, texMatrix = -1;
    GLint blendWorldView = -1, blendNormal = -1;
    int blendCount = 0; // entries of the blend matrix arrays
    GLint bumpEnv = -1;
};

// Where fog takes its distance from.
enum FogSource : BYTE {
    kFogEyeDistance, // vertex fog: eye-space z
    kFogDepth, // table fog under an affine projection: device z
    kFogW, // table fog under a perspective projection: clip w
    kFogVertexZ, // table fog of pretransformed vertices: their z
};

// The key of the fixed-function program: every state that changes the
// generated code. Built zeroed so that it hashes and compares as bytes.
struct FfKey {
    DWORD fvf;
    BYTE lighting, colorVertex, specular, normalize, localViewer;
    BYTE diffuseSource, ambientSource, specularSource, emissiveSource;
    BYTE lightTypes[8];
    BYTE fogMode; // 0 none, 1 exp, 2 exp2, 3 linear, 4 from specular alpha
    BYTE alphaFunc; // 0 = no alpha test
    BYTE fogSource; // a FogSource
    BYTE blendMatrices; // 0: the world matrix alone; 1..4: matrices blended per vertex
    BYTE indexedBlend; // the blended matrices come from the palette by the vertex's indices
    BYTE alphaUnseen; // no blending, no alpha test and a target without alpha: the fragment's alpha is dead
    struct Stage {
        BYTE colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
        BYTE hasTexture; // a textureKind
        BYTE pad;
        DWORD texCoordIndex;
        DWORD transformFlags;
    } stages[8];
};

struct FfKeyHash {
    std::size_t operator()(const FfKey& key) const;
};
struct FfKeyEqual {
    bool operator()(const FfKey& a, const FfKey& b) const { return std::memcmp(&a, &b, sizeof(FfKey)) == 0; }
};

// Offsets from Direct3D screen positions to GL window positions. Half a
// pixel puts Direct3D's pixel centres (integers) on GL's (half-integers);
// the small remainder moves geometry up and to the left by a fraction of a
// sub-pixel step, so that an edge lying exactly on pixel centres is decided
// by Direct3D's top-left rule instead of GL's tie-break: top and left edges
// keep their pixels, bottom and right edges lose them. The horizontal part
// is the larger, so a sloped edge steeper than 1:2 keeps Direct3D's left or
// right decision; a shallower one is decided as a top or bottom edge.
constexpr float kPixelOffsetX = 0.5f - 2.0f / 256.0f;
constexpr float kPixelOffsetY = 0.5f - 1.0f / 256.0f;

// True for the texture-stage operations the generated code implements
// (caps and ValidateDevice answer from it).
bool stageOperationSupported(DWORD op);

// World matrices the indexed blend palette holds (D3DTS_WORLDMATRIX(0..63)).
constexpr int kBlendPaletteSize = 64;
// World matrices non-indexed blending reads.
constexpr int kBlendMatrices = 4;

// Generates the GLSL pair for a key.
void generateFixedFunction(const FfKey& key, std::string& vertex, std::string& fragment);

class Direct3D;

// A program of the effect layer that draws instead of the fixed-function
// one while the device holds it (Device::setShaderProgram). The device
// uploads the half-pixel shift and the alpha test into it.
struct ShaderProgram {
    GLuint program = 0;
    GLint halfPixel = -1; // vec2, clip units per w
    GLint alphaTest = -1; // vec2: compare function (0 = no test), reference
    float uploadedHalfPixel[2] = {0.0f, 0.0f};
    float uploadedAlphaTest[2] = {-1.0f, -1.0f};
    bool halfPixelUploaded = false;
};

// Every matrix upload goes through here: rows x columns floats per matrix,
// stored as Direct3D stores them (row-major), read by GLSL written v * M
// (GLSL type matCxR). A row or column of one is a vector.
void uploadMatrices(GLint location, int rows, int columns, GLsizei count, const float* values);

// Parts of the GL state a draw applies, one bit each.
enum GlGroup : std::uint32_t {
    kGlTarget = 1, // framebuffer, viewport, depth range, scissor
    kGlDepth = 2,
    kGlBlend = 4,
    kGlCull = 8,
    kGlFill = 16, // polygon mode and depth bias
    kGlColorMask = 32,
    kGlBlendFunc = 64, // blend factors and operation (kGlBlend switches it)
    kGlAll = 127
};

class Device final : public RefCounted<IDirect3DDevice9> {
public:
    Device(Direct3D* d3d, D3DDEVTYPE type, SDL_Window* window);
    ~Device() override;
    // Makes the GL context and the back buffer; a failure code when it cannot.
    HRESULT initialise(const D3DPRESENT_PARAMETERS& parameters);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    HRESULT TestCooperativeLevel() override;
    HRESULT GetDirect3D(IDirect3D9** d3d) override;
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
    void SetCursorPosition(int, int, DWORD) override {}
    BOOL ShowCursor(BOOL show) override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) override;
    HRESULT Present(const RECT*, const RECT*, HWND, const void*) override;
    HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
        IDirect3DTexture9** texture, void* sharedHandle) override;
    HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
        D3DPOOL pool, IDirect3DVolumeTexture9** texture, void* sharedHandle) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
        void* sharedHandle) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer,
        void* sharedHandle) override;
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
        IDirect3DSurface9** surface, void* sharedHandle) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface) override;
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest, const RECT* destRect,
        D3DTEXTUREFILTERTYPE filter) override;
    HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT SetScissorRect(const RECT* rect) override;
    HRESULT GetScissorRect(RECT* rect) override;
    HRESULT SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT GetMaterial(D3DMATERIAL9* material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
    HRESULT GetLight(DWORD index, D3DLIGHT9* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT CreateStateBlock(DWORD type, IDirect3DStateBlock9** block) override;
    HRESULT BeginStateBlock() override;
    HRESULT EndStateBlock(IDirect3DStateBlock9** block) override;
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex, UINT numVertices,
        UINT startIndex, UINT primitiveCount) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT GetFVF(DWORD* fvf) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* indices) override;
    HRESULT ValidateDevice(DWORD* numPasses) override;
    HRESULT CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
        IDirect3DCubeTexture9** texture, void* sharedHandle) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
        DWORD multisampleQuality, BOOL discard, IDirect3DSurface9** surface, void* sharedHandle) override;
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;

    // Render target 0 for the D3DX layer: as SetRenderTarget, but any level
    // of any 2D or cube texture of a GL-renderable format is taken, made as
    // a render target or not.
    HRESULT setAnyRenderTarget(IDirect3DSurface9* surface);
    // GL's framebuffer binding was changed behind the device's back.
    void framebufferChanged() { glDirty_ |= kGlTarget; }

    // Resource bookkeeping for the strict Reset rule.
    void resourceCreated(D3DPOOL pool);
    void resourceDestroyed(D3DPOOL pool);
    void lose(int lostCalls);
    // The anisotropy GL holds for a stage's sampler (1 when it has none).
    float samplerAnisotropy(DWORD stage);
    // Fixed-function state combinations met, and the GL programs made for
    // them (combinations whose generated code is the same share one).
    std::size_t fixedFunctionKeys() const { return programs_.size(); }
    std::size_t fixedFunctionPrograms() const { return programsBySource_.size(); }

    UINT backBufferWidth() const { return params_.BackBufferWidth; }
    UINT backBufferHeight() const { return params_.BackBufferHeight; }
    D3DFORMAT backBufferFormat() const { return params_.BackBufferFormat; }
    D3DFORMAT depthFormat() const { return params_.AutoDepthStencilFormat; }
    bool hasDepth() const { return params_.EnableAutoDepthStencil != 0; }
    D3DMULTISAMPLE_TYPE multiSampleType() const { return params_.MultiSampleType; }
    DWORD multiSampleQuality() const { return params_.MultiSampleQuality; }
    // The back buffer's framebuffer object (the one drawn into).
    GLuint backBufferFramebuffer() const { return fbo_; }
    // Reads back-buffer pixels as A8R8G8B8, top row first.
    void readBackBuffer(std::vector<std::uint32_t>& pixels);
    void writeBackBuffer(const RECT& rect, const std::uint32_t* pixels);
    void restoreActiveTexture();
    // The effect layer: a program drawing instead of the fixed-function one
    // (null: back to the fixed-function program); a program made current
    // for uniform uploads; GL state changed behind the device's back.
    void setShaderProgram(ShaderProgram* program);
    ShaderProgram* shaderProgram() const { return shader_; }
    void useShaderProgram(GLuint program);
    void glStateChanged();
    Surface* implicitSurface(Surface::Kind kind) { return kind == Surface::Kind::BackBuffer ? backBuffer_.get() : depthSurface_.get(); }

private:
    friend class StateBlock;
    void setDefaultState();
    bool createTargets();
    void destroyTargets();
    void applyGlState();
    HRESULT prepareDraw(D3DPRIMITIVETYPE type, UINT primitiveCount, GLenum& mode, GLsizei& count);
    FfProgram* programFor(const FfKey& key);
    FfProgram* findProgram(const FfKey& key); // the map, compiling on a miss
    void buildKey(FfKey& key) const;
    void uploadUniforms(FfProgram& program);
    void uploadGroup(const FfProgram& program, int group);
    void bindVertexLayout();
    void bindStage(DWORD stage);
    void applyState(const DeviceState& state, const StateMask& mask);
    void captureState(DeviceState& state, const StateMask& mask) const;
    // Presentation: sample count, resolve, swap interval.
    GLsizei samplesFor(const D3DPRESENT_PARAMETERS& parameters) const;
    GLuint resolvedFramebuffer();
    // Blits the back buffer into the window and swaps.
    void presentBackBuffer();
    void drawScaledBackBuffer(const PresentRect& r, int windowHeight);
    static GLuint linkProgram(const char* vertex, const char* fragment);
    void copyIntoMultisampled(const RECT& rect);
    void setSwapInterval();
    void enterDesktopFullscreen();
    void changed(int group) { ++generation_[std::size_t(group)]; }
    // Render targets: the framebuffer drawn into (the back buffer's, or
    // one holding the current target and depth surface), its size and
    // whether it has depth.
    HRESULT setColourTarget(Surface* surface);
    GLuint currentFramebuffer();
    void prepareTargetForDrawing();
    UINT targetWidth() const;
    UINT targetHeight() const;
    bool targetHasDepth() const;
    bool targetHasStencil() const;
    void releaseTargets();
    void allChanged();

    Direct3D* d3d_;
    D3DDEVTYPE type_;
    std::function<void(D3DCAPS9&)> capsEdit_; // the test edit installed at creation
    DWORD maxAnisotropy_ = 1;                  // the most a sampler gets, as the caps claim
    SDL_Window* window_;
    void* context_ = nullptr;
    bool glLibraryHeld_ = false;
    D3DPRESENT_PARAMETERS params_{};

    DeviceState state_;
    StateBlock* recording_ = nullptr;

    GLuint fbo_ = 0, colour_ = 0, depth_ = 0, vao_ = 0;
    std::array<GLuint, 8> samplers_{};
    std::unique_ptr<Surface> backBuffer_, depthSurface_;
    // Multisampled back buffer: fbo_ draws into msColour_ and is resolved
    // into colour_ (attached to resolveFbo_) for Present and read-back.
    GLsizei samples_ = 0;
    GLuint msColour_ = 0, resolveFbo_ = 0, copyProgram_ = 0;
    GLuint scaleProgram_ = 0, scaleVao_ = 0; // Present's scaling draw
    FramePacer pacer_;

    std::unordered_map<FfKey, FfProgram*, FfKeyHash, FfKeyEqual> programs_;
    std::unordered_map<std::string, std::unique_ptr<FfProgram>> programsBySource_;
    // The last keys looked up and their programs, newest first: draws that
    // alternate between two states find theirs without hashing the key.
    struct RecentProgram {
        FfKey key;
        FfProgram* program = nullptr;
    };
    std::array<RecentProgram, 2> recentPrograms_{};
    FfProgram* current_ = nullptr;
    ShaderProgram* shader_ = nullptr;
    GLuint boundShader_ = 0; // the effect program in use, 0 when none is
    std::uint32_t glDirty_ = kGlAll;
    bool glStateDirty_ = true; // all of the GL state (after Present, new targets)
    bool keyDirty_ = true, layoutDirty_ = true;
    bool projectionAffine_ = true;
    std::array<std::uint32_t, kUniformGroupCount> generation_{};
    std::array<bool, 8> textureDirty_{}, samplerDirty_{};

    ComRef<IDirect3DSurface9> colourTarget_; // null: the back buffer
    ComRef<IDirect3DSurface9> depthTarget_; // a depth surface of its own
    bool depthImplicit_ = true; // the device's depth buffer (when it has one)
    GLuint targetFbo_ = 0;
    bool targetFboDirty_ = true;

    int defaultPoolResources_ = 0;
    int lostCalls_ = 0;
    bool notReset_ = false;
    bool inScene_ = false;
    // StretchRect's source and result pixels, kept between calls: a video
    // stretches a frame of one size each time.
    std::vector<std::uint32_t> stretchSource_, stretchResult_;
};

class Direct3D final : public RefCounted<IDirect3D9> {
public:
    Direct3D();
    ~Direct3D() override;
    HRESULT QueryInterface(REFIID riid, void** object) override;
    UINT GetAdapterCount() override { return 1; }
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) override;
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode) override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
        BOOL windowed) override;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
        D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override;
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat, BOOL windowed,
        D3DMULTISAMPLE_TYPE multiSample, DWORD* qualityLevels) override;
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT renderTargetFormat,
        D3DFORMAT depthStencilFormat) override;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
        D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) override;

    static void fillCaps(D3DDEVTYPE type, D3DCAPS9& caps);
    // The caps edit tests installed, if any.
    static const std::function<void(D3DCAPS9&)>& capsEdit();

private:
    std::vector<D3DDISPLAYMODE> modes(D3DFORMAT format) const;
};

// What the GL driver behind the adapter offers. Probed once.
struct AdapterFacts {
    std::string renderer;          // GL_RENDERER
    std::vector<int> sampleCounts; // see supportedSampleCounts
    int glMaxAnisotropy = 0;       // GL's own maximum, 0 without the extension
    DWORD maxAnisotropy = 1;       // what the caps offer; 1: no anisotropic filter caps
};
const AdapterFacts& adapterFacts();

// Sample counts above one that a back buffer can really have, ascending
// (the non-maskable type's quality levels, in order).
const std::vector<int>& supportedSampleCounts();

// True for Mesa's software rasterisers, by their GL renderer string.
bool isSoftwareRasteriser(const char* renderer);
// The anisotropy the caps offer for a renderer and GL's own maximum (0 when
// the driver has no anisotropic filtering): only what is usable at a
// drawing cost, and at most 16.
DWORD usableAnisotropy(const char* renderer, int glMaximum);

// Multiplies row-vector matrices: the result applies a, then b.
D3DMATRIX multiply(const D3DMATRIX& a, const D3DMATRIX& b);
D3DMATRIX identityMatrix();

} // namespace Brak::d3d9
