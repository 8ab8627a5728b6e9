/*
 * Keeps a queue of particles and draws each as a flat quad, with the particle type P supplying
 * birth, placement, opacity and lifetime. emitParticle appends to the queue and drops the oldest
 * when it is full; drawParticles writes the newest live ones into the shared dynamic vertex buffer
 * and draws them in one call. The index pattern is the same for every batch, so onCreateDevice
 * fills it once per device, and without that buffer nothing is drawn. validate and invalidate pair
 * the registration for device notices.
 */
#include "game/objects/effects/ModelParticles.h"

#include "game/objects/effects/ParticleStore.h"

#include "engine/core/values/Clock.h"
#include "engine/render/core/DirectXException.h"
#include "engine/render/core/DynamicBuffers.h"
#include "engine/render/core/FoundStates.h"
#include "engine/render/core/RenderDevice.h"
#include "platform/d3d9/DxErr.h"
#include "platform/win32/System.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace Brak {

namespace {

constexpr UINT vertexStride = 36;
constexpr DWORD vertexFormat = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;

} // namespace

std::uint32_t packWhiteAlpha(float a)
{
    const long rounded = std::lrint(a);
    const std::uint32_t alpha = static_cast<std::uint32_t>(std::clamp<long>(rounded, 0, 255));
    return (alpha << 23) | 0x00FFFFFFu;
}

// A square of side 2 in the xz plane with its normals along +y. The colour of 0 is never drawn:
// drawParticles puts each particle's own colour in its place.
template <class P>
const typename JModelParticles<P>::CVertex JModelParticles<P>::modelVertices[modelVertexCount] = {
    {-1, 0, -1, 0, 1, 0, 0, 0, 0},
    {-1, 0, 1, 0, 1, 0, 0, 0, 1},
    {1, 0, 1, 0, 1, 0, 0, 1, 1},
    {1, 0, -1, 0, 1, 0, 0, 1, 0},
};

template <class P>
const std::uint16_t JModelParticles<P>::modelIndices[modelIndexCount] = {0, 1, 2, 0, 2, 3};

template <class P>
JModelParticles<P>::JModelParticles(std::uint32_t capacity, JNode* source)
    : JParticleGeometry(capacity), modelSource(source)
{
    static_assert(sizeof(CVertex) == vertexStride);
    if (capacity < 1 || capacity > maxCapacity)
        throw std::invalid_argument("model particle capacity " + std::to_string(capacity) + " is not in 1.." +
                                    std::to_string(maxCapacity));
}

template <class P>
JModelParticles<P>::JModelParticles(const JModelParticles& other, CloneMap* cloneMap)
    : JParticleGeometry(other, cloneMap), modelSource(other.modelSource)
{
}

template <class P>
JModelParticles<P>::~JModelParticles()
{
    // invalidate has already unregistered an invalid object, so only a valid one still has a
    // registration to give up.
    if (!isInvalid())
        unregisterDeviceNotify(this, 0);
    releaseIndexBuffer();
}

template <class P>
void JModelParticles<P>::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

template <class P>
void JModelParticles<P>::validate()
{
    registerDeviceNotify(this, 0);
}

template <class P>
void JModelParticles<P>::invalidate()
{
    unregisterDeviceNotify(this, 0);
    JParticleGeometry::invalidate();
}

template <class P>
void JModelParticles<P>::releaseIndexBuffer()
{
    if (indexBuffer)
        indexBuffer->Release();
    indexBuffer = nullptr;
    indexSlots = 0;
}

template <class P>
void JModelParticles<P>::onCreateDevice()
{
    // Dropping the old buffer first avoids a leak on a repeated call, and leaves indexBuffer null
    // and indexSlots 0 if creation fails below.
    releaseIndexBuffer();
    IDirect3DDevice9& device = requireDevice();
    const std::uint32_t slots = std::min(maxParticles, maxCapacity);
    const UINT bytes = slots * modelIndexCount * sizeof(std::uint16_t);
    IDirect3DIndexBuffer9* buffer = nullptr;
    HRESULT hr = device.CreateIndexBuffer(bytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &buffer, nullptr);
    void* data = nullptr;
    if (SUCCEEDED(hr)) {
        hr = buffer->Lock(0, 0, &data, 0);
        // indexBuffer is assigned only after filling, so on a failed lock this local pointer is
        // the sole owner and must release here.
        if (FAILED(hr))
            buffer->Release();
    }
    if (FAILED(hr)) {
        OutputDebugStringA(
            (std::string("Cannot create the particle index buffer: ") + DXGetErrorString9(hr) + "\n").c_str());
        raiseComError(E_POINTER);
    }
    auto* index = static_cast<std::uint16_t*>(data);
    // Each slot repeats the six indices shifted by four vertices: slot 2 gets 8, 9, 10, 8, 10, 11.
    // The indices are 16-bit, so slot 16383, ending at vertex 65535, is the last that fits.
    for (std::uint32_t slot = 0; slot < slots; ++slot)
        for (std::uint16_t i : modelIndices)
            *index++ = static_cast<std::uint16_t>(i + slot * modelVertexCount);
    buffer->Unlock();
    indexBuffer = buffer;
    indexSlots = slots;
}

template <class P>
void JModelParticles<P>::onDestroyDevice()
{
    releaseIndexBuffer();
}

template <class P>
void JModelParticles<P>::emitParticle(const CMatrix& e, int timeOffset, const CVector3<float>& carrierVelocity)
{
    // A negative offset works through unsigned wrap-around: at clock 1000 an offset of -30 gives
    // birth time 970.
    const std::uint32_t birth = getClock().getTime() + static_cast<std::uint32_t>(timeOffset);
    const CBoundingBox<float> reach = P::box(e);
    // The box restarts only when the queue is empty; otherwise it just grows, so it may still
    // cover particles already dropped.
    if (particles.empty()) {
        bounds = reach;
    } else {
        bounds.extend(reach);
        while (!particles.empty() && particles.size() >= maxParticles)
            particles.pop_front();
    }
    particles.push_back(P::make(birth, e, carrierVelocity));
    ++emittedCount;
}

template <class P>
void JModelParticles<P>::drawParticles()
{
    ensureValid();
    if (particles.empty())
        return;
    const std::uint32_t now = getClock().getTime();
    // A second call at the same clock time draws nothing and leaves drawnCount as it was.
    if (now == lastDrawClock)
        return;
    lastDrawClock = now;
    drawnCount = 0;
    if (!indexBuffer)
        return;

    using CParams = typename P::CParams;
    // The limit also respects indexSlots, since a particle beyond the filled indices could not be
    // drawn. Vertex room is locked for the full limit before the number of live particles is
    // known.
    const std::size_t limit = std::min<std::size_t>({particles.size(), maxDrawnParticles, indexSlots});
    auto* vertex = static_cast<CVertex*>(lockDynamicVertices(static_cast<UINT>(limit * modelVertexCount), vertexStride));
    drawnCount = static_cast<int>(writeNewestLive(particles, now, CParams::lifetime, limit, [&](const P& p, float t) {
        // At t = 0 the size is 5, so the quad starts 10 units wide before the placement matrix;
        // the square root makes it grow fastest at first.
        const float size = (CParams::growth * std::sqrt(t) + 500.0f) * 0.01f;
        const std::uint32_t colour = packWhiteAlpha((1.0f - t) * p.opacity());
        const CMatrix m = p.placement(t);
        for (const CVertex& v : modelVertices) {
            const float x = v.x * size, y = v.y * size, z = v.z * size;
            *vertex++ = {x * m._11 + y * m._21 + z * m._31 + m._41, x * m._12 + y * m._22 + z * m._32 + m._42,
                x * m._13 + y * m._23 + z * m._33 + m._43, v.nx, v.ny, v.nz, colour, v.u, v.v};
        }
    }));
    // Unlocking has to come before the early return, or a batch with no live particle would leave
    // the buffer locked.
    const int base = unlockDynamicVertices();
    if (drawnCount == 0)
        return;

    IDirect3DDevice9& device = requireDevice();
    beginScene();
    // Sheets fade through their vertex alpha: blended over whatever opaque
    // work flushed just before left, writing no depth; put back after.
    CFoundStates found(device);
    found.set(D3DRS_ALPHABLENDENABLE, TRUE);
    found.set(D3DRS_ALPHATESTENABLE, FALSE);
    found.set(D3DRS_ZWRITEENABLE, FALSE);
    device.SetIndices(indexBuffer);
    device.SetFVF(vertexFormat);
    setDynamicVertexStream(0, vertexStride);
    const UINT n = static_cast<UINT>(drawnCount);
    // base shifts the indices, which start at 0, to where this batch landed in the shared buffer.
    // Three particles make 12 vertices and 6 triangles.
    device.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, base, 0, n * modelVertexCount, 0, n * primitivesPerParticle);
    countDraw(n * primitivesPerParticle, n * modelVertexCount);
}

// The member bodies are visible only in this source file, so a new particle type needs its own
// line here or its users will not link.
template class JModelParticles<Common::CMeltSheetParticleT<Common::MeltParams2>>;
template class JModelParticles<Common::CSwirlParticle<Common::SwirlParams1>>;
template class JModelParticles<Common::CSwirlParticle<Common::SwirlParams2>>;

} // namespace Brak
