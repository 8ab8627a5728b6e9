/*
 * Stores the planes of a convex volume and tests boxes against them. Assigning, setting,
 * transforming or normalising planes just marks the corner table stale, and intersectsBox rebuilds
 * it before its next use. The test stops at the first selected plane with the whole box behind it,
 * and the mask it hands back lets a caller skip planes for anything inside that box.
 */
#include "engine/core/scene/BoundingPolytope.h"

#include <utility>

namespace Brak {

JBoundingPolytope::JBoundingPolytope(const CBoundingBox<float>& box)
    : planes{
        {1, 0, 0, -box.min.x},
        {-1, 0, 0, box.max.x},
        {0, 1, 0, -box.min.y},
        {0, -1, 0, box.max.y},
        {0, 0, 1, -box.min.z},
        {0, 0, -1, box.max.z},
    }
{
}

JBoundingPolytope::JBoundingPolytope(const JBoundingPolytope& source) : JClass(source), planes(source.planes) {}

JBoundingPolytope& JBoundingPolytope::operator=(const JBoundingPolytope& source)
{
    if (this != &source) {
        planes = source.planes;
        cornersDirty = true;
    }
    return *this;
}

void JBoundingPolytope::setPlanes(std::vector<D3DXPLANE> newPlanes)
{
    planes = std::move(newPlanes);
    cornersDirty = true;
}

void JBoundingPolytope::transform(const D3DXMATRIX& m)
{
    for (D3DXPLANE& plane : planes)
        D3DXPlaneTransform(&plane, &plane, &m);
    cornersDirty = true;
}

void JBoundingPolytope::normalize()
{
    for (D3DXPLANE& plane : planes)
        D3DXPlaneNormalize(&plane, &plane);
    cornersDirty = true;
}

void JBoundingPolytope::rebuildCorners()
{
    cornerIndices.assign(planes.size(), {});
    for (std::size_t i = 0; i < planes.size(); ++i) {
        const float normal[3] = {planes[i].a, planes[i].b, planes[i].c};
        for (std::uint32_t k = 0; k < 3; ++k) {
            const bool negative = normal[k] < 0;
            // Normal (1, 0, 0) takes max x (index 3) as farthest and min x (0) as nearest; (-1, 0,
            // 0) swaps them. A zero component adds nothing, so its pick does not matter.
            cornerIndices[i][k] = negative ? k : k + 3;
            cornerIndices[i][k + 3] = negative ? k + 3 : k;
        }
    }
    cornersDirty = false;
}

bool JBoundingPolytope::intersectsBox(const CBoundingBox<float>& box, std::uint32_t planeMask, std::uint32_t* outMask)
{
    if (outMask)
        *outMask = planeMask;
    if (planeMask == 0)
        return true;
    if (cornersDirty)
        rebuildCorners();
    const float b[6] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
    // The mask has 32 bits, and a shift of 1u by 32 or more would be undefined.
    const std::size_t count = planes.size() < 32 ? planes.size() : 32;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t bit = 1u << i;
        if (!(planeMask & bit))
            continue;
        const D3DXPLANE& p = planes[i];
        const auto& c = cornerIndices[i];
        // Plane (1, 0, 0, -2) and a box from 0 to 1 in x give 1 - 2 = -1: even the farthest corner
        // is behind the plane.
        const float farDistance = p.a * b[c[0]] + p.b * b[c[1]] + p.c * b[c[2]] + p.d;
        if (farDistance <= 0)
            return false;
        if (outMask) {
            const float nearDistance = p.a * b[c[3]] + p.b * b[c[4]] + p.c * b[c[5]] + p.d;
            if (nearDistance >= 0)
                *outMask &= ~bit;
        }
    }
    return true;
}

} // namespace Brak
