/*
 * Steps one shared 32-bit state and turns its upper bits into whole or scaled numbers; each draw
 * advances it once, so the order of calls decides who gets which number.
 */
#include "engine/core/math/Random.h"

namespace Brak {

namespace {

std::uint32_t state = 1;

// The single-precision value of 1 / 32767 (bits 0x38000100).
constexpr float inverseRandMax = 3.0518509e-05f;

} // namespace

void srand(std::uint32_t seed) { state = seed; }

int rand()
{
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFFu);
}

float randomFloat(float max) { return static_cast<float>(Brak::rand()) * inverseRandMax * max; }

float randomRange(float min, float max) { return min + static_cast<float>(Brak::rand()) * inverseRandMax * (max - min); }

} // namespace Brak
