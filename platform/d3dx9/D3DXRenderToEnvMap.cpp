/*
 * Lets a caller draw a scene into an environment map one cube face at a time. A Begin call saves
 * the device's render target, depth surface and viewport, Face binds one cube face and opens a
 * scene on it, and End closes the scene and restores what was saved. Cube maps are drawn straight
 * into the caller's cube; hemisphere and parabolic maps are drawn into a scratch cube, which End
 * reads back and resamples on the CPU into the caller's one or two textures. The kind_ field
 * carries this state: Face and End are refused without a Begin, and a second Begin is refused
 * before End.
 */
#include "platform/d3dx9/D3DXRenderToEnvMap.h"

#include "platform/d3d9/DeviceImpl.h"
#include "platform/d3d9/Formats.h"

#include <algorithm>
#include <cmath>
#include <vector>

using Brak::d3d9::ComRef;
using Brak::d3d9::RefCounted;

namespace {

// While true, D3DXCreateRenderToEnvMap returns E_OUTOFMEMORY for arguments that pass its checks;
// it stays so until the test hook sets it back.
bool failCreateForTests = false;

// The six faces of a cube as A8R8G8B8 rows, sampled by direction with the
// cube-map face rules (the same in Direct3D and GL).
class CubePixels {
public:
    // Must return true before sample is used: on failure some faces may still be empty.
    bool read(IDirect3DCubeTexture9& cube)
    {
        D3DSURFACE_DESC desc{};
        if (FAILED(cube.GetLevelDesc(0, &desc)))
            return false;
        size_ = desc.Width;
        for (DWORD f = 0; f < 6; ++f) {
            D3DLOCKED_RECT locked{};
            if (FAILED(cube.LockRect(D3DCUBEMAP_FACES(f), 0, &locked, nullptr, D3DLOCK_READONLY)))
                return false;
            // Rows are stored without padding, size_ pixels each, while the locked rows are
            // locked.Pitch bytes apart.
            faces_[f].resize(std::size_t(size_) * size_);
            const bool ok = Brak::d3d9::decodeToArgb(desc.Format, static_cast<const BYTE*>(locked.pBits), locked.Pitch,
                size_, size_, faces_[f].data());
            // Unlocks before looking at ok, so a format that cannot be decoded does not leave the
            // face locked.
            cube.UnlockRect(D3DCUBEMAP_FACES(f), 0);
            if (!ok)
                return false;
        }
        return true;
    }

    // Bilinear within the face the direction hits, clamped at its edges.
    std::uint32_t sample(float x, float y, float z) const
    {
        const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
        int face;
        float ma, sc, tc;
        // The component of largest magnitude picks the face; ties go to x, then y. For (0.5, 0,
        // -1) z wins and is negative, so face is 5, ma 1, sc -0.5 and tc 0.
        if (ax >= ay && ax >= az) {
            face = x >= 0 ? 0 : 1;
            ma = ax;
            sc = x >= 0 ? -z : z;
            tc = -y;
        } else if (ay >= az) {
            face = y >= 0 ? 2 : 3;
            ma = ay;
            sc = x;
            tc = y >= 0 ? z : -z;
        } else {
            face = z >= 0 ? 4 : 5;
            ma = az;
            sc = z >= 0 ? x : -x;
            tc = -y;
        }
        // Only the zero direction gets here with ma 0; it has no face and would divide by zero
        // below.
        if (ma <= 0.0f)
            return 0;
        const float n = float(size_);
        // Subtracting 0.5 puts pixel centres on whole numbers. With n = 4, sc/ma = -0.5 gives px =
        // 0.5 * 0.5 * 4 - 0.5 = 0.5, halfway between columns 0 and 1. The clamp keeps x0 and y0
        // inside the face.
        const float px = std::clamp((sc / ma + 1.0f) * 0.5f * n - 0.5f, 0.0f, n - 1.0f);
        const float py = std::clamp((tc / ma + 1.0f) * 0.5f * n - 0.5f, 0.0f, n - 1.0f);
        const UINT x0 = UINT(px), y0 = UINT(py);
        // On the last column or row the neighbour is the pixel itself, so nothing is read past the
        // face.
        const UINT x1 = std::min(x0 + 1, size_ - 1), y1 = std::min(y0 + 1, size_ - 1);
        const float fx = px - float(x0), fy = py - float(y0);
        const std::vector<std::uint32_t>& p = faces_[std::size_t(face)];
        auto at = [&](UINT cx, UINT cy) { return p[std::size_t(cy) * size_ + cx]; };
        std::uint32_t out = 0;
        // Blends each 8-bit channel, alpha included, on its own so that no channel carries into
        // the next.
        for (int shift = 0; shift < 32; shift += 8) {
            auto channel = [shift](std::uint32_t c) { return float((c >> shift) & 0xFF); };
            const float top = channel(at(x0, y0)) * (1 - fx) + channel(at(x1, y0)) * fx;
            const float bottom = channel(at(x0, y1)) * (1 - fx) + channel(at(x1, y1)) * fx;
            const float v = top * (1 - fy) + bottom * fy;
            out |= std::uint32_t(std::clamp(std::lround(v), 0L, 255L)) << shift;
        }
        return out;
    }

private:
    UINT size_ = 0;
    std::vector<std::uint32_t> faces_[6];
};

class RenderToEnvMap final : public RefCounted<ID3DXRenderToEnvMap> {
public:
    RenderToEnvMap(IDirect3DDevice9* device, const D3DXRTE_DESC& desc) : device_(device), desc_(desc) {}

    HRESULT QueryInterface(REFIID riid, void** object) override { return queryUnknownOnly(this, riid, object); }

    HRESULT GetDevice(IDirect3DDevice9** device) override
    {
        if (!device)
            return D3DERR_INVALIDCALL;
        // The caller receives its own reference and must release it.
        device_->AddRef();
        *device = device_.get();
        return D3D_OK;
    }

    HRESULT GetDesc(D3DXRTE_DESC* desc) override
    {
        if (!desc)
            return D3DERR_INVALIDCALL;
        *desc = desc_;
        return D3D_OK;
    }

    // The depth surface; false when it cannot be made.
    bool createDepth()
    {
        // Succeeds at once when no depth is wanted or the surface exists, so repeated calls do not
        // make a second one.
        if (!desc_.DepthStencil || depth_)
            return true;
        IDirect3DSurface9* depth = nullptr;
        if (FAILED(device_->CreateDepthStencilSurface(desc_.Size, desc_.Size, desc_.DepthStencilFormat,
                D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr)))
            return false;
        depth_ = ComRef<IDirect3DSurface9>(depth);
        // ComRef holds its own reference, so the one from creation is dropped here; the same
        // pattern recurs below.
        depth->Release();
        return true;
    }

    HRESULT BeginCube(IDirect3DCubeTexture9* cube) override
    {
        if (!cube)
            return D3DERR_INVALIDCALL;
        const HRESULT hr = begin(Kind::Cube);
        // Stored only after begin succeeds, so a refused nested call leaves the running cube in
        // place.
        if (SUCCEEDED(hr))
            cube_ = ComRef<IDirect3DCubeTexture9>(cube);
        return hr;
    }

    HRESULT BeginHemisphere(IDirect3DTexture9* zPositive, IDirect3DTexture9* zNegative) override
    {
        return begin2d(Kind::Hemisphere, zPositive, zNegative);
    }

    HRESULT BeginParabolic(IDirect3DTexture9* zPositive, IDirect3DTexture9* zNegative) override
    {
        return begin2d(Kind::Parabolic, zPositive, zNegative);
    }

    // Each call ends the previous face's scene and opens the next, so the caller draws between
    // calls without its own BeginScene. After a failure the saved state is still held, and End is
    // still needed to restore it.
    HRESULT Face(D3DCUBEMAP_FACES face, DWORD) override
    {
        // The cast to unsigned also turns negative face values into large ones, which are refused.
        if (kind_ == Kind::None || DWORD(face) > 5)
            return D3DERR_INVALIDCALL;
        closeScene();
        IDirect3DCubeTexture9* cube = kind_ == Kind::Cube ? cube_.get() : scratch_.get();
        IDirect3DSurface9* surface = nullptr;
        HRESULT hr = cube->GetCubeMapSurface(face, 0, &surface);
        if (FAILED(hr))
            return hr;
        // The surface may belong to a scratch cube made without D3DUSAGE_RENDERTARGET, see
        // begin2d.
        hr = device()->setAnyRenderTarget(surface);
        surface->Release();
        if (FAILED(hr))
            return hr;
        device_->SetDepthStencilSurface(depth_.get());
        D3DSURFACE_DESC desc{};
        cube->GetLevelDesc(0, &desc);
        const D3DVIEWPORT9 whole{0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
        device_->SetViewport(&whole);
        hr = device_->BeginScene();
        // Stays false when BeginScene fails, so closeScene does not end a scene that never began.
        sceneOpen_ = SUCCEEDED(hr);
        return hr;
    }

    HRESULT End(DWORD) override
    {
        if (kind_ == Kind::None)
            return D3DERR_INVALIDCALL;
        closeScene();
        device()->setAnyRenderTarget(savedTarget_.get());
        // savedDepth_ is null if no depth surface was bound at Begin, and this then unbinds the
        // one used for the faces.
        device_->SetDepthStencilSurface(savedDepth_.get());
        device_->SetViewport(&savedViewport_);
        savedTarget_ = ComRef<IDirect3DSurface9>();
        savedDepth_ = ComRef<IDirect3DSurface9>();
        HRESULT hr = D3D_OK;
        if (kind_ == Kind::Hemisphere || kind_ == Kind::Parabolic) {
            CubePixels pixels;
            if (!pixels.read(*scratch_.get()))
                hr = D3DERR_INVALIDCALL;
            // A null zNegative_ is skipped, and the first failing texture stops the loop.
            for (int side = 0; side < 2 && SUCCEEDED(hr); ++side)
                if (IDirect3DTexture9* texture = side == 0 ? zPositive_.get() : zNegative_.get())
                    hr = resample(pixels, *texture, side == 0 ? 1.0f : -1.0f);
        }
        // Cleared only now because resample reads kind_ to choose its mapping; cleared on failure
        // too, so a new Begin is possible.
        kind_ = Kind::None;
        cube_ = ComRef<IDirect3DCubeTexture9>();
        zPositive_ = ComRef<IDirect3DTexture9>();
        zNegative_ = ComRef<IDirect3DTexture9>();
        return hr;
    }

    HRESULT OnLostDevice() override
    {
        if (kind_ != Kind::None)
            End(0);
        // Direct3D 9 refuses a Reset while default-pool resources are held. OnResetDevice makes
        // the depth surface again, and the next begin2d the scratch cube.
        depth_ = ComRef<IDirect3DSurface9>();
        scratch_ = ComRef<IDirect3DCubeTexture9>();
        return D3D_OK;
    }

    HRESULT OnResetDevice() override { return createDepth() ? D3D_OK : D3DERR_OUTOFVIDEOMEMORY; }

private:
    enum class Kind { None, Cube, Hemisphere, Parabolic };

    // The cast is unchecked: the device given at creation must be a Brak::d3d9::Device.
    Brak::d3d9::Device* device() const { return static_cast<Brak::d3d9::Device*>(device_.get()); }

    HRESULT begin(Kind kind)
    {
        // Also refuses when the description asks for depth but the surface is gone, as between
        // OnLostDevice and a successful OnResetDevice.
        if (kind_ != Kind::None || (desc_.DepthStencil && !depth_))
            return D3DERR_INVALIDCALL;
        IDirect3DSurface9* target = nullptr;
        HRESULT hr = device_->GetRenderTarget(0, &target);
        if (FAILED(hr))
            return hr;
        savedTarget_ = ComRef<IDirect3DSurface9>(target);
        target->Release();
        IDirect3DSurface9* depth = nullptr;
        // Having no depth surface bound is no error; savedDepth_ then stays null.
        if (SUCCEEDED(device_->GetDepthStencilSurface(&depth)) && depth) {
            savedDepth_ = ComRef<IDirect3DSurface9>(depth);
            depth->Release();
        }
        device_->GetViewport(&savedViewport_);
        // Set last, so a failure above leaves the object idle.
        kind_ = kind;
        return D3D_OK;
    }

    HRESULT begin2d(Kind kind, IDirect3DTexture9* zPositive, IDirect3DTexture9* zNegative)
    {
        if (!zPositive)
            return D3DERR_INVALIDCALL;
        // Made on first use and kept for later maps until OnLostDevice.
        if (!scratch_) {
            // A render-target cube, or a plain one where none can be made.
            IDirect3DCubeTexture9* cube = nullptr;
            if (FAILED(device_->CreateCubeTexture(desc_.Size, 1, D3DUSAGE_RENDERTARGET, desc_.Format, D3DPOOL_DEFAULT,
                    &cube, nullptr))) {
                const HRESULT hr =
                    device_->CreateCubeTexture(desc_.Size, 1, 0, desc_.Format, D3DPOOL_DEFAULT, &cube, nullptr);
                if (FAILED(hr))
                    return hr;
            }
            scratch_ = ComRef<IDirect3DCubeTexture9>(cube);
            cube->Release();
        }
        const HRESULT hr = begin(kind);
        if (SUCCEEDED(hr)) {
            zPositive_ = ComRef<IDirect3DTexture9>(zPositive);
            zNegative_ = ComRef<IDirect3DTexture9>(zNegative);
        }
        return hr;
    }

    void closeScene()
    {
        if (sceneOpen_)
            device_->EndScene();
        sceneOpen_ = false;
    }

    // Fills level 0 of texture from the cube, about +z (sign 1) or -z.
    HRESULT resample(const CubePixels& pixels, IDirect3DTexture9& texture, float sign)
    {
        D3DSURFACE_DESC desc{};
        HRESULT hr = texture.GetLevelDesc(0, &desc);
        if (FAILED(hr))
            return hr;
        std::vector<std::uint32_t> out(std::size_t(desc.Width) * desc.Height);
        for (UINT r = 0; r < desc.Height; ++r) {
            for (UINT c = 0; c < desc.Width; ++c) {
                // u runs from -1 at column 0 to just under 1: a width of 4 gives -1, -0.5, 0, 0.5.
                // v does the same down the rows.
                float u = float(c) * 2.0f / float(desc.Width) - 1.0f;
                float v = float(r) * 2.0f / float(desc.Height) - 1.0f;
                float d2 = u * u + v * v;
                // Pixels outside the unit circle take the direction at its rim: the corner (-1,
                // -1) becomes about (-0.707, -0.707), with z 0 in either mapping.
                if (d2 > 1.0f) {
                    const float d = std::sqrt(d2);
                    u /= d;
                    v /= d;
                    d2 = 1.0f;
                }
                float x, y, z;
                // Both mappings give a unit vector. For u = 0.5, v = 0 the parabolic one has s =
                // 0.8 and yields (0.8, 0, 0.6); the hemisphere one yields (0.5, 0, 0.866).
                if (kind_ == Kind::Parabolic) {
                    const float s = 1.0f / (1.0f + d2);
                    x = 2.0f * u * s;
                    y = 2.0f * v * s;
                    z = (1.0f - d2) * s;
                } else {
                    x = u;
                    y = v;
                    z = std::sqrt(std::max(0.0f, 1.0f - d2));
                }
                // Only z changes sign, so x and y run the same way in both textures.
                out[std::size_t(r) * desc.Width + c] = pixels.sample(x, y, z * sign);
            }
        }
        D3DLOCKED_RECT locked{};
        hr = texture.LockRect(0, &locked, nullptr, 0);
        if (FAILED(hr))
            return hr;
        const bool ok = Brak::d3d9::encodeFromArgb(desc.Format, out.data(), desc.Width, desc.Height,
            static_cast<BYTE*>(locked.pBits), locked.Pitch);
        texture.UnlockRect(0);
        return ok ? D3D_OK : D3DERR_INVALIDCALL;
    }

    ComRef<IDirect3DDevice9> device_;
    D3DXRTE_DESC desc_;
    ComRef<IDirect3DSurface9> depth_;
    // Target of the six faces for hemisphere and parabolic maps; unused for cube maps.
    ComRef<IDirect3DCubeTexture9> scratch_;
    Kind kind_ = Kind::None;
    ComRef<IDirect3DCubeTexture9> cube_;
    // Referenced from a successful begin2d until End.
    ComRef<IDirect3DTexture9> zPositive_, zNegative_;
    ComRef<IDirect3DSurface9> savedTarget_, savedDepth_;
    D3DVIEWPORT9 savedViewport_{};
    bool sceneOpen_ = false;
};

} // namespace

HRESULT D3DXCreateRenderToEnvMap(IDirect3DDevice9* device, UINT size, UINT mipLevels, D3DFORMAT format,
    BOOL depthStencil, D3DFORMAT depthStencilFormat, ID3DXRenderToEnvMap** renderToEnvMap)
{
    if (!renderToEnvMap)
        return D3DERR_INVALIDCALL;
    *renderToEnvMap = nullptr;
    if (!device || size == 0 || size > 2048)
        return D3DERR_INVALIDCALL;
    if (failCreateForTests)
        return E_OUTOFMEMORY;
    auto* created = new RenderToEnvMap(device, D3DXRTE_DESC{size, mipLevels, format, depthStencil, depthStencilFormat});
    // Releasing the new object also drops its device reference; the caller's pointer stays null.
    if (!created->createDepth()) {
        created->Release();
        return D3DERR_INVALIDCALL;
    }
    *renderToEnvMap = created;
    return D3D_OK;
}

namespace Brak::d3dx9test {
void setCreateRenderToEnvMapFails(bool fails) { failCreateForTests = fails; }
} // namespace Brak::d3dx9test
