#include "engine/render/core/DynamicBuffers.h"

#include "engine/render/core/RenderDevice.h"
#include "platform/com/ComPtr.h"

#include <cstdio>
#include <stdexcept>

namespace Brak {

namespace {

struct CRings {
    _com_ptr_t<IDirect3DVertexBuffer9> vertices;
    _com_ptr_t<IDirect3DIndexBuffer9> indices;
    _com_ptr_t<IDirect3DIndexBuffer9> quads;
    UINT quadCapacity = 0;
    UINT vertexPosition = 0;
    int vertexFirst = -2;
    DWORD vertexLockFlags = 0;
    UINT indexPosition = 0;
    int indexFirst = -2;
    DWORD indexLockFlags = 0;
    // Streams the vertex ring was set on; the device holds the buffers it
    // has bound, so they are unbound before release.
    std::uint32_t boundStreams = 0;
};

// Drops the device's bindings of the rings (a bound default-pool buffer
// would keep Reset failing, a bound buffer keeps the device alive).
void unbind(CRings& r)
{
    IDirect3DDevice9* device = getDevice();
    if (!device)
        return;
    device->SetIndices(nullptr);
    for (UINT stream = 0; stream < 32; ++stream)
        if (r.boundStreams & (1u << stream))
            device->SetStreamSource(stream, nullptr, 0, 0);
    r.boundStreams = 0;
}

CRings& rings()
{
    static CRings r;
    return r;
}

} // namespace

CRingReservation reserveInRing(UINT& position, UINT count, UINT stride, UINT limit, const char* what)
{
    const std::uint64_t bytes = std::uint64_t(count) * stride;
    if (stride == 0 || bytes > limit) {
        char text[160];
        std::snprintf(text, sizeof(text), "%s: a reservation of %u x %u bytes exceeds the ring's %u bytes", what,
            unsigned(count), unsigned(stride), unsigned(limit));
        throw std::length_error(text);
    }
    CRingReservation r;
    r.size = UINT(bytes);
    r.first = (position + stride - 1) / stride;
    const std::uint64_t start = std::uint64_t(r.first) * stride;
    if (start + r.size > limit) {
        r.start = 0;
        r.first = 0;
    } else {
        r.start = UINT(start);
    }
    position = r.start + r.size;
    r.lockFlags = r.start > 0 ? D3DLOCK_NOOVERWRITE : D3DLOCK_DISCARD;
    return r;
}

void setDynamicVertexStream(UINT stream, UINT stride)
{
    checkDirectX(requireDevice().SetStreamSource(stream, rings().vertices, 0, stride));
    if (stream < 32)
        rings().boundStreams |= 1u << stream;
}

void* lockDynamicVertices(UINT count, UINT stride)
{
    CRings& r = rings();
    if (!r.vertices)
        raiseComError(E_POINTER);
    const CRingReservation res = reserveInRing(r.vertexPosition, count, stride, kDynamicVertexBytes, "Dynamic vertex buffer");
    void* data = nullptr;
    checkDirectX(r.vertices->Lock(res.start, res.size, &data, res.lockFlags));
    r.vertexFirst = int(res.first);
    r.vertexLockFlags = res.lockFlags;
    return data;
}

int unlockDynamicVertices()
{
    CRings& r = rings();
    if (r.vertices)
        checkDirectX(r.vertices->Unlock());
    return r.vertexFirst;
}

void setDynamicIndices() { checkDirectX(requireDevice().SetIndices(rings().indices)); }

std::uint16_t* lockDynamicIndices(UINT count)
{
    CRings& r = rings();
    if (!r.indices)
        raiseComError(E_POINTER);
    const CRingReservation res = reserveInRing(r.indexPosition, count, 2, kDynamicIndexBytes, "Dynamic index buffer");
    void* data = nullptr;
    checkDirectX(r.indices->Lock(res.start, res.size, &data, res.lockFlags));
    r.indexFirst = int(res.first);
    r.indexLockFlags = res.lockFlags;
    return static_cast<std::uint16_t*>(data);
}

int unlockDynamicIndices()
{
    CRings& r = rings();
    if (r.indices)
        checkDirectX(r.indices->Unlock());
    return r.indexFirst;
}

void setQuadIndices(UINT quads)
{
    if (quads > kMaxQuads) {
        char text[128];
        std::snprintf(text, sizeof(text), "Quad index buffer: %u quads requested, 16-bit indices address at most %u",
            unsigned(quads), unsigned(kMaxQuads));
        throw std::length_error(text);
    }
    IDirect3DDevice9& device = requireDevice();
    CRings& r = rings();
    const UINT capacity = (quads + kQuadBlock - 1) / kQuadBlock * kQuadBlock;
    if (capacity != r.quadCapacity) {
        r.quads = nullptr;
        r.quadCapacity = 0;
        if (capacity > 0) {
            IDirect3DIndexBuffer9* created = nullptr;
            checkDirectX(device.CreateIndexBuffer(capacity * 12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &created, nullptr));
            _com_ptr_t<IDirect3DIndexBuffer9> buffer(created, false);
            void* data = nullptr;
            checkDirectX(buffer->Lock(0, 0, &data, 0));
            auto* out = static_cast<std::uint16_t*>(data);
            for (UINT k = 0; k < capacity; ++k) {
                const auto base = std::uint16_t(4 * k);
                *out++ = base;
                *out++ = std::uint16_t(base + 1);
                *out++ = std::uint16_t(base + 2);
                *out++ = base;
                *out++ = std::uint16_t(base + 2);
                *out++ = std::uint16_t(base + 3);
            }
            checkDirectX(buffer->Unlock());
            r.quads = buffer;
            r.quadCapacity = capacity;
        }
    }
    checkDirectX(device.SetIndices(r.quads));
}

UINT getQuadCapacity() { return rings().quadCapacity; }

IDirect3DIndexBuffer9* getQuadIndexBuffer() { return rings().quads; }

IDirect3DVertexBuffer9* getDynamicVertexBuffer() { return rings().vertices; }

IDirect3DIndexBuffer9* getDynamicIndexBuffer() { return rings().indices; }

void createDynamicBuffers()
{
    IDirect3DDevice9& device = requireDevice();
    CRings& r = rings();
    IDirect3DVertexBuffer9* vertices = nullptr;
    checkDirectX(device.CreateVertexBuffer(kDynamicVertexBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vertices, nullptr));
    r.vertices.Attach(vertices);
    IDirect3DIndexBuffer9* indices = nullptr;
    checkDirectX(device.CreateIndexBuffer(kDynamicIndexBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices, nullptr));
    r.indices.Attach(indices);
    r.vertexPosition = 0;
    r.indexPosition = 0;
    r.vertexFirst = -2;
    r.indexFirst = -2;
    r.vertexLockFlags = 0;
    r.indexLockFlags = 0;
}

void releaseDynamicBuffers()
{
    CRings& r = rings();
    unbind(r);
    r.vertices = nullptr;
    r.indices = nullptr;
}

void releaseQuadIndices()
{
    CRings& r = rings();
    unbind(r);
    r.quads = nullptr;
    r.quadCapacity = 0;
}

CDynamicBufferState getDynamicBufferState()
{
    const CRings& r = rings();
    CDynamicBufferState s;
    s.vertexPosition = r.vertexPosition;
    s.vertexFirst = r.vertexFirst;
    s.vertexLockFlags = r.vertexLockFlags;
    s.indexPosition = r.indexPosition;
    s.indexFirst = r.indexFirst;
    s.indexLockFlags = r.indexLockFlags;
    s.hasVertexRing = bool(r.vertices);
    s.hasIndexRing = bool(r.indices);
    return s;
}

} // namespace Brak
