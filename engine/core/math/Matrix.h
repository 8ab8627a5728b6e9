// Brak::CMatrix: a 4x4 matrix with the layout of D3DXMATRIX: 16 floats row by
// row (_11 ... _44), row vectors (v * M), translation in the fourth row.
// It is 16-byte aligned, so any object that holds one by value is allocated
// on a 16-byte boundary by new.
#pragma once

#include "platform/d3dx9/D3DX9Math.h"

namespace Brak {

class alignas(16) CMatrix : public D3DXMATRIX {
public:
    // All zeros; identity() is the unit matrix.
    CMatrix() = default;
    CMatrix(const D3DMATRIX& m) : D3DXMATRIX(m) {}
    CMatrix(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24, float m31,
        float m32, float m33, float m34, float m41, float m42, float m43, float m44)
        : D3DXMATRIX(m11, m12, m13, m14, m21, m22, m23, m24, m31, m32, m33, m34, m41, m42, m43, m44)
    {
    }

    static CMatrix identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }
    static CMatrix createTranslation(const D3DVECTOR& v);
    static CMatrix createScaling(const D3DVECTOR& v);
    // Rotation about y by angle radians.
    static CMatrix createRotationY(float angle);
    static CMatrix createRotationQuaternion(const D3DXQUATERNION& q);
    // D3DXMatrixPerspectiveFovLH: vertical field of view in radians, aspect = width / height.
    static CMatrix perspectiveFovLH(float fovy, float aspect, float zn, float zf);
    // D3DXMatrixPerspectiveLH: width and height of the view at the near plane.
    static CMatrix perspectiveLH(float w, float h, float zn, float zf);

    // this * b: this transform, then b.
    CMatrix operator*(const CMatrix& b) const
    {
        CMatrix r;
        D3DXMatrixMultiply(&r, this, &b);
        return r;
    }
    // The inverse; a singular matrix gives all zeros.
    CMatrix getInverse() const;
};

static_assert(sizeof(CMatrix) == 64 && alignof(CMatrix) == 16);

} // namespace Brak
