// Aiming helpers: where a projectile of speed s meets a target moving at a
// constant velocity, the rotation between two directions and the rotation
// about an axis.
#pragma once

#include "engine/core/math/Matrix.h"
#include "engine/core/math/Quaternion.h"
#include "engine/core/math/Vector3.h"

#include <optional>

// The time t >= 0 at which a projectile of speed s fired from shooter
// meets a target at target moving with velocity v; none when the speeds
// are (nearly) equal (|v.v - s^2| < 1e-6), when the target cannot be
// reached, or when the root is not finite or negative.
std::optional<float> solveInterceptTime(const Brak::CVector3<float>& shooter, const Brak::CVector3<float>& target,
                                        const Brak::CVector3<float>& v, float s);

// The unchecked solver: t = (-b - sqrt(b^2 - 4ac)) / 2a with a = v.v - s^2,
// b = 2 d.v, c = d.d (d = target - shooter); out = target + v t, and t is
// stored in time when given. Not finite when there is no solution.
void computeInterceptPoint(Brak::CVector3<float>& out, const Brak::CVector3<float>& shooter,
                           const Brak::CVector3<float>& target, const Brak::CVector3<float>& v, float s,
                           float* time = nullptr);

// The rotation taking unit vector a to unit vector b; for (anti)parallel
// vectors the identity or the half turn about y.
void quaternionBetweenUnitVectors(Brak::CQuaternion<float>& out, const Brak::CVector3<float>& a,
                                  const Brak::CVector3<float>& b);

// The rotation taking direction a onto direction b (any lengths); a zero
// vector gives the identity.
void quaternionBetweenVectors(Brak::CQuaternion<float>& out, const Brak::CVector3<float>& a,
                              const Brak::CVector3<float>& b);

// The rotation matrix (row vectors) about axis by angle radians; a
// positive angle turns a vector v toward axis x v (left-handed: clockwise
// seen from the axis' tip).
Brak::CMatrix makeRotationAxisMatrix(const Brak::CVector3<float>& axis, float angle);
