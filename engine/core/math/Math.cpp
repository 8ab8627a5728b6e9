/*
 * Builds matrices through D3DX, and grows bounding boxes and tests them against segments. Each
 * matrix factory fills a fresh CMatrix and returns it by value. A transformed box is added corner
 * by corner through the point version of extend. The two segment tests differ in kind: one tells
 * whether the segment meets the box, bounds included, the other which face it enters from outside.
 */
#include "engine/core/math/BoundingBox.h"
#include "engine/core/math/Matrix.h"
#include "engine/core/math/Scalar.h"
#include "engine/core/math/Vector3.h"

#include <algorithm>
#include <cmath>

namespace Brak {

float CVector3<float>::getLength() const { return std::sqrt(getLengthSquared()); }

float distance(const CVector3<float>& a, const CVector3<float>& b) { return (a - b).getLength(); }

// Keeps the sign of x, where pow alone gives NaN for a negative x and a fractional e:
// signedPow(-2, 2) is -4. Zero takes the second branch, so an e of 0 gives -1 there.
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

// The angle is in radians; a quarter turn takes +z to +x.
CMatrix CMatrix::createRotationY(float angle)
{
    CMatrix m;
    D3DXMatrixRotationY(&m, angle);
    return m;
}

// q has to be of unit length, as D3DX does not normalise it.
CMatrix CMatrix::createRotationQuaternion(const D3DXQUATERNION& q)
{
    CMatrix m;
    D3DXMatrixRotationQuaternion(&m, &q);
    return m;
}

// fovy is the full vertical angle in radians, aspect is width over height; depth zn maps to 0 and
// zf to 1.
CMatrix CMatrix::perspectiveFovLH(float fovy, float aspect, float zn, float zf)
{
    CMatrix m;
    D3DXMatrixPerspectiveFovLH(&m, fovy, aspect, zn, zf);
    return m;
}

// w and h are the view's size at the near plane: an h of 2 at a zn of 1 equals a fovy of 90
// degrees.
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

// Both bounds are tested for each axis, since the first point added to an empty box has to set
// both.
void CBoundingBox<float>::extend(const D3DVECTOR& p)
{
    min.x = std::min(min.x, p.x);
    min.y = std::min(min.y, p.y);
    min.z = std::min(min.z, p.z);
    max.x = std::max(max.x, p.x);
    max.y = std::max(max.y, p.y);
    max.z = std::max(max.z, p.z);
}

void CBoundingBox<float>::extend(const CBoundingBox& b, const D3DXMATRIX& m)
{
    // The corners of the empty box lie at FLT_MAX and would blow this box up.
    if (b.isEmpty())
        return;
    // Bits 0, 1 and 2 choose the maximum of x, y and z: corner 5 is max x, min y, max z. All eight
    // are needed, as a rotation can make any of them the outermost. b must not be this box, which
    // changes during the loop.
    for (int corner = 0; corner < 8; ++corner) {
        const D3DXVECTOR3 p((corner & 1) ? b.max.x : b.min.x, (corner & 2) ? b.max.y : b.min.y,
            (corner & 4) ? b.max.z : b.min.z);
        D3DXVECTOR3 q;
        D3DXVec3TransformCoord(&q, &p, &m);
        extend(q);
    }
}

bool CBoundingBox<float>::intersectSegment(const D3DVECTOR& a, const D3DVECTOR& b) const
{
    if (isEmpty())
        return false;
    // Slab test on the segment's parameter t in [0, 1].
    const float start[3] = {a.x, a.y, a.z};
    const float delta[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    const float lo[3] = {min.x, min.y, min.z};
    const float hi[3] = {max.x, max.y, max.z};
    float t0 = 0.0f;
    float t1 = 1.0f;
    for (int axis = 0; axis < 3; ++axis) {
        // A segment that does not move along this axis would divide by zero; it only has to lie
        // between the two planes.
        if (delta[axis] == 0.0f) {
            if (start[axis] < lo[axis] || start[axis] > hi[axis])
                return false;
            continue;
        }
        // From 0 to 10 against a slab from 2 to 4, enter is 0.2 and leave 0.4; moving the other
        // way they come out swapped.
        float enter = (lo[axis] - start[axis]) / delta[axis];
        float leave = (hi[axis] - start[axis]) / delta[axis];
        if (enter > leave)
            std::swap(enter, leave);
        t0 = std::max(t0, enter);
        t1 = std::min(t1, leave);
        if (t0 > t1)
            return false;
    }
    return true;
}

bool CBoundingBox<float>::intersectSegment(
    const D3DVECTOR& a, const D3DVECTOR& b, float* fraction, CVector3<float>* normal) const
{
    const float start[3] = {a.x, a.y, a.z};
    const float delta[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    const float lo[3] = {min.x, min.y, min.z};
    const float hi[3] = {max.x, max.y, max.z};
    for (int axis = 0; axis < 3; ++axis) {
        float plane;
        float sign;
        // Only a start outside that moves towards the box can enter here, so at most one face for
        // each axis is tried.
        if (start[axis] < lo[axis] && delta[axis] > 0.0f) {
            plane = lo[axis];
            sign = -1.0f;
        } else if (start[axis] > hi[axis] && delta[axis] < 0.0f) {
            plane = hi[axis];
            sign = 1.0f;
        } else {
            continue;
        }
        const float t = (plane - start[axis]) / delta[axis];
        // Written as a negation so that a NaN is refused too.
        if (!(t >= 0.0f && t <= 1.0f))
            continue;
        bool within = true;
        for (int other = 0; other < 3 && within; ++other) {
            if (other == axis)
                continue;
            const float p = start[other] + t * delta[other];
            // Half-open, as in containsPoint: a point on the upper edge is not on this face.
            within = p >= lo[other] && p < hi[other];
        }
        if (!within)
            continue;
        if (fraction)
            *fraction = t;
        if (normal) {
            float n[3] = {0.0f, 0.0f, 0.0f};
            n[axis] = sign;
            *normal = CVector3<float>(n[0], n[1], n[2]);
        }
        // The first face in the order x, y, z wins; fraction and normal are written only on a hit.
        return true;
    }
    return false;
}

} // namespace Brak
