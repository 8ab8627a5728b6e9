// Pixel formats of the Direct3D stand-in: sizes, pitches and conversion to
// and from 32-bit A8R8G8B8 (a DWORD per pixel, 0xAARRGGBB). Shared by the
// device and the D3DX loaders; internal to platform/.
#pragma once

#include "platform/d3d9/D3D9Types.h"

#include <cstddef>
#include <cstdint>

namespace Brak::d3d9 {

struct FormatInfo {
    bool known = false;
    bool compressed = false; // 4x4 blocks
    UINT bytes = 0; // per pixel, or per block when compressed
};

FormatInfo formatInfo(D3DFORMAT format);
// A depth-stencil format the device really backs (with its resolution).
bool isDepthFormat(D3DFORMAT format);
bool hasStencil(D3DFORMAT format);
bool isTextureFormat(D3DFORMAT format);

// Bytes per row (per block row when compressed); 0 for an unknown format.
UINT formatPitch(D3DFORMAT format, UINT width);
// Rows of the pitch (block rows when compressed).
UINT formatRows(D3DFORMAT format, UINT height);
// Bytes of a whole image; 0 for an unknown format. Caller keeps sizes small
// enough (every size here is below 2^15) that this cannot overflow.
std::size_t formatImageBytes(D3DFORMAT format, UINT width, UINT height);

// Decodes width x height pixels starting at src (rows pitch bytes apart; a
// negative pitch walks upwards) into A8R8G8B8. Formats without alpha decode
// with alpha 0xFF. False for a format it cannot read.
bool decodeToArgb(D3DFORMAT format, const BYTE* src, std::ptrdiff_t pitch, UINT width, UINT height, std::uint32_t* out);
// True for the formats encodeFromArgb writes: every uncompressed one, DXT1,
// DXT3 and DXT5.
bool canEncode(D3DFORMAT format);
// Encodes A8R8G8B8 pixels into a format canEncode accepts (false for any
// other). Compressed formats are written block row by block row (pitch
// apart), deterministically: the same pixels always give the same blocks.
// DXT1 makes texels with alpha below 128 transparent.
bool encodeFromArgb(D3DFORMAT format, const std::uint32_t* in, UINT width, UINT height, BYTE* dst, std::ptrdiff_t pitch);
// Copies width x height pixels of one uncompressed format (either pitch may
// be negative) with the bytes a decode and encode through A8R8G8B8 gives:
// the unused bits of the X formats come out set. False for a compressed or
// unknown format.
bool copyPixels(D3DFORMAT format, const BYTE* src, std::ptrdiff_t srcPitch, UINT width, UINT height, BYTE* dst,
    std::ptrdiff_t dstPitch);

} // namespace Brak::d3d9
