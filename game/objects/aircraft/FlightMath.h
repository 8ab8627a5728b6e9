// Small vector helpers the flight model shares between its files.
#pragma once

#include "engine/core/math/Matrix.h"
#include "engine/core/math/Quaternion.h"
#include "engine/core/math/Vector3.h"

#include <cmath>

namespace flightmath {

using V3 = Brak::CVector3<float>;

inline constexpr float kPi = 3.14159265f;

inline float dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The unit vector along v; zero for a zero (or non-finite) length.
inline V3 unitOrZero(const V3& v)
{
    const float length = v.getLength();
    return length > 0.0f && std::isfinite(length) ? v * (1.0f / length) : V3(0.0f, 0.0f, 0.0f);
}

// v times the 3x3 part of m (a direction, row vector).
inline V3 turn(const V3& v, const Brak::CMatrix& m)
{
    return V3(v.x * m._11 + v.y * m._21 + v.z * m._31, v.x * m._12 + v.y * m._22 + v.z * m._32,
              v.x * m._13 + v.y * m._23 + v.z * m._33);
}

// v turned by the rotation q.
inline V3 turn(const V3& v, const Brak::CQuaternion<float>& q) { return turn(v, Brak::CMatrix::createRotationQuaternion(q)); }

// v no longer than cap; a vector with a non-finite part becomes zero.
inline V3 bounded(const V3& v, float cap)
{
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
        return V3(0.0f, 0.0f, 0.0f);
    const float length = v.getLength();
    if (!std::isfinite(length))
        return V3(0.0f, 0.0f, 0.0f);
    return length > cap ? v * (cap / length) : v;
}

inline float sign(float x) { return x < 0.0f ? -1.0f : 1.0f; }

} // namespace flightmath
