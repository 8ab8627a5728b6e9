#include "game/objects/base/RandomDirection.h"

#include "engine/core/math/Random.h"

#include <cmath>

Brak::CVector3<float> unitVectorFromDraws(int r1, int r2, int r3)
{
    // 1 / 32767 as the game's data was tuned with it.
    constexpr float k = 3.0518509e-05f;
    const float x = 2.0f * static_cast<float>(r1) * k - 1.0f;
    const float w = 1.0f - x * x;
    const float y = std::sqrt(w) * (2.0f * static_cast<float>(r2) * k - 1.0f);
    float z = std::sqrt(std::fabs(w - y * y));
    if (r3 <= 0x3FFF)
        z = -z;
    return {x, y, z};
}

Brak::CVector3<float> randomUnitVector()
{
    // Three separate statements: the draws must happen in this order.
    const int r1 = Brak::rand();
    const int r2 = Brak::rand();
    const int r3 = Brak::rand();
    return unitVectorFromDraws(r1, r2, r3);
}
