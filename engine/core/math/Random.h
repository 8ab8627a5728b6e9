// The program's one random generator. Everything random in the engine and
// the game draws from this one sequence, so a seeded run repeats exactly.
//
// It is the 15-bit linear congruential generator the game's data was tuned
// with: state = state * 214013 + 2531011 (mod 2^32), result = bits 16..30 of
// the state. Seed 1 gives 41, 18467, 6334, 26500. The C library's rand is a
// different generator and is never called.
#pragma once

#include <cstdint>

namespace Brak {

inline constexpr int randMax = 32767;

// Sets the generator's state. The state at program start is 1.
void srand(std::uint32_t seed);

// The next number in 0..32767.
int rand();

// rand() * (1 / 32767 as a float) * max: in [0, max], both ends included.
float randomFloat(float max);

// min + rand() * (1 / 32767 as a float) * (max - min): in [min, max].
float randomRange(float min, float max);

} // namespace Brak
