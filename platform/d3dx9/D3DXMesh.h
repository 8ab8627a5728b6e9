// D3DX meshes of the stand-in: an indexed triangle list with 16-bit indices
// (at most 65535 vertices) in device vertex and index buffers, one attribute
// id per face, and the CPU work on them (adjacency, in-place optimisation,
// attribute table, bounding box).
//
// What the mesh promises:
// - OptimizeInplace never adds vertices. ATTRSORT (implied by VERTEXCACHE)
//   orders faces by attribute id, keeping their order within one attribute.
//   Each range of the attribute table spans the lowest to the highest vertex
//   its faces use, so ranges may overlap where attributes share vertices.
// - COMPACT drops vertices no face uses; VERTEXCACHE numbers the vertices in
//   the order the faces first use them (unused ones last) and keeps the face
//   order.
// - The vertex remap gives, for each new vertex, its old number; the face
//   remap, for each new face, its old number.
// - GenerateAdjacency joins two faces whose shared edge has end positions
//   equal within the epsilon (each component); an edge joins one neighbour.
// - DrawSubset sets the mesh's FVF, stream 0 and indices, then draws the
//   attribute's range (its runs of faces while there is no table).
// - Managed and system-memory meshes keep a CPU copy, as the device's
//   buffers do; the locks hand out that copy.
#pragma once

#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DX9Math.h"
#include "platform/d3dx9/D3DXEffect.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Mesh options (D3DXCreateMeshFVF). The VB_ and IB_ bits choose each
// buffer's pool and usage; D3DXMESH_32BIT is refused (16-bit indices only).
constexpr DWORD D3DXMESH_32BIT = 0x001;
constexpr DWORD D3DXMESH_DONOTCLIP = 0x002;
constexpr DWORD D3DXMESH_VB_SYSTEMMEM = 0x010;
constexpr DWORD D3DXMESH_VB_MANAGED = 0x020;
constexpr DWORD D3DXMESH_VB_WRITEONLY = 0x040;
constexpr DWORD D3DXMESH_VB_DYNAMIC = 0x080;
constexpr DWORD D3DXMESH_IB_SYSTEMMEM = 0x100;
constexpr DWORD D3DXMESH_IB_MANAGED = 0x200;
constexpr DWORD D3DXMESH_IB_WRITEONLY = 0x400;
constexpr DWORD D3DXMESH_IB_DYNAMIC = 0x800;
constexpr DWORD D3DXMESH_SYSTEMMEM = D3DXMESH_VB_SYSTEMMEM | D3DXMESH_IB_SYSTEMMEM; // 0x110
constexpr DWORD D3DXMESH_MANAGED = D3DXMESH_VB_MANAGED | D3DXMESH_IB_MANAGED; // 0x220
constexpr DWORD D3DXMESH_WRITEONLY = D3DXMESH_VB_WRITEONLY | D3DXMESH_IB_WRITEONLY; // 0x440
constexpr DWORD D3DXMESH_DYNAMIC = D3DXMESH_VB_DYNAMIC | D3DXMESH_IB_DYNAMIC; // 0x880

// OptimizeInplace flags.
constexpr DWORD D3DXMESHOPT_COMPACT = 0x01000000;
constexpr DWORD D3DXMESHOPT_ATTRSORT = 0x02000000;
constexpr DWORD D3DXMESHOPT_VERTEXCACHE = 0x04000000;

// Faces [FaceStart, FaceStart + FaceCount) of one attribute id, using the
// vertices [VertexStart, VertexStart + VertexCount).
struct D3DXATTRIBUTERANGE {
    DWORD AttribId;
    DWORD FaceStart;
    DWORD FaceCount;
    DWORD VertexStart;
    DWORD VertexCount;
};
using LPD3DXATTRIBUTERANGE = D3DXATTRIBUTERANGE*;

struct ID3DXMesh : IUnknown {
    // Draws the faces of one attribute id; D3D_OK and nothing drawn when no
    // face has it.
    virtual HRESULT DrawSubset(DWORD attribId) = 0;
    virtual DWORD GetNumFaces() = 0;
    virtual DWORD GetNumVertices() = 0;
    virtual DWORD GetFVF() = 0;
    virtual DWORD GetNumBytesPerVertex() = 0;
    // Both add a reference.
    virtual HRESULT GetVertexBuffer(IDirect3DVertexBuffer9** vertexBuffer) = 0;
    virtual HRESULT GetIndexBuffer(IDirect3DIndexBuffer9** indexBuffer) = 0;
    // The whole buffer: vertices (stride GetNumBytesPerVertex), 3 WORD
    // indices per face, one DWORD attribute id per face.
    virtual HRESULT LockVertexBuffer(DWORD flags, void** data) = 0;
    virtual HRESULT UnlockVertexBuffer() = 0;
    virtual HRESULT LockIndexBuffer(DWORD flags, void** data) = 0;
    virtual HRESULT UnlockIndexBuffer() = 0;
    virtual HRESULT LockAttributeBuffer(DWORD flags, DWORD** data) = 0;
    virtual HRESULT UnlockAttributeBuffer() = 0;
    // With table null, *tableSize gets the number of ranges; else up to
    // *tableSize ranges are copied and *tableSize gets the number of ranges.
    // The table is empty until an ATTRSORT optimisation.
    virtual HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* tableSize) = 0;
    // Writes 3 DWORDs per face: the face across each edge (v0-v1, v1-v2,
    // v2-v0), 0xFFFFFFFF for none.
    virtual HRESULT GenerateAdjacency(FLOAT epsilon, DWORD* adjacency) = 0;
    // Reorders faces and vertices as the flags ask (COMPACT, ATTRSORT,
    // VERTEXCACHE; any other bit is D3DERR_INVALIDCALL). adjacencyIn is
    // carried into adjacencyOut (3 per face, may be null); without it the
    // adjacency of equal positions is generated;
    // faceRemap (one per face, may be null) and vertexRemap (a buffer of one
    // DWORD per new vertex, may be null) give old numbers. Refused while a
    // buffer is locked.
    virtual HRESULT OptimizeInplace(DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut, DWORD* faceRemap,
        ID3DXBuffer** vertexRemap) = 0;

protected:
    ~ID3DXMesh() = default;
};
using LPD3DXMESH = ID3DXMesh*;

// A mesh of numFaces faces and numVertices vertices of the FVF, zero
// filled. D3DERR_INVALIDCALL for no faces, no vertices, more than 65535
// vertices, an FVF without a position, D3DXMESH_32BIT or a null argument.
HRESULT D3DXCreateMeshFVF(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf, IDirect3DDevice9* device,
    ID3DXMesh** mesh);
// Bytes of one vertex of the FVF (as the device lays it out); a format
// without position bits has no position bytes (0 for FVF 0).
UINT D3DXGetFVFVertexSize(DWORD fvf);
// The box of numVertices positions, stride bytes apart from firstPosition
// (each read without alignment). No vertices give the empty box (min
// FLT_MAX, max -FLT_MAX). D3DERR_INVALIDCALL for a null pointer or a
// stride below 12 with more than one vertex.
HRESULT D3DXComputeBoundingBox(const D3DXVECTOR3* firstPosition, DWORD numVertices, DWORD stride, D3DXVECTOR3* min,
    D3DXVECTOR3* max);

namespace Brak::d3dx9 {

// Largest vertex count of a mesh (16-bit indices).
constexpr DWORD kMaxMeshVertices = 65535;

// The device-free halves of the mesh, on plain arrays.

// Adjacency of faces (3 indices each) over vertex positions (the first 12
// bytes of each stride-byte vertex): 3 entries per face.
void generateAdjacency(const BYTE* vertices, UINT stride, UINT numVertices, const WORD* indices, UINT numFaces,
    float epsilon, DWORD* adjacency);

// What an optimisation does: for each new face its old number, for each new
// vertex its old number, and the attribute table (empty without sorting).
struct MeshReorder {
    std::vector<DWORD> faceRemap;
    std::vector<DWORD> vertexRemap;
    std::vector<D3DXATTRIBUTERANGE> table;
};
// Plans the optimisation of faces (indices below numVertices) with their
// attribute ids. flags as OptimizeInplace takes them.
MeshReorder planOptimisation(DWORD flags, const WORD* indices, const DWORD* attributes, UINT numFaces, UINT numVertices);

} // namespace Brak::d3dx9
