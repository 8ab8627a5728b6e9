// ID3DXRenderToEnvMap: draws a scene into an environment map, face by
// face. A cube map is drawn into directly; a hemisphere or parabolic map is
// resampled at End from a cube the renderer draws into itself.
//
// The renderer owns a depth surface of size x size and, once a 2D map is
// begun, a scratch render-target cube; both live in the DEFAULT pool and
// go with OnLostDevice. Face(i) makes face i (of the cube or the scratch
// cube) the render target with that depth surface, the viewport the whole
// face, and opens a scene; End closes it and puts back the render target,
// depth surface and viewport found at the Begin. The map is drawn into
// whether or not it was made as a render target.
//
// 2D layouts, texel (column c, row r) of an N x N map standing for
// u = c * 2/N - 1, v = r * 2/N - 1, d^2 = u^2 + v^2 (points with d^2 > 1 are
// moved onto the rim):
// - parabolic: direction (2u, 2v, 1 - d^2) / (1 + d^2);
// - hemisphere: direction (u, v, sqrt(1 - d^2)).
// The second texture of a Begin, when given, gets the same layout about -z.
#pragma once

#include "platform/d3d9/D3D9.h"

struct D3DXRTE_DESC {
    UINT Size;
    UINT MipLevels;
    D3DFORMAT Format;
    BOOL DepthStencil;
    D3DFORMAT DepthStencilFormat;
};

struct ID3DXRenderToEnvMap : IUnknown {
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual HRESULT GetDesc(D3DXRTE_DESC* desc) = 0;
    virtual HRESULT BeginCube(IDirect3DCubeTexture9* cubeTexture) = 0;
    virtual HRESULT BeginHemisphere(IDirect3DTexture9* textureZPositive, IDirect3DTexture9* textureZNegative) = 0;
    virtual HRESULT BeginParabolic(IDirect3DTexture9* textureZPositive, IDirect3DTexture9* textureZNegative) = 0;
    // D3DERR_INVALIDCALL (binding nothing) without a Begin.
    virtual HRESULT Face(D3DCUBEMAP_FACES face, DWORD mipFilter) = 0;
    virtual HRESULT End(DWORD mipFilter) = 0;
    virtual HRESULT OnLostDevice() = 0;
    virtual HRESULT OnResetDevice() = 0;

protected:
    ~ID3DXRenderToEnvMap() = default;
};

// size: the cube face side (1..2048, the largest cube); depth formats D16,
// D24S8 or D24X8.
HRESULT D3DXCreateRenderToEnvMap(IDirect3DDevice9* device, UINT size, UINT mipLevels, D3DFORMAT format,
    BOOL depthStencil, D3DFORMAT depthStencilFormat, ID3DXRenderToEnvMap** renderToEnvMap);

namespace Brak::d3dx9test {
// Makes D3DXCreateRenderToEnvMap fail with E_OUTOFMEMORY.
void setCreateRenderToEnvMapFails(bool fails);
} // namespace Brak::d3dx9test
