// Brak::CQuaternion<float>: a rotation quaternion with the layout of
// D3DXQUATERNION (x, y, z, w).
#pragma once

#include "platform/d3dx9/D3DX9Math.h"

namespace Brak {

template <class T>
class CQuaternion;

template <>
class CQuaternion<float> : public D3DXQUATERNION {
public:
    // All zeros; identity() is the rotation by nothing.
    constexpr CQuaternion() = default;
    constexpr CQuaternion(float qx, float qy, float qz, float qw) : D3DXQUATERNION(qx, qy, qz, qw) {}
    constexpr CQuaternion(const D3DXQUATERNION& q) : D3DXQUATERNION(q) {}

    static constexpr CQuaternion identity() { return {0, 0, 0, 1}; }
    // The rotation part of a matrix (D3DXQuaternionRotationMatrix).
    static CQuaternion createRotationMatrix(const D3DXMATRIX& m)
    {
        CQuaternion q;
        D3DXQuaternionRotationMatrix(&q, &m);
        return q;
    }
    // Rotation by angle radians about the axis (D3DXQuaternionRotationAxis).
    static CQuaternion createRotationAxis(const D3DXVECTOR3& axis, float angle)
    {
        CQuaternion q;
        D3DXQuaternionRotationAxis(&q, &axis, angle);
        return q;
    }

    // This rotation followed by b (D3DXQuaternionMultiply).
    CQuaternion operator*(const CQuaternion& b) const
    {
        CQuaternion q;
        D3DXQuaternionMultiply(&q, this, &b);
        return q;
    }
    bool operator==(const CQuaternion& b) const { return x == b.x && y == b.y && z == b.z && w == b.w; }
};

static_assert(sizeof(CQuaternion<float>) == sizeof(D3DXQUATERNION));

} // namespace Brak
