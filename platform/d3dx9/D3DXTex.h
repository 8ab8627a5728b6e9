// D3DX texture and surface helpers of the stand-in: image files from memory
// (BMP, TGA, PNG, JPEG through stb_image; DDS through our own reader),
// loading into surfaces with format conversion and filtering, mipmap
// filtering, texture requirement checks and saving a surface as BMP or PNG.
//
// Every loader checks the image against the bytes it was given; a short,
// corrupt or hostile file yields D3DXERR_INVALIDDATA, never a crash.
#pragma once

#include "platform/d3d9/D3D9.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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

// Reads the size, format and kind of an image file in memory from its
// header: a DDS whose data falls short of what the header declares still
// has its info (loading it fails).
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
// Creates a volume texture from an image file in memory, with the same
// rules as the 2D loader on the three sides (depth D3DX_DEFAULT or 0 keeps
// the file's). A 2D file gives a volume of depth 1.
HRESULT D3DXCreateVolumeTextureFromFileInMemoryEx(IDirect3DDevice9* device, LPCVOID data, UINT size, UINT width,
    UINT height, UINT depth, UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
    D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* palette, IDirect3DVolumeTexture9** texture);
HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
    D3DPOOL pool, IDirect3DTexture9** texture);
// A cube texture with the size, levels and format adjusted as for a 2D
// texture of size x size.
HRESULT D3DXCreateCubeTexture(IDirect3DDevice9* device, UINT size, UINT mipLevels, DWORD usage, D3DFORMAT format,
    D3DPOOL pool, IDirect3DCubeTexture9** texture);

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
// null). Sizes 0/D3DX_DEFAULT become 256; sides are cut to the caps' maximum
// size, rounded up to a power of two when the caps set
// D3DPTEXTURECAPS_POW2 (conditional or not) and made square when they set
// D3DPTEXTURECAPS_SQUAREONLY; formats fall back to A8R8G8B8.
HRESULT D3DXCheckTextureRequirements(IDirect3DDevice9* device, UINT* width, UINT* height, UINT* mipLevels, DWORD usage,
    D3DFORMAT* format, D3DPOOL pool);

// Copies srcRect of one surface into destRect of another (whole surfaces
// when null), no colour key. D3DX_FILTER_NONE (or D3DX_DEFAULT) needs
// rectangles of the same size; the point, linear, triangle and box filters
// (with or without the mirror and dither bits) scale between sizes. Converts between the
// formats the codecs know (A8R8G8B8, X8R8G8B8, A4R4G4B4, A1R5G5B5, R5G6B5
// and the others of platform/d3d9/Formats.h); D3DERR_INVALIDCALL otherwise.
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* destSurface, const PALETTEENTRY* destPalette, const RECT* destRect,
    IDirect3DSurface9* srcSurface, const PALETTEENTRY* srcPalette, const RECT* srcRect, DWORD filter, D3DCOLOR colorKey);

namespace Brak::d3dx9test {
// D3DXCheckTextureRequirements answers answer to a request for requested
// (after the caps); D3DFMT_UNKNOWN removes the switch.
void setTextureFormatAnswer(D3DFORMAT requested, D3DFORMAT answer);
void clearHooks();
} // namespace Brak::d3dx9test

// Saves a surface (the back buffer included) as BMP or PNG, written
// atomically (a ".tmp" file beside it, then renamed).
HRESULT D3DXSaveSurfaceToFileA(LPCSTR destFile, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface9* srcSurface,
    const PALETTEENTRY* srcPalette, const RECT* srcRect);

// The device-free half of the loaders: headers, decoding and the levels of a
// texture made from an image file, written through any lockable target.
namespace Brak::d3dx9 {

// Largest image decoded: a side, and pixels in all (checked on the header,
// before decoding).
constexpr UINT kMaxImageSide = 16384;
constexpr std::uint64_t kMaxImagePixels = 64ull << 20;
// Largest texture side made.
constexpr UINT kMaxTextureSide = 8192;

// Reads an image file's header: false, with *error naming the file, when it
// is no image these loaders read or it is larger than the limits above (a
// DDS is also checked to hold the data its header declares).
bool probeImage(const void* data, std::size_t size, std::string_view name, D3DXIMAGE_INFO& info, std::string* error);

// Level 0 (first face, first slice) of an image as A8R8G8B8, top row first.
struct ArgbImage {
    UINT width = 0, height = 0;
    std::unique_ptr<std::uint32_t, void (*)(void*)> pixels{nullptr, nullptr};
};
// Probes, then decodes into a single buffer (the decoder's own, converted in
// place), so a picture never exists twice here.
bool decodeImage(const void* data, std::size_t size, std::string_view name, ArgbImage& image, std::string* error);

// What a texture made from an image file is: size, level count (never 0)
// and format, with the filter and colour key to apply.
struct TexturePlan {
    UINT width = 0, height = 0, levels = 1;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    DWORD filter = D3DX_DEFAULT;
    D3DCOLOR colorKey = 0;
};
// Resolves a request (0/D3DX_DEFAULT/D3DX_FROM_FILE sizes and levels,
// D3DFMT_UNKNOWN/D3DFMT_FROM_FILE) against the file; sides are clamped to
// kMaxTextureSide. A compressed format is kept only when the file's own
// levels can be copied as they are.
TexturePlan planTexture(const D3DXIMAGE_INFO& info, UINT width, UINT height, UINT mipLevels, D3DFORMAT format,
    DWORD filter, D3DCOLOR colorKey);
// True when the file's stored levels are copied as they are (a 2D DDS of the
// plan's size and format, no colour key).
bool copiesFileLevels(const D3DXIMAGE_INFO& info, const TexturePlan& plan);

// Where the levels go; a level is max(1, width >> level) by
// max(1, height >> level) in the plan's format.
class TextureLevels {
public:
    virtual ~TextureLevels() = default;
    // The level's memory, rows (block rows) pitch bytes apart; null on failure.
    virtual BYTE* lock(UINT level, std::ptrdiff_t& pitch) = 0;
    virtual void unlock(UINT level) = 0;
};
// Writes every level of the plan from the image file: the stored levels
// copied, the rest decoded, colour-keyed, resampled, converted and halved.
// D3DXERR_INVALIDDATA (with *error naming the file) for a bad file,
// D3DERR_INVALIDCALL for a plan that cannot be filled.
HRESULT fillTextureLevels(const void* data, std::size_t size, std::string_view name, const TexturePlan& plan,
    TextureLevels& target, std::string* error);

// The same for volume textures: a volume DDS, or any other image as a
// volume of one slice. Sides are clamped to kMaxVolumeSide.
constexpr UINT kMaxVolumeSide = 2048;
struct VolumePlan {
    UINT width = 0, height = 0, depth = 1, levels = 1;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    DWORD filter = D3DX_DEFAULT;
    D3DCOLOR colorKey = 0;
};
VolumePlan planVolume(const D3DXIMAGE_INFO& info, UINT width, UINT height, UINT depth, UINT mipLevels, D3DFORMAT format,
    DWORD filter, D3DCOLOR colorKey);
// Where a volume's levels go: max(1, side >> level) on each side, rows
// (block rows) rowPitch bytes apart and slices slicePitch bytes apart.
class VolumeLevels {
public:
    virtual ~VolumeLevels() = default;
    virtual BYTE* lock(UINT level, std::ptrdiff_t& rowPitch, std::ptrdiff_t& slicePitch) = 0;
    virtual void unlock(UINT level) = 0;
};
// Writes every level of the plan: a volume DDS of the plan's size and
// format copied as stored, anything else decoded, colour-keyed, resampled
// on all three sides, converted (compressed slice by slice) and halved.
// Errors as fillTextureLevels; a plan above kMaxImagePixels texels is
// refused.
HRESULT fillVolumeLevels(const void* data, std::size_t size, std::string_view name, const VolumePlan& plan,
    VolumeLevels& target, std::string* error);

} // namespace Brak::d3dx9
