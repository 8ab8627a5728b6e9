#include "game/objects/base/BoxDistance.h"

#include <algorithm>
#include <cmath>

using V3 = Brak::CVector3<float>;

namespace {

float dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

V3 cross(const V3& a, const V3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// The point of segment ab nearest the origin.
V3 nearestOnSegment(const V3& a, const V3& b)
{
    const V3 ab = b - a;
    const float len2 = dot(ab, ab);
    if (len2 <= 0.0f)
        return a;
    const float t = std::clamp(-dot(a, ab) / len2, 0.0f, 1.0f);
    return a + ab * t;
}

// The point of triangle abc nearest the origin, by its sub-simplices: the
// vertex, edge or face region the origin projects into.
V3 nearestOnTriangle(const V3& a, const V3& b, const V3& c)
{
    const V3 ab = b - a, ac = c - a;
    const V3 ap = -a;
    const float d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0.0f && d2 <= 0.0f)
        return a;
    const V3 bp = -b;
    const float d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0.0f && d4 <= d3)
        return b;
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f)
        return a + ab * (d1 / (d1 - d3));
    const V3 cp = -c;
    const float d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0.0f && d5 <= d6)
        return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f)
        return a + ac * (d2 / (d2 - d6));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && d4 - d3 >= 0.0f && d5 - d6 >= 0.0f)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const float sum = va + vb + vc;
    if (!(sum > 0.0f)) {
        // A flat triangle: its nearest edge.
        V3 best = nearestOnSegment(a, b);
        for (const V3& q : {nearestOnSegment(b, c), nearestOnSegment(a, c)})
            if (dot(q, q) < dot(best, best))
                best = q;
        return best;
    }
    return a + ab * (vb / sum) + ac * (vc / sum);
}

// Whether the origin and d lie on opposite sides of the plane abc.
bool originOutsideFace(const V3& a, const V3& b, const V3& c, const V3& d)
{
    const V3 n = cross(b - a, c - a);
    const float signOrigin = dot(-a, n);
    const float signD = dot(d - a, n);
    return signOrigin * signD < 0.0f;
}

} // namespace

float distanceToTransformedBox(const V3& point, const Brak::CBoundingBox<float>& box, const Brak::CMatrix& m)
{
    // The corners relative to the query point.
    const V3 p[4] = {
        V3(box.min.x, box.min.y, box.min.z).transformCoord(m) - point,
        V3(box.max.x, box.min.y, box.min.z).transformCoord(m) - point,
        V3(box.min.x, box.max.y, box.min.z).transformCoord(m) - point,
        V3(box.min.x, box.min.y, box.max.z).transformCoord(m) - point,
    };
    static constexpr int faces[4][4] = {{0, 1, 2, 3}, {0, 2, 3, 1}, {0, 3, 1, 2}, {1, 3, 2, 0}};
    bool inside = true;
    float best = INFINITY;
    for (const auto& f : faces) {
        if (!originOutsideFace(p[f[0]], p[f[1]], p[f[2]], p[f[3]]))
            continue;
        inside = false;
        const V3 q = nearestOnTriangle(p[f[0]], p[f[1]], p[f[2]]);
        best = std::min(best, dot(q, q));
    }
    if (inside) {
        // Within every face plane: inside, unless the hull is flat.
        const float volume = dot(cross(p[1] - p[0], p[2] - p[0]), p[3] - p[0]);
        if (volume != 0.0f)
            return 0.0f;
        for (const auto& f : faces) {
            const V3 q = nearestOnTriangle(p[f[0]], p[f[1]], p[f[2]]);
            best = std::min(best, dot(q, q));
        }
    }
    return std::sqrt(best);
}
