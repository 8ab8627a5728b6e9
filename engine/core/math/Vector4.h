// Brak::CVector4<float>: a 4D vector with the layout of D3DXVECTOR4; also
// the engine's RGBA colour.
#pragma once

#include "platform/d3dx9/D3DX9Math.h"

namespace Brak {

template <class T>
class CVector4;

template <>
class CVector4<float> : public D3DXVECTOR4 {
public:
    // The zero vector.
    constexpr CVector4() = default;
    constexpr CVector4(float vx, float vy, float vz, float vw) : D3DXVECTOR4(vx, vy, vz, vw) {}
    constexpr CVector4(const D3DXVECTOR4& v) : D3DXVECTOR4(v) {}

    CVector4 operator+(const CVector4& b) const { return {x + b.x, y + b.y, z + b.z, w + b.w}; }
    CVector4 operator-(const CVector4& b) const { return {x - b.x, y - b.y, z - b.z, w - b.w}; }
    CVector4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    bool operator==(const CVector4& b) const { return x == b.x && y == b.y && z == b.z && w == b.w; }

    // out = v x factor, all four floats (out may be v).
    static void scaled(const CVector4& v, CVector4& out, float factor)
    {
        out.x = v.x * factor;
        out.y = v.y * factor;
        out.z = v.z * factor;
        out.w = v.w * factor;
    }
};

static_assert(sizeof(CVector4<float>) == sizeof(D3DXVECTOR4));

} // namespace Brak
