// Curve helpers of the terrain's road loader.
#pragma once

#include "engine/core/math/Vector3.h"

namespace Brak {

// The point at t of the quadratic Bezier curve P0, P1, P2:
// (1 - t)((1 - t)P0 + tP1) + t((1 - t)P1 + tP2).
void quadraticBezier(CVector3<float>& out, float t, const CVector3<float>& p0, const CVector3<float>& p1,
                     const CVector3<float>& p2);

// The sine of the turn at P1 on the way P0 -> P1 -> P2: the length of the
// cross product of the unit vectors along P1 -> P2 and P0 -> P1. 0 when
// either leg has no length.
double turnSine(const CVector3<float>& p0, const CVector3<float>& p1, const CVector3<float>& p2);

} // namespace Brak
