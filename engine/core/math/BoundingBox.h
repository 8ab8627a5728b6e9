// Brak::CBoundingBox<float>: an axis-aligned box, six floats: minimum x, y, z,
// then maximum x, y, z. The empty box has min = +FLT_MAX and max = -FLT_MAX
// on every axis, so that extending it by a point or box yields that point or
// box.
#pragma once

#include "engine/core/math/Vector3.h"

#include <algorithm>
#include <cfloat>

namespace Brak {

template <class T>
class CBoundingBox;

template <>
class CBoundingBox<float> {
public:
    // The empty box.
    constexpr CBoundingBox() : min(FLT_MAX, FLT_MAX, FLT_MAX), max(-FLT_MAX, -FLT_MAX, -FLT_MAX) {}
    constexpr CBoundingBox(const CVector3<float>& minimum, const CVector3<float>& maximum)
        : min(minimum), max(maximum)
    {
    }

    // True when min > max on some axis (the empty box among them).
    bool isEmpty() const { return min.x > max.x || min.y > max.y || min.z > max.z; }

    // Lowers each minimum above the point and raises each maximum below it.
    void extend(const D3DVECTOR& p);
    // Grows to contain the other box (min of the minima, max of the maxima).
    void extend(const CBoundingBox& b)
    {
        min.x = std::min(min.x, b.min.x);
        min.y = std::min(min.y, b.min.y);
        min.z = std::min(min.z, b.min.z);
        max.x = std::max(max.x, b.max.x);
        max.y = std::max(max.y, b.max.y);
        max.z = std::max(max.z, b.max.z);
    }
    // Grows to contain the eight corners of b, each transformed by m with
    // D3DXVec3TransformCoord. An empty b changes nothing.
    void extend(const CBoundingBox& b, const D3DXMATRIX& m);

    // True when p lies inside or on the box.
    bool contains(const D3DVECTOR& p) const
    {
        return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y && p.z >= min.z && p.z <= max.z;
    }
    // Half-open: min <= p < max on every axis.
    bool containsPoint(const D3DVECTOR& p) const
    {
        return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y && p.z >= min.z && p.z < max.z;
    }
    // True when the segment from a to b meets the box (an end inside
    // counts). An empty box meets nothing.
    bool intersectSegment(const D3DVECTOR& a, const D3DVECTOR& b) const;
    // True when the segment from a to b enters the box through a face: on
    // each axis along which it moves towards the box, the face it meets
    // first is crossed at a fraction in [0, 1] whose point lies within the
    // face (lower bounds inclusive, upper exclusive). The first such face
    // gives the fraction and its unit outward normal (either may be null).
    // A segment that starts inside enters nothing.
    bool intersectSegment(const D3DVECTOR& a, const D3DVECTOR& b, float* fraction, CVector3<float>* normal) const;

    bool operator==(const CBoundingBox& b) const { return min == b.min && max == b.max; }

    CVector3<float> min;
    CVector3<float> max;
};

static_assert(sizeof(CBoundingBox<float>) == 24);

// The engine's empty box.
inline constexpr CBoundingBox<float> emptyBoundingBox{};

} // namespace Brak
