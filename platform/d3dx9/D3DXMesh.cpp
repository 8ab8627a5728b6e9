#include "platform/d3dx9/D3DXMesh.h"

#include "platform/d3d9/FvfLayout.h"

#include <cfloat>
#include <cstring>

HRESULT D3DXCreateMeshFVF(DWORD, DWORD, DWORD, DWORD, IDirect3DDevice9*, ID3DXMesh** mesh)
{
    if (mesh)
        *mesh = nullptr;
    return E_NOTIMPL;
}

UINT D3DXGetFVFVertexSize(DWORD fvf) { return Brak::d3d9::layoutOf(fvf).stride; }

HRESULT D3DXComputeBoundingBox(const D3DXVECTOR3*, DWORD, DWORD, D3DXVECTOR3*, D3DXVECTOR3*) { return E_NOTIMPL; }

namespace Brak::d3dx9 {

void generateAdjacency(const BYTE*, UINT, UINT, const WORD*, UINT numFaces, float, DWORD* adjacency)
{
    std::memset(adjacency, 0xFF, std::size_t(numFaces) * 3 * sizeof(DWORD));
}

MeshReorder planOptimisation(DWORD, const WORD*, const DWORD*, UINT, UINT) { return {}; }

} // namespace Brak::d3dx9
