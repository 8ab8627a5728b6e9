// Shared dynamic geometry: a 512 KB dynamic vertex ring and a 64 KB ring of
// 16-bit indices that writers reserve room in each frame, plus a static
// quad index buffer. A ring is discarded only when it wraps, so earlier
// draws keep their data. A reservation larger than a ring, and more quads
// than 16-bit indices address, are refused with std::length_error.
#pragma once

#include "platform/d3d9/D3D9.h"

#include <cstdint>

namespace Brak {

constexpr UINT kDynamicVertexBytes = 0x80000;
constexpr UINT kDynamicIndexBytes = 0x10000;
constexpr UINT kQuadBlock = 4096;
// 16384 quads use vertices 0..65535.
constexpr UINT kMaxQuads = 16384;

// One reservation in a ring: byte start, first element, byte size, lock flags.
struct CRingReservation {
    UINT start = 0;
    UINT first = 0;
    UINT size = 0;
    DWORD lockFlags = 0;
};

// Reserves count elements of stride bytes in a ring of limit bytes whose
// write position is position (advanced). The start is rounded up to the
// stride; a reservation that would end past the limit starts again at 0.
// Throws std::length_error (naming what describes the ring) when
// count x stride exceeds the limit.
CRingReservation reserveInRing(UINT& position, UINT count, UINT stride, UINT limit, const char* what);

void setDynamicVertexStream(UINT stream, UINT stride);
// Reserves and locks count vertices of stride bytes.
void* lockDynamicVertices(UINT count, UINT stride);
// Unlocks; the first vertex index of the last reservation.
int unlockDynamicVertices();

void setDynamicIndices();
std::uint16_t* lockDynamicIndices(UINT count);
// Unlocks; the first index of the last reservation.
int unlockDynamicIndices();

// Makes the quad index buffer hold at least quads quads (a multiple of
// 4096; quad k is 4k, 4k+1, 4k+2, 4k, 4k+2, 4k+3) and sets it as indices.
void setQuadIndices(UINT quads);
// Capacity of the quad index buffer in quads (0: none).
UINT getQuadCapacity();
// The quad index buffer (not counted), or null.
IDirect3DIndexBuffer9* getQuadIndexBuffer();
// The vertex ring (not counted), or null.
IDirect3DVertexBuffer9* getDynamicVertexBuffer();
// The index ring (not counted), or null.
IDirect3DIndexBuffer9* getDynamicIndexBuffer();

// At every device reset / loss (the render core calls them).
void createDynamicBuffers();
void releaseDynamicBuffers();
// With the device.
void releaseQuadIndices();

// Ring positions for tests and diagnostics.
struct CDynamicBufferState {
    UINT vertexPosition = 0;
    int vertexFirst = -2;
    DWORD vertexLockFlags = 0;
    UINT indexPosition = 0;
    int indexFirst = -2;
    DWORD indexLockFlags = 0;
    bool hasVertexRing = false;
    bool hasIndexRing = false;
};
CDynamicBufferState getDynamicBufferState();

} // namespace Brak
