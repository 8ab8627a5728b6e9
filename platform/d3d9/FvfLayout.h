// Where the parts of a vertex sit in a flexible vertex format. Shared by
// the device (attribute binding) and the D3DX mesh helpers; internal to
// platform/.
#pragma once

#include "platform/d3d9/D3D9Types.h"

#include <algorithm>

namespace Brak::d3d9 {

// Byte sizes of the parts of a vertex in FVF order.
struct FvfLayout {
    UINT position = 0, normal = 0, diffuse = 0, specular = 0, stride = 0;
    int positionSize = 3;
    bool hasNormal = false, hasDiffuse = false, hasSpecular = false;
    int texCount = 0;
    int weights = 0; // blend weights after the position
    DWORD indexFormat = 0; // the last beta's LASTBETA flag, when it holds indices
    UINT tex[8] = {};
    int texSize[8] = {};
};

inline FvfLayout layoutOf(DWORD fvf)
{
    FvfLayout l;
    UINT offset = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZRHW:
    case D3DFVF_XYZW: l.positionSize = 4; offset = 16; break;
    case D3DFVF_XYZB1: offset = 16; break;
    case D3DFVF_XYZB2: offset = 20; break;
    case D3DFVF_XYZB3: offset = 24; break;
    case D3DFVF_XYZB4: offset = 28; break;
    case D3DFVF_XYZB5: offset = 32; break;
    default: offset = 12; break;
    }
    if ((fvf & D3DFVF_POSITION_MASK) >= D3DFVF_XYZB1 && (fvf & D3DFVF_POSITION_MASK) <= D3DFVF_XYZB5) {
        l.weights = int(offset - 12) / 4;
        l.indexFormat = fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR);
        if (l.indexFormat)
            --l.weights;
        l.weights = std::min(l.weights, 4);
    }
    if (fvf & D3DFVF_NORMAL) {
        l.hasNormal = true;
        l.normal = offset;
        offset += 12;
    }
    if (fvf & D3DFVF_PSIZE)
        offset += 4;
    if (fvf & D3DFVF_DIFFUSE) {
        l.hasDiffuse = true;
        l.diffuse = offset;
        offset += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        l.hasSpecular = true;
        l.specular = offset;
        offset += 4;
    }
    l.texCount = int(std::min<DWORD>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8));
    for (int i = 0; i < l.texCount; ++i) {
        static const int sizes[4] = {2, 3, 4, 1};
        l.texSize[i] = sizes[(fvf >> (16 + 2 * i)) & 3];
        l.tex[i] = offset;
        offset += UINT(l.texSize[i]) * 4;
    }
    l.stride = offset;
    return l;
}

} // namespace Brak::d3d9
