/*
 * Solves where a shot meets a target in steady motion, and builds the rotation that turns one
 * direction onto another. The two intercept functions share one quadratic, but only the first
 * reports that there is no solution. Arbitrary vectors are brought to unit length before the
 * unit-vector routine sees them.
 */
#include "game/objects/base/Aiming.h"

#include <cmath>

using Brak::CQuaternion;
using Brak::CVector3;

namespace {

float dot(const CVector3<float>& a, const CVector3<float>& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

} // namespace

std::optional<float> solveInterceptTime(const CVector3<float>& shooter, const CVector3<float>& target,
                                        const CVector3<float>& v, float s)
{
    const CVector3<float> d = target - shooter;
    // The shot meets the target when |d + v * t| = s * t; squaring this gives a * t * t + b * t +
    // c = 0.
    const float a = dot(v, v) - s * s;
    const float b = 2.0f * dot(d, v);
    const float c = dot(d, d);
    if (std::fabs(a) < 1e-6f)
        return std::nullopt;
    const float discriminant = b * b - 4.0f * a * c;
    if (!(discriminant >= 0.0f))
        return std::nullopt;
    // For a shot faster than the target a is negative, so this root is the one that is not
    // negative. A still target 100 away with s 50 gives -10000 / -5000, so t is 2.
    const float t = (-b - std::sqrt(discriminant)) / (2.0f * a);
    if (!std::isfinite(t) || t < 0.0f)
        return std::nullopt;
    return t;
}

void computeInterceptPoint(CVector3<float>& out, const CVector3<float>& shooter, const CVector3<float>& target,
                           const CVector3<float>& v, float s, float* time)
{
    const CVector3<float> d = target - shooter;
    const float a = dot(v, v) - s * s;
    const float b = 2.0f * dot(d, v);
    const float c = dot(d, d);
    // Nothing is tested here: the caller must make sure that s exceeds the target's speed to get a
    // usable time.
    const float t = (-b - std::sqrt(b * b - 4.0f * a * c)) / (2.0f * a);
    if (time)
        *time = t;
    out = target + v * t;
}

void quaternionBetweenUnitVectors(CQuaternion<float>& out, const CVector3<float>& a, const CVector3<float>& b)
{
    const CVector3<float> c = a.cross(b);
    const float length = c.getLength();
    const bool acute = dot(a, b) > 0.0f;
    if (length <= 1e-6f) {
        out = acute ? CQuaternion<float>(0, 0, 0, 1) : CQuaternion<float>(0, 1, 0, 0);
        return;
    }
    const CVector3<float> axis = c * (1.0f / length);
    const float h = std::asin(std::fmin(length, 1.0f)) * 0.5f;
    const float sinH = std::sin(h), cosH = std::cos(h);
    // asin yields at most 90 degrees, so for an obtuse angle the true half angle is 90 degrees
    // minus h, which swaps sine and cosine. At 150 degrees h is 15, and the half angle needed is
    // 75.
    if (acute)
        out = CQuaternion<float>(axis.x * sinH, axis.y * sinH, axis.z * sinH, cosH);
    else
        out = CQuaternion<float>(axis.x * cosH, axis.y * cosH, axis.z * cosH, sinH);
}

void quaternionBetweenVectors(CQuaternion<float>& out, const CVector3<float>& a, const CVector3<float>& b)
{
    const float la = a.getLength(), lb = b.getLength();
    if (!(la > 0.0f) || !(lb > 0.0f) || !std::isfinite(la) || !std::isfinite(lb)) {
        out = CQuaternion<float>::identity();
        return;
    }
    quaternionBetweenUnitVectors(out, a * (1.0f / la), b * (1.0f / lb));
}

Brak::CMatrix makeRotationAxisMatrix(const CVector3<float>& axis, float angle)
{
    const D3DXVECTOR3 a(axis.x, axis.y, axis.z);
    D3DXMATRIX m;
    D3DXMatrixRotationAxis(&m, &a, angle);
    return Brak::CMatrix(m);
}
