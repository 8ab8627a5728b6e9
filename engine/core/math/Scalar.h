// Scalar helpers of the engine.
#pragma once

namespace Brak {

// 1 when x >= 0 (zero included), otherwise -1.
inline float sign(float x) { return x >= 0 ? 1.0f : -1.0f; }

// x limited to 0..1; NaN gives 0.
inline float clampUnit(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

// pow(x, e) for x > 0, otherwise -pow(-x, e); signedPow(0, e) is -0.
float signedPow(float x, float e);

} // namespace Brak
