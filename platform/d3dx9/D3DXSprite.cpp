/*
 * Queues textured quads on the CPU and draws them in batches through a Direct3D 9 device. Between
 * Begin and End, Draw turns a rectangle into four transformed corners and queues them with their
 * texture; Flush expands the queue into triangles in a dynamic vertex buffer, draws one call per
 * run of equal textures and, unless told otherwise, puts the device state back. End flushes too,
 * as does Draw when the queue is full. OnResetDevice makes the buffers and the state block, at
 * creation as well as after a reset; OnLostDevice drops them, and Begin is refused until they are
 * back.
 */
#include "platform/d3dx9/D3DXSprite.h"

#include "platform/d3d9/DeviceImpl.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using Brak::d3d9::ComRef;
using Brak::d3d9::RefCounted;

// A queued corner: position after the sprite transform, colour, texel.
struct Corner {
    float x, y;
    D3DCOLOR colour;
    float u, v;
};
struct ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
struct ObjectVertex {
    float x, y, z;
    D3DCOLOR colour;
    float u, v;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr DWORD kObjectFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
// Both the queue length at which Draw flushes and the capacity of the large buffer: 1024 quads x 6
// vertices x 28 bytes = 172032 bytes. The two uses must stay equal, since Flush writes the whole
// queue into one buffer.
constexpr UINT kMaxSprites = 1024;
constexpr UINT kSmallBatch = 64;
// Two triangles a quad, corners 0 1 2 and 2 1 3.
constexpr int kQuadOrder[6] = {0, 1, 2, 2, 1, 3};

class Sprite final : public RefCounted<ID3DXSprite> {
public:
    explicit Sprite(IDirect3DDevice9* device) : device_(device) { transform_ = Brak::d3d9::identityMatrix(); }
    ~Sprite() override = default;

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        return queryUnknownOnly(this, riid, object);
    }
    HRESULT GetDevice(IDirect3DDevice9** device) override
    {
        if (!device)
            return D3DERR_INVALIDCALL;
        device_->AddRef();
        *device = device_.get();
        return D3D_OK;
    }
    HRESULT SetTransform(const D3DMATRIX* transform) override
    {
        if (!transform)
            return D3DERR_INVALIDCALL;
        transform_ = *transform;
        return D3D_OK;
    }
    HRESULT GetTransform(D3DMATRIX* transform) override
    {
        if (!transform)
            return D3DERR_INVALIDCALL;
        *transform = transform_;
        return D3D_OK;
    }
    HRESULT Begin(DWORD flags) override
    {
        // Refused while the device is lost, so a batch that has begun has buffers to flush into.
        if (begun_ || lost_)
            return D3DERR_INVALIDCALL;
        flags_ = flags;
        begun_ = true;
        return D3D_OK;
    }
    HRESULT Draw(IDirect3DTexture9* texture, const RECT* sourceRect, const D3DVECTOR* center, const D3DVECTOR* position,
        D3DCOLOR color) override
    {
        if (!begun_ || !texture)
            return D3DERR_INVALIDCALL;
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(0, &desc);
        const RECT r = sourceRect ? *sourceRect : RECT{0, 0, LONG(desc.Width), LONG(desc.Height)};
        const float cx = center ? center->x : 0.0f, cy = center ? center->y : 0.0f;
        const float px = position ? position->x : 0.0f, py = position ? position->y : 0.0f;
        const float w = float(r.right - r.left), h = float(r.bottom - r.top);
        const float u0 = float(r.left) / float(desc.Width), v0 = float(r.top) / float(desc.Height);
        const float u1 = float(r.right) / float(desc.Width), v1 = float(r.bottom) / float(desc.Height);
        // Centre, position and sprite transform are applied here, at queue time, so a later
        // SetTransform leaves queued quads as they are. With the identity transform, a 64 x 32
        // rectangle, centre (32, 16) and position (100, 50), the quad spans x 68..132 and y
        // 34..66. The z of centre and position is not used.
        auto corner = [&](float x, float y, float u, float v) {
            const float lx = x - cx + px, ly = y - cy + py;
            const D3DMATRIX& m = transform_;
            return Corner{lx * m._11 + ly * m._21 + m._41, lx * m._12 + ly * m._22 + m._42, color, u, v};
        };
        // The queued quad holds its own reference to the texture, so the caller may release it
        // before the flush.
        Quad q{ComRef<IDirect3DTexture9>(texture), {corner(0, 0, u0, v0), corner(w, 0, u1, v0), corner(0, h, u0, v1), corner(w, h, u1, v1)}};
        queue_.push_back(q);
        if (queue_.size() >= kMaxSprites)
            return Flush();
        return D3D_OK;
    }
    HRESULT Flush() override
    {
        if (!begun_)
            return D3DERR_INVALIDCALL;
        if (queue_.empty())
            return D3D_OK;
        if (!buffer_ || !small_)
            return D3DERR_INVALIDCALL;
        // The sort is stable, so quads of one texture keep their drawing order; the textures
        // themselves follow in order of address.
        if (flags_ & D3DXSPRITE_SORT_TEXTURE)
            std::stable_sort(queue_.begin(), queue_.end(),
                [](const Quad& a, const Quad& b) { return a.texture.get() < b.texture.get(); });
        // The state the flush changes is saved in the block recorded for it
        // (the whole device state when there is none).
        IDirect3DStateBlock9* saved = nullptr;
        // This must come before setStates below: Capture reads the device's present values of the
        // recorded states, and those are what Apply puts back.
        if (!(flags_ & D3DXSPRITE_DONOTSAVESTATE)) {
            if (changed_ && SUCCEEDED(changed_->Capture())) {
                saved = changed_.get();
                // The extra reference lets the single Release at the end serve both the shared
                // block and a newly created one.
                saved->AddRef();
            } else {
                device_->CreateStateBlock(D3DSBT_ALL, &saved);
            }
        }
        const bool objectSpace = (flags_ & D3DXSPRITE_OBJECTSPACE) != 0;
        const UINT stride = objectSpace ? sizeof(ObjectVertex) : sizeof(ScreenVertex);
        // Every flush discards the buffer it fills, so it never waits for
        // draws still reading it; short batches (a line of text) take the
        // small buffer, whose fresh storage costs little.
        void* data = nullptr;
        const UINT bytes = UINT(queue_.size() * 6 * stride);
        IDirect3DVertexBuffer9* buffer = queue_.size() <= kSmallBatch ? small_.get() : buffer_.get();
        if (SUCCEEDED(buffer->Lock(0, bytes, &data, D3DLOCK_DISCARD))) {
            auto* out = static_cast<BYTE*>(data);
            for (const Quad& q : queue_)
                for (int i : kQuadOrder) {
                    const Corner& c = q.corners[i];
                    if (objectSpace) {
                        const ObjectVertex v{c.x, c.y, 0.0f, c.colour, c.u, c.v};
                        std::memcpy(out, &v, sizeof v);
                    } else {
                        // Direct3D 9 has pixel centres at whole coordinates, so moving the quad by
                        // half a pixel puts texels on them. Pre-transformed vertices need an rhw;
                        // 1 means no perspective.
                        const ScreenVertex v{c.x - 0.5f, c.y - 0.5f, 0.0f, 1.0f, c.colour, c.u, c.v};
                        std::memcpy(out, &v, sizeof v);
                    }
                    out += stride;
                }
            buffer->Unlock();
        }
        IDirect3DDevice9* d = device_.get();
        setStates(flags_);
        d->SetStreamSource(0, buffer, 0, stride);
        // One draw per run of quads of the same texture.
        for (std::size_t i = 0; i < queue_.size();) {
            std::size_t end = i + 1;
            while (end < queue_.size() && queue_[end].texture.get() == queue_[i].texture.get())
                ++end;
            d->SetTexture(0, queue_[i].texture.get());
            // A quad is six vertices and two triangles. For textures A A B the draws are start 0
            // with 4 triangles, then start 12 with 2.
            d->DrawPrimitive(D3DPT_TRIANGLELIST, UINT(i * 6), UINT((end - i) * 2));
            i = end;
        }
        // Unbinds the sprite's buffer and last texture even when no state is restored, so the
        // device does not go on using them.
        d->SetStreamSource(0, nullptr, 0, 0);
        d->SetTexture(0, nullptr);
        queue_.clear();
        if (saved) {
            saved->Apply();
            saved->Release();
        }
        return D3D_OK;
    }
    HRESULT End() override
    {
        if (!begun_)
            return D3DERR_INVALIDCALL;
        const HRESULT hr = Flush();
        // Cleared whatever the flush returned, so a failed flush does not block the next Begin.
        begun_ = false;
        return hr;
    }
    HRESULT OnLostDevice() override
    {
        queue_.clear();
        begun_ = false;
        buffer_ = {};
        small_ = {};
        // The block may hold the caller's stream, a default-pool buffer.
        changed_ = {};
        lost_ = true;
        return D3D_OK;
    }
    HRESULT OnResetDevice() override
    {
        // A buffer that still exists is kept, so a repeated call, or one after a partial failure,
        // makes just what is absent. Sizes count ScreenVertex, the larger of the two layouts (28
        // bytes against 24), so either kind fits.
        for (auto [held, quads] : {std::pair{&buffer_, kMaxSprites}, std::pair{&small_, kSmallBatch}}) {
            if (*held)
                continue;
            IDirect3DVertexBuffer9* vb = nullptr;
            const HRESULT hr = device_->CreateVertexBuffer(quads * 6 * UINT(sizeof(ScreenVertex)),
                D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb, nullptr);
            if (FAILED(hr))
                return hr;
            *held = ComRef<IDirect3DVertexBuffer9>(vb);
            // The ComRef took a reference of its own; this gives up the one from the creation.
            vb->Release();
        }
        recordChangedStates();
        lost_ = false;
        return D3D_OK;
    }

private:
    // The device state a flush with these flags sets (stream and texture
    // apart).
    void setStates(DWORD flags)
    {
        IDirect3DDevice9* d = device_.get();
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        d->SetRenderState(D3DRS_FOGENABLE, FALSE);
        if (flags & D3DXSPRITE_ALPHABLEND) {
            d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
            d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
            d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        }
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        d->SetFVF((flags & D3DXSPRITE_OBJECTSPACE) ? kObjectFvf : kScreenFvf);
    }

    // Records a block of every state a flush may change; without one (the
    // device is recording already) flushes save the whole state.
    void recordChangedStates()
    {
        // Between BeginStateBlock and EndStateBlock the device records the calls instead of
        // carrying them out, so the caller's state does not change here.
        if (changed_ || FAILED(device_->BeginStateBlock()))
            return;
        // The blend flag makes the block cover the alpha states as well. The recorded values do
        // not matter, as Capture overwrites them before each use; what counts is which states are
        // listed, so a state added to a flush must be set here too.
        setStates(D3DXSPRITE_ALPHABLEND);
        device_->SetStreamSource(0, nullptr, 0, 0);
        device_->SetTexture(0, nullptr);
        IDirect3DStateBlock9* block = nullptr;
        if (SUCCEEDED(device_->EndStateBlock(&block)) && block) {
            changed_ = ComRef<IDirect3DStateBlock9>(block);
            block->Release();
        }
    }

    struct Quad {
        ComRef<IDirect3DTexture9> texture;
        Corner corners[4];
    };
    ComRef<IDirect3DDevice9> device_;
    ComRef<IDirect3DVertexBuffer9> buffer_;
    ComRef<IDirect3DVertexBuffer9> small_;
    ComRef<IDirect3DStateBlock9> changed_;
    D3DMATRIX transform_;
    std::vector<Quad> queue_;
    DWORD flags_ = 0;
    bool begun_ = false;
    bool lost_ = false;
};

} // namespace

HRESULT D3DXCreateSprite(IDirect3DDevice9* device, ID3DXSprite** sprite)
{
    if (!device || !sprite)
        return D3DERR_INVALIDCALL;
    auto* created = new Sprite(device);
    // Creation goes through the reset path, so the buffers are made in one place. On failure the
    // Release destroys the new sprite.
    const HRESULT hr = created->OnResetDevice();
    if (FAILED(hr)) {
        created->Release();
        *sprite = nullptr;
        return hr;
    }
    *sprite = created;
    return D3D_OK;
}
