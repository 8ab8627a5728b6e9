// D3DX texture and surface helpers of the stand-in: image files from memory
// (BMP, TGA, PNG, JPEG through stb_image; DDS through our own reader),
// loading into surfaces with format conversion and filtering, mipmap
// filtering, texture requirement checks and saving a surface as BMP or PNG.
//
// Every loader checks the image against the bytes it was given; a short,
// corrupt or hostile file yields D3DXERR_INVALIDDATA, never a crash.
#pragma once

#include "platform/d3d9/D3D9.h"

constexpr UINT D3DX_DEFAULT = 0xFFFFFFFFu;
constexpr UINT D3DX_DEFAULT_NONPOW2 = 0xFFFFFFFEu;
constexpr UINT D3DX_FROM_FILE = 0xFFFFFFFDu;
constexpr D3DFORMAT D3DFMT_FROM_FILE = D3DFORMAT(0xFFFFFFFDu);

constexpr DWORD D3DX_FILTER_NONE = 1;
constexpr DWORD D3DX_FILTER_POINT = 2;
constexpr DWORD D3DX_FILTER_LINEAR = 3;
constexpr DWORD D3DX_FILTER_TRIANGLE = 4;
constexpr DWORD D3DX_FILTER_BOX = 5;
constexpr DWORD D3DX_FILTER_MIRROR_U = 0x10000;
constexpr DWORD D3DX_FILTER_MIRROR_V = 0x20000;
constexpr DWORD D3DX_FILTER_MIRROR_W = 0x40000;
constexpr DWORD D3DX_FILTER_MIRROR = 0x70000;
constexpr DWORD D3DX_FILTER_DITHER = 0x80000;

enum D3DXIMAGE_FILEFORMAT : DWORD {
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
    D3DXIFF_DDS = 4,
};

struct D3DXIMAGE_INFO {
    UINT Width;
    UINT Height;
    UINT Depth;
    UINT MipLevels;
    D3DFORMAT Format;
    D3DRESOURCETYPE ResourceType;
    D3DXIMAGE_FILEFORMAT ImageFileFormat;
};

struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

// Reads the size, format and kind of an image file in memory.
HRESULT D3DXGetImageInfoFromFileInMemory(LPCVOID data, UINT size, D3DXIMAGE_INFO* info);

// Creates a 2D texture from an image file in memory. Width/height
// D3DX_DEFAULT (or 0) and D3DX_DEFAULT_NONPOW2/D3DX_FROM_FILE keep the file's
// size; mip levels 0/D3DX_DEFAULT make a full chain, D3DX_FROM_FILE the
// file's count. Format D3DFMT_UNKNOWN/D3DFMT_FROM_FILE keeps the file's. A
// non-zero colour key turns matching opaque pixels transparent black.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, LPCVOID data, UINT size, UINT width, UINT height,
    UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
    D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* palette, IDirect3DTexture9** texture);
HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* device, LPCVOID data, UINT size, IDirect3DTexture9** texture);
HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
    D3DPOOL pool, IDirect3DTexture9** texture);

// Loads pixels (rows srcPitch bytes apart; negative walks upwards) into a
// rectangle of a lockable surface, scaling with the filter.
HRESULT D3DXLoadSurfaceFromMemory(IDirect3DSurface9* destSurface, const PALETTEENTRY* destPalette, const RECT* destRect,
    LPCVOID srcMemory, D3DFORMAT srcFormat, UINT srcPitch, const PALETTEENTRY* srcPalette, const RECT* srcRect,
    DWORD filter, D3DCOLOR colorKey);
HRESULT D3DXLoadSurfaceFromFileInMemory(IDirect3DSurface9* destSurface, const PALETTEENTRY* destPalette,
    const RECT* destRect, LPCVOID srcData, UINT srcDataSize, const RECT* srcRect, DWORD filter, D3DCOLOR colorKey,
    D3DXIMAGE_INFO* srcInfo);

// Rebuilds every level below srcLevel from the one above it (box filter).
HRESULT D3DXFilterTexture(IDirect3DBaseTexture9* texture, const PALETTEENTRY* palette, UINT srcLevel, DWORD filter);

// Adjusts a texture request to what the device can make (any pointer may be
// null). Sizes 0/D3DX_DEFAULT become 256; formats fall back to A8R8G8B8.
HRESULT D3DXCheckTextureRequirements(IDirect3DDevice9* device, UINT* width, UINT* height, UINT* mipLevels, DWORD usage,
    D3DFORMAT* format, D3DPOOL pool);

// Saves a surface (the back buffer included) as BMP or PNG, written
// atomically (a ".tmp" file beside it, then renamed).
HRESULT D3DXSaveSurfaceToFileA(LPCSTR destFile, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface9* srcSurface,
    const PALETTEENTRY* srcPalette, const RECT* srcRect);
