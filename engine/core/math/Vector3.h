// Brak::CVector3<float>: a 3D vector with the layout of D3DXVECTOR3, so that
// it passes straight to the D3DX functions.
#pragma once

#include "platform/d3dx9/D3DX9Math.h"

namespace Brak {

template <class T>
class CVector3;

template <>
class CVector3<float> : public D3DXVECTOR3 {
public:
    // The zero vector.
    constexpr CVector3() = default;
    constexpr CVector3(float vx, float vy, float vz) : D3DXVECTOR3(vx, vy, vz) {}
    constexpr CVector3(const D3DVECTOR& v) : D3DXVECTOR3(v) {}

    CVector3 operator+(const CVector3& b) const { return {x + b.x, y + b.y, z + b.z}; }
    CVector3 operator-(const CVector3& b) const { return {x - b.x, y - b.y, z - b.z}; }
    CVector3 operator-() const { return {-x, -y, -z}; }
    CVector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    CVector3& operator+=(const CVector3& b) { x += b.x; y += b.y; z += b.z; return *this; }
    CVector3& operator-=(const CVector3& b) { x -= b.x; y -= b.y; z -= b.z; return *this; }
    CVector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    // Exact comparison of all three components.
    bool operator==(const CVector3& b) const { return x == b.x && y == b.y && z == b.z; }

    float getLengthSquared() const { return x * x + y * y + z * z; }
    float getLength() const;
    // The vector times 1 / length; the zero vector gives non-finite components.
    CVector3 getNormalized() const { return *this * (1.0f / getLength()); }
    void normalize() { *this = getNormalized(); }
    CVector3 cross(const CVector3& b) const { return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x}; }
    // The point times the matrix, divided by the resulting w.
    CVector3 transformCoord(const D3DXMATRIX& m) const
    {
        CVector3 out;
        D3DXVec3TransformCoord(&out, this, &m);
        return out;
    }
};

static_assert(sizeof(CVector3<float>) == sizeof(D3DXVECTOR3));

// The length of a - b.
float distance(const CVector3<float>& a, const CVector3<float>& b);

} // namespace Brak
