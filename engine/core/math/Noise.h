// Gradient noise: Perlin's lattice noise in its reference form (256 cells per
// period, coordinates offset by 4096), periodic variants, octave sums and a
// four-dimensional value noise.
//
// The permutation and gradient tables are drawn from Brak::rand at the first
// noise call, so a run seeded the same way gets the same noise. They never
// change afterwards; resetNoise() makes the next call draw them again (tests
// use it). Main thread only.
#pragma once

#include <cstdint>
#include <span>

namespace Brak {

// Lattice cells per period and the table length (B + B + 2).
inline constexpr int noiseCells = 256;
inline constexpr int noiseTableSize = noiseCells + noiseCells + 2;

struct NoiseTables {
    std::uint32_t p[noiseTableSize]; // a permutation of 0..255, repeated
    float g1[noiseTableSize];        // gradients in [-1, 1)
    float g2[noiseTableSize][2];     // unit vectors (zero when all draws were zero)
    float g3[noiseTableSize][3];
};

// Draws the tables from Brak::rand: per cell g1, then g2 (two draws), then
// g3 (three); then the shuffle of p from the top; then the repeat.
void initNoise();
// Drops the tables and the fBm exponent cache; the next noise call draws anew.
void resetNoise();
// The tables, drawn first when needed.
const NoiseTables& noiseTables();

// 0 at every integer, period 256, within [-0.5, 0.5] for any finite x; 0
// for NaN and infinity (in any coordinate, for every noise below).
float noise1(float x);
float noise2(const float point[2]);
float noise3(const float point[3]);
// With a mask of 2^k - 1 the noise repeats every 2^k units; masks are taken
// modulo 256.
float noise2Periodic(const float point[2], std::uint32_t mask);
float noise3Periodic(const float point[3], std::uint32_t maskX, std::uint32_t maskY, std::uint32_t maskZ);
// 0 for no dimensions, else noise1, noise2, or noise3 for three and more.
float noise(const float point[], std::uint32_t dimensions);

// Sum of |noise3(f p)| / f for f = frequency, frequency / 2, ... while f >= 1.
float turbulence(const float point[3], float frequency);
// The same over noise2Periodic without the absolute value, the mask halving
// with each octave (period 256 / frequency); clamped to [-1, 1].
float turbulence2Periodic(const float point[2], float frequency);
// Cloud density in [0, 1] for a cover fraction and an edge sharpness.
float cloudCover(const float point[2], float frequency, float cover, float sharpness);

// Fractional Brownian motion. Octaves are clamped to [0, 9]; the fractional
// part adds that share of one more octave.
float fBm(const float point[3], float H, float lacunarity, float octaves);
float multifractal(const float point[3], float H, float lacunarity, float octaves, float offset);
float hybridMultifractal(const float point[3], float H, float lacunarity, float octaves, float offset);

// Four-dimensional value noise on a skewed lattice; values in [0, 1).
// The point is scaled by 10 and skewed (x - w, y - w, z - w, 2w); each lattice
// point gets a value from the generator of lcgJump at its index, and the
// values of the points within 1.4 of the (unskewed) point are blended with
// weights (1 - d^2 / 1.96)^3.
float latticeNoise4(const float point[3], float w);

// One lattice point near the cell, for latticeNoise4. Skewed offset
// (i, j, k, l) from the cell sits at (i + l/2, j + l/2, k + l/2, l/2); its pair
// advances the generator by i + 250000 j + 500 k + 125000000 l steps:
// h' = multiplier * h + increment.
struct LatticeRecord {
    float offset[4];
    std::uint32_t multiplier;
    std::uint32_t increment;
};

// The 148 lattice points that can lie within 1.4 of a point in the cell.
std::span<const LatticeRecord> latticeNoiseRecords();

// The state of x' = 3125 x + 49 (mod 2^32), started at 1, after n steps.
std::uint32_t lcgJump(std::uint32_t n);

} // namespace Brak
