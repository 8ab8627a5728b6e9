// Random unit directions drawn from the program's one generator.
#pragma once

#include "engine/core/math/Vector3.h"

// The direction for three draws r1, r2, r3 of Brak::rand (0..32767).
Brak::CVector3<float> unitVectorFromDraws(int r1, int r2, int r3);
// Draws the generator exactly three times.
Brak::CVector3<float> randomUnitVector();
