// Resources of the device: surfaces, 2D, cube and volume textures, vertex and
// index buffers.
// Textures and buffers keep a CPU copy of their contents; GL objects are
// refreshed from it after an unlock (textures when next bound). Managed
// textures in formats GL stores as given drop that copy once uploaded and
// read it back from GL when locked again.
#include "platform/d3d9/DeviceImpl.h"
#include "platform/d3d9/Formats.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace Brak::d3d9 {

// Ties a resource to its device for as long as it lives: it holds a device reference, so the
// device cannot go first, and reports the resource's pool to it.
ResourceLink::ResourceLink(Device* device, D3DPOOL pool) : device_(device), pool_(pool)
{
    device_->AddRef();
    device_->resourceCreated(pool_);
}

ResourceLink::~ResourceLink()
{
    // Reported before the reference is given up, since Release may destroy the device.
    device_->resourceDestroyed(pool_);
    device_->Release();
}

// Follows the COM rule for returned interfaces: the pointer handed out carries its own reference,
// which the caller must release.
HRESULT ResourceLink::getDevice(IDirect3DDevice9** out) const
{
    if (!out)
        return D3DERR_INVALIDCALL;
    device_->AddRef();
    *out = device_;
    return D3D_OK;
}

namespace {

// Self must already be the interface pointer the caller should get, which is why the callers cast
// this first: with several base classes the address of the object and that of its interface can
// differ. One pointer serves the whole list because the listed interfaces derive from one another.
template <class Self>
HRESULT queryResource(Self* self, REFIID riid, void** object, std::initializer_list<const IID*> ids)
{
    if (!object)
        return E_POINTER;
    for (const IID* id : ids) {
        if (riid == *id) {
            self->AddRef();
            *object = self;
            return S_OK;
        }
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

bool rectInside(const RECT& r, UINT w, UINT h)
{
    // Empty and inverted rectangles fail. The signed tests come first, so right and bottom are
    // known to be positive when they are cast to UINT.
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && UINT(r.right) <= w && UINT(r.bottom) <= h;
}

// Lock rectangle of a format: compressed formats lock whole 4x4 blocks.
bool lockOffset(D3DFORMAT format, UINT width, UINT height, const RECT* rect, std::size_t& offset)
{
    // Gives the byte distance from the start of the level to the rectangle's first texel; no
    // rectangle means the whole level, at 0. The pitch stays that of the full level, so the caller
    // steps rows by it even within a small rectangle.
    offset = 0;
    if (!rect)
        return true;
    if (!rectInside(*rect, width, height))
        return false;
    const FormatInfo info = formatInfo(format);
    if (info.compressed) {
        // A block cannot be entered in the middle, so left and top must be multiples of 4; right
        // and bottom are not tested for it.
        if ((rect->left % 4) || (rect->top % 4))
            return false;
        // Here info.bytes counts a block: a rectangle at left 8, top 4 starts one block row down
        // and two blocks in, at 1 * pitch + 2 * info.bytes.
        offset = std::size_t(rect->top / 4) * formatPitch(format, width) + std::size_t(rect->left / 4) * info.bytes;
    } else {
        // With 4 bytes a texel and a pitch of 256, left 10 and top 3 give 3 * 256 + 10 * 4 = 808.
        offset = std::size_t(rect->top) * formatPitch(format, width) + std::size_t(rect->left) * info.bytes;
    }
    return true;
}

} // namespace

// ---- surfaces ----

Surface::Surface(Device* device, UINT width, UINT height, D3DFORMAT format, D3DPOOL pool)
    : kind_(Kind::Memory), device_(device), link_(std::make_unique<ResourceLink>(device, pool)), width_(width),
      height_(height), format_(format), pool_(pool), pixels_(formatImageBytes(format, width, height))
{
}

// A view of one level that owns no pixels. It needs no ResourceLink, because the texture it
// retains holds one; size, format and pool are copied as they do not change with the contents.
Surface::Surface(TextureStore* texture, UINT face, UINT level)
    : kind_(Kind::TextureLevel), device_(texture->owner()), texture_(texture), face_(face), level_(level)
{
    texture_->retain();
    const auto& l = texture_->level(face, level);
    width_ = l.width;
    height_ = l.height;
    format_ = texture_->format();
    pool_ = texture_->pool();
}

// For the back buffer and the automatic depth buffer, whose size and format desc asks of the
// device. See AddRef and Release for how a count of zero is used.
Surface::Surface(Device* device, Kind kind) : kind_(kind), device_(device)
{
    // The device owns these; callers' references keep the device alive.
    refs_ = 0;
}

Surface::Surface(Device* device, UINT width, UINT height, D3DFORMAT format, DepthTag)
    : kind_(Kind::DepthBuffer), device_(device), link_(std::make_unique<ResourceLink>(device, D3DPOOL_DEFAULT)),
      width_(width), height_(height), format_(format), pool_(D3DPOOL_DEFAULT)
{
    gl::GenRenderbuffers(1, &renderbuffer_);
    gl::BindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
    // D3DFMT_D16 gets a 16-bit depth buffer without stencil; each other format gets 24 bits of
    // depth with 8 of stencil.
    gl::RenderbufferStorage(GL_RENDERBUFFER, format == D3DFMT_D16 ? GL_DEPTH_COMPONENT16 : GL_DEPTH24_STENCIL8,
        GLsizei(width), GLsizei(height));
    gl::BindRenderbuffer(GL_RENDERBUFFER, 0);
}

Surface::~Surface()
{
    // Matches the retain in the texture-level constructor.
    if (texture_)
        texture_->drop();
    if (renderbuffer_)
        gl::DeleteRenderbuffers(1, &renderbuffer_);
}

ULONG Surface::AddRef()
{
    const ULONG n = ++refs_;
    // Going from 0 to 1 means that a caller now holds a surface the device owns, so one device
    // reference is taken for the callers as a group; later references add none.
    if ((kind_ == Kind::BackBuffer || kind_ == Kind::DepthStencil) && n == 1)
        device_->AddRef();
    return n;
}

ULONG Surface::Release()
{
    const ULONG n = --refs_;
    if (kind_ == Kind::BackBuffer || kind_ == Kind::DepthStencil) {
        // The last outside reference gives the device reference back and leaves the surface
        // undeleted. That Release may destroy the device and this surface with it, so only the
        // local n is used afterwards.
        if (n == 0)
            device_->Release();
        return n;
    }
    if (n == 0)
        delete this;
    return n;
}

HRESULT Surface::QueryInterface(REFIID riid, void** object)
{
    return queryResource(static_cast<IDirect3DSurface9*>(this), riid, object, {&IID_IUnknown, &IID_IDirect3DResource9, &IID_IDirect3DSurface9});
}

// Uses device_ rather than link_, since texture levels and the surfaces the device owns have no
// link.
HRESULT Surface::GetDevice(IDirect3DDevice9** device)
{
    if (!device)
        return D3DERR_INVALIDCALL;
    device_->AddRef();
    *device = device_;
    return D3D_OK;
}

// The kinds the device owns are described from its present state on each call, so their width_,
// height_ and format_ must not be relied on. The default case serves memory surfaces and texture
// levels.
D3DSURFACE_DESC Surface::desc() const
{
    D3DSURFACE_DESC d{};
    d.Type = D3DRTYPE_SURFACE;
    d.MultiSampleType = D3DMULTISAMPLE_NONE;
    if (kind_ == Kind::BackBuffer || kind_ == Kind::DepthStencil) {
        d.MultiSampleType = device_->multiSampleType();
        d.MultiSampleQuality = device_->multiSampleQuality();
    }
    switch (kind_) {
    case Kind::BackBuffer:
        d.Format = device_->backBufferFormat();
        d.Usage = D3DUSAGE_RENDERTARGET;
        d.Pool = D3DPOOL_DEFAULT;
        d.Width = device_->backBufferWidth();
        d.Height = device_->backBufferHeight();
        break;
    case Kind::DepthStencil:
        d.Format = device_->depthFormat();
        d.Usage = D3DUSAGE_DEPTHSTENCIL;
        d.Pool = D3DPOOL_DEFAULT;
        d.Width = device_->backBufferWidth();
        d.Height = device_->backBufferHeight();
        break;
    case Kind::DepthBuffer:
        d.Format = format_;
        d.Usage = D3DUSAGE_DEPTHSTENCIL;
        d.Pool = D3DPOOL_DEFAULT;
        d.Width = width_;
        d.Height = height_;
        break;
    default:
        d.Format = format_;
        d.Usage = texture_ ? texture_->usage() : 0;
        d.Pool = pool_;
        d.Width = width_;
        d.Height = height_;
        break;
    }
    return d;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc)
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = this->desc();
    return D3D_OK;
}

// A texture level passes the lock on, so it shares the lock flag with the texture's own LockRect:
// a level locked one way cannot be locked the other way too. Otherwise only memory surfaces can be
// locked, once at a time, and the pointer leads straight into pixels_.
HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    if (kind_ == Kind::TextureLevel)
        return texture_->lockLevel(face_, level_, locked, rect);
    (void)flags;
    if (!locked || kind_ != Kind::Memory || locked_)
        return D3DERR_INVALIDCALL;
    std::size_t offset = 0;
    if (!lockOffset(format_, width_, height_, rect, offset))
        return D3DERR_INVALIDCALL;
    locked->Pitch = INT(formatPitch(format_, width_));
    locked->pBits = pixels_.data() + offset;
    locked_ = true;
    return D3D_OK;
}

HRESULT Surface::UnlockRect()
{
    if (kind_ == Kind::TextureLevel)
        return texture_->unlockLevel(face_, level_);
    // Only a memory surface ever sets locked_, so the back buffer and depth kinds fail here as
    // well. Nothing is uploaded, as a memory surface has no GL object.
    if (!locked_)
        return D3DERR_INVALIDCALL;
    locked_ = false;
    return D3D_OK;
}

// Gives the surface as 32-bit ARGB in rows of width_ texels without padding. False means that the
// kind or format cannot be read; out may have been resized by then.
bool Surface::readArgb(std::vector<std::uint32_t>& out)
{
    switch (kind_) {
    case Kind::BackBuffer: device_->readBackBuffer(out); return true;
    case Kind::DepthStencil:
    case Kind::DepthBuffer: return false;
    case Kind::Memory:
        out.resize(std::size_t(width_) * height_);
        return decodeToArgb(format_, pixels_.data(), formatPitch(format_, width_), width_, height_, out.data());
    case Kind::TextureLevel: {
        // Must precede the use of l.bytes, which may be empty after an upload or older than what
        // was drawn into the texture.
        texture_->readBack();
        auto& l = texture_->level(face_, level_);
        out.resize(std::size_t(width_) * height_);
        return decodeToArgb(format_, l.bytes.data(), formatPitch(format_, width_), width_, height_, out.data());
    }
    }
    return false;
}

// Takes the rectangle's rows back to back, converts them to the surface's format and returns false
// if that cannot be done.
bool Surface::writeArgb(const RECT& rect, const std::uint32_t* in)
{
    // Checked against desc and not width_, because the back buffer's size is known to the device
    // alone.
    if (!rectInside(rect, desc().Width, desc().Height))
        return false;
    if (kind_ == Kind::BackBuffer) {
        device_->writeBackBuffer(rect, in);
        return true;
    }
    if (isDepth())
        return false;
    // The next bind uploads whole levels from the CPU copy, so the copy has to be current before a
    // part of it is changed; otherwise old texels around the rectangle would replace newer ones in
    // GL.
    if (texture_)
        texture_->readBack();
    BYTE* base = kind_ == Kind::Memory ? pixels_.data() : texture_->level(face_, level_).bytes.data();
    const FormatInfo info = formatInfo(format_);
    if (info.compressed) {
        // Whole-surface writes only: decode, patch, can't re-encode blocks.
        return false;
    }
    const UINT pitch = formatPitch(format_, width_);
    BYTE* dst = base + std::size_t(rect.top) * pitch + std::size_t(rect.left) * info.bytes;
    if (!encodeFromArgb(format_, in, UINT(rect.right - rect.left), UINT(rect.bottom - rect.top), dst, pitch))
        return false;
    // Set only after a successful write, so that the next bind sends the new texels.
    if (texture_)
        texture_->markDirty();
    return true;
}

// Like writeArgb, but copies through copyPixels from a source with its own pitch, and only to the
// kinds that have bytes on the CPU. Unknown and compressed formats are refused, as a texel address
// cannot be worked out for them.
bool Surface::writePixels(const RECT& rect, const BYTE* src, std::ptrdiff_t pitch)
{
    if (!rectInside(rect, desc().Width, desc().Height) || (kind_ != Kind::Memory && kind_ != Kind::TextureLevel))
        return false;
    const FormatInfo info = formatInfo(format_);
    if (!info.known || info.compressed)
        return false;
    if (texture_)
        texture_->readBack();
    BYTE* base = kind_ == Kind::Memory ? pixels_.data() : texture_->level(face_, level_).bytes.data();
    const UINT dstPitch = formatPitch(format_, width_);
    BYTE* dst = base + std::size_t(rect.top) * dstPitch + std::size_t(rect.left) * info.bytes;
    if (!copyPixels(format_, src, pitch, UINT(rect.right - rect.left), UINT(rect.bottom - rect.top), dst, dstPitch))
        return false;
    if (texture_)
        texture_->markDirty();
    return true;
}

// ---- textures ----

GlTextureFormat glTextureFormat(D3DFORMAT format)
{
    // The defaults describe 32-bit ARGB. A8R8G8B8 uses them as they are, and so do the formats
    // decoded on the CPU, whose texels reach GL as ARGB.
    GlTextureFormat f;
    switch (format) {
    case D3DFMT_A8R8G8B8: break;
    // The swizzle makes a shader read alpha as 1 whatever the unused byte holds.
    case D3DFMT_X8R8G8B8: f.swizzle[3] = GL_ONE; break;
    case D3DFMT_R8G8B8:
        f.internal = GL_RGB8;
        f.layout = GL_BGR;
        f.type = GL_UNSIGNED_BYTE;
        break;
    case D3DFMT_R5G6B5:
        f.internal = GL_RGB565;
        f.layout = GL_RGB;
        f.type = GL_UNSIGNED_SHORT_5_6_5;
        break;
    case D3DFMT_A1R5G5B5:
        // The _REV types take the first channel from the lowest bits, which puts alpha in the top
        // bit, as in the D3D layout.
        f.type = GL_UNSIGNED_SHORT_1_5_5_5_REV;
        f.internal = GL_RGB5_A1;
        break;
    case D3DFMT_X1R5G5B5:
        f.type = GL_UNSIGNED_SHORT_1_5_5_5_REV;
        f.internal = GL_RGB5_A1;
        f.swizzle[3] = GL_ONE;
        break;
    case D3DFMT_A4R4G4B4:
        f.type = GL_UNSIGNED_SHORT_4_4_4_4_REV;
        f.internal = GL_RGBA4;
        break;
    case D3DFMT_A8:
        f.internal = GL_R8;
        f.layout = GL_RED;
        f.type = GL_UNSIGNED_BYTE;
        // Alpha alone is stored, in the red channel of GL_R8: the swizzle sends it to alpha and
        // gives black for the colour.
        f.swizzle[0] = f.swizzle[1] = f.swizzle[2] = GL_ZERO;
        f.swizzle[3] = GL_RED;
        break;
    case D3DFMT_L8:
        f.internal = GL_R8;
        f.layout = GL_RED;
        f.type = GL_UNSIGNED_BYTE;
        // The one stored channel is repeated in red, green and blue to give grey, with alpha 1.
        f.swizzle[0] = f.swizzle[1] = f.swizzle[2] = GL_RED;
        f.swizzle[3] = GL_ONE;
        break;
    case D3DFMT_V8U8:
        // Signed bytes, so that the two stored channels are sampled from -1 to 1; the missing ones
        // read as 1.
        f.internal = GL_RG8_SNORM;
        f.layout = GL_RG;
        f.type = GL_BYTE;
        f.swizzle[2] = f.swizzle[3] = GL_ONE;
        break;
    default: f.viaArgb = true; break; // DXT and the rest: decoded on the CPU
    }
    return f;
}

namespace {

// Ends the lock of one level; its texels go to GL at the next bind.
template <class Level>
HRESULT unlockLevel(std::vector<Level>& levels, UINT level, bool& dirty)
{
    if (level >= levels.size() || !levels[level].locked)
        return D3DERR_INVALIDCALL;
    levels[level].locked = false;
    dirty = true;
    return D3D_OK;
}

// Binds a texture object (made on first use); true when its texels must be
// uploaded, with the format's swizzle and tight unpacking set.
bool bindForUpload(GLenum target, GLuint& name, bool& dirty, D3DFORMAT format)
{
    if (!name) {
        gl::GenTextures(1, &name);
        // A new object has no storage yet, so its first bind must upload whatever the flag said.
        dirty = true;
    }
    // The texture is left bound in either case; the result only tells whether to upload.
    gl::BindTexture(target, name);
    if (!dirty)
        return false;
    // The flag is gone from here on, so after true the caller has to upload every level. It also
    // has to set GL_UNPACK_ALIGNMENT back to 4.
    dirty = false;
    gl::TexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, glTextureFormat(format).swizzle);
    gl::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl::PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return true;
}

} // namespace

TextureStore::TextureStore(Device* device, UINT width, UINT height, UINT levels, UINT faces, DWORD usage,
    D3DFORMAT format, D3DPOOL pool, GLenum target)
    : link_(device, pool), usage_(usage), format_(format), target_(target), levelCount_(levels)
{
    // A render target's pixels are made in GL: it starts with no CPU copy
    // (GL gets zeros) and gets one only when read.
    const bool gpuOnly = (usage & D3DUSAGE_RENDERTARGET) && !glTextureFormat(format).viaArgb;
    // Levels lie face by face, at face * levels + level: with 3 levels, level 1 of face 2 is entry
    // 7. levels must be at least 1, since bind divides by it to get the number of faces.
    for (UINT f = 0; f < faces; ++f) {
        for (UINT i = 0; i < levels; ++i) {
            // Each side halves down to 1 on its own: 8x2 goes on as 4x1, 2x1 and 1x1.
            const UINT w = std::max(1u, width >> i), h = std::max(1u, height >> i);
            levels_.push_back({w, h, std::vector<BYTE>(gpuOnly ? 0 : formatImageBytes(format, w, h)), false});
        }
    }
    // released_ says that the levels have no bytes, here because none were made; readBack creates
    // them on demand.
    released_ = gpuOnly;
}

TextureStore::~TextureStore()
{
    if (name_)
        gl::DeleteTextures(1, &name_);
}

// Hands out a pointer into the CPU copy. It stays usable while the lock lasts, because
// mayReleaseCopy refuses to drop the copy of a texture with a locked level.
HRESULT TextureStore::lockLevel(UINT face, UINT index, D3DLOCKED_RECT* locked, const RECT* rect)
{
    // The level is tested on its own as well as within the array: with 3 levels, face 0 and level
    // 3 would otherwise land on level 0 of face 1.
    if (!locked || index >= levelCount_ || std::size_t(face) * levelCount_ + index >= levels_.size())
        return D3DERR_INVALIDCALL;
    Level& l = level(face, index);
    if (l.locked)
        return D3DERR_INVALIDCALL;
    std::size_t offset = 0;
    if (!lockOffset(format_, l.width, l.height, rect, offset))
        return D3DERR_INVALIDCALL;
    // Done after the checks, so that a refused lock costs no transfer, and before data() is taken,
    // since it may allocate the bytes anew.
    readBack();
    locked->Pitch = INT(formatPitch(format_, l.width));
    locked->pBits = l.bytes.data() + offset;
    l.locked = true;
    return D3D_OK;
}

HRESULT TextureStore::unlockLevel(UINT face, UINT index)
{
    if (index >= levelCount_ || std::size_t(face) * levelCount_ + index >= levels_.size())
        return D3DERR_INVALIDCALL;
    Level& l = level(face, index);
    if (!l.locked)
        return D3DERR_INVALIDCALL;
    l.locked = false;
    // One flag covers the texture, so the next bind uploads each face and level again, even if the
    // lock was only for reading.
    dirty_ = true;
    return D3D_OK;
}

GLenum TextureStore::glFace(UINT face) const
{
    // GL numbers the six faces in a row from +X in the same order as D3D: face 3 is -Y in both.
    return target_ == GL_TEXTURE_CUBE_MAP ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : target_;
}

// Binds the texture to the active unit and, if its texels have changed, uploads every face and
// level. For managed textures the CPU copy may be dropped at the end, so code that touches the
// bytes later has to call readBack first.
void TextureStore::bind()
{
    if (!bindForUpload(target_, name_, dirty_, format_))
        return;
    const bool autoMips = (usage_ & D3DUSAGE_AUTOGENMIPMAP) != 0;
    const GlTextureFormat gf = glTextureFormat(format_);
    // Levels decoded on the CPU, one at a time; not cleared first, as each
    // is written whole before GL reads it.
    std::unique_ptr<std::uint32_t[]> argb;
    std::size_t argbTexels = 0;
    std::vector<BYTE> zeros;
    const UINT faces = UINT(levels_.size() / levelCount_);
    for (UINT f = 0; f < faces; ++f) {
        for (UINT i = 0; i < levelCount_; ++i) {
            const Level& l = level(f, i);
            const void* data = l.bytes.data();
            if (released_ && l.bytes.empty()) {
                // Only a render target never read is dirty without its copy.
                zeros.assign(formatImageBytes(format_, l.width, l.height), 0);
                data = zeros.data();
            } else if (gf.viaArgb) {
                const std::size_t texels = std::size_t(l.width) * l.height;
                // Grows only when a level needs more room; as the levels of a face shrink, the
                // first allocation normally serves them all.
                if (texels > argbTexels) {
                    argb = std::make_unique_for_overwrite<std::uint32_t[]>(texels);
                    argbTexels = texels;
                }
                // The memory was not initialised, so a failed decode is turned into transparent
                // black instead of stray data.
                if (!decodeToArgb(format_, l.bytes.data(), formatPitch(format_, l.width), l.width, l.height, argb.get()))
                    std::fill_n(argb.get(), texels, 0u);
                data = argb.get();
            }
            gl::TexImage2D(glFace(f), GLint(i), GLint(gf.internal), GLsizei(l.width), GLsizei(l.height), 0, gf.layout,
                gf.type, data);
        }
    }
    gl::PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (autoMips) {
        // 1000 is GL's default limit. It is set so that the generated levels can be sampled.
        gl::TexParameteri(target_, GL_TEXTURE_MAX_LEVEL, 1000);
        gl::GenerateMipmap(target_);
    } else {
        // With mipmap filtering GL treats a texture as incomplete if levels up to the limit are
        // missing, so the limit must be the last level uploaded.
        gl::TexParameteri(target_, GL_TEXTURE_MAX_LEVEL, GLint(levelCount_ - 1));
    }
    // Only now does GL hold the contents, so this cannot move above the uploads.
    if (mayReleaseCopy())
        releaseCopy();
}

// Allows the copy to go only if GL can give back the same bytes later. keepCopy_ is set once a
// copy had to be restored, so a texture that is locked again keeps its bytes from then on and is
// not read back each time.
bool TextureStore::mayReleaseCopy() const
{
    if (keepCopy_ || released_ || link_.pool() != D3DPOOL_MANAGED)
        return false;
    // Generated mips replace the levels below the first in GL.
    if ((usage_ & D3DUSAGE_AUTOGENMIPMAP) && levelCount_ > 1)
        return false;
    // Formats decoded on the CPU (DXT) would not read back as stored, nor
    // would signed ones (-128 comes back as -127).
    if (glTextureFormat(format_).viaArgb || format_ == D3DFMT_V8U8)
        return false;
    // A locked level's pointer is in the caller's hands; freeing the bytes would leave it
    // dangling.
    return std::none_of(levels_.begin(), levels_.end(), [](const Level& l) { return l.locked; });
}

void TextureStore::releaseCopy()
{
    // The swap with an empty vector frees the memory, where clear() would keep the capacity.
    for (Level& l : levels_)
        std::vector<BYTE>().swap(l.bytes);
    released_ = true;
}

// Refills the levels from GL and leaves them in place for good. Formats that go through ARGB never
// get here, since neither the constructor nor mayReleaseCopy releases them, so the texels can be
// read in their own layout.
void TextureStore::restoreCopy()
{
    released_ = false;
    keepCopy_ = true;
    if (!name_) { // never uploaded: the zeros GL would get
        for (Level& l : levels_)
            l.bytes.assign(formatImageBytes(format_, l.width, l.height), 0);
        return;
    }
    const GlTextureFormat gf = glTextureFormat(format_);
    // The read needs the texture bound, so unit 0 is borrowed; restoreActiveTexture at the end
    // tells the device to select its own unit again.
    gl::ActiveTexture(GL_TEXTURE0);
    gl::BindTexture(target_, name_);
    gl::PixelStorei(GL_PACK_ALIGNMENT, 1);
    const UINT faces = UINT(levels_.size() / levelCount_);
    for (UINT f = 0; f < faces; ++f) {
        for (UINT i = 0; i < levelCount_; ++i) {
            Level& l = level(f, i);
            l.bytes.resize(formatImageBytes(format_, l.width, l.height));
            // glGetTexImage returns the stored channels and ignores the swizzle, so an A8 texture
            // comes back as its alpha bytes.
            gl::GetTexImage(glFace(f), GLint(i), gf.layout, gf.type, l.bytes.data());
        }
    }
    gl::PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl::BindTexture(target_, 0);
    owner()->restoreActiveTexture();
}

// Must be called before the texture is attached for drawing. It makes sure that GL has storage and
// the latest CPU texels, so that drawing goes on top of them, and notes that the CPU copy is about
// to become out of date.
GLuint TextureStore::prepareTarget()
{
    if (!name_ || dirty_) {
        gl::ActiveTexture(GL_TEXTURE0);
        bind();
        gl::BindTexture(target_, 0);
        owner()->restoreActiveTexture();
    }
    drawnInto_ = true;
    return name_;
}

// Brings the CPU copy up to date, and has to run before the bytes are read or partly changed. It
// returns quickly when the copy exists and nothing was drawn since the last call.
void TextureStore::readBack()
{
    // Comes first because it gives the levels their storage, which the loop below writes into.
    if (released_)
        restoreCopy();
    if (!drawnInto_ || !name_)
        return;
    // dirty_ is left alone, as GL already has these pixels and needs no upload.
    drawnInto_ = false;
    const GlTextureFormat gf = glTextureFormat(format_);
    GLuint framebuffer = 0;
    gl::GenFramebuffers(1, &framebuffer);
    gl::BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl::PixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<std::uint32_t> argb;
    const UINT faces = UINT(levels_.size() / levelCount_);
    for (UINT f = 0; f < faces; ++f) {
        for (UINT i = 0; i < levelCount_; ++i) {
            Level& l = level(f, i);
            // A single temporary framebuffer takes each face and level in turn as its colour
            // attachment.
            gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, glFace(f), name_, GLint(i));
            if (gf.viaArgb) {
                argb.resize(std::size_t(l.width) * l.height);
                // A format GL holds as ARGB is read that way and encoded back to its own layout on
                // the CPU.
                gl::ReadPixels(0, 0, GLsizei(l.width), GLsizei(l.height), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, argb.data());
                encodeFromArgb(format_, argb.data(), l.width, l.height, l.bytes.data(), formatPitch(format_, l.width));
            } else {
                gl::ReadPixels(0, 0, GLsizei(l.width), GLsizei(l.height), gf.layout, gf.type, l.bytes.data());
            }
        }
    }
    gl::PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl::BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl::DeleteFramebuffers(1, &framebuffer);
    // The framebuffer binding was replaced above, so the device is told that its own is no longer
    // set.
    owner()->framebufferChanged();
}

// TextureStore is a separate base of the texture classes and not part of the D3D interface, so the
// cast must go down to the full class first for the address to come out right. Volume textures are
// no TextureStore and give null, as a null texture does.
TextureStore* textureStoreOf(IDirect3DBaseTexture9* texture)
{
    if (!texture)
        return nullptr;
    switch (texture->GetType()) {
    case D3DRTYPE_TEXTURE: return static_cast<Texture*>(static_cast<IDirect3DTexture9*>(texture));
    case D3DRTYPE_CUBETEXTURE: return static_cast<CubeTexture*>(static_cast<IDirect3DCubeTexture9*>(texture));
    default: return nullptr;
    }
}

Texture::Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : TextureStore(device, width, height, levels, 1, usage, format, pool, GL_TEXTURE_2D)
{
}

HRESULT Texture::QueryInterface(REFIID riid, void** object)
{
    return queryResource(static_cast<IDirect3DTexture9*>(this), riid, object,
        {&IID_IUnknown, &IID_IDirect3DResource9, &IID_IDirect3DBaseTexture9, &IID_IDirect3DTexture9});
}

HRESULT Texture::GetDevice(IDirect3DDevice9** device)
{
    return link_.getDevice(device);
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    if (!desc || level >= levelCount_)
        return D3DERR_INVALIDCALL;
    const Level& l = this->level(level);
    *desc = D3DSURFACE_DESC{format_, D3DRTYPE_SURFACE, usage_, link_.pool(), D3DMULTISAMPLE_NONE, 0, l.width, l.height};
    return D3D_OK;
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface)
{
    if (!surface || level >= levelCount_)
        return D3DERR_INVALIDCALL;
    *surface = new Surface(this, 0, level);
    return D3D_OK;
}

// The flags are dropped: a read-only lock is handled like one for writing, and its unlock causes
// an upload.
HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD)
{
    return lockLevel(0, level, locked, rect);
}

HRESULT Texture::UnlockRect(UINT level)
{
    return unlockLevel(0, level);
}

// ---- cube textures ----

CubeTexture::CubeTexture(Device* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : TextureStore(device, edge, edge, levels, 6, usage, format, pool, GL_TEXTURE_CUBE_MAP)
{
}

HRESULT CubeTexture::QueryInterface(REFIID riid, void** object)
{
    return queryResource(static_cast<IDirect3DCubeTexture9*>(this), riid, object,
        {&IID_IUnknown, &IID_IDirect3DResource9, &IID_IDirect3DBaseTexture9, &IID_IDirect3DCubeTexture9});
}

HRESULT CubeTexture::GetDevice(IDirect3DDevice9** device)
{
    return link_.getDevice(device);
}

HRESULT CubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    if (!desc || level >= levelCount_)
        return D3DERR_INVALIDCALL;
    const Level& l = this->level(0, level);
    *desc = D3DSURFACE_DESC{format_, D3DRTYPE_SURFACE, usage_, link_.pool(), D3DMULTISAMPLE_NONE, 0, l.width, l.height};
    return D3D_OK;
}

HRESULT CubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface)
{
    // The cast to an unsigned type makes negative face values large, so one comparison rejects
    // both ends.
    if (!surface || DWORD(face) > 5 || level >= levelCount_)
        return D3DERR_INVALIDCALL;
    *surface = new Surface(this, UINT(face), level);
    return D3D_OK;
}

HRESULT CubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD)
{
    if (DWORD(face) > 5)
        return D3DERR_INVALIDCALL;
    return lockLevel(UINT(face), level, locked, rect);
}

HRESULT CubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level)
{
    if (DWORD(face) > 5)
        return D3DERR_INVALIDCALL;
    return unlockLevel(UINT(face), level);
}

// ---- volume textures ----

VolumeTexture::VolumeTexture(Device* device, UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
    D3DFORMAT format, D3DPOOL pool)
    : link_(device, pool), usage_(usage), format_(format)
{
    // Unlike a cube's faces, depth shrinks with the level: 16x16x4 goes on as 8x8x2 and 4x4x1.
    // formatRows counts the rows in memory, so the slice pitch also fits compressed formats.
    for (UINT i = 0; i < levels; ++i) {
        const UINT w = std::max(1u, width >> i), h = std::max(1u, height >> i), d = std::max(1u, depth >> i);
        const UINT rowPitch = formatPitch(format, w), slicePitch = rowPitch * formatRows(format, h);
        levels_.push_back({w, h, d, rowPitch, slicePitch, std::vector<BYTE>(std::size_t(slicePitch) * d), false});
    }
}

VolumeTexture::~VolumeTexture()
{
    if (name_)
        gl::DeleteTextures(1, &name_);
}

HRESULT VolumeTexture::QueryInterface(REFIID riid, void** object)
{
    return queryResource(static_cast<IDirect3DVolumeTexture9*>(this), riid, object,
        {&IID_IUnknown, &IID_IDirect3DResource9, &IID_IDirect3DBaseTexture9, &IID_IDirect3DVolumeTexture9});
}

HRESULT VolumeTexture::GetDevice(IDirect3DDevice9** device)
{
    return link_.getDevice(device);
}

HRESULT VolumeTexture::GetLevelDesc(UINT level, D3DVOLUME_DESC* desc)
{
    if (!desc || level >= levels_.size())
        return D3DERR_INVALIDCALL;
    const Level& l = levels_[level];
    *desc = D3DVOLUME_DESC{format_, D3DRTYPE_VOLUME, usage_, link_.pool(), l.width, l.height, l.depth};
    return D3D_OK;
}

// Locks one level, or a box in it, in the CPU copy. Volume textures never drop that copy, so there
// is nothing to read back first.
HRESULT VolumeTexture::LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD)
{
    if (!locked || level >= levels_.size() || levels_[level].locked)
        return D3DERR_INVALIDCALL;
    Level& l = levels_[level];
    std::size_t offset = 0;
    if (box) {
        // The fields are unsigned, so order and upper bounds are enough to check; they also have
        // to hold before the cast to LONG below.
        if (box->Left >= box->Right || box->Top >= box->Bottom || box->Front >= box->Back || box->Right > l.width ||
            box->Bottom > l.height || box->Back > l.depth)
            return D3DERR_INVALIDCALL;
        const RECT rect{LONG(box->Left), LONG(box->Top), LONG(box->Right), LONG(box->Bottom)};
        if (!lockOffset(format_, l.width, l.height, &rect, offset))
            return D3DERR_INVALIDCALL;
        // lockOffset finds the place within a slice; whole slices are then skipped, so Front 2
        // with a slice pitch of 1024 adds 2048 bytes.
        offset += std::size_t(box->Front) * l.slicePitch;
    }
    locked->RowPitch = INT(l.rowPitch);
    locked->SlicePitch = INT(l.slicePitch);
    locked->pBits = l.bytes.data() + offset;
    l.locked = true;
    return D3D_OK;
}

HRESULT VolumeTexture::UnlockBox(UINT level)
{
    return unlockLevel(levels_, level, dirty_);
}

void VolumeTexture::bind()
{
    if (!bindForUpload(GL_TEXTURE_3D, name_, dirty_, format_))
        return;
    const GlTextureFormat gf = glTextureFormat(format_);
    std::vector<std::uint32_t> argb;
    for (std::size_t i = 0; i < levels_.size(); ++i) {
        const Level& l = levels_[i];
        const void* data = l.bytes.data();
        if (gf.viaArgb) {
            const std::size_t slice = std::size_t(l.width) * l.height;
            // Holds the slices of one level without gaps, as GL expects them; each is decoded by
            // itself because the source steps by its own slice pitch.
            argb.resize(slice * l.depth);
            for (UINT z = 0; z < l.depth; ++z)
                decodeToArgb(format_, l.bytes.data() + std::size_t(z) * l.slicePitch, l.rowPitch, l.width, l.height,
                    argb.data() + z * slice);
            data = argb.data();
        }
        gl::TexImage3D(GL_TEXTURE_3D, GLint(i), GLint(gf.internal), GLsizei(l.width), GLsizei(l.height), GLsizei(l.depth),
            0, gf.layout, gf.type, data);
    }
    gl::PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl::TexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, GLint(levels_.size() - 1));
}

// ---- buffers ----

template <class I, class D>
Buffer<I, D>::Buffer(Device* device, UINT length, DWORD usage, DWORD fvfOrFormat, D3DPOOL pool, GLenum target)
    : link_(device, pool), usage_(usage), fvfOrFormat_(fvfOrFormat), target_(target), length_(length)
{
    // A buffer without a copy still gets zeros in GL, from a temporary, so its contents are
    // defined before the first lock.
    if (keepsCopy())
        shadow_.resize(length);
    const std::vector<BYTE> zeros(shadow_.empty() ? length : 0);
    gl::GenBuffers(1, &name_);
    gl::BindBuffer(target_, name_);
    gl::BufferData(target_, GLsizeiptr(length), shadow_.empty() ? zeros.data() : shadow_.data(),
        (usage & D3DUSAGE_DYNAMIC) ? GL_STREAM_DRAW : GL_STATIC_DRAW);
}

// Static buffers in the pools GL draws from leave their bytes to GL between
// locks; a lock reads them back. Dynamic buffers are rewritten every frame
// and keep theirs.
template <class I, class D>
bool Buffer<I, D>::keepsCopy() const
{
    const D3DPOOL pool = link_.pool();
    return (usage_ & D3DUSAGE_DYNAMIC) || (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED);
}

template <class I, class D>
Buffer<I, D>::~Buffer()
{
    gl::DeleteBuffers(1, &name_);
}

template <class I, class D>
HRESULT Buffer<I, D>::QueryInterface(REFIID riid, void** object)
{
    return queryResource(static_cast<I*>(this), riid, object, {&IID_IUnknown, &IID_IDirect3DResource9});
}

template <class I, class D>
HRESULT Buffer<I, D>::GetDevice(IDirect3DDevice9** device)
{
    return link_.getDevice(device);
}

template <class I, class D>
D3DRESOURCETYPE Buffer<I, D>::GetType()
{
    return target_ == GL_ARRAY_BUFFER ? D3DRTYPE_VERTEXBUFFER : D3DRTYPE_INDEXBUFFER;
}

// Hands out a pointer into the CPU copy and notes the range to upload. Locks may overlap in time:
// locks_ counts them and the last Unlock does the upload.
template <class I, class D>
HRESULT Buffer<I, D>::Lock(UINT offset, UINT size, void** data, DWORD flags)
{
    if (!data)
        return D3DERR_INVALIDCALL;
    *data = nullptr;
    const UINT length = length_;
    // Size 0 means up to the end: in a buffer of 100 bytes, offset 40 gives 60. An offset past the
    // end gets size 0 here and is refused by the next check.
    if (offset == 0 && size == 0)
        size = length;
    else if (size == 0)
        size = offset <= length ? length - offset : 0;
    // Written as a subtraction because offset + size could wrap around.
    if (offset > length || size > length - offset)
        return D3DERR_INVALIDCALL;
    if (!(flags & D3DLOCK_READONLY)) {
        // An empty range, such as after a read-only lock, is replaced and not merged, as its 0
        // would pull the start down to the beginning. Otherwise the range grows to span both: 40
        // to 60 and 10 to 20 become 10 to 60.
        if (locks_ == 0 || dirtyBegin_ == dirtyEnd_) {
            dirtyBegin_ = offset;
            dirtyEnd_ = offset + size;
        } else {
            dirtyBegin_ = std::min(dirtyBegin_, offset);
            dirtyEnd_ = std::max(dirtyEnd_, offset + size);
        }
        if (flags & D3DLOCK_DISCARD)
            discard_ = true;
    }
    // The sizes differ only when the copy was given up. During a nested lock they match, so the
    // bytes do not move and earlier pointers stay usable.
    if (shadow_.size() != length_) {
        shadow_.resize(length_);
        // The new bytes are zeros. They need replacing from GL only if the caller did not discard
        // the contents and the buffer has been written since it was made.
        if (!(flags & D3DLOCK_DISCARD) && !zeros_ && length_ > 0) {
            gl::BindBuffer(target_, name_);
            gl::GetBufferSubData(target_, 0, GLsizeiptr(length_), shadow_.data());
        }
    }
    ++locks_;
    *data = shadow_.data() + offset;
    return D3D_OK;
}

template <class I, class D>
HRESULT Buffer<I, D>::Unlock()
{
    if (locks_ == 0)
        return D3DERR_INVALIDCALL;
    if (--locks_ > 0)
        return D3D_OK;
    // Empty if the locks were only for reading, and then GL is left as it is.
    if (dirtyEnd_ > dirtyBegin_) {
        zeros_ = false;
        gl::BindBuffer(target_, name_);
        if (discard_) // orphan the old storage rather than wait for draws using it
            gl::BufferData(target_, GLsizeiptr(shadow_.size()), nullptr,
                (usage_ & D3DUSAGE_DYNAMIC) ? GL_STREAM_DRAW : GL_STATIC_DRAW);
        // Orphaning leaves the whole storage undefined, so a partial write must be followed by the
        // full copy: with 200 of 1000 bytes locked, 1000 are sent. Without discard only the
        // changed range goes.
        if (discard_ && (dirtyEnd_ - dirtyBegin_) < shadow_.size())
            gl::BufferSubData(target_, 0, GLsizeiptr(shadow_.size()), shadow_.data());
        else
            gl::BufferSubData(target_, GLintptr(dirtyBegin_), GLsizeiptr(dirtyEnd_ - dirtyBegin_), shadow_.data() + dirtyBegin_);
    }
    dirtyBegin_ = dirtyEnd_ = 0;
    discard_ = false;
    // Safe only now that no lock is left, since the pointers handed out lead into these bytes.
    if (!keepsCopy())
        std::vector<BYTE>().swap(shadow_);
    return D3D_OK;
}

// fvfOrFormat_ is the FVF for vertex buffers and the index format for index buffers, so the two
// descriptions are filled by separate specialisations. They must stand before the explicit
// instantiations below.
template <>
HRESULT Buffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>::GetDesc(D3DVERTEXBUFFER_DESC* desc)
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage_, link_.pool(), length_, fvfOrFormat_};
    return D3D_OK;
}

template <>
HRESULT Buffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>::GetDesc(D3DINDEXBUFFER_DESC* desc)
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = {D3DFORMAT(fvfOrFormat_), D3DRTYPE_INDEXBUFFER, usage_, link_.pool(), length_};
    return D3D_OK;
}

// The members are defined in a source file and not a header, so both kinds of buffer must be
// instantiated here for other files to link to them.
template class Buffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>;
template class Buffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>;

} // namespace Brak::d3d9
