#include "engine/core/math/BoundingBox.h"
#include "engine/core/math/Matrix.h"
#include "engine/core/math/Scalar.h"
#include "engine/core/math/Vector3.h"

#include <algorithm>
#include <cmath>

namespace Brak {

float CVector3<float>::getLength() const { return std::sqrt(getLengthSquared()); }

float distance(const CVector3<float>& a, const CVector3<float>& b) { return (a - b).getLength(); }

float signedPow(float x, float e) { return x > 0 ? std::pow(x, e) : -std::pow(-x, e); }

CMatrix CMatrix::createTranslation(const D3DVECTOR& v)
{
    CMatrix m;
    D3DXMatrixTranslation(&m, v.x, v.y, v.z);
    return m;
}

CMatrix CMatrix::createScaling(const D3DVECTOR& v)
{
    CMatrix m;
    D3DXMatrixScaling(&m, v.x, v.y, v.z);
    return m;
}

CMatrix CMatrix::createRotationY(float angle)
{
    CMatrix m;
    D3DXMatrixRotationY(&m, angle);
    return m;
}

CMatrix CMatrix::createRotationQuaternion(const D3DXQUATERNION& q)
{
    CMatrix m;
    D3DXMatrixRotationQuaternion(&m, &q);
    return m;
}

CMatrix CMatrix::perspectiveFovLH(float fovy, float aspect, float zn, float zf)
{
    CMatrix m;
    D3DXMatrixPerspectiveFovLH(&m, fovy, aspect, zn, zf);
    return m;
}

CMatrix CMatrix::perspectiveLH(float w, float h, float zn, float zf)
{
    CMatrix m;
    D3DXMatrixPerspectiveLH(&m, w, h, zn, zf);
    return m;
}

CMatrix CMatrix::getInverse() const
{
    CMatrix r; // stays zero when this is singular
    D3DXMatrixInverse(&r, nullptr, this);
    return r;
}

void CBoundingBox<float>::extend(const D3DVECTOR& p)
{
    min.x = std::min(min.x, p.x);
    min.y = std::min(min.y, p.y);
    min.z = std::min(min.z, p.z);
    max.x = std::max(max.x, p.x);
    max.y = std::max(max.y, p.y);
    max.z = std::max(max.z, p.z);
}

void CBoundingBox<float>::extend(const CBoundingBox& b)
{
    min.x = std::min(min.x, b.min.x);
    min.y = std::min(min.y, b.min.y);
    min.z = std::min(min.z, b.min.z);
    max.x = std::max(max.x, b.max.x);
    max.y = std::max(max.y, b.max.y);
    max.z = std::max(max.z, b.max.z);
}

void CBoundingBox<float>::extend(const CBoundingBox& b, const D3DXMATRIX& m)
{
    if (b.isEmpty())
        return;
    for (int corner = 0; corner < 8; ++corner) {
        const D3DXVECTOR3 p((corner & 1) ? b.max.x : b.min.x, (corner & 2) ? b.max.y : b.min.y,
            (corner & 4) ? b.max.z : b.min.z);
        D3DXVECTOR3 q;
        D3DXVec3TransformCoord(&q, &p, &m);
        extend(q);
    }
}

} // namespace Brak
