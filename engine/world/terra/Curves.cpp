/*
 * Blends three control points into a point on a curve and measures how sharply a path of three
 * points bends; the two functions share no state.
 */
#include "engine/world/terra/Curves.h"

#include <cmath>

namespace Brak {

void quadraticBezier(CVector3<float>& out, float t, const CVector3<float>& p0, const CVector3<float>& p1,
                     const CVector3<float>& p2)
{
    const float s = 1.0f - t;
    // At t = 0.5 the points weigh 0.25, 0.5 and 0.25.
    out = (p0 * s + p1 * t) * s + (p1 * s + p2 * t) * t;
}

double turnSine(const CVector3<float>& p0, const CVector3<float>& p1, const CVector3<float>& p2)
{
    const double ax = double(p2.x) - p1.x, ay = double(p2.y) - p1.y, az = double(p2.z) - p1.z;
    const double bx = double(p1.x) - p0.x, by = double(p1.y) - p0.y, bz = double(p1.z) - p0.z;
    const double la = std::sqrt(ax * ax + ay * ay + az * az);
    const double lb = std::sqrt(bx * bx + by * by + bz * bz);
    if (la == 0.0 || lb == 0.0)
        return 0.0;
    const double cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
    // The result has no sign and does not tell a turn from its supplement: 30 and 150 degrees both
    // give 0.5.
    return std::sqrt(cx * cx + cy * cy + cz * cz) / (la * lb);
}

} // namespace Brak
