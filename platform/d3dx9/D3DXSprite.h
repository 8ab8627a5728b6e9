// ID3DXSprite: textured quads drawn through the device. Its vertex buffers
// live in the DEFAULT pool, so owners call OnLostDevice before a device
// Reset and OnResetDevice after it. Runs of quads of one texture are drawn
// with one call.
//
// Begin flags:
// - D3DXSPRITE_OBJECTSPACE: positions are object units taken through the
//   device's WORLD, VIEW and PROJECTION transforms as they are at the flush;
//   otherwise screen pixels with texels on pixel centres.
// - D3DXSPRITE_SORT_TEXTURE: a flush draws the queue grouped by texture
//   (otherwise in order).
// - D3DXSPRITE_ALPHABLEND: the flush turns blending on (SRCALPHA,
//   INVSRCALPHA) and the alpha test off; without it both stay as the device
//   has them.
// - D3DXSPRITE_DONOTSAVESTATE: the device state the flush sets is kept;
//   otherwise it is restored afterwards.
#pragma once

#include "platform/d3d9/D3D9.h"

constexpr DWORD D3DXSPRITE_DONOTSAVESTATE = 0x1;
constexpr DWORD D3DXSPRITE_OBJECTSPACE = 0x4;
constexpr DWORD D3DXSPRITE_ALPHABLEND = 0x10;
constexpr DWORD D3DXSPRITE_SORT_TEXTURE = 0x20;

struct ID3DXSprite : IUnknown {
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    // A 2D transform of every sprite drawn after it (rows 1, 2 and 4 used).
    virtual HRESULT SetTransform(const D3DMATRIX* transform) = 0;
    virtual HRESULT GetTransform(D3DMATRIX* transform) = 0;
    virtual HRESULT Begin(DWORD flags) = 0;
    // Queues a quad of the texture (or its sourceRect) with its centre at
    // position, tinted by colour.
    virtual HRESULT Draw(IDirect3DTexture9* texture, const RECT* sourceRect, const D3DVECTOR* center,
        const D3DVECTOR* position, D3DCOLOR color) = 0;
    virtual HRESULT Flush() = 0;
    virtual HRESULT End() = 0;
    virtual HRESULT OnLostDevice() = 0;
    virtual HRESULT OnResetDevice() = 0;

protected:
    ~ID3DXSprite() = default;
};
using LPD3DXSPRITE = ID3DXSprite*;

HRESULT D3DXCreateSprite(IDirect3DDevice9* device, ID3DXSprite** sprite);
