// The curves of the flight model: the throttle-to-speed quadratic, its
// inverse and the trapezoid that fades control near the attitude limits.
#pragma once

#include <cmath>

// The quadratic through (x0, y0), (x1, y1), (x2, y2) at x.
inline float lagrangeQuadratic(float x, float x0, float x1, float x2, float y0, float y1, float y2)
{
    return y0 * ((x - x1) * (x - x2)) / ((x0 - x1) * (x0 - x2)) +
           y1 * ((x - x0) * (x - x2)) / ((x1 - x0) * (x1 - x2)) +
           y2 * ((x - x0) * (x - x1)) / ((x2 - x0) * (x2 - x1));
}

// The x at which that quadratic (a x^2 + b x + c) reaches y: the root
// (sqrt(b^2 - 4a(c - y)) - b) / 2a. Nearly straight (|a| < 1e-6) it is the
// line's inverse; a curve that never reaches y takes the vertex.
inline float inverseLagrangeQuadratic(float y, float x0, float x1, float x2, float y0, float y1, float y2)
{
    const float d0 = y0 / ((x0 - x1) * (x0 - x2));
    const float d1 = y1 / ((x1 - x0) * (x1 - x2));
    const float d2 = y2 / ((x2 - x0) * (x2 - x1));
    const float a = d0 + d1 + d2;
    const float b = -(d0 * (x1 + x2) + d1 * (x0 + x2) + d2 * (x0 + x1));
    const float c = d0 * x1 * x2 + d1 * x0 * x2 + d2 * x0 * x1;
    if (std::fabs(a) < 1e-6f)
        return b != 0.0f ? (y - c) / b : x0;
    const float discriminant = b * b - 4.0f * a * (c - y);
    const float root = std::sqrt(discriminant > 0.0f ? discriminant : 0.0f);
    // The same root without the cancellation of a nearly straight curve.
    if (root + b > 0.0f)
        return 2.0f * (y - c) / (root + b);
    return (root - b) / (2.0f * a);
}

// Rises from 0 at low over width, holds 1, falls to 0 at high; the edges
// run on (negative) outside [low, high].
inline float trapezoidWeight(float x, float low, float high, float width)
{
    if (x < low + width)
        return (x - low) / width;
    if (x <= high - width)
        return 1.0f;
    return (high - x) / width;
}
